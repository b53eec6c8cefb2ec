#pragma once
// The level file "LEVELd.ddd": 17 segments A to Q back to back from offset 0. Five are raw runs of
// fixed length, the other twelve RLE blocks.
//   A  raw 39 bytes      level header (offset 0)
//   B  block             the tile map, 32768 bytes decoded (offset 39)
//   C  block
//   D  block             the tile mask, 1920 bytes decoded
//   E, F, G, H, I        blocks
//   J  raw 598 bytes
//   K  block
//   L  raw 4 bytes
//   M, N                 blocks
//   O  raw 25 bytes
//   P  block
//   Q  raw 19 bytes
// Bytes after Q belong to no segment: the mask import carries them over, the segment export and the
// level builder drop them.
//
// Tile map: 256 columns x 64 rows of 16-bit little-endian cells, stored column by column (cell (x, y)
// is word 64x + y, y = 0 the top row). Low byte: tile index into the tileset, in file order. Bit 7 of
// the high byte: draw the tile with its colour 127 shown as colour 31.
//
// Tile mask: for each of 240 tiles 8 bytes, one per row of 4 x 4 pixel blocks (the top row first),
// bit 7 the leftmost block.
//
// Outputs:
//   LEVELdxx.BMP            the level image, 8192 x 2048, the tileset's palette (current directory)
//   LMASKdxx.BMP            the mask image, 320 x 768, 10 tiles a row (current directory)
//   LEVELdxx\SEGdxx A.BIN   ... Q.BIN, the segments, blocks decoded
#include <array>
#include <cstdint>
#include <string>

#include "run/byte_file.h"

namespace qx {

class RunState;

inline constexpr int kLevelSegments = 17;
inline constexpr int64_t kTileMapOffset = 39;  // segment B starts right after the header
inline constexpr int64_t kTileMapBytes = 32768;
inline constexpr int kMapColumns = 256;
inline constexpr int kMapRows = 64;
inline constexpr int64_t kTileMaskBytes = 1920;
inline constexpr int kMaskTiles = 240;

// Segment kinds in order A to Q; raw segments carry their length, blocks 0.
struct LevelSegment {
    char letter;
    int64_t rawLength;  // 0: an RLE block
};
inline constexpr std::array<LevelSegment, kLevelSegments> kLevelLayout = {{
    {'A', 39},
    {'B', 0},
    {'C', 0},
    {'D', 0},
    {'E', 0},
    {'F', 0},
    {'G', 0},
    {'H', 0},
    {'I', 0},
    {'J', 598},
    {'K', 0},
    {'L', 4},
    {'M', 0},
    {'N', 0},
    {'O', 25},
    {'P', 0},
    {'Q', 19},
}};

// Level image.
inline constexpr int64_t kLevelImageWidth = kMapColumns * 32;  // 8192
inline constexpr int64_t kLevelImageHeight = kMapRows * 32;    // 2048
inline constexpr uint8_t kVariantFrom = 127;                   // the colour the tile variant shows as
inline constexpr uint8_t kVariantTo = 31;

// Mask image.
inline constexpr int64_t kMaskImageWidth = 320;
inline constexpr int64_t kMaskImageHeight = 768;
inline constexpr uint8_t kMaskSet = 0;      // a set bit
inline constexpr uint8_t kMaskClear = 127;  // a clear bit

// The tileset named after the level's extension (BLOCKS + FileExt), or the one whose extension the
// user types when it is missing (the run ends when that is missing too); open in slot 1 at ReadPos 1.
// Returns its name.
std::string openLevelTileset(RunState& st);
// Appends segment B as the level builder encodes it: a length word, then the map's 32768 bytes (a
// short map padded with 0) in eight pieces of 4096 bytes.
void appendTileMapBlock(RunState& st, ByteFile& out, Bytes map);

// Copies bytes [begin, end) of one file to the end of another, in pieces: the part of an older level
// an import keeps.
void appendRange(ByteFile& from, int64_t begin, int64_t end, ByteFile& to);

// Level menu choice 1: the tile map drawn with the tiles of BLOCKS + the level's extension.
void exportLevelImage(RunState& st);
// Level menu choice 2 and the import of an edited mask image into segment D of a level.
void exportLevelMask(RunState& st);
void importLevelMask(RunState& st);
// Level menu choice 3, and the level built again from the 17 segment files.
void exportLevelSegments(RunState& st);
void buildLevelFile(RunState& st);

}  // namespace qx
