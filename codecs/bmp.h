#pragma once
// 8-bit BMP files: game palettes to colour tables, the writer's layout, and the reader that brings
// every valid 8-bit BMP into that layout before an import looks at it.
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
#include <optional>
#include <string>

#include "codecs/byte_file.h"

namespace qx {

class RunState;

inline constexpr int64_t kBmpHeaderSize = 1078;
inline constexpr int64_t kBmpPaletteOffset = 54;
inline constexpr int64_t kVgaPaletteSize = 768;

inline int64_t bmpStride(int64_t width) { return (width + 3) / 4 * 4; }

// The first 768 bytes of RleOut become the current BmpPalette and leave RleOut.
void buildBmpPalette(RunState& st);
// Creates the BMP in slot 2 at its final size, header and current palette written, pixels all 0.
// Returns the padding bytes per row.
int64_t createBmp8(RunState& st, int64_t width, int64_t height, const std::string& name);
// Writes height rows of width bytes into the BMP in slot 2 (top row at the end of the file) and
// closes it. source 0: rows from RleOut, paddedRows meaning they are stride bytes apart; source p > 0:
// rows from the spill file in slot 3 from its 1-based position p (slot 3 is closed afterwards).
void writeBmpRows(RunState& st, int64_t width, int64_t height, int64_t source, bool paddedRows = false);
// Asks which file to take the palette from and makes its palette current; reopens InputPath in slot 1.
void askPaletteFile(RunState& st, const std::string& defaultName, int blocksToSkip, const std::string& description);

// Accepts the BMP in slot 1 as 256-colour or ends the program with the two lines; leaves the colour
// table as a 768-byte game palette in RleIn.
void checkBmp8(RunState& st);
// The two lines for a bitmap that is not 256-colour, and the end of the run.
[[noreturn]] void refuseNot256Colour(RunState& st);

// For a valid 8-bit BMP stored in another form than the writer's (another information header size,
// RLE8 pixels, a short colour table, top-down rows), the bytes the writer would have written for that
// picture. Nothing for a file already in the writer's form, or one that is not a valid 8-bit BMP.
std::optional<Bytes> bmp8InWriterForm(ByteFile& file);

// The writer's bytes for a picture: header, 1024-byte colour table, rows top row first in pixels.
Bytes bmp8Bytes(int64_t width, int64_t height, const Bytes& colourTable, const Bytes& topDownRows);

}  // namespace qx
