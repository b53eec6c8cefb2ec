#pragma once
// Child processes of the program itself, each with its own current folder, standard input and a
// time limit; the program's own path, environment values and the number of cores.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

struct ChildRun {
    std::string program;                                   // host path (UTF-8)
    std::vector<std::string> args;                         // after the program name
    std::string dir;                                       // the child's current folder (host path)
    std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing) this process's
    std::string input;                                     // its whole standard input
    double timeLimit = 300;                                // seconds; then the child is killed
};

struct ChildEnd {
    enum class How { Exited, Crashed, TimedOut, NotStarted } how = How::NotStarted;
    int status = -1;  // the exit status, or the signal (the exception code on Windows) that ended it
    std::string out;  // everything it wrote on standard output
    std::string err;  // and on standard error
};

// Runs one child to its end (or its time limit). Safe to call from several threads at once.
ChildEnd runChild(const ChildRun& run);

// For a batch: SIGINT, SIGTERM and SIGHUP (on Windows the console's Ctrl-C, Ctrl-Break and close
// events) no longer end this process at once; each is passed on to the running children, which
// stop as they would at Ctrl-C, and no child starts after it. On Linux a child also ends when
// this process is killed outright.
void passStopsToChildren();
// The signal of such a stop (2 for Ctrl-C), 0 while there was none.
int stopRequested();

// This program's own file (host path), for starting itself.
std::string ownProgramPath();
// An environment variable's value (UTF-8), nothing when it is not set.
std::optional<std::string> environmentValue(const std::string& name);
// The number of cores (at least 1).
unsigned coreCount();

}  // namespace qx
