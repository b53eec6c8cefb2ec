// The high-score editor: its dialogue byte for byte, the records it writes, and the file it leaves
// (none for a run that only looks; a whole one for the first edit of a missing file).
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/tools/high_score_fixtures.h"

namespace {

using qxtest::Bytes;
using qxtest::cat;
using qxtest::le32;
using qxtest::text;
using qxtest::scores::fixtureFile;
using qxtest::scores::record;

// Runs the editor on scripted keystrokes and compares its exit status, its screen text and the
// bytes left on disk. A test usually puts a file in the harness directory, runs the keys, then
// checks the result against bytes built by the fixture helpers. tableOf turns such bytes into the
// screen the editor should show, so expected file and expected table come from one source. The two
// parameterised suites hold the answers that store a record and those that end the run. Keys have
// to lead the editor to an end: an episode out of range, an empty one, or the end of input.
const std::string kTable =
    "Vorn Quillaby High Scores\r\n"
    "\r\n"
    "Enter an episode to edit (0-9, Enter to exit)\r\n"
    "\r\n"
    "EP NAME     SCORE\r\n";

// Needs at least 120 bytes and name lengths of at most 8, since a longer name would wrap the
// padding count below zero. Record k starts at 12 * k: length byte, seven name bytes, four score
// bytes, lowest first.
std::string tableOf(const Bytes& f) {
    std::string out = kTable;
    for (int k = 0; k < 10; ++k) {
        const size_t at = 12 * static_cast<size_t>(k);
        // The top byte is widened to unsigned before the shift, because a byte of 128 or more
        // shifted by 24 does not fit a signed int. FB FF FF FF becomes 0xFFFFFFFB, which is -5.
        const int32_t score = static_cast<int32_t>(f[at + 8] | f[at + 9] << 8 | f[at + 10] << 16 | uint32_t{f[at + 11]} << 24);
        const std::string name(f.begin() + static_cast<long>(at) + 1, f.begin() + static_cast<long>(at) + 1 + f[at]);
        // Names fill 8 columns and the sign has a column of its own, so "ZED" and 100 stand six
        // blanks apart. The magnitude goes through 64 bits because the lowest 32-bit score has no
        // positive counterpart.
        out += " " + std::to_string(k) + " " + name + std::string(8 - name.size(), ' ') + (score < 0 ? "-" : " ") +
               std::to_string(score < 0 ? -int64_t{score} : score) + " \r\n";
    }
    return out;
}

TEST(HighScoreEditor, ShowsTheTableEditsARecordAndEndsOnAnEpisodeOutsideIt) {
    qxtest::Harness h;
    h.dir.write("HISCORES", fixtureFile());
    EXPECT_EQ(h.run("HISCORES", "3\nab\n120\n10\n"), 0);
    Bytes expected = fixtureFile();
    // The name "AB" over "KEEN" + "XYZ": length 2, the letters, the other name bytes as they were.
    const Bytes edited = cat({Bytes{2, 'A', 'B', 'E', 'N', 'X', 'Y', 'Z'}, le32(120)});
    // Record 3 starts at 12 * 3 = 36.
    std::copy(edited.begin(), edited.end(), expected.begin() + 36);
    EXPECT_EQ(h.dir.read("HISCORES"), expected);
    // Spelled out by hand, so tableOf is not the only judge of the layout; the second table below
    // relies on it.
    const std::string firstTable =
        kTable +
        " 0         -5 \r\n 1 ZED      100 \r\n 2 ABCD     12345 \r\n 3 KEEN     999998 \r\n 4 A        7 \r\n"
        " 5          0 \r\n 6          0 \r\n 7 MAXIMUM  1 \r\n 8          0 \r\n 9 NINE     9 \r\n";
    // Typed keys are not part of the output, which is why the name and score prompts follow each
    // other on one line.
    EXPECT_EQ(h.output(), firstTable + "? " + "New entry for episode 3 \r\n" + "New name for entry? New score for entry? " +
                              tableOf(expected) + "? ");
    EXPECT_EQ(h.dir.files(), std::vector<std::string>{"HISCORES"});
}

// What is typed for a record and the record it leaves.
struct EditCase {
    // Becomes part of the test's name, so letters and digits only.
    const char* name;
    // Ends with a newline, since the test appends the answer that ends the run.
    std::string keys;  // episode, name, score
    size_t offset;     // where the record starts
    // All 12 bytes, including what remains of the older name behind a shorter new one.
    Bytes stored;
};

class HighScoreEdits : public testing::TestWithParam<EditCase> {};

TEST_P(HighScoreEdits, StoreTheRecord) {
    qxtest::Harness h;
    h.dir.write("HISCORES", fixtureFile());
    EXPECT_EQ(h.run("HISCORES", GetParam().keys + "-1\n"), 0) << h.output();
    const Bytes after = h.dir.read("HISCORES");
    ASSERT_EQ(after.size(), 120u);
    Bytes expected = fixtureFile();
    // Only this record is replaced in the expected file, so a stray write to the other nine fails
    // the comparison too.
    std::copy(GetParam().stored.begin(), GetParam().stored.end(), expected.begin() + static_cast<long>(GetParam().offset));
    EXPECT_EQ(after, expected);
}

// The score cases fit a remainder by 999999 that keeps the sign: 1000000 leaves 1, and -1000001
// leaves -2. Halves go to the even neighbour, so score 2.5 is stored as 2 and episode 8.5 means
// record 8, at offset 96. "X" typed over "KEEN" leaves "EEN" and "XYZ" behind it.
INSTANTIATE_TEST_SUITE_P(Records, HighScoreEdits,
                         testing::Values(EditCase{"ScoreOf999999IsZero", "1\nzed\n999999\n", 12, record("ZED", 0)},
                                         EditCase{"ScoreOf1000000IsOne", "1\nzed\n1000000\n", 12, record("ZED", 1)},
                                         EditCase{"NegativeScoreKeepsItsSign", "1\nzed\n-5\n", 12, record("ZED", -5)},
                                         EditCase{"LargeNegativeScore", "1\nzed\n-1000001\n", 12, record("ZED", -2)},
                                         EditCase{"ScoreHalfRoundsToEven", "1\nzed\n2.5\n", 12, record("ZED", 2)},
                                         EditCase{"NameCutTo7UpperCaseLetters", "4\nabcdefghi\n1\n", 48, record("ABCDEFG", 1)},
                                         EditCase{"EmptyNameKeepsTheOlder", "7\n\n3\n", 84, record("MAXIMUM", 3)},
                                         EditCase{"BlankNameKeepsTheOlder", "7\n   \n3\n", 84, record("MAXIMUM", 3)},
                                         EditCase{"EmptyScoreKeepsTheOlder", "3\nab\n\n", 36, record("AB", 999998, "ENXYZ")},
                                         EditCase{"ZeroScoreIsStored", "3\nab\n0\n", 36, record("AB", 0, "ENXYZ")},
                                         EditCase{"NothingTypedKeepsTheRecord", "3\n\n\n", 36, record("KEEN", 999998, "XYZ")},
                                         EditCase{"EpisodeZero", "0\nnew\n8\n", 0, record("NEW", 8)},
                                         EditCase{"FractionalEpisodeIsTheNearestRecord", "2.6\nx\n1\n", 36,
                                                  record("X", 1, "EENXYZ")},
                                         EditCase{"FractionalEpisodeHalfRoundsToEven", "8.5\nx\n1\n", 96, record("X", 1)},
                                         EditCase{"Episode9", "9\nnine\n10\n", 108, record("NINE", 10)}),
                         [](const testing::TestParamInfo<EditCase>& p) { return std::string(p.param.name); });

// Episode answers that end the editor without a word: empty, below 0 or above 9, fractions included.
class HighScoreExits : public testing::TestWithParam<const char*> {};

// 9.4 and -0.4 would round to episodes 9 and 0, yet they end the run: the range applies to the
// number as typed, before rounding.
TEST_P(HighScoreExits, EndWithoutTouchingTheFile) {
    qxtest::Harness h;
    h.dir.write("HISCORES", fixtureFile());
    EXPECT_EQ(h.run("HISCORES", std::string(GetParam()) + "\n"), 0);
    EXPECT_EQ(h.output(), tableOf(fixtureFile()) + "? ");
    EXPECT_EQ(h.dir.read("HISCORES"), fixtureFile());
}

INSTANTIATE_TEST_SUITE_P(Episodes, HighScoreExits, testing::Values("", "10", "-1", "9.4", "-0.4", "1E3"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             // Test names may not contain '-' or '.', and an empty answer would
                             // add nothing to tell it by. "-0.4" becomes "Typedm0p4".
                             std::string n = p.param;
                             if (n.empty()) return std::string("OnlyEnter");
                             for (char& c : n)
                                 if (c == '-')
                                     c = 'm';
                                 else if (c == '.')
                                     c = 'p';
                             return "Typed" + n;
                         });

// The case: Enter at the episode, or at the name and score, leaves "ZORK 12345" standing;
// the table is shown again after a record left as it was.
TEST(HighScoreEditor, EmptyAnswersNeverWipeAnEntry) {
    qxtest::Harness h;
    // One record of 12 bytes and 108 zeros make the full 120.
    const Bytes file = cat({record("ZORK", 12345), Bytes(108, 0)});
    h.dir.write("HISCORES", file);
    // Episode 0, Enter for the name, Enter for the score, then Enter at the next episode prompt to
    // leave.
    EXPECT_EQ(h.run("HISCORES", "0\n\n\n\n"), 0);
    EXPECT_EQ(h.output(),
              tableOf(file) + "? New entry for episode 0 \r\nNew name for entry? New score for entry? " + tableOf(file) + "? ");
    EXPECT_EQ(h.dir.read("HISCORES"), file);
}

// Goes through the name and score prompts of episode 4, unlike a run that leaves at the first
// prompt.
TEST(HighScoreEditor, NothingTypedForAMissingFileCreatesNone) {
    qxtest::Harness h;
    EXPECT_EQ(h.run("HISCORES", "4\n\n\n\n"), 0);
    EXPECT_FALSE(h.dir.exists("HISCORES"));
}

TEST(HighScoreEditor, ARunThatOnlyLooksCreatesNoFile) {
    qxtest::Harness h;
    EXPECT_EQ(h.run("HISCORES", "10\n"), 0);
    // A missing file is shown like 120 zero bytes: ten empty names with score 0.
    EXPECT_EQ(h.output(), tableOf(Bytes(120, 0)) + "? ");
    EXPECT_FALSE(h.dir.exists("HISCORES"));
    EXPECT_EQ(h.run("C:\\GAME\\HISCORES", ""), 0);  // the end of input: nothing written either
    EXPECT_TRUE(h.dir.files().empty());
}

TEST(HighScoreEditor, TheFirstEditOfAMissingFileWritesAWholeFile) {
    qxtest::Harness h;
    EXPECT_EQ(h.run("HISCORES", "4\nvera\n4242\n-1\n"), 0);
    Bytes expected(120, 0);
    const Bytes r = record("VERA", 4242);
    // Record 4 starts at 48; the other nine records are written as zeros.
    std::copy(r.begin(), r.end(), expected.begin() + 48);
    EXPECT_EQ(h.dir.read("HISCORES"), expected);
}

TEST(HighScoreEditor, TheEndOfInputWritesNoHalfTypedRecord) {
    qxtest::Harness h;
    h.dir.write("HISCORES", fixtureFile());
    // The input stops inside the name, without a newline; that is still a normal end with status
    // 0.
    EXPECT_EQ(h.run("HISCORES", "2\nnew name"), 0);
    EXPECT_EQ(h.dir.read("HISCORES"), fixtureFile());
}

TEST(HighScoreEditor, AShortFileShowsZerosAndGetsOnlyTheEditedRecord) {
    qxtest::Harness h;
    const Bytes shortFile = cat({record("ONE", 1), record("TWO", 2)});
    h.dir.write("HISCORES", shortFile);
    EXPECT_EQ(h.run("HISCORES", "3\nc\n3\n11\n"), 0);
    Bytes expected = shortFile;
    // The file ends at 24 and record 3 starts at 36, so record 2 is filled with zeros. The result
    // is 48 bytes, not 120: an existing short file grows only as far as the edit.
    expected.resize(36, 0);
    expected = cat({expected, record("C", 3)});
    EXPECT_EQ(h.dir.read("HISCORES"), expected);
    Bytes shown = shortFile;
    shown.resize(120, 0);
    // Compares the first table only, as prompts and a second table follow it.
    EXPECT_EQ(h.output().substr(0, tableOf(shown).size()), tableOf(shown));
}

TEST(HighScoreEditor, ScoresBeyond32BitsAndOverlongNamesAreGeneralErrors) {
    qxtest::Harness h;
    h.dir.write("HISCORES", fixtureFile());
    // 3E9 is above 2147483647. The last newline is left for the "? " after the error message.
    EXPECT_EQ(h.run("HISCORES", "1\nzed\n3E9\n\n"), 1);
    const std::string end = "Unknown error! Operation terminated.\r\nA number that does not round to a 32-bit integer\r\n? ";
    EXPECT_EQ(h.output().substr(h.output().size() - end.size()), end);
    // The name typed before the bad score is not stored either.
    EXPECT_EQ(h.dir.read("HISCORES"), fixtureFile());

    Bytes bad = fixtureFile();
    bad[24] = 9;  // record 2's name length beyond its field
    h.dir.write("HISCORES", bad);
    EXPECT_EQ(h.run("HISCORES", "\n"), 1);
    // Rows 0 and 1 are already out when record 2 fails, so lengths are checked row by row. The
    // rows are literal because tableOf cannot pad a name of 9. The output holds this second run
    // alone.
    EXPECT_EQ(h.output(), kTable +
                              " 0         -5 \r\n 1 ZED      100 \r\nUnknown error! Operation terminated.\r\n"
                              "A high-score name longer than its field\r\n? ");
}

}  // namespace
