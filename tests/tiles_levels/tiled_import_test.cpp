// Level map import: export then import gives the level back, through Tiled's own saves in every
// layer format and with external tilesets; a user's edit changes exactly what was edited; every
// refusal leaves the older level byte for byte.
#include <gtest/gtest.h>

#include <map>

#include "tests/tiles_levels/tiled_fixture.h"

namespace {

using qxtest::Harness;
using qxtest::level::Bytes;

#ifdef QORVEX_HAVE_ZSTD
// Chooses what the zstd cases expect: with it the zstd layers must import like the others, without
// it the same cases must end in the refusal that kNoZstd spells out.
constexpr bool kHaveZstd = true;
#else
constexpr bool kHaveZstd = false;  // zstd layer data is then refused by name
#endif
// Compared as a part of the output only, since the layer's name comes before these words.
const std::string kNoZstd = "is compressed with zstd, which this build cannot read: save it with another layer format.";

// The whole question as it is printed, with its \r\n line ends. Tests that compare the full output
// put it first, so a change of one blank in the prompt fails them.
const std::string kQuestion =
    "Please enter level to import map into (E.g LEVEL1.004);\r\nif none then the default LEVEL3.012 will be used.\r\n? ";

// Every low byte, variants, tiles beyond a 60-tile tileset and high bits: a word per cell from a
// pattern that passes every byte value in both halves.
qxtest::level::Level everyKindLevel() {
    qxtest::level::Level level = qxtest::level::sampleLevel();
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 64; ++y) {
            // i runs down the columns, from 0 to 16383, so the largest product, 40503 * 16383,
            // still fits in 32 bits. Cell (0, 1) has i = 1 and gets 0x9E37: tile 55 with bit 7 and
            // other high bits set. Cell (1, 0) has i = 64 and gets 0x8DC8: tile 200, which a
            // 60-tile sheet does not hold.
            const uint32_t i = static_cast<uint32_t>(64 * x + y);
            qxtest::level::setCell(level, x, y, static_cast<uint16_t>((i * 40503u + (i >> 3)) & 0xFFFF));
        }
    return level;
}

using qxtest::tiled::expectSameSegments;
using qxtest::tiled::exportMap;

// The plain round trip, with no Tiled in between. The empty answer takes the default level of the
// question, and the output is compared whole, so an extra line about ignored layers, ignored
// shapes or a kept mask would fail it too.
TEST(LevelMapImport, ExportThenImportGivesEverySegmentBack) {
    const qxtest::level::Level level = everyKindLevel();
    Harness h;
    exportMap(h, level);
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << h.output();
    EXPECT_EQ(h.output(), kQuestion + "Importing level map...\r\n");
    expectSameSegments(h.dir.read("LEVEL3.012"), level);
}

// Segment B is encoded as the builder encodes it, and C, D and the rest are copied: a level the
// builder made comes back byte for byte.
TEST(LevelMapImport, BuiltLevelComesBackByteForByte) {
    Harness h;
    exportMap(h, everyKindLevel());
    // Menu choice 3 and then a run on the segment file of the LEVEL312 folder put a level made by
    // the builder in place of the fixture's. Only such a level can be compared byte for byte, as
    // the fixture may encode segment B in another way.
    ASSERT_EQ(h.run("LEVEL3.012", "3\n"), 0);
    ASSERT_EQ(h.run("LEVEL312\\SEG312 A.BIN"), 0);
    const Bytes built = h.dir.read("LEVEL3.012");
    // The map is exported once more, so that what is imported next was exported from the rebuilt
    // level and not from the fixture's.
    ASSERT_EQ(h.run("LEVEL3.012", "4\n"), 0);
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << h.output();
    EXPECT_EQ(h.dir.read("LEVEL3.012"), built);
}

// Tiled's saves of the exported map: TMX and JSON, with and without --embed-tilesets, in every layer
// format, and with the tilesets in .tsx and .tsj files of their own.
struct ResaveCase {
    // Used as the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    const char* format;  // the layer format the TMX is rewritten in before Tiled reads it
    // The extension after "LEVEL312.", which also tells Tiled the format to write. With "TMX" the
    // save goes over the exported map itself.
    const char* saved;   // what Tiled saves it as
    bool embed;
    bool external;  // the tilesets moved to files of their own first
    // Written with its dot, as the split script puts it in place of ".TSX" in the references;
    // empty when external is false.
    const char* externalExt;
};

class LevelMapResave : public testing::TestWithParam<ResaveCase> {};

// Moves every embedded tileset of a TMX into a file of its own (.tsx, or .tsj through Tiled).
const char* const kSplitTilesets = R"PY(
import re, sys
src, dst, ext = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(src).read()
n = [0]
def out(m):
    n[0] += 1
    name = 'SET%d.TSX' % n[0]
    body = m.group(2).replace('source="BLOCKS12/', 'source="../BLOCKS12/')
    open('TS/' + name, 'w').write('<?xml version="1.0" encoding="UTF-8"?>\n<tileset version="1.8"%s>%s</tileset>\n' % (m.group(1), body))
    return '<tileset firstgid="%s" source="TS/%s"/>' % (re.search(r'firstgid="(\d+)"', m.group(0)).group(1), name.replace('.TSX', ext))
text = re.sub(r'<tileset firstgid="\d+"([^>]*)>(.*?)</tileset>', out, text, flags=re.S)
open(dst, 'w').write(text)
)PY";

// One case goes through these steps: export, rewrite the layers in the case's format, perhaps move
// the tilesets out, let Tiled save the result, import that save. The level must come back the
// same, and equal in every byte to what the exported map gives without Tiled.
TEST_P(LevelMapResave, TiledsSaveImportsToTheSameLevel) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    const ResaveCase& c = GetParam();
    const qxtest::level::Level level = everyKindLevel();
    Harness h;
    exportMap(h, level);
    // The result goes to a file of its own because LEVEL312.TMX is still needed unchanged, for the
    // direct import into LEVEL3.013 below.
    ASSERT_TRUE(qxtest::tiled::reformat(h.dir, "LEVEL312.TMX", "FORMAT.TMX", c.format));
    std::string source = "FORMAT.TMX";
    if (c.external) {
        // The split script opens its files in TS/ without making the folder, so a placeholder is
        // written there first.
        h.dir.writeText("TS/.keep", "");
        h.dir.writeText("split.py", kSplitTilesets);
        // The tilesets now lie one folder deeper than the map, which is why the script puts ../
        // before their image paths. Without it Tiled would look for the images under TS/BLOCKS12.
        ASSERT_EQ(qxtest::shell("cd '" + h.dir.path() + "' && /usr/bin/python3 split.py FORMAT.TMX SPLIT.TMX " + c.externalExt),
                  0);
        // The script always writes .TSX files, but with ".TSJ" the map it writes refers to .TSJ
        // ones. Tiled converts each of them here, before it has to open SPLIT.TMX. There are
        // three: the tile sheet, the variant and the cell values.
        if (std::string(c.externalExt) == ".TSJ")
            for (int i = 1; i <= 3; ++i) {
                const std::string n = "TS/SET" + std::to_string(i);
                ASSERT_TRUE(qxtest::tiled::tiled(h.dir, "tiled --export-tileset json " + n + ".TSX " + n + ".TSJ"));
            }
        source = "SPLIT.TMX";
    }
    // The exported map itself, imported into a copy of the level: what Tiled's save must give too.
    h.dir.write("LEVEL3.013", level.file());
    // LEVEL3.013 is drawn with BLOCKS.013, not the map's BLOCKS.012: the question says so.
    ASSERT_EQ(h.run("LEVEL312.TMX", "LEVEL3.013\ny\n"), 0) << h.output();
    // The direct import above has to come before this save: in the TMX cases the name made here is
    // LEVEL312.TMX, and Tiled's save replaces the exported map.
    const std::string saved = std::string("LEVEL312.") + c.saved;
    ASSERT_TRUE(qxtest::tiled::resave(h.dir, source, saved, c.embed)) << "Tiled could not save " << source;
    // The tilesets stay in their own files unless embedded.
    EXPECT_EQ(h.dir.readText(saved).find("SET1.TS") != std::string::npos, c.external && !c.embed);
    // Tiled keeps the layer format of the map it saves, so the zstd cases still hold zstd data
    // here. The first empty line takes the default level, the second one answers the retry prompt
    // and ends the run with exit code 1.
    if (!kHaveZstd && std::string(c.format) == "zstd") {
        EXPECT_EQ(h.run(saved, "\n\n"), 1);
        EXPECT_NE(h.output().find(kNoZstd), std::string::npos) << h.output();
        return;
    }
    ASSERT_EQ(h.run(saved, "\n"), 0) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.012"), level);
    // Stricter than comparing the segments: both levels were written by the import, so their
    // encoded bytes must agree as well, whether the map went through Tiled or not.
    EXPECT_EQ(h.dir.read("LEVEL3.012"), h.dir.read("LEVEL3.013"));
}

// The table is a choice, not every combination. Each layer format is saved both as TMX and as
// JSON, except xml, which is saved as TMX only; the cases with tilesets in their own files use csv
// and zlib. JsonExternalTsjEmbedded starts from separate files and has Tiled embed them again, so
// its save must not name SET1 any more.
INSTANTIATE_TEST_SUITE_P(
    Saves, LevelMapResave,
    testing::Values(
        ResaveCase{"TmxCsv", "csv", "TMX", false, false, ""}, ResaveCase{"TmxCsvEmbedded", "csv", "TMX", true, false, ""},
        ResaveCase{"JsonCsv", "csv", "JSON", false, false, ""}, ResaveCase{"TmjCsvEmbedded", "csv", "TMJ", true, false, ""},
        ResaveCase{"TmxXmlTiles", "xml", "TMX", false, false, ""}, ResaveCase{"TmxBase64", "base64", "TMX", false, false, ""},
        ResaveCase{"TmxZlib", "zlib", "TMX", false, false, ""}, ResaveCase{"TmxGzip", "gzip", "TMX", false, false, ""},
        ResaveCase{"TmxZstd", "zstd", "TMX", false, false, ""}, ResaveCase{"JsonBase64", "base64", "JSON", false, false, ""},
        ResaveCase{"JsonZlib", "zlib", "JSON", false, false, ""}, ResaveCase{"JsonGzip", "gzip", "JSON", false, false, ""},
        ResaveCase{"JsonZstd", "zstd", "JSON", false, false, ""}, ResaveCase{"TmxExternalTsx", "csv", "TMX", false, true, ".TSX"},
        ResaveCase{"JsonExternalTsx", "zlib", "JSON", false, true, ".TSX"},
        ResaveCase{"TmxExternalTsj", "csv", "TMX", false, true, ".TSJ"},
        ResaveCase{"JsonExternalTsjEmbedded", "csv", "JSON", true, true, ".TSJ"}),
    [](const testing::TestParamInfo<ResaveCase>& i) { return std::string(i.param.name); });

// Our own reading of the rewritten formats, without Tiled's save in between.
TEST(LevelMapImport, ReadsEveryLayerFormatAsWritten) {
    const qxtest::level::Level level = everyKindLevel();
    // csv is not in the list because the export writes it, and the plain round trip covers it. The
    // zstd case needs the zstd program on the machine in either build, as the script calls it to
    // compress.
    for (const char* format : {"xml", "base64", "zlib", "gzip", "zstd"}) {
        Harness h;
        exportMap(h, level);
        // Source and target may be the same file, because the script has read the whole text
        // before it opens the target for writing.
        ASSERT_TRUE(qxtest::tiled::reformat(h.dir, "LEVEL312.TMX", "LEVEL312.TMX", format));
        if (!kHaveZstd && std::string(format) == "zstd") {
            EXPECT_EQ(h.run("LEVEL312.TMX", "\n\n"), 1);
            EXPECT_NE(h.output().find(kNoZstd), std::string::npos) << h.output();
            // Goes on to the next format instead of leaving the test, so a format added after zstd
            // would still be checked.
            continue;
        }
        ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << format << ": " << h.output();
        expectSameSegments(h.dir.read("LEVEL3.012"), level);
    }
}

// A user's edit in Python: two cells painted, a collision rectangle drawn, the layers switched to
// base64 + zlib; then saved by Tiled. Exactly those cells and mask bits change.
TEST(LevelMapImport, UserEditChangesExactlyThoseCellsAndBits) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    // Every cell names a real tile here, so an edit is simply another gid in the "tiles" layer,
    // with no number tiles or other high bits to keep in step.
    qxtest::level::Level level = qxtest::tiled::realTileLevel(true);
    level.mask() = Bytes(1920, 0);
    level.mask()[8 * 4 + 1] = 0x0F;  // tile 4 has a mask, so the collision groups are read
    Harness h;
    // Four groups make 240 tiles, and the gids in the script rest on that: the tile sheet starts
    // at 1, the variant at 241. Another number of groups would shift the variant's gids.
    exportMap(h, level, 4);
    // The script edits the map as text. Gid 8 is 1 + 7, tile 7 of the sheet, and 244 is 241 + 3,
    // the variant of tile 3. The new rectangle spans x 0 to 8 and y 8 to 12, so it holds the block
    // centres 2 and 6 across and 10 down: blocks 0 and 1 of row 2. It is put into the group that
    // tile 4 already has; without that group the replacement would change nothing.
    ASSERT_TRUE(qxtest::tiled::python(h.dir, R"(
import re
t = open('LEVEL312.TMX').read()
layer = re.search(r'(name="tiles".*?<data encoding="csv">\n)(.*?)(</data>)', t, re.S)
gids = layer.group(2).replace('\n', '').split(',')
gids[256 * 5 + 10] = '8'          # cell (10, 5): tile 7
gids[1] = str(241 + 3)            # cell (1, 0): the variant of tile 3
t = t[:layer.start(2)] + ','.join(gids) + '\n' + t[layer.end(2):]
# tile 4: a rectangle over blocks 0 and 1 of mask row 2
t = t.replace('<tile id="4">\n   <objectgroup draworder="index">\n',
              '<tile id="4">\n   <objectgroup draworder="index">\n    <object id="9" x="0" y="8" width="8" height="4"/>\n')
open('EDIT.TMX', 'w').write(t)
)"));
    ASSERT_TRUE(qxtest::tiled::reformat(h.dir, "EDIT.TMX", "ZLIB.TMX", "zlib"));
    ASSERT_TRUE(qxtest::tiled::resave(h.dir, "ZLIB.TMX", "LEVEL312.TMX"));
    // Makes sure the import below really meets compressed data, which it would not if Tiled had
    // saved the layers in another format.
    ASSERT_NE(h.dir.readText("LEVEL312.TMX").find("compression=\"zlib\""), std::string::npos);
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << h.output();

    qxtest::level::Level want = level;
    // Cell (10, 5) held tile (10 + 256 * 5) % 240 = 90 with bit 7, the word 0x805A. Painting a
    // plain tile over a variant must therefore clear bit 7 as well as change the low byte.
    qxtest::level::setCell(want, 10, 5, 0x0007);
    qxtest::level::setCell(want, 1, 0, 0x8003);
    // Blocks 0 and 1 are the two top bits of the row's byte, 0xC0. Row 1 of tile 4 keeps its 0x0F,
    // because the rectangle exported for it is still in the group.
    want.mask()[8 * 4 + 2] = 0xC0;
    expectSameSegments(h.dir.read("LEVEL3.012"), want);
}

// Layers inside groups are read wherever they stand, in TMX and in Tiled's JSON save of it.
TEST(LevelMapImport, ReadsLayersInsideGroups) {
    const qxtest::level::Level level = everyKindLevel();
    Harness h;
    exportMap(h, level);
    std::string tmx = h.dir.readText("LEVEL312.TMX");
    // Both groups open just before the layer with id 2 and close at the end of the map. That layer
    // ends up two groups deep, while a layer that stands before it stays at the top, so both
    // places are read in one import.
    tmx.insert(tmx.find(" <layer id=\"2\""), " <group id=\"4\" name=\"outer\">\n <group id=\"5\" name=\"inner\">\n");
    tmx.insert(tmx.find("</map>"), " </group>\n </group>\n");
    h.dir.writeText("LEVEL312.TMX", tmx);
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.012"), level);
    // Asked for only here, so that the TMX half above runs on machines without Tiled too.
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    // The level is put back as it was before the first import, so the JSON import starts from the
    // same file and its result does not rest on the TMX one.
    h.dir.write("LEVEL3.012", level.file());
    ASSERT_TRUE(qxtest::tiled::resave(h.dir, "LEVEL312.TMX", "LEVEL312.TMJ"));
    // Shows that Tiled kept the groups in its JSON; a flattened save would make the import below
    // prove nothing about them.
    ASSERT_NE(h.dir.readText("LEVEL312.TMJ").find("\"type\":\"group\""), std::string::npos);
    ASSERT_EQ(h.run("LEVEL312.TMJ", "\n"), 0) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.012"), level);
}

// JSON maps are refused for the same faults, naming the same places.
TEST(LevelMapImport, RefusesJsonMapsLikeTmx) {
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    // edit changes the parsed JSON of Tiled's save in place, and says is the start of the reason
    // expected after "Cannot import LEVEL312.JSON: ".
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> edit;
        const char* says;
    };
    // The written return type matters: without it the lambda would return a copy, and the edits
    // would be lost before the map is saved.
    auto tilesLayer = [](nlohmann::json& m) -> nlohmann::json& {
        for (auto& l : m["layers"])
            if (l["name"] == "tiles") return l;
        // With no layer "tiles" the map itself is returned, only so that there is something to
        // refer to.
        return m;
    };
    // The data is a plain list here, as Tiled writes CSV layers in JSON, so cells are reached by
    // 256 * y + x: index 256 * 3 + 9 is cell (9, 3). Its value 0x40000002 is gid 2 with one of the
    // flip bits that Tiled keeps at the top of a gid. Erasing one element leaves 16383 cells, and
    // "7" in quotes is a text, not a number.
    const std::vector<Case> cases = {
        {"flipped", [&](nlohmann::json& m) { tilesLayer(m)["data"][256 * 3 + 9] = 0x40000002u; },
         "layer \"tiles\" cell (9, 3) is flipped or rotated"},
        {"too short", [&](nlohmann::json& m) { tilesLayer(m)["data"].erase(0); }, "layer \"tiles\" holds 16383 cells"},
        {"not a number", [&](nlohmann::json& m) { tilesLayer(m)["data"][5] = "7"; },
         "layer \"tiles\": a cell is not a tile number"},
        {"infinite without chunks", [](nlohmann::json& m) { m["infinite"] = true; },
         "layer \"tiles\" has no chunks, as an infinite map's layers have"},
        {"no tiles layer", [&](nlohmann::json& m) { tilesLayer(m)["name"] = "floor"; }, "the map has no layer \"tiles\""},
        {"not 256 wide", [](nlohmann::json& m) { m["width"] = 128; }, "the map is 128 x 64 cells, not 256 x 64"},
    };
    for (const Case& c : cases) {
        Harness h;
        exportMap(h, qxtest::level::sampleLevel());
        ASSERT_TRUE(qxtest::tiled::resave(h.dir, "LEVEL312.TMX", "SAVED.JSON"));
        nlohmann::json map = nlohmann::json::parse(h.dir.readText("SAVED.JSON"));
        c.edit(map);
        h.dir.writeText("LEVEL312.JSON", map.dump());
        // Read after the export and before the refused import, so the comparison at the end covers
        // just that one run.
        const Bytes older = h.dir.read("LEVEL3.012");
        EXPECT_EQ(h.run("LEVEL312.JSON", "\n\n"), 1) << c.what;
        EXPECT_NE(h.output().find(std::string("Cannot import LEVEL312.JSON: ") + c.says), std::string::npos)
            << c.what << ": " << h.output();
        EXPECT_EQ(h.dir.read("LEVEL3.012"), older) << c.what;
    }
}

// A map of the export's shape, written here: the tileset's tile elements and the "tiles" layer's first
// cell given, every other cell gid 1.
std::string handMap(const std::string& blocksTiles, const std::string& extraTilesets = "", uint32_t firstCell = 1,
                    const std::string& variantTiles = "") {
    // The first cell stands alone and 16383 times ",1" follow, which makes the 16384 cells the
    // size calls for with no comma at either end.
    std::string csv = std::to_string(firstCell);
    for (int i = 1; i < 256 * 64; ++i) csv += ",1";
    // The gids follow from the tile counts: 1 to 240 the sheet, 241 to 480 the variant, 481 to 736
    // the cell values. There is no "high bits" layer; the import takes such a map and leaves those
    // bits 0.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" renderorder="right-down" width="256" height="64" tilewidth="32" tileheight="32" infinite="0">
 <tileset firstgid="1" name="BLOCKS12" tilewidth="32" tileheight="32" tilecount="240" columns="10">
  <image source="BLOCKS12/BLOCKS12.BMP" width="320" height="768"/>
)" + blocksTiles +
           R"( </tileset>
 <tileset firstgid="241" name="variant" tilewidth="32" tileheight="32" tilecount="240" columns="10">
  <image source="BLOCKS12/VARIAN12.BMP" width="320" height="768"/>
)" + variantTiles +
           R"( </tileset>
 <tileset firstgid="481" name="cell values" tilewidth="32" tileheight="32" tilecount="256" columns="16">
  <image source="BLOCKS12/NUMBERS.BMP" width="512" height="512"/>
 </tileset>
)" + extraTilesets +
           R"( <layer id="1" name="tiles" width="256" height="64">
  <data encoding="csv">
)" + csv + R"(
</data>
 </layer>
</map>
)";
}

// n cells of gid g as CSV.
std::string csvOf(int n, uint32_t g) {
    // The first value is written apart from the loop, so commas stand only between cells.
    std::string csv = std::to_string(g);
    for (int i = 1; i < n; ++i) csv += "," + std::to_string(g);
    return csv;
}

// id is the tile's number in its tileset, counted from 0, not a gid. The objects are put in as
// they come, so each needs its own indent and line end.
std::string tileWith(int id, const std::string& objects) {
    return "  <tile id=\"" + std::to_string(id) + "\">\n   <objectgroup draworder=\"index\">\n" + objects +
           "   </objectgroup>\n  </tile>\n";
}

// Each kind of collision shape against its mask bits, worked out by hand (block centres at 2, 6, ... 30).
TEST(LevelMapImport, CollisionShapesSetTheBitsWhoseCentresTheyHold) {
    struct Shape {
        const char* what;
        std::string object;
        // One byte for each row of blocks, the top row first; the highest bit is the leftmost
        // block. 0x03 means the two rightmost blocks.
        std::array<uint8_t, 8> rows;
    };
    // Worked examples: the rectangle off the grid spans x 1 to 7 and y 3 to 7, so it holds the
    // centres 2 and 6 across and only 6 down: 0xC0 in row 1. In the triangle's top row, at y 2,
    // the slanted edge passes x 30, so the centres 2 to 26 are in and 30, on the edge, is out:
    // 0xFE. The ellipse at y 2 reaches about 7.7 to each side of 16, which holds 10, 14, 18 and
    // 22: 0x3C. The turned rectangle swings clockwise about its corner (8, 0) and covers x 0 to 8,
    // y 0 to 4.
    const std::vector<Shape> shapes = {
        {"rectangle off the grid", R"(<object id="1" x="1" y="3" width="6" height="4"/>)", {0, 0xC0, 0, 0, 0, 0, 0, 0}},
        {"rectangle whose edges lie on block centres (left and top in, right and bottom out)",
         R"(<object id="1" x="2" y="2" width="4" height="4"/>)",
         {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"rectangle hanging off the tile's top left",
         R"(<object id="1" x="-8" y="-8" width="16" height="16"/>)",
         {0xC0, 0xC0, 0, 0, 0, 0, 0, 0}},
        {"rectangle turned by 0 degrees written out",
         R"(<object id="1" x="24" y="26" width="8" height="8" rotation="0"/>)",
         {0, 0, 0, 0, 0, 0, 0x03, 0x03}},
        {"ellipse filling the tile",
         R"(<object id="1" x="0" y="0" width="32" height="32"><ellipse/></object>)",
         {0x3C, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x3C}},
        {"triangle",
         R"(<object id="1" x="0" y="0"><polygon points="0,0 32,0 0,32"/></object>)",
         {0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00}},
        {"rectangle turned 90 degrees",
         R"(<object id="1" x="8" y="0" width="4" height="8" rotation="90"/>)",
         {0xC0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Shape& s : shapes) {
        Harness h;
        qxtest::level::Level level = qxtest::level::sampleLevel();
        h.dir.write("LEVEL3.012", level.file());
        h.dir.writeText("LEVEL312.TMX", handMap(tileWith(7, "    " + s.object + "\n")));
        ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << s.what << ": " << h.output();
        qxtest::level::Level want = level;
        // One tile with a collision group is enough for the whole mask to be taken from the map:
        // the other tiles have no shapes, so their bits become 0 and nothing of the sample's mask
        // stays.
        want.mask() = Bytes(1920, 0);
        for (size_t r = 0; r < 8; ++r) want.mask()[8 * 7 + r] = s.rows[r];
        // Every cell of the hand-made map is gid 1, which is tile 0 with no high bits, so all 256
        // * 64 two-byte words are 0.
        want.map() = Bytes(32768, 0);
        expectSameSegments(h.dir.read("LEVEL3.012"), want);
    }
}

TEST(LevelMapImport, NamesWhatItIgnoresAndKeepsAMaskNoTileHas) {
    // The three middle texts are put into the map at different places: into the sheet's tileset,
    // into the variant's, and before </map>. line is the whole note, and maskKept tells whether
    // the level's mask must survive.
    struct Note {
        const char* what;
        std::string blocksTiles, variantTiles, extra;
        std::string line;
        bool maskKept;
    };
    const std::string point = "    <object id=\"1\" x=\"4\" y=\"4\"><point/></object>\n";
    const std::string rect = "    <object id=\"1\" x=\"0\" y=\"0\" width=\"4\" height=\"4\"/>\n";
    // Only the first case keeps the mask. A point sets no bits, yet its tile has a collision
    // group, so the mask is still replaced. In the third case tile 239 is the last one with a
    // mask, and tile 240 right beside it is named and skipped.
    const std::vector<Note> notes = {
        {"no collision group", "", "", "", "No tile has a collision group: the level's mask is kept as it is.\r\n", true},
        {"a point", tileWith(2, point), "", "",
         "Tile 2 of BLOCKS12: a point ignored, only rectangles, polygons and ellipses set mask bits.\r\n", false},
        {"a tile beyond 239", tileWith(239, rect) + tileWith(240, rect), "", "",
         "Tile 240 of BLOCKS12: collision shapes ignored, only tiles 0 to 239 have a mask.\r\n", false},
        {"shapes on the variant", tileWith(1, rect), tileWith(3, rect), "",
         "Collision shapes of tileset \"variant\" ignored: the mask comes from the tile sheet's tileset.\r\n", false},
        {"an object layer", tileWith(1, rect), "", " <objectgroup id=\"3\" name=\"notes\"/>\n", "Layers ignored: \"notes\".\r\n",
         false},
    };
    for (const Note& n : notes) {
        Harness h;
        qxtest::level::Level level = qxtest::level::sampleLevel();
        h.dir.write("LEVEL3.012", level.file());
        std::string map = handMap(n.blocksTiles, "", 1, n.variantTiles);
        map.insert(map.find("</map>"), n.extra);
        h.dir.writeText("LEVEL312.TMX", map);
        ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << n.what << ": " << h.output();
        // The note has to follow the "Importing" line directly, so another note printed before it
        // would fail the case.
        EXPECT_NE(h.output().find("Importing level map...\r\n" + n.line), std::string::npos) << n.what << ": " << h.output();
        const qxtest::level::Parsed p = qxtest::level::parseLevel(h.dir.read("LEVEL3.012"));
        // Segment 3 holds the mask. For the cases that replace it, the test asks only that it
        // differs from the sample's; which bits a shape sets is covered by the collision shape
        // test above.
        if (n.maskKept)
            EXPECT_EQ(p.level.seg[3], level.mask()) << n.what;
        else
            EXPECT_NE(p.level.seg[3], level.mask()) << n.what;
    }
}

// Every refusal: the reason names what and where, nothing is written, the older level stays.
struct Refusal {
    const char* name;
    // Gets the exported TMX and returns the text of the whole file. A case may ignore what it gets
    // and return a map of its own, even a JSON one.
    std::function<std::string(std::string)> edit;  // of the exported TMX
    // Need not be the complete message: it is looked for right after "Cannot import LEVEL312.TMX:
    // ", and what follows it is not compared.
    const char* says;
};

std::string replaceFirst(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    // A text that is not found fails the test here, so an edit that no longer matches the export
    // cannot pass unnoticed. EXPECT is used because ASSERT works only in functions that return
    // nothing.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// The CSV value of cell (x, y) of the first layer replaced.
std::string setFirstLayerCell(std::string s, int x, int y, const std::string& gid) {
    // 22 is the length of the tag with its line end, so at starts on the first cell. Cell (x, y)
    // follows 256 * y + x commas: for (3, 2) that is 515.
    size_t at = s.find("<data encoding=\"csv\">\n") + 22;
    for (int i = 0; i < 256 * y + x; ++i) at = s.find(',', at) + 1;
    // The export starts each row of cells on a new line, so after the comma that ends a row the
    // line end has to be stepped over to reach the next value.
    if (s[at] == '\n') ++at;
    const size_t end = s.find_first_of(",\n", at);
    return s.replace(at, end - at, gid);
}
std::string setHighCell(std::string s, int x, int y, const std::string& gid) {
    // The text is cut inside the opening tag of "high bits", so the first CSV data in the second
    // half is that layer's, and the same cell search works on it.
    const size_t layer = s.find("name=\"high bits\"");
    std::string head = s.substr(0, layer), tail = s.substr(layer);
    return head + setFirstLayerCell(tail, x, y, gid);
}

class LevelMapRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(LevelMapRefusal, KeepsTheOlderLevelByteForByte) {
    Harness h;
    qxtest::level::Level level = qxtest::level::sampleLevel();
    // A tile other than 0 with no high bits is needed at (3, 2): gid 6 is what FlippedTile turns
    // over, and HighBitsBesideATile relies on it, as beside tile 0 a whole high byte is allowed.
    qxtest::level::setCell(level, 3, 2, 0x0005);
    exportMap(h, level, 5);  // 300 tiles: gid 1 + t for t up to 299, variant 301 + t, numbers 601 + v
    const std::string tmx = GetParam().edit(h.dir.readText("LEVEL312.TMX"));
    h.dir.writeText("LEVEL312.TMX", tmx);
    const Bytes older = h.dir.read("LEVEL3.012");
    // Listed after the edited map is in place, so the comparison at the end shows any file the
    // refused import adds or removes.
    const std::vector<std::string> files = h.dir.files();
    EXPECT_EQ(h.run("LEVEL312.TMX", "\n\n"), 1);
    EXPECT_NE(h.output().find(std::string("Cannot import LEVEL312.TMX: ") + GetParam().says), std::string::npos) << h.output();
    const std::string prompt = "Please check and try again? ";
    // The output must end with the prompt. The smaller of the two sizes keeps the start position
    // from wrapping below zero when the output is shorter than the prompt, where substr would
    // throw.
    EXPECT_EQ(h.output().substr(h.output().size() - std::min(h.output().size(), prompt.size())), prompt);
    EXPECT_EQ(h.dir.read("LEVEL3.012"), older);
    EXPECT_EQ(h.dir.files(), files);
}

// All texts go into LEVEL312.TMX, the JSON ones too, so these cases also show that the content and
// not the extension decides how a map is read. Byte positions in the messages count from 1 in the
// file as written: in JsonBlanksBetweenTwoNumbers the 25 stands at bytes 40 and 41, the blank at
// 42, and the 6 that cannot follow it at 43.
INSTANTIATE_TEST_SUITE_P(
    Refusals, LevelMapRefusal,
    testing::Values(
        Refusal{"NotOrthogonal", [](std::string s) { return replaceFirst(s, "orthogonal", "isometric"); },
                "the map is isometric, not orthogonal."},
        Refusal{"NotTheLevelSize",
                [](std::string s) { return replaceFirst(s, "width=\"256\" height=\"64\"", "width=\"200\" height=\"64\""); },
                "the map is 200 x 64 cells, not 256 x 64."},
        Refusal{"NotTheTileSize",
                [](std::string s) {
                    // The word "infinite" is part of the pattern because the tilesets have the
                    // same two sizes; only in the map's own tag are they followed by it.
                    return replaceFirst(s, "tilewidth=\"32\" tileheight=\"32\" infinite",
                                        "tilewidth=\"16\" tileheight=\"16\" infinite");
                },
                "the map's tiles are 16 x 16 pixels, not 32 x 32."},
        Refusal{"InfiniteWithoutChunks", [](std::string s) { return replaceFirst(s, "infinite=\"0\"", "infinite=\"1\""); },
                "layer \"tiles\" is not stored in chunks, as an infinite map's layers are."},
        Refusal{"FlippedTile", [](std::string s) { return setFirstLayerCell(s, 3, 2, std::to_string(0x80000006u)); },
                "layer \"tiles\" cell (3, 2) is flipped or rotated: the game cannot flip tiles."},
        Refusal{"RotatedHighBits", [](std::string s) { return setHighCell(s, 7, 1, std::to_string(0x20000000u + 602)); },
                "layer \"high bits\" cell (7, 1) is flipped or rotated"},
        Refusal{"TileOfAnotherTileset",
                [](std::string s) {
                    // The cell values end at gid 856 (601 + 255), so a tileset of four tiles from
                    // 900 on overlaps nothing, and gid 901 is its second tile.
                    s = replaceFirst(
                        s, " <layer",
                        " <tileset firstgid=\"900\" name=\"extra\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"4\" "
                        "columns=\"2\"><image source=\"X.PNG\" width=\"64\" height=\"64\"/></tileset>\n <layer");
                    return setFirstLayerCell(s, 9, 9, "901");
                },
                "layer \"tiles\" cell (9, 9) shows a tile of tileset \"extra\""},
        Refusal{"GidInNoTileset", [](std::string s) { return setFirstLayerCell(s, 0, 63, "5000"); },
                "layer \"tiles\" cell (0, 63): gid 5000 is in no tileset."},
        Refusal{"TileAbove255", [](std::string s) { return setFirstLayerCell(s, 255, 0, "281"); },
                "layer \"tiles\" cell (255, 0) shows tile 280: a cell holds tile numbers 0 to 255 only."},
        Refusal{"NoTilesLayer", [](std::string s) { return replaceFirst(s, "name=\"tiles\"", "name=\"floor\""); },
                "the map has no layer \"tiles\"."},
        Refusal{"HighBitsBesideATile", [](std::string s) { return setHighCell(s, 3, 2, std::to_string(601 + 200)); },
                "layer \"high bits\" cell (3, 2): the value 200 cannot be stored beside a tile"},
        Refusal{"HighBitsNotANumber", [](std::string s) { return setHighCell(s, 4, 4, "2"); },
                "layer \"high bits\" cell (4, 4) must hold a tile of \"cell values\"."},
        Refusal{"BrokenXml", [](std::string s) { return s.substr(0, s.size() / 2); }, "the map is broken XML"},
        Refusal{"BrokenJson", [](std::string) { return std::string("{\"orientation\": \"orthogonal\", \"width\": 256,"); },
                "the map is broken JSON at byte"},
        Refusal{"JsonNumberTooLarge",
                [](std::string) { return std::string("{\"orientation\": \"orthogonal\", \"width\": 1e999}"); },
                "the map is broken JSON: it holds a number too large to read."},
        // The parser reads the text without the blanks between its tokens: blanks that part two
        // tokens still part them, texts keep theirs, and a broken text names its byte in the file.
        Refusal{"JsonBlanksBetweenTwoNumbers",
                [](std::string) { return std::string("{\"orientation\": \"orthogonal\", \"width\": 25 6}"); },
                "the map is broken JSON at byte 43."},
        Refusal{"JsonBlanksInsideAWord",
                [](std::string) { return std::string("{\"orientation\": \"orthogonal\", \"infinite\": tr ue}"); },
                "the map is broken JSON at byte 45."},
        Refusal{"JsonBlanksBeforeTheByteOrderMark",
                [](std::string) { return std::string("  \xEF\xBB\xBF{\"orientation\": \"orthogonal\"}"); },
                "the map is broken JSON at byte 3."},
        Refusal{"JsonTextKeptAsItStands",
                [](std::string) { return std::string("{\"orientation\":  \"iso  \\\" \\\\ metric\" ,\n  \"width\" : 256}"); },
                "the map is iso  \" \\ metric, not orthogonal."},
        Refusal{"LayerTooShort",
                [](std::string s) {
                    // The first data block belongs to "tiles". Erasing from its last comma up to
                    // the closing tag takes away exactly one cell and leaves the rest valid CSV.
                    const size_t end = s.find("\n</data>"), last = s.rfind(',', end);
                    return s.erase(last, end - last);
                },
                "layer \"tiles\" holds 16383 cells where its 256 x 64 need 16384."},
        Refusal{"NotANumber", [](std::string s) { return setFirstLayerCell(s, 1, 1, "x7"); },
                "layer \"tiles\": \"x7\" is not a tile number."},
        Refusal{"BrokenBase64",
                [](std::string s) {
                    // The file is cut at the first layer's data and closed by hand, so the XML
                    // stays well formed and the star, which is no base64 character, is what gets
                    // refused.
                    return s.substr(0, s.find("<data encoding=\"csv\">")) +
                           "<data encoding=\"base64\" compression=\"zlib\">AAAA*</data></layer></map>";
                },
                "layer \"tiles\": the base64 layer data is broken."},
        Refusal{"BrokenZlib",
                [](std::string s) {
                    // This is valid base64 for six zero bytes, but no zlib stream starts with
                    // them, so the refusal has to come from the decompression and not from the
                    // base64.
                    return s.substr(0, s.find("<data encoding=\"csv\">")) +
                           "<data encoding=\"base64\" compression=\"zlib\">AAAAAAAA</data></layer></map>";
                },
                "layer \"tiles\": the zlib layer data is broken."},
        Refusal{"MissingTilesetFile",
                [](std::string s) {
                    // The 10 is the length of "</tileset>". The whole embedded tileset goes, and a
                    // reference to a file that was never written takes its place with the same
                    // firstgid.
                    const size_t from = s.find("<tileset firstgid=\"1\""), to = s.find("</tileset>") + 10;
                    return s.replace(from, to - from, "<tileset firstgid=\"1\" source=\"GONE.TSX\"/>");
                },
                "tileset file \"GONE.TSX\" is missing."},
        Refusal{"UsedLayerNotTheLevelSizeNotDecoded",
                [](std::string s) {
                    // Broken data: the size is refused before the data is looked at.
                    s = replaceFirst(s, "name=\"tiles\" width=\"256\" height=\"64\"",
                                     "name=\"tiles\" width=\"1024\" height=\"1024\"");
                    // The new data could not be decoded in either build, so getting the message
                    // about the size proves that the size is checked first.
                    const size_t from = s.find("<data encoding=\"csv\">"), to = s.find("</data>", from) + 7;
                    return s.replace(from, to - from, "<data encoding=\"base64\" compression=\"zstd\">AAAA</data>");
                },
                "layer \"tiles\" is 1024 x 1024 cells, not 256 x 64."},
        Refusal{"SecondTilesLayer",
                [](std::string s) {
                    // The data of the second layer would not decode either, but the message asked
                    // for is the one about the name, so two layers named "tiles" are refused
                    // before that data matters.
                    return replaceFirst(s, "</map>",
                                        "<layer id=\"9\" name=\"tiles\" width=\"256\" height=\"64\"><data encoding=\"base64\" "
                                        "compression=\"zlib\">AAAA</data></layer></map>");
                },
                "the map has two layers named \"tiles\"."},
        Refusal{"TooManyXmlElementsForItsSize",
                [](std::string s) {
                    // 200000 elements of four characters make only 800000 bytes of text; what is
                    // refused is the memory the parsed elements would need, which is far more than
                    // the text itself.
                    std::string many;
                    for (int i = 0; i < 200000; ++i) many += "<a/>";
                    return replaceFirst(s, "</map>", many + "</map>");
                },
                "the map is too large to read: its XML elements would take"},
        Refusal{"TooManyJsonValuesForItsSize",
                [](std::string) {
                    // The same limit for JSON: 600001 zeros take about 1.2 million bytes as text,
                    // but much more as parsed values.
                    std::string many = "{\"layers\": [0";
                    for (int i = 0; i < 600000; ++i) many += ",0";
                    return many + "]}";
                },
                "the map is too large to read: its JSON values would take"},
        Refusal{"JsonNestedTooDeep", [](std::string) { return std::string(100000, '['); },
                "the map is nested more than 256 lists and objects deep."},
        Refusal{"JsonList", [](std::string) { return std::string("[{\"orientation\": \"orthogonal\", \"width\": 256}]"); },
                "the map is a JSON list, not an object as Tiled writes a map."},
        Refusal{"JsonTrailingNul",
                [](std::string) { return std::string("{\"orientation\": \"orthogonal\", \"width\": 256}") + '\0'; },
                "the map holds a NUL byte at byte 43, which no text holds."},
        Refusal{"TmxTrailingNul", [](std::string s) { return s + '\0'; }, "the map holds a NUL byte at byte"},
        Refusal{"HugeWholeNumber", [](std::string s) { return replaceFirst(s, "width=\"256\"", "width=\"1e308\""); },
                "the map: the width \"1e308\" is not a whole number from 0 to 1048576."},
        Refusal{"JsonHugeWholeNumber",
                [](std::string) { return std::string("{\"orientation\": \"orthogonal\", \"width\": 1e308}"); },
                "the map: the width 1e+308 is not a whole number from 0 to 1048576."},
        Refusal{"HugeShapeCoordinate",
                [](std::string) {
                    // 1e308 is still a finite double, so it reads as a number; the refusal comes
                    // from the range of 1000000000000 either way that a shape's coordinate may
                    // have.
                    return handMap(tileWith(7, "    <object id=\"1\" x=\"1e308\" y=\"0\" width=\"4\" height=\"4\"/>\n"));
                },
                "tileset \"BLOCKS12\" tile 7: the x \"1e308\" is not a number from -1000000000000 to 1000000000000."},
        Refusal{"ChunkOutsideTheLevel",
                [](std::string s) {
                    s = replaceFirst(s, "infinite=\"0\"", "infinite=\"1\"");
                    // 21 is the length of the tag without its line end, so the CSV is replaced and
                    // the data element around it stays.
                    const size_t from = s.find("<data encoding=\"csv\">") + 21, to = s.find("</data>", from);
                    // The chunk starts at x 248 and is 16 wide, so it reaches column 264, eight
                    // past the level's last. It holds the right number of cells, which leaves its
                    // place as the only thing to refuse.
                    return s.replace(from, to - from,
                                     "<chunk x=\"248\" y=\"0\" width=\"16\" height=\"16\">" + csvOf(16 * 16, 1) + "</chunk>");
                },
                "layer \"tiles\": the chunk at (248, 0) of 16 x 16 cells lies outside the level's 256 x 64."},
        Refusal{"Nested",
                [](std::string s) {
                    // The 300 elements are never closed, so the text is broken XML too. The
                    // message about the depth shows that the nesting is counted before that is
                    // found.
                    std::string open;
                    for (int i = 0; i < 300; ++i) open += "<g>";
                    return replaceFirst(s, "<layer", open + "<layer");
                },
                "the XML is nested more than 256 elements deep."}),
    [](const testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST(LevelMapImport, MissingLevelIsFileNotFound) {
    Harness h;
    exportMap(h, qxtest::level::sampleLevel());
    const std::vector<std::string> files = h.dir.files();
    EXPECT_EQ(h.run("LEVEL312.TMX", "LEVEL9.099\n\n"), 1);
    // Compared whole: the missing file is reported before "Importing level map..." appears. The
    // second, empty answer then ends the run.
    EXPECT_EQ(h.output(), kQuestion + "File not found!? ");
    EXPECT_EQ(h.dir.files(), files);
}

}  // namespace

namespace {

// Only the layers the import reads are decoded: other tile layers of any size, whose data would not
// even decode, are named as ignored and cost nothing.
TEST(LevelMapImport, DecodesOnlyTheLayersItReads) {
    const qxtest::level::Level level = everyKindLevel();
    Harness h;
    exportMap(h, level);
    // Each layer claims 1024 x 1024 cells, and its data is valid base64 but no zlib stream. If the
    // import looked at the size or the data of such a layer, it would refuse the map.
    std::string extra;
    for (int i = 0; i < 3; ++i)
        extra += "<layer id=\"" + std::to_string(10 + i) + "\" name=\"L" + std::to_string(i) +
                 "\" width=\"1024\" height=\"1024\"><data encoding=\"base64\" compression=\"zlib\">AAAA</data></layer>\n";
    h.dir.writeText("LEVEL312.TMX", replaceFirst(h.dir.readText("LEVEL312.TMX"), "</map>", extra + "</map>"));
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << h.output();
    // All ignored layers stand on one line, in the order the map has them.
    EXPECT_EQ(h.output(), kQuestion + "Importing level map...\r\nLayers ignored: \"L0\", \"L1\", \"L2\".\r\n");
    expectSameSegments(h.dir.read("LEVEL3.012"), level);
}

// The level question takes a level file only: the tileset, the map itself or any other file is
// refused by name and left as it was.
TEST(LevelMapImport, LevelQuestionRefusesAFileThatIsNoLevel) {
    // The last two answers name files that do not exist, and yet "File not found" is not what
    // comes back: the form of the name is judged first. One has four digits in its extension, the
    // other no number after LEVEL.
    for (const char* answer : {"BLOCKS.012", "LEVEL312.TMX", "BLOCKS12\\BLOCKS12.BMP", "LEVEL3.0122", "LEVELX.012"}) {
        Harness h;
        exportMap(h, qxtest::level::sampleLevel());
        // The whole folder is kept by name and content, since the answer may name any file in it
        // and none may change.
        std::map<std::string, Bytes> before;
        for (const std::string& f : h.dir.files()) before[f] = h.dir.read(f);
        EXPECT_EQ(h.run("LEVEL312.TMX", std::string(answer) + "\n\n"), 1) << answer;
        EXPECT_EQ(h.output(), kQuestion + answer +
                                  " is not a level file: a map is imported into a level, such as LEVEL1.004.\r\n"
                                  "Please check and try again? ")
            << answer;
        std::map<std::string, Bytes> after;
        for (const std::string& f : h.dir.files()) after[f] = h.dir.read(f);
        // Compared as a truth value, so a failure names the answer instead of printing the bytes
        // of every file.
        EXPECT_TRUE(after == before) << answer;
    }
    // Any letter case names the level (drawn with another tileset than the map's, which is asked).
    Harness h;
    const qxtest::level::Level level = everyKindLevel();
    exportMap(h, level);
    // Holds another level than the map does, so the comparison at the end can succeed only if the
    // import wrote to this file. The y in the answers below accepts the other tileset.
    h.dir.write("LEVEL3.013", qxtest::level::sampleLevel().file());
    ASSERT_EQ(h.run("LEVEL312.TMX", "level3.013\ny\n"), 0) << h.output();
    EXPECT_NE(h.output().find("LEVEL3.013 is drawn with BLOCKS.013, but this map was made with BLOCKS.012."), std::string::npos)
        << h.output();
    expectSameSegments(h.dir.read("LEVEL3.013"), level);
}

// The exported map made infinite: the two layers cut into 16 x 16 chunks at their places, one chunk
// left out (its cells empty).
std::string chunkedMap(const std::string& tmx) {
    std::string s = replaceFirst(tmx, "infinite=\"0\"", "infinite=\"1\"");
    size_t at = 0;
    // Runs once for each CSV layer. Both are cut the same way, so the chunk left out is missing
    // from "tiles" and from "high bits".
    while ((at = s.find("<data encoding=\"csv\">", at)) != std::string::npos) {
        const size_t from = at + 21, to = s.find("</data>", from);
        std::vector<std::string> gids;
        std::string all = s.substr(from, to - from), item;
        for (char c : all)
            if (c == ',') {
                gids.push_back(item);
                item.clear();
            } else if (c != '\n') {
                item += c;
            }
        // No comma follows the last cell, so it is added after the loop; without this there would
        // be 16383 gids.
        gids.push_back(item);
        EXPECT_EQ(gids.size(), 16384u);
        std::string chunks = "\n";
        for (int cy = 0; cy < 64; cy += 16)
            for (int cx = 0; cx < 256; cx += 16) {
                // Of the 4 x 16 chunks in a layer, the one that covers columns 32 to 47 and rows
                // 16 to 31 is left out, which leaves 63.
                if (cx == 32 && cy == 16) continue;
                chunks +=
                    "<chunk x=\"" + std::to_string(cx) + "\" y=\"" + std::to_string(cy) + "\" width=\"16\" height=\"16\">\n";
                // The cells are taken from the full rows by 256 * y + x. Each one is followed by a
                // comma except the chunk's last, at its bottom right, which gets a line end.
                for (int y = cy; y < cy + 16; ++y)
                    for (int x = cx; x < cx + 16; ++x)
                        chunks += gids[static_cast<size_t>(256 * y + x)] + (x + 1 < cx + 16 || y + 1 < cy + 16 ? "," : "\n");
                chunks += "</chunk>\n";
            }
        s.replace(from, to - from, chunks);
        // The search goes on behind the tag just handled. The chunks hold no data tag of their
        // own, so the next match is the next layer.
        at = from;
    }
    return s;
}

TEST(LevelMapImport, InfiniteMapWhoseChunksFitImports) {
    const qxtest::level::Level level = everyKindLevel();
    qxtest::level::Level want = level;
    // The cells of the chunk left out have no gid in either layer, and an empty cell imports as
    // the word 0: tile 0 with no high bits.
    for (int x = 32; x < 48; ++x)
        for (int y = 16; y < 32; ++y) qxtest::level::setCell(want, x, y, 0);
    Harness h;
    exportMap(h, level);
    h.dir.writeText("LEVEL312.TMX", chunkedMap(h.dir.readText("LEVEL312.TMX")));
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.012"), want);
    // Tiled reads it as an infinite map and saves its chunks as JSON.
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    // The level with its cells still filled is put back, so the JSON import has to empty the
    // missing chunk's cells again by itself.
    h.dir.write("LEVEL3.012", level.file());
    ASSERT_TRUE(qxtest::tiled::resave(h.dir, "LEVEL312.TMX", "LEVEL312.JSON"));
    ASSERT_NE(h.dir.readText("LEVEL312.JSON").find("\"chunks\""), std::string::npos);
    ASSERT_EQ(h.run("LEVEL312.JSON", "\n"), 0) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.012"), want);
}

// Tilesets renamed in Tiled are still known by the images the export gave them.
TEST(LevelMapImport, RenamedTilesetsAreKnownByTheirImages) {
    const qxtest::level::Level level = everyKindLevel();
    Harness h;
    exportMap(h, level);
    std::string tmx = h.dir.readText("LEVEL312.TMX");
    // Only the three names change; the image paths inside the tilesets stay as exported, and those
    // are what the import has left to tell the sheet, the variant and the cell values apart.
    tmx = replaceFirst(tmx, "name=\"BLOCKS12\"", "name=\"cave walls\"");
    tmx = replaceFirst(tmx, "name=\"variant\"", "name=\"walls, bit 7\"");
    tmx = replaceFirst(tmx, "name=\"cell values\"", "name=\"numbers\"");
    h.dir.writeText("LEVEL312.TMX", tmx);
    ASSERT_EQ(h.run("LEVEL312.TMX", "\n"), 0) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.012"), level);
    QX_REQUIRE_TOOL(qxtest::tiled::kTiled);
    // A different level is put in place first, so the final comparison fails if the import of the
    // JSON save leaves the file alone.
    h.dir.write("LEVEL3.012", qxtest::level::sampleLevel().file());
    ASSERT_TRUE(qxtest::tiled::resave(h.dir, "LEVEL312.TMX", "LEVEL312.TMJ"));
    ASSERT_EQ(h.run("LEVEL312.TMJ", "\n"), 0) << h.output();
    expectSameSegments(h.dir.read("LEVEL3.012"), level);
}

}  // namespace
