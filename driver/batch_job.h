#pragma once
// One job of a batch (--export-all, --build-all): a single run of this program on one path, as a
// child process with its answers on standard input, and how it ended. The planner makes jobs, the
// runner runs them, the report shows them.
#include <string>
#include <utility>
#include <vector>

#include "driver/manifest.h"
#include "driver/router.h"
#include "platform/process.h"

namespace qx {

struct ExportJob;

struct Job {
    // What the planner decides.
    std::string game;                        // the game file's name
    std::string what;                        // what the job does
    Route route = Route::UnknownFiletype;    // an export job's route
    const ExportJob* kind = nullptr;         // and which of its jobs
    const ManifestImport* import = nullptr;  // a build job's import
    int after = -1;                          // a job that must have ended first
    // How it runs.
    std::string option;   // a word before it on the child's command line, if any
    std::string drop;     // the path the child is given (host path)
    std::string answers;  // its standard input
    std::string dir;      // its current folder
    std::vector<std::pair<std::string, std::string>> env;
    // How it ended.
    bool ended = false;  // before it ran: its planning run timed out or crashed, and that is its end
    ChildEnd end;
    double seconds = 0;
    bool normal = false;
    std::string status;
    std::vector<std::string> created;     // relative to the current folder, '/' separated, still there
    std::vector<std::string> topFiles;    // those it wrote into the current folder itself, in the order written
    std::vector<ManifestSource> written;  // created's sizes and checksums, for the manifest (export jobs)
};

// A row of the report that is no job (a game file left as it is, a refusal).
struct Note {
    std::string game, what, status;
    bool normal;
};

}  // namespace qx
