// Status panel export and import: PANEL.000 to the panel picture and its six ammo pictures in PANEL,
// and back. The import checks every picture before the new file is made and stages PANEL.000, so a
// missing or refused picture leaves the older file as it was.
#include <string>
#include <utility>
#include <vector>

#include "codecs/bmp_reader.h"
#include "codecs/colour_map.h"
#include "codecs/bmp_writer.h"
#include "codecs/palette.h"
#include "codecs/planar.h"
#include "codecs/rle.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "screens_fonts/panel.h"

namespace qx {

namespace {

// The top-down rows of a picture that must exist, be 8-bit and have exactly the panel's size for it.
Bytes readPicture(RunState& st, const std::string& name, int64_t width, int64_t height, const ColourTarget& target) {
    if (!st.hasContent(name)) {
        st.FileName = name;
        reportFileError(st, FileError::DoesNotExist, ReportedName::FileName);
    }
    openBitmap(st, kGameSlot, name, BitmapBounds{width, height, width * height}, target);
    checkBmp8(st, name);
    ByteFile& bmp = st.slot(kGameSlot);
    if (static_cast<int32_t>(bmp.u32At(kBmpWidthField)) != width || static_cast<int32_t>(bmp.u32At(kBmpHeightField)) != height) {
        stopConversion(st, OpenFiles::Close,
                       {"Bitmap " + name + " is the wrong size!",
                        "It must be " + std::to_string(width) + "x" + std::to_string(height) + ", 256 color."});
    }
    Bytes rows = readBmpRowsTopDown(bmp, width, height);
    st.close(kGameSlot);
    return rows;
}

}  // namespace

std::string ammoPictureName(int picture) { return "AMMO " + std::to_string(picture) + ".BMP"; }

void exportPanelFile(RunState& st) {
    askPaletteFile(st, "BLOCKS.000", 0, "blocks");
    st.con.line("Extracting level display...");
    st.WorkDir = kPanelFolder;
    st.enterWorkDir();
    writePaletteFiles(st, kPanelFolder);

    // The whole block in memory, wherever the codec would have put it; what it lacks reads as 0.
    st.ReadPos = 1;
    Bytes decoded = decodeBlockAtReadPos(st).out;
    if (decoded.size() < static_cast<size_t>(kAmmoOffset + kAmmoPictures * kAmmoBytes))
        decoded.resize(static_cast<size_t>(kAmmoOffset + kAmmoPictures * kAmmoBytes), 0);
    for (int a = 0; a < kAmmoPictures; ++a)
        writeBmpPicture(st, ammoPictureName(a), kAmmoWidth, kAmmoHeight,
                        fromRowPlanar(decoded.data() + kAmmoOffset + kAmmoBytes * a, kAmmoWidth, kAmmoHeight));
    decoded.resize(static_cast<size_t>(kAmmoOffset));
    writeBmpPicture(st, kPanelPicture, kPanelWidth, kPanelHeight, decoded);
    st.closeAll();
}

void importPanelFile(RunState& st) {
    // The pictures are drawn with the palette file the export asked for.
    const SetPalette game = askSetPalette(st, "BLOCKS.000", 0, "blocks");
    st.con.line("Importing level display...");
    // Started from an ammo picture, the panel is PANEL.BMP beside it; else the dropped picture itself.
    const std::string panelName = st.FilePrefix == "AMM" ? st.WorkDir + kPanelPicture : st.InputPath;
    std::vector<Bytes> tables;  // without the palette file: the table most 8-bit pictures have
    for (int a = -1; a < kAmmoPictures && !game.palette; ++a)
        if (auto table = bitmapPalette(st, a < 0 ? panelName : st.WorkDir + ammoPictureName(a)))
            tables.push_back(std::move(*table));
    const ColourTarget target = setTarget(st, game, tables, "the panel pictures");
    const Bytes panel = readPicture(st, panelName, kPanelWidth, kPanelHeight, target);
    std::vector<Bytes> ammo;
    for (int a = 0; a < kAmmoPictures; ++a)
        ammo.push_back(readPicture(st, st.WorkDir + ammoPictureName(a), kAmmoWidth, kAmmoHeight, target));

    ByteFile& out = st.createGameOutput(kPanelFile, kOutSlot);
    const int64_t lengthWord = beginPieceBlock(st, out);
    for (int64_t y = 0; y < kPanelHeight; ++y) {
        st.RleIn.assign(panel.begin() + y * kPanelWidth, panel.begin() + (y + 1) * kPanelWidth);
        encodeRlePiece(st, PieceMode::NotLast);
        out.append(st.RleIn);
    }
    for (const Bytes& picture : ammo) {
        st.RleIn = toRowPlanar(picture.data(), kAmmoWidth, kAmmoHeight);
        encodeRlePiece(st, PieceMode::NotLast);
        out.append(st.RleIn);
    }
    // The tail: 132 runs of 127 bytes of 31, three literal bytes 31, the final pair.
    Bytes tail;
    for (int i = 0; i < kPanelTailRuns; ++i) tail.insert(tail.end(), {255, kPanelTailByte});
    tail.insert(tail.end(), {3, kPanelTailByte, kPanelTailByte, kPanelTailByte, 0, kPanelTailByte});
    out.append(tail);
    endPieceBlock(out, lengthWord);
    st.closeAll();
}

}  // namespace qx
