#pragma once
// Reading 8-bit BMPs: every valid 8-bit BMP is brought into the writer's layout (codecs/bmp.h) when it
// is opened, so the importers address one layout only: the colour table at 54, rows counted from the
// end of the file.
#include <cstdint>
#include <optional>
#include <string>

#include "codecs/bmp.h"
#include "run/byte_file.h"

namespace qx {

class RunState;

// Opens an existing file in the slot like RunState::openExisting (false when it is missing); a valid
// 8-bit BMP in another form than the writer's comes in that form.
bool openBitmap(RunState& st, int slot, const std::string& name);

// Accepts the BMP in slot 1 as 256-colour or ends the program with the two lines; leaves the colour
// table as a 768-byte game palette in RleIn.
void checkBmp8(RunState& st);
// The two lines for a bitmap that is not 256-colour, and the end of the run.
[[noreturn]] void refuseNot256Colour(RunState& st);

// The height image rows of width pixels that end the file, top row first; each row takes rowBytes in
// the file (the writer's stride unless given). Rows the file does not hold read as 0.
Bytes readBmpRowsTopDown(ByteFile& bmp, int64_t width, int64_t height, int64_t rowBytes = -1);

// For a valid 8-bit BMP stored in another form than the writer's (another information header size,
// RLE8 pixels, a colour table of fewer entries, top-down rows), the bytes the writer would have written
// for that picture. Nothing for a file already in the writer's form, or one that is not a valid 8-bit BMP.
std::optional<Bytes> bmp8InWriterForm(ByteFile& file);

}  // namespace qx
