// Level mask export and import: the exact image for a mask, round trips that change segment D only,
// the sampled pixels, and the refusals that leave the level as it was.
#include <gtest/gtest.h>

#include <optional>

#include <filesystem>

#include "tests/support/harness.h"
#include "tests/support/tools.h"
#include "tests/tiles_levels/level_fixture.h"

namespace {

using qxtest::Harness;
using qxtest::level::Bytes;

constexpr int kW = 320, kH = 768;

Bytes maskTable() {
    Bytes t(1024, 0);
    for (size_t e = 0; e < 256; ++e) {
        uint8_t v = e < 127 ? 0 : e == 127 ? 252 : 128;
        t[4 * e] = t[4 * e + 1] = t[4 * e + 2] = v;
    }
    return t;
}

// The mask image, top row first: pixel (x, y) is bit 7 - (x % 32) / 4 of byte 8t + (y % 32) / 4,
// t = 10 (y / 32) + x / 32; set bits black (0), clear bits white (127).
Bytes maskPixels(const Bytes& mask1920) {
    Bytes px(static_cast<size_t>(kW * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            int t = 10 * (y / 32) + x / 32;
            uint8_t bits = mask1920[static_cast<size_t>(8 * t + (y % 32) / 4)];
            px[static_cast<size_t>(y * kW + x)] = (bits >> (7 - (x % 32) / 4)) & 1 ? 0 : 127;
        }
    return px;
}

TEST(LevelMaskExport, DrawsEachBitAsABlock) {
    struct Case {
        const char* level;
        Bytes mask;  // segment D decoded
        const char* image;
    };
    Bytes longer = qxtest::level::pattern(2000, 3);  // bytes beyond 1920 are not shown
    for (const Case& c : {Case{"LEVEL0.000", qxtest::level::pattern(1920, 1), "LMASK000.BMP"},
                          Case{"LEVEL3.012", qxtest::level::pattern(800, 2), "LMASK312.BMP"},  // tiles 100 on: no bit set
                          Case{"LEVEL1.004", longer, "LMASK104.BMP"}}) {
        qxtest::level::Level level = qxtest::level::sampleLevel();
        level.mask() = c.mask;
        Harness h;
        h.dir.write(c.level, level.file());
        ASSERT_EQ(h.run(c.level, "2\n"), 0) << c.level;
        EXPECT_EQ(h.output(), qxtest::level::kMenu + "Extracting level-tileset mask...\r\n");
        Bytes shown = c.mask;
        shown.resize(1920, 0);
        EXPECT_EQ(h.dir.read(c.image), qxtest::bmp8(kW, kH, maskTable(), maskPixels(shown))) << c.level;
        const std::string stem = std::string(c.image).substr(0, 8);
        EXPECT_EQ(h.dir.files(), (std::vector<std::string>{c.level, c.image, stem + ".GPL", stem + ".PAL"}));
    }
}

// A copy of a bottom-up 8-bit BMP with its rows stored top-down (negative height), as some editors save.
Bytes topDown(const Bytes& bmp) {
    Bytes out(bmp.begin(), bmp.begin() + 1078);
    const int32_t height = static_cast<int32_t>(bmp[22] | bmp[23] << 8 | bmp[24] << 16 | bmp[25] << 24);
    const size_t stride = (bmp.size() - 1078) / static_cast<size_t>(height);
    Bytes h = qxtest::le32(static_cast<uint32_t>(-height));
    std::copy(h.begin(), h.end(), out.begin() + 22);
    for (int32_t k = height - 1; k >= 0; --k)
        out.insert(out.end(), bmp.begin() + 1078 + static_cast<std::ptrdiff_t>(k * stride),
                   bmp.begin() + 1078 + static_cast<std::ptrdiff_t>((k + 1) * stride));
    return out;
}

void expectOnlyMaskChanged(const Bytes& before, const Bytes& after, const Bytes& newMask) {
    qxtest::level::Parsed was = qxtest::level::parseLevel(before), now = qxtest::level::parseLevel(after);
    const size_t dStart = was.start[3], eStart = was.start[4];
    ASSERT_EQ(now.start[3], dStart);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(dStart)),
              Bytes(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(dStart)));
    EXPECT_EQ(now.level.mask(), newMask);
    // Segments E to Q and the bytes after Q follow the new block unchanged.
    const size_t tail = before.size() - eStart;
    ASSERT_GE(after.size(), tail);
    EXPECT_EQ(Bytes(after.end() - static_cast<std::ptrdiff_t>(tail), after.end()),
              Bytes(before.begin() + static_cast<std::ptrdiff_t>(eStart), before.end()));
    EXPECT_EQ(now.start[4] + tail, after.size());
}

const std::string kQuestion =
    "Please enter level to import mask into (E.g LEVEL1.004);\r\nif none then the default LEVEL0.000 will be used.\r\n? ";

TEST(LevelMaskRoundTrip, UnchangedImageGivesBackSegmentD) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    qxtest::level::Level level = qxtest::level::sampleLevel();
    level.mask() = qxtest::level::pattern(2100, 7);  // only the first 1920 bytes come back
    const Bytes older = level.file();
    const Bytes first1920(level.mask().begin(), level.mask().begin() + 1920);

    Harness h;
    h.dir.write("LEVEL0.000", older);
    ASSERT_EQ(h.run("LEVEL0.000", "2\n"), 0);
    const Bytes exported = h.dir.read("LMASK000.BMP");
    std::vector<std::pair<std::string, Bytes>> forms = {{"as exported", exported}, {"rows top-down", topDown(exported)}};
    // Saved again by image editors (RLE8 and longer headers included).
    const std::string from = "'" + h.dir.at("LMASK000.BMP") + "' '" + h.dir.at("saved.bmp") + "'";
    std::vector<std::pair<std::string, std::string>> editors;
    editors.emplace_back("saved by ImageMagick", "/usr/bin/convert " + from);
    editors.emplace_back(
        "saved by Pillow",
        "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])\" " + from);
    for (const auto& [what, command] : editors) {
        ASSERT_EQ(qxtest::shell(command), 0) << what;
        forms.emplace_back(what, h.dir.read("saved.bmp"));
        std::filesystem::remove(h.dir.at("saved.bmp"));
    }
    for (const auto& [what, image] : forms) {
        h.dir.write("LMASK000.BMP", image);
        h.dir.write("LEVEL0.000", older);
        ASSERT_EQ(h.run("lmask000.bmp", "\n"), 0) << what;
        EXPECT_EQ(h.output(), kQuestion + "Importing level mask...\r\n") << what;
        expectOnlyMaskChanged(older, h.dir.read("LEVEL0.000"), first1920);
        EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"LEVEL0.000", "LMASK000.BMP", "LMASK000.GPL", "LMASK000.PAL"}))
            << what;
    }
}

// ImageMagick's -type Palette after an edit renumbers the colours (white is no longer entry 127):
// the import decides each sampled pixel by its colour, so the mask comes back as it shows.
TEST(LevelMaskImport, AMaskWhoseEditorRenumberedItsColoursImportsAsItShows) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    qxtest::level::Level level = qxtest::level::sampleLevel();
    const Bytes older = level.file();
    const Bytes mask(level.mask().begin(), level.mask().begin() + 1920);
    Harness h;
    h.dir.write("LEVEL0.000", older);
    ASSERT_EQ(h.run("LEVEL0.000", "2\n"), 0);
    // A white point on the top-left pixel, which no bit samples.
    const std::string bitmap = "'" + h.dir.at("LMASK000.BMP") + "'";
    ASSERT_EQ(
        qxtest::shell("/usr/bin/convert " + bitmap + " -fill white -draw 'point 0,0' -type Palette -compress RLE " + bitmap), 0);
    const Bytes edited = h.dir.read("LMASK000.BMP");
    ASSERT_EQ(edited[28], 8) << "8-bit";
    const size_t table = 14 + edited[14];
    ASSERT_NE(Bytes(edited.begin() + table + 4 * 127, edited.begin() + table + 4 * 127 + 3), (Bytes{252, 252, 252}))
        << "the colours were renumbered";
    ASSERT_EQ(h.run("LMASK000.BMP", "\n"), 0);
    EXPECT_EQ(h.output(), kQuestion + "Importing level mask...\r\n");
    expectOnlyMaskChanged(older, h.dir.read("LEVEL0.000"), mask);
}

TEST(LevelMaskImport, TypedLevelNameIsTheOneChanged) {
    qxtest::level::Level a = qxtest::level::sampleLevel(), b = qxtest::level::sampleLevel();
    b.mask() = Bytes(1920, 0);
    b.after = {};
    const Bytes mask = qxtest::level::pattern(1920, 5);
    Harness h;
    h.dir.write("LEVEL0.000", a.file());
    h.dir.write("SUB/LEVEL5.001", b.file());
    h.dir.write("LMASK000.BMP", qxtest::bmp8(kW, kH, maskTable(), maskPixels(mask)));
    ASSERT_EQ(h.run("LMASK000.BMP", "  sub\\level5.001  \n"), 0);
    EXPECT_EQ(h.output(), kQuestion + "Importing level mask...\r\n");
    EXPECT_EQ(h.dir.read("LEVEL0.000"), a.file());
    expectOnlyMaskChanged(b.file(), h.dir.read("SUB/LEVEL5.001"), mask);
}

TEST(LevelMaskImport, OnlyTheSampledPixelOfEachBlockCounts) {
    // Each 4 x 4 block is sampled at its column 2 of row 1. Any colour but 127 there sets the bit,
    // whatever the other 15 pixels hold.
    const Bytes mask = qxtest::level::pattern(1920, 11);
    Bytes px(static_cast<size_t>(kW * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            int t = 10 * (y / 32) + x / 32;
            bool set = (mask[static_cast<size_t>(8 * t + (y % 32) / 4)] >> (7 - (x % 32) / 4)) & 1;
            bool sampled = x % 4 == 2 && y % 4 == 1;
            uint8_t other = static_cast<uint8_t>(128 + (x + y) % 100);  // never 127
            px[static_cast<size_t>(y * kW + x)] = sampled ? (set ? other : 127) : (set ? 127 : other);
        }
    qxtest::level::Level level = qxtest::level::sampleLevel();
    Harness h;
    h.dir.write("LEVEL0.000", level.file());
    h.dir.write("LMASK000.BMP", qxtest::bmp8(kW, kH, maskTable(), px));
    ASSERT_EQ(h.run("LMASK000.BMP", "\n"), 0);
    expectOnlyMaskChanged(level.file(), h.dir.read("LEVEL0.000"), mask);
}

// A 32-bit 320 x 768 picture with a 124-byte header, as an editor saves a mask it made true-colour.
Bytes trueColourMask() {
    Bytes header = qxtest::cat({qxtest::text("BM"), qxtest::le32(138 + kW * kH * 4), qxtest::le32(0), qxtest::le32(138),
                                qxtest::le32(124), qxtest::le32(kW), qxtest::le32(kH), qxtest::le16(1), qxtest::le16(32)});
    header.resize(138, 0);
    return qxtest::cat({header, Bytes(size_t{kW} * kH * 4, 0x7F)});
}

Bytes unreadableMask() {
    Bytes b = trueColourMask();
    b[30] = 1;  // RLE8 on a 32-bit picture
    return b;
}

// A true-colour save is read by its colours: a dark grey everywhere sets every bit, as black does.
TEST(LevelMaskImport, ATrueColourSaveIsReadByItsColours) {
    const Bytes older = qxtest::level::sampleLevel().file();
    std::optional<Bytes> rebuilt[2];
    for (int k = 0; k < 2; ++k) {
        Harness h;
        h.dir.write("LEVEL0.000", older);
        h.dir.write("LMASK000.BMP", k == 0 ? qxtest::bmp8(kW, kH, maskTable(), Bytes(size_t{kW} * kH, 0)) : trueColourMask());
        ASSERT_EQ(h.run("LMASK000.BMP", "\n"), 0) << h.output();
        rebuilt[k] = h.dir.read("LEVEL0.000");
    }
    EXPECT_EQ(rebuilt[0], rebuilt[1]);
    EXPECT_NE(rebuilt[0], older);
}

TEST(LevelMaskImport, RefusalsLeaveTheLevelAsItWas) {
    const Bytes older = qxtest::level::sampleLevel().file();
    const Bytes good = qxtest::bmp8(kW, kH, maskTable(), Bytes(size_t{kW} * kH, 0));
    struct Case {
        const char* what;
        Bytes bitmap;
        const char* answer;
        std::string output;
    };
    const std::string tooShort =
        "Mask bitmap LMASK000.BMP is too short: it must be the 320x768 image of the mask export!\r\n"
        "Please check and try again? ";
    for (const Case& c :
         {Case{"bitmap too short to sample", qxtest::bmp8(kW, 700, maskTable(), Bytes(size_t{kW} * 700, 0)), "\n", tooShort},
          Case{"one row short of the sampled rows", qxtest::bmp8(kW, 765, maskTable(), Bytes(size_t{kW} * 765, 0)), "\n",
               tooShort},
          Case{"true-colour save with a compression no editor writes", unreadableMask(), "\n",
               "Bitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\n"
               "Bitmap LMASK000.BMP is of a depth or compression this import cannot read.\r\n"},
          Case{"level not found", good, "LEVEL9.009\n", kQuestion + "File not found!? "},
          Case{"empty level", good, "EMPTY.000\n", kQuestion + "File not found!? "}}) {
        Harness h;
        h.dir.write("LEVEL0.000", older);
        h.dir.write("EMPTY.000", {});
        h.dir.write("LMASK000.BMP", c.bitmap);
        EXPECT_EQ(h.run("LMASK000.BMP", std::string(c.answer) + "\n"), 1) << c.what;
        EXPECT_EQ(h.output(), c.output) << c.what;
        EXPECT_EQ(h.dir.read("LEVEL0.000"), older) << c.what;
        EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"EMPTY.000", "LEVEL0.000", "LMASK000.BMP"})) << c.what;
    }
    // 766 rows are just enough: the lowest sampled row is row 765 from the top.
    Harness h;
    h.dir.write("LEVEL0.000", older);
    h.dir.write("LMASK000.BMP", qxtest::bmp8(kW, 766, maskTable(), Bytes(size_t{kW} * 766, 0)));
    EXPECT_EQ(h.run("LMASK000.BMP", "\n"), 0);
    expectOnlyMaskChanged(older, h.dir.read("LEVEL0.000"), Bytes(1920, 0xFF));
}

}  // namespace
