#pragma once
// Bonus tile files (BONUSY.000, CDBONUS2.000, ...): three RLE blocks back to back, nothing before,
// between or after them.
//   block 0   the sky: 32 rows of 832 pixels, top row first                     26624 bytes decoded
//   block 1   the palette, 768 bytes of 6-bit red, green, blue
//   block 2   60 tiles of 32 x 32 pixels, tile after tile, each top row first (1024 bytes each), then
//             2560 filler bytes of 32: 64000 bytes as the import writes it; only the tiles are read
// The key names one file's images: the name's first two characters and the one before its dot
// (BONUSY.000 -> BOY). The export writes SKY-key.BMP (832 x 32) and TILE-key.BMP (320 x 192: 10 tiles
// to a row, 6 rows, tile t at column 32 (t mod 10), row 32 (t div 10)) into the folder named after the
// file's first 6 characters (8 for a CDB... file). The import builds BONUSc.000 (CDBONUSc.000 for a key
// CDc) from the two images; the extension is always .000.
#include <cstdint>

#include "run/byte_file.h"

namespace qx {

class RunState;

inline constexpr int64_t kSkyWidth = 832;
inline constexpr int64_t kSkyHeight = 32;
inline constexpr int64_t kBonusTileCount = 60;
inline constexpr int64_t kBonusTileSide = 32;
inline constexpr int64_t kBonusTileBytes = kBonusTileSide * kBonusTileSide;
inline constexpr int64_t kBonusTilesPerRow = 10;
inline constexpr int64_t kBonusSheetWidth = kBonusTilesPerRow * kBonusTileSide;                     // 320
inline constexpr int64_t kBonusSheetHeight = kBonusTileCount / kBonusTilesPerRow * kBonusTileSide;  // 192
inline constexpr int64_t kBonusFillerBytes = 2560;
inline constexpr uint8_t kBonusFiller = 32;

// From the bonus tile file in slot 1: makes its palette (block 1) the current one and returns its 60
// tiles (block 2), 1024 bytes each, bytes the block lacks 0. ReadPos is left after block 2.
Bytes loadBonusTiles(RunState& st);

void exportBonusTiles(RunState& st);
void importBonusTiles(RunState& st);

}  // namespace qx
