// The changes page CHANGES.HTML of a build: pictures compared by their colours, a level's changed
// cells, names escaped, a folder of that name that is no page's left alone, and the page of a real
// build after edits in a real browser (tests/driver/changes_browser.py).
#include "driver/changes_page.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/harness.h"
#include "tests/support/tools.h"

namespace {

using qxtest::Bytes;

// A colour table of 256 greys, entry i = i (blue, green, red, 0).
Bytes greys() {
    Bytes t;
    for (int i = 0; i < 256; ++i) t.insert(t.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    return t;
}

Bytes pixels4x2(std::initializer_list<uint8_t> p) { return Bytes(p); }

struct PictureCase {
    const char* name;
    Bytes a, b;
    bool differ;
};

TEST(ChangesPage, PicturesDifferByTheirColoursNotTheirBytes) {
    const Bytes base = qxtest::bmp8(4, 2, greys(), pixels4x2({1, 2, 3, 4, 5, 6, 7, 8}));
    // The same picture through another table: entries 1..8 moved to 101..108.
    Bytes moved = greys();
    for (int i = 1; i <= 8; ++i) std::copy_n(&greys()[4 * i], 4, &moved[4 * (100 + i)]);
    Bytes unusedChanged = greys();
    unusedChanged[4 * 200] = 7;  // an entry no pixel uses
    const std::vector<PictureCase> cases = {
        {"the same bytes", base, base, false},
        {"the table reordered, the pixels renumbered", base,
         qxtest::bmp8(4, 2, moved, pixels4x2({101, 102, 103, 104, 105, 106, 107, 108})), false},
        {"an unused entry of the table changed", base, qxtest::bmp8(4, 2, unusedChanged, pixels4x2({1, 2, 3, 4, 5, 6, 7, 8})),
         false},
        {"one pixel of another colour", base, qxtest::bmp8(4, 2, greys(), pixels4x2({1, 2, 3, 4, 5, 6, 7, 9})), true},
        {"the same colours, another size", base, qxtest::bmp8(8, 1, greys(), pixels4x2({1, 2, 3, 4, 5, 6, 7, 8})), true},
        {"the colour of a pixel changed in the table", base,
         qxtest::bmp8(4, 2, unusedChanged, pixels4x2({1, 2, 3, 4, 5, 6, 7, 200})), true},
        {"no BMP, other bytes", qxtest::text("not a picture"), qxtest::text("not a picture!"), true},
        {"a BMP cut short", base, Bytes(base.begin(), base.end() - 3), true},
    };
    for (const PictureCase& c : cases) {
        auto a = qx::ByteFile::memory(c.a), b = qx::ByteFile::memory(c.b);
        EXPECT_EQ(qx::picturesDiffer(*a, *b), c.differ) << c.name;
    }
}

// A level file: the 39-byte header, segment B (the tile map) as literal groups, a byte of segment C.
Bytes levelWith(const Bytes& map) { return qxtest::cat({Bytes(39, 0x11), qxtest::literalBlock(map), {0x01, 0x00, 0x05}}); }

TEST(ChangesPage, ALevelsChangedCellsAreItsTileMapsWordsThatDiffer) {
    Bytes map(32768, 0);
    for (size_t i = 0; i < map.size(); i += 2) map[i] = static_cast<uint8_t>(i % 7);
    Bytes edited = map;
    edited[2 * (64 * 0 + 0)] = 9;          // column 0, row 0: another tile
    edited[2 * (64 * 3 + 63) + 1] = 0x80;  // column 3, row 63: the variant of its tile
    edited[2 * (64 * 255 + 10)] = 200;     // the last column
    const auto cells = qx::changedCells(levelWith(map), levelWith(edited));
    ASSERT_TRUE(cells);
    ASSERT_EQ(cells->size(), 3u);
    EXPECT_EQ((*cells)[0].x, 0);
    EXPECT_EQ((*cells)[0].y, 0);
    EXPECT_EQ((*cells)[0].after, 9);
    EXPECT_EQ((*cells)[1].x, 3);
    EXPECT_EQ((*cells)[1].y, 63);
    EXPECT_EQ((*cells)[1].before, map[2 * (64 * 3 + 63)]);
    EXPECT_EQ((*cells)[1].after, 0x8000 | map[2 * (64 * 3 + 63)]);
    EXPECT_EQ((*cells)[2].x, 255);
    EXPECT_EQ((*cells)[2].y, 10);
    // A short map counts as padded with tile 0: only the cells past it that are not 0 changed.
    const Bytes shortMap(map.begin(), map.begin() + 32766);
    const auto padded = qx::changedCells(levelWith(map), levelWith(shortMap));
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->size(), map[32766] != 0 ? 1u : 0u);
    // A map whose codes the file does not hold cannot be compared.
    Bytes cut = levelWith(map);
    cut.resize(39 + 100);
    EXPECT_FALSE(qx::changedCells(levelWith(map), cut));
    EXPECT_FALSE(qx::changedCells(levelWith(map), Bytes(20, 0)));
}

struct PageRun {
    std::istringstream in;
    std::ostringstream out;
    int write(const qxtest::TempDir& dir, const std::vector<qx::RebuiltGameFile>& rebuilt) {
        qx::Platform platform{qx::HostFs(dir.path()), qx::ConsoleIo{&in, &out, false}};
        return qx::writeChangesPage(platform, rebuilt, qxtest::binaryPath());
    }
};

TEST(ChangesPage, NamesAreEscapedAndAGameFileWithoutAnOlderCopyIsSaidNew) {
    qxtest::TempDir game;
    const std::string odd = "<b>&\"x'.000";
    game.write(odd, qxtest::text("rebuilt"));
    game.write("SPRITES.000", qxtest::text("rebuilt sprites"));
    PageRun run;
    ASSERT_EQ(run.write(game, {{odd, game.at("OLD.000"), game.at(odd)}, {"SPRITES.000", "", game.at("SPRITES.000")}}), 0)
        << run.out.str();
    const std::string page = game.readText("CHANGES.HTML");
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("<h2>&lt;b&gt;&amp;&quot;x&#39;.000</h2>\n<p>Not compared: not a plain file name.</p>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<h2>SPRITES.000</h2>\n<p>New: there was no older file to compare with (15 bytes).</p>"),
              std::string::npos);
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
    EXPECT_EQ(page.find("://"), std::string::npos) << "the page names nothing outside its folder";
    EXPECT_FALSE(game.exists("CHANGES.NEW"));
    EXPECT_EQ(game.files(), (std::vector<std::string>{"<b>&\"x'.000", "CHANGES.HTML", "SPRITES.000"}));
}

TEST(ChangesPage, AFolderOfThatNameIsReplacedOnlyWhenItIsAnOlderPages) {
    qxtest::TempDir game;
    game.writeText("CHANGES/NOTES.TXT", "the modder's own notes");
    PageRun run;
    EXPECT_EQ(run.write(game, {}), 1);
    EXPECT_NE(run.out.str().find("CHANGES.HTML was not written: a folder CHANGES with no CHANGES.HTML beside it"),
              std::string::npos)
        << run.out.str();
    EXPECT_EQ(game.readText("CHANGES/NOTES.TXT"), "the modder's own notes");
    EXPECT_FALSE(game.exists("CHANGES.HTML"));
    // Beside an older page the folder is the page's: replaced with the new one.
    game.writeText("CHANGES.HTML", "an older page");
    PageRun again;
    EXPECT_EQ(again.write(game, {}), 0) << again.out.str();
    EXPECT_NE(game.readText("CHANGES.HTML").find("No game file was rebuilt."), std::string::npos);
    EXPECT_EQ(game.files(), (std::vector<std::string>{"CHANGES.HTML"}));
}

// Flips the first pixel bytes of a BMP to other entries of its table.
void repaint(qxtest::TempDir& root, const std::string& bmp) {
    Bytes b = root.read(bmp);
    for (size_t i = 1078; i < 1078 + 6 && i < b.size(); ++i) b[i] = static_cast<uint8_t>(b[i] + 37);
    root.write(bmp, b);
}

// Swaps the first two neighbouring cells of a decoded tile map that hold other tiles: two cells change.
void swapTwoCells(qxtest::TempDir& root, const std::string& segment) {
    Bytes map = root.read(segment);
    for (size_t w = 0; w + 3 < map.size(); w += 2)
        if (map[w] != map[w + 2]) {
            std::swap(map[w], map[w + 2]);
            break;
        }
    root.write(segment, map);
}

// A whole synthetic game exported, three sources edited (a sprite, a level's tile map, a sound),
// rebuilt by --build-all; the page of those rebuilds written and opened from disk in Chromium.
TEST(ChangesBrowser, AfterEditsTheChangedPicturesShowBeforeAndAfter) {
    QX_REQUIRE_TOOL(qxtest::kChromium);
    QX_REQUIRE_TOOL(qxtest::kSelenium);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    qxtest::TempDir root;
    const std::string bin = "'" + qxtest::binaryPath() + "'";
    ASSERT_EQ(qxtest::shell("/usr/bin/python3 '" QORVEX_SOURCE_DIR "/bench/make_whole_game.py' --scale 0.1 '" + root.at("GAME") +
                            "' >/dev/null && mkdir '" + root.at("MOD") + "' && cd '" + root.at("MOD") + "' && " + bin +
                            " --export-all ../GAME >/dev/null </dev/null"),
              0);
    // The copies of what the build replaces; the sprites' under a name of their own.
    root.write("OLD/sprites-before", root.read("GAME/SPRITES.000"));
    root.write("OLD/LEVEL1.000", root.read("GAME/LEVEL1.000"));
    root.write("OLD/SOUNDS.000", root.read("GAME/SOUNDS.000"));
    root.write("ORIG/SP00-001.BMP", root.read("MOD/SPRIT000/SP00-001.BMP"));
    repaint(root, "MOD/SPRIT000/SP00-001.BMP");
    swapTwoCells(root, "MOD/LEVEL100/SEG100 B.BIN");
    Bytes wav = root.read("MOD/SOUND000/SOUND1.WAV");
    wav.back() = static_cast<uint8_t>(wav.back() ^ 0x40);
    root.write("MOD/SOUND000/SOUND1.WAV", wav);
    ASSERT_EQ(qxtest::shell("cd '" + root.at("GAME") + "' && " + bin + " --build-all ../MOD >/dev/null </dev/null"), 0);

    PageRun run;
    qx::Platform platform{qx::HostFs(root.at("GAME")), qx::ConsoleIo{&run.in, &run.out, false}};
    ASSERT_EQ(qx::writeChangesPage(platform,
                                   {{"SPRITES.000", root.at("OLD/sprites-before"), root.at("GAME/SPRITES.000")},
                                    {"LEVEL1.000", root.at("OLD/LEVEL1.000"), root.at("GAME/LEVEL1.000")},
                                    {"SOUNDS.000", root.at("OLD/SOUNDS.000"), root.at("GAME/SOUNDS.000")}},
                                   qxtest::binaryPath()),
              0)
        << run.out.str();

    // Only the changed pictures are kept, each before and after.
    std::vector<std::string> kept;
    for (const std::string& f : root.files())
        if (f.rfind("GAME/CHANGES/", 0) == 0) kept.push_back(f.substr(13));
    EXPECT_EQ(kept,
              (std::vector<std::string>{"LEVEL1.000/after/LEVEL100.BMP", "LEVEL1.000/before/LEVEL100.BMP",
                                        "SPRITES.000/after/SPRIT000/SP00-001.BMP", "SPRITES.000/before/SPRIT000/SP00-001.BMP"}));
    auto same = [&](const std::string& a, const std::string& b) {
        auto fa = qx::ByteFile::memory(root.read(a)), fb = qx::ByteFile::memory(root.read(b));
        return !qx::picturesDiffer(*fa, *fb);
    };
    EXPECT_TRUE(same("GAME/CHANGES/SPRITES.000/before/SPRIT000/SP00-001.BMP", "ORIG/SP00-001.BMP"));
    EXPECT_TRUE(same("GAME/CHANGES/SPRITES.000/after/SPRIT000/SP00-001.BMP", "MOD/SPRIT000/SP00-001.BMP"));
    const std::string page = root.readText("GAME/CHANGES.HTML");
    EXPECT_NE(page.find("<p>2 cells of its tile map changed"), std::string::npos) << page.substr(0, 4000);
    EXPECT_NE(page.find("<li>SOUND000/SOUND1.WAV: other bytes, the same "), std::string::npos);
    EXPECT_NE(page.find("1 picture changed, "), std::string::npos);
    EXPECT_EQ(page.find("class=\"bad\""), std::string::npos) << "every export ended normally";

    EXPECT_EQ(qxtest::shell("/usr/bin/python3 '" QORVEX_SOURCE_DIR "/tests/driver/changes_browser.py' '" + root.at("GAME") +
                            "' 'SPRITES.000:SPRIT000/SP00-001.BMP:" + root.at("ORIG/SP00-001.BMP") + ":" +
                            root.at("MOD/SPRIT000/SP00-001.BMP") + "' --crop LEVEL1.000:LEVEL100.BMP"),
              0);
}

}  // namespace
