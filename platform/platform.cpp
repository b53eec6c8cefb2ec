/*
 * Gathers the current directory, standard streams and arguments of the running process into the
 * forms the program uses, with Windows helpers replacing argv and the standard streams there.
 */
#include "platform/platform.h"

#include <filesystem>
#include <iostream>

#include "platform/host_path.h"
#include "platform/interrupt.h"
#include "platform/win_host.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qx {

Platform processPlatform() {
    // Must precede any use of the standard streams; stdio output mixed with std::cout may then
    // appear out of order.
    std::ios::sync_with_stdio(false);
    installInterruptCleanup();
    HostFs fs(fromHostPath(std::filesystem::current_path()));
#ifdef _WIN32
    WinStreams s = windowsStreams();
    return Platform{std::move(fs), ConsoleIo{s.in, s.out, s.console}};
#else
    // Only standard output is tested, so redirected output means no terminal even with keyboard
    // input.
    return Platform{std::move(fs), ConsoleIo{&std::cin, &std::cout, isatty(1) != 0}};
#endif
}

void closeConsole(ConsoleIo& console) {
#ifdef _WIN32
    // The null test must come before the dereference.
    if (!console.unread || !console.terminal || !console.in || !*console.in || !ownsWindowsConsole()) return;
    console.write("? ");
    std::string line;
    console.readLine(line);
#else
    (void)console;
#endif
}

std::string commandTail(int argc, char** argv) {
#ifdef _WIN32
    // argv holds the arguments in the ANSI code page, which cannot spell every name.
    (void)argc;
    (void)argv;
    return windowsCommandTail();
#else
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        // Arguments "A" and "B C" give "A B C": the boundaries are lost here, while commandArgs
        // keeps them.
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
#endif
}

std::vector<std::string> commandArgs(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    return windowsCommandArgs();
#else
    // With argc 0 the range is empty instead of starting past its end.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
#endif
}

}  // namespace qx
