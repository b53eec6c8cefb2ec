// Sprite import: the offset list and up to 256 bitmaps become a sprite file of plain records. The
// records and offsets are staged in memory; the rebuilt file replaces the older one only when the run
// ends normally, so a refused bitmap or list line leaves the older file as it was.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/state.h"
#include "driver/errors.h"
#include "driver/paths.h"
#include "platform/failure.h"
#include "sprites/sprites.h"

namespace qx {

namespace {

inline constexpr int64_t kBmpWidthOffset = 18;
inline constexpr int64_t kBmpHeightOffset = 22;


void putU16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The number at the start of a text as the list is read: blanks are skipped wherever they stand; a
// sign, digits with one point and an exponent are taken up to the first character that cannot
// continue them. A text without a number reads as 0.
float leadingNumber(std::string_view s) {
    std::string t;
    bool digits = false, point = false, exponent = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') continue;
        const bool digit = c >= '0' && c <= '9';
        if (digit) {
            t += c;
            digits = true;
        } else if ((c == '+' || c == '-') && (t.empty() || t.back() == 'E')) {
            t += c;
        } else if (c == '.' && !point && !exponent) {
            t += c;
            point = true;
        } else if ((c == 'E' || c == 'e' || c == 'D' || c == 'd') && digits && !exponent) {
            t += 'E';
            exponent = true;
        } else {
            break;
        }
    }
    return static_cast<float>(std::strtod(t.c_str(), nullptr));  // stops before a bare exponent
}

// A value rounded halves to even, or nothing when it lies far outside every offset and number.
std::optional<int64_t> rounded(float v) {
    if (!(std::fabs(v) < 1e9f)) return std::nullopt;
    return roundHalfEven(v);
}

// hOffsets of sprite number n at n - 1, vOffsets at n + 299.
void readOffsetList(RunState& st, const std::string& name, Bytes& table) {
    st.openExisting(kGameSlot, name);
    const Bytes content = st.slot(kGameSlot).read(0, st.slot(kGameSlot).length());
    st.close(kGameSlot);
    size_t start = 0;
    while (start < content.size()) {
        size_t end = start;
        while (end < content.size() && content[end] != '\r' && content[end] != '\n') ++end;
        const std::string line(content.begin() + static_cast<std::ptrdiff_t>(start),
                               content.begin() + static_cast<std::ptrdiff_t>(end));
        start = end + 1;
        const size_t colon = line.find(':'), comma = line.find(',');
        if (colon == std::string::npos || comma == std::string::npos) continue;
        const float number = leadingNumber(std::string_view(line).substr(0, colon + 1));
        if (number == 0) continue;
        if (comma < colon) failConversion("list line with its comma before its colon");
        const auto n = rounded(number);
        const auto h = rounded(leadingNumber(std::string_view(line).substr(colon + 1, comma - colon - 1)));
        const auto v = rounded(leadingNumber(std::string_view(line).substr(comma + 1)));
        if (!n || *n <= 0) failConversion("list line with a sprite number of 0 or below");
        if (!h || !v || *h < 0 || *h > 255 || *v < 0 || *v > 255) failConversion("list line with an offset outside a byte");
        if (*n > kOffsetTableEntries) continue;  // addresses no slot
        table[static_cast<size_t>(*n - 1)] = static_cast<uint8_t>(*h);
        table[static_cast<size_t>(*n + kOffsetTableEntries - 1)] = static_cast<uint8_t>(*v);
    }
}

// The plain record of the bitmap open in slot 1.
void appendRecord(RunState& st, Bytes& records) {
    ByteFile& bmp = st.slot(kGameSlot);
    const int64_t width = bmp.s16At(kBmpWidthOffset);
    if (width % 4 > 0) reportFileError(st, 3);
    const int64_t height = bmp.s16At(kBmpHeightOffset);
    if (width <= 0 || height < 0) failConversion("sprite bitmap without a size");
    const int64_t pixels = width * height;
    if (bmp.length() < pixels) failConversion("sprite bitmap shorter than its pixels");
    const int64_t gw = width / 4, G = pixels / 4;
    if (G > 0xFFFF) failConversion("sprite too large for its record");

    putU16(records, static_cast<uint32_t>(gw));
    putU16(records, bmp.u16At(kBmpHeightOffset));
    putU16(records, static_cast<uint32_t>(G));
    putU16(records, 0);            // typeWord: plain
    putU16(records, kSpriteNone);  // dataGroups: plain
    // The last width * height bytes are the rows, the last row of the file being the top row.
    const Bytes rows = bmp.read(bmp.length() - pixels, pixels);
    const size_t planes = records.size();
    records.resize(planes + static_cast<size_t>(4 * G));
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = rows.data() + (height - 1 - y) * width;
        for (int64_t x = 0; x < width; ++x)
            records[planes + static_cast<size_t>((x % 4) * G + y * gw + x / 4)] = row[x];
    }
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
            st.con.line("Are you trying to import MAINCHAR? If you are, you should have");
            st.con.line("'MC00-000.BMP' in your import directory. If not, check that you");
            st.con.line("have the file " + st.FileName);
            st.con.pauseThenEnd("in your bitmap directory, because I can't seem to find it.", kEndError);
        }
    }

    const std::string dd = midChars(st.FileName, 6, 2);
    Bytes records;
    int64_t highest = -1;
    for (int i = 0; i < kSpriteSlots; ++i) {
        const std::string name = st.WorkDir + spriteBitmapName(prefix + dd, i);
        if (!st.hasContent(name)) {
            putU16(records, kSpriteNone);
            continue;
        }
        highest = i;
        st.openBitmap(kGameSlot, name);
        appendRecord(st, records);
        st.close(kGameSlot);
    }

    int64_t count = highest + 1;
    if (withList && count < kSpriteMinCount) count = kSpriteMinCount;
    Bytes head;
    putU16(head, static_cast<uint32_t>(count));
    if (withList) {
        head.insert(head.end(), table.begin(), table.begin() + count);
        head.insert(head.end(), table.begin() + kOffsetTableEntries, table.begin() + kOffsetTableEntries + count);
    }
    ByteFile& out = st.createGameOutput(withList ? "SPRITES." + midChars(st.FileName, 5, 3) : "MAINCHAR.000", kOutSlot);
    out.write(0, head);
    out.append(records);
    st.closeAll();
}

}  // namespace qx
