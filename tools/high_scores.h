#pragma once
// The high-score file "HISCORES" (no extension), in the current directory: 10 records of 12 bytes,
// record k (the episode "EP" k, 0 to 9) at offset 12 * k, 120 bytes in all.
//   0   1   name length n, 0 to 7 as the editor writes it
//   1   7   name: n upper-case characters; the bytes after the n-th are not part of the name
//   8   4   score, signed 32-bit little-endian
//
// Its text form "HISCORES.TXT", for a mod folder: one line per episode, 0 to 9, CR LF ended:
//   the episode's number, a blank, the name in double quotes, a blank, the score
//   0 "ZORK" 12345
// The name is everything between the line's first and last quote, as stored (blanks kept, no case
// change, at most 7 characters, no control character); the score a whole number of 32 bits. The
// import takes blanks around the fields, LF or CR LF, blank lines, the episodes in any order, and
// every one of them exactly once.
#include <cstdint>

namespace qx {

class RunState;

inline constexpr int kHighScoreRecords = 10;
inline constexpr int kHighScoreRecordSize = 12;
inline constexpr int kHighScoreFileSize = kHighScoreRecords * kHighScoreRecordSize;
inline constexpr int kHighScoreNameField = 1, kHighScoreNameSize = 7, kHighScoreScoreField = 8;

// Shows the table and edits one record after another until an empty answer or an episode outside
// 0 to 9 is entered; an empty name or score keeps the older one.
void editHighScores(RunState& st);

inline constexpr const char* kHighScoresFile = "HISCORES";
inline constexpr const char* kHighScoresTextFile = "HISCORES.TXT";
// The longest HISCORES.TXT the import reads: ten lines take about 300 bytes.
inline constexpr int64_t kHighScoresTextMax = 64 * 1024;

// The dropped HISCORES (InputPath) as HISCORES.TXT in the current directory.
void exportHighScores(RunState& st);
// The dropped HISCORES.TXT (InputPath) as HISCORES in the current directory, replacing the older
// one at the normal end; the bytes of a name field after the name come from that older file, so an
// unchanged text gives it back byte for byte. The rebuilt file is always the 120 bytes of the table.
void importHighScores(RunState& st);

}  // namespace qx
