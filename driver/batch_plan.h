#pragma once
// The batch planner: which jobs a whole-game command runs, decided from a folder's listing, the
// route table and the manifest alone (no file is read or run here). Every fact about a kind of game
// file comes from its route row: the export jobs it gets, what a job waits for, whether it is a
// companion file only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/batch_job.h"
#include "driver/manifest.h"

namespace qx {

struct GameFolderFile {
    std::string name;  // as the folder spells it
    int64_t length = 0;
};

struct BatchPlan {
    std::vector<Job> jobs;    // game, what, route and kind (export) or import (build), after
    std::vector<Note> notes;  // the game files left out, with the reason
};

// --export-all: every job of every game file that has an export, in the folder's name order; a job
// waits for the job its kind names (the level map for its tileset's export).
BatchPlan planExportAll(const std::vector<GameFolderFile>& files);

// Refuses every export job whose first output (firstOutputs[i] for plan.jobs[i]: the top folder
// or file of the mod folder it would write, empty when unknown) a job of another game file earlier
// in the plan writes too, naming both; the names are compared in any case and without the dots and
// blanks that end them.
void refuseSharedOutputs(BatchPlan& plan, const std::vector<std::string>& firstOutputs);

// --build-all with a manifest: for each game file, the import whose sources changed, or the whole
// import when the game file is missing or `force`; refused when more than one import changed.
// present: the game file stands in the current folder; changed: one of an import's sources is no
// longer what the manifest records.
BatchPlan planBuildAll(const std::vector<ManifestEntry>& entries, const std::function<bool(const std::string&)>& present,
                       const std::function<bool(const ManifestImport&)>& changed, bool force);

// --build-all without a manifest: sources (paths of the mod folder) by the game file they rebuild;
// a game file is rebuilt from the one source newer than it (any source when it is missing; the only
// one when `force`). gameTime: the game file's time, nothing when it is missing; sourceTime: the
// newest time in a source.
BatchPlan planBuildByTime(const std::map<std::string, std::vector<std::string>>& sources,
                          const std::function<std::optional<int64_t>(const std::string&)>& gameTime,
                          const std::function<int64_t(const std::string&)>& sourceTime, bool force);

}  // namespace qx
