#include <algorithm>
#include <optional>

#include "platform/failure.h"
#include "run/console.h"
#include "run/le.h"
#include "run/state.h"
#include "run/text.h"
#include "tools/high_scores.h"

namespace qx {

namespace {

// A score as a number item: a blank or minus sign, every digit, a blank.
std::string scoreItem(int32_t score) {
    const int64_t v = score;
    std::string item(1, v < 0 ? '-' : ' ');
    item += std::to_string(v < 0 ? -v : v);
    item += ' ';
    return item;
}

void showTable(Console& con, const Bytes& scores) {
    con.clearScreen();
    con.line("Vorn Quillaby High Scores");
    con.line();
    con.line("Enter an episode to edit (0-9, Enter to exit)");
    con.line();
    con.line("EP NAME     SCORE");
    for (int k = 0; k < kHighScoreRecords; ++k) {
        const size_t at = static_cast<size_t>(k * kHighScoreRecordSize);
        const uint8_t n = scores[at];
        if (n > 8) failConversion("a high-score name longer than its field");
        const std::string name(scores.begin() + static_cast<std::ptrdiff_t>(at + 1),
                               scores.begin() + static_cast<std::ptrdiff_t>(at + 1 + n));
        const int32_t score = static_cast<int32_t>(getU32(&scores[at + kHighScoreScoreField]));
        con.line(Console::number(k) + name + std::string(8 - n, ' ') + scoreItem(score));
    }
}

}  // namespace

void editHighScores(RunState& st) {
    // The table as the file holds it; records past the end of a short or missing file read as 0.
    std::optional<int64_t> length = st.existingLength(kHighScoresFile);
    Bytes scores;
    if (length) {
        st.openExisting(kGameSlot, kHighScoresFile);
        scores = st.slot(kGameSlot).read(0, *length);
        st.close(kGameSlot);
    }
    for (;;) {
        Bytes shown = scores;
        shown.resize(std::max<size_t>(shown.size(), kHighScoreFileSize), 0);
        showTable(st.con, shown);
        const std::optional<double> episode = st.con.askNumberOrNone("");
        st.con.clearScreen();
        if (!episode || *episode < 0 || *episode > 9) return;  // done: the run ends normally
        const int64_t e = roundHalfEven(*episode);             // a fractional episode edits the nearest record
        st.con.line("New entry for episode" + Console::number(static_cast<double>(e)));
        const std::string name = upperCase(st.con.ask("New name for entry").substr(0, kHighScoreNameSize));
        const std::optional<double> typed = st.con.askNumberOrNone("New score for entry");
        if (st.con.inputEnded()) return;       // no record half typed is written
        if (name.empty() && !typed) continue;  // nothing typed: the record stays as it is

        // A missing file is created at the first write, whole.
        if (!length) scores.assign(kHighScoreFileSize, 0);
        const size_t at = static_cast<size_t>(e * kHighScoreRecordSize);
        scores.resize(std::max(scores.size(), at + kHighScoreRecordSize), 0);
        // An empty answer keeps the older name or score.
        if (typed) putU32(&scores[at + kHighScoreScoreField], static_cast<uint32_t>(roundToInt32(*typed) % 999999));
        if (!name.empty()) {
            scores[at] = static_cast<uint8_t>(name.size());
            std::copy(name.begin(), name.end(), scores.begin() + static_cast<std::ptrdiff_t>(at + 1));
        }
        ByteFile& file = st.createAndOpen(kHighScoresFile, kOutSlot, Replace::Always);  // the edit is the point
        file.write(0, scores);
        st.close(kOutSlot);
        length = static_cast<int64_t>(scores.size());
    }
}

}  // namespace qx
