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

// Step 1: the tile map (segment B at ReadPos), padded to its full size, and which byte values occur
// in it, low or high bytes.
struct TileMap {
    Bytes cells;
    std::array<bool, 256> present{};
};
TileMap readTileMap(RunState& st) {
    TileMap m;
    m.cells = decodeBlockAtReadPos(st).out;
    m.cells.resize(static_cast<size_t>(kTileMapBytes), 0);
    m.cells.shrink_to_fit();
    st.closeAll();
    for (uint8_t b : m.cells) m.present[b] = true;
    return m;
}

// The tiles a cell can name, and their variants with colour 127 shown as 31, stored row by row: row
// r of every tile side by side, so one image row of a band reads from a few KB only. Tile 0 is always
// there (all 0 when the tileset has no groups).
struct TileRows {
    size_t rowSpan = 0;      // row r of all stored tiles
    size_t variantBase = 0;  // where the variants' rows start
    Bytes rows;
};

// Step 3: the palette from the tileset's first block, then the stored tiles of every group. Tiles past
// the 256 a cell can name are stepped over without decoding.
TileRows loadTiles(RunState& st, int64_t tiles) {
    st.ReadPos = 1;
    decodeRleBlock(st);
    buildBmpPalette(st);
    skipRleBlock(st);
    skipRleBlock(st);
    TileRows t;
    const size_t stored = static_cast<size_t>(std::clamp<int64_t>(tiles, 1, kStoredTiles));
    t.rowSpan = stored * kTileSide;
    t.variantBase = kTileSide * t.rowSpan;
    t.rows.assign(2 * t.variantBase, 0);
    ByteFile& tileset = st.slot(kGameSlot);
    const int64_t length = tileset.length();
    size_t n = 0;
    while (st.ReadPos < length) {
        bool ok = isGroupMark(tileset, st.ReadPos);
        st.ReadPos += 2;
        if (!ok) continue;
        for (int k = 0; k < kTilesPerGroup; ++k, ++n) {
            if (n >= stored) {
                skipRleBlock(st);
                continue;
            }
            Bytes tile = decodeBlockAtReadPos(st).out;
            tile.resize(kTileBytes, 0);
            for (size_t r = 0; r < kTileSide; ++r) {
                const uint8_t* from = tile.data() + r * kTileSide;
                uint8_t* plainRow = t.rows.data() + r * t.rowSpan + n * kTileSide;
                std::copy_n(from, kTileSide, plainRow);
                std::transform(from, from + kTileSide, plainRow + t.variantBase,
                               [](uint8_t p) { return p == kVariantFrom ? kVariantTo : p; });
            }
        }
    }
    st.close(kGameSlot);
    return t;
}

// Step 4: the progress lines, one for every tile number that occurs in the map.
void showDrawnTiles(RunState& st, const std::string& heading, int64_t tiles, const TileMap& map) {
    st.con.line("Drawing tile 1");
    for (int64_t t = 2; t <= tiles; ++t) {
        if (t - 1 < 256 && !map.present[static_cast<size_t>(t - 1)]) continue;
        st.con.clearScreen();
        st.con.line(heading + "\nDrawing tile" + Console::number(static_cast<double>(t)));
    }
}

// One map row's band of image rows, the band's bottom image row first, from where each cell's tile
// starts within a row.
void fillBand(uint8_t* to, const std::array<size_t, kMapColumns>& cellTile, const TileRows& t) {
    for (int r = kTileSide - 1; r >= 0; --r) {
        const uint8_t* row = t.rows.data() + static_cast<size_t>(r) * t.rowSpan;
        for (size_t at : cellTile) {
            std::memcpy(to, row + at, kTileSide);
            to += kTileSide;
        }
    }
}

// Step 5: the image in slot 2. One map row of cells is one band of 32 image rows, built bottom-up like
// the file and written whole; the bottom band comes first in the file.
void drawImage(RunState& st, const TileMap& map, int64_t tiles, const TileRows& t) {
    ByteFile& image = st.slot(kOutSlot);
    Bytes band(static_cast<size_t>(kBandBytes));
    std::array<size_t, kMapColumns> cellTile{};  // where each cell's tile starts within a row
    for (int y = kMapRows - 1; y >= 0; --y) {
        for (int x = 0; x < kMapColumns; ++x) {
            const size_t cell = 2 * (static_cast<size_t>(kMapRows) * x + y);
            const uint8_t index = map.cells[cell];
            const bool useVariant = (map.cells[cell + 1] & 0x80) != 0;
            cellTile[static_cast<size_t>(x)] = 0;  // tile 0: the background, never the variant
            if (index != 0 && index < tiles)
                cellTile[static_cast<size_t>(x)] = (useVariant ? t.variantBase : 0) + size_t{index} * kTileSide;
        }
        fillBand(band.data(), cellTile, t);
        image.write(kBmpHeaderSize + (kMapRows - 1 - y) * kBandBytes, band);
    }
}

}  // namespace

std::string openLevelTileset(RunState& st) {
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
    return name;
}

void exportLevelImage(RunState& st) {
    st.con.line("Extracting level image...");
    const TileMap map = readTileMap(st);

    // Step 2: the tileset, and the count of its tiles.
    openLevelTileset(st);
    const int64_t tiles = kTilesPerGroup * countTileGroups(st);
    const std::string heading =
        "Extracting level image...\nExtracting" + Console::decimal(static_cast<double>(tiles)) + " tiles...";
    st.con.line(heading);

    const TileRows rows = loadTiles(st, tiles);
    const std::string stem = st.FileName.substr(0, 6) + st.FileExt.substr(2, 2);
    createBmp8(st, kLevelImageWidth, kLevelImageHeight, stem + ".BMP");
    showDrawnTiles(st, heading, tiles, map);
    drawImage(st, map, tiles, rows);
    st.closeAll();
    writePaletteFiles(st, stem);
}

}  // namespace qx
