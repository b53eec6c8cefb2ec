#pragma once
// Bonus maps ("BONUSMAP.012" and the like), the fields that are read:
//   90     1   L: length of the tileset name
//   91     L   the tileset name without extension: the bonus tile file name + ".000", in the current
//              folder (a name that is not a plain file name counts as missing)
//   2694       an RLE block: the map, 65536 bytes decoded (fewer are padded with 0): cell k is in tile
//              column k mod 256 and tile row k div 256, value v showing tile v (0 to 59), else tile 0
// The export draws the map as BMAPxx.BMP (xx: the last two characters of the extension) in the current
// folder, 8192 x 8192 pixels, coloured with the tile file's palette.
#include <cstdint>

namespace qx {

class RunState;

inline constexpr int64_t kMapNameLengthOffset = 90;
inline constexpr int64_t kMapNameOffset = 91;
inline constexpr int64_t kMapBlockOffset = 2694;
inline constexpr int64_t kMapSide = 256;  // cells across and down
inline constexpr int64_t kMapCells = kMapSide * kMapSide;

void exportBonusMap(RunState& st);

}  // namespace qx
