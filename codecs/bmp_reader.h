#pragma once
// Reading 8-bit BMPs: every valid 8-bit BMP is brought into the writer's layout (codecs/bmp.h) when it
// is opened, so the importers address one layout only: the colour table at 54, rows counted from the
// end of the file, which ends with the last pixel row. A BMP that cannot give its whole picture is
// refused when it is opened; one that is no 8-bit BMP at all is left for the importer's checks.
#include <cstdint>
#include <optional>
#include <string>

#include "codecs/bmp.h"
#include "run/byte_file.h"

namespace qx {

class RunState;

// The largest picture an import takes; larger ones are refused before any pixel is read. The default
// is the largest picture the program writes (the 8192 x 2048 level image).
inline constexpr int64_t kMaxBitmapPixels = int64_t{8192} * 2048;
struct BitmapBounds {
    int64_t maxWidth = kMaxBitmapPixels;
    int64_t maxHeight = kMaxBitmapPixels;
    int64_t maxPixels = kMaxBitmapPixels;
};

// Opens an existing file in the slot like RunState::openExisting (false when it is missing). A valid
// 8-bit BMP comes in the writer's form, without any bytes after its last pixel row; one that is cut
// short, has no pixels or exceeds the bounds is refused with a message, a pause and the end.
bool openBitmap(RunState& st, int slot, const std::string& name, const BitmapBounds& bounds = {});
// Whether the file has the writer's headers (8-bit, 40-byte header, pixels at 1078, uncompressed).
bool writersForm(ByteFile& file);
// The length the file has in the writer's form (its own length when it is no 8-bit BMP), found from
// its headers alone: what routing by length looks at, without converting anything.
int64_t bitmapLengthInWriterForm(ByteFile& file);

// Accepts the BMP in slot 1 as 256-colour or ends the program with the two lines; leaves the colour
// table as a 768-byte game palette in RleIn.
void checkBmp8(RunState& st);
// The two lines for a bitmap that is not 256-colour, and the end of the run.
[[noreturn]] void refuseNot256Colour(RunState& st);
// Whether a bitmap as openBitmap left it is 256-colour: byte 11 is 4 (the pixels at 1078) and, for a
// BMP, it is in the writer's form (another depth or compression, or a short colour table, is not).
bool is256Colour(ByteFile& bmp);
// The two lines and the end unless the bitmap is 256-colour.
void requireBmp8(RunState& st, ByteFile& bmp);

// The height image rows of width pixels that end the file, top row first; each row takes rowBytes in
// the file (the writer's stride unless given). Rows the file does not hold read as 0.
Bytes readBmpRowsTopDown(ByteFile& bmp, int64_t width, int64_t height, int64_t rowBytes = -1);

// For a valid 8-bit BMP stored in another form than the writer's (another information header size,
// RLE8 pixels, a colour table of fewer entries, top-down rows), the bytes the writer would have written
// for that picture. Nothing for a file already in the writer's form, one that is not a valid 8-bit BMP,
// or one that cannot give its whole picture within the default bounds.
std::optional<Bytes> bmp8InWriterForm(ByteFile& file);

}  // namespace qx
