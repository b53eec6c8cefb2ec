// Bonus tiles: the sky and the tile sheet of a bonus tile file, and the file built again from them.
// The import reads and checks both images before it makes anything, so a refused image leaves the
// older file as it was.
#include "bonus/bonus_tiles.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codecs/bmp_reader.h"
#include "codecs/bmp_writer.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"

namespace qx {

namespace {

// Tile t's row w is sheet row 32 (t div 10) + w, columns 32 (t mod 10) on; rows top first.
size_t sheetOffset(int64_t t, int64_t w) {
    return static_cast<size_t>((kBonusTileSide * (t / kBonusTilesPerRow) + w) * kBonusSheetWidth +
                               kBonusTileSide * (t % kBonusTilesPerRow));
}

Bytes sheetFromTiles(const Bytes& tiles) {
    Bytes sheet(static_cast<size_t>(kBonusSheetWidth * kBonusSheetHeight));
    for (int64_t t = 0; t < kBonusTileCount; ++t)
        for (int64_t w = 0; w < kBonusTileSide; ++w)
            std::memcpy(sheet.data() + sheetOffset(t, w), tiles.data() + t * kBonusTileBytes + w * kBonusTileSide,
                        kBonusTileSide);
    return sheet;
}

Bytes tileFromSheet(const Bytes& sheet, int64_t t) {
    Bytes tile(static_cast<size_t>(kBonusTileBytes));
    for (int64_t w = 0; w < kBonusTileSide; ++w)
        std::memcpy(tile.data() + w * kBonusTileSide, sheet.data() + sheetOffset(t, w), kBonusTileSide);
    return tile;
}

struct Image {
    Bytes rows;     // top row first
    Bytes palette;  // the colour table as a game palette
};

// "File error!" about one of the two images (its whole name), a pause, the end.
[[noreturn]] void reportImage(RunState& st, const std::string& path, FileError error) {
    st.FileName = path;
    reportFileError(st, error, ReportedName::FileName);
}

// One of the images the import takes, checked against the one size it may have.
// `older`: the palette the image gives in the older file, whose order it keeps when its colours only
// changed their order (or some are left out).
Image readImage(RunState& st, const std::string& path, int64_t width, int64_t height, const ColourTarget& target,
                PaletteOrder* order = nullptr, const std::optional<Bytes>& older = std::nullopt) {
    if (!st.hasContent(path) || !openBitmap(st, kGameSlot, path, BitmapBounds{width, height, width * height}, target))
        reportImage(st, path, FileError::DoesNotExist);
    if (order) *order = keepPaletteOrder(st, kGameSlot, older);
    checkBmp8(st, path);
    ByteFile& bmp = st.slot(kGameSlot);
    const int64_t w = static_cast<int32_t>(bmp.u32At(kBmpWidthField));
    const int64_t h = static_cast<int32_t>(bmp.u32At(kBmpHeightField));
    if (width == kBonusSheetWidth && w != width) {  // a sheet of another width would shift every tile
        stopConversion(st, OpenFiles::Drop,
                       {"The tile sheet must be 320 pixels wide!",
                        "Bitmap " + path + " is " + std::to_string(w) + "x" + std::to_string(h) + "."});
    }
    if (w < width || h < height || !bmp.holds(kBmpHeaderSize, width * height)) reportImage(st, path, FileError::TooShort);
    if (w != width || h != height) reportImage(st, path, FileError::TooLong);
    Image image{readBmpRowsTopDown(bmp, width, height), st.RleIn};
    st.close(kGameSlot);
    return image;
}

}  // namespace

Bytes loadBonusTiles(RunState& st) {
    st.ReadPos = 1;
    skipRleBlock(st);
    st.RleOut = decodeBlockAtReadPos(st).out;
    buildBmpPalette(st, st.FileName);
    Bytes tiles = decodeBlockAtReadPos(st).out;
    tiles.resize(static_cast<size_t>(kBonusTileCount * kBonusTileBytes), 0);  // the filler is not needed
    return tiles;
}

void exportBonusTiles(RunState& st) {
    const std::string& name = st.FileName;
    const std::string key = name.substr(0, 2) + midChars(name, name.size() - 5, 1);
    st.WorkDir = name.substr(0, st.FilePrefix == "CDB" ? 8 : 6);
    // The import finds the sky by the folder's last letter: a name whose folder would lead back to
    // another sky (BONUS.010 -> BONUS.) is no bonus tile file of the game.
    if (lastChars(st.WorkDir, 1) != key.substr(2))
        stopConversion(st, OpenFiles::Drop,
                       {shownName(name) + " is no bonus tile file: its export folder " + shownName(st.WorkDir) +
                        " would not lead back to it."});
    st.enterWorkDir();
    st.con.line("Extracting bonus tiles...");

    const Bytes tiles = loadBonusTiles(st);
    st.ReadPos = 1;
    Bytes sky = decodeBlockAtReadPos(st).out;
    sky.resize(static_cast<size_t>(kSkyWidth * kSkyHeight), 0);
    writeBmpPicture(st, "SKY-" + key + ".BMP", kSkyWidth, kSkyHeight, sky);
    writePaletteFiles(st, "SKY-" + key);
    writeBmpPicture(st, "TILE-" + key + ".BMP", kBonusSheetWidth, kBonusSheetHeight, sheetFromTiles(tiles));
    st.closeAll();
}

void importBonusTiles(RunState& st) {
    // SKY-key.BMP and TILE-key.BMP name each other; the key's last character numbers the file.
    const std::string skyName = st.FileName.rfind("SKY", 0) == 0 ? st.FileName : "SKY" + lastChars(st.FileName, 8);
    const std::string sheetName = "TILE" + lastChars(skyName, 8);
    const std::string output =
        (midChars(skyName, 4, 2) == "CD" ? "CD" : "") + std::string("BONUS") + midChars(skyName, 6, 1) + ".000";
    st.con.line("Importing bonus tiles...");
    st.closeAll();

    // The file's palette is the sky's own; the sheet is read by colour against it.
    PaletteOrder order = PaletteOrder::NoOlder;
    const Image sky =
        readImage(st, st.WorkDir + skyName, kSkyWidth, kSkyHeight, ColourTarget{}, &order, olderPalette(st, output, 1));
    const Image sheet = readImage(st, st.WorkDir + sheetName, kBonusSheetWidth, kBonusSheetHeight,
                                  ColourTarget::of(sky.palette, "the palette of " + st.WorkDir + skyName));

    // The bonus sprites are drawn with BONUSY.000's palette.
    if (order == PaletteOrder::Changed && output == "BONUSY.000") notePaletteChange(st, output, {"BONUS.000"});
    ByteFile& out = st.createGameOutput(output, kOutSlot);
    std::vector<Bytes> pieces;
    for (int64_t r = 0; r < kSkyHeight; ++r)  // one piece per sky row
        pieces.emplace_back(sky.rows.begin() + r * kSkyWidth, sky.rows.begin() + (r + 1) * kSkyWidth);
    appendPieceBlock(st, out, pieces);
    out.append(encodeRle(sky.palette));
    pieces.clear();
    for (int64_t t = 0; t < kBonusTileCount; ++t) pieces.push_back(tileFromSheet(sheet.rows, t));
    pieces.emplace_back(static_cast<size_t>(kBonusFillerBytes), kBonusFiller);
    appendPieceBlock(st, out, pieces);
    st.closeAll();
}

}  // namespace qx
