// HISCORES as HISCORES.TXT and back: the text byte for byte, a round trip that gives the file back
// byte for byte, edits in the text, and the lines the import refuses with their line number.
#include <gtest/gtest.h>

#include <optional>

#include "run/state.h"
#include "tests/support/harness.h"
#include "tests/tools/high_score_fixtures.h"
#include "tools/high_scores.h"

namespace {

using qxtest::Bytes;
using qxtest::cat;
using qxtest::scores::fixtureFile;
using qxtest::scores::record;

const std::string kFixtureText =
    "0 \"\" -5\r\n1 \"ZED\" 100\r\n2 \"ABCD\" 12345\r\n3 \"KEEN\" 999998\r\n4 \"A\" 7\r\n"
    "5 \"\" 0\r\n6 \"\" 0\r\n7 \"MAXIMUM\" 1\r\n8 \"\" 0\r\n9 \"NINE\" 9\r\n";

struct Ran {
    std::optional<int> status;  // nothing: the converter returned (a normal end)
    std::string output;
};

// One converter run on the dropped path, as the router would run it, to its end.
Ran convert(qxtest::Harness& h, void (*converter)(qx::RunState&), const std::string& dropped) {
    qx::RunState& st = h.state();
    st.InputPath = dropped;
    const std::optional<int> status = qxtest::endStatus([&] {
        converter(st);
        st.finish(true);
    });
    return {status, h.stateOutput()};
}

TEST(HighScoresText, TheExportWritesOneLinePerEpisode) {
    qxtest::Harness h;
    h.dir.write("HISCORES", fixtureFile());
    const Ran r = convert(h, qx::exportHighScores, "HISCORES");
    EXPECT_EQ(r.status, std::nullopt) << r.output;
    EXPECT_EQ(r.output, "Exporting high scores to HISCORES.TXT...\r\n");
    EXPECT_EQ(h.dir.readText("HISCORES.TXT"), kFixtureText);
}

// A game folder's HISCORES exported into the mod folder and imported back into the game folder: the
// same 120 bytes, the older letters after a name included.
TEST(HighScoresText, ARoundTripGivesTheFileBackByteForByte) {
    qxtest::Harness h;
    h.dir.write("GAME/HISCORES", fixtureFile());
    h.dir.write("HISCORES", fixtureFile());
    ASSERT_EQ(convert(h, qx::exportHighScores, "GAME\\HISCORES").status, std::nullopt);
    const Ran r = convert(h, qx::importHighScores, "HISCORES.TXT");
    EXPECT_EQ(r.status, std::nullopt) << r.output;
    EXPECT_EQ(r.output, "Importing high scores from HISCORES.TXT...\r\n");
    EXPECT_EQ(h.dir.read("HISCORES"), fixtureFile());
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"GAME/HISCORES", "HISCORES", "HISCORES.TXT"}));
}

// Blank lines, LF line ends, extra blanks and any order; names as written, blanks and quotes kept.
TEST(HighScoresText, TheImportTakesEditsAsTheyAreWritten) {
    qxtest::Harness h;
    h.dir.write("HISCORES", fixtureFile());
    h.dir.writeText("MOD/HISCORES.TXT",
                    "9 \"NINE\" 9\n\n  3   \"Zo rk\"   -12345  \n0 \"\" -5\r\n1 \"ZED\" 100\r\n2 \"A\"B\" +7\n4 \"A\" 7\n"
                    "5 \"\" 0\n6 \"\" 0\n7 \"MAXIMUM\" 2147483647\n8 \"\" -2147483648\n");
    const Ran r = convert(h, qx::importHighScores, "MOD\\HISCORES.TXT");
    ASSERT_EQ(r.status, std::nullopt) << r.output;
    const Bytes expected =
        cat({record("", -5), record("ZED", 100), record("A\"B", 7, "D"), record("Zo rk", -12345, "YZ"), record("A", 7),
             record("", 0), record("", 0), record("MAXIMUM", 2147483647), record("", -2147483648), record("NINE", 9)});
    EXPECT_EQ(h.dir.read("HISCORES"), expected) << "the older letters after each new name kept";
}

TEST(HighScoresText, WithoutAnOlderFileTheNameFieldsArePaddedWithZeros) {
    qxtest::Harness h;
    h.dir.writeText("MOD/HISCORES.TXT", kFixtureText);
    ASSERT_EQ(convert(h, qx::importHighScores, "MOD\\HISCORES.TXT").status, std::nullopt);
    Bytes expected = fixtureFile();
    std::fill(expected.begin() + 41, expected.begin() + 44, 0);  // "XYZ" after KEEN
    EXPECT_EQ(h.dir.read("HISCORES"), expected);
}

struct Refusal {
    const char* name;
    std::string text;
    std::string report;  // the line after "Importing high scores from HISCORES.TXT..."
};

class HighScoresTextRefusals : public testing::TestWithParam<Refusal> {};

// Refused before anything is written: the older HISCORES stays as it was.
TEST_P(HighScoresTextRefusals, NameTheLineAndKeepTheOlderFile) {
    qxtest::Harness h;
    h.dir.write("HISCORES", fixtureFile());
    h.dir.writeText("HISCORES.TXT", GetParam().text);
    const Ran r = convert(h, qx::importHighScores, "HISCORES.TXT");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Importing high scores from HISCORES.TXT...\r\n" + GetParam().report + "\r\n? ");
    EXPECT_EQ(h.dir.read("HISCORES"), fixtureFile());
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"HISCORES", "HISCORES.TXT"}));
}

// The first lines of the fixture's text, then the line at fault as line 4 (after a blank line 3).
std::string withLine4(const std::string& line) { return "0 \"\" -5\r\n1 \"ZED\" 100\r\n\r\n" + line + "\r\n"; }
const std::string kNotALine = "Line 4 of HISCORES.TXT is not an episode, a name in quotes and a score, such as 0 \"ZORK\" 12345!";

INSTANTIATE_TEST_SUITE_P(Lines, HighScoresTextRefusals,
                         testing::Values(Refusal{"NameWithoutQuotes", withLine4("2 ZORK 12345"), kNotALine},
                                         Refusal{"OneQuote", withLine4("2 \"ZORK 12345"), kNotALine},
                                         Refusal{"NoScore", withLine4("2 \"ZORK\""), kNotALine},
                                         Refusal{"NoEpisode", withLine4("\"ZORK\" 12345"), kNotALine},
                                         Refusal{"NoBlankBeforeTheName", withLine4("2\"ZORK\" 12345"), kNotALine},
                                         Refusal{"ScoreNotWhole", withLine4("2 \"ZORK\" 12.5"), kNotALine},
                                         Refusal{"ScoreWithLetters", withLine4("2 \"ZORK\" 12a"), kNotALine},
                                         Refusal{"ScoreBeyond32Bits", withLine4("2 \"ZORK\" 2147483648"), kNotALine},
                                         Refusal{"EpisodeOutside", withLine4("10 \"ZORK\" 1"),
                                                 "Line 4 of HISCORES.TXT names episode 10; the episodes are 0 to 9!"},
                                         Refusal{"EpisodeTwice", withLine4("1 \"ZORK\" 1"),
                                                 "Line 4 of HISCORES.TXT names episode 1 again!"},
                                         Refusal{"NameLongerThanItsField", withLine4("2 \"ZORKMIDS\" 1"),
                                                 "Line 4 of HISCORES.TXT has the name \"ZORKMIDS\", longer than 7 characters!"},
                                         Refusal{"ControlCharacterInTheName", withLine4("2 \"ZO\x1BRK\" 1"),
                                                 "Line 4 of HISCORES.TXT has a control character in the name \"ZO?RK\"!"},
                                         Refusal{"AnEpisodeMissing", kFixtureText.substr(0, kFixtureText.find("9 \"NINE\"")),
                                                 "HISCORES.TXT has no line for episode 9!"}),
                         [](const testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

TEST(HighScoresText, ATextTooLongForTheTableIsRefusedUnread) {
    qxtest::Harness h;
    h.dir.writeText("HISCORES.TXT", kFixtureText + std::string(qx::kHighScoresTextMax, ' '));
    const Ran r = convert(h, qx::importHighScores, "HISCORES.TXT");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "File error!\r\nFile HISCORES.TXT is too long and may be wrong type!\r\n? ");
    EXPECT_FALSE(h.dir.exists("HISCORES"));
}

// What the text could not give back is refused by the export, naming the episode.
TEST(HighScoresText, TheExportRefusesANameItsFieldCannotHold) {
    for (const auto& [length, report] :
         {std::pair{8, "The name of episode 2 in HISCORES is 8 characters long, more than its field holds!"},
          std::pair{3, "The name of episode 2 in HISCORES has a control character!"}}) {
        qxtest::Harness h;
        Bytes file = fixtureFile();
        file[24] = static_cast<uint8_t>(length);
        file[26] = '\n';
        h.dir.write("HISCORES", file);
        const Ran r = convert(h, qx::exportHighScores, "HISCORES");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, std::string("Exporting high scores to HISCORES.TXT...\r\n") + report + "\r\n? ");
        EXPECT_FALSE(h.dir.exists("HISCORES.TXT"));
    }
}

}  // namespace
