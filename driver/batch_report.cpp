/*
 * Turns ended jobs and the planner's notes into text: a table with a closing count for the
 * console, and a log that is returned as a string for the caller to store. Both list the jobs
 * first and the notes after them, and read the status, time and output as the jobs hold them, so
 * they belong after the run. Names and statuses pass through shownName or shownPath on their way
 * out.
 */
#include "driver/batch_report.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "run/text.h"

namespace qx {

std::string shownPath(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return shownName(path);
}

namespace {

// What a job wrote, in a few words.
std::string writtenText(const Job& job) {
    if (job.created.empty()) return "-";
    const std::string first = job.created.front();
    const size_t cut = first.find('/');
    if (cut != std::string::npos) {
        // The slash stays in the prefix, so that "BONUS2/a" is not taken for a file in "BONUS/".
        const std::string folder = first.substr(0, cut + 1);
        bool allThere =
            std::all_of(job.created.begin(), job.created.end(), [&](const std::string& c) { return startsWith(c, folder); });
        // Two files "LEVEL/a" and "LEVEL/b" show as the folder and "(2 files)"; files spread over
        // several places are listed by name below, three at most.
        if (allThere)
            return shownPath(folder) + " (" + std::to_string(job.created.size()) +
                   (job.created.size() == 1 ? " file)" : " files)");
    }
    std::string s;
    for (size_t i = 0; i < job.created.size() && i < 3; ++i) s += (i ? ", " : "") + shownPath(job.created[i]);
    if (job.created.size() > 3) s += ", ...";
    return s;
}

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

// One line for the whole table: how many rows ended each way.
std::string summaryLine(const std::vector<Job>& jobs, const std::vector<Note>& notes) {
    std::map<std::string, int> count;
    auto word = [](const std::string& status) {
        if (status == "ok") return std::string("done");
        // The first word decides the group: "refused: it writes ..." counts as "refused", "up to
        // date: ..." as "up". A status of one word is taken whole.
        const std::string first = status.substr(0, status.find_first_of(": ("));
        return first;
    };
    for (const Job& j : jobs) ++count[word(j.status)];
    for (const Note& n : notes) ++count[word(n.status)];
    std::string line;
    // Fixes the order of the usual groups, whatever order the map has; "up" and "not" are cut-off
    // words and get their full wording back.
    for (const char* w : {"done", "unchanged", "up", "refused", "skipped", "failed", "stopped", "not"}) {
        auto it = count.find(w);
        if (it == count.end()) continue;
        const std::string shown = std::string(w) == "up" ? "up to date" : std::string(w) == "not" ? "not run" : w;
        line += (line.empty() ? "" : ", ") + std::to_string(it->second) + " " + shown;
        // Taken out once shown, so the loop below adds only the words this list doesn't know.
        count.erase(it);
    }
    for (const auto& [w, n] : count) line += (line.empty() ? "" : ", ") + std::to_string(n) + " " + w;
    return "In all: " + (line.empty() ? std::string("nothing to do") : line) + ".";
}

}  // namespace

void printTable(ConsoleIo& console, const std::vector<Job>& jobs, const std::vector<Note>& notes) {
    struct Row {
        std::string game, what, written, time, status;
    };
    // The headings are a row like the others, so they count towards the column widths.
    std::vector<Row> rows{{"Game file", "Job", "Written", "Time", "Status"}};
    for (const Job& j : jobs)
        rows.push_back({shownName(j.game), shownName(j.what), writtenText(j), seconds(j.seconds), shownName(j.status)});
    for (const Note& n : notes) rows.push_back({shownName(n.game), shownName(n.what), "-", "-", shownName(n.status)});
    // Four widths for five columns: the status ends the line and needs no padding.
    size_t w[4] = {0, 0, 0, 0};
    for (const Row& r : rows) {
        w[0] = std::max(w[0], r.game.size());
        w[1] = std::max(w[1], r.what.size());
        w[2] = std::max(w[2], r.written.size());
        w[3] = std::max(w[3], r.time.size());
    }
    // The comparison comes before the subtraction because size_t would wrap round to a huge count.
    auto pad = [](const std::string& s, size_t n) { return s + std::string(n > s.size() ? n - s.size() : 0, ' '); };
    std::string text;
    for (const Row& r : rows)
        text += pad(r.game, w[0]) + "  " + pad(r.what, w[1]) + "  " + pad(r.written, w[2]) + "  " + pad(r.time, w[3]) + "  " +
                r.status + "\r\n";
    console.write(text + summaryLine(jobs, notes) + "\r\n");
}

std::string logText(const std::vector<Job>& jobs, const std::vector<Note>& notes) {
    std::string log;
    for (const Job& j : jobs) {
        log += "==== " + shownName(j.game) + " (" + shownName(j.what) + "): qorvex " + shownName(j.drop) + "\r\n";
        // The child's output goes in as it came, without shownName, which keeps its line breaks.
        log += j.end.out;
        // Output that stops in mid-line gets a line end, so the status line below starts on its
        // own line.
        if (!j.end.out.empty() && j.end.out.back() != '\n') log += "\r\n";
        log += "==== " + shownName(j.status) + " (" + seconds(j.seconds) + ")\r\n\r\n";
    }
    // Notes have no output or time, so one line each is enough.
    for (const Note& n : notes)
        log += "==== " + shownName(n.game) + " (" + shownName(n.what) + "): " + shownName(n.status) + "\r\n";
    return log;
}

}  // namespace qx
