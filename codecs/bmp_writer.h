#pragma once
// Writing 8-bit BMPs in the layout of codecs/bmp.h with the current BmpPalette.
#include <cstdint>
#include <string>

#include "codecs/bmp.h"
#include "run/byte_file.h"

namespace qx {

class RunState;

// Creates the BMP in slot 2 at its final size, header and current palette written, pixels all 0.
// Returns the padding bytes per row.
int64_t createBmp8(RunState& st, int64_t width, int64_t height, const std::string& name);
// Writes height rows of width bytes into the BMP in slot 2 (top row at the end of the file) and
// closes it. source 0: rows from RleOut, paddedRows meaning they are stride bytes apart; source p > 0:
// rows from the spill file in slot 3 from its 1-based position p (slot 3 is closed afterwards).
void writeBmpRows(RunState& st, int64_t width, int64_t height, int64_t source, bool paddedRows = false);
// A whole picture, rows of width bytes top row first, written as the BMP name with the current
// palette; slot 2 is closed afterwards.
void writeBmpPicture(RunState& st, const std::string& name, int64_t width, int64_t height, const Bytes& topDownRows);

// The writer's bytes for a picture: header, 1024-byte colour table, rows top row first in pixels
// (no rows: pixels all 0).
Bytes bmp8Bytes(int64_t width, int64_t height, const Bytes& colourTable, const Bytes& topDownRows);

}  // namespace qx
