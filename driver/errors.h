#pragma once
// The shared file-error reports and the program-wide handler of failed operations.
#include <string>

#include "platform/failure.h"

namespace qx {

class RunState;

// Case codes: 0 does not exist, 1 too short, 2 too long, 3 sprite width, 4 menu bitmap size;
// code + 10 reports case code about FileName. Never returns.
[[noreturn]] void reportFileError(RunState& st, int code);
// The level builder's report of a missing segment file. Never returns.
[[noreturn]] void reportMissingFile(RunState& st, const std::string& levelName, const std::string& missingName);
// The report of a failure that reached the top of the run: one line by kind, a pause, the end.
[[noreturn]] void onRunError(RunState& st, const RunError& error);

}  // namespace qx
