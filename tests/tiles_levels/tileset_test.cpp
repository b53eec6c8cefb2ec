// Tileset export and import: exact bytes against fixtures built from literal-only blocks, round trips,
// and sheets saved by real image editors.
#include <gtest/gtest.h>

#include "run/le.h"

#include <filesystem>

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"
#include "tests/support/tools.h"

namespace {

using qxtest::Bytes;
using qxtest::cat;
using qxtest::Harness;

// Tile t of group g: every pixel a function of its place, so any misplacement shows.
Bytes tilePixels(int g, int t) { return qxtest::placePixels(32, 32, 60 * g + t); }

Bytes tilesetFile(int groups, const Bytes& tail = Bytes(4, ' ')) { return qxtest::tilesetFile(groups, tilePixels, tail); }

// The sheet as the export must draw it, top row first.
Bytes sheetPixels(int groups) {
    Bytes px(static_cast<size_t>(320 * 192 * groups));
    for (int g = 0; g < groups; ++g)
        for (int t = 0; t < 60; ++t) {
            Bytes tile = tilePixels(g, t);
            int x0 = 32 * (t % 10), y0 = 32 * (6 * g + t / 10);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    px[static_cast<size_t>((y0 + y) * 320 + x0 + x)] = tile[static_cast<size_t>(32 * y + x)];
        }
    return px;
}

Bytes gradientPixels() {
    Bytes px(32 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 32; ++x) px[static_cast<size_t>(32 * y + x)] = static_cast<uint8_t>(y);
    return px;
}

TEST(TilesetExport, WritesTheThreeBitmapsByteForByte) {
    for (int groups : {1, 4}) {
        Harness h;
        h.dir.write("BLOCKS.003", tilesetFile(groups));
        ASSERT_EQ(h.run("BLOCKS.003"), 0);
        EXPECT_EQ(h.output(), "Creating directory BLOCKS03...\r\nExtracting " + std::to_string(60 * groups) + "  tiles...\r\n");
        EXPECT_EQ(h.dir.read("BLOCKS03/BLOCKS03.BMP"),
                  qxtest::bmp8(320, 192 * groups, qxtest::tableFor(qxtest::testVgaPalette(0)), sheetPixels(groups)));
        EXPECT_EQ(h.dir.read("BLOCKS03/BACK1-03.BMP"),
                  qxtest::bmp8(32, 256, qxtest::tableFor(qxtest::testVgaPalette(1)), gradientPixels()));
        EXPECT_EQ(h.dir.read("BLOCKS03/BACK2-03.BMP"),
                  qxtest::bmp8(32, 256, qxtest::tableFor(qxtest::testVgaPalette(2)), gradientPixels()));
        EXPECT_EQ(h.dir.files().size(), 10u);  // the input, three bitmaps and their palette files: no scratch file
    }
}

// A name of the export held by a folder stops it before any bitmap is written, naming it.
TEST(TilesetExport, ANameTakenByAFolderStopsItBeforeAnythingIsWritten) {
    Harness h;
    h.dir.write("BLOCKS.003", tilesetFile(1));
    std::filesystem::create_directories(h.dir.at("BLOCKS03/BLOCKS03.BMP"));
    EXPECT_EQ(h.run("BLOCKS.003"), 1);
    EXPECT_NE(h.output().find("The name BLOCKS03.BMP is taken by a folder: nothing was written."), std::string::npos)
        << h.output();
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"BLOCKS.003"}));
}

TEST(TilesetExport, IgnoresWhatFollowsTheLastGroup) {
    // 32 bytes of anything after the groups, even an "ok", neither counts nor draws a group; a long
    // block length (32768 and more) is read unsigned, so the count ends.
    Bytes tail = cat({qxtest::text("ok"), qxtest::le16(0x9000), Bytes(28, 0x41)});
    Harness h;
    h.dir.write("BLOCKS.001", tilesetFile(2, tail));
    ASSERT_EQ(h.run("BLOCKS.001"), 0);
    EXPECT_EQ(h.dir.read("BLOCKS01/BLOCKS01.BMP"),
              qxtest::bmp8(320, 384, qxtest::tableFor(qxtest::testVgaPalette(0)), sheetPixels(2)));
}

// Marks followed by empty block lengths count a group every 4 bytes; no group fits in fewer than
// "ok" and 60 lengths, so the count, and the sheet it sizes, stays within what the file holds.
TEST(TilesetExport, ACraftedGroupCountGrowsOnlyWithTheFile) {
    Bytes marks;
    for (int i = 0; i < 3000; ++i) marks = cat({marks, qxtest::text("ok"), qxtest::le16(0)});
    const Bytes crafted = cat({tilesetFile(0, {}), marks, Bytes(40, ' ')});
    const int64_t fits = static_cast<int64_t>(crafted.size()) / 122;
    ASSERT_LT(fits, 3000);
    Harness h;
    h.dir.write("BLOCKS.003", crafted);
    EXPECT_EQ(h.run("BLOCKS.003"), 0);
    EXPECT_EQ(h.output(), "Creating directory BLOCKS03...\r\nExtracting " + std::to_string(60 * fits) + "  tiles...\r\n");
    EXPECT_EQ(std::filesystem::file_size(h.dir.at("BLOCKS03/BLOCKS03.BMP")), static_cast<uintmax_t>(1078 + 320 * 192 * fits));
    // A real tileset's count is untouched, even with its groups packed as tightly as they go.
    Bytes tight = tilesetFile(0, {});
    for (int g = 0; g < 3; ++g) {
        tight = cat({tight, qxtest::text("ok")});
        for (int t = 0; t < 60; ++t) tight = cat({tight, qxtest::literalBlock(Bytes{static_cast<uint8_t>(t)})});
    }
    h.dir.write("BLOCKS.004", cat({tight, Bytes(2, ' ')}));
    EXPECT_EQ(h.run("BLOCKS.004"), 0);
    EXPECT_EQ(h.output(), "Creating directory BLOCKS04...\r\nExtracting 180  tiles...\r\n");
}

TEST(TilesetExport, ShortPaletteStops) {
    Harness h;
    h.dir.write("BLOCKS.002", cat({qxtest::literalBlock(Bytes(700, 1)), Bytes(40, 0)}));
    EXPECT_EQ(h.run("BLOCKS.002", "\n"), 1);
    EXPECT_EQ(h.output(), "Creating directory BLOCKS02...\r\nExtracting 0  tiles...\r\nPalette length error!? ");
}

TEST(TilesetRoundTrip, ImportOfTheUnchangedSheetExportsTheSameBitmaps) {
    Harness h;
    h.dir.write("BLOCKS.003", tilesetFile(2));
    ASSERT_EQ(h.run("BLOCKS.003"), 0);
    Bytes sheet = h.dir.read("BLOCKS03/BLOCKS03.BMP"), back1 = h.dir.read("BLOCKS03/BACK1-03.BMP"),
          back2 = h.dir.read("BLOCKS03/BACK2-03.BMP");
    // Dropping the folder, the sheet or a gradient image all rebuild the tileset.
    for (const char* drop : {"BLOCKS03", "BLOCKS03/BLOCKS03.BMP", "blocks03\\back2-03.bmp"}) {
        std::filesystem::remove(h.dir.at("BLOCKS.003"));
        ASSERT_EQ(h.run(drop), 0) << drop;
        EXPECT_EQ(h.output(), "Importing level tiles...\r\n") << drop;
        Bytes rebuilt = h.dir.read("BLOCKS.003");
        EXPECT_EQ(Bytes(rebuilt.end() - 4, rebuilt.end()), Bytes(4, ' ')) << drop;
        std::filesystem::remove_all(h.dir.at("BLOCKS03"));
        ASSERT_EQ(h.run("BLOCKS.003"), 0);
        EXPECT_EQ(h.dir.read("BLOCKS03/BLOCKS03.BMP"), sheet);
        EXPECT_EQ(h.dir.read("BLOCKS03/BACK1-03.BMP"), back1);
        EXPECT_EQ(h.dir.read("BLOCKS03/BACK2-03.BMP"), back2);
    }
    EXPECT_EQ(h.dir.files(),
              (std::vector<std::string>{"BLOCKS.003", "BLOCKS03/BACK1-03.BMP", "BLOCKS03/BACK1-03.GPL", "BLOCKS03/BACK1-03.PAL",
                                        "BLOCKS03/BACK2-03.BMP", "BLOCKS03/BACK2-03.GPL", "BLOCKS03/BACK2-03.PAL",
                                        "BLOCKS03/BLOCKS03.BMP", "BLOCKS03/BLOCKS03.GPL", "BLOCKS03/BLOCKS03.PAL"}));
}

// The tileset an import must write for a sheet: palettes, then per group "ok" and 60 tiles cut from
// the given image rows (bands of 32 rows, top to bottom), then the tail.
Bytes expectedImport(const Bytes& sheetTopDown, const std::vector<std::vector<int>>& bandRows, const Bytes& bg1,
                     const Bytes& bg2) {
    Bytes f = cat(
        {qxtest::referenceRleBlock(qxtest::testVgaPalette(0)), qxtest::referenceRleBlock(bg1), qxtest::referenceRleBlock(bg2)});
    for (const auto& group : bandRows) {
        f = cat({f, qxtest::text("ok")});
        for (int top : group)
            for (int c = 0; c < 10; ++c) {
                Bytes tile(1024);
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 32; ++x)
                        tile[static_cast<size_t>(32 * y + x)] = sheetTopDown[static_cast<size_t>((top + y) * 320 + 32 * c + x)];
                f = cat({f, qxtest::referenceRleBlock(tile)});
            }
    }
    return cat({f, qxtest::tilesetTail(static_cast<int>(bandRows.size()))});
}

Bytes stripes(int height) {
    Bytes px(static_cast<size_t>(320 * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 320; ++x) px[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>((y * 5 + x / 3) % 256);
    return px;
}

struct SheetCase {
    int height;
    std::vector<std::vector<int>> bands;  // top image row of each band read, per group
};

TEST(TilesetImport, CutsSheetsOfEveryHeightIntoGroups) {
    std::vector<int> six = {0, 32, 64, 96, 128, 160};
    auto shifted = [](std::vector<int> v, int by) {
        for (int& r : v) r += by;
        return v;
    };
    for (const SheetCase& c :
         {SheetCase{192, {six}}, SheetCase{200, {six}}, SheetCase{100, {{0, 32, 64, 64, 64, 64}}},
          SheetCase{768, {six, shifted(six, 192), shifted(six, 384), shifted(six, 576)}},
          SheetCase{960, {six, shifted(six, 192), shifted(six, 384), shifted(six, 576), shifted(six, 768)}}}) {
        Harness h;
        Bytes px = stripes(c.height);
        h.dir.write("IN/BLOCKS07.BMP", qxtest::bmp8(320, c.height, qxtest::tableFor(qxtest::testVgaPalette(0)), px));
        h.dir.write("IN/BACK1-07.BMP", qxtest::bmp8(32, 256, qxtest::tableFor(qxtest::testVgaPalette(5)), gradientPixels()));
        ASSERT_EQ(h.run("IN/BLOCKS07.BMP"), 0) << c.height;
        EXPECT_EQ(h.output(), "Importing level tiles...\r\nCouldn't find IN\\BACK2-07.BMP using default palette...\r\n");
        EXPECT_EQ(h.dir.read("BLOCKS.007"), expectedImport(px, c.bands, qxtest::testVgaPalette(5), Bytes(768, 32))) << c.height;
        EXPECT_FALSE(h.dir.exists("IN/BACK2-07.BMP"));
    }
}

TEST(TilesetImport, RefusedImagesLeaveTheOlderTilesetAlone) {
    Bytes older = tilesetFile(1);
    Bytes table = qxtest::tableFor(qxtest::testVgaPalette(0));
    Bytes fourBit = cat({qxtest::text("BM"), qxtest::le32(200), qxtest::le32(0), qxtest::le32(118), Bytes(180, 0)});
    struct Refusal {
        const char* file;
        Bytes content;
        std::string message;
    };
    const std::string notEight = "Importing level tiles...\r\nBitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\n";
    const std::string unreadable = " is of a depth or compression this import cannot read.\r\n";
    const std::string sheetSize =
        "Importing level tiles...\r\nThe tile sheet must be 320 pixels wide and at least 32 rows high!\r\n";
    // No BMP to the reader (its first bytes are not "BM"), so its fields are all there is: 41 bytes
    // claiming 134217760 x 256 pixels (found by fuzzing: the picture was made before any check).
    Bytes hugeGradient = cat({qxtest::text("XM"), qxtest::le32(9270), qxtest::le32(0), qxtest::le32(1078), qxtest::le32(40),
                              qxtest::le32(0x08000020), qxtest::le32(256), qxtest::le16(1), qxtest::le16(8), Bytes(13, 0)});
    for (const Refusal& r : {Refusal{"BLOCKS01.BMP", fourBit, notEight + "Bitmap BLOCKS01\\BLOCKS01.BMP" + unreadable},
                             Refusal{"BACK1-01.BMP", fourBit, notEight + "Bitmap BLOCKS01\\BACK1-01.BMP" + unreadable},
                             Refusal{"BACK1-01.BMP", hugeGradient,
                                     "Importing level tiles...\r\nUnknown error! Operation terminated.\r\nBitmap of 134217760 x "
                                     "256 pixels: larger than any picture the program reads\r\n? "},
                             Refusal{"BLOCKS01.BMP", qxtest::bmp8(320, 31, table, Bytes(320 * 31, 1)),
                                     sheetSize + "Bitmap BLOCKS01\\BLOCKS01.BMP is 320x31.\r\n? "},
                             Refusal{"BLOCKS01.BMP", qxtest::bmp8(316, 192, table, Bytes(316 * 192, 1)),
                                     sheetSize + "Bitmap BLOCKS01\\BLOCKS01.BMP is 316x192.\r\n? "},
                             Refusal{"BLOCKS01.BMP", qxtest::bmp8(324, 192, table, Bytes(324 * 192, 1)),
                                     sheetSize + "Bitmap BLOCKS01\\BLOCKS01.BMP is 324x192.\r\n? "}}) {
        Harness h;
        h.dir.write("BLOCKS.001", older);
        h.dir.write("BLOCKS01/BLOCKS01.BMP", qxtest::bmp8(320, 192, table, stripes(192)));
        h.dir.write("BLOCKS01/BACK1-01.BMP", qxtest::bmp8(32, 256, table, gradientPixels()));
        h.dir.write(std::string("BLOCKS01/") + r.file, r.content);
        EXPECT_EQ(h.run("BLOCKS01", "\n"), 1) << r.file;
        EXPECT_EQ(h.output(), r.message) << r.file;
        EXPECT_EQ(h.dir.read("BLOCKS.001"), older);
        EXPECT_EQ(h.dir.files().size(), 3u) << "no partial or temporary file";
    }
}

// A gradient of another height than the export's 256 rows has no colour a row: its colour table is
// the background palette, as only the table was ever read.
TEST(TilesetImport, GradientOfAnotherHeightGivesItsColourTable) {
    Harness h;
    const Bytes table = qxtest::tableFor(qxtest::testVgaPalette(1));
    h.dir.write("BLOCKS01/BLOCKS01.BMP", qxtest::bmp8(320, 192, table, stripes(192)));
    h.dir.write("BLOCKS01/BACK1-01.BMP", qxtest::bmp8(32, 255, qxtest::tableFor(qxtest::testVgaPalette(3)), Bytes(32 * 255, 0)));
    ASSERT_EQ(h.run("BLOCKS01", "\n"), 0) << h.output();
    const Bytes game = h.dir.read("BLOCKS.001");
    const size_t first = 2 + qx::getU16(game.data());
    const Bytes second(game.begin() + static_cast<std::ptrdiff_t>(first + 2),
                       game.begin() + static_cast<std::ptrdiff_t>(first + 2 + qx::getU16(game.data() + first)));
    EXPECT_EQ(qxtest::referenceRleDecode(second).out, qxtest::testVgaPalette(3));
}

TEST(TilesetImport, GradientNameLeadsToAMissingSheet) {
    Harness h;
    h.dir.write("BLOCKS05/BACK1-05.BMP", qxtest::bmp8(32, 256, Bytes(1024, 0), gradientPixels()));
    EXPECT_EQ(h.run("BLOCKS05/BACK1-05.BMP", "\n"), 1);
    EXPECT_EQ(h.output(), "File error!\r\nFile BLOCKS05\\BLOCKS05.BMP does not exist!\r\n? ");
    EXPECT_FALSE(h.dir.exists("BLOCKS05/BLOCKS05.BMP"));
}

// Sheets saved by image editors import to the same tileset as the exported sheet.
TEST(TilesetImport, EditorSavedSheetsImportTheSame) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    Harness h;
    h.dir.write("BLOCKS.004", tilesetFile(2));
    ASSERT_EQ(h.run("BLOCKS.004"), 0);
    ASSERT_EQ(h.run("BLOCKS04"), 0);
    const Bytes expected = h.dir.read("BLOCKS.004");
    const std::string sheet = h.dir.at("BLOCKS04/BLOCKS04.BMP");
    std::vector<std::string> saves;
    saves.push_back("/usr/bin/convert '" + sheet + "' '" + h.dir.at("magick.bmp") + "'");
    saves.push_back("/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])\" '" +
                    sheet + "' '" + h.dir.at("pil.bmp") + "'");
    for (const std::string& save : saves) {
        ASSERT_EQ(qxtest::shell(save), 0) << save;
        std::string saved = save.find("convert") != std::string::npos ? "magick.bmp" : "pil.bmp";
        std::filesystem::rename(h.dir.at(saved), sheet);
        std::filesystem::remove(h.dir.at("BLOCKS.004"));
        ASSERT_EQ(h.run("BLOCKS04/BLOCKS04.BMP"), 0) << save;
        EXPECT_EQ(h.dir.read("BLOCKS.004"), expected) << save;
    }
}

}  // namespace

namespace {

using qxtest::Bytes;
using qxtest::Harness;

// A sheet re-saved by an editor that sorts or rebuilds its colour table (netpbm, ImageMagick's
// -type Palette) shows the same colours: the level palette keeps its order, so the sprites and the
// panel, drawn with it by index, keep every pixel's colour. The tileset comes back byte for byte.
TEST(TilesetImport, ASortedTableKeepsTheLevelPaletteOrder) {
    QX_REQUIRE_TOOL(qxtest::kNetpbm);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    for (const char* resave : {"/usr/bin/bmptopnm S > S.ppm && /usr/bin/ppmtobmp S.ppm > S && rm S.ppm",
                               "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                               "Image.open(sys.argv[1]).convert('RGB').quantize(256).save(sys.argv[1])\" S"}) {
        SCOPED_TRACE(resave);
        Harness h;
        h.dir.write("BLOCKS.003", tilesetFile(1));
        h.dir.write("SPRITES.003", qxtest::text("sprites drawn with the level palette"));
        ASSERT_EQ(h.run("BLOCKS.003"), 0);
        const Bytes exported = h.dir.read("BLOCKS03/BLOCKS03.BMP");
        ASSERT_EQ(h.run("BLOCKS03"), 0);
        const Bytes reference = h.dir.read("BLOCKS.003");  // the unchanged sheet's import
        std::string command = resave;
        const std::string sheet = "'" + h.dir.at("BLOCKS03/BLOCKS03.BMP") + "'";
        for (size_t at = 0; (at = command.find(" S", at)) != std::string::npos; at += sheet.size())
            command.replace(at + 1, 1, sheet);
        ASSERT_EQ(qxtest::shell(command), 0) << command;
        const Bytes saved = h.dir.read("BLOCKS03/BLOCKS03.BMP");
        ASSERT_NE(Bytes(saved.begin() + 54, saved.begin() + 54 + 1024), Bytes(exported.begin() + 54, exported.begin() + 1078))
            << "the editor changed the table";
        ASSERT_EQ(h.run("BLOCKS03/BLOCKS03.BMP"), 0);
        EXPECT_EQ(h.output(), "Importing level tiles...\r\n") << "no palette change to report";
        EXPECT_EQ(h.dir.read("BLOCKS.003"), reference);
    }
}

// A sheet whose colours changed gives a new level palette, and a line names the game files here
// that draw with it.
TEST(TilesetImport, ANewColourChangesThePaletteAndNamesTheFilesDrawnWithIt) {
    Harness h;
    h.dir.write("BLOCKS.000", tilesetFile(1));
    for (const char* other : {"SPRITES.000", "PANEL.000", "FONTS.000"}) h.dir.write(other, qxtest::text("drawn with it"));
    ASSERT_EQ(h.run("BLOCKS.000"), 0);
    Bytes sheet = h.dir.read("BLOCKS00/BLOCKS00.BMP");
    sheet[54 + 4 * 9] = 0, sheet[54 + 4 * 9 + 1] = 252, sheet[54 + 4 * 9 + 2] = 0;  // a green the level palette lacks
    h.dir.write("BLOCKS00/BLOCKS00.BMP", sheet);
    ASSERT_EQ(h.run("BLOCKS00"), 0);
    EXPECT_EQ(h.output(),
              "Importing level tiles...\r\nThe palette of BLOCKS.000 changes; SPRITES.000, PANEL.000, FONTS.000 draw with it "
              "too.\r\n");
    // The rebuilt level palette shows the new colour: the export draws the sheet with it.
    ASSERT_EQ(h.run("BLOCKS.000"), 0);
    EXPECT_EQ(h.dir.read("BLOCKS00/BLOCKS00.BMP"), sheet);
}

}  // namespace
