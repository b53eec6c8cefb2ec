// The level image: the tile map drawn with the tiles of the matching tileset, 8192 x 2048.
#include <algorithm>
#include <array>
#include <cstring>

#include "codecs/bmp_writer.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "run/state.h"
#include "tiles_levels/level.h"
#include "tiles_levels/tileset.h"

namespace qx {

namespace {

constexpr int64_t kBandRows = kTileSide;                      // one map row of cells
constexpr int64_t kBandBytes = kBandRows * kLevelImageWidth;  // 256 KB
constexpr int kStoredTiles = 256;                             // a cell's low byte reaches tiles 0 to 255

// The tileset named after the level's extension, or the one whose extension the user types.
void openTileset(RunState& st) {
    std::string name = "BLOCKS" + st.FileExt;
    if (!st.hasContent(name)) {
        st.con.line(name + " not found!");
        std::string ext = st.con.ask("Please enter extension of blocks file to use, e.g .004");
        ext.resize(4, ' ');
        name = "BLOCKS" + ext;
        if (!st.hasContent(name)) endProgram(kEndError);
    }
    st.openExisting(kGameSlot, name);
    st.ReadPos = 1;
}

}  // namespace

void exportLevelImage(RunState& st) {
    st.con.line("Extracting level image...");
    Bytes map = decodeBlockAtReadPos(st).out;
    map.resize(static_cast<size_t>(kTileMapBytes), 0);
    map.shrink_to_fit();
    st.closeAll();
    std::array<bool, 256> present{};  // byte values found anywhere in the map, low or high bytes
    for (uint8_t b : map) present[b] = true;

    openTileset(st);
    const int64_t tiles = kTilesPerGroup * countTileGroups(st);
    const std::string heading =
        "Extracting level image...\nExtracting" + Console::decimal(static_cast<double>(tiles)) + " tiles...";
    st.con.line(heading);

    // The tiles a cell can name, and their variants with colour 127 shown as 31, stored row by row:
    // row r of every tile side by side, so one image row of a band reads from a few KB only. Tile 0
    // is always there (all 0 when the tileset has no groups).
    st.ReadPos = 1;
    decodeRleBlock(st);
    buildBmpPalette(st);
    skipRleBlock(st);
    skipRleBlock(st);
    const size_t stored = static_cast<size_t>(std::clamp<int64_t>(tiles, 1, kStoredTiles));
    const size_t rowSpan = stored * kTileSide;       // row r of all stored tiles
    const size_t variantBase = kTileSide * rowSpan;  // where the variants' rows start
    Bytes rows(2 * variantBase, 0);
    {
        ByteFile& tileset = st.slot(kGameSlot);
        const int64_t length = tileset.length();
        size_t n = 0;
        while (st.ReadPos < length) {
            bool ok = isGroupMark(tileset, st.ReadPos);
            st.ReadPos += 2;
            if (!ok) continue;
            for (int k = 0; k < kTilesPerGroup; ++k, ++n) {
                Bytes tile = decodeBlockAtReadPos(st).out;
                if (n >= stored) continue;
                tile.resize(kTileBytes, 0);
                for (size_t r = 0; r < kTileSide; ++r) {
                    auto from = tile.begin() + static_cast<std::ptrdiff_t>(r * kTileSide);
                    std::copy_n(from, kTileSide, rows.begin() + static_cast<std::ptrdiff_t>(r * rowSpan + n * kTileSide));
                    std::transform(from, from + kTileSide,
                                   rows.begin() + static_cast<std::ptrdiff_t>(variantBase + r * rowSpan + n * kTileSide),
                                   [](uint8_t p) { return p == kVariantFrom ? kVariantTo : p; });
                }
            }
        }
    }
    st.close(kGameSlot);

    const std::string name = st.FileName.substr(0, 6) + st.FileExt.substr(2, 2) + ".BMP";
    createBmp8(st, kLevelImageWidth, kLevelImageHeight, name);
    st.con.line("Drawing tile 1");
    for (int64_t t = 2; t <= tiles; ++t) {
        if (t - 1 < 256 && !present[static_cast<size_t>(t - 1)]) continue;
        st.con.clearScreen();
        st.con.line(heading + "\nDrawing tile" + Console::number(static_cast<double>(t)));
    }

    // One map row of cells is one band of 32 image rows, built bottom-up like the file and written
    // whole; the bottom band comes first in the file.
    ByteFile& image = st.slot(kOutSlot);
    Bytes band(static_cast<size_t>(kBandBytes));
    std::array<size_t, kMapColumns> cellTile{};  // where each cell's tile starts within a row
    for (int y = kMapRows - 1; y >= 0; --y) {
        for (int x = 0; x < kMapColumns; ++x) {
            const size_t cell = 2 * (static_cast<size_t>(kMapRows) * x + y);
            const uint8_t index = map[cell];
            const bool useVariant = (map[cell + 1] & 0x80) != 0;
            cellTile[static_cast<size_t>(x)] = 0;  // tile 0: the background, never the variant
            if (index != 0 && index < tiles)
                cellTile[static_cast<size_t>(x)] = (useVariant ? variantBase : 0) + size_t{index} * kTileSide;
        }
        uint8_t* to = band.data();
        for (int r = kTileSide - 1; r >= 0; --r) {  // the band's bottom image row first
            const uint8_t* row = rows.data() + static_cast<size_t>(r) * rowSpan;
            for (size_t at : cellTile) {
                std::memcpy(to, row + at, kTileSide);
                to += kTileSide;
            }
        }
        image.write(kBmpHeaderSize + (kMapRows - 1 - y) * kBandBytes, band);
    }
    st.closeAll();
}

}  // namespace qx
