#pragma once
// Files a stopped run must not leave behind: the game files staged under a temporary name. When the
// process is ended by Ctrl-C, a closed console window or a termination request, they are removed
// before the process ends with that signal.
#include <string>

namespace qx {

// Installs the handlers for SIGINT, SIGHUP and SIGTERM (on Windows, for the console's Ctrl-C,
// Ctrl-Break and close events); the process's own platform does this once.
void installInterruptCleanup();
// Adds a host file to, or takes it off, the list removed on such an end.
void removeOnInterrupt(const std::string& hostPath);
void forgetOnInterrupt(const std::string& hostPath);

}  // namespace qx
