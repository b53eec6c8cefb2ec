/*
 * Runs a child program with its own arguments, folder, environment and input, and gathers its two
 * output streams and the way it ended. Both systems follow one path: text and pipes are prepared,
 * the child is started, this process drops the child's pipe ends, the input is written and closed,
 * and the output is collected under a time limit. When the pipes or the child cannot be made, the
 * result goes back as it was constructed. POSIX reads both streams in one poll loop, while Windows
 * gives each a thread. Calls share the ignored SIGPIPE on POSIX, and a creation lock and job
 * object on Windows.
 */
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "platform/win_host.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace qx {

unsigned coreCount() {
    const unsigned n = std::thread::hardware_concurrency();
    // The library may answer 0 when it cannot tell, so a caller gets at least 1.
    return n == 0 ? 1 : n;
}

#ifndef _WIN32

std::string ownProgramPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminating zero, so the length comes from n; a failure gives an empty
    // string.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::optional<std::string> environmentValue(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    // Unset gives nullopt, while a variable set to nothing gives an empty string.
    if (!v) return std::nullopt;
    return std::string(v);
}

namespace {

// This process's environment with the run's values set.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The '=' is part of the comparison, so a set value AB replaces AB=1 but leaves ABC=1
        // alone.
        for (const auto& [k, v] : added)
            if (entry.compare(0, k.size() + 1, k + "=") == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [k, v] : added) env.push_back(k + "=" + v);
    return env;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    // The -1 makes a second close harmless and tells the poll loop that this stream is finished.
    fd = -1;
}

}  // namespace

ChildEnd runChild(const ChildRun& run) {
    ChildEnd end;
    // A child that stops reading its input must not end this process.
    static std::once_flag ignorePipe;
    std::call_once(ignorePipe, [] { signal(SIGPIPE, SIG_IGN); });

    std::vector<std::string> args{run.program};
    args.insert(args.end(), run.args.begin(), run.args.end());
    // These pointers lead into the strings of args, which must stay unchanged until the exec. All
    // of it is built before the fork because the forked child may not allocate.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = childEnvironment(run.env);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Close-on-exec everywhere, so a child started by another thread inherits none of these ends.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        // Ends that were not opened are still -1 and are skipped.
        for (int* p : {in, out, err}) closeFd(p[0]), closeFd(p[1]);
        return end;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (chdir(run.dir.c_str()) != 0) _exit(127);
        // The copies made by dup2 do not carry close-on-exec, so they survive the exec while the
        // original pipe ends close.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execve(run.program.c_str(), argv.data(), envp.data());
        // A folder or program that cannot be used reaches the parent as Exited with status 127.
        // _exit leaves the parent's copied stream buffers unflushed.
        _exit(127);
    }
    // If this process kept the write ends of the output pipes, its own reads would never meet end
    // of file.
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    if (pid < 0) {
        for (int* fd : {&in[1], &out[0], &err[0]}) closeFd(*fd);
        return end;
    }
    // The answers are a few short lines: they fit in the pipe, so writing cannot wait on the child.
    for (size_t done = 0; done < run.input.size();) {
        const ssize_t n = write(in[1], run.input.data() + done, run.input.size() - done);
        // With SIGPIPE ignored, a child that closed its input shows up here as a failed write, and
        // the rest of the input is dropped.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    closeFd(in[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(run.timeLimit);
    bool timedOut = false;
    char buf[65536];
    // Runs until both streams reach end of file, so output still in the pipes when the child exits
    // is collected too.
    while (out[0] >= 0 || err[0] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // poll passes over an entry whose descriptor is -1, so one closed stream does not disturb
        // the other. An interrupted call leaves revents at 0, and the loop just goes round again.
        const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            int& fd = k == 0 ? out[0] : err[0];
            // A closed pipe may report POLLHUP without POLLIN; it must be read all the same to see
            // the end of file, or the loop would spin.
            if (fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                (k == 0 ? end.out : end.err).append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                closeFd(fd);
        }
    }
    closeFd(out[0]);
    closeFd(err[0]);
    int wstatus = 0;
    if (timedOut) {
        // Asked to stop first, so the child removes its staged game files as at Ctrl-C; killed when
        // it has not ended a moment later.
        kill(pid, SIGTERM);
        bool ended = false;
        // 100 looks 20 ms apart give the child about two seconds.
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = waitpid(pid, &wstatus, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The child has been reaped here and its pid may be reused, so neither the kill nor the
        // wait below may run.
        if (ended) {
            end.how = ChildEnd::How::TimedOut;
            return end;
        }
        kill(pid, SIGKILL);
    }
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        end.how = ChildEnd::How::TimedOut;
    } else if (WIFEXITED(wstatus)) {
        end.how = ChildEnd::How::Exited;
        end.status = WEXITSTATUS(wstatus);
    } else {
        end.how = ChildEnd::How::Crashed;
        // A child ended by signal 11 gives Crashed with status 11.
        end.status = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : -1;
    }
    return end;
}

#else  // _WIN32

std::string ownProgramPath() {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A failed call returns 0, which leaves an empty string.
    buf.resize(n);
    return utf8FromWide(buf);
}

std::optional<std::string> environmentValue(const std::string& name) {
    const std::wstring wname = wideFromUtf8(name);
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    // The first call counts the terminating zero and the second does not: for abc, n is 4 and got
    // is 3.
    value.resize(got);
    return utf8FromWide(value);
}

namespace {

// One argument as the child's command line reader takes it back: quoted when it holds a blank.
std::wstring quoted(const std::string& arg) {
    const std::wstring w = wideFromUtf8(arg);
    // An empty argument is quoted too; bare, it would vanish and the later ones would move up.
    if (!w.empty() && w.find_first_of(L" \t\"") == std::wstring::npos) return w;
    return L"\"" + w + L"\"";
}

// This process's environment with the run's values set, as a Unicode environment block.
std::wstring childEnvironment(const std::vector<std::pair<std::string, std::string>>& added) {
    std::wstring block;
    wchar_t* all = GetEnvironmentStringsW();
    for (const wchar_t* e = all; e && *e; e += wcslen(e) + 1) {
        const std::wstring entry = e;
        bool replaced = false;
        for (const auto& [k, v] : added) {
            const std::wstring key = wideFromUtf8(k) + L"=";
            // Windows variable names ignore case, so Path= is replaced by a value set for PATH.
            if (_wcsnicmp(entry.c_str(), key.c_str(), key.size()) == 0) replaced = true;
        }
        if (!replaced) block += entry + L'\0';
    }
    if (all) FreeEnvironmentStringsW(all);
    for (const auto& [k, v] : added) block += wideFromUtf8(k + "=" + v) + L'\0';
    // An empty string ends the block: A=1 and B=2 become A=1, zero, B=2, zero, zero.
    block += L'\0';
    return block;
}

// Returns when ReadFile fails because the last write handle is closed, so runChild must close its
// own copy first.
void readAll(HANDLE h, std::string* to) {
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) to->append(buf, n);
}

// Inheritable handles exist only while one child is being created, so no child inherits another's.
std::mutex creating;

// Every child belongs to one job object that ends them all when this process ends, however it ends
// (Ctrl-C, a closed window): no job goes on writing after its batch is gone.
HANDLE childrenJob() {
    // Made once, at the first child. The handle is deliberately left open: its closing at process
    // end is what ends the children.
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (!j) return j;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return j;
    }();
    return job;
}

}  // namespace

ChildEnd runChild(const ChildRun& run) {
    ChildEnd end;
    std::wstring command = quoted(run.program);
    for (const std::string& a : run.args) command += L" " + quoted(a);
    std::wstring env = childEnvironment(run.env);
    const std::wstring dir = wideFromUtf8(run.dir);

    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    PROCESS_INFORMATION pi{};
    {
        std::lock_guard<std::mutex> lock(creating);
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!CreatePipe(&inRead, &inWrite, &sa, 0) || !CreatePipe(&outRead, &outWrite, &sa, 0) ||
            !CreatePipe(&errRead, &errWrite, &sa, 0))
            return end;
        // The child must not inherit this process's ends: holding a write handle to its own input,
        // it would never see that input end.
        SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = inRead;
        si.hStdOutput = outWrite;
        si.hStdError = errWrite;
        // CreateProcessW may write into the command line, so it gets the string's own buffer.
        const BOOL started =
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                           CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED, env.data(), dir.c_str(), &si, &pi);
        if (started) {
            // The child is still suspended, so it is in the job before it runs any code. Without a
            // job it is started all the same.
            if (HANDLE job = childrenJob()) AssignProcessToJobObject(job, pi.hProcess);
            ResumeThread(pi.hThread);
        }
        CloseHandle(inRead);
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        if (!started) {
            CloseHandle(inWrite);
            CloseHandle(outRead);
            CloseHandle(errRead);
            return end;
        }
    }
    DWORD written = 0;
    if (!run.input.empty()) WriteFile(inWrite, run.input.data(), static_cast<DWORD>(run.input.size()), &written, nullptr);
    CloseHandle(inWrite);
    // One thread for each stream, so a child that fills one pipe is not stuck while the other is
    // being read.
    std::thread outReader(readAll, outRead, &end.out), errReader(readAll, errRead, &end.err);
    // The limit is in seconds: 2.5 becomes 2500 ms.
    const DWORD waited = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(run.timeLimit * 1000));
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        // TerminateProcess only starts the ending, so this waits until the process is gone.
        WaitForSingleObject(pi.hProcess, INFINITE);
        end.how = ChildEnd::How::TimedOut;
    }
    // The strings in end belong to the readers until these joins, and the handles must stay open
    // until then.
    outReader.join();
    errReader.join();
    CloseHandle(outRead);
    CloseHandle(errRead);
    // After a timeout the exit code is the 1 given to TerminateProcess, not the child's own, so it
    // is not reported.
    if (end.how != ChildEnd::How::TimedOut) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        // An exception ends a process with its NTSTATUS code (0xC0000005 and the like).
        end.how = (code & 0xC0000000u) == 0xC0000000u ? ChildEnd::How::Crashed : ChildEnd::How::Exited;
        // 0xC0000005 has both top bits set, so it counts as Crashed, with status -1073741819; a
        // code of 3 is Exited with status 3.
        end.status = static_cast<int>(code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return end;
}

#endif

}  // namespace qx
