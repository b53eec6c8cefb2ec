// The in-level font FONTS.000: export to LETRnnn.BMP, import back, round trips, editor-saved
// bitmaps, damaged letters that stop the export and bitmaps the import refuses with the older file kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/screens_fonts/fonts_fixtures.h"

namespace {

using qxtest::Harness;
using qxtest::le16;
using qxtest::fonts::Bytes;
using qxtest::fonts::cat;

// A letter as the game stores it; the words at 4 and 6 hold junk the export must not read.
struct Letter {
    // The width counts groups of 4 pixels, because each of the four planes holds every fourth
    // column: a letter with w4 2 is 8 pixels wide.
    int w4, height;
    Bytes planes;  // 4 * w4 * height bytes, plane 0 first
};

// Fills the planes with a byte pattern that depends on place and seed, wrapping at 256. letter(1,
// 3, 1) holds 12 bytes starting 17, 22, 27. Since 5 is odd, no value repeats within 256 bytes, so
// a misplaced byte shows up. With w4 or height 0 the planes are empty.
Letter letter(int w4, int height, int seed) {
    Letter l{w4, height, Bytes(static_cast<size_t>(4 * w4 * height))};
    for (size_t i = 0; i < l.planes.size(); ++i) l.planes[i] = static_cast<uint8_t>(seed * 17 + i * 5);
    return l;
}

// An 8-byte header of four little-endian words, then the planes without padding. The next letter
// starts right after them, so a wrong size would shift every later record.
Bytes record(const Letter& l, uint16_t word4, uint16_t word6) {
    return cat({le16(static_cast<uint16_t>(l.w4)), le16(static_cast<uint16_t>(l.height)), le16(word4), le16(word6), l.planes});
}

Bytes fontsFile(const std::vector<Letter>& letters, int count = -1) {
    Bytes f = le16(static_cast<uint16_t>(count < 0 ? letters.size() : static_cast<size_t>(count)));
    // These two words differ from what the import writes, so a file built here does not come back
    // byte for byte; round trips compare with rebuiltFile instead.
    for (const Letter& l : letters) f = cat({f, record(l, 0xBEEF, 0x1234)});
    return f;
}

// The same file as the import writes it: the words at 4 and 6 are W4 * H and 0.
Bytes rebuiltFile(const std::vector<Letter>& letters) {
    Bytes f = le16(static_cast<uint16_t>(letters.size()));
    // A letter with w4 2 and height 8 gets 16 and 0 here; a 0 x 0 letter is just a header of four
    // zero words.
    for (const Letter& l : letters) f = cat({f, record(l, static_cast<uint16_t>(l.w4 * l.height), 0)});
    return f;
}

// The picture, top row first: pixel (x, y) is byte y * W4 + x div 4 of plane x mod 4.
Bytes pixelsOf(const Letter& l) {
    // One plane takes w4 * height bytes. With w4 2 and height 8 that is 16, so pixel (5, 1) comes
    // from plane 1 at 1 * 16 + 1 * 2 + 1 = byte 19.
    const int width = 4 * l.w4, plane = l.w4 * l.height;
    Bytes px(static_cast<size_t>(width * l.height));
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < width; ++x)
            px[static_cast<size_t>(y * width + x)] = l.planes[static_cast<size_t>((x % 4) * plane + y * l.w4 + x / 4)];
    return px;
}

const Bytes kPalette = qxtest::testVgaPalette(5);
// Two palettes with different seeds follow each other. The expected bitmaps use the first, so an
// export that took its colours from the second would fail.
Bytes tileset() { return cat({qxtest::literalBlock(kPalette), qxtest::literalBlock(qxtest::testVgaPalette(9))}); }
Bytes picture(const Letter& l) { return qxtest::bmp8(4 * l.w4, l.height, qxtest::tableFor(kPalette), pixelsOf(l)); }

// The whole console text of an export that succeeds. The tests compare it exactly, so the export
// must print nothing for the single letters; the damaged files add their error after it.
const std::string kExportStart =
    qxtest::fonts::paletteQuestion("blocks", "BLOCKS.000") + "Extracting in-level font...\r\nCreating directory FONTS...\r\n";

TEST(LevelFontExport, WritesOneBitmapPerLetter) {
    Letter eight = letter(2, 8, 0);
    // The high hex digit of each byte is its plane and the low one its place in the plane: byte 18
    // is 0x12, plane 1, place 2. This makes the expected rows below readable by eye.
    for (size_t i = 0; i < eight.planes.size(); ++i) eight.planes[i] = static_cast<uint8_t>(16 * (i / 16) + i % 16);
    // Sizes 8 x 8, 4 x 3, 12 x 1 and 0 x 0: the empty letter must still get its own bitmap, or the
    // numbering would have a gap.
    const std::vector<Letter> letters = {eight, letter(1, 3, 1), letter(3, 1, 2), letter(0, 0, 3)};
    Harness h;
    h.dir.write("BLOCKS.000", tileset());
    h.dir.write("FONTS.000", fontsFile(letters));
    ASSERT_EQ(h.run("FONTS.000", "\n"), 0);
    EXPECT_EQ(h.output(), kExportStart);
    for (size_t n = 0; n < letters.size(); ++n)
        EXPECT_EQ(h.dir.read("FONTS/LETR00" + std::to_string(n + 1) + ".BMP"), picture(letters[n])) << n + 1;
    // The 8 x 8 letter's top row: byte 0 of planes 0 to 3, then byte 1 of each; the next row starts
    // with byte 2 of plane 0.
    const Bytes first = h.dir.read("FONTS/LETR001.BMP");
    // BMP rows are stored bottom up, so the file's last 8 bytes are the top row and the 8 before
    // them the second row. A width of 8 needs no row padding.
    EXPECT_EQ(Bytes(first.end() - 8, first.end()), (Bytes{0, 16, 32, 48, 1, 17, 33, 49}));
    EXPECT_EQ(first[first.size() - 16], 2);
    EXPECT_EQ(h.dir.files().size(), 8u) << "no other file than FONTS.GPL and FONTS.PAL";
}

TEST(LevelFontExport, LetterNumbersFrom1000KeepAllTheirDigits) {
    std::vector<Letter> letters;
    // letters[n - 1] is letter n. The pattern repeats after 256 seeds, but the neighbours 999,
    // 1000 and 1001 differ, so a swapped or cut number is noticed.
    for (int n = 1; n <= 1001; ++n) letters.push_back(letter(1, 1, n));
    Harness h;
    h.dir.write("BLOCKS.000", tileset());
    h.dir.write("FONTS.000", fontsFile(letters));
    ASSERT_EQ(h.run("FONTS.000", "\n"), 0);
    EXPECT_EQ(h.dir.read("FONTS/LETR001.BMP"), picture(letters[0]));
    EXPECT_EQ(h.dir.read("FONTS/LETR999.BMP"), picture(letters[998]));
    EXPECT_EQ(h.dir.read("FONTS/LETR1000.BMP"), picture(letters[999]));
    EXPECT_EQ(h.dir.read("FONTS/LETR1001.BMP"), picture(letters[1000]));
    // 1001 bitmaps, the two input files and the two palette files; a name cut to three digits
    // would overwrite another letter and lower the count.
    EXPECT_EQ(h.dir.files().size(), 1005u);
}

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
// The reason is the second line of the error.
struct Damaged {
    const char* name;
    Bytes file;
    const char* reason;
};

class LevelFontExportDamaged : public testing::TestWithParam<Damaged> {};

TEST_P(LevelFontExportDamaged, StopsAtTheLetterAndKeepsTheEarlierOnes) {
    Harness h;
    h.dir.write("BLOCKS.000", tileset());
    h.dir.write("FONTS.000", GetParam().file);
    // The second Enter answers the prompt that ends the error message.
    EXPECT_EQ(h.run("FONTS.000", "\n\n"), 1);
    EXPECT_EQ(h.output(), kExportStart + "Error in font letter 2 (LETR002.BMP)!\r\n" + GetParam().reason + "\r\n? ");
    EXPECT_EQ(h.dir.read("FONTS/LETR001.BMP"), picture(letter(2, 3, 1)));
    EXPECT_EQ(h.dir.files().size(), 5u) << "only the first letter, and the palette files";
}

const Bytes kGood = record(letter(2, 3, 1), 0, 0);
// Each file starts with the count and kGood, 2 + 32 bytes, so letter 2 begins at 34.
// HeaderPastTheEnd has only 4 of its 8 header bytes, CountOf30000 none. PlanesPastTheEnd needs 4 *
// 2 * 2 = 16 bytes and has 15. 0xFFFF and 0xFFFE must be read as signed, -1 and -2; enough bytes
// for 4 * 1 * 2 follow, so the sign alone is at fault.
INSTANTIATE_TEST_SUITE_P(
    Files, LevelFontExportDamaged,
    testing::Values(Damaged{"HeaderPastTheEnd", cat({le16(2), kGood, le16(1), le16(1)}),
                            "Its header reaches past the end of the file!"},
                    Damaged{"CountOf30000", cat({le16(30000), kGood}), "Its header reaches past the end of the file!"},
                    Damaged{"PlanesPastTheEnd", cat({le16(3), kGood, le16(2), le16(2), le16(4), le16(0), Bytes(15, 1)}),
                            "Its pixels reach past the end of the file!"},
                    Damaged{"NegativeWidth", cat({le16(2), kGood, le16(0xFFFF), le16(2), le16(0), le16(0), Bytes(8, 1)}),
                            "Its width or height is below 0!"},
                    Damaged{"NegativeHeight", cat({le16(2), kGood, le16(1), le16(0xFFFE), le16(0), le16(0), Bytes(8, 1)}),
                            "Its width or height is below 0!"}),
    [](const testing::TestParamInfo<Damaged>& p) { return std::string(p.param.name); });

// Pictures for the import, and the records they must give.
Bytes bitmapOf(const Letter& l) { return qxtest::bmp8(4 * l.w4, l.height, qxtest::tableFor(kPalette), pixelsOf(l)); }

TEST(LevelFontImport, ReadsTheLettersUpToTheFirstMissingOne) {
    const std::vector<Letter> letters = {letter(2, 2, 1), letter(1, 1, 2), letter(3, 3, 3)};
    // Dropping the folder or one letter in it must import the whole font. Each drop gets a fresh
    // harness, so the second cannot pass on the first one's FONTS.000.
    for (const char* drop : {"FONTS", "FONTS/LETR002.BMP"}) {
        Harness h;
        for (size_t n = 0; n < letters.size(); ++n)
            h.dir.write("FONTS/LETR00" + std::to_string(n + 1) + ".BMP", bitmapOf(letters[n]));
        h.dir.write("FONTS/LETR005.BMP", bitmapOf(letter(1, 1, 5)));  // after the gap: not read
        ASSERT_EQ(h.run(drop), 0) << drop;
        EXPECT_EQ(h.output(),
                  qxtest::fonts::withoutPaletteFile("blocks", "BLOCKS.000", "Importing in-level font...", "the font's letters"));
        EXPECT_EQ(h.dir.read("FONTS.000"), rebuiltFile(letters)) << drop;
        // Four bitmaps and the new FONTS.000.
        EXPECT_EQ(h.dir.files().size(), 5u) << "no scratch file";
    }
}

TEST(LevelFontImport, ReadsAtMost100Letters) {
    std::vector<Letter> letters;
    Harness h;
    for (int n = 1; n <= 101; ++n) {
        letters.push_back(letter(1, 2, n));
        char name[32];
        std::snprintf(name, sizeof name, "FONTS/LETR%03d.BMP", n);
        h.dir.write(name, bitmapOf(letters.back()));
    }
    // Letter 101 is on disk but must not be read, so it leaves the expected list; the count word
    // is then 100.
    letters.pop_back();
    ASSERT_EQ(h.run("FONTS"), 0);
    EXPECT_EQ(h.dir.read("FONTS.000"), rebuiltFile(letters));
}

struct Refusal {
    const char* name;
    Bytes bitmap;
    std::string message;
};

class LevelFontImportRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(LevelFontImportRefusal, KeepsTheOlderFile) {
    Harness h;
    const Bytes older = qxtest::text("the older in-level font");
    h.dir.write("FONTS.000", older);
    // A good first letter makes the refusal come at the second, when part of the font has already
    // been read.
    h.dir.write("FONTS/LETR001.BMP", bitmapOf(letter(2, 2, 1)));
    h.dir.write("FONTS/LETR002.BMP", GetParam().bitmap);
    const std::vector<std::string> before = h.dir.files();
    EXPECT_EQ(h.run("FONTS", "\n"), 1);
    EXPECT_EQ(qxtest::withoutErrorDetail(h.output()),
              qxtest::fonts::withoutPaletteFile("blocks", "BLOCKS.000", "Importing in-level font...", "the font's letters") +
                  GetParam().message);
    EXPECT_EQ(h.dir.read("FONTS.000"), older);
    EXPECT_EQ(h.dir.files(), before) << "no partial or scratch file";
}

const std::string kUnknown = "Unknown error! Operation terminated.\r\n? ";
const std::string kCutShort =
    "Bitmap FONTS\\LETR002.BMP is cut short: the file does not hold its whole picture!\r\nPlease check and try again? ";
// Some cases sit just past a limit. 256 x 128 is 32768 pixels, one too many; with no pixel data it
// is reported as cut short, so that check comes before the pixel limit. HeightAbove32767 has width
// 0, so no pixels can be missing and only the height, too big for a signed word, is refused.
// ShorterThanItsPixels has 60 of 64 bytes.
INSTANTIATE_TEST_SUITE_P(
    Bitmaps, LevelFontImportRefusal,
    testing::Values(Refusal{"WidthNotAMultipleOf4", qxtest::bmp8(6, 2, qxtest::tableFor(kPalette), Bytes(12, 1)),
                            "Font letter LETR002.BMP is not divisible by 4!\r\nPlease use only images divisible by 4!? "},
                    Refusal{"TwentyFourBitOfAColourNotInThePalette", qxtest::fonts::bmp24(4, 2),
                            "Bitmap FONTS\\LETR002.BMP has colours that are not in the palette the font's letters share!\r\n"
                            "8 pixels are of such colours, the first at x 0, y 0 (from the top left).\r\n"
                            "Its colour is 84,84,84; the nearest the palette has is entry 95, 144,112,148.\r\n"
                            "Please check and try again? "},
                    Refusal{"NegativeWidth", qxtest::fonts::bmp8Header(-4, 2, 8), kUnknown},
                    // Rows stored top row first, but none there: a bitmap cut short, refused when it is opened.
                    Refusal{"NegativeHeight", qxtest::fonts::bmp8Header(4, -20, 0),
                            "Bitmap FONTS\\LETR002.BMP is cut short: the file does not hold its whole picture!\r\n"
                            "Please check and try again? "},
                    Refusal{"MoreThan32767Pixels", qxtest::fonts::bmp8Header(256, 128, 0), kCutShort},
                    Refusal{"MoreThan32767PixelsWhole", qxtest::bmp8(256, 128, qxtest::tableFor(kPalette), Bytes(256 * 128, 1)),
                            kUnknown},
                    Refusal{"HeightAbove32767", qxtest::fonts::bmp8Header(0, 32768, 0), kUnknown},
                    Refusal{"ShorterThanItsPixels", qxtest::fonts::bmp8Header(8, 8, 60), kCutShort}),
    [](const testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

const std::vector<Letter> kRoundTrip = {letter(2, 8, 1), letter(1, 5, 2), letter(8, 8, 3), letter(4, 1, 4), letter(0, 0, 5)};

TEST(LevelFontRoundTrip, ExportThenImportGivesTheFileBackAndExportsTheSameBitmaps) {
    Harness h;
    h.dir.write("BLOCKS.000", tileset());
    h.dir.write("FONTS.000", fontsFile(kRoundTrip));
    ASSERT_EQ(h.run("FONTS.000", "\n"), 0);
    const auto exported = qxtest::fonts::exportedFiles(h.dir, "FONTS.000");
    ASSERT_EQ(h.run("FONTS"), 0);
    EXPECT_EQ(h.dir.read("FONTS.000"), rebuiltFile(kRoundTrip));
    // Without this the second export could leave bitmaps of the first in place and the comparison
    // would prove nothing.
    std::filesystem::remove_all(h.dir.at("FONTS"));
    ASSERT_EQ(h.run("FONTS.000", "\n"), 0);
    EXPECT_EQ(qxtest::fonts::exportedFiles(h.dir, "FONTS.000"), exported);
}

TEST(LevelFontImport, EditorSavedBitmapsImportTheSame) {
    for (const qxtest::Tool* editor : qxtest::fonts::editors()) {
        QX_REQUIRE_TOOL(*editor);
        Harness h;
        h.dir.write("BLOCKS.000", tileset());
        h.dir.write("FONTS.000", fontsFile(kRoundTrip));
        ASSERT_EQ(h.run("FONTS.000", "\n"), 0);
        // LETR005 is 0 x 0 and has no pixels for an editor to save, so it stays as exported.
        for (const char* n : {"001", "002", "003", "004"})
            ASSERT_TRUE(qxtest::fonts::resave(h.dir, *editor, std::string("FONTS/LETR") + n + ".BMP"));
        // Byte 14 starts the info header with its own size. 124 instead of the usual 40 shows that
        // the editor really rewrote the file, so the import has to cope with a longer header.
        if (editor == &qxtest::kImageMagick) {
            EXPECT_EQ(h.dir.read("FONTS/LETR003.BMP")[14], 124) << "ImageMagick's own header";
        }
        ASSERT_EQ(h.run("FONTS"), 0) << editor->name << ": " << h.output();
        EXPECT_EQ(h.dir.read("FONTS.000"), rebuiltFile(kRoundTrip)) << editor->name;
    }
}

}  // namespace
