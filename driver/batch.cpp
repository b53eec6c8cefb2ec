/*
 * Runs a whole folder of exports or imports as child processes of this same program and sums up
 * how they ended. The export and build sides each fill a list of jobs and a list of notes; worker
 * threads then run the jobs, and the results go to a table, a log and the exit status. An export
 * batch also leaves a manifest with the size and checksum of its sources, which a later build
 * batch compares with the files to find what to rebuild. Without a manifest, planning runs and
 * file times decide instead. The job list must be complete before the workers start, because jobs
 * name each other by index.
 */
#include "driver/batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "driver/router.h"
#include "driver/routes.h"
#include "platform/host_path.h"
#include "platform/process.h"
#include "run/text.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

// Defined near the end of the file in a second unnamed namespace, which is the same namespace as
// this one; buildAllByTime needs it earlier.
bool plainPath(const std::string& path);

// ---- What an export job is --------------------------------------------------------------------------

// The level menu's choices an export-all runs, one job each; every other export route's one job is
// its row's (driver/routes.cpp).
// clang-format off
const ExportJob kLevelChoices[] = {
    {"1\n", "level image", Rebuild::None, false},
    {"2\n", "level mask", Rebuild::File, false},
    {"3\n", "level segments", Rebuild::Folder, true},
    {"4\n", "level map", Rebuild::File, false},
};
// clang-format on

// ---- One job ------------------------------------------------------------------------------------------

struct Job {
    std::string game;     // the game file's name
    std::string what;     // what the job does
    std::string drop;     // the path the child is given (host path)
    std::string answers;  // its standard input
    std::string dir;      // its current folder
    // Export jobs carry the job variable and the game folder, build jobs the job variable, and
    // planning runs the plan variable besides.
    std::vector<std::pair<std::string, std::string>> env;
    Route route = Route::UnknownFiletype;    // an export job's route
    const ExportJob* kind = nullptr;         // and what it runs
    const ManifestImport* import = nullptr;  // a build job's import
    // An index into the same job vector, -1 for none, so the vector must not be reordered once
    // this is set.
    int after = -1;                          // a job that must have ended first

    // From here on the fields are results: the worker that ran the job fills them in, and they are
    // meaningful only after Runner::run has returned.
    ChildEnd end;
    double seconds = 0;
    // True for exit status 0 and for a planned end; one job without it makes the whole batch
    // return 1, and its export gets no manifest entry.
    bool normal = false;
    std::string status;
    std::vector<std::string> created;  // relative to the current folder, '/' separated, still there
};

// A row of the report that is no job (a game file left as it is, a refusal).
struct Note {
    std::string game, what, status;
    // False turns the batch's exit status to 1, just as a failed job does; "unchanged" is the note
    // that sets it true.
    bool normal;
};

// Gives the path from base to host with '/' separators, as UTF-8 bytes: "/mod/A/B.BIN" seen from
// "/mod" is "A/B.BIN". An error gives an empty string, and a file outside base gives a path that
// starts with "..", so callers have to test for both.
std::string relativeTo(const std::string& base, const std::string& host) {
    std::error_code ec;
    const fs::path rel = fs::relative(toHostPath(host), toHostPath(base), ec);
    if (ec || rel.empty()) return std::string();
    const std::u8string s = rel.generic_u8string();
    return std::string(s.begin(), s.end());
}

// The lines of a console text, blanks trimmed, empty ones and bare prompts left out.
std::vector<std::string> shownLines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& l : listLines(Bytes(text.begin(), text.end()))) {
        std::string t = trimBlanks(l);
        // One closing question mark goes, then the blanks before it: "Try again ?" becomes "Try
        // again", and a line that is only "?" becomes empty and is dropped below.
        if (t.size() >= 1 && t.back() == '?') t = trimBlanks(t.substr(0, t.size() - 1));
        if (!t.empty()) lines.push_back(t);
    }
    return lines;
}

// The status of an ended job from how it ended and what it wrote on its error stream.
void judge(Job& job, double timeLimit) {
    // Later lines overwrite earlier ones, so the last unanswered question is the one reported.
    std::string unanswered;
    for (const std::string& l : listLines(Bytes(job.end.err.begin(), job.end.err.end()))) {
        if (startsWith(l, "unanswered ")) unanswered = l.substr(11);
    }
    // Each way of ending other than a plain exit returns from here with normal still false, so the
    // exit status below is read only for a child that ended by itself.
    switch (job.end.how) {
    case ChildEnd::How::NotStarted: job.status = "failed: the job could not be started"; return;
    case ChildEnd::How::TimedOut:
        job.status = "failed: stopped at the time limit of " + std::to_string(static_cast<long long>(timeLimit)) + " s";
        return;
    case ChildEnd::How::Crashed:
#ifdef _WIN32
        char code[16];
        // The cast makes a negative status print as its eight hexadecimal digits: -1 gives
        // 0xFFFFFFFF.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(job.end.status));
        job.status = std::string("failed: crashed (exception ") + code + ")";
#else
        job.status = "failed: crashed (signal " + std::to_string(job.end.status) + ")";
#endif
        return;
    case ChildEnd::How::Exited: break;
    }
    if (job.end.status == 0) {
        job.normal = true;
        job.status = "ok";
    } else if (job.end.status == kEndPlanned) {
        job.normal = true;
        job.status = "planned";
    } else if (job.end.status == kEndSkipped) {
        // normal stays false, so a skipped job also makes the batch return 1.
        job.status = "skipped: no answer to \"" + unanswered + "\"";
    } else {
        // The message: its last line, with the line before it when the run ended at a prompt that
        // asks for something ("Please check and try again") rather than saying what went wrong.
        const std::vector<std::string> lines = shownLines(job.end.out);
        const std::string& out = job.end.out;
        // True when the output stops right after a question on the same line, as in "Try again? ";
        // a bare "? " at the start of a line does not count.
        const bool prompted = out.size() >= 3 && out.compare(out.size() - 2, 2, "? ") == 0 && out[out.size() - 3] != '\n';
        std::string reason = lines.empty() ? std::string() : lines.back();
        // With two or more lines, reason cannot be empty, because shownLines drops empty lines, so
        // back() is valid here. Output of "File not found" and then "Please check and try again? "
        // gives "failed: File not found Please check and try again".
        if (prompted && lines.size() >= 2 && reason.back() != '!' && reason.back() != '.')
            reason = lines[lines.size() - 2] + " " + reason;
        job.status = "failed" + (reason.empty() ? std::string() : ": " + reason);
    }
}

// The files a job reported, relative to the current folder, that are still there.
void collectCreated(Job& job, const std::string& cwd) {
    // A file reported twice is listed once, so the file counts in the table and the sources in the
    // manifest hold no duplicates.
    std::set<std::string> seen;
    for (std::string l : listLines(Bytes(job.end.err.begin(), job.end.err.end()))) {
        if (!startsWith(l, "created ")) continue;
        const std::string host = l.substr(8);
        std::error_code ec;
        // Files the job made and later removed are left out here.
        if (!fs::is_regular_file(toHostPath(host), ec)) continue;
        const std::string rel = relativeTo(cwd, host);
        // Empty means no relative path could be formed, and a leading ".." means the file lies
        // outside the current folder; the manifest can name neither.
        if (rel.empty() || startsWith(rel, "..")) continue;
        if (seen.insert(rel).second) job.created.push_back(rel);
    }
    // Sorting makes the result independent of the order of the reports; writtenText and importOf
    // both take the folder from the first element.
    std::sort(job.created.begin(), job.created.end());
}

// Turns separators into backslashes for text that is shown; paths used to open files keep their
// '/'.
std::string dosText(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// What a job wrote, in a few words.
std::string writtenText(const Job& job) {
    if (job.created.empty()) return "-";
    const std::string first = job.created.front();
    const size_t cut = first.find('/');
    if (cut != std::string::npos) {
        const std::string folder = first.substr(0, cut + 1);
        bool allThere =
            std::all_of(job.created.begin(), job.created.end(), [&](const std::string& c) { return startsWith(c, folder); });
        if (allThere)
            return dosText(folder) + " (" + std::to_string(job.created.size()) + (job.created.size() == 1 ? " file)" : " files)");
    }
    std::string s;
    for (size_t i = 0; i < job.created.size() && i < 3; ++i) s += (i ? ", " : "") + dosText(job.created[i]);
    if (job.created.size() > 3) s += ", ...";
    return s;
}

// ---- Running the jobs ---------------------------------------------------------------------------------

class Runner {
public:
    // The worker count is held between 1 and the number of jobs: 8 workers asked for 3 jobs gives
    // 3. The job vector is kept by reference and must neither grow nor move until run returns.
    Runner(ConsoleIo& console, std::vector<Job>& jobs, unsigned workers, double timeLimit)
        : console_(console),
          jobs_(jobs),
          workers_(std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(jobs.size())))),
          timeLimit_(timeLimit),
          state_(jobs.size(), State::Pending) {}

    // Blocks until the last worker has ended. The joins come before the final write, so shown_ can
    // be read there without the mutex.
    void run() {
        if (jobs_.empty()) return;
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < workers_; ++i) threads.emplace_back([this] { work(); });
        for (std::thread& t : threads) t.join();
        if (console_.terminal) console_.write("\r" + std::string(shown_, ' ') + "\r");
    }

private:
    enum class State { Pending, Running, Done };

    // The next job whose predecessor has ended, or -1 when none is left; waits while one may come.
    int take(std::unique_lock<std::mutex>& lock) {
        // The caller holds the lock, so finding a job and marking it Running is one step and two
        // workers cannot take the same job. Jobs are tried in list order.
        for (;;) {
            bool pending = false;
            for (size_t i = 0; i < jobs_.size(); ++i) {
                if (state_[i] != State::Pending) continue;
                pending = true;
                const int after = jobs_[i].after;
                // Done means ended, not succeeded: a job still runs when the one it waited for has
                // failed.
                if (after < 0 || state_[static_cast<size_t>(after)] == State::Done) {
                    state_[i] = State::Running;
                    return static_cast<int>(i);
                }
            }
            // Other jobs may still be running, but none can become pending again, so this worker
            // is no longer needed.
            if (!pending) return -1;
            // Reached when the pending jobs all wait for running ones. The wait gives up the lock,
            // and the scan starts over after each wake-up. A circle of after links would wait
            // forever; exportAll makes none, since only level jobs wait and they wait only for
            // tileset jobs.
            changed_.wait(lock);
        }
    }

    // The mutex is held except while a child runs and its result is judged, so the children run in
    // parallel while job states and console lines change one at a time.
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const int i = take(lock);
            if (i < 0) return;
            Job& job = jobs_[static_cast<size_t>(i)];
            showRunning(job);
            // From here the worker uses job without the lock. That works because the job is marked
            // Running, which keeps the other workers off it, and the vector does not change size.
            lock.unlock();
            ChildRun run{ownProgramPath(), {job.drop}, job.dir, job.env, job.answers, timeLimit_};
            const auto start = std::chrono::steady_clock::now();
            job.end = runChild(run);
            job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            judge(job, timeLimit_);
            // Has to come before the state turns to Done, since the results count as complete from
            // then on.
            collectCreated(job, job.dir);
            lock.lock();
            state_[static_cast<size_t>(i)] = State::Done;
            ++done_;
            showDone(job);
            // Wakes all waiters, because several level jobs can wait for the same tileset, and
            // idle workers must find out that nothing is pending any more.
            changed_.notify_all();
        }
    }

    // Counts ended jobs, so the line for a job that is starting does not yet include it. Callers
    // hold the mutex.
    std::string counter() const { return "[" + std::to_string(done_) + "/" + std::to_string(jobs_.size()) + "] "; }

    // One line that updates on a terminal; plain lines for each ended job otherwise.
    void showRunning(const Job& job) {
        if (!console_.terminal) return;
        showLine(counter() + job.game + " (" + job.what + ")");
    }
    void showDone(const Job& job) {
        if (console_.terminal) {
            showLine(counter() + job.game + " (" + job.what + "): " + job.status);
        } else {
            console_.write(counter() + job.game + " (" + job.what + "): " + job.status + "\r\n");
        }
    }
    void showLine(std::string text) {
        // Kept under 80 columns: a line that wrapped would leave its first part behind, as "\r"
        // returns only to the start of the last row.
        if (text.size() > 79) text.resize(79);
        const size_t width = text.size();
        // Blanks cover the rest of a longer line before it: 30 characters after 40 get 10 blanks.
        // width was taken before this, so the padding does not count as text the next time.
        if (text.size() < shown_) text += std::string(shown_ - text.size(), ' ');
        console_.write("\r" + text);
        shown_ = width;
    }

    ConsoleIo& console_;
    std::vector<Job>& jobs_;
    unsigned workers_;
    double timeLimit_;
    // Runs parallel to jobs_: state_[i] belongs to jobs_[i].
    std::vector<State> state_;
    // Guards state_, done_, shown_ and the console while the workers run.
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t done_ = 0;
    // Length of the text now on the terminal's status line, without padding.
    size_t shown_ = 0;
};

// ---- The report ---------------------------------------------------------------------------------------

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

// Prints one row for each job, then one for each note, with columns as wide as their longest
// entry. Status comes last and is not padded, so a long message does not widen the table.
void printTable(ConsoleIo& console, const std::vector<Job>& jobs, const std::vector<Note>& notes) {
    struct Row {
        std::string game, what, written, time, status;
    };
    std::vector<Row> rows{{"Game file", "Job", "Written", "Time", "Status"}};
    for (const Job& j : jobs) rows.push_back({j.game, j.what, writtenText(j), seconds(j.seconds), j.status});
    for (const Note& n : notes) rows.push_back({n.game, n.what, "-", "-", n.status});
    // Widths count bytes, so a name with multi-byte characters takes up more width here than it
    // shows.
    size_t w[4] = {0, 0, 0, 0};
    for (const Row& r : rows) {
        w[0] = std::max(w[0], r.game.size());
        w[1] = std::max(w[1], r.what.size());
        w[2] = std::max(w[2], r.written.size());
        w[3] = std::max(w[3], r.time.size());
    }
    auto pad = [](const std::string& s, size_t n) { return s + std::string(n > s.size() ? n - s.size() : 0, ' '); };
    std::string text;
    for (const Row& r : rows)
        text += pad(r.game, w[0]) + "  " + pad(r.what, w[1]) + "  " + pad(r.written, w[2]) + "  " + pad(r.time, w[3]) + "  " +
                r.status + "\r\n";
    console.write(text);
}

// Replaces the log of an earlier batch in the current folder. Binary mode keeps the "\r\n" written
// here, and the children's own line ends, as they are.
void writeLog(const std::string& cwd, const std::vector<Job>& jobs, const std::vector<Note>& notes) {
    std::ofstream log(toHostPath(cwd) / kBatchLogName, std::ios::binary | std::ios::trunc);
    for (const Job& j : jobs) {
        log << "==== " << j.game << " (" << j.what << "): qorvex " << j.drop << "\r\n";
        log << j.end.out;
        // Makes sure the closing "====" line starts on a line of its own when the output stopped
        // in the middle of one, for example at a prompt.
        if (!j.end.out.empty() && j.end.out.back() != '\n') log << "\r\n";
        log << "==== " << j.status << " (" << seconds(j.seconds) << ")\r\n\r\n";
    }
    for (const Note& n : notes) log << "==== " << n.game << " (" << n.what << "): " << n.status << "\r\n";
}

// Runs the jobs, prints the table, writes the log; the batch's exit status.
int finishBatch(Platform& platform, std::vector<Job>& jobs, const std::vector<Note>& notes, const BatchCommand& command) {
    // A job count of 0 means none was given, and the number of cores is used.
    Runner(platform.console, jobs, command.jobs ? command.jobs : coreCount(), command.timeLimit).run();
    printTable(platform.console, jobs, notes);
    writeLog(platform.fs.cwd(), jobs, notes);
    const bool allNormal = std::all_of(jobs.begin(), jobs.end(), [](const Job& j) { return j.normal; }) &&
                           std::all_of(notes.begin(), notes.end(), [](const Note& n) { return n.normal; });
    return allNormal ? 0 : 1;
}

// Reads the file byte for byte. An empty file gives an empty string; nothing is returned only when
// the file cannot be opened.
std::optional<std::string> readHostFile(const std::string& host) {
    std::ifstream in(toHostPath(host), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string joinHost(const std::string& dir, const std::string& name) { return fromHostPath(toHostPath(dir) / toHostPath(name)); }

// Whether inner is folder or lies inside it.
bool within(const std::string& inner, const std::string& folder) {
    // The paths are resolved first, so links and ".." in them do not hide that one folder lies in
    // the other. Comparing name by name keeps "/game2" from counting as inside "/game", which a
    // comparison of the text's beginning would do.
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(toHostPath(inner), ec), b = fs::weakly_canonical(toHostPath(folder), ec);
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        // A trailing separator leaves an empty last element, which has no counterpart in the inner
        // path.
        if (bi->empty()) continue;
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

// The folder a batch command names, as a host path; nothing when it is no folder.
std::optional<std::string> folderOf(Platform& platform, const std::string& path) {
    const std::string host = platform.fs.resolve(path);
    std::error_code ec;
    if (!fs::is_directory(toHostPath(host), ec)) return std::nullopt;
    return host;
}

// ---- --export-all -------------------------------------------------------------------------------------

// The export route of a game file found in a folder, or nothing.
std::optional<Route> exportRouteOf(const std::string& name, int64_t length) {
    PathState p;
    p.InputPath = upperCase(name);
    // Routing would also accept command words; a file that happens to have such a name must not
    // start a command.
    if (p.InputPath.size() < 5 || commandWordRoute(p.InputPath)) return std::nullopt;
    // Files shorter than 10 bytes are reported to the router as length 0.
    auto route = routePath(p, nullptr, [length](const PathState&) { return length < 10 ? 0 : length; });
    if (!route || p.FileName != upperCase(name)) return std::nullopt;  // a name read as a folder
    return route;
}

// The sources of a finished export for its manifest entry: the folder or the file it wrote.
std::optional<ManifestImport> importOf(const Job& job, const std::string& cwd) {
    // An export that failed, wrote nothing or has no way back gets no import, so a later build
    // will not try to use it.
    if (!job.normal || job.kind->rebuild == Rebuild::None || job.created.empty()) return std::nullopt;
    ManifestImport imp;
    imp.whole = job.kind->whole;
    if (job.kind->rebuild == Rebuild::Folder) {
        const size_t cut = job.created.front().find('/');
        if (cut == std::string::npos) return std::nullopt;
        imp.drop = job.created.front().substr(0, cut);
        // All files must lie below the one folder that will be dropped for the import; a file
        // elsewhere would be a source that the import does not cover.
        for (const std::string& c : job.created)
            if (!startsWith(c, imp.drop + "/")) return std::nullopt;
    } else {
        // The one file written into the current folder itself; the Tiled map's tile images beside
        // the sheet are not what the import reads back.
        for (const std::string& c : job.created) {
            if (c.find('/') != std::string::npos) continue;
            // A second file at the top leaves it open which one the import takes, so no entry is
            // made.
            if (!imp.drop.empty()) return std::nullopt;
            imp.drop = c;
        }
        if (imp.drop.empty()) return std::nullopt;
    }
    // For a single file only that file is a source, so editing the images beside it does not count
    // as a change; for a folder it is each file the job wrote.
    for (const std::string& c : job.kind->rebuild == Rebuild::File ? std::vector<std::string>{imp.drop} : job.created) {
        auto bytes = readHostFile(joinHost(cwd, c));
        if (!bytes) return std::nullopt;
        // Size and checksum are those of the fresh export; sourcesChanged compares against them,
        // so they must be taken before anyone edits the files.
        imp.sources.push_back({static_cast<int64_t>(bytes->size()), sourceChecksum(*bytes), c});
    }
    return imp;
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
    if (within(cwd, *game) || within(*game, cwd)) {
        platform.console.write(
            "The game folder and the current folder lie one in the other: run --export-all in a mod "
            "folder of its own.\r\n");
        return 1;
    }
    // The game folder's files, by name.
    std::vector<std::pair<std::string, int64_t>> files;
    std::error_code ec;
    for (fs::directory_iterator e(toHostPath(*game), ec), end; !ec && e != end; e.increment(ec)) {
        std::error_code fileEc;
        if (!e->is_regular_file(fileEc)) continue;
        files.emplace_back(fromHostPath(e->path().filename()), static_cast<int64_t>(e->file_size(fileEc)));
    }
    // Gives the jobs, the table and the manifest a fixed order that does not depend on how the
    // file system lists the folder.
    std::sort(files.begin(), files.end());

    std::vector<Job> jobs;
    std::vector<Note> notes;
    std::map<std::string, int> tilesetJob;  // by extension: the job a level's exports wait for
    const std::vector<std::pair<std::string, std::string>> env{{kJobVariable, "1"}, {kCompanionVariable, *game}};
    // The job keeps a pointer to kind, so callers must pass an object that outlives the batch, not
    // a temporary.
    auto add = [&](const std::string& name, Route route, const ExportJob& kind) {
        Job j;
        j.route = route;
        j.game = name;
        j.what = kind.what;
        j.drop = joinHost(*game, name);
        j.answers = kind.answers;
        j.dir = cwd;
        j.env = env;
        j.kind = &kind;
        jobs.push_back(std::move(j));
    };
    for (const auto& [name, length] : files) {
        // The fonts' palette file is read by the font exports; its name alone would route it to the
        // in-level font export.
        if (upperCase(name) == "FONT.PAL") continue;
        auto route = exportRouteOf(name, length);
        if (!route) continue;
        const bool level = *route == Route::LevelMenu;
        const ExportJob* kind = &routeRow(*route).exportAll;
        // A route without a description has no export. Levels go on regardless, since their jobs
        // come from kLevelChoices and not from the route's row.
        if (!kind->what && !level) continue;
        // parseManifest refuses a manifest whose game name is not plain, so one such file would
        // make the entries of all the others unreadable too.
        if (!isPlainName(name)) {
            notes.push_back({name, level ? "level" : kind->what, "skipped: not a plain file name", false});
            continue;
        }
        if (level) {
            for (const ExportJob& k : kLevelChoices) add(name, *route, k);
        } else {
            // jobs.size() is the index the next add will give: with 5 jobs queued, the tileset
            // becomes job 5. The key is the last four characters of the upper-case name, and a
            // later tileset with the same ones replaces an earlier one.
            if (*route == Route::TilesetExport) tilesetJob[lastChars(upperCase(name), 4)] = static_cast<int>(jobs.size());
            add(name, *route, *kind);
        }
    }
    // A level's map export reads its tileset's export folder: the
    // tileset goes first.
    for (Job& j : jobs) {
        // A second pass is needed because a level may sort before its tileset, whose index is then
        // not yet known. All four jobs of a level wait, not just the map; without a matching
        // tileset they start at once.
        if (j.route != Route::LevelMenu) continue;
        auto t = tilesetJob.find(lastChars(upperCase(j.game), 4));
        if (t != tilesetJob.end()) j.after = t->second;
    }
    const int status = finishBatch(platform, jobs, notes, command);

    // The manifest: every game file an export in this folder stands for, and its sources.
    std::vector<ManifestEntry> entries;
    for (const Job& j : jobs) {
        auto imp = importOf(j, cwd);
        if (!imp) continue;
        // The jobs of one game file stand next to each other in the list, so comparing with the
        // last entry is enough to gather a level's imports under one name.
        if (entries.empty() || entries.back().game != j.game) entries.push_back({j.game, {}});
        entries.back().imports.push_back(std::move(*imp));
    }
    // Written even when some jobs failed: the exports that succeeded can still be built from. It
    // replaces the folder's earlier manifest, and the temporary stream is closed at the end of the
    // statement.
    std::ofstream(toHostPath(cwd) / kManifestName, std::ios::binary | std::ios::trunc) << formatManifest(entries);
    return status;
}

// ---- --build-all --------------------------------------------------------------------------------------

// The game file in the current folder, as the current folder spells it; empty when there is none.
bool gameFilePresent(Platform& platform, const std::string& name) { return platform.fs.fileLength(name).has_value(); }

bool sourcesChanged(const std::string& mod, const ManifestImport& imp) {
    for (const ManifestSource& s : imp.sources) {
        auto bytes = readHostFile(joinHost(mod, s.path));
        // A source that is missing or cannot be opened counts as changed. The test for it comes
        // first, because the others read the bytes.
        if (!bytes || static_cast<int64_t>(bytes->size()) != s.size || sourceChecksum(*bytes) != s.checksum) return true;
    }
    return false;
}

// The newest modification time of a file, or of the files below a folder.
fs::file_time_type newestTime(const std::string& host) {
    std::error_code ec;
    const fs::path p = toHostPath(host);
    if (!fs::is_directory(p, ec)) return fs::last_write_time(p, ec);
    // The smallest possible time, so a folder without files never counts as newer than a game
    // file.
    fs::file_time_type newest = fs::file_time_type::min();
    for (fs::recursive_directory_iterator e(p, ec), end; !ec && e != end; e.increment(ec)) {
        std::error_code fileEc;
        if (e->is_regular_file(fileEc)) newest = std::max(newest, e->last_write_time(fileEc));
    }
    return newest;
}

// Leaves game empty; the caller sets it to the game file or, for a planning run, to the source's
// name.
Job buildJob(const std::string& cwd, const std::string& mod, const std::string& drop) {
    Job j;
    j.what = "from " + dosText(drop);
    j.drop = joinHost(mod, drop);
    // Every question an import asks has its default in the empty answer.
    j.answers = std::string(16, '\n');
    j.dir = cwd;
    j.env = {{kJobVariable, "1"}};
    return j;
}

// Without a manifest: every folder and file at the top of the mod folder that an import takes. A
// planning run of each finds the game file it rebuilds (the run ends before making it); a game
// file counts as changed when one of its sources is newer than it.
int buildAllByTime(Platform& platform, const BatchCommand& command, const std::string& mod) {
    const std::string cwd = platform.fs.cwd();
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator e(toHostPath(mod), ec), end; !ec && e != end; e.increment(ec))
        names.push_back(fromHostPath(e->path().filename()));
    std::sort(names.begin(), names.end());
    std::vector<Job> plans;
    for (const std::string& name : names) {
        if (!plainPath(name)) continue;
        PathState p;
        p.InputPath = upperCase(name);
        const std::string modDos = mod + "/";
        // An empty file counts as absent. The router's questions are answered from the mod folder,
        // not from the current one.
        auto has = [&](const std::string& n) {
            auto len = platform.fs.fileLength(modDos + n);
            return len && *len > 0;
        };
        auto route = routePath(
            p, has, [&](const PathState& split) { return platform.fs.fileLength(modDos + split.InputPath).value_or(0); });
        if (!route || routeRow(*route).buildAll != BuildAll::Rebuilds) continue;
        Job j = buildJob(cwd, mod, name);
        j.game = dosText(name);
        j.what = "planning";
        // Tells the child to stop once it has named the file it would make, on a "planned " line
        // that is read back below.
        j.env.emplace_back(kPlanVariable, "1");
        plans.push_back(std::move(j));
    }
    // The planning runs bypass finishBatch, so they get no table or log of their own; the ones
    // that fail turn into notes in the final report.
    Runner(platform.console, plans, command.jobs ? command.jobs : coreCount(), command.timeLimit).run();

    // The sources of each game file, by its name in the current folder.
    std::map<std::string, std::vector<std::string>> sources;
    std::vector<Note> notes;
    for (const Job& plan : plans) {
        std::string target;
        for (const std::string& l : listLines(Bytes(plan.end.err.begin(), plan.end.err.end())))
            if (startsWith(l, "planned ")) target = relativeTo(cwd, l.substr(8));
        // Only a target directly in the current folder is accepted; an empty one or one with a '/'
        // becomes a note instead of a rebuild.
        if (plan.end.how != ChildEnd::How::Exited || plan.end.status != kEndPlanned || target.empty() ||
            target.find('/') != std::string::npos) {
            notes.push_back(
                {plan.game, "rebuild", plan.status == "ok" ? "failed: it rebuilds no game file" : plan.status, false});
            continue;
        }
        // Several sources can lead to the same game file, so they are gathered here before one is
        // chosen.
        sources[target].push_back(plan.game);
    }
    std::vector<Job> jobs;
    for (const auto& [game, from] : sources) {
        std::error_code timeEc;
        const bool present = fs::is_regular_file(toHostPath(joinHost(cwd, game)), timeEc);
        const fs::file_time_type gameTime =
            present ? fs::last_write_time(toHostPath(joinHost(cwd, game)), timeEc) : fs::file_time_type::min();
        std::vector<std::string> newer;
        // When the game file does not exist, each of its sources counts as newer.
        for (const std::string& src : from)
            if (!present || newestTime(joinHost(mod, src)) > gameTime) newer.push_back(src);
        std::string chosen;
        auto list = [](const std::vector<std::string>& v) {
            std::string t;
            for (const std::string& x : v) t += (t.empty() ? "" : ", ") + x;
            return t;
        };
        // A rebuild takes one source. If A and B are both newer, building from either would pass
        // over the changes in the other, so neither is used; if only B is newer, B is built.
        if (newer.size() > 1) {
            notes.push_back({game, "rebuild", "refused: more than one source changed: " + list(newer), false});
            continue;
        }
        if (newer.size() == 1) {
            chosen = newer.front();
        } else if (command.force && from.size() == 1) {
            // --force rebuilds from an unchanged source only when there is no choice to make; with
            // several, the next branch refuses.
            chosen = from.front();
        } else if (command.force) {
            notes.push_back({game, "rebuild", "refused: more than one source, none newer: " + list(from), false});
            continue;
        } else {
            notes.push_back({game, "rebuild", "unchanged", true});
            continue;
        }
        Job j = buildJob(cwd, mod, chosen);
        j.game = game;
        jobs.push_back(std::move(j));
    }
    return finishBatch(platform, jobs, notes, command);
}

int buildAll(Platform& platform, const BatchCommand& command) {
    const std::string cwd = platform.fs.cwd();
    auto mod = folderOf(platform, command.path);
    if (!mod) {
        platform.console.write("No mod folder " + command.path + "\r\n");
        return 1;
    }
    auto text = readHostFile(joinHost(*mod, kManifestName));
    // Only a missing manifest leads to the comparison by time; one that is there but cannot be
    // parsed stops the build below.
    if (!text) return buildAllByTime(platform, command, *mod);
    auto entries = parseManifest(*text);
    if (!entries) {
        platform.console.write("The manifest " + std::string(kManifestName) + " in " + command.path + " cannot be read.\r\n");
        return 1;
    }
    std::vector<Job> jobs;
    std::vector<Note> notes;
    for (const ManifestEntry& e : *entries) {
        const bool present = gameFilePresent(platform, e.game);
        std::vector<const ManifestImport*> changed;
        const ManifestImport* whole = nullptr;
        for (const ManifestImport& imp : e.imports) {
            // The first import that makes the whole file is kept as the fallback for a missing
            // game file and for --force.
            if (imp.whole && !whole) whole = &imp;
            if (sourcesChanged(*mod, imp)) changed.push_back(&imp);
        }
        const ManifestImport* chosen = nullptr;
        if (changed.size() > 1) {
            std::string names;
            for (const ManifestImport* c : changed) names += (names.empty() ? "" : ", ") + dosText(c->drop);
            notes.push_back({e.game, "rebuild", "refused: more than one source changed: " + names, false});
            continue;
        }
        // A part import needs a game file to put its part into, so with the file missing a changed
        // source is taken here only if it makes the whole file.
        if (changed.size() == 1 && (present || changed.front()->whole)) {
            chosen = changed.front();
        } else if (!present || command.force) {
            // Used when the game file is missing or --force is given with nothing changed. Part
            // imports alone cannot create the file, hence the note when there is no whole one.
            chosen = whole;
            if (!chosen) {
                notes.push_back({e.game, "rebuild", "skipped: no source makes the whole file", false});
                continue;
            }
        } else {
            notes.push_back({e.game, "rebuild", "unchanged", true});
            continue;
        }
        Job j = buildJob(cwd, *mod, chosen->drop);
        j.game = e.game;
        j.import = chosen;
        jobs.push_back(std::move(j));
    }
    return finishBatch(platform, jobs, notes, command);
}

// Digits only, so signs, fractions and exponents are refused, and at most six of them, which keeps
// the value in range for the cast to unsigned: "12" gives 12, while "0", "-3" and "1000000" fail.
bool positiveNumber(const std::string& s, double& out) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 6) return false;
    out = std::stod(s);
    return out > 0;
}

}  // namespace

// ---- The command, the manifest ----------------------------------------------------------------------

std::optional<BatchCommand> parseBatchTail(const std::string& tail) {
    std::vector<std::string> words;
    std::string cur;
    for (char c : tail) {
        if (c == ' ') {
            // Each blank ends a word, so two in a row give an empty word. Joining the path with
            // single blanks later brings back the exact spelling: "A  B" splits into "A", "" and
            // "B" and comes out as "A  B".
            words.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    words.push_back(cur);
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
                // A bad value is consumed along with its option so that it is not taken for the
                // start of the path: in "-j x DIR" the x is skipped. A word that starts with '-'
                // is left to be read as an option itself.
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
    // The batch command has to stand among the options before the path; otherwise the text is no
    // batch command, and the caller gets nothing rather than an error.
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
    for (size_t i = first; i < last; ++i) cmd.path += (i > first ? " " : "") + words[i];
    // An error found earlier is kept, as the first problem is the one to show. The command is
    // still returned, and runBatch prints the error instead of running anything.
    if (cmd.path.empty() && cmd.error.empty()) cmd.error = "a folder is needed";
    if (cmd.force && cmd.mode == BatchCommand::Mode::ExportAll && cmd.error.empty()) cmd.error = "--force is for --build-all";
    return cmd;
}

// Returns the exit status: 1 for a faulty command, a folder that cannot be used or any job or note
// that is not normal, else 0.
int runBatch(Platform& platform, const BatchCommand& command) {
    if (!command.error.empty()) {
        platform.console.write("qorvex: " + command.error + " (see --help)\r\n");
        return 1;
    }
    return command.mode == BatchCommand::Mode::ExportAll ? exportAll(platform, command) : buildAll(platform, command);
}

// Mixes in one byte at a time, wrapping at 64 bits; unsigned char keeps bytes above 127 from being
// sign-extended. The values are stored in manifests, so a change to this calculation makes the
// sources of existing ones count as changed.
uint64_t sourceChecksum(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// Writes what parseManifest reads, so the two must change together. The order carries the
// structure: a "source" line belongs to the "import" above it, and that to the "game" above it.
// Paths stand last on their lines because they may contain blanks.
std::string formatManifest(const std::vector<ManifestEntry>& entries) {
    std::string s = "QORVEX manifest 1\n";
    for (const ManifestEntry& e : entries) {
        s += "game " + e.game + "\n";
        for (const ManifestImport& imp : e.imports) {
            s += std::string("import ") + (imp.whole ? "whole " : "part ") + imp.drop + "\n";
            for (const ManifestSource& src : imp.sources) {
                // Sixteen digits and the closing zero; leading zeros are kept because the parser
                // insists on exactly sixteen.
                char sum[17];
                std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(src.checksum));
                s += "source " + std::to_string(src.size) + " " + sum + " " + src.path + "\n";
            }
        }
    }
    return s;
}

namespace {
// A path of the mod folder: plain names separated by '/'; inside a name the blank of the segment
// files' names ("SEG105 A.BIN") is taken too.
bool plainPath(const std::string& path) {
    if (path.empty()) return false;
    size_t start = 0;
    for (;;) {
        const size_t cut = path.find('/', start);
        std::string part = path.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        // Only the copy being tested changes: "A/B C.BIN" is checked as "A" and "B_C.BIN". As
        // blanks are now underscores, the test below also refuses names that begin or end with a
        // blank.
        std::replace(part.begin(), part.end(), ' ', '_');
        // An empty part comes from a leading, trailing or doubled '/', so absolute paths are
        // refused here as well.
        if (part.empty() || part.front() == '_' || part.back() == '_' || !isPlainName(part)) return false;
        if (cut == std::string::npos) return true;
        start = cut + 1;
    }
}
}  // namespace

// Strict on purpose of the format: one line that does not fit makes the whole manifest unreadable,
// so a build does not go ahead with only part of the entries.
std::optional<std::vector<ManifestEntry>> parseManifest(const std::string& text) {
    const std::vector<std::string> lines = listLines(Bytes(text.begin(), text.end()));
    if (lines.empty() || lines.front() != "QORVEX manifest 1") return std::nullopt;
    std::vector<ManifestEntry> entries;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty()) continue;
        if (startsWith(l, "game ")) {
            const std::string name = l.substr(5);
            if (!isPlainName(name)) return std::nullopt;
            entries.push_back({name, {}});
        } else if (startsWith(l, "import ") && !entries.empty()) {
            std::istringstream in(l.substr(7));
            std::string kind;
            in >> kind;
            std::string drop;
            std::getline(in, drop);
            // Reading the kind stops in front of the blank that separates it from the path; that
            // one character is cut off, and blanks inside the path stay.
            drop = drop.empty() ? drop : drop.substr(1);
            if ((kind != "whole" && kind != "part") || !plainPath(drop)) return std::nullopt;
            entries.back().imports.push_back({kind == "whole", drop, {}});
        } else if (startsWith(l, "source ") && !entries.empty() && !entries.back().imports.empty()) {
            std::istringstream in(l.substr(7));
            ManifestSource s;
            std::string sum;
            // Exactly sixteen lower-case hexadecimal digits always fit in 64 bits, so the
            // conversion below cannot throw.
            if (!(in >> s.size >> sum) || sum.size() != 16 || sum.find_first_not_of("0123456789abcdef") != std::string::npos)
                return std::nullopt;
            s.checksum = std::stoull(sum, nullptr, 16);
            std::getline(in, s.path);
            s.path = s.path.empty() ? s.path : s.path.substr(1);
            if (!plainPath(s.path)) return std::nullopt;
            entries.back().imports.back().sources.push_back(std::move(s));
        } else {
            return std::nullopt;
        }
    }
    return entries;
}

}  // namespace qx
