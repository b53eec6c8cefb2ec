#pragma once
// 8-bit BMP files as the program writes them, and the header fields its readers name.
//
// The writer's layout (little-endian):
//   0    2     "BM"
//   2    4     file size: 1078 + height * stride
//   6    4     0
//   10   4     1078, the offset of the pixel data
//   14   4     40, the size of the information header
//   18   4     width in pixels
//   22   4     height in pixels (positive: rows stored bottom-up)
//   26   2     1 plane
//   28   2     8 bits per pixel
//   30   24    0: no compression, image size, resolutions and colour counts left 0
//   54   1024  colour table: blue, green, red, 0; each the 6-bit game value * 4
//   1078       pixel rows, bottom row first; stride = width rounded up to a multiple of 4
#include <cstdint>

namespace qx {

// Header fields (offsets from the start of the file).
inline constexpr int64_t kBmpFileSizeField = 2;
inline constexpr int64_t kBmpDataOffsetField = 10;
inline constexpr int64_t kBmpInfoSizeField = 14;
inline constexpr int64_t kBmpWidthField = 18;
inline constexpr int64_t kBmpHeightField = 22;
inline constexpr int64_t kBmpPlanesField = 26;
inline constexpr int64_t kBmpBitsField = 28;
inline constexpr int64_t kBmpCompressionField = 30;
inline constexpr int64_t kBmpColoursUsedField = 46;
// In the old 12-byte core header sizes are 16-bit and the bit count sits earlier.
inline constexpr int64_t kBmpCoreWidthField = 18;
inline constexpr int64_t kBmpCoreHeightField = 20;
inline constexpr int64_t kBmpCoreBitsField = 24;

inline constexpr int64_t kBmpFileHeaderSize = 14;
inline constexpr int64_t kBmpInfoHeaderSize = 40;
inline constexpr int64_t kBmpCoreHeaderSize = 12;
inline constexpr int64_t kBmpPaletteOffset = 54;
inline constexpr int64_t kBmpTableSize = 1024;                                // 256 entries of blue, green, red, 0
inline constexpr int64_t kBmpHeaderSize = kBmpPaletteOffset + kBmpTableSize;  // 1078: where the writer's pixels start
inline constexpr int64_t kVgaPaletteSize = 768;                               // 256 entries of red, green, blue, 0 to 63

inline int64_t bmpStride(int64_t width) { return (width + 3) / 4 * 4; }

}  // namespace qx
