#include "platform/platform.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

namespace qx {

Platform processPlatform() {
    std::ios::sync_with_stdio(false);
    Platform p{HostFs(std::filesystem::current_path().string()), ConsoleIo{&std::cin, &std::cout, isatty(1) != 0}};
    return p;
}

std::string commandTail(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

}  // namespace qx
