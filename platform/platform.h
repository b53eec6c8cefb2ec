#pragma once
// What stands in for the DOS platform: the file system seen from the program's own current directory,
// the console and the clock.
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/host_fs.h"

namespace qx {

struct Platform {
    HostFs fs;
    ConsoleIo console;
    Clock clock{};  // the system date unless fixed
};

// The process's own platform: its working directory, standard input and output.
Platform processPlatform();
// The end of the process. On Windows a console window that this run alone has (a drop or a double
// click opened it, and it closes with the program) waits for Enter when it shows output that the run
// did not pause on, so the last lines stay readable. Elsewhere it does nothing.
void closeConsole(ConsoleIo& console);
// The command tail: the arguments joined by single blanks (on Windows taken from the Unicode
// command line, not from argv).
std::string commandTail(int argc, char** argv);
// The arguments one by one (on Windows split from the Unicode command line as its programs split it).
std::vector<std::string> commandArgs(int argc, char** argv);

}  // namespace qx
