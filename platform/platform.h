#pragma once
// What stands in for the DOS platform: the file system seen from the program's own current directory,
// and the console.
#include <string>

#include "platform/console_io.h"
#include "platform/host_fs.h"

namespace qx {

struct Platform {
    HostFs fs;
    ConsoleIo console;
};

// The process's own platform: its working directory, standard input and output.
Platform processPlatform();
// The command tail: the arguments joined by single blanks.
std::string commandTail(int argc, char** argv);

}  // namespace qx
