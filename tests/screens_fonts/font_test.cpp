// Font files: export to LIST.TXT and character bitmaps, import back, round trips, editor-saved
// bitmaps, and the damaged inputs that stop a run with the older font file kept.
#include <gtest/gtest.h>

#include "tests/screens_fonts/fonts_fixtures.h"
#include "tests/tiles_levels/level_fixture.h"

namespace {

using qxtest::Harness;
using qxtest::le16;
using qxtest::fonts::Bytes;
using qxtest::fonts::cat;

// The text is 18 bytes and the 0x1A makes 19, so the two spacing bytes sit at 19 and 20, two more
// bytes at 21 and 22, and the first record starts at 23. glyphs() relies on that offset.
const Bytes kSignature = cat({qxtest::text("Vorlack Quembrisol"), Bytes{0x1A}});
// A zero glyph length is the whole record of an absent character: two bytes, with no block after
// them.
const Bytes kAbsent = le16(0);

// A present record as the game stores it: the glyph length, then a literal-only block of the glyph.
Bytes glyphRecord(int16_t width, int16_t height, const Bytes& pixels, uint16_t declared = 0) {
    // The casts keep the bit pattern, so a width of -4 is stored as FC FF. That is how the damaged
    // cases get a negative size into a record.
    const Bytes glyph = cat({le16(static_cast<uint16_t>(width)), le16(static_cast<uint16_t>(height)), pixels});
    // A declared length of 0 means "use the real one", so an absent record cannot be made here;
    // kAbsent is for that.
    return cat({le16(declared ? declared : static_cast<uint16_t>(glyph.size())), qxtest::literalBlock(glyph)});
}

// Records follow each other with no count or offset table, so a character's number is just its
// position, counted from 1. Dropping an absent record would renumber all characters after it.
Bytes fontFile(uint8_t letterSpacing, uint8_t lineSpacing, const std::vector<Bytes>& records) {
    Bytes f = cat({kSignature, Bytes{letterSpacing, lineSpacing}, Bytes{0xAB, 0xCD}});  // 21..22 are never read
    for (const Bytes& r : records) f = cat({f, r});
    return f;
}

// The blank before each line end is part of the exported text. The parameters are int, not byte,
// so that the import cases can write numbers such as 256 or -1 that a font cannot store.
std::string listText(int letterSpacing, int lineSpacing) {
    return "Vorn 1 font file list:\r\n\r\nSpacing between font letters: " + std::to_string(letterSpacing) +
           " \r\nSpacing between font lines: " + std::to_string(lineSpacing) + " \r\n";
}

// Exports read this as FONT.PAL and the expected bitmaps take their colour table from it, so both
// sides must keep using the same one.
const Bytes kPalette = qxtest::testVgaPalette(3);
Bytes picture(int w, int h, const Bytes& px) { return qxtest::bmp8(w, h, qxtest::tableFor(kPalette), px); }

// The question ends in "? " and the typed answer is not part of the captured output, so the next
// message follows on the same line.
const std::string kExportStart = qxtest::fonts::paletteQuestion("palette\\blocks", "FONT.PAL") + "Exporting font...\r\n";

TEST(FontExport, WritesTheListAndOneBitmapPerPresentCharacter) {
    const Bytes p1 = qxtest::fonts::pattern(3, 2, 1), p3 = qxtest::fonts::pattern(5, 3, 2);
    Harness h;
    h.dir.write("FONT.PAL", kPalette);
    // Record 4 has height 0 but still a glyph length of 4, for its width and height. It is
    // therefore present and gets a bitmap, unlike record 2.
    h.dir.write("FONTBIG.0FN", fontFile(2, 12, {glyphRecord(3, 2, p1), kAbsent, glyphRecord(5, 3, p3), glyphRecord(4, 0, {})}));
    // The empty line answers the palette question, which selects the default FONT.PAL.
    ASSERT_EQ(h.run("FONTBIG.0FN", "\n"), 0);
    EXPECT_EQ(h.output(), kExportStart + "Creating directory FONTBIG...\r\n");
    EXPECT_EQ(h.dir.readText("FONTBIG/LIST.TXT"),
              "Vorn 1 font file list:\r\n\r\nSpacing between font letters: 2 \r\nSpacing between font lines: 12 \r\n");
    EXPECT_EQ(h.dir.read("FONTBIG/CHAR001.BMP"), picture(3, 2, p1));
    EXPECT_EQ(h.dir.read("FONTBIG/CHAR003.BMP"), picture(5, 3, p3));  // rows padded to 8 bytes
    EXPECT_EQ(h.dir.read("FONTBIG/CHAR004.BMP"), picture(4, 0, {}));
    // Comparing the full list also proves that the absent character 2 left no CHAR002.BMP.
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"FONT.PAL", "FONTBIG.0FN", "FONTBIG/CHAR001.BMP", "FONTBIG/CHAR003.BMP",
                                                       "FONTBIG/CHAR004.BMP", "FONTBIG/FONTBIG.GPL", "FONTBIG/FONTBIG.PAL",
                                                       "FONTBIG/LIST.TXT"}));
}

TEST(FontExport, ReadsAtMost255Records) {
    // Record 256 is a valid glyph too, so only the limit can explain why its bitmap is missing.
    std::vector<Bytes> records(256, glyphRecord(1, 1, {9}));
    Harness h;
    h.dir.write("FONT.PAL", kPalette);
    h.dir.write("FONT2.0FN", fontFile(0, 0, records));
    ASSERT_EQ(h.run("FONT2.0FN", "\n"), 0);
    EXPECT_TRUE(h.dir.exists("FONT2/CHAR255.BMP"));
    EXPECT_FALSE(h.dir.exists("FONT2/CHAR256.BMP"));
}

TEST(FontExport, AGlyphOfMoreThan10000BytesIsExportedWhole) {
    const Bytes px = qxtest::fonts::pattern(120, 100, 4);  // 12004 decoded bytes
    Harness h;
    h.dir.write("FONT.PAL", kPalette);
    h.dir.write("FONTX.0FN", fontFile(1, 1, {kAbsent, glyphRecord(120, 100, px)}));
    ASSERT_EQ(h.run("FONTX.0FN", "\n"), 0);
    EXPECT_EQ(h.dir.read("FONTX/CHAR002.BMP"), picture(120, 100, px));
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"FONT.PAL", "FONTX.0FN", "FONTX/CHAR002.BMP", "FONTX/FONTX.GPL",
                                                       "FONTX/FONTX.PAL", "FONTX/LIST.TXT"}))
        << "no spill file";
}

// One bad record, and the reason line the export must print for it.
struct DamagedGlyph {
    const char* name;
    Bytes record;
    const char* reason;
};

class FontExportDamaged : public testing::TestWithParam<DamagedGlyph> {};

TEST_P(FontExportDamaged, StopsAtTheCharacterAndKeepsTheEarlierImages) {
    const Bytes p1 = qxtest::fonts::pattern(4, 4, 5);
    Harness h;
    h.dir.write("FONT.PAL", kPalette);
    // The damaged record is third, between good ones: character 1 shows that earlier work is kept,
    // character 4 that nothing after the error is exported.
    h.dir.write("FONTMN1.0FN", fontFile(3, 4, {glyphRecord(4, 4, p1), kAbsent, GetParam().record, glyphRecord(4, 4, p1)}));
    // The first newline answers the palette question, the second the "? " that ends the error
    // message.
    EXPECT_EQ(h.run("FONTMN1.0FN", "\n\n"), 1);
    EXPECT_EQ(h.output(), kExportStart + "Creating directory FONTMN1...\r\nError in font character 3 (CHAR003.BMP)!\r\n" +
                              GetParam().reason + "\r\n? ");
    EXPECT_EQ(h.dir.read("FONTMN1/CHAR001.BMP"), picture(4, 4, p1));
    // LIST.TXT and the palette files are there although the run failed, so they are written before
    // the bad glyph is reached. Neither CHAR003.BMP nor CHAR004.BMP may appear.
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"FONT.PAL", "FONTMN1.0FN", "FONTMN1/CHAR001.BMP", "FONTMN1/FONTMN1.GPL",
                                                       "FONTMN1/FONTMN1.PAL", "FONTMN1/LIST.TXT"}));
}

// MorePixelsThanData needs 10 x 10 = 100 pixels and holds 99, one short. NoRoomForItsSize declares
// 4 bytes but its block decodes to 3, which ends in the middle of the height.
INSTANTIATE_TEST_SUITE_P(
    Glyphs, FontExportDamaged,
    testing::Values(DamagedGlyph{"NegativeWidth", glyphRecord(-4, 2, Bytes(8, 1), 12), "Its width or height is below 0!"},
                    DamagedGlyph{"NegativeHeight", glyphRecord(2, -1, Bytes(2, 1), 6), "Its width or height is below 0!"},
                    DamagedGlyph{"MorePixelsThanData", glyphRecord(10, 10, Bytes(99, 1)),
                                 "It describes more pixels than its data holds!"},
                    DamagedGlyph{"NoRoomForItsSize", cat({le16(4), qxtest::literalBlock({5, 0, 1})}),
                                 "Its data is too short to hold its size!"}),
    [](const testing::TestParamInfo<DamagedGlyph>& p) { return std::string(p.param.name); });

// Glyphs whose blocks are easy to work out by hand.
//   02 00 02 00 01 02 03 04: no two neighbours equal, so one literal group of 7 and the final pair.
//   03 00 01 00 05 05 05: four singles, a run of two 5s, the last 5 as the final pair.
//   04 00 00 00 (a picture of height 0): a single, a run of two 0s, the final pair.
const Bytes kRecord2x2 = cat({le16(8), le16(10), Bytes{7, 2, 0, 2, 0, 1, 2, 3, 0, 4}});
// Read as glyph length 7, block length 9, then the block: count 4 and its literals, 0x82 for a run
// of two (top bit set, count 2) with its value 5, and the final pair 0, 5.
const Bytes kRecord3x1 = cat({le16(7), le16(9), Bytes{4, 3, 0, 1, 0, 0x82, 5, 0, 5}});
const Bytes kRecord4x0 = cat({le16(4), le16(6), Bytes{1, 4, 0x82, 0, 0, 0}});

// Gives the two-byte records that fill a font up to its 120 characters.
Bytes absentRecords(int n) {
    Bytes r;
    for (int i = 0; i < n; ++i) r = cat({r, kAbsent});
    return r;
}

TEST(FontImport, BuildsTheFontFromTheFolder) {
    Harness h;
    h.dir.writeText("FONTBIG/LIST.TXT", listText(7, 99));
    h.dir.write("FONTBIG/CHAR001.BMP", picture(2, 2, {1, 2, 3, 4}));
    h.dir.write("FONTBIG/CHAR003.BMP", picture(3, 1, {5, 5, 5}));
    h.dir.write("FONTBIG/CHAR004.BMP", {});  // empty: an absent character, and left alone
    // A picture without pixels still makes a present record, kRecord4x0, in the last of the 120
    // places.
    h.dir.write("FONTBIG/CHAR120.BMP", picture(4, 0, {}));
    h.dir.write("FONTBIG/CHAR121.BMP", picture(2, 2, {1, 2, 3, 4}));  // past the 120 records: not read
    // No keyboard input is given and the folder has no FONT.PAL, so the output must name the
    // fallback to the bitmaps' own colour table.
    ASSERT_EQ(h.run("FONTBIG"), 0);
    EXPECT_EQ(h.output(),
              qxtest::fonts::withoutPaletteFile("palette\\blocks", "FONT.PAL", "Importing font...", "the font's characters"));
    // The 116 absent records are characters 4 to 119: 3 + 116 + 1 = 120.
    EXPECT_EQ(h.dir.read("FONTBIG.0FN"),
              cat({kSignature, Bytes{7, 99, 0, 0}, kRecord2x2, kAbsent, kRecord3x1, absentRecords(116), kRecord4x0}));
    EXPECT_TRUE(h.dir.exists("FONTBIG/CHAR004.BMP"));
    // Six files were put in, LIST.TXT and five bitmaps, and the new font is the seventh.
    EXPECT_EQ(h.dir.files().size(), 7u) << "no scratch file";
}

// A list text and the two spacing bytes it must give. Only letters is tested for -1, so a failing
// case has to set that one.
struct SpacingCase {
    const char* name;
    std::string list;
    int letters, lines;  // -1: the import fails
};

class FontListSpacing : public testing::TestWithParam<SpacingCase> {};

TEST_P(FontListSpacing, ReadsTheNumberAfterTheColon) {
    const SpacingCase& c = GetParam();
    Harness h;
    // An older font is present in both outcomes: a failed import must leave it alone and a good
    // one must replace it.
    const Bytes older = qxtest::text("the older font");
    h.dir.write("FONTINY.0FN", older);
    h.dir.writeText("FONTINY/LIST.TXT", c.list);
    if (c.letters < 0) {
        EXPECT_EQ(h.run("FONTINY", "\n"), 1);
        // The line about the missing palette file is not expected here, unlike in the bitmap
        // refusals, because the list is rejected before that line is printed.
        EXPECT_EQ(qxtest::withoutErrorDetail(h.output()), qxtest::fonts::paletteQuestion("palette\\blocks", "FONT.PAL") +
                                                              "Importing font...\r\nUnknown error! Operation terminated.\r\n? ");
        EXPECT_EQ(h.dir.read("FONTINY.0FN"), older);
        EXPECT_EQ(h.dir.files().size(), 2u) << "no partial file";
        return;
    }
    ASSERT_EQ(h.run("FONTINY"), 0);
    // The folder holds no bitmaps at all, which is not an error: every character is absent.
    EXPECT_EQ(h.dir.read("FONTINY.0FN"),
              cat({kSignature, Bytes{static_cast<uint8_t>(c.letters), static_cast<uint8_t>(c.lines), 0, 0}, absentRecords(120)}));
}

// Spacing is a byte, so 255 passes while 256 and -1 fail. "letters:300" fails for that reason too,
// which proves the number is read without a blank; an unread one would give 0 and succeed. A mark
// at the very start of a line is ignored, so "rs: 9" leaves 0. Halves go to the even neighbour:
// 2.5 gives 2, 3.5 gives 4.
INSTANTIATE_TEST_SUITE_P(
    Lists, FontListSpacing,
    testing::Values(
        SpacingCase{"AsExported", listText(5, 12), 5, 12}, SpacingCase{"AsExportedAtZero", listText(0, 0), 0, 0},
        SpacingCase{"ThreeDigits", listText(123, 255), 123, 255},
        SpacingCase{"TrailingBlanksStripped", "Spacing between font letters: 5\r\nSpacing between font lines: 17\r\n", 5, 17},
        SpacingCase{"NoBlankAfterTheColon", "Spacing between font letters:300\r\n", -1, -1},
        SpacingCase{"LfLineEnds", "Vorn 1 font file list:\n\nSpacing between font letters: 8 \nSpacing between font lines: 9 \n",
                    8, 9},
        SpacingCase{"CrLineEnds", "Spacing between font letters: 8 \rSpacing between font lines: 9", 8, 9},
        SpacingCase{"LineStartingWithTheMark", "rs: 9\r\nes: 9\r\n", 0, 0},
        SpacingCase{"LaterLineOverrides", listText(1, 2) + "letters: 3\r\nlines: 4\r\n", 3, 4},
        SpacingCase{"HalfRoundsToEven", "letters: 2.5\r\nlines: 3.5\r\n", 2, 4},
        SpacingCase{"NoNumber", "letters: many\r\n", 0, 0}, SpacingCase{"Above255", listText(256, 1), -1, -1},
        SpacingCase{"BelowZero", listText(1, -1), -1, -1}),
    [](const testing::TestParamInfo<SpacingCase>& p) { return std::string(p.param.name); });

// A dropped path and the font file it must produce.
struct NameCase {
    const char* drop;
    const char* written;  // nullptr: refused
};

class FontImportName : public testing::TestWithParam<NameCase> {};

TEST_P(FontImportName, NamesTheFontAfterItsFolder) {
    Harness h;
    // The "." entry puts the same valid files in the top folder, so the refused drops fail for
    // want of a font name and not for want of files.
    for (const char* folder : {"FONTBIG", "FONTX", "."}) {
        const std::string at = std::string(folder) == "." ? "" : std::string(folder) + "/";
        h.dir.writeText(at + "LIST.TXT", listText(1, 2));
        h.dir.write(at + "CHAR001.BMP", picture(2, 2, {1, 2, 3, 4}));
    }
    const std::vector<std::string> before = h.dir.files();
    const NameCase& c = GetParam();
    if (!c.written) {
        EXPECT_EQ(h.run(c.drop, "\n"), 1);
        EXPECT_EQ(h.output(), qxtest::fonts::paletteQuestion("palette\\blocks", "FONT.PAL") +
                                  "Importing font...\r\nCannot tell the font's name from here!\r\n"
                                  "Please drop the font's folder (such as FONTBIG) instead.\r\n? ");
        EXPECT_EQ(h.dir.files(), before) << "nothing written";
        return;
    }
    ASSERT_EQ(h.run(c.drop), 0);
    EXPECT_EQ(h.dir.read(c.written), cat({kSignature, Bytes{1, 2, 0, 0}, kRecord2x2, absentRecords(119)}));
    // Exactly one new file: the other folders, though just as valid, are not imported along with
    // the dropped one.
    EXPECT_EQ(h.dir.files().size(), before.size() + 1);
}

// A file inside a folder names the font just as the folder does. The paths contain "/" and ".",
// which GoogleTest does not allow in test names, hence caseName.
INSTANTIATE_TEST_SUITE_P(Drops, FontImportName,
                         testing::Values(NameCase{"FONTBIG", "FONTBIG.0FN"}, NameCase{"FONTBIG/LIST.TXT", "FONTBIG.0FN"},
                                         NameCase{"FONTX", "FONTX.0FN"}, NameCase{"FONTX/CHAR001.BMP", "FONTX.0FN"},
                                         NameCase{"LIST.TXT", nullptr}, NameCase{"CHAR001.BMP", nullptr}),
                         [](const testing::TestParamInfo<NameCase>& p) { return qxtest::caseName(p.param.drop); });

// A bitmap the import must reject, and the text expected after its opening lines.
struct Refusal {
    const char* name;
    Bytes bitmap;
    std::string message;
};

class FontImportRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(FontImportRefusal, KeepsTheOlderFont) {
    Harness h;
    const Bytes older = qxtest::text("the older font");
    h.dir.write("FONTMN2.0FN", older);
    h.dir.writeText("FONTMN2/LIST.TXT", listText(1, 1));
    // Character 1 is valid, so the import fails with work already begun, which is when a partial
    // font could be left behind.
    h.dir.write("FONTMN2/CHAR001.BMP", picture(2, 2, {1, 2, 3, 4}));
    h.dir.write("FONTMN2/CHAR002.BMP", GetParam().bitmap);
    const std::vector<std::string> before = h.dir.files();
    EXPECT_EQ(h.run("FONTMN2", "\n"), 1);
    EXPECT_EQ(qxtest::withoutErrorDetail(h.output()),
              qxtest::fonts::withoutPaletteFile("palette\\blocks", "FONT.PAL", "Importing font...", "the font's characters") +
                  GetParam().message);
    EXPECT_EQ(h.dir.read("FONTMN2.0FN"), older);
    EXPECT_EQ(h.dir.files(), before) << "no partial or scratch file";
}

// 255 x 256 pixels alternating 0 and 1: 65284 glyph bytes, whose literal codes pass 65535.
Bytes noisyPicture() {
    // 65280 pixels and 4 size bytes still fit the 16-bit glyph length, so only the packed form can
    // be too long. Top-bit counts mark runs, which limits a literal group to 127 bytes, so over
    // 500 count bytes are added to the 65284.
    Bytes px(255 * 256);
    // The width is odd, so the alternation carries on across row ends and the pixels hold no run
    // to pack.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i % 2);
    return picture(255, 256, px);
}

const std::string kUnknown = "Unknown error! Operation terminated.\r\n? ";
const std::string kCutShort =
    "Bitmap FONTMN2\\CHAR002.BMP is cut short: the file does not hold its whole picture!\r\nPlease check and try again? ";
// Missing pixels are reported before an oversized glyph: 256 x 256 is 65536 pixels, past the
// 16-bit length, yet with no pixel data it is called cut short, and only the whole picture gives
// the unknown error. The 24-bit case is filled with 0x55, which is 85; the message shows 84, the
// value without its two low bits.
INSTANTIATE_TEST_SUITE_P(
    Bitmaps, FontImportRefusal,
    testing::Values(Refusal{"TwentyFourBitOfAColourNotInThePalette", qxtest::fonts::bmp24(2, 2),
                            "Bitmap FONTMN2\\CHAR002.BMP has colours that are not in the palette the font's characters share!\r\n"
                            "4 pixels are of such colours, the first at x 0, y 0 (from the top left).\r\n"
                            "Its colour is 84,84,84; the nearest the palette has is entry 95, 136,104,140.\r\n"
                            "Please check and try again? "},
                    Refusal{"WidthAbove32767", qxtest::fonts::bmp8Header(32768, 1, 0), kCutShort},
                    Refusal{"HeightAbove32767", qxtest::fonts::bmp8Header(1, 32768, 0), kCutShort},
                    Refusal{"NegativeWidth", qxtest::fonts::bmp8Header(-2, 1, 4), kUnknown},
                    Refusal{"GlyphPastIts16BitLength", qxtest::fonts::bmp8Header(256, 256, 0), kCutShort},
                    Refusal{"GlyphPastIts16BitLengthWhole", picture(256, 256, Bytes(256 * 256, 0)), kUnknown},
                    Refusal{"CodesPastThe16BitLength", noisyPicture(), kUnknown},
                    Refusal{"ShorterThanItsPixels", qxtest::fonts::bmp8Header(64, 100, 22), kCutShort}),
    [](const testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// 120 records: a few present ones of several sizes (one of more than 10000 bytes), the rest absent.
Bytes fullFont() {
    // Indexes count from 0 and file names from 1, so records[40] becomes CHAR041.BMP, which later
    // tests name directly.
    std::vector<Bytes> records(120, kAbsent);
    records[0] = glyphRecord(8, 8, qxtest::fonts::pattern(8, 8, 1));
    records[1] = glyphRecord(3, 5, qxtest::fonts::pattern(3, 5, 2));
    records[40] = glyphRecord(120, 100, qxtest::fonts::pattern(120, 100, 3));
    records[41] = glyphRecord(6, 0, {});
    records[119] = glyphRecord(17, 9, qxtest::fonts::pattern(17, 9, 4));
    return fontFile(9, 98, records);
}

// The glyph bytes of each record of a font file, decoded with the test's own decoder.
std::vector<Bytes> glyphs(const Bytes& font) {
    // One entry per record, in order. For kRecord2x2 the loop reads declared 8 and L 10, then
    // moves on 2 + 2 + 10 = 14 bytes to the next record.
    std::vector<Bytes> out;
    size_t at = 23;
    while (at + 2 <= font.size()) {
        const size_t declared = font[at] | font[at + 1] << 8;
        at += 2;
        if (declared == 0) {
            // The empty entry keeps later records at their positions and marks the character as
            // absent; a picture of height 0 decodes to 4 bytes instead.
            out.emplace_back();
            continue;
        }
        // This second length counts the packed bytes that follow it, while declared counts the
        // bytes they decode to.
        const size_t L = font[at] | font[at + 1] << 8;
        out.push_back(qxtest::referenceRleDecode(font.data() + at + 2, L).out);
        EXPECT_EQ(out.back().size(), declared) << "record " << out.size();
        at += 2 + L;
    }
    return out;
}

TEST(FontRoundTrip, ExportImportGivesTheSameGlyphsAndImportIsStable) {
    const Bytes original = fullFont();
    Harness h;
    h.dir.write("FONT.PAL", kPalette);
    h.dir.write("FONTBIG.0FN", original);
    ASSERT_EQ(h.run("FONTBIG.0FN", "\n"), 0);
    // Taken before the import, as the reference the second export is compared with.
    const auto exported = qxtest::fonts::exportedFiles(h.dir, "FONTBIG.0FN");

    ASSERT_EQ(h.run("FONTBIG"), 0);
    const Bytes rebuilt = h.dir.read("FONTBIG.0FN");
    // Bytes 21 and 22 were AB CD in the original and come back as zeros, so the whole files cannot
    // be equal.
    EXPECT_EQ(Bytes(rebuilt.begin(), rebuilt.begin() + 23), cat({kSignature, Bytes{9, 98, 0, 0}}));
    // Decoded glyphs are compared because the original holds literal-only blocks while the import
    // packs runs, so the same pixels may have different record bytes.
    EXPECT_EQ(glyphs(rebuilt), glyphs(original));

    // From here on the font is the import's own output, so a second export and import must match
    // byte for byte. Dropping one bitmap instead of the folder must give the same font.
    qxtest::fonts::expectStableRoundTrip(h, "FONTBIG.0FN", "FONTBIG", exported, "\n", "FONTBIG/CHAR041.BMP");
}

TEST(FontImport, EditorSavedBitmapsImportTheSame) {
    Harness h;
    h.dir.write("FONT.PAL", kPalette);
    h.dir.write("FONTBIG.0FN", fullFont());
    ASSERT_EQ(h.run("FONTBIG.0FN", "\n"), 0);
    ASSERT_EQ(h.run("FONTBIG"), 0);
    // The baseline comes from bitmaps no editor touched, so any difference below is due to the
    // resaved files.
    const Bytes expected = h.dir.read("FONTBIG.0FN");
    for (const qxtest::Tool* editor : qxtest::fonts::editors()) {
        QX_REQUIRE_TOOL(*editor);
        // Each editor gets a fresh folder, so it works on the converter's own bitmaps and not on
        // those another editor saved.
        Harness e;
        e.dir.write("FONT.PAL", kPalette);
        e.dir.write("FONTBIG.0FN", fullFont());
        ASSERT_EQ(e.run("FONTBIG.0FN", "\n"), 0);
        // These are four of the five present characters; 042, the picture of height 0, is not
        // passed through the editors.
        for (const char* c : {"001", "002", "041", "120"}) {
            const std::string bitmap = std::string("FONTBIG/CHAR") + c + ".BMP";
            ASSERT_TRUE(qxtest::fonts::resave(e.dir, *editor, bitmap)) << editor->name << " " << bitmap;
            // Byte 14 starts the info header's size, which is 40 in the converter's layout.
            // Finding 124 shows that the editor's file really replaced the exported one, without
            // which the comparison would prove nothing.
            if (editor == &qxtest::kImageMagick) {
                EXPECT_EQ(e.dir.read(bitmap)[14], 124) << "ImageMagick's own header";
            }
        }
        ASSERT_EQ(e.run("FONTBIG"), 0) << editor->name << ": " << e.output();
        EXPECT_EQ(e.dir.read("FONTBIG.0FN"), expected) << editor->name;
    }
}

}  // namespace
