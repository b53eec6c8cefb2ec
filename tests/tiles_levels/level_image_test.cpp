// Level image export: each kind of map cell against a fixture level and tileset built from
// literal-only blocks, the exact console lines, and the tileset question.
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/tiles_levels/level_fixture.h"

namespace {

using qxtest::Harness;
using qxtest::level::Bytes;

constexpr int kWidth = 8192, kHeight = 2048;
constexpr size_t kImageLength = 1078 + size_t{kWidth} * kHeight;

// Image pixel (x, y), y = 0 the top row, in the bottom-up file.
uint8_t pixelAt(const Bytes& image, int x, int y) {
    return image[1078 + static_cast<size_t>(kHeight - 1 - y) * kWidth + static_cast<size_t>(x)];
}

Bytes cellOf(const Bytes& image, int cx, int cy) {
    Bytes t(1024);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) t[static_cast<size_t>(32 * r + c)] = pixelAt(image, 32 * cx + c, 32 * cy + r);
    return t;
}

const std::string kFirstLine = "Extracting level image...\r\n";

// The lines once the tileset is open: the heading, tile 1, then each tile number drawn.
std::string drawingLines(int tiles, const std::vector<int>& drawn) {
    std::string head = "Extracting level image...\nExtracting " + std::to_string(tiles) + " tiles...";
    std::string out = head + "\r\nDrawing tile 1\r\n";
    for (int t : drawn) out += head + "\nDrawing tile " + std::to_string(t) + " \r\n";
    return out;
}

struct CellCase {
    const char* what;
    int x, y;
    uint16_t word;
    int tile;      // the tile the cell must show
    bool variant;  // with colour 127 shown as 31
};

TEST(LevelImage, DrawsEveryKindOfCell) {
    const std::vector<CellCase> cases = {
        {"empty cell: background tile 0", 0, 0, 0x0000, 0, false},
        {"index 5, high byte 0x80: the variant", 1, 0, 0x8005, 5, true},
        {"index 5, high byte 0x7F: unchanged", 2, 0, 0x7F05, 5, false},
        {"index 5, other high bits: unchanged", 200, 17, 0x0105, 5, false},
        {"index 0, high byte 0x80: unchanged tile 0", 3, 0, 0x8000, 0, false},
        {"index 240 of 240 tiles: tile 0", 4, 0, 0x00F0, 0, false},
        {"index 255 with 0x80: unchanged tile 0", 5, 0, 0x80FF, 0, false},
        {"the last tile", 6, 0, 0x00EF, 239, false},
        {"first tile of the second group", 0, 63, 0x803C, 60, true},
        {"bottom right cell", 255, 63, 0x0007, 7, false},
    };
    qxtest::level::Level level = qxtest::level::sampleLevel();
    for (const CellCase& c : cases) qxtest::level::setCell(level, c.x, c.y, c.word);
    Harness h;
    h.dir.write("LEVEL0.000", level.file());
    h.dir.write("BLOCKS.000", qxtest::level::tilesetFile(4));
    ASSERT_EQ(h.run("LEVEL0.000", "1\n"), 0);

    // Byte values in the map: 00 01 05 07 3C 7F 80 EF F0 FF; tile numbers are index + 1, up to 240.
    EXPECT_EQ(h.output(), qxtest::level::kMenu + kFirstLine + drawingLines(240, {2, 6, 8, 61, 128, 129, 240}));
    EXPECT_EQ(h.dir.files(),
              (std::vector<std::string>{"BLOCKS.000", "LEVEL0.000", "LEVEL000.BMP", "LEVEL000.GPL", "LEVEL000.PAL"}));

    const Bytes image = h.dir.read("LEVEL000.BMP");
    ASSERT_EQ(image.size(), kImageLength);
    // Header and colour table as the writer lays them out, with the tileset's palette.
    const Bytes header =
        qxtest::cat({qxtest::text("BM"), qxtest::le32(static_cast<uint32_t>(kImageLength)), qxtest::le32(0), qxtest::le32(1078),
                     qxtest::le32(40), qxtest::le32(kWidth), qxtest::le32(kHeight), qxtest::le16(1), qxtest::le16(8),
                     Bytes(24, 0), qxtest::tableFor(qxtest::testVgaPalette(0))});
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 1078), header);

    for (const CellCase& c : cases) EXPECT_EQ(cellOf(image, c.x, c.y), qxtest::level::tile(c.tile, c.variant)) << c.what;
    // Every other cell shows tile 0.
    const Bytes background = qxtest::level::tile(0);
    int others = 0;
    for (int cy = 0; cy < 64; ++cy)
        for (int cx = 0; cx < 256; ++cx) {
            bool listed = false;
            for (const CellCase& c : cases) listed = listed || (c.x == cx && c.y == cy);
            if (listed) continue;
            ++others;
            ASSERT_EQ(cellOf(image, cx, cy), background) << cx << "," << cy;
        }
    EXPECT_EQ(others, 256 * 64 - static_cast<int>(cases.size()));
    // Cell (255, 63) is the last 32 columns of the first 32 rows of the pixel data, bottom row first.
    const Bytes seven = qxtest::level::tile(7);
    for (int fileRow = 0; fileRow < 32; ++fileRow)
        EXPECT_EQ(Bytes(image.begin() + 1078 + fileRow * kWidth + kWidth - 32, image.begin() + 1078 + (fileRow + 1) * kWidth),
                  Bytes(seven.begin() + (31 - fileRow) * 32, seven.begin() + (32 - fileRow) * 32))
            << fileRow;
}

TEST(LevelImage, NamesOnlyTileNumbersThatCanOccur) {
    // An all-zero map draws nothing after tile 1; above 256 a tile number is always named, since a
    // cell's low byte cannot tell.
    struct Case {
        int groups;
        uint16_t word;  // put into cell (9, 9)
        std::vector<int> drawn;
    };
    std::vector<int> above256;
    for (int t = 257; t <= 300; ++t) above256.push_back(t);
    std::vector<int> with256 = {256};
    with256.insert(with256.end(), above256.begin(), above256.end());
    for (const Case& c : {Case{4, 0, {}}, Case{5, 0x00FF, with256}}) {
        qxtest::level::Level level = qxtest::level::sampleLevel();
        qxtest::level::setCell(level, 9, 9, c.word);
        Harness h;
        h.dir.write("LEVEL2.005", level.file());
        h.dir.write("BLOCKS.005", qxtest::level::tilesetFile(c.groups));
        ASSERT_EQ(h.run("LEVEL2.005", "1\n"), 0) << c.groups;
        EXPECT_EQ(h.output(), qxtest::level::kMenu + kFirstLine + drawingLines(60 * c.groups, c.drawn)) << c.groups;
        const Bytes image = h.dir.read("LEVEL205.BMP");
        EXPECT_EQ(cellOf(image, 9, 9), qxtest::level::tile(c.word & 0xFF)) << c.groups;
        EXPECT_EQ(h.dir.files(),
                  (std::vector<std::string>{"BLOCKS.005", "LEVEL2.005", "LEVEL205.BMP", "LEVEL205.GPL", "LEVEL205.PAL"}));
    }
}

TEST(LevelImage, AsksOnceForAnotherTileset) {
    const std::string ask = "BLOCKS.000 not found!\r\nPlease enter extension of blocks file to use, e.g .004? ";
    struct Case {
        const char* what;
        bool emptyBlocks000;  // an empty BLOCKS.000 counts as missing
        const char* answer;
        int status;
        std::string tail;  // what follows the question
        std::vector<std::string> files;
    };
    const std::vector<std::string> noImage = {"BLOCKS.004", "LEVEL0.000"};
    for (const Case& c :
         {Case{"typed extension found",
               false,
               ".004\n",
               0,
               drawingLines(60, {}),
               {"BLOCKS.004", "LEVEL0.000", "LEVEL000.BMP", "LEVEL000.GPL", "LEVEL000.PAL"}},
          Case{"only four characters count",
               true,
               ".004xyz\n",
               0,
               drawingLines(60, {}),
               {"BLOCKS.000", "BLOCKS.004", "LEVEL0.000", "LEVEL000.BMP", "LEVEL000.GPL", "LEVEL000.PAL"}},
          Case{"second miss ends silently", false, ".009\n", 1, "", noImage}, Case{"end of input", false, "", 1, "", noImage}}) {
        Harness h;
        h.dir.write("LEVEL0.000", qxtest::level::sampleLevel().file());
        h.dir.write("BLOCKS.004", qxtest::level::tilesetFile(1));
        if (c.emptyBlocks000) h.dir.write("BLOCKS.000", {});
        EXPECT_EQ(h.run("LEVEL0.000", std::string("1\n") + c.answer), c.status) << c.what;
        EXPECT_EQ(h.output(), qxtest::level::kMenu + kFirstLine + ask + c.tail) << c.what;
        EXPECT_EQ(h.dir.files(), c.files) << c.what;
    }
}

}  // namespace
