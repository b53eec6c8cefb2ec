#pragma once
// The high-score file "HISCORES" (no extension), in the current directory: 10 records of 12 bytes,
// record k (the episode "EP" k, 0 to 9) at offset 12 * k, 120 bytes in all.
//   0   1   name length n, 0 to 7 as the editor writes it
//   1   7   name: n upper-case characters; the bytes after the n-th are not part of the name
//   8   4   score, signed 32-bit little-endian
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

}  // namespace qx
