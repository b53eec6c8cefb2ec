// Level map export: the files it writes, the map as Tiled reads it (layers, tilesets, collision
// shapes), and Tiled's rendering of it against the level image export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/tiles_levels/tiled_fixture.h"

namespace {

using nlohmann::json;
using qxtest::Harness;
using qxtest::level::Bytes;

// Looks through the top-level layers only and returns a pointer into `map`, so the map must
// outlive it. Null means no layer has that name.
const json* layerNamed(const json& map, const std::string& name) {
    for (const json& l : map["layers"])
        if (l["name"] == name) return &l;
    return nullptr;
}
// Needs a "name" in each tileset entry. A reference to an external file would have none, which is
// why tiledJson has Tiled embed the tilesets.
const json* tilesetNamed(const json& map, const std::string& name) {
    for (const json& t : map["tilesets"])
        if (t["name"] == name) return &t;
    return nullptr;
}

TEST(LevelMapExport, WritesTheMapAndTheTilesetFolder) {
    Harness h;
    h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
    h.dir.write("BLOCKS.012", qxtest::level::tilesetFile(4));
    ASSERT_EQ(h.run("LEVEL3.012", "4\n"), 0) << h.output();
    EXPECT_EQ(h.output(),
              qxtest::level::kMenu + "Extracting level map...\r\nCreating directory BLOCKS12...\r\nExtracting 240  tiles...\r\n");
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"BLOCKS.012", "BLOCKS12/BACK1-12.BMP", "BLOCKS12/BACK1-12.GPL",
                                                       "BLOCKS12/BACK1-12.PAL", "BLOCKS12/BACK2-12.BMP", "BLOCKS12/BACK2-12.GPL",
                                                       "BLOCKS12/BACK2-12.PAL", "BLOCKS12/BLOCKS12.BMP", "BLOCKS12/BLOCKS12.GPL",
                                                       "BLOCKS12/BLOCKS12.PAL", "BLOCKS12/NUMBERS.BMP", "BLOCKS12/VARIAN12.BMP",
                                                       "LEVEL3.012", "LEVEL312.TMX", "QORVEX.tiled-project"}));
}

// A tileset folder the export cannot write (the sheet's name taken by a folder) stops it before the
// map is replaced: the older map is left as it was.
TEST(LevelMapExport, AFolderItCannotWriteLeavesTheOlderMap) {
    Harness h;
    h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
    h.dir.write("BLOCKS.012", qxtest::level::tilesetFile(1));
    ASSERT_EQ(h.run("LEVEL3.012", "4\n"), 0) << h.output();
    // The designer's map, and a level changed since: a merge would replace the map.
    std::string designers = h.dir.readText("LEVEL312.TMX");
    designers.insert(designers.rfind("</map>"), " <objectgroup id=\"900\" name=\"notes\"/>\n");
    h.dir.writeText("LEVEL312.TMX", designers);
    qxtest::level::Level changed = qxtest::level::sampleLevel();
    changed.mask() = qxtest::level::pattern(1920, 5);
    h.dir.write("LEVEL3.012", changed.file());
    std::filesystem::remove(h.dir.at("BLOCKS12/BLOCKS12.BMP"));
    std::filesystem::create_directories(h.dir.at("BLOCKS12/BLOCKS12.BMP"));
    EXPECT_NE(h.run("LEVEL3.012", "4\n"), 0) << h.output();
    EXPECT_EQ(h.dir.readText("LEVEL312.TMX"), designers);
    EXPECT_FALSE(std::filesystem::exists(h.dir.at("LEVEL312.TMX.BAK")));
}

// The number tiles: 16 x 16 tiles of 32 x 32, each in a grey frame, no two alike.
TEST(LevelMapExport, NumberTilesAreFramedAndAllDifferent) {
    Harness h;
    h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
    h.dir.write("BLOCKS.012", qxtest::level::tilesetFile(1));
    ASSERT_EQ(h.run("LEVEL3.012", "4\n"), 0) << h.output();
    const Bytes bmp = h.dir.read("BLOCKS12/NUMBERS.BMP");
    // 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes make 1078;
    // then one byte per pixel.
    ASSERT_EQ(bmp.size(), 1078u + 512 * 512);
    // The first three palette entries, stored blue, green, red, reserved: 0 is black, 1 white, 2
    // grey.
    EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.begin() + 66), (Bytes{0, 0, 0, 0, 255, 255, 255, 0, 128, 128, 128, 0}));
    // BMP rows run from the bottom up, so picture row 0 is the last one stored. Rows of 512 bytes
    // need no padding.
    auto pixel = [&](int x, int y) { return bmp[1078 + static_cast<size_t>(511 - y) * 512 + static_cast<size_t>(x)]; };
    std::set<Bytes> seen;
    for (int v = 0; v < 256; ++v) {
        // Tile v sits at column v % 16 and row v / 16: tile 37 is in column 5, row 2, so its
        // corner is at (160, 64).
        const int left = 32 * (v % 16), top = 32 * (v / 16);
        Bytes inside;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool frame = x == 0 || y == 0 || x == 31 || y == 31;
                if (frame)
                    EXPECT_EQ(pixel(left + x, top + y), 2) << "tile " << v;
                else
                    inside.push_back(pixel(left + x, top + y));
            }
        // Index 1 is the white of the digits. Without this check a single blank tile would still
        // count as different from the others.
        EXPECT_TRUE(std::count(inside.begin(), inside.end(), 1) > 0) << "tile " << v << " shows nothing";
        // insert reports false in `second` when an equal 30 x 30 inside is already in the set.
        EXPECT_TRUE(seen.insert(inside).second) << "tile " << v << " looks like another";
    }
}

// A sheet already in the folder is the user's: it stays byte for byte, and the variant is made from it.
TEST(LevelMapExport, KeepsASheetThatIsThereAndMakesTheVariantFromIt) {
    Harness h;
    h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
    h.dir.write("BLOCKS.012", qxtest::level::tilesetFile(1));
    Bytes pixels(320 * 192, 127);
    // Mixes in a second colour, so the test also shows that pixels other than 127 stay as they
    // are.
    for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 9;
    const Bytes table = qxtest::tableFor(qxtest::testVgaPalette(5));
    const Bytes sheet = qxtest::bmp8(320, 192, table, pixels);
    h.dir.write("BLOCKS12/BLOCKS12.BMP", sheet);
    ASSERT_EQ(h.run("LEVEL3.012", "4\n"), 0) << h.output();
    EXPECT_EQ(h.dir.read("BLOCKS12/BLOCKS12.BMP"), sheet);
    // Extracting the tileset would have written this background picture; its absence shows the
    // extraction was skipped.
    EXPECT_FALSE(h.dir.exists("BLOCKS12/BACK1-12.BMP"));
    Bytes variant = pixels;
    // The variant differs from the sheet in one colour index, 127 turned into 31, and keeps the
    // sheet's own palette table.
    for (uint8_t& p : variant) p = p == 127 ? 31 : p;
    EXPECT_EQ(h.dir.read("BLOCKS12/VARIAN12.BMP"), qxtest::bmp8(320, 192, table, variant));
}

// A missing tileset is asked for as the level image asks; the map then uses that tileset's folder.
TEST(LevelMapExport, AsksForAnotherTilesetWhenItsOwnIsMissing) {
    Harness h;
    h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
    h.dir.write("BLOCKS.004", qxtest::level::tilesetFile(1));
    // The second typed line answers the question for the extension. The folder takes its number
    // from that answer (BLOCKS04), while the map keeps the level's (LEVEL312).
    ASSERT_EQ(h.run("LEVEL3.012", "4\n.004\n"), 0) << h.output();
    EXPECT_EQ(h.output(), qxtest::level::kMenu +
                              "Extracting level map...\r\nBLOCKS.012 not found!\r\nPlease enter extension of blocks file to use, "
                              "e.g .004? Creating directory BLOCKS04...\r\nExtracting 60  tiles...\r\n");
    EXPECT_TRUE(h.dir.exists("BLOCKS04/VARIAN04.BMP"));
    // One group of 60 tiles, ten to a row, makes a sheet of 320 x 192 pixels.
    EXPECT_NE(h.dir.readText("LEVEL312.TMX").find("<image source=\"BLOCKS04/BLOCKS04.BMP\" width=\"320\" height=\"192\"/>"),
              std::string::npos);
}

// A sheet in the folder that cannot give the variant is refused before anything is written.
TEST(LevelMapExport, RefusesASheetThatIsNot256Colour) {
    Harness h;
    h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
    h.dir.write("BLOCKS.012", qxtest::level::tilesetFile(1));
    // A well-formed 24-bit BMP: a 14-byte file header, the 40-byte info header with its last 24
    // bytes zero, then 320 x 192 x 3 pixel bytes. Rows of 960 bytes need no padding, so the colour
    // depth is what gets it refused.
    Bytes rgb = qxtest::cat({qxtest::text("BM"), qxtest::le32(54 + 320 * 192 * 3), qxtest::le32(0), qxtest::le32(54),
                             qxtest::le32(40), qxtest::le32(320), qxtest::le32(192), qxtest::le16(1), qxtest::le16(24),
                             Bytes(24, 0), Bytes(320 * 192 * 3, 7)});
    h.dir.write("BLOCKS12/BLOCKS12.BMP", rgb);
    EXPECT_EQ(h.run("LEVEL3.012", "4\n\n"), 1);
    EXPECT_NE(h.output().find("Bitmap is not 256 color!"), std::string::npos) << h.output();
    // Neither the number tiles, the variant nor the map may be left behind.
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"BLOCKS.012", "BLOCKS12/BLOCKS12.BMP", "LEVEL3.012"}));
}

// What Tiled reads from the exported map: the layers by the cell rules, the tilesets, the mask as
// collision rectangles.
TEST(LevelMapExport, TiledReadsLayersTilesetsAndCollision) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    // Gids are read back as (tileset, tile) through each tileset's firstgid, as Tiled may number
    // them anew when it saves.
    struct Cell {
        const char* what;
        int x, y;
        // The low byte is the tile number. Beside a real tile other than 0, bit 7 of the high byte
        // picks the variant and bits 0 to 6 go to the high layer; otherwise the high layer gets
        // the whole high byte.
        uint16_t word;
        const char* tileset;  // "tiles" layer: tileset and tile
        int tile;
        int high;  // "high bits" layer: the number tile, -1 for an empty cell
    };
    // Traced for 0x8105: low byte 5 is a real tile, bit 7 is set, so the cell shows variant tile
    // 5, and the remaining 0x01 becomes number tile 1. For 0xFFFF, tile 255 is beyond the 60
    // tiles, so both bytes are shown as number tiles.
    const std::vector<Cell> cells = {
        {"empty cell: tile 0", 0, 0, 0x0000, "BLOCKS12", 0, -1},
        {"tile 5", 1, 0, 0x0005, "BLOCKS12", 5, -1},
        {"tile 5, bit 7: variant", 2, 0, 0x8005, "variant", 5, -1},
        {"tile 5, bits 0 to 6 in the high layer", 3, 0, 0x7F05, "BLOCKS12", 5, 127},
        {"variant with other high bits", 4, 0, 0x8105, "variant", 5, 1},
        {"tile 0 with bit 7: tile 0, whole high byte", 5, 0, 0x8000, "BLOCKS12", 0, 128},
        {"tile 60 of 60: number tile", 6, 0, 0x003C, "cell values", 60, -1},
        {"tile 255 high 0xFF: number tile and high byte", 7, 0, 0xFFFF, "cell values", 255, 255},
        {"bottom right cell", 255, 63, 0x003B, "BLOCKS12", 59, -1},
    };
    qxtest::level::Level level = qxtest::level::sampleLevel();
    for (const Cell& c : cells) qxtest::level::setCell(level, c.x, c.y, c.word);
    // 240 tiles of 8 rows, a byte per row. Clearing the sample's mask leaves just the two rows set
    // below.
    level.mask() = Bytes(1920, 0);
    level.mask()[8 * 3 + 0] = 0xE1;    // tile 3, top row: blocks 0-2 and 7
    level.mask()[8 * 239 + 7] = 0xFF;  // tile 239 (beyond the 60 tiles), bottom row
    Harness h;
    h.dir.write("LEVEL3.012", level.file());
    h.dir.write("BLOCKS.012", qxtest::level::tilesetFile(1));
    ASSERT_EQ(h.run("LEVEL3.012", "4\n"), 0) << h.output();
    const json map = qxtest::tiled::tiledJson(h.dir, "LEVEL312.TMX");
    // tiledJson gives an empty object when Tiled wrote nothing, and the lookups below need these
    // keys to exist.
    ASSERT_TRUE(map.contains("layers"));
    EXPECT_EQ(map["orientation"], "orthogonal");
    EXPECT_EQ(map["width"], 256);
    EXPECT_EQ(map["height"], 64);
    EXPECT_EQ(map["tilewidth"], 32);
    EXPECT_EQ(map["infinite"], false);

    const json* tiles = layerNamed(map, "tiles");
    const json* high = layerNamed(map, "high bits");
    ASSERT_TRUE(tiles && high);
    EXPECT_EQ((*tiles)["visible"], true);
    EXPECT_EQ((*high)["visible"], false);
    // Picks the tileset with the largest firstgid not above the gid. With firstgids 1, 241 and
    // 481, gid 244 is tile 3 of the second. Gid 0, an empty cell, gives "none".
    auto tileOf = [&](int64_t gid) {
        std::pair<std::string, int64_t> best{"none", -1};
        int64_t first = 0;
        for (const json& t : map["tilesets"])
            if (t["firstgid"].get<int64_t>() <= gid && t["firstgid"].get<int64_t>() > first) {
                first = t["firstgid"].get<int64_t>();
                best = {t["name"].get<std::string>(), gid - first};
            }
        return best;
    };
    for (const Cell& c : cells) {
        // Tiled stores cells row by row, so (255, 63) is index 16383.
        const size_t i = static_cast<size_t>(256 * c.y + c.x);
        EXPECT_EQ(tileOf((*tiles)["data"][i].get<int64_t>()), (std::pair<std::string, int64_t>{c.tileset, c.tile})) << c.what;
        const int64_t h8 = (*high)["data"][i].get<int64_t>();
        if (c.high < 0)
            EXPECT_EQ(h8, 0) << c.what;
        else
            EXPECT_EQ(tileOf(h8), (std::pair<std::string, int64_t>{"cell values", c.high})) << c.what;
    }

    const json* blocks = tilesetNamed(map, "BLOCKS12");
    const json* variant = tilesetNamed(map, "variant");
    const json* numbers = tilesetNamed(map, "cell values");
    ASSERT_TRUE(blocks && variant && numbers);
    EXPECT_EQ((*blocks)["firstgid"], 1);
    EXPECT_EQ((*blocks)["image"], "BLOCKS12/BLOCKS12.BMP");
    EXPECT_EQ((*variant)["image"], "BLOCKS12/VARIAN12.BMP");
    EXPECT_EQ((*numbers)["image"], "BLOCKS12/NUMBERS.BMP");
    EXPECT_EQ((*numbers)["tilecount"], 256);

    // The collision rectangles, in pixels of the tile.
    std::map<int, std::vector<std::array<int, 4>>> shapes;
    for (const json& t : (*blocks)["tiles"]) {
        // Tiles may be listed for reasons other than collision, so those without a group are
        // passed over.
        if (!t.contains("objectgroup")) continue;
        for (const json& o : t["objectgroup"]["objects"])
            shapes[t["id"].get<int>()].push_back(
                {o["x"].get<int>(), o["y"].get<int>(), o["width"].get<int>(), o["height"].get<int>()});
    }
    using R = std::vector<std::array<int, 4>>;
    // Blocks are 4 pixels square with the top bit leftmost, and neighbours in a row are joined:
    // 0xE1 gives one rectangle 12 wide at x 0 and one 4 wide at x 28. Row 7 starts at y 28.
    EXPECT_EQ(shapes, (std::map<int, R>{{3, R{{0, 0, 12, 4}, {28, 0, 4, 4}}}, {239, R{{0, 28, 32, 4}}}}));
}

// tmxrasterizer's picture of the map is the level image, pixel for pixel.
struct RenderCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    bool variants;
};
class LevelMapRender : public testing::TestWithParam<RenderCase> {};

TEST_P(LevelMapRender, TmxrasterizerShowsTheLevelImage) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    Harness h;
    // The cells all name real tiles and carry no high bits apart from the variant bit, so neither
    // number tiles nor the hidden layer matter to the picture.
    h.dir.write("LEVEL3.012", qxtest::tiled::realTileLevel(GetParam().variants).file());
    h.dir.write("BLOCKS.012", qxtest::level::tilesetFile(4));
    // Choice 1 writes LEVEL312.BMP, the picture the script compares against.
    ASSERT_EQ(h.run("LEVEL3.012", "1\n"), 0);
    ASSERT_EQ(h.run("LEVEL3.012", "4\n"), 0) << h.output();
    ASSERT_TRUE(qxtest::tiled::tiled(h.dir, "tmxrasterizer --no-smoothing LEVEL312.TMX RENDER.PNG"));
    // Both pictures are turned into RGB first, so a palette or an alpha channel does not count as
    // a difference. The script's exit code carries the result.
    EXPECT_TRUE(qxtest::tiled::python(h.dir, R"(
import sys
from PIL import Image
a = Image.open('LEVEL312.BMP').convert('RGB')
b = Image.open('RENDER.PNG')
print(b.size, b.mode)
sys.exit(0 if a.size == b.size and a.tobytes() == b.convert('RGB').tobytes() else 1)
)"));
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelMapRender,
                         testing::Values(RenderCase{"RealTilesOnly", false}, RenderCase{"WithVariants", true}),
                         [](const testing::TestParamInfo<RenderCase>& i) { return std::string(i.param.name); });

}  // namespace
