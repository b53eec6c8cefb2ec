#pragma once
// The tileset file "BLOCKS.ddd": RLE blocks back to back, no other header.
//   block 1        level palette, 768 bytes decoded (the palette other exports take)
//   block 2        background palette 1, 768 bytes
//   block 3        background palette 2, 768 bytes
//   n tile groups  "ok", then 60 blocks of one 32 x 32 tile each (1024 bytes, top row first);
//                  the 60 tiles fill 6 rows of 10 on the sheet
//   tail           8 - 2 * min(n, 4) blanks as the import writes it; ignored when read
// The export writes BLOCKSdd\BACK1-dd.BMP, BACK2-dd.BMP (32 x 256 gradients showing the background
// palettes) and BLOCKSdd.BMP (the 320 x 192n sheet); the import reads them back.
#include <cstdint>

#include "codecs/bmp_reader.h"

namespace qx {

class ByteFile;
class RunState;

inline constexpr int kTilesPerGroup = 60;
inline constexpr int kTileSide = 32;
inline constexpr int kTileBytes = kTileSide * kTileSide;
inline constexpr int kSheetWidth = 320;
inline constexpr int kGroupRows = 192;  // sheet rows per group: 6 rows of tiles
inline constexpr int kGradientWidth = 32;
inline constexpr int kGradientHeight = 256;
// The largest tile sheet an import takes: 320 wide, as high as the largest picture the program reads.
inline constexpr BitmapBounds kSheetBounds{kSheetWidth, kMaxBitmapPixels / kSheetWidth, kMaxBitmapPixels};
inline constexpr int64_t kMinGroupBytes = 2 + kTilesPerGroup * 2;  // "ok" and 60 block lengths at least

// Whether the two bytes at the 1-based position are "ok", the mark that starts a tile group.
bool isGroupMark(ByteFile& f, int64_t pos);
// Counts the "ok" groups from ReadPos, stepping over blocks, until 32 bytes before the end; never
// more than the file can hold.
int64_t countTileGroups(RunState& st);

void exportTileset(RunState& st);
void importTileset(RunState& st);

}  // namespace qx
