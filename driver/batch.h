#pragma once
// A whole game at once: --export-all exports every game file of a folder into the current folder,
// --build-all rebuilds into the current folder every game file whose sources in a mod folder changed.
// Each job is one single-file run of this program, started as a child process with its answers on
// standard input; the plan (which jobs, in which order), the manifest and the report live here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qx {

// Environment values a batch passes to its jobs.
inline constexpr const char* kJobVariable = "QORVEX_JOB";                  // set: the run is a batch job
inline constexpr const char* kCompanionVariable = "QORVEX_COMPANION_DIR";  // the read-only fallback folder
inline constexpr const char* kPlanVariable = "QORVEX_JOB_PLAN";            // set: only find the game file an import makes
// Exit status of a job that met a question nobody answered.
inline constexpr int kEndSkipped = 3;

// The manifest --export-all writes into the mod folder.
inline constexpr const char* kManifestName = "QORVEX.MAN";
// The console text of every job of a batch, in the current folder.
inline constexpr const char* kBatchLogName = "QORVEX.LOG";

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

// Runs a batch; returns the exit status (0 when every job ended normally).
int runBatch(Platform& platform, const BatchCommand& command);

// A source as the manifest records it.
struct ManifestSource {
    int64_t size = 0;
    uint64_t checksum = 0;
    std::string path;  // relative to the mod folder, '/' separated
};
// One way to rebuild a game file: the path dropped (a folder or a file of the mod folder) and the
// files the import reads back.
struct ManifestImport {
    bool whole = true;  // builds the whole game file (a level's mask import only patches one)
    std::string drop;
    std::vector<ManifestSource> sources;
};
struct ManifestEntry {
    std::string game;  // the game file's name
    std::vector<ManifestImport> imports;
};
std::string formatManifest(const std::vector<ManifestEntry>& entries);
// The entries of a manifest; nothing when the text is no manifest or names a path outside the mod
// folder (every part of a path must be a plain name).
std::optional<std::vector<ManifestEntry>> parseManifest(const std::string& text);
// The checksum the manifest keeps (64-bit FNV-1a).
uint64_t sourceChecksum(const std::string& bytes);

}  // namespace qx
