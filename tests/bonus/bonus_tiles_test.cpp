// Bonus tiles: the export against hand-built files, the import against hand-built images and blocks,
// round trips, editor-saved images, and every image the import refuses leaving the older file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/bonus/bonus_fixtures.h"
#include "tests/support/tools.h"

namespace {

using qxtest::bmp8;
using qxtest::Harness;
using qxtest::le16;
using qxtest::tableFor;
using qxtest::bonus::Bytes;
using qxtest::bonus::cat;

// Runs the program through Harness and compares its exit status, printed text and files with
// expectations built by the fixtures. An export turns one game file into a folder holding a sky
// image and a tile sheet; an import turns that pair back into a game file. The parameterised
// suites take their rows from the case structs, and plainImages supplies an expected game file
// worked out without the encoder. Refused imports start from a good pair with one image replaced
// or removed, next to an older game file that must survive.
struct ExportCase {
    const char* name;
    const char* file;
    const char* folder;
    // Goes between the dash and the extension of both image names. In these cases it is the first
    // two characters of the file's stem and its last, so CDBONUS2 gives CD2.
    const char* key;
};

class BonusTilesExport : public testing::TestWithParam<ExportCase> {};

TEST_P(BonusTilesExport, WritesSkyAndSheetByteForByte) {
    const ExportCase& c = GetParam();
    Harness h;
    h.dir.write(c.file, qxtest::bonus::tileFile(3));
    ASSERT_EQ(h.run(c.file), 0);
    EXPECT_EQ(h.output(), std::string("Creating directory ") + c.folder + "...\r\nExtracting bonus tiles...\r\n");
    const std::string folder = c.folder, key = c.key;
    const Bytes table = tableFor(qxtest::bonus::palette(3));
    EXPECT_EQ(h.dir.read(folder + "/SKY-" + key + ".BMP"), bmp8(832, 32, table, qxtest::bonus::skyPixels(3)));
    EXPECT_EQ(h.dir.read(folder + "/TILE-" + key + ".BMP"),
              bmp8(320, 192, table, qxtest::bonus::sheetOf(qxtest::bonus::allTiles(3))));
    // The input, the two images and the palette files named after the sky: no scratch file.
    EXPECT_EQ(h.dir.files().size(), 5u);
    EXPECT_TRUE(h.dir.exists(folder + "/SKY-" + key + ".GPL") && h.dir.exists(folder + "/SKY-" + key + ".PAL"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BonusTilesExport,
                         testing::Values(ExportCase{"BonFile", "BONUSY.000", "BONUSY", "BOY"},
                                         ExportCase{"CdbFileKeepsEightCharacters", "CDBONUS2.000", "CDBONUS2", "CD2"},
                                         ExportCase{"OtherExtension", "BONUS1.003", "BONUS1", "BO1"}),
                         [](const testing::TestParamInfo<ExportCase>& p) { return std::string(p.param.name); });

TEST(BonusTilesExport, ShortBlocksComeFromMemoryWithMissingPixelsZero) {
    // A sky of 10 bytes never reaches a spill file; a tile block of 1500 bytes fills one tile and a half.
    Bytes sky = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, tiles(1500);
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(i % 200 + 1);
    Harness h;
    h.dir.write("BONUSY.000", qxtest::bonus::tileFile(sky, qxtest::bonus::palette(), tiles));
    ASSERT_EQ(h.run("BONUSY.000"), 0);
    sky.resize(832 * 32, 0);
    const Bytes table = tableFor(qxtest::bonus::palette());
    EXPECT_EQ(h.dir.read("BONUSY/SKY-BOY.BMP"), bmp8(832, 32, table, sky));
    EXPECT_EQ(h.dir.read("BONUSY/TILE-BOY.BMP"), bmp8(320, 192, table, qxtest::bonus::sheetOf(tiles)));
    EXPECT_EQ(h.dir.files().size(), 5u);
}

// The codes of a run of `count` bytes v, as the encoder writes it: 127 at a time, then the rest.
Bytes runCodes(int count, uint8_t v) {
    Bytes codes;
    // 0xFF is 128 + 127, the longest run one pair can hold. A row of 832 gives six such pairs (762
    // bytes) and leaves 70, written as 198 and the value.
    for (; count >= 127; count -= 127) codes = cat({codes, Bytes{0xFF, v}});
    // A count that divides evenly by 127 leaves nothing here; without the test a code for an empty
    // run would follow.
    if (count > 0) codes = cat({codes, Bytes{static_cast<uint8_t>(128 + count), v}});
    return codes;
}
// The length counts the packed bytes after it, not itself or the pixels they unpack to, and has to
// fit in 16 bits. The sky of plainImages packs to 31 * 14 + 16 = 450 bytes.
Bytes withLength(const Bytes& codes) { return cat({le16(static_cast<uint32_t>(codes.size())), codes}); }

// Images of one value per sky row and per tile, whose blocks are known without the encoder.
struct PlainImages {
    Bytes sky, sheet, gameFile;
};
PlainImages plainImages() {
    PlainImages p;
    Bytes skyCodes, tiles, tileCodes;
    for (int r = 0; r < 32; ++r) {
        p.sky = cat({p.sky, Bytes(832, static_cast<uint8_t>(r))});
        // Every row but the last is one run without a final pair; the last ends the block.
        skyCodes = cat({skyCodes, r < 31 ? runCodes(832, static_cast<uint8_t>(r)) : cat({runCodes(831, 31), Bytes{0, 31}})});
    }
    // 60 tiles of 1024 bytes are the 61440 pixels of the 320 by 192 sheet. Their values, 100 to
    // 159, all differ, so no run can go on from one tile into the next and each tile packs by
    // itself: eight pairs of 127 and one of 8.
    for (int t = 0; t < 60; ++t) {
        tiles = cat({tiles, Bytes(1024, static_cast<uint8_t>(t + 100))});
        tileCodes = cat({tileCodes, runCodes(1024, static_cast<uint8_t>(t + 100))});
    }
    // The filler brings the block from 61440 to 64000 bytes. As in the sky, the last byte is left
    // out of the run and gets the final pair, which is why the run is 2559 long.
    tileCodes = cat({tileCodes, runCodes(2559, 32), Bytes{0, 32}});  // the filler, 2560 blanks
    p.sheet = qxtest::bonus::sheetOf(tiles);
    p.gameFile = cat({withLength(skyCodes), qxtest::bonus::literalBlock(qxtest::bonus::palette(5)), withLength(tileCodes)});
    return p;
}

struct DropCase {
    const char* name;
    const char* folder;
    const char* key;
    const char* dropped;
    const char* output;
};

class BonusTilesImportDrop : public testing::TestWithParam<DropCase> {};

// Images made by hand in a folder: the game file is named after the key, not the folder; only a CD
// key keeps its letters, and the extension is always .000.
TEST_P(BonusTilesImportDrop, BuildsTheFileNamedAfterTheKey) {
    const DropCase& c = GetParam();
    const std::string folder = c.folder, key = c.key;
    const PlainImages p = plainImages();
    const Bytes table = tableFor(qxtest::bonus::palette(5));
    Harness h;
    h.dir.write(folder + "/SKY-" + key + ".BMP", bmp8(832, 32, table, p.sky));
    h.dir.write(folder + "/TILE-" + key + ".BMP", bmp8(320, 192, table, p.sheet));
    ASSERT_EQ(h.run(c.dropped), 0) << h.output();
    EXPECT_EQ(h.output(), "Importing bonus tiles...\r\n");
    EXPECT_EQ(h.dir.read(c.output), p.gameFile);
}

INSTANTIATE_TEST_SUITE_P(Cases, BonusTilesImportDrop,
                         testing::Values(DropCase{"Folder", "BONUSY", "BOY", "BONUSY", "BONUSY.000"},
                                         DropCase{"OtherKeyGivesItsLastCharacter", "X", "XY3", "X/TILE-XY3.BMP", "BONUS3.000"},
                                         DropCase{"CdKeyKeepsItsLetters", "X", "CD4", "X/SKY-CD4.BMP", "CDBONUS4.000"}),
                         [](const testing::TestParamInfo<DropCase>& p) { return std::string(p.param.name); });

class BonusTilesRoundTrip : public testing::TestWithParam<DropCase> {};

// Export, import unchanged, export and import again: the same images and a byte-identical game file.
TEST_P(BonusTilesRoundTrip, GivesTheSameImagesAndGameFile) {
    const DropCase& c = GetParam();
    const std::string folder = c.folder, key = c.key;
    Harness h;
    h.dir.write(c.output, qxtest::bonus::tileFile(7));
    ASSERT_EQ(h.run(c.output), 0);
    const Bytes sky = h.dir.read(folder + "/SKY-" + key + ".BMP"), sheet = h.dir.read(folder + "/TILE-" + key + ".BMP");
    ASSERT_EQ(h.run(c.dropped), 0);
    // The first import is the reference, not the hand-built file, so the test does not require the
    // import to reproduce the fixture's own codes.
    const Bytes imported = h.dir.read(c.output);
    ASSERT_EQ(h.run(c.output), 0);
    EXPECT_EQ(h.dir.read(folder + "/SKY-" + key + ".BMP"), sky);
    EXPECT_EQ(h.dir.read(folder + "/TILE-" + key + ".BMP"), sheet);
    ASSERT_EQ(h.run(c.dropped), 0);
    EXPECT_EQ(h.dir.read(c.output), imported);
}

INSTANTIATE_TEST_SUITE_P(Cases, BonusTilesRoundTrip,
                         testing::Values(DropCase{"Folder", "BONUSY", "BOY", "BONUSY", "BONUSY.000"},
                                         DropCase{"Sky", "BONUSY", "BOY", "BONUSY/SKY-BOY.BMP", "BONUSY.000"},
                                         DropCase{"Sheet", "BONUSY", "BOY", "BONUSY/TILE-BOY.BMP", "BONUSY.000"},
                                         DropCase{"CdFolder", "CDBONUS2", "CD2", "CDBONUS2", "CDBONUS2.000"}),
                         [](const testing::TestParamInfo<DropCase>& p) { return std::string(p.param.name); });

TEST(BonusTilesImport, EditorSavedImagesImportTheSame) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    for (const qxtest::Tool* tool : {&qxtest::kImageMagick, &qxtest::kPillow}) {
        Harness h;
        h.dir.write("BONUSY.000", qxtest::bonus::tileFile(9));
        ASSERT_EQ(h.run("BONUSY.000"), 0);
        ASSERT_EQ(h.run("BONUSY"), 0);
        const Bytes unchanged = h.dir.read("BONUSY.000");
        for (const char* image : {"BONUSY/SKY-BOY.BMP", "BONUSY/TILE-BOY.BMP"}) {
            ASSERT_TRUE(qxtest::resaveBmp(*tool, h.dir.at(image), h.dir.at("saved.bmp"))) << tool->name;
            // The tool saves under a second name so that it does not write over the image it is
            // reading; the rename then replaces the original.
            std::filesystem::rename(h.dir.at("saved.bmp"), h.dir.at(image));
        }
        ASSERT_EQ(h.run("BONUSY/TILE-BOY.BMP"), 0) << tool->name << ": " << h.output();
        EXPECT_EQ(h.dir.read("BONUSY.000"), unchanged) << tool->name;
    }
}

struct FaultCase {
    const char* name;
    const char* image;    // the image put in place (or removed)
    Bytes content;        // empty: the image is missing
    const char* dropped;  // the other image, so the report must name the one at fault
    std::string report;   // what follows "Importing bonus tiles..."
};

// The pixels are all index 9. The product is taken in int32_t before the cast, so sizes must stay
// small; the largest here is 320 * 200 = 64000.
Bytes anImage(int32_t width, int32_t height) {
    return bmp8(width, height, tableFor(qxtest::bonus::palette()), Bytes(static_cast<size_t>(width * height), 9));
}

std::string fileError(const std::string& name, const std::string& what) {
    return "File error!\r\nFile " + name + what + "\r\n? ";
}
const char* const kShort = " is too short and may be wrong type!";
const char* const kLong = " is too long and may be wrong type!";
const char* const kSky = "BONUSY/SKY-BOY.BMP";
const char* const kSheet = "BONUSY/TILE-BOY.BMP";

class BonusTilesImportRefuses : public testing::TestWithParam<FaultCase> {};

// Both images are checked before anything is made: the older game file stays byte for byte and no
// file appears.
TEST_P(BonusTilesImportRefuses, LeavesTheOlderFileAsItWas) {
    const FaultCase& c = GetParam();
    Harness h;
    const Bytes older = qxtest::bonus::tileFile(1);
    h.dir.write("BONUSY.000", older);
    h.dir.write(kSky, anImage(832, 32));
    h.dir.write(kSheet, anImage(320, 192));
    if (c.content.empty())
        std::filesystem::remove(h.dir.at(c.image));
    else
        h.dir.write(c.image, c.content);
    // Taken after the fault is in place, so that a removed image does not count as a change. The
    // list holds names only, hence the separate check of the older file's bytes.
    const auto before = h.dir.files();
    EXPECT_EQ(h.run(c.dropped), 1);
    EXPECT_EQ(h.output(), std::string("Importing bonus tiles...\r\n") + c.report);
    EXPECT_EQ(h.dir.read("BONUSY.000"), older);
    EXPECT_EQ(h.dir.files(), before);
}

const std::string kNot256 = "Bitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\n";
// The program prints these paths with a backslash, while kSky and kSheet use a slash to reach the
// same files in the test folder.
const std::string kSkyName = "BONUSY\\SKY-BOY.BMP", kSheetName = "BONUSY\\TILE-BOY.BMP";
// A named constant because the cut-short case takes two iterators, which must come from the same
// object. Of its 27702 bytes the first 20000 keep the 1078 bytes of headers and colour table and
// 22 whole rows of 832.
const Bytes kFullSky = anImage(832, 32);
// A 24-bit picture in RLE8, a form the reader does not take.
Bytes unreadable(int32_t width, int32_t height) {
    Bytes b = qxtest::bonus::bmp24(width, height);
    // Offset 30 (14 + 16) is the low byte of the compression field; 1 means RLE8, which the format
    // defines for 8-bit pixels only.
    b[30] = 1;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BonusTilesImportRefuses,
    testing::Values(FaultCase{"SkyUnreadable", kSky, unreadable(832, 32), kSheet,
                              kNot256 + "Bitmap " + kSkyName + " is of a depth or compression this import cannot read.\r\n"},
                    FaultCase{"SheetUnreadable", kSheet, unreadable(320, 192), kSky,
                              kNot256 + "Bitmap " + kSheetName + " is of a depth or compression this import cannot read.\r\n"},
                    // The sheet is read by colour against the sky's palette, which lacks this grey.
                    FaultCase{"SheetOfAColourTheSkyLacks", kSheet, qxtest::bonus::bmp24(320, 192), kSky,
                              "Bitmap " + kSheetName + " has colours that are not in the palette of " + kSkyName +
                                  "!\r\n61440 pixels are of such colours, the first at x 0, y 0 (from the top left).\r\n"
                                  "Its colour is 84,84,84; the nearest the palette has is entry 34, 56,84,112.\r\n"
                                  "Please check and try again? "},
                    FaultCase{"SkyNarrower", kSky, anImage(831, 32), kSheet, fileError(kSkyName, kShort)},
                    FaultCase{"SkyLower", kSky, anImage(832, 31), kSheet, fileError(kSkyName, kShort)},
                    FaultCase{"SkyWider", kSky, anImage(833, 32), kSheet, fileError(kSkyName, kLong)},
                    FaultCase{"SkyHigher", kSky, anImage(832, 33), kSheet, fileError(kSkyName, kLong)},
                    FaultCase{"SkyWiderButLower", kSky, anImage(900, 20), kSheet, fileError(kSkyName, kShort)},
                    FaultCase{"SkyCutShort", kSky, Bytes(kFullSky.begin(), kFullSky.begin() + 20000), kSheet,
                              "Bitmap " + kSkyName +
                                  " is cut short: the file does not hold its whole picture!\r\nPlease check and try again? "},
                    FaultCase{"SheetLower", kSheet, anImage(320, 191), kSky, fileError(kSheetName, kShort)},
                    FaultCase{"SheetHigher", kSheet, anImage(320, 200), kSky, fileError(kSheetName, kLong)},
                    FaultCase{"SkyMissing", kSky, Bytes{}, kSheet, fileError(kSkyName, " does not exist!")},
                    FaultCase{"SheetMissing", kSheet, Bytes{}, kSky, fileError(kSheetName, " does not exist!")}),
    [](const testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

}  // namespace
