/*
 * Runs a list of jobs as child processes from a pool of worker threads and turns each outcome into
 * a status text. runJobs judges the jobs that came in already ended, then Runner lets each worker
 * take a job whose predecessor is done, run the child without the lock, judge it, gather the files
 * it reported and call the caller's hook before marking it done. One mutex guards the job states,
 * the done count and the progress line, and a condition variable wakes workers that wait for a
 * predecessor. Jobs a stop kept from starting get their status last.
 */
#include "driver/batch_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "driver/batch.h"
#include "platform/host_dir.h"
#include "run/state.h"
#include "run/text.h"

namespace qx {

namespace {

// The lines of a console text, blanks trimmed, empty ones and bare prompts left out.
std::vector<std::string> shownLines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& l : listLines(Bytes(text.begin(), text.end()))) {
        std::string t = trimBlanks(l);
        // One closing question mark is cut and the rest trimmed again, so "Name ? " is kept as
        // "Name", while a lone "?" becomes empty and is dropped by the next test.
        if (t.size() >= 1 && t.back() == '?') t = trimBlanks(t.substr(0, t.size() - 1));
        if (!t.empty()) lines.push_back(t);
    }
    return lines;
}

// The status of an ended job from how it ended and what it wrote on its error stream.
void judge(Job& job, double timeLimit) {
    std::string unanswered;
    for (const std::string& l : listLines(Bytes(job.end.err.begin(), job.end.err.end()))) {
        // A later "unanswered " line replaces an earlier one, so the status quotes the last
        // question; 11 is the length of that prefix.
        if (startsWith(l, "unanswered ")) unanswered = l.substr(11);
    }
    // Tested before how the child ended, because a stop ends running children too and they would
    // otherwise read as crashed or timed out. A child that exited by itself keeps its own result.
    if (stopRequested() && job.end.how != ChildEnd::How::Exited) {
        job.status = "stopped: the batch was interrupted";
        return;
    }
    switch (job.end.how) {
    case ChildEnd::How::NotStarted: job.status = "failed: the job could not be started"; return;
    case ChildEnd::How::TimedOut:
        job.status = "failed: stopped at the time limit of " + std::to_string(static_cast<long long>(timeLimit)) + " s";
        return;
    case ChildEnd::How::Crashed:
#ifdef _WIN32
        char code[16];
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
        // Files it found edited since they were exported and did not replace.
        size_t kept = 0;
        for (const std::string& l : listLines(Bytes(job.end.err.begin(), job.end.err.end()))) kept += startsWith(l, "kept ");
        if (kept)
            job.status = "ok, " + std::to_string(kept) + (kept == 1 ? " edited file" : " edited files") + " kept, not replaced";
    } else if (job.end.status == kEndPlanned) {
        job.normal = true;
        job.status = "planned";
    } else if (job.end.status == kEndSkipped) {
        // The message the question follows, when it says what went wrong ("Sprite count error!").
        const std::vector<std::string> lines = shownLines(job.end.out);
        std::string cause;
        // The line before counts as the cause only when the question itself is the last shown
        // line. shownLines has cut the question mark there, so the two match only if the
        // unanswered text carries none. Its lines are not empty, so back() has a character to
        // read.
        if (lines.size() >= 2 && lines.back() == trimBlanks(unanswered) && lines[lines.size() - 2].back() == '!')
            cause = lines[lines.size() - 2] + " ";
        job.status = "skipped: " + cause + "(no answer to \"" + unanswered + "\")";
        if (cause.empty()) job.status = "skipped: no answer to \"" + unanswered + "\"";
    } else {
        // The message: its last line, with the line before it when the run ended at a prompt that
        // asks for something ("Please check and try again") rather than saying what went wrong.
        const std::vector<std::string> lines = shownLines(job.end.out);
        const std::string& out = job.end.out;
        // True for output ending in a question such as "Try again? ", false for a bare "? " on a
        // line of its own, where the character before it is a newline.
        const bool prompted = out.size() >= 3 && out.compare(out.size() - 2, 2, "? ") == 0 && out[out.size() - 3] != '\n';
        std::string reason = lines.empty() ? std::string() : lines.back();
        // With the lines "No such file" and "Please check and try again" the reason becomes both
        // joined by a blank; a last line ending in '!' or '.' stands alone. The size test comes
        // before back(), as reason may be empty.
        if (prompted && lines.size() >= 2 && reason.back() != '!' && reason.back() != '.')
            reason = lines[lines.size() - 2] + " " + reason;
        job.status = "failed" + (reason.empty() ? std::string() : ": " + reason);
    }
}

// The files a job reported, relative to the current folder, that are still there.
void collectCreated(Job& job, const std::string& cwd) {
    std::set<std::string> seen;
    for (std::string l : listLines(Bytes(job.end.err.begin(), job.end.err.end()))) {
        if (!startsWith(l, "created ")) continue;
        const std::string host = l.substr(8);
        // A file the job reported and later removed or renamed is no longer there and is left out.
        if (hostEntry(host).kind != EntryKind::File) continue;
        const std::string rel = relativeHostPath(cwd, host);
        if (rel.empty() || startsWith(rel, "..")) continue;
        // A file reported twice is listed once. topFiles keeps the order of the reports, while
        // created is sorted at the end.
        if (!seen.insert(rel).second) continue;
        job.created.push_back(rel);
        if (rel.find('/') == std::string::npos) job.topFiles.push_back(rel);
    }
    std::sort(job.created.begin(), job.created.end());
}

// Serves one call of run(). It holds references to the console, the jobs and the hook, so those
// must outlive it, and the job vector must not change size meanwhile.
class Runner {
public:
    Runner(ConsoleIo& console, std::vector<Job>& jobs, unsigned workers, double timeLimit, bool quiet,
           const std::function<void(Job&)>& afterEach)
        : afterEach_(afterEach),
          quiet_(quiet),
          console_(console),
          jobs_(jobs),
          workers_(std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(jobs.size())))),
          timeLimit_(timeLimit),
          state_(jobs.size(), State::Pending) {
        // Jobs that ended earlier count as done from the start, so the jobs waiting on them can be
        // taken at once.
        for (size_t i = 0; i < jobs.size(); ++i)
            if (jobs[i].ended) state_[i] = State::Done, ++done_;
    }

    void run() {
        if (jobs_.empty()) return;
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < workers_; ++i) threads.emplace_back([this] { work(); });
        for (std::thread& t : threads) t.join();
        // All workers are joined here, so shown_ is read without the lock; the blanks wipe the
        // last progress line.
        if (console_.terminal && shown_ > 0) console_.write("\r" + std::string(shown_, ' ') + "\r");
    }

private:
    enum class State { Pending, Running, Done };

    // The next job whose predecessor has ended, or -1 when none is left; waits while one may come.
    int take(std::unique_lock<std::mutex>& lock) {
        // The caller holds the lock; the wait below gives it up while sleeping. Each wake-up scans
        // again from the first job, so a needless one does no harm.
        for (;;) {
            if (stopRequested()) return -1;  // the jobs not started stay as they are
            bool pending = false;
            for (size_t i = 0; i < jobs_.size(); ++i) {
                if (state_[i] != State::Pending) continue;
                pending = true;
                // An index into jobs_, negative for none. The predecessor only has to be done, not
                // to have succeeded. A circle of such links would never let its jobs start.
                const int after = jobs_[i].after;
                if (after < 0 || state_[static_cast<size_t>(after)] == State::Done) {
                    state_[i] = State::Running;
                    return static_cast<int>(i);
                }
            }
            if (!pending) return -1;
            changed_.wait(lock);
        }
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const int i = take(lock);
            if (i < 0) return;
            Job& job = jobs_[static_cast<size_t>(i)];
            showRunning(job);
            // The child runs unlocked so that other workers can take jobs meanwhile. The Running
            // state gives this job to this worker alone until it is marked done.
            lock.unlock();
            std::vector<std::string> args{job.drop};
            if (!job.option.empty()) args.insert(args.begin(), job.option);
            ChildRun run{ownProgramPath(), args, job.dir, job.env, job.answers, timeLimit_};
            const auto start = std::chrono::steady_clock::now();
            job.end = runChild(run);
            job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            judge(job, timeLimit_);
            collectCreated(job, job.dir);
            // The hook comes after judge and collectCreated, so it sees the status and the created
            // files, and before Done is set, so a job waiting on this one starts only when the
            // hook has finished. It runs without the lock.
            if (afterEach_) afterEach_(job);
            lock.lock();
            state_[static_cast<size_t>(i)] = State::Done;
            // Raised before showDone so that the counter includes this job: the first of three
            // shows as [1/3].
            ++done_;
            showDone(job);
            // Wakes all waiting workers, since several jobs may wait on this one and an idle
            // worker must also notice that none is left.
            changed_.notify_all();
        }
    }

    std::string counter() const { return "[" + std::to_string(done_) + "/" + std::to_string(jobs_.size()) + "] "; }

    // One line that updates on a terminal; plain lines for each ended job otherwise.
    void showRunning(const Job& job) {
        if (quiet_ || !console_.terminal) return;
        showLine(counter() + job.game + " (" + job.what + ")");
    }
    void showDone(const Job& job) {
        if (quiet_) return;
        if (console_.terminal) {
            showLine(counter() + job.game + " (" + job.what + "): " + job.status);
        } else {
            console_.write(counter() + job.game + " (" + job.what + "): " + job.status + "\r\n");
        }
    }
    // Needs the lock, as shown_ is shared. After a text of 60 characters one of 40 gets 20 blanks
    // to cover the rest, and shown_ becomes 40. The cut at 79 keeps the text on one row of an
    // 80-column terminal, where "\r" can return to its start.
    void showLine(std::string text) {
        if (text.size() > 79) text.resize(79);
        const size_t width = text.size();
        if (text.size() < shown_) text += std::string(shown_ - text.size(), ' ');
        console_.write("\r" + text);
        shown_ = width;
    }

    const std::function<void(Job&)>& afterEach_;
    bool quiet_;
    ConsoleIo& console_;
    std::vector<Job>& jobs_;
    unsigned workers_;
    double timeLimit_;
    // Parallel to jobs_ and guarded by mutex_; an entry goes from Pending to Running to Done and
    // not back.
    std::vector<State> state_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t done_ = 0;
    size_t shown_ = 0;
};

}  // namespace

void runJobs(ConsoleIo& console, std::vector<Job>& jobs, unsigned workers, double timeLimit, Progress progress,
             const std::function<void(Job&)>& afterEach) {
    // These are judged from the end they came with; they are not run again, and the hook is not
    // called for them.
    for (Job& j : jobs)
        if (j.ended) judge(j, timeLimit);
    Runner(console, jobs, std::min(workers, kMaxWorkers), timeLimit, progress == Progress::Quiet, afterEach).run();
    // judge gives a status to every job it sees, so an empty one here belongs to a job no worker
    // took.
    for (Job& j : jobs)
        if (j.status.empty()) j.status = "not run: the batch was interrupted";
}

}  // namespace qx
