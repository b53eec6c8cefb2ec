#include "driver/batch.h"

#include <algorithm>
#include <map>
#include <set>

#include "driver/batch_plan.h"
#include "driver/batch_report.h"
#include "driver/batch_run.h"
#include "driver/build_record.h"
#include "driver/changes_page.h"
#include "driver/gallery.h"
#include "driver/router.h"
#include "driver/routes.h"
#include "platform/failure.h"
#include "platform/host_dir.h"
#include "platform/process.h"
#include "run/state.h"
#include "run/text.h"
#include "tiles_levels/tiled_map.h"

namespace qx {

namespace {

// Where a build keeps the game files it replaces until the changes page is written.
inline constexpr const char* kOlderCopiesFolder = "QORVEX.OLD";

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
int finishBatch(Platform& platform, std::vector<Job>& jobs, const std::vector<Note>& notes, const BatchCommand& command,
                const std::vector<std::string>& notUsed = {}, const std::function<void(Job&)>& afterEach = {}) {
    runJobs(platform.console, jobs, command.jobs ? command.jobs : coreCount(), command.timeLimit, Progress::Shown, afterEach);
    // A rebuild that failed left the older game file, which it did not write.
    for (Job& j : jobs)
        if (!j.kind && !j.normal) j.created.clear();
    printTable(platform.console, jobs, notes, notUsed);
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

// The size and checksum of each file an export job wrote, read once, in the worker that ran it.
void checksumWritten(Job& job) {
    if (!job.normal) return;
    for (const std::string& c : job.created)
        if (auto s = fileStateNow(joinHostPath(job.dir, c), nullptr, kSourceLimit))
            job.written.push_back({s->size, s->checksum, c});
}

const ManifestSource* writtenFile(const Job& job, const std::string& path) {
    for (const ManifestSource& w : job.written)
        if (w.path == path) return &w;
    return nullptr;
}

// Files an export writes for editors only, which no import reads: the palettes beside its pictures.
bool forEditorsOnly(const std::string& path) {
    const std::string ext = upperCase(lastChars(path, 4));
    return ext == ".GPL" || ext == ".PAL";
}

std::string stemOf(const std::string& name) { return name.substr(0, name.rfind('.')); }

// The sources of a finished export for its manifest entry: the folder it wrote, or the first file it
// wrote into the current folder with the files beside it of the same name (the planet's name).
std::optional<ManifestImport> importOf(const Job& job) {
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
        const ManifestSource* w = writtenFile(job, c);
        if (!w) return std::nullopt;
        imp.sources.push_back(*w);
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

// The manifest of the jobs that ended normally: each game file's imports and the files its exports
// wrote that none of them reads back.
std::vector<ManifestEntry> manifestOf(const std::vector<Job>& jobs) {
    std::vector<ManifestEntry> entries;
    for (const Job& j : jobs) {
        if (!j.normal) continue;
        auto imp = importOf(j);
        if (entries.empty() || entries.back().game != j.game) entries.push_back({j.game, {}, {}});
        ManifestEntry& e = entries.back();
        for (const std::string& c : j.created) {
            const bool source = imp && std::any_of(imp->sources.begin(), imp->sources.end(),
                                                   [&](const ManifestSource& s) { return s.path == c; });
            if (source || forEditorsOnly(c) || c == kProjectFileName) continue;
            if (const ManifestSource* w = writtenFile(j, c)) e.exportOnly.push_back(*w);
        }
        if (imp) e.imports.push_back(std::move(*imp));
    }
    return entries;
}

// The files an earlier export into this folder wrote that were edited since (their bytes are no
// longer what its manifest records); a Tiled map is merged, not replaced, so it is none of them.
std::vector<std::string> editedSinceExport(const std::string& cwd) {
    std::vector<std::string> edited;
    const WholeFile text = readRegularFile(joinHostPath(cwd, kManifestName), kManifestLimit);
    const auto entries = text.refusal.empty() ? parseManifest(text.bytes) : std::nullopt;
    if (!entries) return edited;
    for (const ManifestEntry& e : *entries)
        for (const ManifestImport& imp : e.imports)
            for (const ManifestSource& src : imp.sources) {
                const std::string ext = upperCase(lastChars(src.path, 4));
                if (ext == ".TMX" || ext == ".TMJ" || ext == "JSON") continue;
                const auto now = fileStateNow(joinHostPath(cwd, src.path), nullptr, kSourceLimit);
                if (now && (now->size != src.size || now->checksum != src.checksum)) edited.push_back(src.path);
            }
    return edited;
}

// Stops an export over edited files before anything is written, naming them; true when it did.
bool refuseToReplaceEdits(Platform& platform, const std::string& cwd) {
    const std::vector<std::string> edited = editedSinceExport(cwd);
    if (edited.empty()) return false;
    std::string names;
    for (size_t i = 0; i < edited.size() && i < 5; ++i) names += (i ? ", " : "") + shownPath(edited[i]);
    if (edited.size() > 5) names += " and " + std::to_string(edited.size() - 5) + " more";
    platform.console.write(std::to_string(edited.size()) +
                           (edited.size() == 1 ? " file of this mod folder was" : " files of this mod folder were") +
                           " edited since the export that wrote them: " + names +
                           ".\r\nNothing was written. --export-all --force replaces them, keeping each older one "
                           "beside it as NAME.BAK; or export into another folder.\r\n");
    return true;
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
    if (!command.force && refuseToReplaceEdits(platform, cwd)) return 1;
    BatchPlan plan = planExportAll(gameFolderFiles(*game));
    for (Job& j : plan.jobs) {
        j.drop = joinHostPath(*game, j.game);
        j.answers = j.kind->answers;
        j.dir = cwd;
        j.env = {{kJobVariable, "1"}, {kCompanionVariable, *game}};
        // --force: an edited file is replaced, the older one kept beside it as NAME.BAK.
        if (command.force) j.env.emplace_back(kReplaceEditsVariable, "1");
    }
    refuseSharedOutputs(plan, firstOutputs(platform, command, plan.jobs));
    int status = finishBatch(platform, plan.jobs, plan.notes, command, {}, checksumWritten);
    // The manifest: every game file an export in this folder stands for, and its sources.
    if (!writeOwnFile(platform, cwd, kManifestName, formatManifest(manifestOf(plan.jobs)))) status = 1;
    // The page that shows what was exported, read from the mod folder as it now stands.
    if (!stopRequested() && writeGalleryHere(platform) != 0) status = 1;
    return status;
}

// ---- --build-all --------------------------------------------------------------------------------------

// What the build knows of a game file: its sources now against what it was last built from (the
// record), or against the export (the manifest) before its first build.
EntryFacts factsOf(const ManifestEntry& e, const std::string& mod, const std::string& cwd, const BuildRecord& record) {
    EntryFacts f;
    const auto rec = record.find(upperCase(e.game));
    const RecordedBuild* built = rec == record.end() ? nullptr : &rec->second;
    f.present = hostEntry(joinHostPath(cwd, e.game)).kind == EntryKind::File;
    if (built && f.present) {
        const auto now = fileStateNow(joinHostPath(cwd, e.game), &built->game, kSourceLimit);
        f.changedOutside = !now || now->size != built->game.size || now->checksum != built->game.checksum;
    }
    for (const ManifestImport& imp : e.imports) {
        SourceState state = SourceState::AsBuilt;
        for (const ManifestSource& src : imp.sources) {
            const FileState* known = nullptr;
            if (built) {
                auto it = built->sources.find(src.path);
                if (it != built->sources.end()) known = &it->second;
            }
            const auto now = fileStateNow(joinHostPath(mod, src.path), known, kSourceLimit);
            if (!now) {
                if (built && !known) continue;  // left out on purpose by an earlier forced build
                if (f.missing.empty()) f.missing = src.path;
                state = SourceState::Missing;
                continue;
            }
            const int64_t size = known ? known->size : src.size;
            const uint64_t sum = known ? known->checksum : src.checksum;
            if ((!built || known) && now->size == size && now->checksum == sum) continue;
            if (state == SourceState::AsBuilt) state = SourceState::Changed;
        }
        f.imports.push_back(state);
    }
    return f;
}

// A game file's record as it stands now: the file and every source of its imports there is.
// `older`: the record before this build, whose size and time spare reading a file still as it was
// (a rebuilt game file is read again: its time is new).
RecordedBuild recordNow(const ManifestEntry& e, const std::string& mod, const std::string& cwd, const RecordedBuild* older) {
    RecordedBuild r;
    r.game = fileStateNow(joinHostPath(cwd, e.game), older ? &older->game : nullptr, kSourceLimit).value_or(FileState{});
    for (const ManifestImport& imp : e.imports)
        for (const ManifestSource& src : imp.sources) {
            const FileState* known = nullptr;
            if (older) {
                auto it = older->sources.find(src.path);
                if (it != older->sources.end()) known = &it->second;
            }
            if (auto now = fileStateNow(joinHostPath(mod, src.path), known, kSourceLimit)) r.sources[src.path] = *now;
        }
    return r;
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

// The files of the mod folder no rebuild reads, each with why: an export-only file edited since the
// export (a movie frame, the level image), or a file no export wrote (a misnamed picture). The
// batch's own files, editors' palettes and backups are none of them.
std::vector<std::string> unusedFiles(const std::vector<ManifestEntry>& entries, const std::string& mod) {
    std::set<std::string> read, only;
    std::vector<std::string> unused;
    for (const ManifestEntry& e : entries) {
        for (const ManifestImport& imp : e.imports)
            for (const ManifestSource& src : imp.sources) read.insert(src.path);
        for (const ManifestSource& o : e.exportOnly) {
            only.insert(o.path);
            const auto now = fileStateNow(joinHostPath(mod, o.path), nullptr, kSourceLimit);
            if (now && (now->size != o.size || now->checksum != o.checksum))
                unused.push_back(shownPath(o.path) + " (edited, but only exported: no import reads it back)");
        }
    }
    std::vector<std::pair<std::string, std::string>> files = listHostTree(mod);
    std::sort(files.begin(), files.end());
    for (const auto& [path, host] : files) {
        const std::string upper = upperCase(path), ext = lastChars(upper, 4);
        const bool own = upper == kManifestName || upper == kBatchLogName || upper == kGalleryName || path == kProjectFileName;
        if (read.count(path) || only.count(path) || own || forEditorsOnly(path) || ext == ".BAK" || startsWith(path, "~qx"))
            continue;
        if (path.find("/~qx") != std::string::npos) continue;
        unused.push_back(shownPath(path) + " (no export wrote it: its name is none an import reads)");
    }
    return unused;
}

// The record of what the game files were last built from; an empty one before the first build,
// nothing (said why) when it cannot be read.
std::optional<BuildRecord> readBuildRecord(Platform& platform, const std::string& cwd, std::string& text) {
    const WholeFile file = readRegularFile(joinHostPath(cwd, kBuildRecordName), kManifestLimit);
    text = file.bytes;
    if (file.missing) return BuildRecord{};
    auto record = file.refusal.empty() ? parseBuildRecord(file.bytes) : std::nullopt;
    if (!record)
        platform.console.write(
            std::string("The build record ") + kBuildRecordName + " in the current folder cannot be read" +
            (file.refusal.empty() ? std::string(": remove it to build again from the export") : ": it " + file.refusal) +
            ".\r\n");
    return record;
}

// --dry-run: the table of what a build would do; nothing is run or written.
int showDryRun(Platform& platform, std::vector<Job>& jobs, const std::vector<Note>& notes,
               const std::vector<std::string>& notUsed) {
    for (Job& j : jobs) j.status = "would rebuild";
    printTable(platform.console, jobs, notes, notUsed);
    platform.console.write("A dry run: nothing was written.\r\n");
    return 0;
}

// Copies of the game files the jobs replace, for the changes page; "" for one that is missing.
std::vector<std::string> keepOlderGameFiles(Platform& platform, const std::vector<Job>& jobs) {
    std::vector<std::string> copies;
    std::string folder;
    for (const Job& j : jobs) {
        const WholeFile older = readRegularFile(joinHostPath(platform.fs.cwd(), j.game), kSourceLimit);
        if (older.missing || !older.refusal.empty()) {
            copies.emplace_back();
            continue;
        }
        try {
            if (folder.empty()) folder = platform.fs.makeDirectory(kOlderCopiesFolder);
            copies.push_back(joinHostPath(folder, j.game));
            writeWholeFile(platform.fs, copies.back(), older.bytes);
        } catch (const RunError&) {
            copies.back().clear();  // a page without this file's before, not a failed build
        }
    }
    return copies;
}

// CHANGES.HTML for the game files rebuilt, then the older copies removed.
bool showChanges(Platform& platform, const std::vector<Job>& jobs, const std::vector<std::string>& olderCopies) {
    std::vector<RebuiltGameFile> rebuilt;
    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].normal) rebuilt.push_back({jobs[i].game, olderCopies[i], joinHostPath(platform.fs.cwd(), jobs[i].game)});
    const bool shown = rebuilt.empty() || stopRequested() || writeChangesPage(platform, rebuilt) == 0;
    for (const std::string& c : olderCopies)
        if (!c.empty()) platform.fs.removeHostFile(c);
    platform.fs.removeEmptyFolder(joinHostPath(platform.fs.cwd(), kOlderCopiesFolder));
    return shown;
}

int buildAll(Platform& platform, const BatchCommand& command) {
    const std::string cwd = platform.fs.cwd();
    auto mod = folderOf(platform, command.path);
    if (!mod) {
        platform.console.write("No mod folder " + command.path + "\r\n");
        return 1;
    }
    if (!ownFilesWritable(platform, cwd, {kBatchLogName, kBuildRecordName})) return 1;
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
    std::string recordText;
    std::optional<BuildRecord> record = readBuildRecord(platform, cwd, recordText);
    if (!record) return 1;
    const std::vector<std::string> notUsed = unusedFiles(*entries, *mod);
    // Game files whose exports no import reads back (a movie, the bonus map image) have no rebuild.
    entries->erase(std::remove_if(entries->begin(), entries->end(), [](const ManifestEntry& e) { return e.imports.empty(); }),
                   entries->end());
    BatchPlan plan = planBuildAll(
        *entries, [&](const ManifestEntry& e) { return factsOf(e, *mod, cwd, *record); }, command.force);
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
    if (command.dryRun) return showDryRun(platform, jobs, plan.notes, notUsed);
    const std::vector<std::string> olderCopies = keepOlderGameFiles(platform, jobs);
    const int status = finishBatch(platform, jobs, plan.notes, command, notUsed);
    // What each game file was built from: those rebuilt and those up to date as they stand.
    for (const ManifestEntry& e : *entries) {
        const bool rebuilt = std::any_of(jobs.begin(), jobs.end(), [&](const Job& j) { return j.normal && j.game == e.game; });
        const bool settled = std::find(plan.settled.begin(), plan.settled.end(), e.game) != plan.settled.end();
        if (!rebuilt && !settled) continue;
        const auto older = record->find(upperCase(e.game));
        (*record)[upperCase(e.game)] = recordNow(e, *mod, cwd, older == record->end() ? nullptr : &older->second);
    }
    const std::string newRecord = formatBuildRecord(*record);
    const bool recorded = stopRequested() || newRecord == recordText || writeOwnFile(platform, cwd, kBuildRecordName, newRecord);
    const bool shown = showChanges(platform, jobs, olderCopies);
    return status == 0 && recorded && shown ? 0 : 1;
}

// Digits only, so signs, fractions and exponents are refused, and at most six of them, which keeps
// the value in range for the cast to unsigned: "12" gives 12, while "0", "-3" and "1000000" fail.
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
        if (w == "--dry-run") return cmd.dryRun = true, 1;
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
        if (words[last - 1] == "--force" || words[last - 1] == "--dry-run") {
            (words[last - 1] == "--force" ? cmd.force : cmd.dryRun) = true, --last, more = true;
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
    if (cmd.dryRun && cmd.mode == BatchCommand::Mode::ExportAll && cmd.error.empty()) cmd.error = "--dry-run is for --build-all";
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
