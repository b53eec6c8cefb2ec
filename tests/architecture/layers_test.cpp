// The layers include only downwards: platform, run, codecs, the converter folders, driver, main.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

// Keys are folder names directly under the scanned root and must equal the first path part of an
// include. Folders not listed here are neither scanned nor judged as targets, so a new folder
// needs an entry to be checked.
const std::map<std::string, int> kLayer = {
    {"platform", 0},      {"run", 1},   {"codecs", 2},      {"tiles_levels", 3}, {"sprites", 3},
    {"screens_fonts", 3}, {"bonus", 3}, {"sound_music", 3}, {"tools", 3},        {"driver", 4},
};
constexpr int kConverterLayer = 3;

// "file: includes dir/x.h" for every project include that points sideways or upwards.
std::vector<std::string> wrongIncludes(const fs::path& root) {
    std::vector<std::string> wrong;
    // Group 1 captures the first folder of a quoted include, with leading blanks allowed.
    // Angle-bracket includes and quoted names without a folder do not match.
    const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+)/[^"]+")re");
    for (const auto& [folder, layer] : kLayer) {
        // Lets the second test pass a tree that holds only four of the folders.
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                const std::string to = m[1];
                auto target = kLayer.find(to);
                if (target == kLayer.end() || to == folder) continue;
                // Equal numbers pass only in layer 3: sprites (3) may include tiles_levels (3),
                // but not driver (4).
                const bool sideways = target->second == layer;
                // Converter folders may use another folder's game-file headers.
                const bool allowed = target->second < layer || (sideways && layer == kConverterLayer);
                // The path is relative to the root, so the expected strings do not depend on where
                // the temporary folder lies.
                if (!allowed) wrong.push_back(fs::relative(entry.path(), root).string() + ": includes " + m[1].str() + "/");
            }
        }
    }
    return wrong;
}

TEST(Layers, EveryFileIncludesOnlyTheLayersBelowIt) {
    const std::vector<std::string> wrong = wrongIncludes(QORVEX_SOURCE_DIR);
    EXPECT_TRUE(wrong.empty()) << testing::PrintToString(wrong);
}

// Three includes point upwards: run (1) to codecs (2), codecs (2) to sprites (3) and sprites (3)
// to driver (4). The others must stay unreported.
TEST(Layers, AnUpwardIncludeIsFound) {
    qxtest::TempDir dir;
    dir.writeText("run/state.cpp", "#include \"run/state.h\"\n#include \"codecs/rle.h\"\n");
    dir.writeText("codecs/rle.cpp", "#include \"sprites/sprites.h\"\n");
    dir.writeText("sprites/a.cpp", "#include \"tiles_levels/tileset.h\"\n  #include \"driver/paths.h\"\n");
    dir.writeText("driver/router.cpp", "#include \"sprites/sprites.h\"\n#include <vector>\n");
    const std::vector<std::string> expected = {"codecs/rle.cpp: includes sprites/", "run/state.cpp: includes codecs/",
                                               "sprites/a.cpp: includes driver/"};
    std::vector<std::string> got = wrongIncludes(dir.path());
    // Directory iteration has no specified order, so the result is sorted to match the
    // alphabetical expected list.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

}  // namespace
