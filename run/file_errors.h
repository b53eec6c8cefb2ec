#pragma once
// The ways a run stops with a report: a converter's own message, the shared file-error reports, and
// the program-wide handler of failed operations.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace qx {

class RunState;

// What becomes of the files still open when a converter stops.
enum class OpenFiles {
    Close,  // closed first: what an export wrote so far stays
    Drop,   // dropped at the error end, with the game files being rebuilt
};
// A converter's own message: the lines, a pause at the prompt, the end with the error status.
[[noreturn]] void stopConversion(RunState& st, OpenFiles files, std::initializer_list<std::string_view> lines,
                                 std::string_view prompt = {});

// The cases of the shared file-error report.
enum class FileError {
    DoesNotExist,
    TooShort,
    TooLong,
    SpriteWidth,     // a sprite bitmap width not divisible by 4
    MenuBitmapSize,  // a menu bitmap of the wrong size
};
// Which name the report gives: the whole input path, or FileName alone (InputPath becomes FileName).
enum class ReportedName { InputPath, FileName };
// "File error!" and the case's lines, a pause, the end. Never returns.
[[noreturn]] void reportFileError(RunState& st, FileError error, ReportedName name = ReportedName::InputPath);
// The level builder's report of a missing segment file. Never returns.
[[noreturn]] void reportMissingFile(RunState& st, const std::string& levelName, const std::string& missingName);
// The bound on what one conversion may write, checked before anything is written: outputs above
// kMaxOutputBytes in all, or output made from data that more than one entry uses (or that lies past
// the end of the input) above kMaxRepeatFactor times the input's size. Real files come nowhere near
// it; layouts whose counts point many times at one piece of data do. Refused with the size, status 1.
inline constexpr int64_t kMaxOutputBytes = int64_t{1} << 30;
inline constexpr int64_t kMaxRepeatFactor = 64;
void checkOutputBound(RunState& st, int64_t inputLength, int64_t totalBytes, int64_t repeatedBytes);
// The report of a failure that reached the top of the run: one line by kind, a pause, the end.
[[noreturn]] void onRunError(RunState& st, const RunError& error);

}  // namespace qx
