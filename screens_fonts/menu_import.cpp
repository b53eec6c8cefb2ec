// Menu import: the screens and episode boxes of a MENU folder become MENU.000 again. Every picture is
// read through the BMP reader and must have the size its place needs; the rebuilt file replaces the
// older one only when the run ends normally.
#include <optional>
#include <string>
#include <vector>

#include "codecs/bmp_reader.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "screens_fonts/menu.h"

namespace qx {

namespace {

// The palette of the group being read: its first picture's, which the file stores for the group.
struct Group {
    ColourTarget colours;        // Own for the first picture, then that picture's palette
    std::optional<Bytes> older;  // the group's palette in the older MENU.000
};

// The groups' palettes in the older MENU.000: blocks 1 (the main screens), 4 and, when block 6 is a
// palette too, 6 (the difficulty screen, the boxes); else 4, 7 and 9 (second main screens,
// difficulty, boxes).
struct OlderMenu {
    std::optional<Bytes> screens, second, difficulty, boxes;
};
OlderMenu olderMenu(RunState& st) {
    OlderMenu m;
    m.screens = olderPalette(st, kMenuFile, 0);
    if (auto sixth = olderPalette(st, kMenuFile, 5)) {
        m.difficulty = olderPalette(st, kMenuFile, 3);
        m.boxes = sixth;
    } else {
        m.second = olderPalette(st, kMenuFile, 3);
        m.difficulty = olderPalette(st, kMenuFile, 6);
        m.boxes = olderPalette(st, kMenuFile, 8);
    }
    return m;
}

// Opens the picture in slot 1, read by colour against the group's palette. False when it is missing
// and may be; a missing picture that may not be, or one of another size (in its header, not only its
// length), gets the menu's size report.
bool openPicture(RunState& st, const std::string& name, int64_t width, int64_t height, bool mayBeMissing, const Group& group) {
    st.FileName = name;
    const std::string path = st.WorkDir + name;
    if (!st.hasContent(path)) {
        st.close(kGameSlot);
        if (mayBeMissing) return false;
        reportFileError(st, FileError::MenuBitmapSize);
    }
    openBitmap(st, kGameSlot, path, BitmapBounds{width, height, width * height}, group.colours);
    ByteFile& bmp = st.slot(kGameSlot);
    const bool sized = bmp.length() == kBmpHeaderSize + bmpStride(width) * height &&
                       static_cast<int32_t>(bmp.u32At(kBmpWidthField)) == width &&
                       static_cast<int32_t>(bmp.u32At(kBmpHeightField)) == height;
    if (!sized) reportFileError(st, FileError::MenuBitmapSize);
    return true;
}

// The picture in slot 1 as one block, each row a piece; the first of a group gives the group's palette.
void appendPicture(RunState& st, ByteFile& out, int64_t width, int64_t height, Group& group) {
    if (group.colours.kind == ColourTarget::Own) {
        // Its colours only reordered (or some left out), the group keeps the older palette's order.
        keepPaletteOrder(st, kGameSlot, group.older);
        checkBmp8(st, st.WorkDir + st.FileName);
        out.append(encodeRle(st.RleIn));
        group.colours = ColourTarget::of(st.RleIn, "the palette of " + st.WorkDir + st.FileName);
    }
    // openPicture checked the length, so every row is in the file: row r from the top ends r rows
    // before its end. Each is read straight into its piece.
    ByteFile& bmp = st.slot(kGameSlot);
    const int64_t stride = bmpStride(width), length = bmp.length();
    std::vector<Bytes> pieces;
    pieces.reserve(static_cast<size_t>(height));
    for (int64_t r = 0; r < height; ++r) pieces.push_back(bmp.read(length - (r + 1) * stride, width));
    appendPieceBlock(st, out, pieces);
    st.close(kGameSlot);
}

}  // namespace

void importMenuFile(RunState& st) {
    st.closeAll();
    st.con.line("Importing menu...");
    const OlderMenu older = olderMenu(st);
    ByteFile& out = st.createGameOutput(kMenuFile, kOutSlot);

    // The main screens, then the second main screens: both or, when XMSSCR1 is missing, none.
    for (const std::string prefix : {"SCR", "XMSSCR"}) {
        const bool optional = prefix == "XMSSCR";
        bool skipped = false;
        Group group{ColourTarget{}, optional ? older.second : older.screens};
        for (int s = 1; s <= 2 && !skipped; ++s) {
            const std::string name = prefix + std::to_string(s) + ".BMP";
            st.con.line("Reading from " + st.WorkDir + name);
            if (!openPicture(st, name, kScreenWidth, kScreenHeight, optional && s == 1, group)) {
                skipped = true;
                continue;
            }
            appendPicture(st, out, kScreenWidth, kScreenHeight, group);
        }
    }

    st.con.line("Reading from " + st.WorkDir + "DIFF.BMP");
    Group difficulty{ColourTarget{}, older.difficulty};
    openPicture(st, "DIFF.BMP", kScreenWidth, kScreenHeight, false, difficulty);
    appendPicture(st, out, kScreenWidth, kScreenHeight, difficulty);

    // Only a missing box from the sixth on ends the list.
    st.con.line("Reading from episode screens");
    Group boxes{ColourTarget{}, older.boxes};
    for (int k = 1; k <= kMaxBoxes; ++k) {
        if (!openPicture(st, episodeBoxName(k), kBoxWidth, kBoxHeight, k > kRequiredBoxes, boxes)) break;
        appendPicture(st, out, kBoxWidth, kBoxHeight, boxes);
    }
    st.closeAll();
}

}  // namespace qx
