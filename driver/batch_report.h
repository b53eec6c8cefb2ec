#pragma once
// What a batch shows when its jobs have ended: the table on the console and the text of its log,
// QORVEX.LOG (every job's console text).
#include <string>
#include <vector>

#include "driver/batch_job.h"
#include "platform/console_io.h"

namespace qx {

// The console text of every job of a batch, in the current folder.
inline constexpr const char* kBatchLogName = "QORVEX.LOG";

void printTable(ConsoleIo& console, const std::vector<Job>& jobs, const std::vector<Note>& notes);
std::string logText(const std::vector<Job>& jobs, const std::vector<Note>& notes);
// A mod folder path as the report shows it: as the host writes paths, control bytes shown as '?'.
std::string shownPath(std::string path);

}  // namespace qx
