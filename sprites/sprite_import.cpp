// Sprite import: the offset list and up to 256 bitmaps become a sprite file of plain records. The
// records and offsets are staged in memory; the rebuilt file replaces the older one only when the run
// ends normally, so a refused bitmap or list line leaves the older file as it was.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/bmp.h"
#include "codecs/bmp_reader.h"
#include "codecs/palette.h"
#include "codecs/planar.h"
#include "platform/failure.h"
#include "run/file_errors.h"
#include "run/le.h"
#include "run/state.h"
#include "run/text.h"
#include "sprites/sprites.h"

namespace qx {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A field of a list line that is one number and nothing else (blanks anywhere are skipped, as the
// list rules read numbers): its value, or nothing.
std::optional<float> fieldNumber(std::string_view s) {
    std::string t;
    for (char c : s)
        if (!isBlank(c)) t += c;
    if (t.empty() || t.find_first_not_of("0123456789+-.EeDd") != std::string::npos) return std::nullopt;
    for (char& c : t)
        if (c == 'D' || c == 'd') c = 'E';
    char* end = nullptr;
    std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0') return std::nullopt;
    return listNumber(s);
}

// Whether a line is a sprite's: a number begins it before a colon (the title lines do not).
bool isSpriteLine(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    const size_t first = line.find_first_not_of(" \t");
    return first < colon && line.find_first_of("0123456789+-.", first) == first;
}

// hOffsets of sprite number n at n - 1, vOffsets at n + 299. A sprite line that is not
// "number : h , v" with h and v in a byte fails naming its line.
void readOffsetList(RunState& st, const std::string& name, Bytes& table) {
    st.openExisting(kGameSlot, name);
    const Bytes content = st.slot(kGameSlot).read(0, st.slot(kGameSlot).length());
    st.close(kGameSlot);
    int64_t number = 0;
    for (const std::string& line : listLines(content)) {
        ++number;
        if (!isSpriteLine(line)) continue;
        auto fail = [&](const std::string& why) { failConversion(name + " line " + std::to_string(number) + ": " + why); };
        const size_t colon = line.find(':'), comma = line.find(',', colon);
        const std::string_view text(line);
        const auto n = fieldNumber(text.substr(0, colon));
        if (n && *n == 0) continue;  // sprite number 0: passed over
        const auto h = comma == std::string::npos ? std::nullopt : fieldNumber(text.substr(colon + 1, comma - colon - 1));
        const auto v = comma == std::string::npos ? std::nullopt : fieldNumber(text.substr(comma + 1));
        if (!n || !h || !v) fail("not \"sprite : h , v\" with a number in each place");
        const auto slot = roundedListValue(*n), hv = roundedListValue(*h), vv = roundedListValue(*v);
        if (!slot || *slot <= 0) fail("a sprite number of 0 or below");
        if (!hv || !vv || *hv < 0 || *hv > 255 || *vv < 0 || *vv > 255) fail("an offset outside 0 to 255");
        if (*slot > kOffsetTableEntries) continue;  // addresses no slot
        table[static_cast<size_t>(*slot - 1)] = static_cast<uint8_t>(*hv);
        table[static_cast<size_t>(*slot + kOffsetTableEntries - 1)] = static_cast<uint8_t>(*vv);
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

// What the import reads: the list (none for MAINCHAR), the bitmaps' names and lengths, the count.
struct SpriteSet {
    bool withList = false;
    std::string list;                // the list's path
    std::string game;                // the sprite file rebuilt
    std::string tileset;             // the tileset whose level palette the set is drawn with
    std::vector<std::string> names;  // slot i's bitmap
    std::vector<int64_t> lengths;    // 0: missing or empty, an empty slot
    int64_t count = 0;
};

SpriteSet findSet(RunState& st) {
    SpriteSet s;
    // SP03-012.BMP and MC00-000.BMP name their set's list, SLIST003.TXT and SLIST000.TXT.
    if (lastChars(st.FileName, 3) != "TXT") st.FileName = "SLIST0" + midChars(st.FileName, 2, 2) + ".TXT";
    s.list = st.WorkDir + st.FileName;
    s.withList = st.hasContent(s.list);
    if (!s.withList && !st.hasContent(st.WorkDir + "MC00-000.BMP")) {
        stopConversion(st, OpenFiles::Drop,
                       {"Are you trying to import MAINCHAR? If you are, you should have",
                        "'MC00-000.BMP' in your import directory. If not, check that you", "have the file " + st.FileName},
                       "in your bitmap directory, because I can't seem to find it.");
    }
    const std::string ddd = midChars(st.FileName, 5, 3);
    s.game = s.withList ? "SPRITES." + ddd : "MAINCHAR.000";
    s.tileset = s.withList ? "BLOCKS." + ddd : "BLOCKS.000";
    const std::string set = (s.withList ? "SP" : "MC") + midChars(st.FileName, 6, 2);
    // A missing or empty bitmap is an empty slot, and the last one there gives the count.
    int64_t highest = -1;
    for (int i = 0; i < kSpriteSlots; ++i) {
        s.names.push_back(st.WorkDir + spriteBitmapName(set, i));
        s.lengths.push_back(st.existingLength(s.names.back()).value_or(0));
        if (s.lengths.back() > 0) highest = i;
    }
    s.count = highest + 1;
    if (s.withList && s.count < kSpriteMinCount) s.count = kSpriteMinCount;
    return s;
}

// The palette the set is drawn with: the level palette of the tileset the export took, found the way
// it found it (BLOCKS.ddd, or BLOCKS.<answer> while the answers are three characters long); when there
// is none, the colour table most of the set's 8-bit bitmaps have.
ColourTarget spriteTarget(RunState& st, const SpriteSet& s) {
    SetPalette game{s.tileset, std::nullopt};
    for (std::string name = s.tileset;;) {
        if (st.hasContent(name)) {
            game = {name, readPaletteFile(st, name, 0)};
            break;
        }
        const std::string answer = st.con.ask("File " + name + " not found! Please enter blocks extension to use (e.g '000')");
        if (answer.size() != 3) break;
        name = "BLOCKS." + answer;
    }
    std::vector<Bytes> tables;
    for (size_t i = 0; i < s.names.size() && !game.palette; ++i) {
        if (s.lengths[i] <= 0) continue;
        if (auto table = bitmapPalette(st, s.names[i])) tables.push_back(std::move(*table));
    }
    return setTarget(st, game, tables, "the sprites");
}

// The records of every slot, written to the file a piece at a time as they are made, so a set of many
// megabytes is never held whole.
void writeRecords(RunState& st, ByteFile& out, int64_t at, const SpriteSet& s, const ColourTarget& target) {
    constexpr size_t kPiece = 1 << 18;
    Bytes records;
    records.reserve(2 * kPiece);
    auto flush = [&] {
        out.write(at, records);
        at += static_cast<int64_t>(records.size());
        records.clear();
    };
    for (size_t i = 0; i < s.names.size(); ++i) {
        if (s.lengths[i] <= 0) {
            appendU16(records, kSpriteNone);
            continue;
        }
        openBitmap(st, kGameSlot, s.names[i], kSpriteBounds, target);
        appendRecord(st, records, s.names[i]);
        st.close(kGameSlot);
        if (records.size() >= kPiece) flush();
    }
    flush();
}

}  // namespace

void importSprites(RunState& st) {
    st.con.line("Importing sprites...");
    st.closeAll();
    const SpriteSet s = findSet(st);
    Bytes table(2 * kOffsetTableEntries, 0);
    if (s.withList) readOffsetList(st, s.list, table);
    const ColourTarget target = spriteTarget(st, s);

    Bytes head;
    appendU16(head, static_cast<uint32_t>(s.count));
    if (s.withList) {
        head.resize(static_cast<size_t>(2 + 2 * s.count));
        std::copy_n(table.begin(), s.count, head.begin() + 2);
        std::copy_n(table.begin() + kOffsetTableEntries, s.count, head.begin() + 2 + s.count);
    }
    ByteFile& out = st.createGameOutput(s.game, kOutSlot);
    out.write(0, head);
    writeRecords(st, out, static_cast<int64_t>(head.size()), s, target);
    st.closeAll();
}

}  // namespace qx
