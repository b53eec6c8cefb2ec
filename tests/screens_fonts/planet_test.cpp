// Level loading image export and import: exact bytes, the name prompt, round trips, editor-saved
// bitmaps, and the refusals that keep the older file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/screens_fonts/fullscreen_fixtures.h"
#include "tests/support/tools.h"

namespace {

using qxtest::Harness;
using qxtest::fullscreen::Bytes;
using qxtest::fullscreen::cat;

// Runs the program on a planet file or a bitmap and compares the result with bytes built in the
// test. The same picture and palette serve both directions, so the bitmap expected from the export
// is also the input of the import. On import the name is the one typed, else the first line of the
// text file beside the picture, else PLANET, and it is stored in capitals. The refusal cases
// expect an older output file to survive.
Bytes planetBitmap() {
    return qxtest::bmp8(64, 55, qxtest::tableFor(qxtest::fullscreen::palette(5)), qxtest::fullscreen::planetPicture());
}

// 109 characters in place of the four of MARS make 4295 + 105 = 4400 bytes, one less than the
// length refused as too long below.
TEST(PlanetExport, WritesThePictureWithTheFilesPalette) {
    // MARS: 2 + 1 + 4 + 768 + 3520 bytes; a name of 109 characters gives the longest file taken.
    for (const std::string& name : {std::string("MARS"), std::string(109, 'Q')}) {
        Harness h;
        h.dir.write("PLANET.003", qxtest::fullscreen::planetFile(name));
        ASSERT_EQ(h.run("PLANET.003"), 0) << name.size();
        EXPECT_EQ(h.output(), "Extracting level loading image...\r\n");
        EXPECT_EQ(h.dir.read("PLANET03.BMP"), planetBitmap());
        EXPECT_EQ(h.dir.readText("PLANET03.TXT"), name + "\r\n") << "the name beside the picture";
        EXPECT_EQ(h.dir.files(),
                  (std::vector<std::string>{"PLANET.003", "PLANET03.BMP", "PLANET03.GPL", "PLANET03.PAL", "PLANET03.TXT"}));
    }
}

TEST(PlanetExport, RefusesFilesOutsideTheLengths) {
    struct Case {
        size_t length;
        const char* message;
    };
    for (const Case& c :
         {Case{4401, " is too long and may be wrong type!"}, Case{4099, " is too short and may be wrong type!"}}) {
        Harness h;
        // A name of one letter gives 4292 bytes, so the resize pads with zeros up to 4401 or cuts
        // the picture's end off at 4099.
        Bytes file = qxtest::fullscreen::planetFile("X");
        file.resize(c.length, 0);
        h.dir.write("PLANET.004", file);
        EXPECT_EQ(h.run("PLANET.004", "\n"), 1);
        EXPECT_EQ(h.output(), std::string("File error!\r\nFile PLANET.004") + c.message + "\r\n? ");
        EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"PLANET.004"}));
    }
}

struct NameCase {
    std::string name;
    std::string typed;
    std::string stored;
    // Without a value no text file is written, while an empty string writes an empty one; both
    // give PLANET when nothing is typed.
    std::optional<std::string> text = std::nullopt;  // PLANET07.TXT beside the picture, if any
};

class PlanetImport : public ::testing::TestWithParam<NameCase> {};

// The bitmap and its text lie in PICS, but PLANET.007 is written to the top of the test folder.
// The output is the same for each case, so the name is asked for even when the text file could
// supply it.
TEST_P(PlanetImport, WritesNamePaletteAndPicture) {
    const NameCase& c = GetParam();
    Harness h;
    h.dir.write("PICS/PLANET07.BMP", planetBitmap());
    if (c.text) h.dir.writeText("PICS/PLANET07.TXT", *c.text);
    ASSERT_EQ(h.run("PICS/PLANET07.BMP", c.typed + "\n"), 0);
    EXPECT_EQ(h.output(), "Importing level loading image PLANET.007\r\nPlanet's name? ");
    EXPECT_EQ(h.dir.read("PLANET.007"), qxtest::fullscreen::planetFile(c.stored));
}

// A typed name loses the spaces around it, but one from the text file keeps its own, such as the
// two inside and the one at the end of "MARS  BASE ". Only the first line of the text counts, with
// or without a line end, and a typed name goes before it.
INSTANTIATE_TEST_SUITE_P(Names, PlanetImport,
                         ::testing::Values(NameCase{"Typed", "MARS", "MARS"}, NameCase{"LowerCaseStoredUpper", "  mars ", "MARS"},
                                           NameCase{"EmptyGivesPlanet", "", "PLANET"},
                                           NameCase{"LongestTheExportTakes", std::string(109, 'z'), std::string(109, 'Z')},
                                           NameCase{"EmptyTakesTheExportedName", "", "MARS BASE", "MARS BASE\r\n"},
                                           NameCase{"ExportedNameEditedInLowerCase", "", "MARS  BASE ",
                                                    "mars  base \nsecond line\n"},
                                           NameCase{"ExportedNameWithoutLineEnd", "", "IO", "IO"},
                                           NameCase{"TypedNameBeforeTheExported", "titan", "TITAN", "MARS BASE\r\n"},
                                           NameCase{"EmptyTextGivesPlanet", "", "PLANET", ""},
                                           NameCase{"EmptyFirstLineGivesPlanet", "", "PLANET", "\r\nMARS\r\n"}),
                         [](const auto& tc) { return tc.param.name; });

// The two characters before the extension are X1, and a 0 in front makes 0X1, so letters are
// carried over as digits are.
TEST(PlanetImportNames, OutputNameFromTheCharactersBeforeTheExtension) {
    Harness h;
    h.dir.write("PLAN-X1.BMP", planetBitmap());
    ASSERT_EQ(h.run("PLAN-X1.BMP", "io\n"), 0);
    EXPECT_EQ(h.dir.read("PLANET.0X1"), qxtest::fullscreen::planetFile("IO"));
}

// The name too: Enter at the question takes the one the export wrote ("MARS BASE" stays, not PLANET).
TEST(PlanetRoundTrip, ExportThenImportGivesTheSameFile) {
    for (const std::string& typed : {std::string("Mars base"), std::string()}) {
        Harness h;
        const Bytes file = qxtest::fullscreen::planetFile("MARS BASE");
        h.dir.write("PLANET.012", file);
        ASSERT_EQ(h.run("PLANET.012"), 0);
        // With the original gone, the file read below can only be the one the import wrote.
        std::filesystem::remove(h.dir.at("PLANET.012"));
        ASSERT_EQ(h.run("PLANET12.BMP", typed + "\n"), 0) << h.output();
        EXPECT_EQ(h.dir.read("PLANET.012"), file) << "typed: " << typed;
    }
}

TEST(PlanetRoundTrip, EditorSavedBitmapsImportTheSame) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    for (const qxtest::Tool* tool : {&qxtest::kImageMagick, &qxtest::kPillow}) {
        Harness h;
        h.dir.write("EXPORTED.BMP", planetBitmap());
        // The editor's copy gets the name the import reads; the bitmap made here stays under
        // another name.
        ASSERT_TRUE(qxtest::resaveBmp(*tool, h.dir.at("EXPORTED.BMP"), h.dir.at("PLANET03.BMP"))) << tool->name;
        ASSERT_EQ(h.run("PLANET03.BMP", "mars\n"), 0) << tool->name;
        EXPECT_EQ(h.dir.read("PLANET.003"), qxtest::fullscreen::planetFile("MARS")) << tool->name;
    }
}

// Each refusal ends the run; the older PLANET.003 stays byte for byte and no partial file is left.
struct RefusalCase {
    std::string name;
    Bytes bitmap;
    std::string typed;
    std::string output;
    std::string text = {};  // PLANET03.TXT, when not empty
};

class PlanetImportRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The first newline ends the name and the second is there for the question after a refusal. The
// name is asked for before any fault of the bitmap is reported.
TEST_P(PlanetImportRefusal, KeepsTheOlderFile) {
    const RefusalCase& c = GetParam();
    Harness h;
    h.dir.write("PLANET03.BMP", c.bitmap);
    if (!c.text.empty()) h.dir.writeText("PLANET03.TXT", c.text);
    EXPECT_EQ(qxtest::fullscreen::runRefused(h, "PLANET03.BMP", c.typed + "\n\n", "PLANET.003"),
              "Importing level loading image PLANET.003\r\nPlanet's name? " + c.output);
}

Bytes fourBitBitmap() {
    Bytes b = planetBitmap();
    // With 256 colours the pixels start at 14 + 40 + 256 * 4 = 1078, or 0x436, so the second byte
    // has to be cleared as well to give 14 + 40 + 16 * 4 = 118. Only header bytes change; the
    // table and pixels stay as they were.
    b[10] = 0x76;  // pixel data at 118, a 16-entry table
    b[11] = 0;
    b[28] = 4;
    b[30] = 2;  // RLE4: a compression the reader does not take
    return b;
}

// The name limit holds for both sources: 110 typed characters are one too many, and the 2000 in
// the text file are refused when nothing is typed. The bitmaps of another size are otherwise good
// 8-bit files, so the size alone stops them.
INSTANTIATE_TEST_SUITE_P(
    Bitmaps, PlanetImportRefusal,
    ::testing::Values(
        RefusalCase{"NameTooLongForTheExport", planetBitmap(), std::string(110, 'A'),
                    "The planet's name is longer than 109 characters!\r\nPlease try a shorter name? "},
        RefusalCase{"ExportedNameTooLong", planetBitmap(), "",
                    "The planet's name is longer than 109 characters!\r\nPlease try a shorter name? ",
                    std::string(2000, 'A') + "\r\n"},
        RefusalCase{
            "OtherSize",
            qxtest::bmp8(64, 56, qxtest::tableFor(qxtest::fullscreen::palette(5)), qxtest::fullscreen::picture(64, 56, 1)),
            "MARS", "The level loading image must be 64x55, 256 color!\r\nBitmap PLANET03.BMP is 64x56.\r\n? "},
        // 320 x 11 holds as many pixels as 64 x 55.
        RefusalCase{
            "SameLengthOtherSize",
            qxtest::bmp8(320, 11, qxtest::tableFor(qxtest::fullscreen::palette(5)), qxtest::fullscreen::picture(320, 11, 1)),
            "MARS", "The level loading image must be 64x55, 256 color!\r\nBitmap PLANET03.BMP is 320x11.\r\n? "},
        RefusalCase{"NotAReadableBitmap", fourBitBitmap(), "MARS",
                    "Bitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\nBitmap PLANET03.BMP is of a depth or "
                    "compression this import cannot read.\r\n"}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
