#pragma once
// Running a batch's jobs: each a child process of this program, at most `workers` at once, a job
// started once the job it waits for has ended, with a progress line on the console; each ended
// job judged from its exit and its error stream (driver/batch_job.h).
#include <functional>
#include <vector>

#include "driver/batch_job.h"
#include "platform/console_io.h"

namespace qx {

// The most jobs that run at once, whatever -j asks: beyond it the jobs only wait on each other.
inline constexpr unsigned kMaxWorkers = 64;

// Runs every job; a stop (Ctrl-C, platform/process.h) ends the running ones and starts no other,
// which keep a status that says so.
enum class Progress { Shown, Quiet };
// afterEach runs in the worker that ran the job, right after it ended, beside the other jobs (the
// manifest's checksums of what an export wrote).
void runJobs(ConsoleIo& console, std::vector<Job>& jobs, unsigned workers, double timeLimit, Progress progress = Progress::Shown,
             const std::function<void(Job&)>& afterEach = {});

}  // namespace qx
