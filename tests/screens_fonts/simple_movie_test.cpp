// Simple movie creation: exact bytes of the movie made from one bitmap, the movie export reading it
// back, noisy pictures past the 16-bit length, editor-saved bitmaps, and refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/screens_fonts/fullscreen_fixtures.h"
#include "tests/support/tools.h"

namespace {

using qxtest::Harness;
using qxtest::fullscreen::Bytes;
using qxtest::fullscreen::cat;
using qxtest::fullscreen::le16;
using qxtest::fullscreen::le32;

Bytes titleBitmap(const Bytes& px) { return qxtest::bmp8(320, 200, qxtest::tableFor(qxtest::fullscreen::palette(8)), px); }

// The 52 fixed bytes, then object 1's offset, the palette block and the picture block.
Bytes simpleMovie(const Bytes& pictureBlock) {
    const Bytes paletteBlock = qxtest::literalBlock(qxtest::fullscreen::palette(8));
    return cat({qxtest::text("Vorlack Quembrisol"), Bytes{0x1A}, le32(46), le16(1), le32(29), qxtest::text("P"), le32(1),
                le32(76), le16(256), Bytes{0}, qxtest::text("]"), le16(256), qxtest::text("QE"), le16(1), le32(56),
                le32(56 + static_cast<uint32_t>(paletteBlock.size())), paletteBlock, pictureBlock});
}

TEST(SimpleMovie, WritesTheMovieByteForByte) {
    const Bytes px = qxtest::fullscreen::screenPicture(6);
    Harness h;
    h.dir.write("ART/TITLE.BMP", titleBitmap(px));
    ASSERT_EQ(h.run("ART/TITLE.BMP"), 0);
    EXPECT_EQ(h.output(), "Creating simple movie file...\r\n");
    // The size words 320 and 200 travel with the first row.
    EXPECT_EQ(h.dir.read("TITLE.0SC"), simpleMovie(qxtest::fullscreen::literalPieceBlock(
                                           qxtest::fullscreen::rowPieces(px, 320, 200, cat({le16(320), le16(200)})))));
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"ART/TITLE.BMP", "TITLE.0SC"}));
}

// One colour: 6 code bytes a row (the first 11 with its size words), far below 32768.
TEST(SimpleMovie, SingleColourPictureGivesASmallBlock) {
    Harness h;
    h.dir.write("FLAT.BMP", titleBitmap(Bytes(64000, 3)));
    ASSERT_EQ(h.run("FLAT.BMP"), 0);
    Bytes codes = {4, 0x40, 1, 0xC8, 0, 0xFF, 3, 0xFF, 3, 0xC2, 3};  // 40 01 C8 00 as literals, then the row
    for (int r = 1; r < 199; ++r) codes.insert(codes.end(), {0xFF, 3, 0xFF, 3, 0xC2, 3});
    codes.insert(codes.end(), {0xFF, 3, 0xFF, 3, 0xC1, 3, 0, 3});
    EXPECT_EQ(h.dir.read("FLAT.0SC"), simpleMovie(cat({le16(static_cast<uint32_t>(codes.size())), codes})));
}

// The movie export reads the movie back: the 17 page bytes, the palette, the picture.
TEST(SimpleMovie, MovieExportReadsItBack) {
    const Bytes px = qxtest::fullscreen::screenPicture(6);
    Harness h;
    h.dir.write("TITLE.BMP", titleBitmap(px));
    ASSERT_EQ(h.run("TITLE.BMP"), 0);
    ASSERT_EQ(h.run("TITLE.0SC"), 0);
    EXPECT_EQ(h.output(),
              "Reading movie...\r\nCreating directory TITLE...\r\n 1 pages found...\r\nExtracting page from1E to 2F\r\n"
              " 1 graphics found...\r\nExtracting 2  graphics objects...\r\n");
    EXPECT_EQ(h.dir.read("TITLE/PAGE000.BIN"),
              cat({qxtest::text("P"), le32(1), le32(76), le16(256), Bytes{0}, qxtest::text("]"), le16(256), qxtest::text("QE")}));
    EXPECT_EQ(h.dir.read("TITLE/PAL000.BIN"), qxtest::fullscreen::palette(8));
    EXPECT_EQ(h.dir.read("TITLE/SCRN001.BMP"), titleBitmap(px));
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"TITLE.0SC", "TITLE.BMP", "TITLE/PAGE000.BIN", "TITLE/PAL000.BIN",
                                                       "TITLE/PAL000.GPL", "TITLE/PAL000.PAL", "TITLE/SCRN001.BMP"}));
}

// A 16-colour dither needs about 85300 bytes of run codes; stored as literal groups it takes 64605 and
// reads back as the same picture.
TEST(SimpleMovie, DitheredPicturePastTheLengthWordIsStoredAsLiterals) {
    Bytes dither(64000);
    for (size_t i = 0; i < dither.size(); ++i)
        dither[i] = static_cast<uint8_t>(i % 3 == 0 ? (2 * (i / 3)) % 16 : (2 * (i / 3) + 1) % 16);
    Harness h;
    h.dir.write("NOISE.BMP", titleBitmap(dither));
    ASSERT_EQ(h.run("NOISE.BMP"), 0);
    const Bytes movie = h.dir.read("NOISE.0SC");
    const size_t at = 56 + qxtest::literalBlock(qxtest::fullscreen::palette(8)).size();
    ASSERT_EQ(movie.size(), at + 2 + 64605);
    EXPECT_EQ(Bytes(movie.begin() + static_cast<std::ptrdiff_t>(at), movie.begin() + static_cast<std::ptrdiff_t>(at + 2)),
              le16(64605));
    ASSERT_EQ(h.run("NOISE.0SC"), 0);
    EXPECT_EQ(h.dir.read("NOISE/SCRN001.BMP"), titleBitmap(dither));
}

TEST(SimpleMovie, EditorSavedBitmapsGiveTheSameMovie) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    const Bytes px = qxtest::fullscreen::screenPicture(6);
    const Bytes expected = simpleMovie(
        qxtest::fullscreen::literalPieceBlock(qxtest::fullscreen::rowPieces(px, 320, 200, cat({le16(320), le16(200)}))));
    for (const qxtest::Tool* tool : {&qxtest::kImageMagick, &qxtest::kPillow}) {
        Harness h;
        h.dir.write("IN.BMP", titleBitmap(px));
        ASSERT_TRUE(qxtest::resaveBmp(*tool, h.dir.at("IN.BMP"), h.dir.at("TITLE.BMP"))) << tool->name;
        std::filesystem::remove(h.dir.at("IN.BMP"));
        ASSERT_EQ(h.run("TITLE.BMP"), 0) << tool->name << h.output();
        EXPECT_EQ(h.dir.read("TITLE.0SC"), expected) << tool->name;
    }
}

// Refusals end the run; an older movie of that name stays byte for byte and no partial file is left.
struct RefusalCase {
    std::string name;
    Bytes bitmap;
    std::string output;
};

class SimpleMovieRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SimpleMovieRefusal, KeepsTheOlderMovie) {
    const RefusalCase& c = GetParam();
    Harness h;
    h.dir.write("TITLE.BMP", c.bitmap);
    EXPECT_EQ(qxtest::fullscreen::runRefused(h, "TITLE.BMP", "\n", "TITLE.0SC"), c.output);
}

// 65078 bytes whose pixel data starts at 54: a 24-bit header in front of 8-bit-sized data.
Bytes notEightBit() {
    Bytes b = titleBitmap(qxtest::fullscreen::screenPicture(1));
    b[10] = 54;
    b[11] = 0;
    b[28] = 24;
    b[30] = 1;  // RLE8 on a 24-bit picture: no form the reader takes
    return b;
}

// A 1- or 4-bit bitmap as editors save a picture of few colours: its table of 2 or 16 entries, rows of
// the bits packed, each a multiple of 4 bytes, every pixel of the last entry.
Bytes fewColours(int bits, int32_t width, int32_t height) {
    const uint32_t entries = 1u << bits, stride = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
    const uint32_t offset = 54 + 4 * entries, size = stride * static_cast<uint32_t>(height);
    Bytes table;
    for (uint32_t e = 0; e < entries; ++e) table = qxtest::cat({table, Bytes{static_cast<uint8_t>(4 * e), 8, 200, 0}});
    return qxtest::cat({qxtest::text("BM"), qxtest::le32(offset + size), qxtest::le32(0), qxtest::le32(offset), qxtest::le32(40),
                        qxtest::le32(static_cast<uint32_t>(width)), qxtest::le32(static_cast<uint32_t>(height)), qxtest::le16(1),
                        qxtest::le16(static_cast<uint16_t>(bits)), qxtest::le32(0), qxtest::le32(size), qxtest::le32(2835),
                        qxtest::le32(2835), qxtest::le32(entries), qxtest::le32(0), table, Bytes(size, 0xFF)});
}

const char* const kOtherSize =
    "Creating simple movie file...\r\nUnknown bitmap!\r\nBitmap TITLE.BMP is 640x100, not the 320x200 of a simple "
    "movie.\r\nPlease try another graphic!? ";

INSTANTIATE_TEST_SUITE_P(
    Bitmaps, SimpleMovieRefusal,
    ::testing::Values(
        // 640 x 100 has the length of a 320 x 200 bitmap.
        RefusalCase{
            "SameLengthOtherSize",
            qxtest::bmp8(640, 100, qxtest::tableFor(qxtest::fullscreen::palette(8)), qxtest::fullscreen::picture(640, 100, 1)),
            kOtherSize},
        // Saved in 4 or 1 bits, the same picture gets the same naming line.
        RefusalCase{"SameLengthOtherSizeFourBit", fewColours(4, 640, 100), kOtherSize},
        RefusalCase{"SameLengthOtherSizeOneBit", fewColours(1, 640, 100), kOtherSize},
        RefusalCase{"NotAReadableBitmap", notEightBit(),
                    "Creating simple movie file...\r\nBitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\n"
                    "Bitmap TITLE.BMP is of a depth or compression this import cannot read.\r\n"}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
