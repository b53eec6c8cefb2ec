#pragma once
// A whole game at once: --export-all exports every game file of a folder into the current folder,
// --build-all rebuilds into the current folder every game file whose sources in a mod folder changed.
// Each job is one single-file run of this program, started as a child process with its answers on
// standard input. The parts: the manifest (driver/manifest.h), the planner (driver/batch_plan.h),
// the runner (driver/batch_run.h) and the report (driver/batch_report.h); this file is the command.
#include <optional>
#include <string>
#include <vector>

#include "driver/manifest.h"
#include "platform/platform.h"

namespace qx {

// Environment values a batch passes to its jobs.
inline constexpr const char* kJobVariable = "QORVEX_JOB";                  // set: the run is a batch job
inline constexpr const char* kCompanionVariable = "QORVEX_COMPANION_DIR";  // the read-only fallback folder
inline constexpr const char* kPlanVariable = "QORVEX_JOB_PLAN";            // set: only find what the run would write first
inline constexpr const char* kTargetVariable = "QORVEX_JOB_TARGET";        // the one game file a rebuild may write
// Exit status of a job that met a question nobody answered.
inline constexpr int kEndSkipped = 3;

struct BatchCommand {
    enum class Mode { ExportAll, BuildAll } mode = Mode::ExportAll;
    std::string path;   // the game folder (export) or the mod folder (build)
    unsigned jobs = 0;  // 0: the number of cores
    bool force = false;
    double timeLimit = 300;  // seconds per job
    std::string error;       // a command that cannot run, said why
};

// The batch command of a tail: options (-j N, --force, --time-limit S) before or after the command
// word, the rest is the path. Nothing when the tail is no batch command.
std::optional<BatchCommand> parseBatchTail(const std::string& tail);
// The same over the arguments one by one (each argument one word).
std::optional<BatchCommand> parseBatchArgs(const std::vector<std::string>& words);

// Runs a batch; returns the exit status (0 when every job ended normally).
int runBatch(Platform& platform, const BatchCommand& command);

}  // namespace qx
