#include "platform/interrupt.h"

#include <csignal>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#else
#include <windows.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/host_path.h"
#endif

namespace qx {

namespace {

// A fixed table, so the handler touches no allocator: a run stages a handful of files at most.
constexpr int kEntries = 16;
constexpr size_t kPathMax = 4096;
char paths[kEntries][kPathMax];
volatile std::sig_atomic_t inUse[kEntries];

#ifndef _WIN32

extern "C" void onInterrupt(int sig) {
    for (int i = 0; i < kEntries; ++i)
        if (inUse[i]) ::unlink(paths[i]);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Keeps the handler from running while the table changes.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigemptyset(&all);
        for (int s : {SIGINT, SIGHUP, SIGTERM}) sigaddset(&all, s);
        sigprocmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

#else

// The console's events (Ctrl-C, Ctrl-Break, the window closed, logoff, shutdown) arrive on a thread
// of their own, so the table is guarded by a lock instead.
std::mutex tableLock;

class SignalsHeld {
public:
    SignalsHeld() : hold_(tableLock) {}

private:
    std::lock_guard<std::mutex> hold_;
};

BOOL WINAPI onConsoleEvent(DWORD) {
    SignalsHeld held;
    for (int i = 0; i < kEntries; ++i)
        if (inUse[i]) {
            std::error_code ec;
            std::filesystem::remove(toHostPath(paths[i]), ec);
            inUse[i] = 0;
        }
    return FALSE;  // the default handling then ends the process
}

#endif

}  // namespace

void installInterruptCleanup() {
#ifndef _WIN32
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGHUP, SIGTERM}) sigaction(s, &sa, nullptr);
#else
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#endif
}

void removeOnInterrupt(const std::string& hostPath) {
    if (hostPath.size() >= kPathMax) return;
    SignalsHeld held;
    for (int i = 0; i < kEntries; ++i)
        if (!inUse[i]) {
            std::memcpy(paths[i], hostPath.c_str(), hostPath.size() + 1);
            inUse[i] = 1;
            return;
        }
}

void forgetOnInterrupt(const std::string& hostPath) {
    SignalsHeld held;
    for (int i = 0; i < kEntries; ++i)
        if (inUse[i] && hostPath == paths[i]) inUse[i] = 0;
}

}  // namespace qx
