// Pictures read by colour: which entry a colour lands on, the palette a set shares, and bitmaps of
// every depth the reader takes (1, 4, 16, 24, 32 bits) brought into the writer's form, built here
// byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "codecs/bmp_reader.h"
#include "codecs/colour_map.h"
#include "run/state.h"
#include "tests/support/harness.h"

namespace {

using qx::Bytes;
using qxtest::cat;
using qxtest::le16;
using qxtest::le32;

// A game palette whose first entries are the given colours (red, green, blue, 0 to 63), the rest
// entry e = (e % 64, 63, e / 64): all different from the given ones unless a test repeats them.
Bytes paletteWith(const std::vector<std::array<uint8_t, 3>>& first) {
    Bytes p(768);
    for (size_t e = 0; e < 256; ++e) {
        p[3 * e] = static_cast<uint8_t>(e % 64);
        p[3 * e + 1] = 63;
        p[3 * e + 2] = static_cast<uint8_t>(e / 64);
    }
    for (size_t e = 0; e < first.size(); ++e)
        for (size_t c = 0; c < 3; ++c) p[3 * e + c] = first[e][c];
    return p;
}

TEST(EntryMap, OwnIndexWhenItHasTheColourElseTheLowestElseNone) {
    // Target: entries 0 and 2 are both red, 1 is green, 3 blue.
    const Bytes target = paletteWith({{63, 0, 0}, {0, 63, 0}, {63, 0, 0}, {0, 0, 63}});
    // Own: 0 blue, 1 green, 2 red (the target's 2 is red too), 3 red, 4 a grey the target lacks.
    Bytes own = target;
    const std::vector<std::array<uint8_t, 3>> mine = {{0, 0, 63}, {0, 63, 0}, {63, 0, 0}, {63, 0, 0}, {20, 20, 20}};
    for (size_t e = 0; e < mine.size(); ++e)
        for (size_t c = 0; c < 3; ++c) own[3 * e + c] = mine[e][c];
    const auto map = qx::entryMap(own, target);
    EXPECT_EQ(map[0], 3) << "blue: the target's only blue";
    EXPECT_EQ(map[1], 1) << "green stays where it is";
    EXPECT_EQ(map[2], 2) << "red, and the target's entry 2 is red: its own index";
    EXPECT_EQ(map[3], 0) << "red, the target's entry 3 is blue: the lowest red";
    EXPECT_EQ(map[4], -1) << "a colour the target lacks";
    EXPECT_EQ(map[5], 5);
    EXPECT_FALSE(qx::isIdentity(map));
    EXPECT_TRUE(qx::isIdentity(qx::entryMap(target, target)));
}

TEST(EntryMap, ColoursCompareInTheGamesSixBits) {
    // Table values 252 to 255 are all 63; 0 to 3 all 0.
    const uint8_t table[8] = {3, 255, 252, 0, 254, 1, 0, 0};  // blue, green, red, 0
    const Bytes p = qx::paletteFromTable(table, 2);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 6), (Bytes{63, 63, 0, 0, 0, 63}));
    EXPECT_EQ(Bytes(p.begin() + 6, p.end()), Bytes(762, 0)) << "entries after the given ones black";
}

TEST(MapRows, MapsOnlyThePixelsAndReportsTheFirstFaultFromTheTopLeft) {
    std::array<int16_t, 256> map{};
    for (int i = 0; i < 256; ++i) map[static_cast<size_t>(i)] = static_cast<int16_t>(255 - i);
    map[9] = -1;
    // Two rows of 3 pixels, stride 4, bottom row first; the padding byte stays.
    Bytes rows = {9, 1, 2, 0xEE, 3, 9, 9, 0xEE};
    const auto fault = qx::mapRows(rows.data(), 3, 2, 4, map);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->pixels, 3);
    EXPECT_EQ(fault->x, 1) << "the top row is the file's last";
    EXPECT_EQ(fault->y, 0);
    Bytes clean = {1, 2, 3, 0xEE};
    EXPECT_FALSE(qx::mapRows(clean.data(), 3, 1, 4, map).has_value());
    EXPECT_EQ(clean, (Bytes{254, 253, 252, 0xEE}));
}

TEST(CommonPalette, MostUsedThenFirst) {
    const Bytes a(768, 1), b(768, 2), c(768, 3);
    EXPECT_EQ(qx::commonPalette({a, b, b, c}), b);
    EXPECT_EQ(qx::commonPalette({c, a, b}), c) << "as common: the first";
    EXPECT_FALSE(qx::commonPalette({}).has_value());
}

// ---- Bitmaps of other depths -------------------------------------------------------------------

// A BMP with a 40-byte header (compression, colour table and masks as given) and the stored rows.
Bytes bmp(int32_t width, int32_t height, uint16_t bpp, uint32_t compression, const Bytes& table, const Bytes& rows) {
    const uint32_t offset = static_cast<uint32_t>(54 + table.size());
    return cat({qxtest::text("BM"), le32(static_cast<uint32_t>(offset + rows.size())), le32(0), le32(offset), le32(40),
                le32(static_cast<uint32_t>(width)), le32(static_cast<uint32_t>(height)), le16(1), le16(bpp), le32(compression),
                le32(0), le32(0), le32(0), le32(0), le32(0), table, rows});
}

// The writer's bytes for a picture: its game palette as the table, the pixels top row first.
Bytes writers(int32_t width, int32_t height, const Bytes& vga, const Bytes& topDown) {
    return qxtest::bmp8(width, height, qxtest::tableFor(vga), topDown);
}

struct Opened {
    bool ok;
    Bytes slot;
    std::string output;
};

Opened open(const Bytes& file, const qx::ColourTarget& target = {}) {
    qxtest::Harness h;
    h.dir.write("IN.BMP", file);
    qx::RunState& st = h.state();
    Opened o{false, {}, ""};
    const std::optional<int> status = qxtest::endStatus([&] { qx::openBitmap(st, qx::kGameSlot, "IN.BMP", {}, target); });
    o.ok = !status;
    if (o.ok) o.slot = st.slot(qx::kGameSlot).read(0, st.slot(qx::kGameSlot).length());
    o.output = h.stateOutput();
    return o;
}

// Black, white, red, blue as 8-bit table entries (blue, green, red, 0) and their game colours.
const Bytes kTable4 = {0, 0, 0, 0, 252, 252, 252, 0, 0, 0, 252, 0, 252, 0, 0, 0};
const Bytes kVga4 = [] {
    Bytes p(768, 0);
    const Bytes c = {0, 0, 0, 63, 63, 63, 63, 0, 0, 0, 0, 63};
    std::copy(c.begin(), c.end(), p.begin());
    return p;
}();

TEST(OtherDepths, IndexedPicturesKeepTheirEntries) {
    // 5 x 2, top row: 0 1 2 3 0, bottom row: 3 2 1 0 3.
    const Bytes top = {0, 1, 2, 3, 0, 3, 2, 1, 0, 3};
    const Bytes expected = writers(5, 2, kVga4, top);
    // 4-bit: two pixels a byte, high nibble first; rows padded to 4 bytes, bottom row first.
    Bytes table16 = kTable4;
    table16.resize(64, 0);  // no colour count given: all 16 entries
    const Bytes four = bmp(5, 2, 4, 0, table16, {0x32, 0x10, 0x30, 0, 0x01, 0x23, 0x00, 0});
    // 1-bit cannot hold four entries: the same picture in entries 0 and 1, the table black, white.
    const Bytes one = bmp(5, 2, 1, 0, Bytes(kTable4.begin(), kTable4.begin() + 8), {0b10101000, 0, 0, 0, 0b01010000, 0, 0, 0});
    EXPECT_EQ(open(four).slot, expected);
    const Bytes topOne = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    Bytes blackWhite = kVga4;
    std::fill(blackWhite.begin() + 6, blackWhite.end(), 0);  // entries the table does not give are black
    EXPECT_EQ(open(one).slot, writers(5, 2, blackWhite, topOne));
    // Top-down 4-bit rows.
    Bytes topDown = bmp(5, -2, 4, 0, table16, {0x01, 0x23, 0x00, 0, 0x32, 0x10, 0x30, 0});
    EXPECT_EQ(open(topDown).slot, expected);
}

TEST(OtherDepths, DirectColoursBecomeAPaletteOfTheirOwnInTheOrderOfTheirValues) {
    // 3 x 2: top row white, red, blue; bottom row black, black, white. Sorted by value (red, green,
    // blue of 6 bits): black, blue, red, white.
    const Bytes pal = [] {
        Bytes p(768, 0);
        const Bytes c = {0, 0, 0, 0, 0, 63, 63, 0, 0, 63, 63, 63};
        std::copy(c.begin(), c.end(), p.begin());
        return p;
    }();
    const Bytes expected = writers(3, 2, pal, {3, 2, 1, 0, 0, 3});
    // 24-bit: blue, green, red a pixel, rows padded to 4 bytes.
    const Bytes bits24 =
        bmp(3, 2, 24, 0, {}, {0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0});
    EXPECT_EQ(open(bits24).slot, expected);
    // 32-bit without masks: blue, green, red, unused.
    const Bytes bits32 =
        bmp(3, 2, 32, 0, {}, {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 9, 0, 0, 255, 9, 255, 0, 0, 9});
    EXPECT_EQ(open(bits32).slot, expected);
    // 32-bit with masks red 0xFF, green 0xFF00, blue 0xFF0000 (bytes red, green, blue, alpha).
    const Bytes masks = cat({le32(0xFF), le32(0xFF00), le32(0xFF0000)});
    const Bytes rgba = bmp(3, 2, 32, 3, masks,
                           {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255});
    EXPECT_EQ(open(rgba).slot, expected);
    // 16-bit 5-6-5 masks: white 0xFFFF, red 0xF800, blue 0x001F.
    const Bytes masks565 = cat({le32(0xF800), le32(0x07E0), le32(0x001F)});
    const Bytes rgb565 = bmp(3, 2, 16, 3, masks565, {0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0x00, 0xF8, 0x1F, 0x00, 0, 0});
    EXPECT_EQ(open(rgb565).slot, expected);
    // 16-bit without masks: 5-5-5.
    const Bytes rgb555 = bmp(3, 2, 16, 0, {}, {0, 0, 0, 0, 0xFF, 0x7F, 0, 0, 0xFF, 0x7F, 0x00, 0x7C, 0x1F, 0x00, 0, 0});
    EXPECT_EQ(open(rgb555).slot, expected);
}

TEST(OtherDepths, MappedOntoAPaletteTheLowestEntryOfEachColour) {
    // The target has black twice (0 and 4), then white, red, blue.
    Bytes target = kVga4;
    target[12] = 0, target[13] = 0, target[14] = 0;
    const Bytes bits24 = bmp(2, 1, 24, 0, {}, {0, 0, 252, 0, 0, 0, 0, 0});  // red, black
    EXPECT_EQ(open(bits24, qx::ColourTarget::of(target, "the test palette")).slot, writers(2, 1, target, {2, 0}));
    // An 8-bit picture whose entry 4 is black keeps its 4; its entry 5 (black too) becomes 0.
    Bytes own = target;
    own[15] = 0, own[16] = 0, own[17] = 0;  // entry 5 black; the target's 5 is (0, 63, 1)
    target[15] = 0, target[16] = 63, target[17] = 1;
    const Bytes eight = qxtest::bmp8(3, 1, qxtest::tableFor(own), {4, 5, 2});
    EXPECT_EQ(open(eight, qx::ColourTarget::of(target, "the test palette")).slot, writers(3, 1, target, {4, 0, 2}));
}

TEST(OtherDepths, RefusalsNameTheBitmap) {
    const Bytes target = kVga4;
    // Green is not in the palette: two pixels, the first at x 1 of the top row.
    const Bytes greens = bmp(3, 2, 24, 0, {}, {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0});
    const Opened o = open(greens, qx::ColourTarget::of(target, "the test palette"));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.output,
              "Bitmap IN.BMP has colours that are not in the test palette!\r\n"
              "2 pixels are of such colours, the first at x 1, y 0 (from the top left).\r\n"
              "Its colour is 0,252,0; the nearest the palette has is entry 0, 0,0,0.\r\nPlease check and try again? ");
    // 257 colours of its own: more than a palette holds.
    Bytes many;
    for (int i = 0; i < 257; ++i)
        many.insert(many.end(), {static_cast<uint8_t>(4 * (i % 64)), static_cast<uint8_t>(4 * (i / 64)), 0});
    many.push_back(0);  // the row's padding to 772 bytes
    const Opened tooMany = open(bmp(257, 1, 24, 0, {}, many));
    EXPECT_FALSE(tooMany.ok);
    EXPECT_EQ(tooMany.output,
              "Bitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\nBitmap IN.BMP has more than 256 colours.\r\n");
    // A set without an 8-bit picture has no palette to read a 24-bit one against.
    const Opened none = open(greens, qx::ColourTarget::of(std::nullopt, "unused"));
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.output,
              "Bitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\n"
              "Bitmap IN.BMP has no colour table, and no picture of its set is 8-bit to give one.\r\n");
}

TEST(OtherDepths, TheExportsOwnPaletteCostsNoCopy) {
    qxtest::Harness h;
    const Bytes vga = qxtest::testVgaPalette(4);
    h.dir.write("IN.BMP", qxtest::bmp8(64, 8, qxtest::tableFor(vga), Bytes(512, 7)));
    qx::RunState& st = h.state();
    ASSERT_TRUE(qx::openBitmap(st, qx::kGameSlot, "IN.BMP", {}, qx::ColourTarget::of(vga, "its set's")));
    EXPECT_EQ(st.slot(qx::kGameSlot).memoryContent(), nullptr) << "the host file itself, unmapped";
}

}  // namespace
