// The bonus map image: the whole 64 MB image checked pixel by pixel against hand-built maps and tiles,
// short maps, the tile file question, and names from the map that are not plain file names.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "driver/router.h"
#include "tests/bonus/bonus_fixtures.h"

namespace {

using qxtest::Harness;
using qxtest::le16;
using qxtest::le32;
using qxtest::bonus::Bytes;
using qxtest::bonus::cat;

constexpr size_t kImageBytes = 1078 + size_t{8192} * 8192;

// A map file naming its tile file, then the block of cells at offset 2694.
Bytes mapFile(const std::string& tileFile, const Bytes& block) {
    Bytes head(2694, 0xEE);
    head[90] = static_cast<uint8_t>(tileFile.size());
    std::copy(tileFile.begin(), tileFile.end(), head.begin() + 91);
    return cat({head, block});
}

// A block of runs of at most 127 equal bytes and the final pair, built without the encoder.
Bytes runBlock(const Bytes& data) {
    Bytes codes;
    for (size_t i = 0; i + 1 < data.size();) {
        size_t n = 1;
        while (i + n + 1 < data.size() && n < 127 && data[i + n] == data[i]) ++n;
        codes = cat({codes, Bytes{static_cast<uint8_t>(128 + n), data[i]}});
        i += n;
    }
    codes = cat({codes, Bytes{0, data.back()}});
    return cat({le16(static_cast<uint32_t>(codes.size())), codes});
}

// Every cell value from 0 to 63 in runs of 4 (60 to 63 show tile 0), different in every map row.
Bytes cells() {
    Bytes c(65536);
    for (size_t k = 0; k < c.size(); ++k) c[k] = static_cast<uint8_t>((k / 4 * 7 + k / 256) % 64);
    return c;
}

// Compares the image with the cells drawn with the tiles (cells the map lacks show tile 0).
void expectImage(const Bytes& image, const Bytes& cellValues, const Bytes& tiles, const Bytes& table) {
    ASSERT_EQ(image.size(), kImageBytes);
    const Bytes header = cat({qxtest::text("BM"), le32(static_cast<uint32_t>(kImageBytes)), le32(0), le32(1078), le32(40),
                              le32(8192), le32(8192), le16(1), le16(8), Bytes(24, 0), table});
    ASSERT_TRUE(std::equal(header.begin(), header.end(), image.begin()));
    for (size_t fileRow = 0; fileRow < 8192; ++fileRow) {
        const size_t y = 8191 - fileRow;
        for (size_t x = 0; x < 8192; ++x) {
            const size_t k = y / 32 * 256 + x / 32;
            const uint8_t v = k < cellValues.size() ? cellValues[k] : 0;
            const size_t tile = v < 60 ? v : 0;
            const uint8_t want = tiles[tile * 1024 + y % 32 * 32 + x % 32];
            if (image[1078 + fileRow * 8192 + x] != want) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") of cell " << k << " is "
                              << int(image[1078 + fileRow * 8192 + x]) << ", not " << int(want);
                return;
            }
        }
    }
}

std::string drawingLines() {
    std::string s = "Drawing tile 1\r\n";
    for (int t = 2; t <= 60; ++t) s += "Extracting bonus level image...\nDrawing tile " + std::to_string(t) + " \r\n";
    return s;
}

TEST(BonusMapExport, DrawsEveryCellWithItsTileAndTouchesNoScratchFile) {
    Harness h;
    h.dir.write("BONUSMAP.012", mapFile("BONUSY", runBlock(cells())));
    h.dir.write("BONUSY.000", qxtest::bonus::tileFile(6));
    h.dir.writeText("TEMP.000", "the user's own file");
    h.dir.writeText("TEMP.001", "another of the user's files");
    ASSERT_EQ(h.run("BONUSMAP.012"), 0);
    EXPECT_EQ(h.output(), "Extracting bonus level image...\r\n" + drawingLines());
    expectImage(h.dir.read("BMAP12.BMP"), cells(), qxtest::bonus::allTiles(6), qxtest::tableFor(qxtest::bonus::palette(6)));
    EXPECT_EQ(h.dir.readText("TEMP.000"), "the user's own file");
    EXPECT_EQ(h.dir.readText("TEMP.001"), "another of the user's files");
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"BMAP12.BMP", "BMAP12.GPL", "BMAP12.PAL", "BONUSMAP.012", "BONUSY.000",
                                                       "TEMP.000", "TEMP.001"}));
}

TEST(BonusMapExport, AShortMapIsPaddedWithZero) {
    Bytes few(300);
    for (size_t k = 0; k < few.size(); ++k) few[k] = static_cast<uint8_t>(k % 59 + 1);
    Harness h;
    h.dir.write("BONUSMAP.BMP", mapFile("BONUSY", qxtest::literalBlock(few)));
    h.dir.write("BONUSY.000", qxtest::bonus::tileFile(2));
    ASSERT_EQ(h.run("BONUSMAP.BMP"), 0);
    expectImage(h.dir.read("BMAPMP.BMP"), few, qxtest::bonus::allTiles(2), qxtest::tableFor(qxtest::bonus::palette(2)));
}

const std::string kQuestion = "Please enter file (Including extension) to read bonus level tiles from? ";

TEST(BonusMapExport, AsksForTheTileFileWhenTheNamedOneIsMissing) {
    Harness h;
    h.dir.write("BONUSMAP.001", mapFile("BONUSX", runBlock(cells())));
    h.dir.write("TILES/MINE.000", qxtest::bonus::tileFile(4));
    ASSERT_EQ(h.run("BONUSMAP.001", "TILES\\MINE.000\n"), 0);
    EXPECT_EQ(h.output(), "Extracting bonus level image...\r\nCannot find BONUSX.000\r\n" + kQuestion + drawingLines());
    expectImage(h.dir.read("BMAP01.BMP"), cells(), qxtest::bonus::allTiles(4), qxtest::tableFor(qxtest::bonus::palette(4)));
}

struct NameCase {
    const char* name;
    std::string tileFile;  // the name in the map
    const char* planted;   // where a file of that name would resolve, relative to the run's folder's parent
    std::string shown;     // the name as the message shows it
};

class BonusMapExportNotPlain : public testing::TestWithParam<NameCase> {};

// The map's folder is GAME inside the test folder; a tile file that the name would reach exists there,
// yet the name is taken for missing: the question comes, an empty answer ends the run, nothing is drawn.
TEST_P(BonusMapExportNotPlain, TakesTheNameForMissing) {
    const NameCase& c = GetParam();
    qxtest::TempDir dir;
    dir.write("GAME/BONUSMAP.012", mapFile(c.tileFile, runBlock(cells())));
    dir.write(c.planted, qxtest::bonus::tileFile());
    dir.write("JUNGLE.000", qxtest::bonus::tileFile());  // what the second answer types
    const auto before = dir.files();
    for (const char* answer : {"", "..\\JUNGLE.000"}) {
        std::istringstream in(std::string(answer) + "\n");
        std::ostringstream out;
        qx::Platform platform{qx::HostFs(dir.at("GAME")), qx::ConsoleIo{&in, &out, false}};
        const int status = qx::runProgram(platform, "BONUSMAP.012");
        EXPECT_EQ(out.str().substr(0, out.str().find("? ") + 2),
                  "Extracting bonus level image...\r\nCannot find " + c.shown + "\r\n" + kQuestion);
        if (*answer == 0) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(dir.files(), before);  // nothing drawn anywhere
        } else {
            EXPECT_EQ(status, 0);  // a typed path is the user's own
            EXPECT_TRUE(dir.exists("GAME/BMAP12.BMP"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BonusMapExportNotPlain,
                         testing::Values(NameCase{"ParentFolder", "..\\JUNGLE", "JUNGLE.000", "..\\JUNGLE.000"},
                                         NameCase{"Drive", "C:\\X", "GAME/C:/X.000", "C:\\X.000"},
                                         NameCase{"SubFolder", "SUB/BONUSY", "GAME/SUB/BONUSY.000", "SUB/BONUSY.000"},
                                         NameCase{"ControlBytes", std::string("A\x1B[2J"), "GAME/A\x1B[2J.000", "A?[2J.000"},
                                         // 255 characters and ".000": longer than any name a host takes.
                                         NameCase{"LongerThanAnyName", std::string(255, 'L'), "GAME/L.000",
                                                  std::string(255, 'L') + ".000"}),
                         [](const testing::TestParamInfo<NameCase>& p) { return std::string(p.param.name); });

}  // namespace
