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
    // Build: the game files that are up to date as they stand, whose record is written again.
    std::vector<std::string> settled;
};

// --export-all: every job of every game file that has an export, in the folder's name order; a job
// waits for the job its kind names (the level map for its tileset's export).
BatchPlan planExportAll(const std::vector<GameFolderFile>& files);

// Refuses every export job whose first output (firstOutputs[i] for plan.jobs[i]: the top folder
// or file of the mod folder it would write, empty when unknown) a job of another game file earlier
// in the plan writes too, naming both; the names are compared in any case and without the dots and
// blanks that end them.
void refuseSharedOutputs(BatchPlan& plan, const std::vector<std::string>& firstOutputs);

// What a build knows of a game file of the manifest before it decides.
enum class SourceState { AsBuilt, Changed, Missing };
struct EntryFacts {
    bool present = true;               // the game file stands in the current folder
    bool changedOutside = false;       // it is not what the last build left (rebuilt by hand, restored)
    std::vector<SourceState> imports;  // each import's sources against what the game file was last
                                       // built from (the export, before the first build)
    std::string missing;               // a missing source's path
};

// --build-all with a manifest: for each game file, the import whose sources changed since it was
// last built, or the whole import when it is missing or `force`. A source missing stops its game
// file (but with `force`); two imports changed since the same build are refused, unless the game
// file was rebuilt since by hand: then it is up to date with its sources as they stand.
BatchPlan planBuildAll(const std::vector<ManifestEntry>& entries, const std::function<EntryFacts(const ManifestEntry&)>& facts,
                       bool force);

// --build-all without a manifest: sources (paths of the mod folder) by the game file they rebuild;
// a game file is rebuilt from the one source newer than it (any source when it is missing; the only
// one when `force`). gameTime: the game file's time, nothing when it is missing; sourceTime: the
// newest time in a source.
BatchPlan planBuildByTime(const std::map<std::string, std::vector<std::string>>& sources,
                          const std::function<std::optional<int64_t>(const std::string&)>& gameTime,
                          const std::function<int64_t(const std::string&)>& sourceTime, bool force);

}  // namespace qx
