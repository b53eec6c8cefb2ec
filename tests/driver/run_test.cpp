// Whole runs through the Router: the exact console bytes of its own messages, the exit status, and
// what is left on disk.
#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

using qxtest::Harness;

// The help and prompt shown when the run has no usable path, ending in the "? " at which it waits
// for an answer. Cases use it whole, or as a prefix when the typed path leads to a further
// message; the --help test uses only the part before "File to open:". A change of wording here
// therefore moves several expectations at once.
const std::string kHelp =
    "You can DRAG-AND-DROP a file or directory onto QORVEX\r\n"
    "to import\\export, which is quick and easy. Or you can\r\n"
    "manually type in filenames here if you like DOS. Press\r\n"
    "enter to exit or:\r\n"
    "File to open:? ";

// One run from command tail to exit status. The name becomes part of the gtest test name, so it
// must be unique and hold only letters, digits and underscores.
struct MessageCase {
    const char* name;
    const char* tail;
    // Everything the run can read, line by line. An empty string means end of input at the first
    // prompt or pause, which must end the run rather than hang it.
    const char* keyboard;
    // The complete console text, compared byte for byte, line ends included. It is a std::string
    // so that a case can append to kHelp.
    std::string output;
    int status;
};

class RunMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(RunMessages, PrintsExactlyAndEnds) {
    const MessageCase& c = GetParam();
    Harness h;
    // Twenty bytes are enough to get past the too-short check, so these two files are judged by
    // their names. BLOCKS.000 and LEVEL1.V2X are left out on purpose: the first must be reported
    // missing, the second refused as a sequel file before its absence matters.
    h.dir.write("README.DOC", qxtest::Bytes(20, 'x'));
    h.dir.write("NOTES.TXT", qxtest::Bytes(20, 'x'));
    h.dir.write("LEVEL0.000", qxtest::Bytes(100, 0));
    EXPECT_EQ(h.run(c.tail, c.keyboard), c.status);
    EXPECT_EQ(h.output(), c.output);
}

// Status 0 ends a run that was only asked for help or the version, 1 follows a refusal that stops
// at a "? " pause, and 2 a mistyped option, which does not pause. In LevelMenuRedo, "x" is no
// number, so only the last prompt line is repeated; "0" is a number outside 1 to 4 and ends as an
// invalid choice.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunMessages,
    testing::Values(MessageCase{"EmptyTail", "", "\n", kHelp, 0}, MessageCase{"ThreeCharacterAnswer", "AB", "abc\n", kHelp, 0},
                    MessageCase{"EndOfInputAtThePrompt", "", "", kHelp, 0},
                    MessageCase{"Sequel", "LEVEL1.V2X", "\n",
                                "I cannot believe I have to say this but:\n\n\r\n"
                                "I AM A VORN QUILLABY *1* APPLICATION!\r\n"
                                "Hence my name, QORVEX.\n\r\n"
                                "Error code 45: Located between seat and screen.? ",
                                1},
                    MessageCase{"Missing", "BLOCKS.000", "\n", "File error!\r\nFile BLOCKS.000 does not exist!\r\n? ", 1},
                    MessageCase{"UnknownFiletype", "README.DOC", "\n", "Unknown filetype!\r\nPlease try something else? ", 1},
                    MessageCase{"UnknownBitmap", "NOTES.TXT", "\n", "Unknown bitmap!\r\nPlease try another graphic!? ", 1},
                    MessageCase{"TypedPath", "", "notes.txt\n", kHelp + "Unknown bitmap!\r\nPlease try another graphic!? ", 1},
                    MessageCase{"VersionOption", "--version", "", "QORVEX " QORVEX_VERSION "\r\n", 0},
                    // Only the exact options are options: another word that starts with '-' is a
                    // mistyped one, refused with the usage line.
                    MessageCase{"MistypedOptionIsRefused", "--HELP", "\n",
                                "qorvex: unknown option --HELP (see --help)\r\nUsage: qorvex [PATH] | --export-all GAME | "
                                "--build-all MOD | --gallery MOD | --help | --version\r\n",
                                2},
                    MessageCase{"MistypedBatchWordIsRefused", "--buildall ../MOD", "",
                                "qorvex: unknown option --buildall (see --help)\r\nUsage: qorvex [PATH] | --export-all GAME | "
                                "--build-all MOD | --gallery MOD | --help | --version\r\n",
                                2},
                    MessageCase{"LevelMenuInvalid", "LEVEL0.000", "7\n",
                                "Level file loaded. Extract:\n(1) Level image,\n(2) Level mask\r\n(3) Level segments\r\n"
                                "(4) Tiled map? "
                                "Invalid choice? ",
                                1},
                    MessageCase{"LevelMenuRedo", "LEVEL0.000", "x\n0\n",
                                "Level file loaded. Extract:\n(1) Level image,\n(2) Level mask\r\n(3) Level segments\r\n"
                                "(4) Tiled map? "
                                "Redo from start\r\n(4) Tiled map? Invalid choice? ",
                                1}),
    [](const testing::TestParamInfo<MessageCase>& i) { return std::string(i.param.name); });

TEST(Run, HelpOptionShowsTheHelpAndUsageAndEnds) {
    Harness h;
    // The keyboard line is bait: a run that still prompted would take it as a path and print more.
    EXPECT_EQ(h.run("--help", "not read\n"), 0);
    const std::string helpLines = kHelp.substr(0, kHelp.find("File to open:"));
    EXPECT_EQ(h.output().substr(0, helpLines.size()), helpLines);
    EXPECT_NE(h.output().find("\r\nUsage: qorvex [PATH] | --export-all GAME"), std::string::npos);
    // Prompts and pauses both print "? ", so one search rules out either. This holds only while
    // the help and usage texts contain no "? " themselves.
    EXPECT_EQ(h.output().find("? "), std::string::npos) << "no prompt, no pause";
    EXPECT_EQ(h.output().substr(h.output().size() - 2), "\r\n");
}

TEST(Run, ExistenceCheckNeverCreatesOrDeletes) {
    Harness h;
    h.dir.write("SPRITES.000", qxtest::Bytes(5, 1));  // too short: reported as missing, kept
    EXPECT_EQ(h.run("SPRITES.000", "\n"), 1);
    EXPECT_EQ(h.output(), "File error!\r\nFile SPRITES.000 does not exist!\r\n? ");
    EXPECT_EQ(h.dir.read("SPRITES.000"), qxtest::Bytes(5, 1));
    // MENU.000 was never written, so a check that opened the file for writing would leave an empty
    // one behind; the listing below would also show any other stray file.
    EXPECT_EQ(h.run("MENU.000", "\n"), 1);
    EXPECT_FALSE(h.dir.exists("MENU.000"));
    EXPECT_EQ(h.dir.files(), std::vector<std::string>{"SPRITES.000"});
}

// A name longer than the host takes (255 bytes a component here) gets the name-too-long report,
// not "does not exist!".
TEST(Run, AnOverLongPathGetsTheNameTooLongReport) {
    Harness h;
    // The GAME folder has to exist, so that the 304-character last component is what fails and not
    // a missing folder.
    h.dir.write("GAME/BLOCKS.003", qxtest::Bytes(20, 1));
    EXPECT_EQ(h.run("GAME\\" + std::string(300, 'B') + ".003", "\n"), 1);
    EXPECT_EQ(h.output(),
              "Tried to open a file with a name that was too long!\r\n"
              "Please keep your filenames less than 12 characters long, including extension\r\n? ");
    EXPECT_EQ(h.dir.files(), std::vector<std::string>{"GAME/BLOCKS.003"});
}

TEST(Run, FindsNamesIgnoringCaseAndJoinsTheTail) {
    Harness h;
    h.dir.write("game/notes.txt", qxtest::Bytes(20, 'x'));
    // Reaching the unknown bitmap message proves the file was found, since a failed lookup would
    // print "File error!" instead. The two runs differ in letter case and in separator, and the
    // output checked is that of the latest run alone.
    EXPECT_EQ(h.run("GAME/Notes.TXT", "\n"), 1);
    EXPECT_EQ(h.output(), "Unknown bitmap!\r\nPlease try another graphic!? ");
    EXPECT_EQ(h.run("game\\NOTES.txt", "\n"), 1);
    EXPECT_EQ(h.output(), "Unknown bitmap!\r\nPlease try another graphic!? ");
}

}  // namespace
