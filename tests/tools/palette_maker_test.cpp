// The palette gradient maker: its dialogue, PALETTE.BMP, and the palette for a few bandwidths
// against the band built here the long way: both parts of the band, repeated, cut to 256 entries.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/harness.h"
#include "tests/support/tools.h"
#include "tools/palette_maker.h"

namespace {

using qxtest::Bytes;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// The whole band of a small bandwidth, as its two loops give it, then the palette it repeats into.
std::vector<Rgb> bandPalette(Rgb start, Rgb end, float w) {
    const float steps[3] = {static_cast<float>((end.r - start.r) * 2 + 2) / w, static_cast<float>((end.g - start.g) * 2 + 2) / w,
                            static_cast<float>((end.b - start.b) * 2 + 2) / w};
    const int starts[3] = {start.r, start.g, start.b};
    auto value = [&](int c, float i) {
        float v = static_cast<float>(static_cast<long double>(steps[c]) * static_cast<long double>(i) + starts[c]);
        v = std::min(63.0f, std::max(0.0f, v));
        return static_cast<int>(std::nearbyint(v));
    };
    std::vector<Rgb> band;
    for (float i = 1; i <= w; i += 1) band.push_back({value(0, i), value(1, i), value(2, i)});
    for (float i = w; i >= 1; i -= 1) band.push_back({value(0, i), value(1, i), value(2, i)});
    std::vector<Rgb> palette;
    for (int copy = 0; copy < static_cast<int>(256 / w) + 1; ++copy) palette.insert(palette.end(), band.begin(), band.end());
    palette.resize(256);
    return palette;
}

struct Made {
    int status;
    std::string output;
    Bytes bmp;
};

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
    for (size_t i = 0; i < 256; ++i) out.push_back({bmp[54 + 4 * i + 2] / 4, bmp[54 + 4 * i + 1] / 4, bmp[54 + 4 * i] / 4});
    return out;
}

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
    ASSERT_EQ(m.bmp.size(), 1078u + 32 * 256);
    const uint32_t sizeField = m.bmp[2] | m.bmp[3] << 8 | m.bmp[4] << 16 | uint32_t{m.bmp[5]} << 24;
    EXPECT_EQ(sizeField, m.bmp.size());
    EXPECT_EQ(m.bmp[18], 32);
    EXPECT_EQ(m.bmp[22], 0);
    EXPECT_EQ(m.bmp[23], 1);
    for (int fileRow = 0; fileRow < 256; ++fileRow)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(m.bmp[1078 + 32 * static_cast<size_t>(fileRow) + x], 255 - fileRow);
    const std::vector<Rgb> p = tableOf(m.bmp);
    EXPECT_EQ(p[0], (Rgb{36, 20, 14}));
    EXPECT_EQ(p[1], (Rgb{33, 20, 18}));
    EXPECT_EQ(p[3], (Rgb{26, 20, 26}));
    EXPECT_EQ(p[7], (Rgb{11, 21, 41}));
    EXPECT_EQ(p[15], (Rgb{0, 22, 63}));
    EXPECT_EQ(p[16], (Rgb{0, 22, 63}));
    EXPECT_EQ(p[31], (Rgb{36, 20, 14}));
    EXPECT_EQ(p[32], (Rgb{36, 20, 14}));
    for (size_t i = 32; i < 256; ++i) EXPECT_EQ(p[i], p[i % 32]) << i;
}

TEST(PaletteMaker, GreyRampOf64) {
    const std::vector<Rgb> p = tableOf(make(keysFor({0, 0, 0}, {63, 63, 63}, "64")).bmp);
    for (int i = 0; i <= 30; ++i) EXPECT_EQ(p[static_cast<size_t>(i)].r, 2 * (i + 1)) << i;
    for (int i = 31; i <= 96; ++i) EXPECT_EQ(p[static_cast<size_t>(i)], (Rgb{63, 63, 63})) << i;
    for (int i = 97; i <= 127; ++i) EXPECT_EQ(p[static_cast<size_t>(i)].g, 2 * (128 - i)) << i;
    EXPECT_EQ(p[128].b, 2);
}

// Colours and a typed bandwidth; the palette against the band built above with the bandwidth it
// must be taken as.
struct BandCase {
    const char* name;
    Rgb start, end;
    std::string typed;
    float used;
};

class PaletteBands : public testing::TestWithParam<BandCase> {};

TEST_P(PaletteBands, MatchTheBandRepeated) {
    const BandCase& c = GetParam();
    Made m = make(keysFor(c.start, c.end, c.typed));
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(tableOf(m.bmp), bandPalette(c.start, c.end, c.used));
}

INSTANTIATE_TEST_SUITE_P(Bandwidths, PaletteBands,
                         testing::Values(BandCase{"Sixteen", {40, 20, 10}, {10, 20, 40}, "16", 16},
                                         BandCase{"OddFifteenIsFourteen", {5, 60, 33}, {50, 3, 33}, "15", 14},
                                         BandCase{"OneIsTwo", {10, 10, 10}, {20, 30, 40}, "1", 2},
                                         BandCase{"ZeroIsTwo", {10, 10, 10}, {20, 30, 40}, "", 2},
                                         BandCase{"MinusSevenIsTwo", {10, 10, 10}, {20, 30, 40}, "-7", 2},
                                         BandCase{"FractionStays", {0, 31, 63}, {63, 31, 0}, "3.5", 3.5f},
                                         BandCase{"Six", {1, 2, 3}, {61, 62, 63}, "6", 6},
                                         BandCase{"NotAPowerOfTwo", {63, 0, 20}, {0, 63, 20}, "100", 100},
                                         BandCase{"WiderThanThePalette", {0, 0, 0}, {63, 40, 20}, "300", 300}),
                         [](const testing::TestParamInfo<BandCase>& p) { return std::string(p.param.name); });

TEST(PaletteMaker, TypedColoursAreReducedModulo64) {
    EXPECT_EQ(tableOf(make(keysFor({70, -1, 130}, {6, 63, -66}, "8")).bmp), bandPalette({6, -1, 2}, {6, 63, -2}, 8));
}

TEST(PaletteMaker, ABandOfThreeAndAHalfRisesToThreeAndFallsFromThreeAndAHalf) {
    const Bytes p = qx::gradientPalette({0, 0, 0}, {30, 30, 30}, 3.5f);
    // step = 62 / 3.5: the rising part i = 1, 2, 3, then i = 3.5, 2.5, 1.5, then the next band.
    const float step = 62.0f / 3.5f;
    const float is[] = {1, 2, 3, 3.5f, 2.5f, 1.5f, 1};
    for (size_t k = 0; k < 7; ++k)
        EXPECT_EQ(p[3 * k], std::nearbyint(std::min(63.0f, static_cast<float>(static_cast<long double>(step) * is[k])))) << k;
}

TEST(PaletteMaker, AHugeBandwidthEndsAtOnceWithTheRisingPart) {
    Made m = make(keysFor({0, 10, 63}, {63, 10, 0}, "20000000"));
    ASSERT_EQ(m.status, 0);
    const std::vector<Rgb> p = tableOf(m.bmp);
    const float w = 20000000.0f;
    const float steps[3] = {128.0f / w, 2.0f / w, -124.0f / w};
    const int starts[3] = {0, 10, 63};
    for (int i = 1; i <= 256; ++i) {
        int v[3];
        for (int c = 0; c < 3; ++c)
            v[c] = static_cast<int>(std::nearbyint(std::min(63.0f, static_cast<float>(static_cast<long double>(steps[c]) * i + starts[c]))));
        EXPECT_EQ(p[static_cast<size_t>(i - 1)], (Rgb{v[0], v[1], v[2]})) << i;
    }
}

TEST(PaletteMaker, ReducesTypedNumbers) {
    EXPECT_EQ(qx::reduceColour(70), 6);
    EXPECT_EQ(qx::reduceColour(-1), -1);
    EXPECT_EQ(qx::reduceColour(-70), -6);
    EXPECT_EQ(qx::reduceColour(2.5), 2);
    EXPECT_EQ(qx::reduceColour(63.5), 0);
    EXPECT_EQ(qx::reduceBandwidth(15), 14.0f);
    EXPECT_EQ(qx::reduceBandwidth(-9), 2.0f);
    EXPECT_EQ(qx::reduceBandwidth(3.5), 3.5f);
    EXPECT_EQ(qx::reduceBandwidth(5.5), 5.5f);  // rounds to 6, even: stays
    EXPECT_EQ(qx::reduceBandwidth(4.6), 4.6f - 1.0f);  // rounds to 5, odd
}

TEST(PaletteMaker, NumbersBeyond32BitsAreAGeneralError) {
    Made m = make("1E10\n0\n0\n0\n0\n0\n4\n\n");
    EXPECT_EQ(m.status, 1);
    const std::string end = "Unknown error! Operation terminated.\r\nA number that does not round to a 32-bit integer\r\n? ";
    EXPECT_EQ(m.output.substr(m.output.size() - end.size()), end);
    EXPECT_TRUE(m.bmp.empty());
}

TEST(PaletteMaker, TheSkyWordStartsItToo) {
    Made m = make(keysFor({1, 2, 3}, {4, 5, 6}, "32"), "sky");
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(tableOf(m.bmp), bandPalette({1, 2, 3}, {4, 5, 6}, 32));
}

TEST(PaletteMaker, PillowReadsTheImage) {
    QX_REQUIRE_TOOL(qxtest::kPillow);
    qxtest::Harness h;
    ASSERT_EQ(h.run("MAKEPAL", keysFor({40, 20, 10}, {10, 20, 40}, "16")), 0);
    const std::string script = "from PIL import Image; im = Image.open('" + h.dir.at("PALETTE.BMP") +
                               "'); p = im.getpalette(); "
                               "print(im.size, im.mode, im.getpixel((0, 0)), im.getpixel((31, 255)), p[3:6], p[45:48])";
    ASSERT_EQ(qxtest::shell("/usr/bin/python3 -c \"" + script + "\" > '" + h.dir.at("out.txt") + "'"), 0);
    EXPECT_EQ(h.dir.readText("out.txt"), "(32, 256) P 0 255 [132, 80, 72] [0, 88, 252]\n");
}

}  // namespace
