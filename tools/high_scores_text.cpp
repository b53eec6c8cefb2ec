// HISCORES and its text form HISCORES.TXT, both ways: one line per episode, its number, the name in
// quotes and the score.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "run/file_errors.h"
#include "run/le.h"
#include "run/state.h"
#include "run/text.h"
#include "tools/high_scores.h"

namespace qx {

namespace {

// Built only by parseLine once its checks have passed: episode is 0 to 9 and name has at most 7
// characters, so importHighScores can use both as index and copy length unchecked.
struct HighScoreLine {
    int episode;
    std::string name;
    int32_t score;
};

// Without the cast, bytes from 0x80 up would be negative where char is signed and count as control
// characters; they are allowed in names.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A whole number of 32 bits, an optional sign and digits only.
std::optional<int32_t> wholeNumber(const std::string& s) {
    if (s.empty()) return std::nullopt;
    size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    // A sign alone is refused. The limit of 11 digits, leading zeros included, keeps v below
    // 10^11, so the sum cannot overflow 64 bits before the range check.
    if (i == s.size() || s.size() - i > 11) return std::nullopt;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    // The sign is applied before the range check, so -2147483648 passes while 2147483648 is
    // refused.
    if (s[0] == '-') v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

// parseLine dereferences e and s right after its call here, which relies on this never returning.
[[noreturn]] void refuseLine(RunState& st, size_t number, const std::string& why) {
    stopConversion(st, OpenFiles::Drop, {"Line " + std::to_string(number) + " of " + kHighScoresTextFile + " " + why});
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// One line of the text: `episode "name" score`, blanks between the fields and around them.
HighScoreLine parseLine(RunState& st, const std::string& text, size_t number) {
    // Searching from both ends lets a name hold quotes itself: 3 "A"B" 50 gives the name A"B.
    const size_t open = text.find('"'), close = text.rfind('"');
    std::optional<int32_t> e, s;
    // A lone quote gives close == open. The position tests come before the isBlank calls because
    // they keep both indexes inside the text.
    if (open != std::string::npos && close != open && open > 0 && close + 1 < text.size() && isBlank(text[open - 1]) &&
        isBlank(text[close + 1])) {
        e = wholeNumber(trimBlanks(text.substr(0, open)));
        s = wholeNumber(trimBlanks(text.substr(close + 1)));
    }
    if (!e || !s) refuseLine(st, number, "is not an episode, a name in quotes and a score, such as 0 \"ZORK\" 12345!");
    const std::string episode = std::to_string(*e);
    // The import indexes its seen flags and the table with this number, so it must be in range
    // from here on.
    if (*e < 0 || *e >= kHighScoreRecords) refuseLine(st, number, "names episode " + episode + "; the episodes are 0 to 9!");
    // In 0 "ZORK" 12345 the quotes are at 2 and 7, so 7 - 2 - 1 = 4 characters are taken; adjacent
    // quotes give an empty name.
    const std::string name = text.substr(open + 1, close - open - 1);
    if (std::any_of(name.begin(), name.end(), isControl))
        refuseLine(st, number, "has a control character in the name \"" + shownName(name) + "\"!");
    if (name.size() > static_cast<size_t>(kHighScoreNameSize))
        refuseLine(st, number, "has the name \"" + name + "\", longer than 7 characters!");
    return HighScoreLine{*e, name, *s};
}

}  // namespace

void exportHighScores(RunState& st) {
    if (!st.openExisting(kGameSlot, st.InputPath)) reportFileError(st, FileError::DoesNotExist);
    const Bytes table = st.slot(kGameSlot).read(0, kHighScoreFileSize);  // a short file reads as 0 past its end
    st.con.line(std::string("Exporting high scores to ") + kHighScoresTextFile + "...");
    std::string text;
    for (int k = 0; k < kHighScoreRecords; ++k) {
        const uint8_t* record = &table[static_cast<size_t>(k * kHighScoreRecordSize)];
        // The name is cut out before its length is checked, so the minimum keeps a length byte of,
        // say, 200 from reading past the field.
        const std::string name(record + kHighScoreNameField,
                               record + kHighScoreNameField + std::min<int>(record[0], kHighScoreNameSize));
        const std::string where = "The name of episode " + std::to_string(k) + " in " + kHighScoresFile;
        if (record[0] > kHighScoreNameSize)
            stopConversion(st, OpenFiles::Drop,
                           {where + " is " + std::to_string(record[0]) + " characters long, more than its field holds!"});
        // A line feed in a name would break its line in two, and parseLine refuses control
        // characters anyway.
        if (std::any_of(name.begin(), name.end(), isControl))
            stopConversion(st, OpenFiles::Drop, {where + " has a control character!"});
        const int32_t score = static_cast<int32_t>(getU32(record + kHighScoreScoreField));
        text += std::to_string(k) + " \"" + name + "\" " + std::to_string(score) + "\r\n";
    }
    // Created only after all ten records have passed, so a refused record stops the export before
    // this file is touched.
    st.createAndOpen(kHighScoresTextFile, kOutSlot).write(0, Bytes(text.begin(), text.end()));
    st.closeAll();
}

void importHighScores(RunState& st) {
    const std::optional<int64_t> length = st.existingLength(st.InputPath);
    if (!length) reportFileError(st, FileError::DoesNotExist);
    // Checked before the read, which takes the whole file into memory.
    if (*length > kHighScoresTextMax) reportFileError(st, FileError::TooLong);
    st.openExisting(kGameSlot, st.InputPath);
    const std::vector<std::string> lines = listLines(st.slot(kGameSlot).read(0, *length));
    st.con.line(std::string("Importing high scores from ") + kHighScoresTextFile + "...");

    // The older table gives the bytes of each name field after the name.
    Bytes table(kHighScoreFileSize, 0);
    if (st.openExisting(kSpillSlot, kHighScoresFile)) table = st.slot(kSpillSlot).read(0, kHighScoreFileSize);
    std::array<bool, kHighScoreRecords> seen{};
    for (size_t i = 0; i < lines.size(); ++i) {
        // Skipped lines still count, so the i + 1 in messages matches the line in the user's file.
        if (trimBlanks(lines[i]).empty()) continue;
        const HighScoreLine line = parseLine(st, lines[i], i + 1);
        if (seen[static_cast<size_t>(line.episode)])
            refuseLine(st, i + 1, "names episode " + std::to_string(line.episode) + " again!");
        seen[static_cast<size_t>(line.episode)] = true;
        uint8_t* record = &table[static_cast<size_t>(line.episode * kHighScoreRecordSize)];
        record[0] = static_cast<uint8_t>(line.name.size());
        // Only the name's own bytes are overwritten: AB over an older ZORK leaves ABRK in the
        // field, with length 2.
        std::copy(line.name.begin(), line.name.end(), record + kHighScoreNameField);
        putU32(record + kHighScoreScoreField, static_cast<uint32_t>(line.score));
    }
    // A missing episode stops the import before the output is created; otherwise its record would
    // silently keep the older entry or zeros.
    for (int k = 0; k < kHighScoreRecords; ++k)
        if (!seen[static_cast<size_t>(k)])
            stopConversion(st, OpenFiles::Drop,
                           {std::string(kHighScoresTextFile) + " has no line for episode " + std::to_string(k) + "!"});
    st.createGameOutput(kHighScoresFile, kOutSlot).write(0, table);
    st.closeAll();
}

}  // namespace qx
