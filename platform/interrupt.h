#pragma once
// Files a stopped run must not leave behind: the files staged under a temporary name, and the folders
// the run made, when they are left empty. When the process is ended by Ctrl-C, a closed console
// window or a termination request, they are removed before the process ends with that signal.
#include <functional>
#include <string>

namespace qx {

// Installs the handlers for SIGINT, SIGHUP and SIGTERM (on Windows, for the console's Ctrl-C,
// Ctrl-Break and close events); the process's own platform does this once.
void installInterruptCleanup();
// Adds a host file to, or takes it off, the list removed on such an end.
void removeOnInterrupt(const std::string& hostPath);
void forgetOnInterrupt(const std::string& hostPath);
// A folder removed on such an end if it is empty then (after the files), or taken off that list.
void removeFolderOnInterrupt(const std::string& hostPath);
// Runs f with such an end held off until it returns: a staged file is made and listed in one step.
void withInterruptsHeld(const std::function<void()>& f);

}  // namespace qx
