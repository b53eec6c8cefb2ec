// Simple movie creation: one 320 x 200 bitmap becomes a movie file of one page and two objects, its
// palette and the picture. The file replaces an older one of that name only when the run ends normally.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codecs/bmp_reader.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "run/le.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "screens_fonts/movie.h"

namespace qx {

namespace {

inline constexpr int64_t kSimpleFirstObject = 56;

// Offsets 0 to 51: signature, section offsets, page 0, the count and object 0's offset.
Bytes simpleMovieHead() {
    Bytes h(kMovieSignature, kMovieSignature + std::strlen(kMovieSignature));
    h.push_back(0x1A);
    appendU32(h, 46);  // G
    appendU16(h, 1);   // N
    appendU32(h, 29);  // page 0
    h.push_back('P');  // page 0: 17 bytes the game reads
    appendU32(h, 1);
    appendU32(h, 76);
    appendU16(h, 256);
    h.push_back(0);
    h.push_back(']');
    appendU16(h, 256);
    h.push_back('Q');
    h.push_back('E');
    appendU16(h, 1);                   // the count at G
    appendU32(h, kSimpleFirstObject);  // the object table at 48: object 0
    return h;
}

// The palette of an older simple movie (its head as this program writes it): the block after the
// second object's offset.
std::optional<Bytes> olderSimplePalette(RunState& st, const std::string& name) {
    constexpr int kOlderSlot = 4;
    if (!st.openExisting(kOlderSlot, name)) return std::nullopt;
    const Bytes head = simpleMovieHead();
    const bool simple = st.slot(kOlderSlot).read(0, static_cast<int64_t>(head.size())) == head;
    st.close(kOlderSlot);
    return simple ? olderPalette(st, name, 0, kSimpleFirstObject + 4) : std::nullopt;
}

}  // namespace

void createSimpleMovie(RunState& st) {
    st.PieceTotal = 0;
    st.con.line("Creating simple movie file...");
    // Any shape of a screen's pixels is read (the route takes a bitmap by its length), so a picture of
    // another size, whatever its depth, is named below by its size.
    constexpr int64_t kScreenPixels = kFrameWidth * kFrameHeight;
    openBitmap(st, kGameSlot, st.InputPath, BitmapBounds{kScreenPixels, kScreenPixels, kScreenPixels});
    ByteFile& out = st.createGameOutput(st.FileName.substr(0, st.FileName.size() - 4) + ".0SC", kOutSlot);
    const Bytes head = simpleMovieHead();
    out.append(head);

    // Its colours only reordered (or some left out), the picture keeps the order of the palette of the
    // older movie of that name, when that is a simple movie.
    const std::string name = st.FileName.substr(0, st.FileName.size() - 4) + ".0SC";
    keepPaletteOrder(st, kGameSlot, olderSimplePalette(st, name));
    checkBmp8(st, st.InputPath);
    ByteFile& bmp = st.slot(kGameSlot);
    // Only a picture of that size in its header is taken, not any file of that length.
    const int64_t width = static_cast<int32_t>(bmp.u32At(kBmpWidthField));
    const int64_t height = static_cast<int32_t>(bmp.u32At(kBmpHeightField));
    if (width != kFrameWidth || height != kFrameHeight) {
        stopConversion(st, OpenFiles::Drop,
                       {"Unknown bitmap!", "Bitmap " + st.InputPath + " is " + std::to_string(width) + "x" +
                                               std::to_string(height) + ", not the 320x200 of a simple movie."},
                       "Please try another graphic!");
    }
    const Bytes palette = encodeRle(st.RleIn);
    Bytes object1At;
    appendU32(object1At, static_cast<uint32_t>(kSimpleFirstObject + static_cast<int64_t>(palette.size())));
    out.append(object1At);
    out.append(palette);

    // The picture's size words travel with the first row.
    const Bytes rows = readBmpRowsTopDown(bmp, kFrameWidth, kFrameHeight);
    std::vector<Bytes> pieces;
    for (int64_t r = 0; r < kFrameHeight; ++r) {
        pieces.emplace_back(rows.begin() + r * kFrameWidth, rows.begin() + (r + 1) * kFrameWidth);
        if (r == 0) {
            Bytes size;
            appendU16(size, kFrameWidth);
            appendU16(size, kFrameHeight);
            pieces[0].insert(pieces[0].begin(), size.begin(), size.end());
        }
    }
    appendPieceBlock(st, out, pieces);
    st.closeAll();
}

}  // namespace qx
