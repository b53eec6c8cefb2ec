#pragma once
// Reading BMPs: every BMP the reader takes (1, 4 or 8 bits of colour-table entries, 16, 24 or 32 bits of
// colour) is brought into the writer's layout (codecs/bmp.h) when it is opened, so the importers
// address one layout only: the colour table at 54, rows counted from the end of the file, which ends
// with the last pixel row. Its pixels are read by colour: they become entries of the palette the
// import draws them with (codecs/colour_map.h). A BMP that cannot give its whole picture, or whose
// colours that palette lacks, is refused when it is opened; one the reader does not take at all is
// left for the importer's checks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The palette a picture's pixels are read against.
struct ColourTarget {
    enum Kind {
        Own,        // the picture's own: its colour table, or its colours when it has none (at most 256)
        Mapped,     // `palette`: each pixel becomes the entry of its colour (its own index when that entry
                    // has the colour, else the lowest that has it)
        NoPalette,  // the set's palette is unknown (no 8-bit picture gave it): only an 8-bit picture passes
    };
    Kind kind = Own;
    Bytes palette;          // Mapped: a 768-byte game palette
    std::string source;     // Mapped: what the palette is, for the refusal ("the palette of SCR1.BMP")
    bool lineOpen = false;  // the console line is still open: a refusal starts on a line of its own
    // Mapped onto the palette when there is one, else NoPalette.
    static ColourTarget of(const std::optional<Bytes>& palette, std::string source);
};

// Opens an existing file in the slot like RunState::openExisting (false when it is missing). A BMP
// the reader takes comes in the writer's form, without any bytes after its last pixel row, its
// pixels entries of the target's palette (and that palette its colour table when they were mapped);
// one that is cut short, exceeds the bounds (checked before anything is expanded) or has a colour
// the palette lacks is refused with a message naming it, a pause and the end. The checks of a
// picture of its own colours of more than 256 end as refuseNot256Colour does.
bool openBitmap(RunState& st, int slot, const std::string& name, const BitmapBounds& bounds = {},
                const ColourTarget& target = {});
// openBitmap on a file already open in the slot as it is stored.
void readBitmapInSlot(RunState& st, int slot, const std::string& name, const BitmapBounds& bounds, const ColourTarget& target);
// The colour table of an 8-bit BMP in any form the reader takes, as a game palette (entries past the
// declared ones black); nothing for another depth.
std::optional<Bytes> bitmapPaletteOf(ByteFile& file);
// The colour table of an 8-bit BMP in any form the reader takes, as a game palette (entries past the
// declared ones black); nothing for a missing file or another depth. Uses slot 1 and closes it.
std::optional<Bytes> bitmapPalette(RunState& st, const std::string& name);
// The pictures of a set (a font's characters, the bonus sprites), each opened once: `add` finds a
// picture and takes its colour table, so the palette most of the set has is known before any of them
// is read by colour; a small picture's bytes stay in memory for `open` (within a bound on the whole
// set), a larger one is opened again there.
class BitmapSet {
public:
    // Whether the file exists and is not empty (RunState::hasContent); one that does joins the set.
    // Uses slot 1 and closes it.
    bool add(RunState& st, const std::string& name);
    size_t size() const { return members_.size(); }
    const std::string& name(size_t i) const { return members_[i].name; }
    // The colour tables of the members that are 8-bit BMPs, in the order they were added.
    const std::vector<Bytes>& tables() const { return tables_; }
    // Member i in slot 1 as openBitmap leaves it.
    void open(RunState& st, size_t i, const BitmapBounds& bounds, const ColourTarget& target);

    static constexpr int64_t kKeptFileBytes = int64_t{1} << 16;  // a picture kept whole, at most
    static constexpr int64_t kKeptSetBytes = int64_t{4} << 20;   // all the pictures kept, at most

private:
    struct Member {
        std::string name;
        std::unique_ptr<ByteFile> kept;  // the file's bytes, or null when it is opened again
    };
    std::vector<Member> members_;
    std::vector<Bytes> tables_;
    int64_t keptBytes_ = 0;
};

// Whether the file has the writer's headers (8-bit, 40-byte header, pixels at 1078, uncompressed).
bool writersForm(ByteFile& file);
// The length the file has in the writer's form (its own length when it is no 8-bit BMP), found from
// its headers alone: what routing by length looks at, without converting anything.
int64_t bitmapLengthInWriterForm(ByteFile& file);

// Accepts the BMP in the slot (slot 1 unless given; named `name`) as 256-colour or ends the program
// with the two lines and one naming it; leaves the colour table as a 768-byte game palette in RleIn.
void checkBmp8(RunState& st, const std::string& name, int slot = 1);
// The two lines for a bitmap that cannot be read as 256-colour, the line `why` (which names it), and
// the end of the run (without a pause).
[[noreturn]] void refuseNot256Colour(RunState& st, const std::string& why);
// Whether a bitmap as openBitmap left it is 256-colour: byte 11 is 4 (the pixels at 1078) and, for a
// BMP, it is in the writer's form (another depth or compression, or a short colour table, is not).
bool is256Colour(ByteFile& bmp);
// The two lines, the name and the end unless the bitmap is 256-colour.
void requireBmp8(RunState& st, ByteFile& bmp, const std::string& name);

// The height image rows of width pixels that end the file, top row first; each row takes rowBytes in
// the file (the writer's stride unless given). Rows the file does not hold read as 0.
Bytes readBmpRowsTopDown(ByteFile& bmp, int64_t width, int64_t height, int64_t rowBytes = -1);

// For a valid 8-bit BMP stored in another form than the writer's (another information header size,
// RLE8 pixels, a colour table of fewer entries, top-down rows), the bytes the writer would have written
// for that picture. Nothing for a file already in the writer's form, one that is not a valid 8-bit BMP,
// or one that cannot give its whole picture within the default bounds.
std::optional<Bytes> bmp8InWriterForm(ByteFile& file);

}  // namespace qx
