/*
 * Turns a folder listing, the manifest's entries or a list of sources into a BatchPlan: jobs to
 * run, and notes for game files left out with a reason. An export plan is made in two steps,
 * planExportAll and then refuseSharedOutputs, which takes the first outputs in the order of the
 * plan's jobs. A build plan comes from planBuildAll or planBuildByTime, where a game file gets at
 * most one job. Jobs refer to each other by index (after) and point at their export kind or
 * manifest import instead of copying it, so removing jobs means working out the order again.
 */
#include "driver/batch_plan.h"

#include "driver/batch_report.h"
#include "driver/routes.h"
#include "run/text.h"

namespace qx {

namespace {

// The export route of a game file found in a folder, or nothing.
std::optional<Route> exportRouteOf(const std::string& name, int64_t length) {
    PathState p;
    p.InputPath = upperCase(name);
    if (p.InputPath.size() < 5 || commandWordRoute(p.InputPath)) return std::nullopt;
    // A file shorter than kMinGameFileLength is reported to the router as length 0, so the router
    // never sees the real size of a file that is too short.
    auto route = routePath(p, nullptr, [length](const PathState&) { return length < kMinGameFileLength ? 0 : length; });
    if (!route || p.FileName != upperCase(name)) return std::nullopt;  // a name read as a folder
    return route;
}

// The game files of one number (a level and its tileset) share their extension.
std::string numberOf(const std::string& game) { return lastChars(upperCase(game), 4); }

// Each job waits for the job of the route its kind names, on a game file of the same number.
void orderJobs(std::vector<Job>& jobs) {
    for (Job& j : jobs) {
        // A job whose kind waits for nothing keeps the after it came with, so callers hand over
        // jobs with after at -1.
        if (!j.kind->after) continue;
        // The search covers the whole list, so the job waited for may stand later in it. The last
        // match wins: if jobs 2 and 3 both fit, after becomes 3. Without a match after stays -1
        // and the job waits for nothing.
        for (size_t i = 0; i < jobs.size(); ++i)
            if (jobs[i].route == *j.kind->after && numberOf(jobs[i].game) == numberOf(j.game)) j.after = static_cast<int>(i);
    }
}

std::string listed(const std::vector<std::string>& v) {
    std::string t;
    for (const std::string& x : v) t += (t.empty() ? "" : ", ") + x;
    return t;
}

// Route and kind keep their defaults, as a rebuild has neither; decideRebuild adds the import,
// planBuildByTime leaves it null.
Job rebuildJob(const std::string& game, const std::string& drop) {
    Job j;
    j.game = game;
    j.what = "from " + shownPath(drop);
    j.drop = drop;
    return j;
}

}  // namespace

BatchPlan planExportAll(const std::vector<GameFolderFile>& files) {
    BatchPlan plan;
    for (const GameFolderFile& f : files) {
        auto route = exportRouteOf(f.name, f.length);
        // A row that names this exact game file overrides the route found from the name's form,
        // and also gives one to a file exportRouteOf turned down. The length is tested again
        // because this match does not go through the router.
        for (const RouteRow& r : routeTable())
            if (r.gameFileName && upperCase(f.name) == r.gameFileName && f.length >= kMinGameFileLength) route = r.route;
        if (!route) continue;
        const RouteRow& row = routeRow(*route);
        if (row.exportJobs.empty()) continue;
        if (row.companionOnly && upperCase(f.name) == row.companionOnly) continue;
        // Tested only once the file is known to have exports, so that unrelated files with odd
        // names leave no note in the report.
        if (!isPlainName(f.name)) {
            // Several jobs share their first word ("level image", "level mask", ...).
            std::string what = row.exportJobs.front().what;
            // "level image" becomes "level", as the one note stands for all the file's jobs; a
            // name without a blank is kept whole.
            if (row.exportJobs.size() > 1) what = what.substr(0, what.find(' '));
            plan.notes.push_back({f.name, what, "skipped: not a plain file name", false});
            continue;
        }
        for (const ExportJob& kind : row.exportJobs) {
            Job j;
            j.game = f.name;
            j.what = kind.what;
            j.route = *route;
            // Points into the route row, so the row has to outlive the plan.
            j.kind = &kind;
            if (kind.option) j.option = kind.option;
            plan.jobs.push_back(std::move(j));
        }
    }
    // Only now are all jobs in place: a job can wait for one that a later file added.
    orderJobs(plan.jobs);
    return plan;
}

void refuseSharedOutputs(BatchPlan& plan, const std::vector<std::string>& firstOutputs) {
    std::map<std::string, std::string> owner;  // an output, upper-cased -> the game file that writes it
    std::vector<Job> kept;
    for (size_t i = 0; i < plan.jobs.size(); ++i) {
        Job& j = plan.jobs[i];
        // A list shorter than the jobs counts as unknown outputs, and an unknown output is never
        // refused.
        const std::string out = i < firstOutputs.size() ? firstOutputs[i] : std::string();
        // Windows drops the dots and blanks that end a name: "BONUS." and "bonus" are one folder there.
        std::string key = upperCase(out);
        while (!key.empty() && (key.back() == '.' || key.back() == ' ')) key.pop_back();
        if (!key.empty()) {
            auto [it, first] = owner.emplace(key, j.game);
            // emplace keeps the first owner, so the earlier game file wins. Jobs of the same game
            // file may share an output, as several exports of one level can go into one folder.
            if (!first && it->second != j.game) {
                plan.notes.push_back(
                    {j.game, j.what, "refused: it writes " + shownPath(out) + ", as " + it->second + " does", false});
                continue;
            }
        }
        // The old index counts the refused jobs too: if job 2 waited for job 1 and job 0 is
        // refused, the one waited for is now job 0. orderJobs only sets matches, so without this
        // reset a job whose predecessor was refused would keep a stale index.
        j.after = -1;
        kept.push_back(std::move(j));
    }
    plan.jobs = std::move(kept);
    orderJobs(plan.jobs);
}

namespace {

// The decision for one game file of the manifest: a job, or a note (and whether it is settled).
void decideRebuild(const ManifestEntry& e, const EntryFacts& f, bool force, BatchPlan& plan) {
    // The order of the tests matters: a missing source first, then force or an absent game file,
    // then the number of changed imports. What passes them all is settled.
    std::vector<const ManifestImport*> changes;
    const ManifestImport* whole = nullptr;
    for (size_t i = 0; i < e.imports.size(); ++i) {
        const ManifestImport& imp = e.imports[i];
        if (imp.whole && !whole) whole = &imp;
        // An import without a recorded state counts as not changed.
        if (i < f.imports.size() && f.imports[i] == SourceState::Changed) changes.push_back(&imp);
    }
    auto note = [&](const std::string& status, bool normal) { plan.notes.push_back({e.game, "rebuild", status, normal}); };
    auto rebuild = [&](const ManifestImport* imp) {
        Job j = rebuildJob(e.game, imp->drop);
        j.import = imp;
        plan.jobs.push_back(std::move(j));
    };
    if (!f.missing.empty() && !force)
        return note("refused: " + shownPath(f.missing) + " is missing (put it back, or --force rebuilds without it)", false);
    // An absent game file can't take a partial import, so the first whole import is used. The
    // exception is a single changed import that is itself whole: it falls through and is rebuilt
    // below, even if it is not the first whole one.
    if (force || (!f.present && !(changes.size() == 1 && changes.front()->whole))) {
        if (!whole) return note("skipped: no source makes the whole file", false);
        return rebuild(whole);
    }
    // A single change is rebuilt even when the game file was changed outside the build.
    if (changes.size() == 1) return rebuild(changes.front());
    if (changes.size() > 1 && !f.changedOutside) {
        std::vector<std::string> names;
        for (const ManifestImport* c : changes) names.push_back(shownPath(c->drop));
        return note("refused: more than one source changed since the last build: " + listed(names) +
                        "; rebuild it by dropping the one you mean",
                    false);
    }
    plan.settled.push_back(e.game);
    // More than one change gets here only with changedOutside set; otherwise it was refused above.
    if (changes.size() > 1) return note("up to date: rebuilt by hand since; its sources are taken as they stand", true);
    if (f.changedOutside) return note("up to date: changed since the last build, not by it; kept as it is", true);
    note("up to date", true);
}

}  // namespace

BatchPlan planBuildAll(const std::vector<ManifestEntry>& entries, const std::function<EntryFacts(const ManifestEntry&)>& facts,
                       bool force) {
    BatchPlan plan;
    // The jobs point at imports inside entries, so the caller keeps that vector alive and
    // unaltered as long as the plan is in use.
    for (const ManifestEntry& e : entries) decideRebuild(e, facts(e), force, plan);
    return plan;
}

BatchPlan planBuildByTime(const std::map<std::string, std::vector<std::string>>& sources,
                          const std::function<std::optional<int64_t>(const std::string&)>& gameTime,
                          const std::function<int64_t(const std::string&)>& sourceTime, bool force) {
    BatchPlan plan;
    for (const auto& [game, from] : sources) {
        const std::optional<int64_t> built = gameTime(game);
        std::vector<std::string> newer;
        for (const std::string& src : from)
            if (!built || sourceTime(src) > *built) newer.push_back(src);
        std::string chosen;
        if (newer.size() > 1) {
            plan.notes.push_back({game, "rebuild", "refused: more than one source changed: " + listed(newer), false});
            continue;
        }
        if (newer.size() == 1) {
            // One newer source is taken whether or not force is set; force only matters when none
            // is newer.
            chosen = newer.front();
        } else if (force && from.size() == 1) {
            chosen = from.front();
        } else if (force) {
            plan.notes.push_back({game, "rebuild", "refused: more than one source, none newer: " + listed(from), false});
            continue;
        } else {
            plan.notes.push_back({game, "rebuild", "unchanged", true});
            continue;
        }
        plan.jobs.push_back(rebuildJob(game, chosen));
    }
    return plan;
}

}  // namespace qx
