// Bonus 3D sprites and glyphs: the export of a BONUS.000 built byte by byte, the import of a folder of
// hand-made bitmaps, round trips, editor saves, and the records and bitmaps each side refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/bonus/bonus_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"

namespace {

using qxtest::bmp8;
using qxtest::Harness;
using qxtest::le16;
using qxtest::le32;
using qxtest::bonus::Bytes;
using qxtest::bonus::cat;

const std::string kPlaceholder = "This is a placeholder file. There is no sprite here.'\r\n";
const std::string kPaletteQuestion =
    "Please input name of bonus tile file to use for palette;\r\nIf none, BONUSY.000 will be used instead.\r\n? ";
// The import without BONUSY.000: the question, and the line saying which palette the pictures are read against.
const std::string kImportStart = kPaletteQuestion +
                                 "No palette file BONUSY.000: the bonus sprites are read against the colour table most of "
                                 "them have.\r\nImporting 3D bonus sprites...";

// A picture whose pixels depend on their place; every group has a non-zero pixel except where
// `holes` puts whole groups of 0, and pixel 1 of each group is 0 so a mask byte is not always 15.
Bytes picture(int width, int height, int seed, bool holes = false) {
    Bytes px = qxtest::placePixels(width, height, seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((holes && (x / 4 + y) % 3 == 1) || x % 4 == 1) px[static_cast<size_t>(y * width + x)] = 0;
    return px;
}

// The records as the import writes them.
Bytes emptyRecord() { return cat({le16(0), le16(1), le16(0), le16(0)}); }

// A masked record of the pixels with the mask bytes given by the caller, one per group of 4: the
// groups whose mask byte is not 0 are stored, their pixels 0 to 3 in planes 0 to 3.
Bytes maskedRecord(int width, int height, const Bytes& px, const Bytes& mask) {
    Bytes planes[4];
    for (size_t g = 0; g < mask.size(); ++g)
        if (mask[g] != 0)
            for (size_t j = 0; j < 4; ++j) planes[j].push_back(px[4 * g + j]);
    return cat({le16(static_cast<uint32_t>(width / 4)), le16(static_cast<uint32_t>(height)),
                le16(static_cast<uint32_t>(planes[0].size())), le16(static_cast<uint32_t>(mask.size())), mask, planes[0],
                planes[1], planes[2], planes[3]});
}
// The mask of a picture without holes: pixels 0, 2 and 3 of each group are set and pixel 1 is 0,
// 1 + 4 + 8 = 13 for every group.
Bytes fullMask(int width, int height) { return Bytes(static_cast<size_t>(width / 4 * height), 13); }

Bytes linearRecord(int width, int height, const Bytes& px) {
    return cat({le16(static_cast<uint32_t>(width)), le16(static_cast<uint32_t>(height)), le16(0xFFFF),
                le16(static_cast<uint32_t>(width * height)), px});
}

// A glyph of rows padded to a multiple of 4 with 0; plane j holds padded pixels j, j + 4, ...
Bytes glyphRecord(int width, int height, const Bytes& px) {
    const int padded = (width + 3) / 4 * 4;
    Bytes planes[4];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < padded; ++x) planes[x % 4].push_back(x < width ? px[static_cast<size_t>(y * width + x)] : 0);
    return cat({le16(static_cast<uint32_t>(width)), le16(static_cast<uint32_t>(height)),
                le32(static_cast<uint32_t>(planes[0].size())), planes[0], planes[1], planes[2], planes[3]});
}

struct Pic {
    int width, height;
    Bytes px;
    Bytes mask = {};  // a masked sprite's mask bytes
};

// The fixture: sprite 1 masked with whole groups missing, 2 to 45 empty slots, 46 masked, 47 and 48
// linear (widths that need row padding in a BMP), and two glyphs, one of them padded.
struct SpriteSet {
    std::vector<Pic> sprites;  // width 0: an empty slot
    std::vector<Pic> glyphs;
    Bytes file;
};

SpriteSet spriteSet() {
    SpriteSet s;
    // Groups (x / 4 + y) % 3 == 1 are holes: the second of row 0 and the first of row 1.
    s.sprites.push_back({8, 3, picture(8, 3, 1, true), {13, 0, 0, 13, 13, 13}});
    for (int n = 2; n <= 45; ++n) s.sprites.push_back({0, 0, {}});
    s.sprites.push_back({4, 1, picture(4, 1, 46), fullMask(4, 1)});
    s.sprites.push_back({5, 2, picture(5, 2, 47)});
    s.sprites.push_back({3, 4, picture(3, 4, 48)});
    s.glyphs = {{6, 2, picture(6, 2, 101)}, {4, 1, picture(4, 1, 102)}};
    Bytes records;
    for (size_t i = 0; i < s.sprites.size(); ++i) {
        const Pic& p = s.sprites[i];
        records = cat({records, p.width == 0 ? emptyRecord()
                                : i < 46     ? maskedRecord(p.width, p.height, p.px, p.mask)
                                             : linearRecord(p.width, p.height, p.px)});
    }
    for (const Pic& g : s.glyphs) records = cat({records, glyphRecord(g.width, g.height, g.px)});
    s.file = cat({le16(static_cast<uint32_t>(s.sprites.size() + s.glyphs.size())), le16(static_cast<uint32_t>(s.sprites.size())),
                  records});
    return s;
}

std::string number(size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The folder the export must write, file by file.
std::map<std::string, Bytes> exportedFiles(const SpriteSet& s, const Bytes& table) {
    std::map<std::string, Bytes> files;
    for (size_t i = 0; i < s.sprites.size(); ++i) {
        const Pic& p = s.sprites[i];
        if (p.width == 0)
            files["BONUS/3DSPR-" + number(i + 1) + ".TXT"] = qxtest::text(kPlaceholder);
        else
            files["BONUS/3DSPR-" + number(i + 1) + ".BMP"] = bmp8(p.width, p.height, table, p.px);
    }
    for (size_t i = 0; i < s.glyphs.size(); ++i)
        files["BONUS/3DFNT-" + number(i + 1) + ".BMP"] = bmp8(s.glyphs[i].width, s.glyphs[i].height, table, s.glyphs[i].px);
    return files;
}

// Exports the file with the palette of BONUSY.000, the default answer to the palette question.
int exportWithPalette(Harness& h, const Bytes& file, int paletteSeed) {
    h.dir.write("BONUS.000", file);
    h.dir.write("BONUSY.000", qxtest::bonus::tileFile(paletteSeed));
    return h.run("BONUS.000", "\n");
}

TEST(BonusSpritesExport, WritesEveryRecordByteForByte) {
    const SpriteSet s = spriteSet();
    Harness h;
    ASSERT_EQ(exportWithPalette(h, s.file, 2), 0);
    EXPECT_EQ(h.output(), kPaletteQuestion + "Extracting bonus sprites...\r\nCreating directory BONUS...\r\n");
    const auto expected = exportedFiles(s, qxtest::tableFor(qxtest::bonus::palette(2)));
    for (const auto& [name, content] : expected) EXPECT_EQ(h.dir.read(name), content) << name;
    EXPECT_EQ(h.dir.files().size(), expected.size() + 4);  // the palette files, and the two input files
    EXPECT_TRUE(h.dir.exists("BONUS/BONUS.GPL") && h.dir.exists("BONUS/BONUS.PAL"));
}

TEST(BonusSpritesImport, BuildsTheFileFromAFixtureFolder) {
    const SpriteSet s = spriteSet();
    Harness h;
    for (const auto& [name, content] : exportedFiles(s, qxtest::tableFor(qxtest::bonus::palette(4)))) h.dir.write(name, content);
    ASSERT_EQ(h.run("BONUS"), 0);
    EXPECT_EQ(h.output(), kImportStart + " 48 sprites...");
    EXPECT_EQ(h.dir.read("BONUS.000"), s.file);
}

class BonusSpritesRoundTrip : public testing::TestWithParam<const char*> {};

TEST_P(BonusSpritesRoundTrip, GivesTheSameFile) {
    const SpriteSet s = spriteSet();
    Harness h;
    ASSERT_EQ(exportWithPalette(h, s.file, 2), 0);
    ASSERT_EQ(h.run(GetParam()), 0) << h.output();
    EXPECT_EQ(h.dir.read("BONUS.000"), s.file);
}

INSTANTIATE_TEST_SUITE_P(Dropped, BonusSpritesRoundTrip,
                         testing::Values("BONUS", "BONUS/3DSPR-47.BMP", "BONUS/3DSPR-02.TXT", "BONUS/3DFNT-02.BMP"),
                         [](const testing::TestParamInfo<const char*>& p) { return qxtest::caseName(p.param); });

TEST(BonusSpritesImport, EditorSavedBitmapsImportTheSame) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    const SpriteSet s = spriteSet();
    for (const qxtest::Tool* tool : {&qxtest::kImageMagick, &qxtest::kPillow}) {
        Harness h;
        ASSERT_EQ(exportWithPalette(h, s.file, 2), 0);
        for (const std::string& name : h.dir.files()) {
            if (name.size() < 4 || name.substr(name.size() - 4) != ".BMP") continue;
            ASSERT_TRUE(qxtest::resaveBmp(*tool, h.dir.at(name), h.dir.at("saved.bmp"))) << tool->name << " " << name;
            std::filesystem::rename(h.dir.at("saved.bmp"), h.dir.at(name));
        }
        ASSERT_EQ(h.run("BONUS/3DSPR-01.BMP"), 0) << tool->name << ": " << h.output();
        EXPECT_EQ(h.dir.read("BONUS.000"), s.file) << tool->name;
    }
}

TEST(BonusSpritesImport, MaskedWidthComesBackRoundedUpToFour) {
    // A 6-pixel-wide sprite is stored 8 wide: its two padding columns are part of the picture.
    const Bytes px = picture(6, 2, 5);
    Bytes padded;
    for (int y = 0; y < 2; ++y) padded = cat({padded, Bytes(px.begin() + 6 * y, px.begin() + 6 * y + 6), Bytes{0, 0}});
    Harness h;
    h.dir.write("BONUS/3DSPR-01.BMP", bmp8(6, 2, {}, px));
    ASSERT_EQ(h.run("BONUS"), 0);
    // Group 1 of a row holds pixels 4 and 5 and the padding: only pixel 4 is set.
    EXPECT_EQ(h.dir.read("BONUS.000"), cat({le16(1), le16(1), maskedRecord(8, 2, padded, {13, 1, 13, 1})}));
}

TEST(BonusSpritesImport, AMissingNumberEndsItsKind) {
    // 3DSPR-03 and 3DFNT-03 are never read: 02 is missing in both kinds.
    const Bytes sprite = picture(4, 1, 1), glyph = picture(4, 1, 2);
    Harness h;
    h.dir.write("BONUS/3DSPR-01.BMP", bmp8(4, 1, {}, sprite));
    h.dir.write("BONUS/3DSPR-03.BMP", bmp8(4, 1, {}, picture(4, 1, 3)));
    h.dir.write("BONUS/3DFNT-01.BMP", bmp8(4, 1, {}, glyph));
    h.dir.write("BONUS/3DFNT-03.BMP", bmp8(4, 1, {}, picture(4, 1, 4)));
    ASSERT_EQ(h.run("BONUS"), 0);
    EXPECT_EQ(h.output(), kImportStart + " 1 sprites...");
    EXPECT_EQ(h.dir.read("BONUS.000"), cat({le16(2), le16(1), maskedRecord(4, 1, sprite, {13}), glyphRecord(4, 1, glyph)}));
}

TEST(BonusSpritesImport, AFolderWhoseFirstSlotIsEmptyStandsForItsPlaceholder) {
    const Bytes sprite = picture(4, 2, 1);
    Harness h;
    h.dir.writeText("BONUS/3DSPR-01.TXT", kPlaceholder);
    h.dir.write("BONUS/3DSPR-02.BMP", bmp8(4, 2, {}, sprite));
    ASSERT_EQ(h.run("BONUS"), 0) << h.output();
    EXPECT_EQ(h.dir.read("BONUS.000"), cat({le16(2), le16(2), emptyRecord(), maskedRecord(4, 2, sprite, {13, 13})}));
}

TEST(BonusSpritesExport, ReadsLengthsUnsignedAndKeepsEveryDigitOfLargeNumbers) {
    // A masked sprite whose mask and planes are 32768 bytes long and a linear one of 40000 pixels, then
    // 60 empty slots: the names from 100 on keep their three digits and overwrite nothing.
    const Bytes masked = picture(512, 256, 1), linear = picture(200, 200, 2);
    Bytes records = maskedRecord(512, 256, masked, fullMask(512, 256));
    for (int n = 2; n <= 46; ++n) records = cat({records, emptyRecord()});
    records = cat({records, linearRecord(200, 200, linear)});
    for (int n = 48; n <= 107; ++n) records = cat({records, emptyRecord()});
    const Bytes file = cat({le16(107), le16(107), records});
    Harness h;
    ASSERT_EQ(exportWithPalette(h, file, 0), 0) << h.output();
    const Bytes table = qxtest::tableFor(qxtest::bonus::palette());
    EXPECT_EQ(h.dir.read("BONUS/3DSPR-01.BMP"), bmp8(512, 256, table, masked));
    EXPECT_EQ(h.dir.read("BONUS/3DSPR-47.BMP"), bmp8(200, 200, table, linear));
    for (const char* name : {"BONUS/3DSPR-10.TXT", "BONUS/3DSPR-99.TXT", "BONUS/3DSPR-100.TXT", "BONUS/3DSPR-107.TXT"})
        EXPECT_EQ(h.dir.readText(name), kPlaceholder) << name;
    EXPECT_EQ(h.dir.files().size(), 107u + 4);
    // The import reads up to 99 of them back.
    ASSERT_EQ(h.run("BONUS"), 0);
    EXPECT_EQ(h.dir.read("BONUS.000"), cat({le16(99), le16(99), Bytes(records.begin(), records.end() - 8 * 8)}));
}

TEST(BonusSpritesExport, AGlyphOfWidthZeroComesBackTheSame) {
    const Bytes file = cat({le16(2), le16(1), maskedRecord(4, 1, picture(4, 1, 3), {13}), le16(0), le16(3), le32(0)});
    Harness h;
    ASSERT_EQ(exportWithPalette(h, file, 0), 0);
    EXPECT_EQ(h.dir.read("BONUS/3DFNT-01.BMP"), bmp8(0, 3, qxtest::tableFor(qxtest::bonus::palette()), {}));
    ASSERT_EQ(h.run("BONUS"), 0) << h.output();
    EXPECT_EQ(h.dir.read("BONUS.000"), file);
}

struct ExportFault {
    const char* name;
    Bytes second;        // the record after a good first sprite
    bool glyph;          // the second record is glyph 1 (N = 2, S = 1), else sprite 2 (N = S = 2)
    const char* report;  // the two lines after "Critical error with ..."
};

const Bytes kFirst = maskedRecord(4, 2, picture(4, 2, 9), {13, 13});

class BonusSpritesExportStops : public testing::TestWithParam<ExportFault> {};

TEST_P(BonusSpritesExportStops, NamesTheRecordAndKeepsTheEarlierFiles) {
    const ExportFault& c = GetParam();
    Harness h;
    EXPECT_EQ(exportWithPalette(h, cat({le16(2), le16(c.glyph ? 1 : 2), kFirst, c.second}), 0), 1);
    EXPECT_EQ(h.output(), kPaletteQuestion +
                              "Extracting bonus sprites...\r\nCreating directory BONUS...\r\nCritical error with " +
                              (c.glyph ? "3DFNT-01" : "3DSPR-02") + "!\r\n" + c.report + "\r\n? ");
    EXPECT_EQ(h.dir.read("BONUS/3DSPR-01.BMP"), bmp8(4, 2, qxtest::tableFor(qxtest::bonus::palette()), picture(4, 2, 9)));
    EXPECT_EQ(h.dir.files().size(), 5u);  // with the palette files
}

const char* const kPast = "Record reaches past the end of the file!";
const char* const kSize = "Record has a height of 0 or below or a negative width!";
const char* const kData = "Record describes more pixels than its data holds!";

Bytes header(int a, int h, uint32_t p, uint32_t m) {
    return cat({le16(static_cast<uint32_t>(a) & 0xFFFF), le16(static_cast<uint32_t>(h) & 0xFFFF), le16(p), le16(m)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BonusSpritesExportStops,
    testing::Values(ExportFault{"HeaderPastTheEnd", Bytes{1, 0, 1, 0}, false, kPast},
                    ExportFault{"MaskedDataPastTheEnd", cat({header(1, 1, 1, 1), Bytes{1, 5, 6, 7}}), false, kPast},
                    ExportFault{"LinearDataPastTheEnd", cat({header(2, 2, 0xFFFF, 4), Bytes{1, 2, 3}}), false, kPast},
                    ExportFault{"MoreGroupsThanPlanes", cat({header(1, 2, 1, 2), Bytes{1, 1, 5, 6, 7, 8}}), false, kData},
                    ExportFault{"MaskShorterThanPicture", cat({header(2, 2, 1, 2), Bytes{1, 0, 5, 6, 7, 8}}), false, kData},
                    ExportFault{"LinearShorterThanPicture", cat({header(2, 2, 0xFFFF, 3), Bytes{1, 2, 3}}), false, kData},
                    ExportFault{"MaskedHeightZero", header(1, 0, 0, 0), false, kSize},
                    ExportFault{"LinearNegativeHeight", header(2, -1, 0xFFFF, 0), false, kSize},
                    ExportFault{"MaskedNegativeWidth", header(-1, 1, 0, 0), false, kSize},
                    ExportFault{"LinearNegativeWidth", header(-3, 1, 0xFFFF, 0), false, kSize},
                    ExportFault{"GlyphHeightZero", cat({le16(4), le16(0), le32(0)}), true, kSize},
                    ExportFault{"GlyphNegativeWidth", cat({le16(0xFFFC), le16(1), le32(1), Bytes(4, 1)}), true, kSize},
                    ExportFault{"GlyphMorePixelsThanPlanes", cat({le16(8), le16(2), le32(3), Bytes(12, 1)}), true, kData},
                    ExportFault{"GlyphPastTheEnd", cat({le16(4), le16(2), le32(2), Bytes(7, 1)}), true, kPast}),
    [](const testing::TestParamInfo<ExportFault>& p) { return std::string(p.param.name); });

struct ImportFault {
    const char* name;
    const char* bitmap;  // written into BONUS after 3DSPR-01 ... 3DSPR-46 as placeholders where needed
    Bytes content;
    std::string report;  // what follows "Importing 3D bonus sprites..."
};

class BonusSpritesImportRefuses : public testing::TestWithParam<ImportFault> {};

TEST_P(BonusSpritesImportRefuses, LeavesTheOlderFileAsItWas) {
    const ImportFault& c = GetParam();
    Harness h;
    const Bytes older = spriteSet().file;
    h.dir.write("BONUS.000", older);
    const std::string bitmap = c.bitmap;
    const size_t slot = bitmap.find("3DSPR") != std::string::npos ? std::stoul(bitmap.substr(bitmap.size() - 6, 2)) : 1;
    for (size_t n = 1; n < slot; ++n) h.dir.writeText("BONUS/3DSPR-" + number(n) + ".TXT", kPlaceholder);
    h.dir.write(c.bitmap, c.content);
    const auto before = h.dir.files();
    EXPECT_EQ(h.run(c.bitmap), 1);
    EXPECT_EQ(h.output(), kImportStart + c.report);
    EXPECT_EQ(h.dir.read("BONUS.000"), older);
    EXPECT_EQ(h.dir.files(), before);
}

Bytes filled(int width, int height) { return bmp8(width, height, {}, Bytes(static_cast<size_t>(width * height), 7)); }
std::string tooLarge(const char* name) {
    return std::string("\r\nBitmap BONUS\\") + name + " is too large for its record!\r\n? ";
}
const std::string kNot256 = "\r\nBitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BonusSpritesImportRefuses,
    testing::Values(
        ImportFault{"LinearAbove65535Pixels", "BONUS/3DSPR-47.BMP", filled(256, 256), tooLarge("3DSPR-47.BMP")},
        ImportFault{"MaskAbove65535Groups", "BONUS/3DSPR-01.BMP", filled(1024, 257), tooLarge("3DSPR-01.BMP")},
        // 255 x 257 groups all present: a plane length of 0xFFFF would read back as the linear mark.
        ImportFault{"PlaneLengthOfTheLinearMark", "BONUS/3DSPR-01.BMP", filled(1020, 257), tooLarge("3DSPR-01.BMP")},
        // A set without an 8-bit picture gives no palette to read a 24-bit one against.
        ImportFault{
            "SpriteNot8BitInASetWithoutPalette", "BONUS/3DSPR-01.BMP", qxtest::bonus::bmp24(4, 4),
            kNot256 + "Bitmap BONUS\\3DSPR-01.BMP has no colour table, and no picture of its set is 8-bit to give one.\r\n"},
        ImportFault{"GlyphNot8BitInASetWithoutPalette", "BONUS/3DFNT-01.BMP", qxtest::bonus::bmp24(4, 4),
                    " 0 sprites..." + kNot256 +
                        "Bitmap BONUS\\3DFNT-01.BMP has no colour table, and no picture of its set is 8-bit to give one.\r\n"}),
    [](const testing::TestParamInfo<ImportFault>& p) { return std::string(p.param.name); });

}  // namespace
