// The real binary on a whole synthetic game: --export-all against the single drops of each file,
// --build-all against the single drops of the folders it rebuilds from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/sound_music/sound_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"
#include "tests/support/real_inputs.h"

namespace {

namespace fs = std::filesystem;
using qxtest::Bytes;

struct Result {
    int status;
    std::string output;
};

// The binary run in dir (relative to the test's folder) with the keyboard and environment given.
// binary: the program run, the real one unless a test needs the one whose jobs can fail.
Result runIn(const qxtest::TempDir& root, const std::string& dir, const std::string& args, const std::string& keyboard = "",
             const std::string& env = "", const std::string& binary = qxtest::binaryPath()) {
    root.writeText(".keyboard", keyboard);
    const int status = qxtest::shell("cd '" + root.at(dir) + "' && " + env + " '" + binary + "' " + args + " < '" +
                                     root.at(".keyboard") + "' > '" + root.at(".console") + "' 2>&1");
    Result r{status, root.readText(".console")};
    fs::remove(root.at(".keyboard"));
    fs::remove(root.at(".console"));
    return r;
}

std::map<std::string, Bytes> tree(const std::string& folder);

// The game files of a game folder: every file below it but the build's own (its log, its record,
// the changes page and its pictures).
std::map<std::string, Bytes> gameTree(const std::string& folder) {
    std::map<std::string, Bytes> files = tree(folder);
    for (auto it = files.begin(); it != files.end();) {
        const std::string& n = it->first;
        const bool own = n == "QORVEX.LOG" || n == "QORVEX.BLD" || n == "CHANGES.HTML" || n.rfind("CHANGES/", 0) == 0;
        it = own ? files.erase(it) : std::next(it);
    }
    return files;
}

// One byte of a file of the folder changed (xor mask); the edited bytes.
Bytes editByte(const qxtest::TempDir& root, const std::string& path, size_t at, uint8_t mask) {
    Bytes b = root.read(path);
    b[at] ^= mask;
    root.write(path, b);
    return b;
}

// Every file below a folder with its bytes.
std::map<std::string, Bytes> tree(const std::string& folder) {
    std::map<std::string, Bytes> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[fs::relative(e.path(), folder).generic_string()] = Bytes(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

std::map<std::string, fs::file_time_type> times(const std::string& folder) {
    std::map<std::string, fs::file_time_type> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[fs::relative(e.path(), folder).generic_string()] = e.last_write_time();
    return out;
}

// The line of the report table that starts with the game file and names the job.
std::string reportLine(const std::string& output, const std::string& game, const std::string& job) {
    size_t at = 0;
    while ((at = output.find(game, at)) != std::string::npos) {
        const size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if ((at == 0 || output[at - 1] == '\n') && line.find(job) != std::string::npos && line.find("  ") != std::string::npos)
            return line;
        at = end == std::string::npos ? output.size() : end;
    }
    return "";
}

// A synthetic game: a tileset, a level, a sprite file and a movie from the route benchmark's
// generator, a sound bank; a sprite file whose tileset is missing, a tileset cut short.
void makeGame(const qxtest::TempDir& root, const std::string& game) {
    fs::create_directories(root.at(game));
    ASSERT_EQ(qxtest::shell("/usr/bin/python3 '" QORVEX_SOURCE_DIR "/bench/make_route_inputs.py' '" + root.at(game) + "'"), 0);
    root.write(game + "/SOUNDS.000",
               qxtest::sound::bank("SFX", qxtest::cat({qxtest::sound::ramp(300, 1), qxtest::sound::ramp(200, 2)}),
                                   {{"JUMP", 0, 300}, {"LAND", 300, 200}}));
    fs::copy_file(root.at(game + "/SPRITES.000"), root.at(game + "/SPRITES.002"));
    root.write(game + "/BLOCKS.009", Bytes(40, 7));
    // The other kinds of game file, as the kept fuzz seeds hold them (the test fixtures' files).
    auto seedFile = [](const std::string& target, const std::string& name) {
        std::ifstream in(QORVEX_SOURCE_DIR "/fuzz/corpus/" + target + "/" + name, std::ios::binary);
        EXPECT_TRUE(in) << target << "/" << name;
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    const Bytes fontAndPalette = seedFile("font_export", "with_palette");
    const Bytes cut = qxtest::text("|||");
    const auto at = std::search(fontAndPalette.begin(), fontAndPalette.end(), cut.begin(), cut.end());
    ASSERT_NE(at, fontAndPalette.end());
    root.write(game + "/FONTBIG.0FN", Bytes(fontAndPalette.begin(), at));
    root.write(game + "/FONT.PAL", Bytes(at + 3, fontAndPalette.end()));
    root.write(game + "/FONTS.000", seedFile("level_font_export", "three_letters"));
    root.write(game + "/MENU.000", seedFile("menu_export", "five_boxes"));
    root.write(game + "/PANEL.000", seedFile("panel_export", "whole_block"));
    root.write(game + "/PLANET.003", seedFile("planet_export", "mars"));
    root.write(game + "/BONUSY.000", seedFile("bonus_tiles_export", "tile_file"));
    root.write(game + "/BONUS.000", seedFile("bonus_sprites_export", "three_records"));
    root.write(game + "/BONUSMAP.000", seedFile("bonus_map", "short_map"));
}

// What single drops of these game files write, each with its own keyboard, run in a folder that
// holds the companion files they ask for (removed again afterwards).
std::map<std::string, Bytes> singleDrops(const qxtest::TempDir& root, const std::string& game,
                                         const std::vector<std::pair<std::string, std::string>>& drops) {
    fs::create_directory(root.at("ref"));
    const char* companions[] = {"BLOCKS.000", "FONT.PAL", "BONUSY.000"};
    for (const char* c : companions) fs::copy_file(root.at(game + "/" + c), root.at(std::string("ref/") + c));
    for (const auto& [file, keyboard] : drops) runIn(root, "ref", "../" + game + "/" + file, keyboard);
    for (const char* c : companions) fs::remove(root.at(std::string("ref/") + c));
    std::map<std::string, Bytes> out = tree(root.at("ref"));
    fs::remove_all(root.at("ref"));
    return out;
}

TEST(Batch, ExportAllWritesWhatTheSingleDropsWriteAndReportsEveryJob) {
    qxtest::TempDir root;
    makeGame(root, "GAME");
    fs::copy_file(root.at("GAME/BLOCKS.000"), root.at("GAME/BLOCKS.005"));  // its job crashes
    fs::copy_file(root.at("GAME/BLOCKS.000"), root.at("GAME/BLOCKS.006"));  // its job hangs
    const std::map<std::string, Bytes> gameBefore = tree(root.at("GAME"));
    const auto gameTimes = times(root.at("GAME"));
    fs::create_directory(root.at("MOD"));

    const Result r = runIn(root, "MOD", "-j 2 --time-limit 3 --export-all ../GAME", "",
                           "QORVEX_TEST_CRASH_JOB=BLOCKS.005 QORVEX_TEST_HANG_JOB=BLOCKS.006", QORVEX_FAILING_JOBS_BINARY);
    EXPECT_EQ(r.status, 1) << r.output;

    // The game folder is as it was.
    EXPECT_EQ(tree(root.at("GAME")), gameBefore);
    EXPECT_EQ(times(root.at("GAME")), gameTimes);

    // Every job reported, the failing ones with their reasons, while the others completed.
    EXPECT_NE(reportLine(r.output, "BLOCKS.000", "tileset").find("ok"), std::string::npos) << r.output;
    EXPECT_NE(reportLine(r.output, "BLOCKS.005", "tileset").find("failed: crashed (signal 6)"), std::string::npos) << r.output;
    EXPECT_NE(reportLine(r.output, "BLOCKS.006", "tileset").find("failed: stopped at the time limit of 3 s"), std::string::npos)
        << r.output;
    EXPECT_NE(reportLine(r.output, "BLOCKS.009", "tileset").find("failed: Palette length error!"), std::string::npos) << r.output;
    EXPECT_NE(reportLine(r.output, "SPRITES.002", "sprites")
                  .find("skipped: no answer to \"File BLOCKS.002 not found! Please enter blocks extension to use (e.g '000')\""),
              std::string::npos)
        << r.output;
    for (const char* job : {"level image", "level mask", "level segments", "level map"})
        EXPECT_NE(reportLine(r.output, "LEVEL0.000", job).find("ok"), std::string::npos) << job << "\n" << r.output;
    for (const char* game : {"SPRITES.000", "INTRO.0SC", "SOUNDS.000", "FONTBIG.0FN", "FONTS.000", "MENU.000", "PANEL.000",
                             "PLANET.003", "BONUSY.000", "BONUS.000", "BONUSMAP.000"})
        EXPECT_NE(reportLine(r.output, game, "").find("  ok"), std::string::npos) << game << "\n" << r.output;

    // File for file and byte for byte what the single drops write (the crashed and stopped jobs
    // wrote nothing), beside the log and the manifest.
    std::map<std::string, Bytes> exported = tree(root.at("MOD"));
    ASSERT_TRUE(exported.count("QORVEX.LOG"));
    ASSERT_TRUE(exported.count("QORVEX.MAN"));
    const std::string log(exported["QORVEX.LOG"].begin(), exported["QORVEX.LOG"].end());
    EXPECT_NE(log.find("Extracting 240  tiles...\r\n"), std::string::npos);
    EXPECT_NE(log.find("Palette length error!"), std::string::npos);
    EXPECT_EQ(log.find("FONT.PAL ("), std::string::npos);  // the fonts' palette is no game file to export
    ASSERT_TRUE(exported.count("INDEX.HTML"));             // the gallery page
    exported.erase("QORVEX.LOG");
    exported.erase("QORVEX.MAN");
    exported.erase("INDEX.HTML");
    const std::map<std::string, Bytes> expected = singleDrops(root, "GAME",
                                                              {{"BLOCKS.000", ""},
                                                               {"BLOCKS.009", ""},
                                                               {"LEVEL0.000", "1\n"},
                                                               {"LEVEL0.000", "2\n"},
                                                               {"LEVEL0.000", "3\n"},
                                                               {"LEVEL0.000", "4\n"},
                                                               {"SPRITES.000", ""},
                                                               {"SPRITES.002", ""},
                                                               {"INTRO.0SC", ""},
                                                               {"SOUNDS.000", ""},
                                                               {"FONTBIG.0FN", "\n"},
                                                               {"FONTS.000", "\n"},
                                                               {"MENU.000", ""},
                                                               {"PANEL.000", "\n"},
                                                               {"PLANET.003", ""},
                                                               {"BONUSY.000", ""},
                                                               {"BONUS.000", "\n"},
                                                               {"BONUSMAP.000", ""}});
    ASSERT_GT(expected.size(), 400u);
    EXPECT_EQ(exported.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        auto it = exported.find(name);
        ASSERT_NE(it, exported.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name;
    }
    for (const auto& [name, bytes] : exported) EXPECT_TRUE(expected.count(name)) << "not written by a drop: " << name;
}

// The bench's generated game (less its movie) in root/GAME, exported by --export-all into root/MOD.
bool exportedBenchGame(const qxtest::TempDir& root) {
    fs::create_directories(root.at("GAME"));
    if (qxtest::shell("/usr/bin/python3 '" QORVEX_SOURCE_DIR "/bench/make_route_inputs.py' '" + root.at("GAME") + "'") != 0)
        return false;
    fs::remove(root.at("GAME/INTRO.0SC"));
    fs::create_directory(root.at("MOD"));
    return runIn(root, "MOD", "--export-all ../GAME").status == 0;
}

// Every level's map is a source of its level in the manifest, also the one whose export wrote
// Tiled's project file beside it.
TEST(Batch, ManifestNamesEveryLevelsMap) {
    qxtest::TempDir root;
    ASSERT_TRUE(exportedBenchGame(root));
    const std::string manifest = root.readText("MOD/QORVEX.MAN");
    ASSERT_TRUE(fs::exists(root.at("MOD/QORVEX.tiled-project")));
    int maps = 0;
    for (const auto& e : fs::directory_iterator(root.at("MOD"))) {
        const std::string name = e.path().filename().string();
        if (name.size() != 12 || name.rfind("LEVEL", 0) != 0 || name.substr(8) != ".TMX") continue;
        ++maps;
        EXPECT_NE(manifest.find("import part " + name + "\n"), std::string::npos) << name;
    }
    EXPECT_GT(maps, 0);
}

TEST(Batch, BuildAllRebuildsOnlyWhatChangedAndRefusesALevelWithTwoChangedSources) {
    qxtest::TempDir root;
    ASSERT_TRUE(exportedBenchGame(root));
    // The game files as an older install has them: every one dated well in the past.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const auto& e : fs::recursive_directory_iterator(root.at("GAME"))) fs::last_write_time(e.path(), past);
    const std::map<std::string, Bytes> original = tree(root.at("GAME"));

    // Nothing changed: nothing rebuilt, nothing touched.
    Result r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(gameTree(root.at("GAME")), original);
    const auto games = gameTree(root.at("GAME"));
    for (const auto& [name, when] : times(root.at("GAME"))) {
        if (games.count(name)) {
            EXPECT_EQ(when, past) << name;
        }
    }
    EXPECT_NE(reportLine(r.output, "BLOCKS.000", "").find("up to date"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("In all: 3 up to date."), std::string::npos) << r.output;

    // One pixel of the tile sheet edited: exactly the tileset rebuilt, as a drop of its folder builds it.
    Bytes sheet = root.read("MOD/BLOCKS00/BLOCKS00.BMP");
    sheet[2000] ^= 0x55;
    root.write("MOD/BLOCKS00/BLOCKS00.BMP", sheet);
    fs::create_directory(root.at("ref"));
    ASSERT_EQ(runIn(root, "ref", "../MOD/BLOCKS00").status, 0);
    const Bytes rebuiltTileset = root.read("ref/BLOCKS.000");
    ASSERT_NE(rebuiltTileset, original.at("BLOCKS.000"));
    r = runIn(root, "GAME", "-j 2 --build-all ../MOD");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(reportLine(r.output, "BLOCKS.000", "from BLOCKS00").find("ok"), std::string::npos) << r.output;
    EXPECT_EQ(root.read("GAME/BLOCKS.000"), rebuiltTileset);
    const auto afterOne = gameTree(root.at("GAME"));
    for (const auto& [name, when] : times(root.at("GAME"))) {
        if (name == "BLOCKS.000" || !afterOne.count(name)) continue;
        EXPECT_EQ(when, past) << name;
        EXPECT_EQ(root.read("GAME/" + name), original.at(name)) << name;
    }
    EXPECT_NE(root.readText("GAME/CHANGES.HTML").find("BLOCKS.000"), std::string::npos);  // the changes page

    // A second build with nothing changed since: up to date, no game file written again.
    const auto rebuiltAt = times(root.at("GAME")).at("BLOCKS.000");
    r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(reportLine(r.output, "BLOCKS.000", "").find("up to date"), std::string::npos) << r.output;
    EXPECT_EQ(times(root.at("GAME")).at("BLOCKS.000"), rebuiltAt);

    // The edit undone (the exported sheet put back): the tileset is rebuilt from it again, byte for
    // byte what a drop of the unedited export builds (the bench's file itself is written with
    // literal blocks only, which the encoder does not make).
    sheet[2000] ^= 0x55;
    root.write("MOD/BLOCKS00/BLOCKS00.BMP", sheet);
    r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(reportLine(r.output, "BLOCKS.000", "from BLOCKS00").find("ok"), std::string::npos) << r.output;
    ASSERT_EQ(runIn(root, "ref", "../MOD/BLOCKS00").status, 0);
    EXPECT_EQ(root.read("GAME/BLOCKS.000"), root.read("ref/BLOCKS.000"));
    EXPECT_NE(root.read("GAME/BLOCKS.000"), rebuiltTileset);
    for (const auto& e : fs::directory_iterator(root.at("GAME")))  // no staged file left behind
        EXPECT_NE(e.path().filename().string().rfind("~qx", 0), 0u) << e.path();

    // The level's mask image and one of its segments both edited: refused, naming both; the
    // others still rebuilt (the sprite file is missing).
    editByte(root, "MOD/LMASK000.BMP", 1078, 1);
    Bytes seg = editByte(root, "MOD/LEVEL000/SEG000 C.BIN", 5, 1);
    fs::remove(root.at("GAME/SPRITES.000"));
    r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(reportLine(r.output, "LEVEL0.000", "")
                  .find("refused: more than one source changed since the last build: LMASK000.BMP, LEVEL000"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(root.read("GAME/LEVEL0.000"), original.at("LEVEL0.000"));
    EXPECT_EQ(times(root.at("GAME")).at("LEVEL0.000"), past);
    EXPECT_NE(reportLine(r.output, "SPRITES.000", "from SPRIT000").find("ok"), std::string::npos) << r.output;
    ASSERT_EQ(runIn(root, "ref", "../MOD/SPRIT000").status, 0);
    EXPECT_EQ(root.read("GAME/SPRITES.000"), root.read("ref/SPRITES.000"));
    EXPECT_NE(root.readText("GAME/QORVEX.LOG").find("Importing sprites..."), std::string::npos);

    // The segment put back: the mask alone is imported into the level, as its drop imports it.
    seg[5] ^= 1;
    root.write("MOD/LEVEL000/SEG000 C.BIN", seg);
    fs::copy_file(root.at("GAME/LEVEL0.000"), root.at("ref/LEVEL0.000"));
    ASSERT_EQ(runIn(root, "ref", "../MOD/LMASK000.BMP", "\n\n").status, 0);
    r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(root.read("GAME/LEVEL0.000"), root.read("ref/LEVEL0.000"));

    // --force rebuilds every game file; a manifest that names a path outside the mod folder is refused.
    r = runIn(root, "GAME", "--build-all --force ../MOD");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const auto& [name, when] : times(root.at("GAME")))
        if (name.find('/') == std::string::npos) {  // game files, not the bench's sound folder
            EXPECT_NE(when, past) << name;
        }
    std::string manifest = root.readText("MOD/QORVEX.MAN");
    manifest.replace(manifest.find("import whole BLOCKS00"), 21, "import whole ../GAME");
    root.writeText("MOD/QORVEX.MAN", manifest);
    r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "The manifest QORVEX.MAN in ../MOD cannot be read.\r\n");
}

}  // namespace

namespace {

TEST(Batch, BuildAllWithoutAManifestTakesASourceNewerThanItsGameFile) {
    qxtest::TempDir root;
    ASSERT_TRUE(exportedBenchGame(root));
    fs::remove(root.at("MOD/QORVEX.MAN"));
    fs::remove(root.at("MOD/QORVEX.LOG"));
    // The sources older than the game files, and those older than now.
    const auto now = fs::file_time_type::clock::now();
    for (const auto& e : fs::recursive_directory_iterator(root.at("MOD")))
        if (e.is_regular_file()) fs::last_write_time(e.path(), now - std::chrono::hours(72));
    for (const auto& e : fs::directory_iterator(root.at("GAME"))) fs::last_write_time(e.path(), now - std::chrono::hours(48));
    const std::map<std::string, Bytes> original = tree(root.at("GAME"));

    Bytes back = root.read("MOD/BLOCKS00/BACK1-00.BMP");
    back[1078] ^= 3;
    root.write("MOD/BLOCKS00/BACK1-00.BMP", back);  // newer than BLOCKS.000 now
    Result r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(reportLine(r.output, "BLOCKS.000", "from BLOCKS00").find("ok"), std::string::npos) << r.output;
    EXPECT_NE(reportLine(r.output, "LEVEL0.000", "rebuild").find("unchanged"), std::string::npos) << r.output;
    EXPECT_NE(reportLine(r.output, "SPRITES.000", "rebuild").find("unchanged"), std::string::npos) << r.output;
    EXPECT_NE(root.read("GAME/BLOCKS.000"), original.at("BLOCKS.000"));
    EXPECT_EQ(root.read("GAME/LEVEL0.000"), original.at("LEVEL0.000"));
    EXPECT_EQ(times(root.at("GAME")).at("SPRITES.000"), now - std::chrono::hours(48));

    // Both of the level's sources newer than the level: refused, naming both.
    fs::last_write_time(root.at("MOD/LMASK000.BMP"), now);
    fs::last_write_time(root.at("MOD/LEVEL000/SEG000 Q.BIN"), now);
    r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(reportLine(r.output, "LEVEL0.000", "rebuild").find("refused: more than one source changed: LEVEL000, LMASK000.BMP"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(root.read("GAME/LEVEL0.000"), original.at("LEVEL0.000"));
}

}  // namespace

namespace {

// Commands that cannot run end at once with their reason, writing nothing.
TEST(Batch, RefusesAGameFolderThatHoldsOrLiesInTheCurrentFolderAndMistypedCommands) {
    qxtest::TempDir root;
    root.write("GAME/BLOCKS.000", Bytes(40, 0));
    root.write("GAME/SUB/KEEP", Bytes(1, 0));
    root.writeText("MOD/QORVEX.MAN", "QORVEX manifest 1\n");
    root.writeText("MOD2/QORVEX.MAN", "QORVEX manifest 1\ngame BLOCKS.009\nimport whole BLOCKS09\n");
    struct Case {
        const char* dir;
        const char* args;
        const std::string output;
        int status;
    };
    const std::string inOther =
        "The game folder and the current folder lie one in the other: run --export-all in a mod folder of its own.\r\n";
    const std::string usage =
        "Usage: qorvex [PATH] | --export-all GAME | --build-all MOD | --gallery MOD | --help | --version\r\n";
    for (const Case& c :
         {Case{"GAME", "--export-all .", inOther, 1}, Case{"GAME/SUB", "--export-all ..", inOther, 1},
          Case{".", "--export-all GAME", inOther, 1}, Case{".", "--export-all NOWHERE", "No game folder NOWHERE\r\n", 1},
          Case{"GAME", "--build-all ../NOWHERE", "No mod folder ../NOWHERE\r\n", 1},
          Case{".", "-j --export-all GAME", "qorvex: -j needs a whole number above 0 (see --help)\r\n" + usage, 2},
          Case{".", "--export-all 'GAME -j 3'", "No game folder GAME -j 3\r\n", 1},  // one argument, one path
          Case{"MOD", "--build-all .",
               "The current folder is a mod folder (it holds QORVEX.MAN): run --build-all in the game folder, where the game "
               "files are.\r\n",
               1},
          Case{"GAME", "--build-all ../MOD2",
               "None of the game files ../MOD2 was exported from is in the current folder: run --build-all in the game "
               "folder.\r\n",
               1},
          Case{".", "--export-al GAME", "qorvex: unknown option --export-al (see --help)\r\n" + usage, 2},
          Case{".", "-build-all MOD", "qorvex: unknown option -build-all (see --help)\r\n" + usage, 2},
          Case{"GAME", "--build-all ../MOD --forse", "qorvex: unknown option --forse (see --help)\r\n" + usage, 2},
          // A drop of the mod folder, or of a name too short for a game file, says so and pauses.
          Case{".", "./MOD",
               "MOD is a mod folder: run qorvex --build-all MOD in the game folder to rebuild its game files.\r\n? ", 1},
          Case{".", "GAME/XY.Z", "XY.Z is not a game file, nor a file or folder an export wrote.\r\n? ", 1}}) {
        const auto before = tree(root.path());
        const Result r = runIn(root, c.dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.output, c.output) << c.args;
        EXPECT_EQ(tree(root.path()), before) << c.args;
    }
}

// The batch's own files (the manifest, the log) standing as a link, a device or a pipe: the batch
// ends at once, naming the file, and nothing is written through it.
TEST(Batch, ItsOwnFilesAsLinksDevicesOrPipesEndItNamingTheFile) {
    qxtest::TempDir root;
    root.write("GAME/BLOCKS.000", qxtest::cat({Bytes(768, 1), Bytes(40, 0)}));
    root.writeText("ELSEWHERE", "kept");
    struct Case {
        const char* name;
        const char* dir;  // where the batch runs, and where the file stands
        const char* args;
        const char* file;
        const char* standing;  // a link to a path, or "fifo"
        const char* shown;     // what the line names
    };
    const Case cases[] = {
        {"export, manifest linked to a full device", "MOD", "--export-all ../GAME", "QORVEX.MAN", "/dev/full", "QORVEX.MAN"},
        {"export, manifest linked to an endless device", "MOD", "--export-all ../GAME", "QORVEX.MAN", "/dev/zero", "QORVEX.MAN"},
        {"export, manifest a pipe", "MOD", "--export-all ../GAME", "QORVEX.MAN", "fifo", "QORVEX.MAN"},
        {"export, manifest linked to a file", "MOD", "--export-all ../GAME", "QORVEX.MAN", "../ELSEWHERE", "QORVEX.MAN"},
        {"export, log linked to a file", "MOD", "--export-all ../GAME", "QORVEX.LOG", "../ELSEWHERE", "QORVEX.LOG"},
        {"build, manifest linked to an endless device", "MOD", "--build-all ../MOD", "QORVEX.MAN", "/dev/zero", "QORVEX.MAN"},
        {"build, manifest a pipe", "MOD", "--build-all ../MOD", "QORVEX.MAN", "fifo", "QORVEX.MAN"},
        {"build, manifest linked to a full device", "MOD", "--build-all ../MOD", "QORVEX.MAN", "/dev/full", "QORVEX.MAN"},
        {"build, log linked to a file", "GAME", "--build-all ../MOD", "QORVEX.LOG", "../ELSEWHERE", "QORVEX.LOG"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root.at("MOD"));
        fs::create_directory(root.at("MOD"));
        const std::string at = root.at(std::string(c.dir) + "/" + c.file);
        fs::remove(at);
        if (std::string(c.standing) == "fifo")
            ASSERT_EQ(qxtest::shell("mkfifo '" + at + "'"), 0);
        else
            fs::create_symlink(c.standing, at);
        const std::string dir = std::string(c.args).find("build") != std::string::npos ? "GAME" : "MOD";
        const auto start = std::chrono::steady_clock::now();
        const Result r = runIn(root, dir, "--time-limit 20 " + std::string(c.args), "", "timeout 20");
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_LT(took, 10) << c.name;  // never waits on the pipe or reads the device to its end
        EXPECT_EQ(root.readText("ELSEWHERE"), "kept") << c.name;
        fs::remove(at);
    }
}

// A batch stopped by a signal to its own process only (not its group): the running job is stopped
// with it, no job starts after, and (but for SIGKILL) the table, the log and the manifest of what
// finished are written and the status says it was stopped.
TEST(Batch, AStoppedBatchTakesItsJobsWithItAndReportsWhatFinished) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        qxtest::TempDir root;
        const Bytes tiles = qxtest::tilesetFile(
            1, [](int, int t) { return Bytes(1024, static_cast<uint8_t>(t)); }, qxtest::tilesetTail(1));
        root.write("GAME/BLOCKS.000", tiles);
        root.write("GAME/BLOCKS.006", tiles);  // its job hangs
        fs::create_directory(root.at("MOD"));
        // The batch in the background; its hanging job's process found; the signal to the batch alone.
        const std::string script = "cd '" + root.at("MOD") +
                                   "'; QORVEX_TEST_HANG_JOB=BLOCKS.006 exec '" QORVEX_FAILING_JOBS_BINARY
                                   "' -j 1 --export-all ../GAME > ../console 2>&1 & batch=$!; "
                                   "for i in $(seq 400); do grep -q 'BLOCKS.000 (tileset): ok' ../console && "
                                   "kid=$(pgrep -P $batch -f BLOCKS.006); [ -n \"$kid\" ] && break; "
                                   "sleep 0.05; done; [ -n \"$kid\" ] || exit 90; kill -" +
                                   std::to_string(sig) + " $batch; wait $batch; echo $? > '" + root.at("status") +
                                   "'; sleep 1; state=$(ps -o stat= -p $kid); "
                                   "case \"$state\" in ''|Z*) exit 0;; *) kill -9 $kid; exit 91;; esac";
        root.writeText("stop.sh", script);
        ASSERT_EQ(qxtest::shell("bash '" + root.at("stop.sh") + "'"), 0) << "signal " << sig << ": the job outlived its batch";
        EXPECT_EQ(std::stoi(root.readText("status")), 128 + sig) << sig;
        if (sig == SIGKILL) continue;
        const std::string log = root.readText("MOD/QORVEX.LOG");
        EXPECT_NE(log.find("==== BLOCKS.000 (tileset): qorvex"), std::string::npos) << log;
        EXPECT_NE(log.find("==== stopped: the batch was interrupted"), std::string::npos) << log;
        EXPECT_NE(root.readText("MOD/QORVEX.MAN").find("game BLOCKS.000"), std::string::npos);
        EXPECT_EQ(root.readText("MOD/QORVEX.MAN").find("BLOCKS.006"), std::string::npos);
        EXPECT_NE(root.readText("console").find("The batch was interrupted (signal " + std::to_string(sig) + ")"),
                  std::string::npos);
    }
}

// A manifest is a file of the mod folder like any other: it can only ask for the rebuilds the
// planner would make, each writing the game file it names.
TEST(Batch, AManifestRunsOnlyRebuildsOfTheGameFilesItNames) {
    qxtest::TempDir root;
    ASSERT_TRUE(exportedBenchGame(root));
    root.write("MOD/TUNE.PSM", Bytes(4000, 1));
    root.write("MOD/SOUNDS.000", Bytes(4000, 1));
    root.write("MOD/HISCORES", Bytes(400, 1));
    root.writeText("MOD/QORVEX.MAN",
                   "QORVEX manifest 1\ngame TUNE.S3M\nimport whole TUNE.PSM\ngame SOUNDS.001\nimport whole SOUNDS.000\n"
                   "game HISCORES.BAK\nimport whole HISCORES\ngame BLOCKS.000\nimport whole SPRIT000\n");
    const auto modBefore = tree(root.at("MOD"));
    const auto gameBefore = tree(root.at("GAME"));
    const Result r = runIn(root, "GAME", "--build-all --force ../MOD", "", "timeout 60");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(reportLine(r.output, "TUNE.S3M", "from TUNE.PSM").find("refused: TUNE.PSM is no source a rebuild takes"),
              std::string::npos)
        << r.output;
    EXPECT_NE(reportLine(r.output, "SOUNDS.001", "from SOUNDS.000").find("refused"), std::string::npos) << r.output;
    EXPECT_NE(reportLine(r.output, "HISCORES.BAK", "from HISCORES").find("refused"), std::string::npos) << r.output;
    EXPECT_NE(reportLine(r.output, "BLOCKS.000", "from SPRIT000").find("This import rebuilds SPRITES.000, not BLOCKS.000"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(gameTree(root.at("GAME")), gameBefore);
    EXPECT_EQ(tree(root.at("MOD")), modBefore);
    EXPECT_FALSE(fs::exists(root.at("MOD/TUNE.S3M")));
}

// Two game files whose exports would write the same file or folder: the first keeps it, the
// second is refused naming both, and the manifest lists the first only.
TEST(Batch, ExportAllRefusesASecondGameFileThatWouldWriteTheSameExport) {
    qxtest::TempDir root;
    makeGame(root, "GAME");
    fs::copy_file(root.at("GAME/LEVEL0.000"), root.at("GAME/LEVEL0.100"));
    fs::copy_file(root.at("GAME/BLOCKS.000"), root.at("GAME/BLOCKS.100"));
    fs::create_directory(root.at("MOD"));
    const Result r = runIn(root, "MOD", "--export-all ../GAME");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(reportLine(r.output, "LEVEL0.100", "level segments").find("refused: it writes LEVEL000, as LEVEL0.000 does"),
              std::string::npos)
        << r.output;
    EXPECT_NE(reportLine(r.output, "BLOCKS.100", "tileset").find("refused: it writes BLOCKS00, as BLOCKS.000 does"),
              std::string::npos)
        << r.output;
    EXPECT_NE(reportLine(r.output, "LEVEL0.000", "level segments").find("ok"), std::string::npos) << r.output;
    const std::string manifest = root.readText("MOD/QORVEX.MAN");
    EXPECT_NE(manifest.find("game LEVEL0.000"), std::string::npos);
    EXPECT_EQ(manifest.find("game LEVEL0.100"), std::string::npos);
    EXPECT_EQ(manifest.find("game BLOCKS.100"), std::string::npos);
}

// An export never writes through a folder link standing under its folder's name, and a game file
// whose export folder would not lead back to it is refused before anything is written.
TEST(Batch, ExportsRefuseAFolderLinkAndAFolderThatLeadsNowhere) {
    qxtest::TempDir root;
    makeGame(root, "GAME");
    fs::copy_file(root.at("GAME/BONUSY.000"), root.at("GAME/BONUS.010"));
    fs::create_directories(root.at("MOD"));
    fs::create_directories(root.at("OUT"));
    fs::create_directory_symlink("../OUT", root.at("MOD/BLOCKS00"));
    const Result r = runIn(root, "MOD", "--export-all ../GAME");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(reportLine(r.output, "BLOCKS.000", "tileset").find("failed: Remove the link, or run the export in another folder."),
              std::string::npos)
        << r.output;
    EXPECT_NE(reportLine(r.output, "BONUS.010", "bonus tiles")
                  .find("failed: BONUS.010 is no bonus tile file: its export folder BONUS. would not lead back to it."),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::is_empty(root.at("OUT")));
    EXPECT_FALSE(fs::exists(root.at("MOD/BONUS.")));
    // The single drop says the same.
    const Result single = runIn(root, "MOD", "../GAME/BLOCKS.000");
    EXPECT_EQ(single.status, 1);
    EXPECT_NE(single.output.find("The folder BLOCKS00 is a link to another place: it is not written into."), std::string::npos)
        << single.output;
    EXPECT_TRUE(fs::is_empty(root.at("OUT")));
}

// A second export over a mod folder stops before writing anything when files it wrote were edited
// since, naming them; --force replaces them, keeping each edit as NAME.BAK; a level's Tiled map is
// merged both ways, keeping the designer's own layer and property.
TEST(Batch, ExportAllOverEditsStopsNamesThemAndKeepsBackupsWithForce) {
    qxtest::TempDir root;
    ASSERT_TRUE(exportedBenchGame(root));
    Bytes sprite = root.read("MOD/SPRIT000/SP00-001.BMP");
    sprite[1078] ^= 7;
    root.write("MOD/SPRIT000/SP00-001.BMP", sprite);
    std::string map = root.readText("MOD/LEVEL000.TMX");
    const size_t end = map.rfind("</map>");
    ASSERT_NE(end, std::string::npos);
    map.insert(end,
               " <objectgroup id=\"900\" name=\"spawn points\"><properties><property name=\"note\" value=\"mine\"/>"
               "</properties><object id=\"901\" x=\"64\" y=\"32\" width=\"32\" height=\"32\"/></objectgroup>\n");
    root.writeText("MOD/LEVEL000.TMX", map);
    const auto before = tree(root.at("MOD"));

    Result r = runIn(root, "MOD", "--export-all ../GAME");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("1 file of this mod folder was edited since the export that wrote them: SPRIT000/SP00-001.BMP."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(tree(root.at("MOD")), before);

    r = runIn(root, "MOD", "--export-all --force ../GAME");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(root.read("MOD/SPRIT000/SP00-001.BMP.BAK"), sprite);
    EXPECT_NE(root.read("MOD/SPRIT000/SP00-001.BMP"), sprite);
    const std::string merged = root.readText("MOD/LEVEL000.TMX");
    EXPECT_NE(merged.find("spawn points"), std::string::npos);
    EXPECT_NE(merged.find("\"mine\""), std::string::npos);
    EXPECT_EQ(root.readText("MOD/LEVEL000.TMX.BAK"), map);
}

// The music and the high scores join the mod: --export-all writes each PSM as an S3M and HISCORES
// as HISCORES.TXT; --build-all rebuilds them from their edited forms, into the game folder.
TEST(Batch, MusicAndHighScoresGoBothWays) {
    qxtest::TempDir root;
    fs::create_directories(root.at("GAME"));
    fs::create_directories(root.at("MOD"));
    // A real module made into the game's PSM by the program itself.
    const std::string music = qxtest::realInput("pachi-data", "usr/share/pachi/music");
    std::string s3m;
    for (const auto& e : fs::directory_iterator(music))
        if (e.path().extension() == ".s3m" && (s3m.empty() || e.path().string() < s3m)) s3m = e.path().string();
    ASSERT_FALSE(s3m.empty());
    fs::copy_file(s3m, root.at("GAME/TUNE.S3M"));
    ASSERT_EQ(runIn(root, "GAME", "TUNE.S3M").status, 0);
    fs::remove(root.at("GAME/TUNE.S3M"));
    Bytes scores(120, 0);
    const std::string zork = "ZORK";
    scores[12 * 3] = 4;
    std::copy(zork.begin(), zork.end(), scores.begin() + 12 * 3 + 1);
    scores[12 * 3 + 8] = 0x39, scores[12 * 3 + 9] = 0x30;  // 12345
    root.write("GAME/HISCORES", scores);

    Result r = runIn(root, "MOD", "--export-all ../GAME");
    EXPECT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(fs::exists(root.at("MOD/TUNE.S3M"))) << r.output;
    EXPECT_FALSE(fs::exists(root.at("GAME/TUNE.S3M")));  // the game folder is never written
    const std::string text = root.readText("MOD/HISCORES.TXT");
    EXPECT_NE(text.find("3 \"ZORK\" 12345"), std::string::npos) << text;

    // Edits: a new name, and the module's title.
    std::string edited = text;
    edited.replace(edited.find("\"ZORK\""), 6, "\"MARS\"");
    root.writeText("MOD/HISCORES.TXT", edited);
    Bytes module = root.read("MOD/TUNE.S3M");
    module[0] = 'Q';
    root.write("MOD/TUNE.S3M", module);
    r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(reportLine(r.output, "HISCORES", "from HISCORES.TXT").find("ok"), std::string::npos) << r.output;
    EXPECT_NE(reportLine(r.output, "TUNE.PSM", "from TUNE.S3M").find("ok"), std::string::npos) << r.output;
    const Bytes rebuilt = root.read("GAME/HISCORES");
    EXPECT_EQ(std::string(rebuilt.begin() + 37, rebuilt.begin() + 41), "MARS");
    EXPECT_FALSE(fs::exists(root.at("MOD/TUNE.PSM")));  // written into the game folder, not beside the S3M
    fs::create_directories(root.at("ref"));
    fs::copy_file(root.at("MOD/TUNE.S3M"), root.at("ref/TUNE.S3M"));
    ASSERT_EQ(runIn(root, "ref", "TUNE.S3M").status, 0);
    EXPECT_EQ(root.read("GAME/TUNE.PSM"), root.read("ref/TUNE.PSM"));
}

// A conflict (the level's mask and segments both edited since the build) is refused; once the level
// is rebuilt by hand from the one meant, the next build takes the rest as it stands and stays
// quiet; --dry-run says what a build would do and writes nothing.
TEST(Batch, AConflictResolvedByHandStaysResolvedAndADryRunWritesNothing) {
    qxtest::TempDir root;
    ASSERT_TRUE(exportedBenchGame(root));
    ASSERT_EQ(runIn(root, "GAME", "--build-all ../MOD").status, 0);  // the first build's record
    editByte(root, "MOD/LMASK000.BMP", 1078, 1);
    editByte(root, "MOD/LEVEL000/SEG000 C.BIN", 5, 1);
    Result r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(reportLine(r.output, "LEVEL0.000", "").find("refused: more than one source changed"), std::string::npos)
        << r.output;

    // The modder imports the segments by hand: the level is what they meant.
    ASSERT_EQ(runIn(root, "GAME", "../MOD/LEVEL000", "\n\n").status, 0);
    const Bytes byHand = root.read("GAME/LEVEL0.000");
    r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(reportLine(r.output, "LEVEL0.000", "").find("up to date: rebuilt by hand since"), std::string::npos) << r.output;
    EXPECT_EQ(root.read("GAME/LEVEL0.000"), byHand);
    r = runIn(root, "GAME", "--build-all ../MOD");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(reportLine(r.output, "LEVEL0.000", "").find("up to date"), std::string::npos) << r.output;

    // A dry run after a sprite edit: the table says what would be rebuilt; nothing is written.
    Bytes sprite = root.read("MOD/SPRIT000/SP00-001.BMP");
    sprite[1078] ^= 7;
    root.write("MOD/SPRIT000/SP00-001.BMP", sprite);
    const auto before = tree(root.at("GAME"));
    r = runIn(root, "GAME", "--build-all ../MOD --dry-run");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(reportLine(r.output, "SPRITES.000", "from SPRIT000").find("would rebuild"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("A dry run: nothing was written."), std::string::npos) << r.output;
    EXPECT_EQ(tree(root.at("GAME")), before);
}

}  // namespace
