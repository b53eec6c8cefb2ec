// Menu export and import: exact bytes against fixture files built from literal-only blocks, round trips,
// editor-saved screens, and the size and length rules that keep every later block aligned.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include "tests/screens_fonts/fullscreen_fixtures.h"
#include "tests/support/tools.h"

namespace {

using qxtest::Harness;
using qxtest::fullscreen::Bytes;
using qxtest::fullscreen::cat;
using qxtest::fullscreen::MenuPictures;

// Every file of the folder MENU.
std::vector<std::string> menuFolder(const Harness& h) {
    std::vector<std::string> out;
    for (const std::string& f : h.dir.files())
        if (f.rfind("MENU/", 0) == 0) out.push_back(f.substr(5));
    return out;
}

void writeMenuFolder(Harness& h, const MenuPictures& m) {
    for (const auto& [name, bytes] : qxtest::fullscreen::menuBitmaps(m)) h.dir.write("MENU/" + name, bytes);
}

// ---- Export ----

struct ExportCase {
    std::string name;
    MenuPictures pictures;
    int extraBlocks;  // blocks after the last box
    int written;      // boxes the export writes
};

class MenuExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(MenuExport, WritesEveryPictureByteForByte) {
    const ExportCase& c = GetParam();
    Bytes file = qxtest::fullscreen::menuFile(c.pictures);
    for (int k = 0; k < c.extraBlocks; ++k) file = cat({file, qxtest::literalBlock(qxtest::fullscreen::boxPicture(20 + k))});
    const int blocks = (c.pictures.second ? 10 : 7) + c.pictures.boxes - 1 + c.extraBlocks;
    Harness h;
    h.dir.write("MENU.000", file);
    ASSERT_EQ(h.run("MENU.000"), 0);

    MenuPictures shown = c.pictures;
    shown.boxes = c.written;
    std::string expected =
        "Exporting menu; " + std::to_string(blocks) + "  segments detected...\r\nCreating directory MENU...\r\n";
    std::vector<std::string> names;
    for (const auto& [name, bytes] : qxtest::fullscreen::menuBitmaps(shown)) {
        EXPECT_EQ(h.dir.read("MENU/" + name), bytes) << name;
        names.push_back(name);
        if (name.rfind("EP", 0) != 0) expected += "Writing " + name + "\r\n";
        // A group's palette files are named after its first picture.
        for (const char* first : {"SCR1.BMP", "XMSSCR1.BMP", "DIFF.BMP", "EP01.BMP"})
            if (name == first)
                for (const char* ext : {".GPL", ".PAL"}) names.push_back(name.substr(0, name.size() - 4) + ext);
    }
    expected += "Writing episode screens\r\n";
    EXPECT_EQ(h.output(), expected);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(menuFolder(h), names);
}

INSTANTIATE_TEST_SUITE_P(Files, MenuExport,
                         ::testing::Values(ExportCase{"TwelveBlocksNoSecondScreens", {false, 6}, 0, 6},
                                           ExportCase{"FifteenBlocksWithSecondScreens", {true, 6}, 0, 6},
                                           // The block count alone would take these for files with the second screens.
                                           ExportCase{"ThirteenBlocksSevenBoxes", {false, 7}, 0, 7},
                                           ExportCase{"ElevenBlocksFiveBoxes", {false, 5}, 0, 5},
                                           ExportCase{"SecondScreensAndOneBox", {true, 1}, 0, 1},
                                           ExportCase{"StopsAfterTwelveBoxes", {false, 12}, 2, 12}),
                         [](const auto& tc) { return tc.param.name; });

// A small image block (less than a screen) and one made of runs: the rows come from the decoded bytes
// wherever they are; rows the block does not hold are 0.
TEST(MenuExportRows, ImagesOfAnyDecodedSize) {
    const Bytes shortImage(5000, 9);
    // 64000 bytes of colour 3 as runs: 503 pairs FF 03 and 119 + 128, then the final pair.
    Bytes runs;
    for (int i = 0; i < 503; ++i) runs.insert(runs.end(), {0xFF, 3});
    runs.insert(runs.end(), {0xF6, 3, 0, 3});
    const Bytes runImage = cat({qxtest::le16(static_cast<uint32_t>(runs.size())), runs});
    const Bytes file =
        cat({qxtest::literalBlock(qxtest::fullscreen::palette(1)), qxtest::literalBlock(shortImage), runImage,
             qxtest::literalBlock(qxtest::fullscreen::palette(3)), qxtest::literalBlock(qxtest::fullscreen::screenPicture(5)),
             qxtest::literalBlock(qxtest::fullscreen::palette(4)), qxtest::literalBlock(qxtest::fullscreen::boxPicture(1))});
    Harness h;
    h.dir.write("MENU.000", file);
    ASSERT_EQ(h.run("MENU.000"), 0);
    Bytes firstRows = shortImage;
    firstRows.resize(64000, 0);
    EXPECT_EQ(h.dir.read("MENU/SCR1.BMP"), qxtest::bmp8(320, 200, qxtest::tableFor(qxtest::fullscreen::palette(1)), firstRows));
    EXPECT_EQ(h.dir.read("MENU/SCR2.BMP"),
              qxtest::bmp8(320, 200, qxtest::tableFor(qxtest::fullscreen::palette(1)), Bytes(64000, 3)));
    EXPECT_EQ(h.dir.read("MENU/EP01.BMP"), qxtest::fullscreen::menuBitmaps({false, 1}).back().second);
}

// Up to 11 bytes after the last block are no block: the box list ends with the last block counted.
TEST(MenuExportRows, BytesAfterTheLastBoxAreNoBox) {
    Harness h;
    h.dir.write("MENU.000", cat({qxtest::fullscreen::menuFile({false, 6}), qxtest::le16(9), Bytes(9, 0x41)}));
    ASSERT_EQ(h.run("MENU.000"), 0);
    EXPECT_EQ(h.output().rfind("Exporting menu; 12  segments detected...\r\n", 0), 0u) << h.output();
    EXPECT_FALSE(h.dir.exists("MENU/EP07.BMP"));
    EXPECT_EQ(h.dir.read("MENU/EP06.BMP"), qxtest::fullscreen::menuBitmaps({false, 6}).back().second);
}

// A file that ends inside a group stops with a message; the pictures before stay complete.
TEST(MenuExportRows, FileEndingInsideAGroupStops) {
    Bytes file = qxtest::fullscreen::menuFile({false, 1});
    const Bytes full = file;
    file.resize(full.size() -
                (qxtest::fullscreen::literalPieceBlock(qxtest::fullscreen::rowPieces(qxtest::fullscreen::boxPicture(1), 134, 110))
                     .size() +
                 qxtest::literalBlock(qxtest::fullscreen::palette(4)).size()));
    Harness h;
    h.dir.write("MENU.000", file);
    EXPECT_EQ(h.run("MENU.000", "\n"), 1);
    EXPECT_NE(h.output().find("Writing DIFF.BMP\r\nThe menu file ends before the palette of EP01.BMP!\r\n? "), std::string::npos)
        << h.output();
    EXPECT_EQ(h.dir.read("MENU/DIFF.BMP"), qxtest::fullscreen::menuBitmaps({false, 1})[2].second);
    EXPECT_EQ(menuFolder(h),
              (std::vector<std::string>{"DIFF.BMP", "DIFF.GPL", "DIFF.PAL", "SCR1.BMP", "SCR1.GPL", "SCR1.PAL", "SCR2.BMP"}));
}

// ---- Import ----

struct ImportCase {
    std::string name;
    MenuPictures present;            // the pictures in the folder
    std::vector<std::string> extra;  // pictures the import must leave unread
    MenuPictures imported;
};

class MenuImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(MenuImport, BuildsTheMenuFileFromTheFolder) {
    const ImportCase& c = GetParam();
    for (const char* drop : {"MENU", "MENU/DIFF.BMP", "menu\\ep01.bmp"}) {
        Harness h;
        writeMenuFolder(h, c.present);
        for (const std::string& name : c.extra)
            h.dir.write("MENU/" + name, qxtest::fullscreen::menuBitmaps({false, 1}).back().second);
        ASSERT_EQ(h.run(drop), 0) << drop << h.output();
        EXPECT_EQ(h.dir.read("MENU.000"), qxtest::fullscreen::menuFile(c.imported)) << drop;
        std::string expected =
            "Importing menu...\r\nReading from MENU\\SCR1.BMP\r\nReading from MENU\\SCR2.BMP\r\nReading from "
            "MENU\\XMSSCR1.BMP\r\n";
        if (c.present.second) expected += "Reading from MENU\\XMSSCR2.BMP\r\n";
        expected += "Reading from MENU\\DIFF.BMP\r\nReading from episode screens\r\n";
        if (std::string(drop) == "MENU") {
            EXPECT_EQ(h.output(), expected);
        }
        EXPECT_EQ(h.dir.files().size(), qxtest::fullscreen::menuBitmaps(c.present).size() + c.extra.size() + 1)
            << "no scratch file";
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, MenuImport,
                         ::testing::Values(ImportCase{"SixBoxesTwelveBlocks", {false, 6}, {}, {false, 6}},
                                           ImportCase{"FiveBoxesElevenBlocks", {false, 5}, {}, {false, 5}},
                                           ImportCase{"SecondScreensTwelveBoxes", {true, 12}, {}, {true, 12}},
                                           ImportCase{"MissingSeventhBoxEndsTheList", {false, 6}, {"EP08.BMP"}, {false, 6}},
                                           ImportCase{
                                               "SecondScreenTwoWithoutOneIsUnread", {false, 6}, {"XMSSCR2.BMP"}, {false, 6}}),
                         [](const auto& tc) { return tc.param.name; });

// Pictures of a group after its first are read by colour against the first's palette: a picture
// saved with its table reordered (the same colours) imports as the exported one; one with colours
// the group's palette lacks is refused with their count, and nothing is written.
TEST(MenuImportPalettes, LaterPicturesAreReadByColourAgainstTheFirstsPalette) {
    Harness h;
    writeMenuFolder(h, {false, 6});
    // Entries 0 and 1 swapped, and the pixels renumbered to match (both colours are first in the
    // palette where they stand).
    const Bytes vga = qxtest::fullscreen::palette(1);
    Bytes swapped = vga, pixels = qxtest::fullscreen::screenPicture(2);
    std::swap_ranges(swapped.begin(), swapped.begin() + 3, swapped.begin() + 3);
    for (uint8_t& v : pixels) v = v == 0 ? 1 : v == 1 ? 0 : v;
    ASSERT_NE(std::count(pixels.begin(), pixels.end(), 0), 0);
    h.dir.write("MENU/SCR2.BMP", qxtest::bmp8(320, 200, qxtest::tableFor(swapped), pixels));
    ASSERT_EQ(h.run("MENU"), 0) << h.output();
    EXPECT_EQ(h.dir.read("MENU.000"), qxtest::fullscreen::menuFile({false, 6}));

    Harness other;
    writeMenuFolder(other, {false, 6});
    other.dir.write("MENU.000", qxtest::text("older menu"));
    Bytes foreign = qxtest::tableFor(vga);
    foreign[4 * 7] ^= 0x80;  // entry 7 becomes a colour the group's palette lacks
    Bytes sevens(320 * 200, 1);
    for (size_t i = 0; i < 5; ++i) sevens[320 * 3 + 10 + i] = 7;  // five pixels of it, the first at x 10, y 3
    other.dir.write("MENU/SCR2.BMP", qxtest::bmp8(320, 200, foreign, sevens));
    EXPECT_EQ(other.run("MENU"), 1);
    EXPECT_NE(other.output().find("Bitmap MENU\\SCR2.BMP has colours that are not in the palette of MENU\\SCR1.BMP!\r\n"
                                  "5 pixels are of such colours, the first at x 10, y 3 (from the top left).\r\n"
                                  "Its colour is 104,108,240; the nearest the palette has is entry 31, 148,152,156.\r\n"
                                  "Please check and try again? "),
              std::string::npos)
        << other.output();
    EXPECT_EQ(other.dir.read("MENU.000"), qxtest::text("older menu"));
}

// Each row is a piece of its own: a flat screen gives 199 rows of FF c FF c C2 c and a last row
// FF c FF c C1 c 00 c, where one whole block would run across the rows.
TEST(MenuImportPalettes, EveryRowIsEncodedByItself) {
    Harness h;
    writeMenuFolder(h, {false, 6});
    h.dir.write("MENU/SCR1.BMP", qxtest::bmp8(320, 200, qxtest::tableFor(qxtest::fullscreen::palette(1)), Bytes(64000, 7)));
    ASSERT_EQ(h.run("MENU"), 0);
    Bytes block = qxtest::le16(199 * 6 + 8);
    for (int r = 0; r < 199; ++r) block.insert(block.end(), {0xFF, 7, 0xFF, 7, 0xC2, 7});
    block.insert(block.end(), {0xFF, 7, 0xFF, 7, 0xC1, 7, 0, 7});
    const Bytes expected = qxtest::fullscreen::menuFile({false, 6});
    const size_t at = qxtest::literalBlock(qxtest::fullscreen::palette(1)).size();
    const size_t oldSize =
        qxtest::fullscreen::literalPieceBlock(qxtest::fullscreen::rowPieces(qxtest::fullscreen::screenPicture(1), 320, 200))
            .size();
    EXPECT_EQ(h.dir.read("MENU.000"), cat({Bytes(expected.begin(), expected.begin() + at), block,
                                           Bytes(expected.begin() + at + oldSize, expected.end())}));
}

// A 16-colour dither needs about 85300 bytes of run codes, more than a length word holds; it is stored
// as literal groups (64601 code bytes) and exports as the same picture.
TEST(MenuImportPalettes, DitheredScreenIsStoredAsLiterals) {
    Bytes dither(64000);
    for (size_t i = 0; i < dither.size(); ++i)
        dither[i] = static_cast<uint8_t>(i % 3 == 0 ? (2 * (i / 3)) % 16 : (2 * (i / 3) + 1) % 16);
    Harness h;
    writeMenuFolder(h, {false, 6});
    const Bytes bitmap = qxtest::bmp8(320, 200, qxtest::tableFor(qxtest::fullscreen::palette(1)), dither);
    h.dir.write("MENU/SCR2.BMP", bitmap);
    ASSERT_EQ(h.run("MENU"), 0);
    const Bytes menu = h.dir.read("MENU.000");
    const size_t at =
        qxtest::literalBlock(qxtest::fullscreen::palette(1)).size() +
        qxtest::fullscreen::literalPieceBlock(qxtest::fullscreen::rowPieces(qxtest::fullscreen::screenPicture(1), 320, 200))
            .size();
    EXPECT_EQ(Bytes(menu.begin() + static_cast<std::ptrdiff_t>(at), menu.begin() + static_cast<std::ptrdiff_t>(at + 2)),
              qxtest::le16(64601));

    std::filesystem::remove_all(h.dir.at("MENU"));
    ASSERT_EQ(h.run("MENU.000"), 0);
    EXPECT_EQ(h.dir.read("MENU/SCR2.BMP"), bitmap);
    EXPECT_EQ(h.dir.read("MENU/EP06.BMP"), qxtest::fullscreen::menuBitmaps({false, 6}).back().second);
}

// ---- Import refusals: the size report naming the picture, the older MENU.000 kept byte for byte ----

struct RefusalCase {
    std::string name;
    MenuPictures folder;
    std::string changed;  // the picture removed or replaced
    Bytes replacement;    // empty: removed
    int64_t reportedLength;
};

Bytes wrongSize(int width, int height) {
    return qxtest::bmp8(width, height, qxtest::tableFor(qxtest::fullscreen::palette(1)),
                        qxtest::fullscreen::picture(width, height, 3));
}

class MenuImportRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MenuImportRefusal, ReportsThePictureAndKeepsTheOlderFile) {
    const RefusalCase& c = GetParam();
    Harness h;
    writeMenuFolder(h, c.folder);
    if (c.replacement.empty())
        std::filesystem::remove(h.dir.at("MENU/" + c.changed));
    else
        h.dir.write("MENU/" + c.changed, c.replacement);
    const std::string output = qxtest::fullscreen::runRefused(h, "MENU", "\n", "MENU.000");
    const std::string report = "File " + c.changed + " either doesn't exist or is the wrong size! (It is " +
                               std::to_string(c.reportedLength) +
                               "  bytes long)\r\nThese are the required sizes for bitmaps for the Menu:\r\n"
                               "Main Screens:      320x200, 256 color\r\nDifficulty screen: 320x200, 256 color\r\n"
                               "Episode boxes:     134x110, 256 color\r\n\r\nTry again? ";
    ASSERT_GE(output.size(), report.size());
    EXPECT_EQ(output.substr(output.size() - report.size()), report);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, MenuImportRefusal,
    ::testing::Values(RefusalCase{"MissingMainScreen", {false, 6}, "SCR2.BMP", {}, 0},
                      RefusalCase{"MissingDifficultyScreen", {false, 6}, "DIFF.BMP", {}, 0},
                      RefusalCase{"MissingThirdBox", {false, 6}, "EP03.BMP", {}, 0},
                      // The second main screens go in both or not at all.
                      RefusalCase{"SecondScreenTwoMissing", {true, 6}, "XMSSCR2.BMP", {}, 0},
                      RefusalCase{"SecondScreenTwoWrongSize", {true, 6}, "XMSSCR2.BMP", wrongSize(320, 199), 1078 + 320 * 199},
                      RefusalCase{"SecondScreenOneWrongSize", {true, 6}, "XMSSCR1.BMP", wrongSize(134, 110), 1078 + 136 * 110},
                      // A box from the seventh on that exists with the wrong size is no end of the list.
                      RefusalCase{"SeventhBoxWrongSize", {false, 8}, "EP07.BMP", wrongSize(320, 200), 65078},
                      // Same length, other size: would be stored scrambled.
                      RefusalCase{"ScreenOfTheSameLengthOtherSize", {false, 6}, "SCR2.BMP", wrongSize(640, 100), 65078},
                      RefusalCase{"BoxOfTheSameLengthOtherSize", {false, 6}, "EP02.BMP", wrongSize(136, 110), 16038}),
    [](const auto& tc) { return tc.param.name; });

TEST(MenuImportRefusals, NotAn8BitScreenKeepsTheOlderFile) {
    Harness h;
    writeMenuFolder(h, {false, 6});
    Bytes four = qxtest::fullscreen::menuBitmaps({false, 6})[2].second;  // DIFF.BMP with a 16-entry table
    four[10] = 0x76;
    four[11] = 0;
    h.dir.write("MENU/DIFF.BMP", cat({Bytes(four.begin(), four.begin() + 54), Bytes(64, 0), Bytes(65078 - 118, 1)}));
    const std::string output = qxtest::fullscreen::runRefused(h, "MENU", "", "MENU.000");
    EXPECT_NE(output.find("Bitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\n"), std::string::npos) << output;
}

// ---- Round trips ----

TEST(MenuRoundTrip, ExportThenImportGivesTheSameFile) {
    for (const MenuPictures& m : {MenuPictures{false, 6}, MenuPictures{true, 12}, MenuPictures{false, 7}}) {
        Harness h;
        const Bytes file = qxtest::fullscreen::menuFile(m);
        h.dir.write("MENU.000", file);
        ASSERT_EQ(h.run("MENU.000"), 0);
        std::filesystem::remove(h.dir.at("MENU.000"));
        ASSERT_EQ(h.run("MENU"), 0);
        EXPECT_EQ(h.dir.read("MENU.000"), file) << m.second << " " << m.boxes;
    }
}

// Screens saved by ImageMagick (RLE8, 124-byte header: about 80 KB on disk) and Pillow import the same.
TEST(MenuRoundTrip, EditorSavedPicturesImportTheSame) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    const MenuPictures m{true, 7};
    const Bytes file = qxtest::fullscreen::menuFile(m);
    for (const qxtest::Tool* tool : {&qxtest::kImageMagick, &qxtest::kPillow}) {
        Harness h;
        writeMenuFolder(h, m);
        for (const auto& [name, bytes] : qxtest::fullscreen::menuBitmaps(m)) {
            ASSERT_TRUE(qxtest::resaveBmp(*tool, h.dir.at("MENU/" + name), h.dir.at("saved.bmp"))) << tool->name;
            std::filesystem::rename(h.dir.at("saved.bmp"), h.dir.at("MENU/" + name));
        }
        if (tool == &qxtest::kImageMagick) {
            EXPECT_NE(h.dir.read("MENU/SCR1.BMP").size(), 65078u) << "ImageMagick saved the writer's form";
        }
        ASSERT_EQ(h.run("MENU"), 0) << tool->name << h.output();
        EXPECT_EQ(h.dir.read("MENU.000"), file) << tool->name;
    }
}

}  // namespace
