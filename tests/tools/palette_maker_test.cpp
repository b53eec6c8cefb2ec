// The palette gradient maker: its dialogue, PALETTE.BMP, and the palette for a few bandwidths against
// entries worked out by hand: both parts of the band, repeated, cut to 256 entries.
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/tools.h"
#include "tools/palette_maker.h"

namespace {

using qxtest::Bytes;

// Drives the palette maker through a scripted run and checks the image it leaves behind. Most
// tests turn two colours and a bandwidth into typed lines with keysFor, run them in make, and
// reduce the image to 256 colours with tableOf; others call the rounding and gradient functions
// directly. Rgb holds plain ints, not bytes, so it can carry typed values outside 0 to 63 as well
// as palette entries.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Lets a failed comparison print the colours as numbers.
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// An empty bmp means that the run left no PALETTE.BMP; the error test relies on that.
struct Made {
    int status;
    std::string output;
    Bytes bmp;
};

// Starts a new Harness per call and copies the results out before it is destroyed, so two runs in
// one test can be compared.
Made make(const std::string& keys, const std::string& word = "MAKEPAL") {
    qxtest::Harness h;
    Made m;
    m.status = h.run(word, keys);
    m.output = h.output();
    if (h.dir.exists("PALETTE.BMP")) m.bmp = h.dir.read("PALETTE.BMP");
    return m;
}

// The colour table of the BMP as 6-bit entries.
std::vector<Rgb> tableOf(const Bytes& bmp) {
    std::vector<Rgb> out;
    // The colour table follows the 14 + 40 header bytes, 4 bytes an entry in the order blue,
    // green, red, unused, hence red at + 2. Dividing by 4 undoes the scaling to 8 bits: 252 gives
    // 63. The image must be complete, as an empty one has no table to index.
    for (size_t i = 0; i < 256; ++i) out.push_back({bmp[54 + 4 * i + 2] / 4, bmp[54 + 4 * i + 1] / 4, bmp[54 + 4 * i] / 4});
    return out;
}

// The line order must match the prompts: start R, G, B, end R, G, B, then the width. The width is
// text so that a case can type a fraction or just an empty line.
std::string keysFor(Rgb s, Rgb e, const std::string& w) {
    auto n = [](int v) { return std::to_string(v) + "\n"; };
    return n(s.r) + n(s.g) + n(s.b) + n(e.r) + n(e.g) + n(e.b) + w + "\n";
}

TEST(PaletteMaker, AsksForTwoColoursAndABandwidthAndWritesTheImage) {
    Made m = make("40\n20\n10\n10\n20\n40\n16\n");
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.output,
              "Start colors RGB (0-63), e.g, R: 40 G: 20 B: 10\r\n\r\nR:? G:? B:? \r\n"
              "End colors RGB (0-63), e.g, R: 10 G: 20 B: 40\r\n\r\nR:? G:? B:? \r\n"
              "Bandwidth (Should be a power of 2):? ");
    // 1078 is 54 header bytes plus a table of 256 * 4; the pixels are one byte each, and rows of
    // 32 need no padding.
    ASSERT_EQ(m.bmp.size(), 1078u + 32 * 256);
    // Little-endian, here 9270. The top byte is widened first so that its shift cannot reach the
    // sign bit of an int.
    const uint32_t sizeField = m.bmp[2] | m.bmp[3] << 8 | m.bmp[4] << 16 | uint32_t{m.bmp[5]} << 24;
    EXPECT_EQ(sizeField, m.bmp.size());
    EXPECT_EQ(m.bmp[18], 32);
    // The height is 256, so its low byte is 0 and the next one 1.
    EXPECT_EQ(m.bmp[22], 0);
    EXPECT_EQ(m.bmp[23], 1);
    // BMP rows are stored bottom-up: the first row in the file is the bottom one with index 255,
    // and the top row shows index 0.
    for (int fileRow = 0; fileRow < 256; ++fileRow)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(m.bmp[1078 + 32 * static_cast<size_t>(fileRow) + x], 255 - fileRow);
    const std::vector<Rgb> p = tableOf(m.bmp);
    EXPECT_EQ(p[0], (Rgb{36, 20, 14}));
    EXPECT_EQ(p[1], (Rgb{33, 20, 18}));
    // i = 4 puts red at 40 - 14.5 and blue at 10 + 15.5, both 25.5, which goes to the even 26.
    EXPECT_EQ(p[3], (Rgb{26, 20, 26}));
    // Half way up, at i = w / 2, a channel has moved by its full difference plus 1: red 40 - 29 =
    // 11, one past the end colour's 10.
    EXPECT_EQ(p[7], (Rgb{11, 21, 41}));
    // The last rising step overshoots and is cut: red 40 - 58 = -18 becomes 0, blue 10 + 62 = 72
    // becomes 63.
    EXPECT_EQ(p[15], (Rgb{0, 22, 63}));
    EXPECT_EQ(p[16], (Rgb{0, 22, 63}));
    EXPECT_EQ(p[31], (Rgb{36, 20, 14}));
    EXPECT_EQ(p[32], (Rgb{36, 20, 14}));
    for (size_t i = 32; i < 256; ++i) EXPECT_EQ(p[i], p[i % 32]) << i;
}

TEST(PaletteMaker, GreyRampOf64) {
    const std::vector<Rgb> p = tableOf(make(keysFor({0, 0, 0}, {63, 63, 63}, "64")).bmp);
    // The step is (63 * 2 + 2) / 64 = 2, so entry 30 (i = 31) is 62 and entry 31 would be 64, cut
    // to 63. On the way down entry k has i = 128 - k, which leaves the cut range at entry 97.
    for (int i = 0; i <= 30; ++i) EXPECT_EQ(p[static_cast<size_t>(i)].r, 2 * (i + 1)) << i;
    for (int i = 31; i <= 96; ++i) EXPECT_EQ(p[static_cast<size_t>(i)], (Rgb{63, 63, 63})) << i;
    for (int i = 97; i <= 127; ++i) EXPECT_EQ(p[static_cast<size_t>(i)].g, 2 * (128 - i)) << i;
    EXPECT_EQ(p[128].b, 2);
}

// Colours and a typed bandwidth, with entries of the palette worked out by hand: channel c of the
// entry for step i is start + i * ((end - start) * 2 + 2) / w, kept within 0..63 and rounded half to
// even, where i runs 1, 2, ... up to w and then w, w - 1, ... down to 1, over and over. Sixteen:
// red steps by (10 - 40) * 2 + 2 = -58 over 16, so entry 0 (i = 1) is 40 - 3.625 = 36.375, red 36.
// After `period` entries the palette starts again.
struct BandCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    Rgb start, end;
    std::string typed;
    // Twice the reduced width for whole widths: 15 becomes 14, so 28. A width of 3.5 has three
    // rising and three falling entries, so 6.
    size_t period;
    std::vector<std::pair<size_t, Rgb>> entries;
};

class PaletteBands : public testing::TestWithParam<BandCase> {};

TEST_P(PaletteBands, MatchTheBandRepeated) {
    const BandCase& c = GetParam();
    Made m = make(keysFor(c.start, c.end, c.typed));
    // Stops here on a failed run, before the table of a possibly missing image is read.
    ASSERT_EQ(m.status, 0);
    const std::vector<Rgb> p = tableOf(m.bmp);
    for (const auto& [at, rgb] : c.entries) EXPECT_EQ(p[at], rgb) << "entry " << at;
    // A period of 256 leaves nothing to compare, as that band never comes round again.
    for (size_t k = c.period; k < 256; ++k) EXPECT_EQ(p[k], p[k - c.period]) << "entry " << k;
}

// Widths that reduce to 2 share these entries: the steps are 22 / 2 = 11, 42 / 2 = 21 and 62 / 2 =
// 31, so blue at i = 2 is 72, cut to 63.
const std::vector<std::pair<size_t, Rgb>> kWidthTwo = {
    {0, {21, 31, 41}}, {1, {32, 52, 63}}, {2, {32, 52, 63}}, {3, {21, 31, 41}}};

// Equal start and end values still drift by 2 over the rise because of the + 2 in the step: blue
// 33 in the case typed as 15 ends at 35.
INSTANTIATE_TEST_SUITE_P(
    Bandwidths, PaletteBands,
    testing::Values(
        BandCase{"Sixteen",
                 {40, 20, 10},
                 {10, 20, 40},
                 "16",
                 32,
                 {{0, {36, 20, 14}},
                  {1, {33, 20, 18}},
                  {8, {7, 21, 45}},
                  {15, {0, 22, 63}},
                  {16, {0, 22, 63}},
                  {30, {33, 20, 18}},
                  {31, {36, 20, 14}}}},
        BandCase{"OddFifteenIsFourteen",
                 {5, 60, 33},
                 {50, 3, 33},
                 "15",
                 28,
                 {{0, {12, 52, 33}},
                  {1, {18, 44, 33}},
                  {7, {58, 0, 34}},
                  {13, {63, 0, 35}},
                  {14, {63, 0, 35}},
                  {26, {18, 44, 33}},
                  {27, {12, 52, 33}}}},
        BandCase{"OneIsTwo", {10, 10, 10}, {20, 30, 40}, "1", 4, kWidthTwo},
        BandCase{"ZeroIsTwo", {10, 10, 10}, {20, 30, 40}, "", 4, kWidthTwo},
        BandCase{"MinusSevenIsTwo", {10, 10, 10}, {20, 30, 40}, "-7", 4, kWidthTwo},
        // Rising for i = 1, 2, 3, falling for i = 3.5, 2.5, 1.5.
        BandCase{"FractionStays",
                 {0, 31, 63},
                 {63, 31, 0},
                 "3.5",
                 6,
                 {{0, {37, 32, 28}}, {1, {63, 32, 0}}, {2, {63, 33, 0}}, {3, {63, 33, 0}}, {4, {63, 32, 0}}, {5, {55, 32, 10}}}},
        BandCase{"Six",
                 {1, 2, 3},
                 {61, 62, 63},
                 "6",
                 12,
                 {{0, {21, 22, 23}},
                  {1, {42, 43, 44}},
                  {2, {62, 63, 63}},
                  {3, {63, 63, 63}},
                  {8, {63, 63, 63}},
                  {9, {62, 63, 63}},
                  {10, {42, 43, 44}},
                  {11, {21, 22, 23}}}},
        BandCase{"NotAPowerOfTwo",
                 {63, 0, 20},
                 {0, 63, 20},
                 "100",
                 200,
                 {{0, {62, 1, 20}},
                  {1, {61, 3, 20}},
                  {50, {0, 63, 21}},
                  {99, {0, 63, 22}},
                  {100, {0, 63, 22}},
                  {198, {61, 3, 20}},
                  {199, {62, 1, 20}}}},
        BandCase{"WiderThanThePalette",
                 {0, 0, 0},
                 {63, 40, 20},
                 "300",
                 256,
                 {{0, {0, 0, 0}}, {1, {1, 1, 0}}, {150, {63, 41, 21}}, {255, {63, 63, 36}}}}),
    [](const testing::TestParamInfo<BandCase>& p) { return std::string(p.param.name); });

// 70, -1, 130 give 6, -1, 2 and 6, 63, -66 give 6, 63, -2. Steps of 0.25, 16.25 and -0.75 land on halves,
// which round to even: red 6.5 (i = 2) is 6 and 7.5 (i = 6) is 8, green 31.5 is 32, blue 0.5 is 0.
TEST(PaletteMaker, TypedColoursAreReducedModulo64) {
    const std::vector<Rgb> p = tableOf(make(keysFor({70, -1, 130}, {6, 63, -66}, "8")).bmp);
    // Green starts from -1 and is cut only after the step is added: -1 + 16.25 = 15.25 gives 15,
    // where a start cut to 0 would give 16.
    const std::vector<Rgb> band = {{6, 15, 1}, {6, 32, 0}, {7, 48, 0}, {7, 63, 0}, {7, 63, 0}, {8, 63, 0},
                                   {8, 63, 0}, {8, 63, 0}, {8, 63, 0}, {8, 63, 0}, {8, 63, 0}, {7, 63, 0},
                                   {7, 63, 0}, {7, 48, 0}, {6, 32, 0}, {6, 15, 1}};
    for (size_t k = 0; k < 256; ++k) EXPECT_EQ(p[k], band[k % band.size()]) << "entry " << k;
}

TEST(PaletteMaker, ABandOfThreeAndAHalfRisesToThreeAndFallsFromThreeAndAHalf) {
    const Bytes p = qx::gradientPalette({0, 0, 0}, {30, 30, 30}, 3.5f);
    // step = 62 / 3.5 = 17.71...: the rising part i = 1, 2, 3, then i = 3.5, 2.5, 1.5, then the next
    // band: 17.71, 35.43, 53.14, 62, 44.29, 26.57, 17.71.
    const int expected[] = {18, 35, 53, 62, 44, 27, 18};
    // The palette holds 3 bytes an entry, already in 6-bit values; the channels are equal here, so
    // red stands for all three.
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(p[3 * k], expected[k]) << k;
}

TEST(PaletteMaker, AHugeBandwidthEndsAtOnceWithTheRisingPart) {
    Made m = make(keysFor({0, 10, 63}, {63, 10, 0}, "20000000"));
    ASSERT_EQ(m.status, 0);
    const std::vector<Rgb> p = tableOf(m.bmp);
    // Steps of 128, 2 and -124 over 20000000: 256 entries move no channel by half a unit.
    for (size_t k = 0; k < 256; ++k) EXPECT_EQ(p[k], (Rgb{0, 10, 63})) << k;
}

TEST(PaletteMaker, ReducesTypedNumbers) {
    EXPECT_EQ(qx::reduceColour(70), 6);
    EXPECT_EQ(qx::reduceColour(-1), -1);
    // The remainder keeps the sign of the typed number.
    EXPECT_EQ(qx::reduceColour(-70), -6);
    EXPECT_EQ(qx::reduceColour(2.5), 2);
    // Rounding comes before the remainder: 63.5 goes to 64, then to 0.
    EXPECT_EQ(qx::reduceColour(63.5), 0);
    EXPECT_EQ(qx::reduceBandwidth(15), 14.0f);
    // Widths below 2 are raised to 2.
    EXPECT_EQ(qx::reduceBandwidth(-9), 2.0f);
    EXPECT_EQ(qx::reduceBandwidth(3.5), 3.5f);
    EXPECT_EQ(qx::reduceBandwidth(5.5), 5.5f);         // rounds to 6, even: stays
    // The 1 is taken from the typed value, not the rounded one, so the fraction survives: 3.6, not
    // 4.
    EXPECT_EQ(qx::reduceBandwidth(4.6), 4.6f - 1.0f);  // rounds to 5, odd
}

TEST(PaletteMaker, NumbersBeyond32BitsAreAGeneralError) {
    // 1E10 is beyond 2147483647, the largest 32-bit integer.
    Made m = make("1E10\n0\n0\n0\n0\n0\n4\n\n");
    EXPECT_EQ(m.status, 1);
    const std::string end = "Unknown error! Operation terminated.\r\nA number that does not round to a 32-bit integer\r\n? ";
    EXPECT_EQ(m.output.substr(m.output.size() - end.size()), end);
    EXPECT_TRUE(m.bmp.empty());
}

TEST(PaletteMaker, TheSkyWordStartsItToo) {
    const std::string keys = keysFor({1, 2, 3}, {4, 5, 6}, "32");
    Made m = make(keys, "sky");
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.bmp, make(keys).bmp) << "the same image as MAKEPAL makes";
    EXPECT_EQ(tableOf(m.bmp)[0], (Rgb{1, 2, 3})) << "1 + 8 / 32 = 1.25, 2.25, 3.25";
}

TEST(PaletteMaker, PillowReadsTheImage) {
    QX_REQUIRE_TOOL(qxtest::kPillow);
    qxtest::Harness h;
    // Runs the harness directly instead of through make, because the script opens the file while h
    // still exists.
    ASSERT_EQ(h.run("MAKEPAL", keysFor({40, 20, 10}, {10, 20, 40}, "16")), 0);
    // The script is passed to the shell inside double quotes, so it may contain only single
    // quotes.
    const std::string script = "from PIL import Image; im = Image.open('" + h.dir.at("PALETTE.BMP") +
                               "'); p = im.getpalette(); "
                               "print(im.size, im.mode, im.getpixel((0, 0)), im.getpixel((31, 255)), p[3:6], p[45:48])";
    ASSERT_EQ(qxtest::shell("/usr/bin/python3 -c \"" + script + "\" > '" + h.dir.at("out.txt") + "'"), 0);
    // The two slices are entries 1 and 15 in 8-bit values: 33, 20, 18 and 0, 22, 63, times 4.
    EXPECT_EQ(h.dir.readText("out.txt"), "(32, 256) P 0 255 [132, 80, 72] [0, 88, 252]\n");
}

}  // namespace
