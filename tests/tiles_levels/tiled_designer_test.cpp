// The level map as a designer meets it in Tiled: collision as one rectangle per solid area, the map's
// own description of itself (properties), which level it is and which tileset it was made with, the
// collision's level, the lines for what the import ignores, Tiled's project command, and a re-export
// that merges into the designer's map.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "tests/tiles_levels/tiled_fixture.h"
#include "tiles_levels/tiled_map.h"

namespace {

using nlohmann::json;
using qxtest::Harness;
using qxtest::level::Bytes;

using qxtest::tiled::expectSameSegments;
using qxtest::tiled::exportMap;

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

const json* named(const json& list, const std::string& name) {
    for (const json& l : list)
        if (l["name"] == name) return &l;
    return nullptr;
}
std::string property(const json& j, const std::string& name) {
    if (!j.contains("properties")) return "(none)";
    const json* p = named(j["properties"], name);
    return p ? (*p)["value"].get<std::string>() : "(none)";
}

// A mask drawn by hand as an 8 x 8 grid of '#' (set) and '.' (clear).
std::array<uint8_t, 8> rows(const std::array<const char*, 8>& grid) {
    std::array<uint8_t, 8> r{};
    for (size_t y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (grid[y][x] == '#') r[y] = static_cast<uint8_t>(r[y] | (0x80 >> x));
    return r;
}

// ---- One rectangle per solid area --------------------------------------------------------------

TEST(MapCollision, SolidAreasAreOneRectangleEach) {
    using R = std::vector<qx::MaskRect>;
    struct Case {
        const char* what;
        std::array<const char*, 8> grid;
        R rects;  // x, y, width, height in blocks
    };
    const std::vector<Case> cases = {
        {"empty", {"........", "........", "........", "........", "........", "........", "........", "........"}, R{}},
        {"solid",
         {"########", "########", "########", "########", "########", "########", "########", "########"},
         R{{0, 0, 8, 8}}},
        {"top half",
         {"########", "########", "########", "########", "........", "........", "........", "........"},
         R{{0, 0, 8, 4}}},
        {"right column and a dot",
         {".......#", ".......#", "...#...#", ".......#", "........", "........", "........", "........"},
         R{{7, 0, 1, 4}, {3, 2, 1, 1}}},
        {"a wider row below stops the rectangle",
         {"..####..", "..####..", "########", "........", "........", "........", "........", "........"},
         R{{2, 0, 4, 2}, {0, 2, 8, 1}}},
        {"steps",
         {"#.......", "##......", "###.....", "####....", "#####...", "######..", "#######.", "########"},
         R{{0, 0, 1, 1}, {0, 1, 2, 1}, {0, 2, 3, 1}, {0, 3, 4, 1}, {0, 4, 5, 1}, {0, 5, 6, 1}, {0, 6, 7, 1}, {0, 7, 8, 1}}},
        {"two posts",
         {"#......#", "#......#", "#......#", "#......#", "#......#", "#......#", "#......#", "#......#"},
         R{{0, 0, 1, 8}, {7, 0, 1, 8}}},
    };
    for (const Case& c : cases) {
        const std::array<uint8_t, 8> r = rows(c.grid);
        EXPECT_EQ(qx::maskRectangles(r.data()), c.rects) << c.what;
    }
}

// Any mask: the rectangles cover exactly its set bits, none twice.
TEST(MapCollision, RectanglesCoverEveryMaskExactlyOnce) {
    std::mt19937 random(7);
    for (int n = 0; n < 5000; ++n) {
        std::array<uint8_t, 8> r{};
        const int kind = n % 3;  // noise, blocks of repeated rows, sparse
        for (size_t y = 0; y < 8; ++y) {
            const uint8_t v = static_cast<uint8_t>(random());
            r[y] = kind == 0 ? v : kind == 1 ? (y % 3 == 0 || y == 0 ? v : r[y - 1]) : static_cast<uint8_t>(v & random());
        }
        std::array<int, 64> covered{};
        for (const qx::MaskRect& m : qx::maskRectangles(r.data()))
            for (int y = m.y; y < m.y + m.height; ++y)
                for (int x = m.x; x < m.x + m.width; ++x) ++covered[static_cast<size_t>(8 * y + x)];
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(covered[static_cast<size_t>(i)], (r[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1)
                << "mask " << n << " block " << i;
    }
}

// 45 tiles with a mask, as a level has them: 30 solid, 10 half blocks, 5 slopes. One rectangle per
// row run (the export before) gave 30 x 8 + 10 x 4 + 5 x 8 = 320 objects; Tiled reads 80, and the
// import gives the same mask bytes back.
TEST(MapCollision, ARealSizedLevelHasOneObjectPerArea) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    qxtest::level::Level level = qxtest::tiled::realTileLevel(false);
    Bytes mask(1920, 0);
    for (int t = 0; t < 45; ++t)
        for (int r = 0; r < 8; ++r) {
            uint8_t& b = mask[static_cast<size_t>(8 * (t + 10) + r)];
            b = t < 30 ? 0xFF : t < 40 ? (r < 4 ? 0xFF : 0) : static_cast<uint8_t>(0xFF << (7 - r));
        }
    level.mask() = mask;
    Harness h;
    exportMap(h, level, 4);
    const json map = qxtest::tiled::tiledJson(h.dir, "LEVEL312.TMX");
    const json* sheet = named(map["tilesets"], "BLOCKS12");
    ASSERT_TRUE(sheet);
    size_t objects = 0, tiles = 0;
    for (const json& t : (*sheet)["tiles"])
        if (t.contains("objectgroup")) {
            ++tiles;
            objects += t["objectgroup"]["objects"].size();
        }
    EXPECT_EQ(tiles, 45u);
    EXPECT_EQ(objects, 80u);
    for (const json& t : (*sheet)["tiles"])
        if (t["id"] == 10) {
            EXPECT_EQ(t["objectgroup"]["objects"][0]["width"], 32);
        }
    level.mask() = Bytes(1920, 0x5A);  // the import must bring the exported mask back
    h.dir.write("LEVEL3.012", level.file());
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << h.output();
    EXPECT_EQ(qxtest::level::parseLevel(h.dir.read("LEVEL3.012")).level.seg[3], mask);
}

// ---- The map explains itself, and says which level it is -----------------------------------------

TEST(MapProperties, TiledReadsTheLevelTheTilesetAndADescriptionOfEachPart) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    Harness h;
    exportMap(h, qxtest::level::sampleLevel());
    const json map = qxtest::tiled::tiledJson(h.dir, "LEVEL312.TMX");
    EXPECT_EQ(property(map, "level"), "LEVEL3.012");
    EXPECT_EQ(property(map, "tileset"), "BLOCKS.012");
    EXPECT_NE(property(map, "about").find("rebuilds the level"), std::string::npos);
    for (const char* layer : {"tiles", "high bits"}) {
        const json* l = named(map["layers"], layer);
        ASSERT_TRUE(l) << layer;
        EXPECT_NE(property(*l, "about"), "(none)") << layer;
    }
    EXPECT_EQ((*named(map["layers"], "high bits"))["opacity"], 0.5);
    EXPECT_EQ((*named(map["layers"], "tiles"))["opacity"], 1);
    for (const char* ts : {"BLOCKS12", "variant", "cell values"}) {
        const json* t = named(map["tilesets"], ts);
        ASSERT_TRUE(t) << ts;
        EXPECT_NE(property(*t, "about"), "(none)") << ts;
    }
    EXPECT_EQ(property(*named(map["tilesets"], "BLOCKS12"), "level"), "LEVEL3.012");
}

// A sheet of 960 rows in the folder holds 300 tiles: the map says so, and the variant and number
// tiles start after them.
TEST(MapProperties, TileCountIsTheSheets) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    Harness h;
    h.dir.write("BLOCKS12/BLOCKS12.BMP",
                qxtest::bmp8(320, 960, qxtest::tableFor(qxtest::testVgaPalette(5)), Bytes(320 * 960, 9)));
    const qxtest::level::Level level = qxtest::tiled::realTileLevel(true);
    exportMap(h, level, 4);
    const json map = qxtest::tiled::tiledJson(h.dir, "LEVEL312.TMX");
    EXPECT_EQ((*named(map["tilesets"], "BLOCKS12"))["tilecount"], 300);
    EXPECT_EQ((*named(map["tilesets"], "variant"))["firstgid"], 301);
    EXPECT_EQ((*named(map["tilesets"], "cell values"))["firstgid"], 601);
    h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.012"), level);
}

// The map names its level: under any name, and as Tiled saves it in JSON, the question's default is
// that level.
TEST(MapProperties, TheLevelComesFromTheMapUnderAnyName) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    const qxtest::level::Level level = qxtest::tiled::realTileLevel(true);
    Harness h;
    exportMap(h, level);
    ASSERT_TRUE(qxtest::tiled::resave(h.dir, "LEVEL312.TMX", "LEVEL377.JSON"));
    h.dir.writeText("LEVEL399.TMX", h.dir.readText("LEVEL312.TMX"));
    for (const char* name : {"LEVEL399.TMX", "LEVEL377.JSON"}) {
        h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
        ASSERT_EQ(h.run(name, "\n"), 0) << name << ": " << h.output();
        EXPECT_NE(h.output().find("if none then the default LEVEL3.012 will be used."), std::string::npos) << h.output();
        expectSameSegments(h.dir.read("LEVEL3.012"), level);
    }
}

// The router's test for a map under a name it does not know.
TEST(MapProperties, LevelNamedByMapReadsTheProperty) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    Harness h;
    exportMap(h, qxtest::level::sampleLevel());
    ASSERT_TRUE(qxtest::tiled::resave(h.dir, "LEVEL312.TMX", "SAVED.TMJ"));
    auto level = [](const std::string& text) { return qx::levelNamedByMap(Bytes(text.begin(), text.end())); };
    EXPECT_EQ(level(h.dir.readText("LEVEL312.TMX")), "LEVEL3.012");
    EXPECT_EQ(level(h.dir.readText("SAVED.TMJ")), "LEVEL3.012");
    EXPECT_EQ(level("<?xml version=\"1.0\"?><map width=\"2\"><properties><property name=\"other\" value=\"x\"/>"
                    "</properties></map>"),
              std::nullopt);
    EXPECT_EQ(level("<map><properties><property name=\"level\" value=\"LEVEL1.004\"/></properties>"), std::nullopt);
    EXPECT_EQ(level("{\"properties\": [{\"name\": \"level\", \"type\": \"string\", \"value\": \"LEVEL1.004\"}]}"), "LEVEL1.004");
    EXPECT_EQ(level("BM\x36\x04 not a map"), std::nullopt);
    // A NUL byte, where the XML parser would stop, makes it no map, as the import refuses it.
    EXPECT_EQ(level(std::string("<map><properties><property name=\"level\" value=\"LEVEL1.004\"/></properties></map>") + '\0' +
                    "<more/>"),
              std::nullopt);
    EXPECT_EQ(level(""), std::nullopt);
}

// A map made with BLOCKS.012 imported into LEVEL3.013, drawn with BLOCKS.013: the question, No by
// default.
TEST(MapProperties, AnotherTilesetAsksFirstDefaultNo) {
    const qxtest::level::Level level = qxtest::tiled::realTileLevel(true);
    Harness h;
    exportMap(h, level);
    const Bytes other = qxtest::level::sampleLevel().file();
    h.dir.write("LEVEL3.013", other);
    const std::string question =
        "LEVEL3.013 is drawn with BLOCKS.013, but this map was made with BLOCKS.012.\r\nImport it anyway, Y/N? ";
    EXPECT_EQ(h.run("LEVEL312.TMX", "LEVEL3.013\n\n"), 1);
    EXPECT_NE(h.output().find("? " + question), std::string::npos) << h.output();
    EXPECT_EQ(h.output().substr(h.output().size() - question.size()), question);
    EXPECT_EQ(h.dir.read("LEVEL3.013"), other);
    ASSERT_EQ(h.run("LEVEL312.TMX", "LEVEL3.013\ny\n"), 0) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.013"), level);
    // Its own tileset asks nothing.
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0);
    EXPECT_EQ(h.output().find("Y/N"), std::string::npos) << h.output();
}

// ---- Collision stays in its level ----------------------------------------------------------------

// The sheet's tileset moved to a file of its own (as Tiled's "Export Tileset As" does), with or
// without the export's "level" property.
std::string withSheetInFile(Harness& h, bool keepLevel) {
    std::string tmx = h.dir.readText("LEVEL312.TMX");
    const size_t from = tmx.find(" <tileset firstgid=\"1\""), to = tmx.find("</tileset>", from) + 10;
    std::string body = tmx.substr(from + 1, to - from - 1);
    body.replace(0, body.find('>'),
                 "<tileset version=\"1.8\" name=\"BLOCKS12\" tilewidth=\"32\" tileheight=\"32\" "
                 "tilecount=\"60\" columns=\"10\"");
    body = replaceAll(body, "source=\"BLOCKS12/", "source=\"../BLOCKS12/");
    if (!keepLevel) body = replaceAll(body, "<property name=\"level\" value=\"LEVEL3.012\"/>", "");
    h.dir.writeText("TS/SHEET.TSX", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body + "\n");
    return tmx.replace(from, to - from, " <tileset firstgid=\"1\" source=\"TS/SHEET.TSX\"/>");
}

TEST(MapCollisionScope, AMaskFromAnotherLevelsTilesetFileIsNamed) {
    struct Case {
        const char* what;
        bool keepLevel;
        const char* into;
        const char* line;  // "" for none
    };
    const std::vector<Case> cases = {
        {"the level's own file", true, "\n", ""},
        {"another level's file", true, "LEVEL3.013\ny\n",
         "The mask comes from tileset file \"TS/SHEET.TSX\", which is not LEVEL3.013's own (it is LEVEL3.012's): each "
         "level whose map uses that file gets this mask; embed the tileset to keep a level's own.\r\n"},
        {"a file that names no level", false, "\n",
         "The mask comes from tileset file \"TS/SHEET.TSX\", which is not LEVEL3.012's own (it names no level): each "
         "level whose map uses that file gets this mask; embed the tileset to keep a level's own.\r\n"},
    };
    for (const Case& c : cases) {
        Harness h;
        exportMap(h, qxtest::level::sampleLevel());
        h.dir.write("LEVEL3.013", qxtest::level::sampleLevel().file());
        h.dir.writeText("LEVEL312.TMX", withSheetInFile(h, c.keepLevel));
        ASSERT_EQ(h.run("LEVEL312.TMX", c.into), 0) << c.what << ": " << h.output();
        if (*c.line)
            EXPECT_NE(h.output().find(c.line), std::string::npos) << c.what << ": " << h.output();
        else
            EXPECT_EQ(h.output().find("The mask comes from"), std::string::npos) << c.what << ": " << h.output();
    }
}

// ---- Named lines for what the import does not read -------------------------------------------------

TEST(MapIgnores, EachHasItsLine) {
    struct Case {
        const char* what;
        std::function<std::string(std::string)> edit;
        std::string line;
        std::array<uint8_t, 8> tile4;  // tile 4's mask rows after the import
    };
    const auto shape = [](const std::string& attrs) {
        return [attrs](std::string s) {
            return replaceAll(s, "<tile id=\"4\">\n   <objectgroup draworder=\"index\">\n",
                              "<tile id=\"4\">\n   <objectgroup draworder=\"index\">\n    <object id=\"9\" x=\"0\" "
                              "y=\"28\" width=\"32\" height=\"4\" " +
                                  attrs + "/>\n");
        };
    };
    const std::array<uint8_t, 8> kept{0xFF, 0, 0, 0, 0, 0, 0, 0}, withBottom{0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
    const std::vector<Case> cases = {
        {"a tile property",
         [](std::string s) {
             return replaceAll(
                 s, "<tile id=\"4\">\n",
                 "<tile id=\"4\">\n   <properties><property name=\"solid\" type=\"bool\" value=\"true\"/></properties>\n");
         },
         "Tile property \"solid\" of tileset \"BLOCKS12\" ignored (tile 4): only collision shapes set mask bits.\r\n", kept},
        {"an offset of the tiles layer",
         [](std::string s) { return replaceAll(s, "name=\"tiles\"", "name=\"tiles\" offsetx=\"16\" offsety=\"-2.5\""); },
         "Layer \"tiles\" is offset by 16, -2.5 pixels, which the import ignores: each cell stays in its column and row.\r\n",
         kept},
        {"a hidden shape", shape("visible=\"0\""),
         "Tile 4 of BLOCKS12: a hidden shape ignored, only the shapes shown set mask bits.\r\n", kept},
        {"a typed shape", shape("type=\"oneway\""),
         "Tile 4 of BLOCKS12: a shape of type \"oneway\" counted as solid, the mask has one kind of block only.\r\n", withBottom},
        {"a shape with a class (Tiled 1.9)", shape("class=\"ladder\""),
         "Tile 4 of BLOCKS12: a shape of type \"ladder\" counted as solid, the mask has one kind of block only.\r\n", withBottom},
    };
    for (const Case& c : cases) {
        qxtest::level::Level level = qxtest::level::sampleLevel();
        level.mask() = Bytes(1920, 0);
        level.mask()[8 * 4] = 0xFF;
        Harness h;
        exportMap(h, level);
        h.dir.writeText("LEVEL312.TMX", c.edit(h.dir.readText("LEVEL312.TMX")));
        ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << c.what << ": " << h.output();
        EXPECT_NE(h.output().find("Importing level map...\r\n" + c.line), std::string::npos) << c.what << ": " << h.output();
        const Bytes mask = qxtest::level::parseLevel(h.dir.read("LEVEL3.012")).level.seg[3];
        EXPECT_EQ(Bytes(mask.begin() + 32, mask.begin() + 40), Bytes(c.tile4.begin(), c.tile4.end())) << c.what;
    }
}

// Tile 0 with bit 7 set looks like sky; a tile painted over it is refused naming the cell, and the
// message says what to do.
TEST(MapIgnores, AHiddenHighBitSaysToEraseIt) {
    qxtest::level::Level level = qxtest::level::sampleLevel();
    qxtest::level::setCell(level, 6, 2, 0x8000);
    Harness h;
    exportMap(h, level);
    std::string tmx = h.dir.readText("LEVEL312.TMX");
    const size_t data = tmx.find("<data encoding=\"csv\">\n") + 22;
    size_t at = data;
    for (int i = 0; i < 256 * 2 + 6; ++i) at = tmx.find(',', at) + 1;
    tmx.replace(at, 1, "6");  // tile 5 painted on cell (6, 2)
    h.dir.writeText("LEVEL312.TMX", tmx);
    EXPECT_EQ(h.run("LEVEL312.TMX", "\n\n"), 1);
    EXPECT_NE(h.output().find("Cannot import LEVEL312.TMX: layer \"high bits\" cell (6, 2): the value 128 cannot be stored "
                              "beside a tile, which leaves bits 0 to 6 (use the variant tile for bit 7): erase the cell on the "
                              "\"high bits\" layer, or give it a value of 0 to 127.\r\n"),
              std::string::npos)
        << h.output();
}

// ---- One key to the game: Tiled's project file ------------------------------------------------------

// The command as Tiled runs it: %mapfile the map's path in quotes, %mappath its folder as the working
// folder, the line split into words as Qt splits it (quotes group).
TEST(MapProject, TheCommandRebuildsTheLevelAsTiledRunsIt) {
    const qxtest::level::Level level = qxtest::tiled::realTileLevel(true);
    Harness h;
    exportMap(h, level);
    const json project = json::parse(h.dir.readText("QORVEX.tiled-project"));
    ASSERT_EQ(project["commands"].size(), 1u);
    const json& command = project["commands"][0];
    EXPECT_EQ(command["enabled"], true);
    EXPECT_EQ(command["saveBeforeExecute"], true);
    EXPECT_EQ(command["showOutput"], true);
    EXPECT_EQ(command["command"], "qorvex");
    EXPECT_EQ(project["folders"], json::array({"."}));

    h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
    const std::string mapFile = h.dir.at("LEVEL312.TMX");
    std::string args = command["arguments"].get<std::string>(), dir = command["workingDirectory"].get<std::string>();
    args = replaceAll(args, "%mapfile", "\"" + mapFile + "\"");
    dir = replaceAll(dir, "%mappath", h.dir.path());
    ASSERT_EQ(args, "--defaults \"" + mapFile + "\"");
    // Tiled leaves the command's input open and never writes to it: --defaults answers each
    // question with its default instead of waiting (a wait would reach the time limit).
    ASSERT_EQ(qxtest::shell("cd / && cd '" + dir + "' && sleep 3 | timeout 2 '" + qxtest::binaryPath() + "' " + args +
                            " > .console 2>&1"),
              0)
        << h.dir.readText(".console");
    EXPECT_NE(h.dir.readText(".console").find("Importing level map..."), std::string::npos);
    expectSameSegments(h.dir.read("LEVEL3.012"), level);
}

TEST(MapProject, AProjectFileThatIsThereIsKept) {
    Harness h;
    h.dir.writeText("QORVEX.tiled-project", "{\"commands\": [], \"folders\": [\"mine\"]}\n");
    exportMap(h, qxtest::level::sampleLevel());
    EXPECT_EQ(h.dir.readText("QORVEX.tiled-project"), "{\"commands\": [], \"folders\": [\"mine\"]}\n");
}

// ---- A re-export merges into the designer's map -----------------------------------------------

// The designer's additions to an exported map: an object layer with a spawn point, a map property, a
// property on the tiles layer and on a tile, a collision shape on tile 250 (no mask tile).
std::string designersEdit(std::string tmx) {
    tmx = replaceAll(tmx, " </properties>\n <tileset firstgid=\"1\"",
                     "  <property name=\"author\" value=\"Mo &amp; Jo\"/>\n </properties>\n <tileset firstgid=\"1\"");
    tmx = replaceAll(tmx, "<tile id=\"4\">\n",
                     "<tile id=\"4\">\n   <properties><property name=\"kind\" value=\"lava\"/></properties>\n");
    tmx = replaceAll(tmx, "  <image source=\"BLOCKS12/BLOCKS12.BMP\" width=\"320\" height=\"768\"/>\n",
                     "  <image source=\"BLOCKS12/BLOCKS12.BMP\" width=\"320\" height=\"768\"/>\n  <tile id=\"250\"><objectgroup>"
                     "<object id=\"1\" x=\"0\" y=\"0\" width=\"4\" height=\"4\"/></objectgroup></tile>\n");
    const size_t tilesLayer = tmx.find("<layer id=\"1\" name=\"tiles\"");
    tmx.insert(tmx.find("<data", tilesLayer), "<properties>\n   <property name=\"mine\" value=\"yes\"/>\n  </properties>\n  ");
    tmx.insert(tmx.find("</map>"),
               " <objectgroup id=\"7\" name=\"spawns\">\n  <object id=\"3\" name=\"start\" x=\"64\" y=\"96\">"
               "<point/></object>\n </objectgroup>\n");
    return tmx;
}

// Exported, edited by the designer, rewritten in a layer format; then the level changes (cells and
// mask) and is exported again. The map has the new level and keeps every edit and its format.
class MapMerge : public testing::TestWithParam<const char*> {};

TEST_P(MapMerge, KeepsTheDesignersPartsAndTheLayerFormat) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    const std::string format = GetParam();
    qxtest::level::Level level = qxtest::tiled::realTileLevel(true);
    level.mask() = Bytes(1920, 0);
    level.mask()[8 * 4] = 0xFF;
    Harness h;
    exportMap(h, level, 4);
    h.dir.writeText("EDIT.TMX", designersEdit(h.dir.readText("LEVEL312.TMX")));
    ASSERT_TRUE(qxtest::tiled::reformat(h.dir, "EDIT.TMX", "LEVEL312.TMX", format));
#ifndef QORVEX_HAVE_ZSTD
    if (format == "zstd") GTEST_SKIP() << "a build without zstd refuses zstd layers by name";
#endif
    const std::string encoding = format == "xml"      ? "<data>"
                                 : format == "csv"    ? "<data encoding=\"csv\">"
                                 : format == "base64" ? "<data encoding=\"base64\">"
                                                      : "compression=\"" + format + "\"";
    const std::string designers = h.dir.readText("LEVEL312.TMX");
    ASSERT_NE(designers.find(encoding), std::string::npos);

    qxtest::level::Level changed = level;
    for (int x = 0; x < 256; ++x) qxtest::level::setCell(changed, x, 7, static_cast<uint16_t>(0x0100 * (x % 128) + (x % 240)));
    changed.mask() = qxtest::level::pattern(1920, 5);
    h.dir.write("LEVEL3.012", changed.file());
    // The merged map replaces the designer's without a question (it holds the designer's parts), the
    // designer's map kept beside it.
    ASSERT_EQ(h.run("LEVEL3.012", "4\n"), 0) << h.output();
    EXPECT_NE(h.output().find("LEVEL312.TMX is there: its layers \"tiles\" and \"high bits\" and the tile collision are "
                              "written again, everything else in it is kept.\r\n"),
              std::string::npos)
        << h.output();
    EXPECT_EQ(h.output().find("Files that differ from what this export writes"), std::string::npos) << h.output();
    EXPECT_EQ(h.dir.readText("LEVEL312.TMX.BAK"), designers);
    const std::string merged = h.dir.readText("LEVEL312.TMX");
    EXPECT_NE(merged.find(encoding), std::string::npos) << "the layer format";

    const json map = qxtest::tiled::tiledJson(h.dir, "LEVEL312.TMX");
    EXPECT_EQ(property(map, "author"), "Mo & Jo");
    EXPECT_EQ(property(map, "level"), "LEVEL3.012");
    const json* spawns = named(map["layers"], "spawns");
    ASSERT_TRUE(spawns);
    EXPECT_EQ((*spawns)["objects"][0]["name"], "start");
    EXPECT_EQ((*spawns)["objects"][0]["x"], 64);
    EXPECT_EQ(property(*named(map["layers"], "tiles"), "mine"), "yes");
    const json* sheet = named(map["tilesets"], "BLOCKS12");
    std::map<int, json> tiles;
    for (const json& t : (*sheet)["tiles"]) tiles[t["id"].get<int>()] = t;
    EXPECT_EQ(property(tiles[4], "kind"), "lava");
    EXPECT_EQ(tiles[250]["objectgroup"]["objects"].size(), 1u);

    // The import reads the new level back from the merged map.
    h.dir.write("LEVEL3.012", level.file());
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << h.output();
    EXPECT_NE(h.output().find("Layers ignored: \"spawns\"."), std::string::npos) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.012"), changed);
}

INSTANTIATE_TEST_SUITE_P(LayerFormats, MapMerge, testing::Values("csv", "xml", "base64", "zlib", "gzip", "zstd"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// Tiled's own save of the designer's map (its layout, its ids) merges the same way; a second export
// with nothing changed gives the same map.
TEST(MapMergeTiled, MergesIntoTiledsSaveAndAgainGivesTheSameMap) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    const qxtest::level::Level level = qxtest::tiled::realTileLevel(true);
    Harness h;
    exportMap(h, level);
    h.dir.writeText("EDIT.TMX", designersEdit(h.dir.readText("LEVEL312.TMX")));
    ASSERT_TRUE(qxtest::tiled::resave(h.dir, "EDIT.TMX", "LEVEL312.TMX"));
    const std::string saved = h.dir.readText("LEVEL312.TMX");
    ASSERT_EQ(h.run("LEVEL3.012", "4\n"), 0) << h.output();
    const std::string once = h.dir.readText("LEVEL312.TMX");
    EXPECT_NE(once, saved) << "the merge is written";
    ASSERT_EQ(h.run("LEVEL3.012", "4\n"), 0) << h.output();
    EXPECT_EQ(h.dir.readText("LEVEL312.TMX"), once);
    EXPECT_NE(once.find("name=\"spawns\""), std::string::npos);
    h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.012"), level);
}

// A file under the map's name that cannot be merged stays as it is, and nothing is written.
TEST(MapMergeTiled, AMapItCannotMergeIntoIsKept) {
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"not XML", "my notes\n", "it is broken XML"},
        {"another size", "<map orientation=\"orthogonal\" width=\"100\" height=\"64\" tilewidth=\"32\" tileheight=\"32\"/>",
         "it is not an orthogonal, finite map of 256 x 64 cells of 32 x 32 pixels"},
        {"no tilesets of the export",
         "<map orientation=\"orthogonal\" width=\"256\" height=\"64\" tilewidth=\"32\" tileheight=\"32\" infinite=\"0\"/>",
         "it lacks one of the tilesets"},
        {"a NUL byte", std::string("<map/>") + '\0' + "<!-- the rest -->", "it holds a NUL byte at byte 6"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
        h.dir.write("BLOCKS.012", qxtest::level::tilesetFile(1));
        h.dir.writeText("LEVEL312.TMX", c.text);
        EXPECT_EQ(h.run("LEVEL3.012", "4\n\n"), 1) << c.what;
        EXPECT_NE(h.output().find(std::string("LEVEL312.TMX cannot be merged: ") + c.says), std::string::npos)
            << c.what << ": " << h.output();
        EXPECT_EQ(h.dir.readText("LEVEL312.TMX"), c.text) << c.what;
        EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"BLOCKS.012", "LEVEL3.012", "LEVEL312.TMX"})) << c.what;
    }
}

// A map saved under a name of its own (as Tiled's Save As makes it) goes to the level its "level"
// property names, as the map under the export's name does.
TEST(MapProject, AMapUnderAnyNameImportsIntoTheLevelItNames) {
    const qxtest::level::Level level = qxtest::tiled::realTileLevel(true);
    Harness h;
    exportMap(h, level);
    h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
    h.dir.writeText("mylevel.tmx", h.dir.readText("LEVEL312.TMX"));
    ASSERT_EQ(h.run("mylevel.tmx", "\n"), 0) << h.output();
    EXPECT_NE(h.output().find("Importing level map..."), std::string::npos) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.012"), level);
    // A text under such a name that is no map naming a level is still an unknown file.
    h.dir.writeText("notes.json", "{\"hello\": 1}");
    EXPECT_EQ(h.run("notes.json", "\n"), 1);
    EXPECT_NE(h.output().find("Unknown filetype!"), std::string::npos) << h.output();
}

}  // namespace
