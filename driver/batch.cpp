#include "driver/batch.h"

#include <algorithm>
#include <map>

#include "driver/batch_plan.h"
#include "driver/batch_report.h"
#include "driver/batch_run.h"
#include "driver/gallery.h"
#include "driver/router.h"
#include "driver/routes.h"
#include "platform/failure.h"
#include "platform/host_dir.h"
#include "platform/process.h"
#include "run/text.h"
#include "tiles_levels/tiled_map.h"

namespace qx {

namespace {

// The largest source a rebuild reads to compare it with the manifest: far beyond any game file's
// sources, far below what would exhaust the memory.
inline constexpr int64_t kSourceLimit = int64_t{256} << 20;

// The batch's own files, in the folder it runs in: anything but a regular file in their place is
// refused before any job runs, never written through.
bool ownFilesWritable(Platform& platform, const std::string& cwd, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const std::string refusal = refusalToReplace(joinHostPath(cwd, name));
        if (refusal.empty()) continue;
        platform.console.write(std::string("The batch's file ") + name + " in the current folder " + refusal +
                               ": remove it or run in another folder.\r\n");
        return false;
    }
    return true;
}

// Writes one of the batch's files; false, said why, when it cannot be written.
bool writeOwnFile(Platform& platform, const std::string& cwd, const char* name, const std::string& bytes) {
    try {
        writeWholeFile(platform.fs, joinHostPath(cwd, name), bytes);
        return true;
    } catch (const RunError& e) {
        platform.console.write(std::string("The batch's file ") + name + " was not written: " + e.what() + "\r\n");
        return false;
    }
}

// Runs the jobs, prints the table, writes the log; the batch's exit status.
int finishBatch(Platform& platform, std::vector<Job>& jobs, const std::vector<Note>& notes, const BatchCommand& command) {
    runJobs(platform.console, jobs, command.jobs ? command.jobs : coreCount(), command.timeLimit);
    // A rebuild that failed left the older game file, which it did not write.
    for (Job& j : jobs)
        if (!j.kind && !j.normal) j.created.clear();
    printTable(platform.console, jobs, notes);
    const bool logged = writeOwnFile(platform, platform.fs.cwd(), kBatchLogName, logText(jobs, notes));
    const bool allNormal = std::all_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.normal; }) &&
                           std::all_of(notes.begin(), notes.end(), [](const Note& n) { return n.normal; });
    return allNormal && logged ? 0 : 1;
}

// The folder a batch command names, as a host path; nothing when it is no folder.
std::optional<std::string> folderOf(Platform& platform, const std::string& path) {
    const std::string host = platform.fs.resolve(path);
    if (!isHostFolder(host)) return std::nullopt;
    return host;
}

// What a planning run found it would write first (relative to the current folder), or empty;
// nested: a path below the current folder counts too.
std::string plannedTarget(const Job& plan, const std::string& cwd, bool nested) {
    std::string target;
    for (const std::string& l : listLines(Bytes(plan.end.err.begin(), plan.end.err.end())))
        if (startsWith(l, "planned ")) target = relativeHostPath(cwd, l.substr(8));
    const bool planned = plan.end.how == ChildEnd::How::Exited && plan.end.status == kEndPlanned;
    if (!planned || target.empty() || startsWith(target, "..")) return std::string();
    return nested || target.find('/') == std::string::npos ? target : std::string();
}

// ---- --export-all -------------------------------------------------------------------------------------

// Files an export writes for editors only, which no import reads: the palettes beside its pictures.
bool forEditorsOnly(const std::string& path) {
    const std::string ext = upperCase(lastChars(path, 4));
    return ext == ".GPL" || ext == ".PAL";
}

std::string stemOf(const std::string& name) { return name.substr(0, name.rfind('.')); }

// The sources of a finished export for its manifest entry: the folder it wrote, or the first file it
// wrote into the current folder with the files beside it of the same name (the planet's name).
std::optional<ManifestImport> importOf(const Job& job, const std::string& cwd) {
    if (!job.normal || job.kind->rebuild == Rebuild::None || job.created.empty()) return std::nullopt;
    ManifestImport imp;
    imp.whole = job.kind->whole;
    std::vector<std::string> sources;
    if (job.kind->rebuild == Rebuild::Folder) {
        const size_t cut = job.created.front().find('/');
        if (cut == std::string::npos) return std::nullopt;
        imp.drop = job.created.front().substr(0, cut);
        for (const std::string& c : job.created) {
            if (!startsWith(c, imp.drop + "/")) return std::nullopt;
            if (!forEditorsOnly(c)) sources.push_back(c);
        }
    } else {
        // The Tiled map's tile images beside the sheet and Tiled's project file beside the map
        // (written by whichever map export comes first) are not what the import reads back.
        for (const std::string& c : job.topFiles)
            if (imp.drop.empty() && c != kProjectFileName) imp.drop = c;
        if (imp.drop.empty()) return std::nullopt;
        sources.push_back(imp.drop);
        for (const std::string& c : job.created)
            if (c != imp.drop && c.find('/') == std::string::npos && stemOf(c) == stemOf(imp.drop) && !forEditorsOnly(c) &&
                c != kProjectFileName)
                sources.push_back(c);
    }
    for (const std::string& c : sources) {
        const WholeFile file = readRegularFile(joinHostPath(cwd, c), kSourceLimit);
        if (file.missing || !file.refusal.empty()) return std::nullopt;
        imp.sources.push_back({static_cast<int64_t>(file.bytes.size()), sourceChecksum(file.bytes), c});
    }
    return imp;
}

// The game folder's files, by name (a link counts as what it links to: the game folder is read only).
std::vector<GameFolderFile> gameFolderFiles(const std::string& game) {
    std::vector<GameFolderFile> files;
    for (const FolderEntry& e : listHostFolder(game, true).value_or(std::vector<FolderEntry>{}))
        if (e.entry.kind == EntryKind::File) files.push_back({e.name, e.entry.size});
    return files;
}

// The top folder or file of the current folder a planning run of each job found it would write
// first (empty where the run found none: the job then runs and fails its own way). A planning run
// that timed out or crashed is its job's end: it is not run again.
std::vector<std::string> firstOutputs(Platform& platform, const BatchCommand& command, std::vector<Job>& jobs) {
    std::vector<Job> plans = jobs;
    for (Job& p : plans) {
        p.after = -1;
        p.env.emplace_back(kPlanVariable, "1");
    }
    runJobs(platform.console, plans, command.jobs ? command.jobs : coreCount(), command.timeLimit, Progress::Quiet);
    std::vector<std::string> outputs;
    for (size_t i = 0; i < plans.size(); ++i) {
        const Job& p = plans[i];
        const std::string target = plannedTarget(p, platform.fs.cwd(), true);
        outputs.push_back(target.substr(0, target.find('/')));
        if (p.end.how == ChildEnd::How::TimedOut || p.end.how == ChildEnd::How::Crashed) {
            jobs[i].ended = true;
            jobs[i].end = p.end;
            jobs[i].seconds = p.seconds;
        }
    }
    return outputs;
}

std::vector<ManifestEntry> manifestOf(const std::vector<Job>& jobs, const std::string& cwd) {
    std::vector<ManifestEntry> entries;
    for (const Job& j : jobs) {
        auto imp = importOf(j, cwd);
        if (!imp) continue;
        if (entries.empty() || entries.back().game != j.game) entries.push_back({j.game, {}});
        entries.back().imports.push_back(std::move(*imp));
    }
    return entries;
}

int exportAll(Platform& platform, const BatchCommand& command) {
    const std::string cwd = platform.fs.cwd();
    auto game = folderOf(platform, command.path);
    if (!game) {
        platform.console.write("No game folder " + command.path + "\r\n");
        return 1;
    }
    // The exports write into the current folder and folders below it: the game folder must be
    // neither of them.
    if (hostPathWithin(cwd, *game) || hostPathWithin(*game, cwd)) {
        platform.console.write(
            "The game folder and the current folder lie one in the other: run --export-all in a mod "
            "folder of its own.\r\n");
        return 1;
    }
    if (!ownFilesWritable(platform, cwd, {kManifestName, kBatchLogName})) return 1;
    BatchPlan plan = planExportAll(gameFolderFiles(*game));
    for (Job& j : plan.jobs) {
        j.drop = joinHostPath(*game, j.game);
        j.answers = j.kind->answers;
        j.dir = cwd;
        j.env = {{kJobVariable, "1"}, {kCompanionVariable, *game}};
    }
    refuseSharedOutputs(plan, firstOutputs(platform, command, plan.jobs));
    int status = finishBatch(platform, plan.jobs, plan.notes, command);
    // The manifest: every game file an export in this folder stands for, and its sources.
    if (!writeOwnFile(platform, cwd, kManifestName, formatManifest(manifestOf(plan.jobs, cwd)))) status = 1;
    // The page that shows what was exported, read from the mod folder as it now stands.
    if (!stopRequested() && writeGalleryHere(platform) != 0) status = 1;
    return status;
}

// ---- --build-all --------------------------------------------------------------------------------------

bool sourcesChanged(const std::string& mod, const ManifestImport& imp) {
    for (const ManifestSource& s : imp.sources) {
        const WholeFile file = readRegularFile(joinHostPath(mod, s.path), kSourceLimit);
        if (file.missing || !file.refusal.empty() || static_cast<int64_t>(file.bytes.size()) != s.size ||
            sourceChecksum(file.bytes) != s.checksum)
            return true;
    }
    return false;
}

// Whether a path of the mod folder is one a rebuild takes: its route rebuilds a game file.
bool rebuildsFrom(Platform& platform, const std::string& mod, const std::string& path) {
    if (!isModPath(path)) return false;
    PathState p;
    p.InputPath = upperCase(path);
    const std::string modDos = mod + "/";
    auto has = [&](const std::string& n) {
        auto len = platform.fs.fileLength(modDos + n);
        return len && *len > 0;
    };
    auto route =
        routePath(p, has, [&](const PathState& split) { return platform.fs.fileLength(modDos + split.InputPath).value_or(0); });
    return route && routeRow(*route).buildAll == BuildAll::Rebuilds;
}

// A build job's way of running: the mod folder's path dropped, every question's default answered.
void prepareBuildJob(Job& j, const std::string& cwd, const std::string& mod) {
    j.drop = joinHostPath(mod, j.drop);
    j.answers = std::string(16, '\n');
    j.dir = cwd;
    j.env = {{kJobVariable, "1"}};
}

// Without a manifest: every folder and file at the top of the mod folder that an import takes. A
// planning run of each finds the game file it rebuilds (the run ends before making it); a game
// file counts as changed when one of its sources is newer than it.
int buildAllByTime(Platform& platform, const BatchCommand& command, const std::string& mod) {
    const std::string cwd = platform.fs.cwd();
    std::vector<Job> plans;
    for (const FolderEntry& e : listHostFolder(mod).value_or(std::vector<FolderEntry>{})) {
        const std::string& name = e.name;
        if (!rebuildsFrom(platform, mod, name)) continue;
        Job j;
        j.game = shownPath(name);
        j.what = "planning";
        j.drop = name;
        prepareBuildJob(j, cwd, mod);
        j.env.emplace_back(kPlanVariable, "1");
        plans.push_back(std::move(j));
    }
    runJobs(platform.console, plans, command.jobs ? command.jobs : coreCount(), command.timeLimit);

    // The sources of each game file, by its name in the current folder.
    std::map<std::string, std::vector<std::string>> sources;
    std::vector<Note> failedPlans;
    for (const Job& plan : plans) {
        const std::string target = plannedTarget(plan, cwd, false);
        if (target.empty()) {
            failedPlans.push_back(
                {plan.game, "rebuild", plan.status == "ok" ? "failed: it rebuilds no game file" : plan.status, false});
            continue;
        }
        sources[target].push_back(plan.game);
    }
    auto gameTime = [&](const std::string& game) -> std::optional<int64_t> {
        const HostEntry e = hostEntry(joinHostPath(cwd, game));
        if (e.kind != EntryKind::File) return std::nullopt;
        return e.modified;
    };
    auto sourceTime = [&](const std::string& src) { return newestModified(joinHostPath(mod, src)); };
    BatchPlan plan = planBuildByTime(sources, gameTime, sourceTime, command.force);
    plan.notes.insert(plan.notes.begin(), failedPlans.begin(), failedPlans.end());
    for (Job& j : plan.jobs) {
        prepareBuildJob(j, cwd, mod);
        j.env.emplace_back(kTargetVariable, j.game);
    }
    return finishBatch(platform, plan.jobs, plan.notes, command);
}

int buildAll(Platform& platform, const BatchCommand& command) {
    const std::string cwd = platform.fs.cwd();
    auto mod = folderOf(platform, command.path);
    if (!mod) {
        platform.console.write("No mod folder " + command.path + "\r\n");
        return 1;
    }
    if (!ownFilesWritable(platform, cwd, {kBatchLogName})) return 1;
    // The game files go into the game folder: never into a mod folder, the named one or another.
    if (hostEntry(joinHostPath(cwd, kManifestName)).kind != EntryKind::Missing) {
        platform.console.write("The current folder is a mod folder (it holds " + std::string(kManifestName) +
                               "): run --build-all in the game folder, where the game files are.\r\n");
        return 1;
    }
    const WholeFile manifest = readRegularFile(joinHostPath(*mod, kManifestName), kManifestLimit);
    if (manifest.missing) return buildAllByTime(platform, command, *mod);
    auto entries = manifest.refusal.empty() ? parseManifest(manifest.bytes) : std::nullopt;
    if (!entries) {
        platform.console.write("The manifest " + std::string(kManifestName) + " in " + command.path + " cannot be read" +
                               (manifest.refusal.empty() ? std::string() : ": it " + manifest.refusal) + ".\r\n");
        return 1;
    }
    auto present = [&](const std::string& name) { return platform.fs.fileLength(name).has_value(); };
    if (!entries->empty() &&
        std::none_of(entries->begin(), entries->end(), [&](const ManifestEntry& e) { return present(e.game); })) {
        platform.console.write("None of the game files " + command.path +
                               " was exported from is in the current folder: run --build-all in the game folder.\r\n");
        return 1;
    }
    auto changed = [&](const ManifestImport& imp) { return sourcesChanged(*mod, imp); };
    BatchPlan plan = planBuildAll(*entries, present, changed, command.force);
    // A manifest is a file of the mod folder like any other: each job it asks for must be a rebuild
    // the planner would make, and may write only the game file it names.
    std::vector<Job> jobs;
    for (Job& j : plan.jobs) {
        if (!rebuildsFrom(platform, *mod, j.drop)) {
            plan.notes.push_back({j.game, j.what, "refused: " + shownPath(j.drop) + " is no source a rebuild takes", false});
            continue;
        }
        prepareBuildJob(j, cwd, *mod);
        j.env.emplace_back(kTargetVariable, j.game);
        jobs.push_back(std::move(j));
    }
    return finishBatch(platform, jobs, plan.notes, command);
}

bool positiveNumber(const std::string& s, double& out) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 6) return false;
    out = std::stod(s);
    return out > 0;
}

}  // namespace

// ---- The command ----------------------------------------------------------------------------------------

std::optional<BatchCommand> parseBatchTail(const std::string& tail) {
    std::vector<std::string> words;
    std::string cur;
    for (char c : tail) {
        if (c == ' ') {
            words.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    words.push_back(cur);
    return parseBatchArgs(words);
}

std::optional<BatchCommand> parseBatchArgs(const std::vector<std::string>& words) {
    BatchCommand cmd;
    bool named = false;
    // One option at words[i]; the number of words it takes, 0 when it is none.
    auto option = [&](size_t i) -> size_t {
        const std::string& w = words[i];
        if (w == "--export-all" || w == "--build-all") {
            cmd.mode = w == "--export-all" ? BatchCommand::Mode::ExportAll : BatchCommand::Mode::BuildAll;
            named = true;
            return 1;
        }
        if (w == "--force") return cmd.force = true, 1;
        if (w == "-j" || w == "--time-limit") {
            double v = 0;
            if (i + 1 >= words.size() || !positiveNumber(words[i + 1], v)) {
                cmd.error = w + " needs a whole number above 0";
                const bool wordTaken = i + 1 < words.size() && !startsWith(words[i + 1], "-");
                return wordTaken ? 2 : 1;
            }
            if (w == "-j")
                cmd.jobs = static_cast<unsigned>(v);
            else
                cmd.timeLimit = v;
            return 2;
        }
        return 0;
    };
    size_t first = 0;
    while (first < words.size()) {
        const size_t n = option(first);
        if (n == 0) break;
        first += n;
    }
    if (!named) return std::nullopt;
    size_t last = words.size();
    // Options after the path: --force, or -j N / --time-limit S.
    for (bool more = true; more && last > first;) {
        more = false;
        if (words[last - 1] == "--force") {
            cmd.force = true, --last, more = true;
        } else if (last - first >= 2 && option(last - 2) == 2) {
            last -= 2, more = true;
        }
    }
    for (size_t i = first; i < last; ++i) {
        // A word like an option among the path's is a mistyped one, never part of a folder's name.
        if (startsWith(words[i], "-") && cmd.error.empty()) cmd.error = "unknown option " + words[i];
        cmd.path += (i > first ? " " : "") + words[i];
    }
    if (cmd.path.empty() && cmd.error.empty()) cmd.error = "a folder is needed";
    if (cmd.force && cmd.mode == BatchCommand::Mode::ExportAll && cmd.error.empty()) cmd.error = "--force is for --build-all";
    return cmd;
}

int runBatch(Platform& platform, const BatchCommand& command) {
    if (!command.error.empty()) {
        platform.console.write("qorvex: " + command.error + " (see --help)\r\n" + std::string(kUsageLine) + "\r\n");
        return kEndUsage;
    }
    // A stop ends the running jobs; the table, the log and the manifest still tell what finished.
    passStopsToChildren();
    const int status = command.mode == BatchCommand::Mode::ExportAll ? exportAll(platform, command) : buildAll(platform, command);
    if (const int sig = stopRequested()) {
        platform.console.write("The batch was interrupted (signal " + std::to_string(sig) + ").\r\n");
        return 128 + sig;
    }
    return status;
}

}  // namespace qx
