#include "run/state.h"

#include "platform/failure.h"
#include "platform/interrupt.h"
#include "run/text.h"

namespace qx {

RunState::RunState(Platform& platform) : fs(platform.fs), con(platform.console), clock(platform.clock) {
    // Before a run's last pause its outputs are settled: kept at a normal end, removed at an error
    // end, so closing the window at the pause leaves no partial file.
    con.beforeEndPause([this](int status) { finish(status == kEndNormal); });
}

RunState::~RunState() { discardOutputs(); }

bool RunState::isOpen(int n) const { return n >= 1 && n < kSlotCount && slots_[static_cast<size_t>(n)] != nullptr; }

ByteFile& RunState::slot(int n) {
    if (!isOpen(n)) throw RunError(FailureKind::BadName, "file slot not open");
    return *slots_[static_cast<size_t>(n)];
}

void RunState::close(int n) {
    if (n < 1 || n >= kSlotCount || !slots_[static_cast<size_t>(n)]) return;
    std::unique_ptr<ByteFile> file = std::move(slots_[static_cast<size_t>(n)]);
    file->close();
}

void RunState::closeAll() {
    std::optional<RunError> failed;
    for (int n = 1; n < kSlotCount; ++n) {
        try {
            close(n);
        } catch (const RunError& e) {
            if (!failed) failed = e;
        }
    }
    if (failed) throw *failed;
}

void RunState::putInSlot(int n, std::unique_ptr<ByteFile> file) {
    if (n < 1 || n >= kSlotCount) throw RunError(FailureKind::BadName, "bad file slot");
    slots_[static_cast<size_t>(n)] = std::move(file);
}

std::string RunState::readable(const std::string& name) const {
    if (companionDir.empty() || !isPlainName(name) || fs.fileLength(name)) return name;
    const std::string other = companionDir + "/" + name;
    return fs.fileLength(other) ? other : name;
}

std::optional<int64_t> RunState::existingLength(const std::string& name) const { return fs.fileLength(readable(name)); }

bool RunState::openExisting(int n, const std::string& name) {
    close(n);
    if (!exists(name)) return false;
    putInSlot(n, ByteFile::host(fs.resolve(readable(name)), HostFile::Mode::Read));
    return true;
}

ByteFile& RunState::createAndOpen(const std::string& name, int n) {
    if (n < 1 || n >= kSlotCount) throw RunError(FailureKind::BadName, "bad file slot");
    close(n);
    const std::string host = fs.resolve(name);
    putInSlot(n, ByteFile::host(host, HostFile::Mode::Create));
    fs.noteCreated(host);
    created.push_back(host);
    return slot(n);
}

const RunState::Staged* RunState::stagedFor(const std::string& finalHost) const {
    for (const Staged& s : staged_)
        if (s.finalHost == finalHost) return &s;
    return nullptr;
}

ByteFile& RunState::createGameOutput(const std::string& name, int n) {
    const std::string finalHost = fs.resolve(name);
    if (planOnly) plannedOutput = finalHost, endProgram(kEndPlanned);
    close(n);
    if (const Staged* s = stagedFor(finalHost)) {  // rebuilt again in the same run: start it over
        putInSlot(n, ByteFile::host(s->tempHost, HostFile::Mode::Create));
        return slot(n);
    }
    Staged s{finalHost + ".qorvex-new", finalHost};
    removeOnInterrupt(s.tempHost);  // before it exists, so no moment leaves it behind
    staged_.push_back(s);
    created.push_back(finalHost);
    putInSlot(n, ByteFile::host(s.tempHost, HostFile::Mode::Create));
    fs.noteCreated(s.tempHost);
    return slot(n);
}

ByteFile& RunState::reopenGameOutput(const std::string& name, int n) {
    const Staged* s = stagedFor(fs.resolve(name));
    if (!s) throw RunError(FailureKind::BadName, "no game file is being rebuilt under " + name);
    close(n);
    putInSlot(n, ByteFile::host(s->tempHost, HostFile::Mode::ReadWrite));
    return slot(n);
}

void RunState::enterWorkDir() {
    if (fs.changeDirectory(WorkDir)) return;
    con.line("Creating directory " + WorkDir + "...");
    fs.makeDirectory(WorkDir);
    if (!fs.changeDirectory(WorkDir)) throw RunError(FailureKind::Other, "cannot enter " + WorkDir);
}

void RunState::finish(bool normalEnd) {
    if (!normalEnd) {
        discardOutputs();
        return;
    }
    closeAll();
    while (!staged_.empty()) {
        const Staged s = staged_.front();
        fs.renameFile(s.tempHost, s.finalHost);
        forgetOnInterrupt(s.tempHost);
        staged_.erase(staged_.begin());
    }
}

void RunState::discardOutputs() {
    for (auto& s : slots_) s.reset();
    for (const Staged& s : staged_) {
        fs.removeHostFile(s.tempHost);
        forgetOnInterrupt(s.tempHost);
    }
    staged_.clear();
}

}  // namespace qx
