#pragma once
// "BONUS.000": the bonus levels' 3D sprites and the glyphs of their lettering (little-endian; signed
// unless said).
//   0   2    N: records, sprites and glyphs together
//   2   2    S: sprite records; they come first, then N - S glyph records, each right after the last
//
// Sprite record: an 8-byte header, then the data of its kind.
//   0   2    A: masked: width / 4; linear: width. 4A (in 16 bits) = 0 marks an empty slot, header only
//   2   2    H: rows (1 in an empty slot the import writes)
//   4   2    P: masked: bytes in each of the four planes (unsigned); 0xFFFF marks the linear kind
//   6   2    M: masked: mask bytes, A x H (unsigned); linear: pixel bytes, A x H (unsigned)
//   8   M    masked: one byte per group of 4 pixels, row by row from the top: 0 for four 0 pixels
//            stored nowhere, else (1, 2, 4, 8 for its non-zero pixels) the group's pixels are the next
//            byte of planes 0 to 3; linear: the pixels, row by row from the top
//   8+M 4P   masked only: planes 0 to 3, one byte per present group each
//
// Glyph record:
//   0   2    W: width in pixels
//   2   2    H: rows
//   4   4    P: bytes in each plane, Wp x H / 4 with Wp = W rounded up to a multiple of 4 (the export
//            reads the low 16 bits)
//   8   4P   planes 0 to 3 (plane-major): H rows of Wp pixels, pixel 4k + j is byte k of plane j
//
// The export writes BONUS\3DSPR-nn.BMP (3DSPR-nn.TXT with the placeholder line for an empty slot) and
// BONUS\3DFNT-nn.BMP, nn the record's number in its kind from 01 (all digits from 100 on). The import
// reads 3DSPR-01 on and 3DFNT-01 on up to the first missing number or 99; sprites 1 to 46 become
// masked records, 47 to 99 linear ones.
#include <cstdint>

#include "codecs/bmp_reader.h"

namespace qx {

class RunState;

inline constexpr int64_t kBonusCountsSize = 4;
inline constexpr int64_t kBonusRecordHeader = 8;
inline constexpr uint16_t kLinearMark = 0xFFFF;
inline constexpr int kBonusNumbersPerKind = 99;
inline constexpr int kLastMaskedSprite = 46;
// The largest picture a record takes: sides the export reads back as positive, and at most 65535
// groups of 4 pixels (a sprite's mask length, a glyph's plane length as the export reads it).
inline constexpr BitmapBounds kBonusRecordBounds{0x7FFF, 0x7FFF, 4 * 0xFFFF};

void exportBonusSprites(RunState& st);
void importBonusSprites(RunState& st);

}  // namespace qx
