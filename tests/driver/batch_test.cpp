// The batch commands' words and the manifest: what a tail asks for, and which manifests are taken.
#include <gtest/gtest.h>

#include "driver/batch.h"

namespace {

using Mode = qx::BatchCommand::Mode;

// Each tail goes through parseBatchTail and is compared field by field. A tail with a command word
// yields a command even when it is wrong, with the reason in its error; a tail without one yields
// nothing, as the loop at the end checks.
TEST(BatchTail, OptionsStandBeforeOrAfterTheCommandWordAndThePathKeepsItsBlanks) {
    struct Case {
        const char* tail;
        Mode mode;
        const char* path;
        unsigned jobs;
        bool force;
        double timeLimit;
        const char* error;
    };
    // Without options the command holds 0 jobs and a time limit of 300, and a refused -j leaves
    // the 0 in place. Options are also read after the path, so --forse behind ../MOD is an error
    // and not part of the folder's name, while the two blanks in ONE  TWO stay.
    for (Case c : {
             Case{"--export-all ../GAME", Mode::ExportAll, "../GAME", 0, false, 300, ""},
             Case{"--export-all C:\\My Game\\ONE  TWO", Mode::ExportAll, "C:\\My Game\\ONE  TWO", 0, false, 300, ""},
             Case{"-j 2 --build-all ../MOD", Mode::BuildAll, "../MOD", 2, false, 300, ""},
             Case{"--build-all --force ../MOD", Mode::BuildAll, "../MOD", 0, true, 300, ""},
             Case{"--build-all ../MOD --force -j 3", Mode::BuildAll, "../MOD", 3, true, 300, ""},
             Case{"--time-limit 7 --export-all G", Mode::ExportAll, "G", 0, false, 7, ""},
             Case{"-j 0 --export-all G", Mode::ExportAll, "G", 0, false, 300, "-j needs a whole number above 0"},
             Case{"-j x --export-all G", Mode::ExportAll, "G", 0, false, 300, "-j needs a whole number above 0"},
             Case{"--export-all", Mode::ExportAll, "", 0, false, 300, "a folder is needed"},
             Case{"--force --export-all G", Mode::ExportAll, "G", 0, true, 300, ""},
             Case{"--dry-run --export-all G", Mode::ExportAll, "G", 0, false, 300, "--dry-run is for --build-all"},
             Case{"--build-all ../MOD --forse", Mode::BuildAll, "", 0, false, 300, "unknown option --forse"},
         }) {
        auto cmd = qx::parseBatchTail(c.tail);
        // An ASSERT, since the lines below dereference the result; a failure here ends the whole
        // test, not just this case.
        ASSERT_TRUE(cmd) << c.tail;
        EXPECT_EQ(cmd->mode, c.mode) << c.tail;
        EXPECT_EQ(cmd->jobs, c.jobs) << c.tail;
        EXPECT_EQ(cmd->force, c.force) << c.tail;
        EXPECT_EQ(cmd->timeLimit, c.timeLimit) << c.tail;
        EXPECT_EQ(cmd->error, c.error) << c.tail;
        // The path counts only for a command without an error, so the path written in the error
        // rows is not compared.
        if (cmd->error.empty()) {
            EXPECT_EQ(cmd->path, c.path) << c.tail;
        }
    }
    // Paths and other words are no batch command, whatever they hold.
    for (const char* tail : {"BLOCKS.003", "C:\\GAME\\--export-all", "--help", "-j 2 BLOCKS.003", ""})
        EXPECT_FALSE(qx::parseBatchTail(tail)) << tail;
}

TEST(BatchManifest, ReadsBackWhatItWroteAndRefusesPathsOutsideTheModFolder) {
    // Values picked for the format's edges: a checksum with a leading zero, which must keep its 16
    // digits, one with all 64 bits set, and paths with a blank, which must run to the end of their
    // line.
    const std::vector<qx::ManifestEntry> entries = {
        {"LEVEL1.005",
         {{false, "LMASK105.BMP", {{246838, 0x0123456789abcdefull, "LMASK105.BMP"}}},
          {true, "LEVEL105", {{39, 1, "LEVEL105/SEG105 A.BIN"}, {3000, 0xffffffffffffffffull, "LEVEL105/SEG105 C.BIN"}}}}},
        {"blocks.003", {{true, "BLOCKS03", {{9270, 42, "BLOCKS03/BACK1-03.BMP"}}}}},
    };
    const std::string text = qx::formatManifest(entries);
    // rfind from position 0 can match only at the start, so this tests the prefix: header, game,
    // import, source, in that order.
    EXPECT_EQ(text.rfind("QORVEX manifest 1\ngame LEVEL1.005\nimport part LMASK105.BMP\nsource ", 0), 0u) << text;
    EXPECT_NE(text.find("source 246838 0123456789abcdef LMASK105.BMP\n"), std::string::npos);
    auto back = qx::parseManifest(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].game, "LEVEL1.005");
    ASSERT_EQ((*back)[0].imports.size(), 2u);
    EXPECT_FALSE((*back)[0].imports[0].whole);
    EXPECT_EQ((*back)[0].imports[1].drop, "LEVEL105");
    ASSERT_EQ((*back)[0].imports[1].sources.size(), 2u);
    EXPECT_EQ((*back)[0].imports[1].sources[1].path, "LEVEL105/SEG105 C.BIN");
    EXPECT_EQ((*back)[0].imports[1].sources[1].checksum, 0xffffffffffffffffull);
    EXPECT_EQ((*back)[1].imports[0].sources[0].size, 9270);

    // A valid beginning that already names a game, so each refusal below comes from the lines
    // added to it.
    const std::string head = "QORVEX manifest 1\ngame BLOCKS.003\n";
    // Paths that climb, are absolute, name a drive, start with a blank or hold an empty name are
    // refused, in imports and sources alike. So are a checksum of 2 digits and an unknown import
    // word. One bad line refuses the whole manifest.
    for (const char* bad : {"import whole ../GAME\n", "import whole /etc\n", "import whole C:\\GAME\n",
                            "import whole BLOCKS03\nsource 1 0000000000000001 BLOCKS03/../../x\n",
                            "import whole BLOCKS03\nsource 1 0000000000000001 /abs\n",
                            "import whole BLOCKS03\nsource 1 0000000000000001  LEADING\n",
                            "import whole BLOCKS03\nsource 1 01 BLOCKS03/X.BMP\n", "import most BLOCKS03\n", "stray line\n",
                            // Empty names between separators (an overread when a path ended with '/').
                            "import whole BLOCKS03/\n", "import whole BLOCKS03//X\n",
                            "import whole BLOCKS03\nsource 1 0000000000000001 BLOCKS03/\n"})
        EXPECT_FALSE(qx::parseManifest(head + bad)) << bad;
    EXPECT_FALSE(qx::parseManifest("game BLOCKS.003\n"));
    EXPECT_FALSE(qx::parseManifest("QORVEX manifest 1\ngame ../BLOCKS.003\n"));
    // The checksum is 64-bit FNV-1a (its published test values).
    EXPECT_EQ(qx::sourceChecksum(""), 0xcbf29ce484222325ull);
    // One byte shows the order of steps: 0x61 is XORed in first, turning the start value's low
    // byte 0x25 into 0x44, and then comes the multiplication modulo 2^64. Multiplying first would
    // give another value.
    EXPECT_EQ(qx::sourceChecksum("a"), 0xaf63dc4c8601ec8cull);
}

}  // namespace
