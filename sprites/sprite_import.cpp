// Sprite import: the offset list and up to 256 bitmaps become a sprite file of plain records. The
// records and offsets are staged in memory; the rebuilt file replaces the older one only when the run
// ends normally, so a refused bitmap or list line leaves the older file as it was.
#include <cmath>
#include <utility>
#include <algorithm>
#include <vector>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "run/le.h"
#include "codecs/bmp.h"
#include "codecs/bmp_reader.h"
#include "codecs/colour_map.h"
#include "codecs/planar.h"
#include "run/state.h"
#include "run/file_errors.h"
#include "run/text.h"
#include "platform/failure.h"
#include "sprites/sprites.h"

namespace qx {

namespace {

// hOffsets of sprite number n at n - 1, vOffsets at n + 299.
void readOffsetList(RunState& st, const std::string& name, Bytes& table) {
    st.openExisting(kGameSlot, name);
    const Bytes content = st.slot(kGameSlot).read(0, st.slot(kGameSlot).length());
    st.close(kGameSlot);
    for (const std::string& line : listLines(content)) {
        const size_t colon = line.find(':'), comma = line.find(',');
        if (colon == std::string::npos || comma == std::string::npos) continue;
        const float number = listNumber(std::string_view(line).substr(0, colon + 1));
        if (number == 0) continue;
        if (comma < colon) failConversion("list line with its comma before its colon");
        const auto n = roundedListValue(number);
        const auto h = roundedListValue(listNumber(std::string_view(line).substr(colon + 1, comma - colon - 1)));
        const auto v = roundedListValue(listNumber(std::string_view(line).substr(comma + 1)));
        if (!n || *n <= 0) failConversion("list line with a sprite number of 0 or below");
        if (!h || !v || *h < 0 || *h > 255 || *v < 0 || *v > 255) failConversion("list line with an offset outside a byte");
        if (*n > kOffsetTableEntries) continue;  // addresses no slot
        table[static_cast<size_t>(*n - 1)] = static_cast<uint8_t>(*h);
        table[static_cast<size_t>(*n + kOffsetTableEntries - 1)] = static_cast<uint8_t>(*v);
    }
}

// The largest sprite a record holds: a signed 16-bit width and height, 65535 groups of 4 pixels.
constexpr BitmapBounds kSpriteBounds{kMaxSpriteWidth, 0x7FFF, 4 * 0xFFFF};

// The plain record of the bitmap open in slot 1.
void appendRecord(RunState& st, Bytes& records, const std::string& name) {
    ByteFile& bmp = st.slot(kGameSlot);
    requireBmp8(st, bmp, name);  // another depth would give meaningless planes
    const int64_t width = bmp.s16At(kBmpWidthField);
    if (width % 4 > 0) reportFileError(st, FileError::SpriteWidth);
    const int64_t height = bmp.s16At(kBmpHeightField);
    if (width <= 0 || height < 0) failConversion("sprite bitmap " + name + " without a size");
    const int64_t pixels = width * height;
    if (!bmp.holds(0, pixels)) failConversion("sprite bitmap " + name + " shorter than its pixels");
    const int64_t gw = width / 4, G = pixels / 4;
    if (G > 0xFFFF) failConversion("sprite " + name + " too large for its record");

    appendU16(records, static_cast<uint32_t>(gw));
    appendU16(records, bmp.u16At(kBmpHeightField));
    appendU16(records, static_cast<uint32_t>(G));
    appendU16(records, 0);            // typeWord: plain
    appendU16(records, kSpriteNone);  // dataGroups: plain
    // The last width * height bytes are the rows, the last row of the file being the top row.
    const Bytes picture = readBmpRowsTopDown(bmp, width, height, width);
    appendPlaneMajor(records, picture.data(), pixels);
}

}  // namespace

void importSprites(RunState& st) {
    st.con.line("Importing sprites...");
    st.closeAll();

    // SP03-012.BMP and MC00-000.BMP name their set's list, SLIST003.TXT and SLIST000.TXT.
    if (lastChars(st.FileName, 3) != "TXT") st.FileName = "SLIST0" + midChars(st.FileName, 2, 2) + ".TXT";
    const bool withList = st.hasContent(st.WorkDir + st.FileName);

    Bytes table(2 * kOffsetTableEntries, 0);
    std::string prefix = "SP";
    if (withList) {
        readOffsetList(st, st.WorkDir + st.FileName, table);
    } else {
        prefix = "MC";
        if (!st.hasContent(st.WorkDir + "MC00-000.BMP")) {
            stopConversion(st, OpenFiles::Drop,
                           {"Are you trying to import MAINCHAR? If you are, you should have",
                            "'MC00-000.BMP' in your import directory. If not, check that you", "have the file " + st.FileName},
                           "in your bitmap directory, because I can't seem to find it.");
        }
    }

    const std::string dd = midChars(st.FileName, 6, 2);
    // The bitmaps' lengths first: a missing or empty one is an empty slot, and the last one there
    // gives the count.
    std::vector<int64_t> lengths(kSpriteSlots, 0);
    int64_t highest = -1;
    for (int i = 0; i < kSpriteSlots; ++i) {
        lengths[static_cast<size_t>(i)] = st.existingLength(st.WorkDir + spriteBitmapName(prefix + dd, i)).value_or(0);
        if (lengths[static_cast<size_t>(i)] > 0) highest = i;
    }
    int64_t count = highest + 1;
    if (withList && count < kSpriteMinCount) count = kSpriteMinCount;
    Bytes head;
    appendU16(head, static_cast<uint32_t>(count));
    if (withList) {
        head.resize(static_cast<size_t>(2 + 2 * count));
        std::copy_n(table.begin(), count, head.begin() + 2);
        std::copy_n(table.begin() + kOffsetTableEntries, count, head.begin() + 2 + count);
    }
    // The records go to the file as they are made, a piece at a time, so a set of many megabytes is
    // never held whole.
    ByteFile& out = st.createGameOutput(withList ? "SPRITES." + midChars(st.FileName, 5, 3) : "MAINCHAR.000", kOutSlot);
    out.write(0, head);
    constexpr size_t kPiece = 1 << 18;
    Bytes records;
    records.reserve(2 * kPiece);
    int64_t at = 0;
    auto flush = [&] {
        out.write(at, records);
        at += static_cast<int64_t>(records.size());
        records.clear();
    };
    // The set's palette: the colour table most of its 8-bit bitmaps were saved with (the export gives
    // them all the same); every bitmap is read by colour against it. A first pass opens each bitmap
    // once and takes the bitmaps of the first 8-bit one's table as they are; only when another table
    // or another depth turns up are the records made again against the set's palette, over the first
    // pass's (which are never longer: they lack the bitmaps left for the second).
    std::vector<Bytes> tables;
    // palette: the set's; nothing on the first pass. False when the first pass met another table.
    auto makeRecords = [&](const std::optional<Bytes>& palette) {
        records.clear();
        at = static_cast<int64_t>(head.size());
        tables.clear();
        bool same = true;
        const ColourTarget target = ColourTarget::of(palette, "the palette the sprite set shares");
        for (int i = 0; i < kSpriteSlots; ++i) {
            const std::string name = st.WorkDir + spriteBitmapName(prefix + dd, i);
            if (lengths[static_cast<size_t>(i)] <= 0) {  // missing or empty
                appendU16(records, kSpriteNone);
                continue;
            }
            st.openExisting(kGameSlot, name);
            std::optional<Bytes> own = bitmapPaletteOf(st.slot(kGameSlot));
            if (own) tables.push_back(*own);
            if (!palette && (!own || *own != tables.front())) {
                same = false;  // left for the second pass
                st.close(kGameSlot);
                continue;
            }
            readBitmapInSlot(st, kGameSlot, name, kSpriteBounds, palette ? target : ColourTarget{});
            appendRecord(st, records, name);
            st.close(kGameSlot);
            if (records.size() >= kPiece) flush();
        }
        flush();
        return same;
    };
    if (!makeRecords(std::nullopt)) {
        const std::optional<Bytes> common = commonPalette(tables);
        makeRecords(common);
    }
    st.closeAll();
}

}  // namespace qx
