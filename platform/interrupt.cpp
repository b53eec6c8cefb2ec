#include "platform/interrupt.h"

#include <atomic>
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
enum Entry : std::sig_atomic_t { kFree = 0, kFile = 1, kFolder = 2 };
volatile std::sig_atomic_t inUse[kEntries];

#ifndef _WIN32

// A stop that arrives while the table changes waits until the change is done (set in the handler,
// acted on by whoever sees it first), so staging a file costs no call to the system for it.
std::atomic<int> holding{0};
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

[[noreturn]] void cleanUpAndEnd(int sig) {
    for (int i = 0; i < kEntries; ++i)
        if (inUse[i] == kFile) ::unlink(paths[i]);
    for (int i = kEntries - 1; i >= 0; --i)  // a folder made inside another goes first
        if (inUse[i] == kFolder) ::rmdir(paths[i]);
    std::signal(sig, SIG_DFL);
    sigset_t only;  // inside the handler the signal is blocked until it returns
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(sig);
    _exit(128 + sig);  // not reached: the default action ends the process
}

extern "C" void onInterrupt(int sig) {
    if (holding.load() == 0) cleanUpAndEnd(sig);
    pendingSignal.store(sig);
    // The hold may have ended in another thread before the signal was noted.
    if (holding.load() == 0) {
        const int pending = pendingSignal.exchange(0);
        if (pending != 0) cleanUpAndEnd(pending);
    }
}

// Keeps the handler from acting while the table changes; a stop that came meanwhile is carried out
// when the hold ends.
class SignalsHeld {
public:
    SignalsHeld() { holding.fetch_add(1); }
    ~SignalsHeld() {
        if (holding.fetch_sub(1) == 1) {
            const int pending = pendingSignal.exchange(0);
            if (pending != 0) cleanUpAndEnd(pending);
        }
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

#else

// The console's events (Ctrl-C, Ctrl-Break, the window closed, logoff, shutdown) arrive on a thread
// of their own, so the table is guarded by a lock instead.
std::recursive_mutex tableLock;

class SignalsHeld {
public:
    SignalsHeld() : hold_(tableLock) {}

private:
    std::lock_guard<std::recursive_mutex> hold_;
};

BOOL WINAPI onConsoleEvent(DWORD) {
    SignalsHeld held;
    std::error_code ec;
    for (int i = 0; i < kEntries; ++i)
        if (inUse[i] == kFile) {
            std::filesystem::remove(toHostPath(paths[i]), ec);
            inUse[i] = kFree;
        }
    for (int i = kEntries - 1; i >= 0; --i)  // a folder made inside another goes first
        if (inUse[i] == kFolder) {
            if (std::filesystem::is_empty(toHostPath(paths[i]), ec)) std::filesystem::remove(toHostPath(paths[i]), ec);
            inUse[i] = kFree;
        }
    return FALSE;  // the default handling then ends the process
}

#endif

}  // namespace

void installInterruptCleanup() {
#ifndef _WIN32
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESTART;  // a call the handler interrupts during a hold goes on
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGHUP, SIGTERM}) sigaction(s, &sa, nullptr);
#else
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#endif
}

namespace {
// An entry counts once its kind is set, after its path is in place, so the handler never sees half of
// one. (The console events' thread on Windows waits for the lock instead.)
void addEntry(const std::string& hostPath, Entry kind) {
    if (hostPath.size() >= kPathMax) return;
#ifdef _WIN32
    SignalsHeld held;
#endif
    for (int i = 0; i < kEntries; ++i)
        if (inUse[i] == kFree) {
            std::memcpy(paths[i], hostPath.c_str(), hostPath.size() + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            inUse[i] = kind;
            return;
        }
}
}  // namespace

void removeOnInterrupt(const std::string& hostPath) { addEntry(hostPath, kFile); }
void removeFolderOnInterrupt(const std::string& hostPath) { addEntry(hostPath, kFolder); }

void forgetOnInterrupt(const std::string& hostPath) {
#ifdef _WIN32
    SignalsHeld held;
#endif
    for (int i = 0; i < kEntries; ++i)
        if (inUse[i] != kFree && hostPath == paths[i]) inUse[i] = kFree;
}

void withInterruptsHeld(const std::function<void()>& f) {
    SignalsHeld held;
    f();
}

}  // namespace qx
