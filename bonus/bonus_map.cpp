// The bonus map image: the 256 x 256 cells of a bonus map drawn with the tiles of the bonus tile file
// it names. Drawn in bands of one map row (32 image rows, 256 KB), bottom band first, so the 64 MB file
// is written front to back with no scratch file.
#include "bonus/bonus_map.h"

#include <array>
#include <cstring>
#include <string>

#include "bonus/bonus_tiles.h"
#include "codecs/bmp_writer.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "run/state.h"
#include "run/text.h"

namespace qx {

namespace {

constexpr int64_t kImageSide = kMapSide * kBonusTileSide;  // 8192
constexpr int64_t kBandBytes = kBonusTileSide * kImageSide;

// The name as the console shows it: control bytes as '?'.
std::string shown(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return name;
}

// Opens the tile file the map names, or the one the user types when it is missing or not a plain name.
// Ends the run silently when that one is missing too.
void openTileFile(RunState& st, const std::string& tileset) {
    const std::string name = tileset + ".000";
    if (isPlainName(name) && st.hasContent(name)) {
        st.openExisting(kGameSlot, name);
        return;
    }
    st.con.line("Cannot find " + shown(name));
    const std::string typed = st.con.ask("Please enter file (Including extension) to read bonus level tiles from");
    if (!st.hasContent(typed)) endProgram(kEndError);
    st.openExisting(kGameSlot, typed);
}

// Row r of every tile side by side, so one image row reads from 1920 bytes.
constexpr int64_t kRowSpan = kBonusTileCount * kBonusTileSide;

// One map row's band of 32 image rows, bottom-up like the file, from where each cell's tile starts
// within a row.
void fillBand(uint8_t* to, const std::array<int64_t, kMapSide>& cellTile, const Bytes& rows) {
    for (int64_t r = kBonusTileSide - 1; r >= 0; --r) {
        const uint8_t* row = rows.data() + r * kRowSpan;
        for (int64_t at : cellTile) {
            std::memcpy(to, row + at, kBonusTileSide);
            to += kBonusTileSide;
        }
    }
}

}  // namespace

void exportBonusMap(RunState& st) {
    st.con.line("Extracting bonus level image...");
    ByteFile& mapFile = st.slot(kGameSlot);
    const Bytes nameBytes = mapFile.read(kMapNameOffset, mapFile.byteAt(kMapNameLengthOffset));
    st.ReadPos = kMapBlockOffset + 1;
    Bytes cells = decodeBlockAtReadPos(st).out;
    cells.resize(static_cast<size_t>(kMapCells), 0);
    st.closeAll();

    openTileFile(st, std::string(nameBytes.begin(), nameBytes.end()));
    const Bytes tiles = loadBonusTiles(st);
    st.closeAll();

    const std::string stem = "BMAP" + lastChars(st.FileExt, 2);
    createBmp8(st, kImageSide, kImageSide, stem + ".BMP");
    st.con.line("Drawing tile 1");
    for (int t = 1; t < kBonusTileCount; ++t) {
        st.con.clearScreen();
        st.con.line("Extracting bonus level image...\nDrawing tile" + Console::number(t + 1));
    }

    Bytes rows(static_cast<size_t>(kBonusTileSide * kRowSpan));
    for (int64_t t = 0; t < kBonusTileCount; ++t)
        for (int64_t r = 0; r < kBonusTileSide; ++r)
            std::memcpy(rows.data() + r * kRowSpan + t * kBonusTileSide, tiles.data() + t * kBonusTileBytes + r * kBonusTileSide,
                        kBonusTileSide);

    ByteFile& image = st.slot(kOutSlot);
    Bytes band(static_cast<size_t>(kBandBytes));
    std::array<int64_t, kMapSide> cellTile{};
    for (int64_t y = kMapSide - 1; y >= 0; --y) {
        for (int64_t x = 0; x < kMapSide; ++x) {  // a cell past the tiles draws tile 0
            const uint8_t tile = cells[static_cast<size_t>(y * kMapSide + x)];
            cellTile[static_cast<size_t>(x)] = tile < kBonusTileCount ? tile * kBonusTileSide : 0;
        }
        fillBand(band.data(), cellTile, rows);
        image.write(kBmpHeaderSize + (kMapSide - 1 - y) * kBandBytes, band);
    }
    st.closeAll();
    writePaletteFiles(st, stem);
}

}  // namespace qx
