#pragma once
// Running a batch's jobs: each a child process of this program, at most `workers` at once, a job
// started once the job it waits for has ended, with a progress line on the console; each ended
// job judged from its exit and its error stream (driver/batch_job.h).
#include <vector>

#include "driver/batch_job.h"
#include "platform/console_io.h"

namespace qx {

void runJobs(ConsoleIo& console, std::vector<Job>& jobs, unsigned workers, double timeLimit);

}  // namespace qx
