#include "run/state.h"

#include <algorithm>

#include "platform/failure.h"
#include "platform/host_dir.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "run/file_errors.h"
#include "run/text.h"

namespace qx {

namespace {
// The last name of a DOS path.
std::string_view lastName(std::string_view path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// "A, B, C and 4 more": the first `most` names, then how many others.
std::string namesListed(const std::vector<std::string>& names, size_t most) {
    const size_t shown = std::min(most, names.size());
    std::string text;
    for (size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}
}  // namespace

RunState::RunState(Platform& platform)
    : fs(platform.fs), con(platform.console), clock(platform.clock), startDir_(platform.fs.cwd()) {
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
    for (size_t i = 0; i < staged_.size(); ++i)
        if (!staged_[i].game && staged_[i].slot == n && staged_[i].tempHost.empty()) {
            // An unnamed file: named when complete; a failure leaves nothing to remove.
            const Staged s = staged_[i];
            staged_.erase(staged_.begin() + static_cast<std::ptrdiff_t>(i));
            fs.placeUnnamed(*file->hostFile(), s.finalHost);
            return;
        }
    file->close();  // a failure leaves the staged file to the error end
    for (size_t i = 0; i < staged_.size(); ++i)
        if (!staged_[i].game && staged_[i].slot == n) {
            const bool other = staged_[i].askIfChanged && replacesOtherBytes(staged_[i]);
            if (other && !staged_[i].backUp) {
                staged_[i].held = true;  // kept aside, in no slot, for the question at the normal end
                staged_[i].slot = 0;
                return;
            }
            const Staged s = staged_[i];
            if (other) fs.renameFile(s.finalHost, fs.resolve(s.finalHost + ".BAK"));  // a .BAK there is replaced
            fs.renameFile(s.tempHost, s.finalHost);
            forgetOnInterrupt(s.tempHost);
            staged_.erase(staged_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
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
    close(n);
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

ByteFile& RunState::createAndOpen(const std::string& name, int n, Replace replace) {
    if (n < 1 || n >= kSlotCount) throw RunError(FailureKind::BadName, "bad file slot");
    if (planOnly) plannedOutput = fs.resolve(name), endProgram(kEndPlanned);
    close(n);
    const std::string finalHost = fs.resolve(name);
    const bool writtenByThisRun = createdSet_.count(finalHost) > 0;
    ByteFile& file = stage(name, finalHost, n, false);
    // An unnamed file means nothing stood under the name: nothing to compare, nothing to ask.
    Staged& s = staged_.back();
    s.askIfChanged = replace != Replace::Always && !writtenByThisRun && !s.tempHost.empty();
    s.backUp = replace == Replace::KeepingBackup;
    return file;
}

bool RunState::replacesOtherBytes(const Staged& s) const {
    const std::optional<int64_t> length = fs.plainFileLength(s.finalHost);
    if (!length) return false;  // no file, or a link: replaced as ever, never read through
    std::unique_ptr<ByteFile> mine = ByteFile::host(s.tempHost, HostFile::Mode::Read);
    if (mine->length() != *length) return true;
    std::unique_ptr<ByteFile> theirs;
    try {
        theirs = ByteFile::host(s.finalHost, HostFile::Mode::Read);
    } catch (const RunError&) {
        return true;  // a file this run cannot read is not known to be the same
    }
    constexpr int64_t kPiece = int64_t{1} << 16;
    Bytes a(static_cast<size_t>(kPiece)), b(static_cast<size_t>(kPiece));
    for (int64_t at = 0; at < *length; at += kPiece) {
        const int64_t n = std::min(kPiece, *length - at);
        mine->read(at, a.data(), n);
        theirs->read(at, b.data(), n);
        if (!std::equal(a.begin(), a.begin() + n, b.begin())) return true;
    }
    return theirs->length() != *length;
}

std::string RunState::shownPath(const std::string& host) const {
    const size_t n = startDir_.size();
    if (host.size() > n + 1 && host.compare(0, n, startDir_) == 0 && (host[n] == '/' || host[n] == '\\'))
        return host.substr(n + 1);
    return host;
}

void RunState::settleHeldFiles() {
    std::vector<std::string> names;
    for (const Staged& s : staged_)
        if (s.held) names.push_back(shownPath(s.finalHost));
    if (names.empty()) return;
    bool replace = false;
    if (environmentValue(kBatchJobVariable)) {
        replace = environmentValue(kReplaceEditsVariable).value_or("") == "1";  // a job never asks
    } else {
        con.line("Files that differ from what this export writes: " + namesListed(names, kEditsNamed) + ".");
        const std::string answer = con.ask("Replace them, keeping each older file as NAME.BAK, Y/N");
        replace = answer == "Y" || answer == "y";  // an ended input is No
    }
    for (size_t i = 0; i < staged_.size();) {
        const Staged s = staged_[i];
        if (!s.held) {
            ++i;
            continue;
        }
        if (replace) {
            // A failed rename leaves the entry, so the error end removes the staged copy.
            const std::string backup = fs.resolve(s.finalHost + ".BAK");
            withInterruptsHeld([&] {
                if (fs.plainFileLength(s.finalHost)) fs.renameFile(s.finalHost, backup);  // a .BAK there is replaced
                fs.renameFile(s.tempHost, s.finalHost);
                forgetOnInterrupt(s.tempHost);
            });
            staged_.erase(staged_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            staged_.erase(staged_.begin() + static_cast<std::ptrdiff_t>(i));
            fs.removeHostFile(s.tempHost);
            forgetOnInterrupt(s.tempHost);
            keptEdits.push_back(s.finalHost);
            createdSet_.erase(s.finalHost);
            created.erase(std::remove(created.begin(), created.end(), s.finalHost), created.end());
        }
    }
    if (replace)
        con.line("Replaced; each older file is kept beside it as NAME.BAK.");
    else
        con.line("Kept as they were, not replaced: " + namesListed(names, names.size()) + ".");
}

const RunState::Staged* RunState::stagedFor(const std::string& finalHost) const {
    for (const Staged& s : staged_)
        if (s.game && s.finalHost == finalHost) return &s;
    return nullptr;
}

ByteFile& RunState::createGameOutput(const std::string& name, int n) {
    if (n < 1 || n >= kSlotCount) throw RunError(FailureKind::BadName, "bad file slot");
    const std::string finalHost = fs.resolve(name);
    if (planOnly) plannedOutput = finalHost, endProgram(kEndPlanned);
    if (!expectedGameFile.empty() && upperCase(std::string(lastName(name))) != upperCase(expectedGameFile))
        failConversion("this import rebuilds " + shownName(lastName(name)) + ", not " + shownName(expectedGameFile));
    close(n);
    if (const Staged* s = stagedFor(finalHost)) unstage(static_cast<size_t>(s - staged_.data()));  // rebuilt again: start over
    return stage(name, finalHost, n, true);
}

ByteFile& RunState::stage(const std::string& name, const std::string& finalHost, int n, bool game) {
    if (!isLocalName(lastName(name)))
        stopConversion(*this, OpenFiles::Drop, {"The name " + shownName(lastName(name)) + " cannot be used for a file!"});
    if (fs.isReadOnly(finalHost)) stopConversion(*this, OpenFiles::Drop, {"File " + name + " is read-only!"});
    std::unique_ptr<HostFile> file;
    // Listed for removal in the same step as it is made, so no moment of a stop leaves it behind.
    // An export's file may have no name at all until it is complete (nothing to list then); a game
    // file keeps its staged name, which the import reopens.
    withInterruptsHeld([&] {
        file = fs.createStaged(finalHost, !game);
        if (!file->unnamed()) removeOnInterrupt(file->hostPath());
    });
    staged_.push_back(Staged{file->hostPath(), finalHost, n, game});
    if (createdSet_.insert(finalHost).second) created.push_back(finalHost);
    slots_[static_cast<size_t>(n)] = ByteFile::host(std::move(file));
    return slot(n);
}

void RunState::unstage(size_t index) {
    const Staged s = staged_[index];
    staged_.erase(staged_.begin() + static_cast<std::ptrdiff_t>(index));
    fs.removeHostFile(s.tempHost);
    forgetOnInterrupt(s.tempHost);
}

ByteFile& RunState::reopenGameOutput(const std::string& name, int n) {
    const Staged* s = stagedFor(fs.resolve(name));
    if (!s) throw RunError(FailureKind::BadName, "no game file is being rebuilt under " + name);
    close(n);
    putInSlot(n, ByteFile::host(s->tempHost, HostFile::Mode::ReadWrite));
    return slot(n);
}

void RunState::refuseNamesTaken(std::initializer_list<std::string> names) {
    for (const std::string& name : names) {
        const EntryKind kind = hostEntry(fs.resolve(name)).kind;
        if (kind == EntryKind::Folder || kind == EntryKind::Other)
            stopConversion(*this, OpenFiles::Drop,
                           {"The name " + shownName(name) + " is taken by a folder: nothing was written.",
                            "Move it away, or run the export in another folder."});
    }
}

void RunState::enterWorkDir() {
    // Always a folder of the current one, named by the converter, often after the dropped file.
    const std::string_view folder = std::string_view(WorkDir).substr(0, WorkDir.find_last_not_of("\\/") + 1);
    if (!isLocalName(folder) || folder.find_first_of("\\/") != std::string_view::npos)
        stopConversion(*this, OpenFiles::Drop, {"The name " + shownName(folder) + " cannot be used for a folder!"});
    if (planOnly) plannedOutput = fs.resolve(WorkDir), endProgram(kEndPlanned);
    // A link standing under the folder's name would take the export elsewhere: it is not entered.
    if (hostEntry(fs.resolve(WorkDir)).kind == EntryKind::Link)
        stopConversion(*this, OpenFiles::Drop,
                       {"The folder " + shownName(folder) + " is a link to another place: it is not written into.",
                        "Remove the link, or run the export in another folder."});
    if (fs.changeDirectory(WorkDir)) return;
    con.line("Creating directory " + WorkDir + "...");
    withInterruptsHeld([&] {
        madeFolders_.push_back(fs.makeDirectory(WorkDir));
        removeFolderOnInterrupt(madeFolders_.back());
    });
    if (!fs.changeDirectory(WorkDir)) throw RunError(FailureKind::Other, "cannot enter " + WorkDir);
}

void RunState::finish(bool normalEnd) {
    if (!normalEnd) {
        discardOutputs();
        return;
    }
    closeAll();
    settleHeldFiles();
    while (!staged_.empty()) {
        const Staged s = staged_.front();
        fs.renameFile(s.tempHost, s.finalHost);
        forgetOnInterrupt(s.tempHost);
        staged_.erase(staged_.begin());
    }
    for (const std::string& folder : madeFolders_) forgetOnInterrupt(folder);
    madeFolders_.clear();
}

void RunState::discardOutputs() {
    for (auto& s : slots_) s.reset();
    for (const Staged& s : staged_) {
        if (s.tempHost.empty()) continue;  // an unnamed file went with its slot
        fs.removeHostFile(s.tempHost);
        forgetOnInterrupt(s.tempHost);
    }
    staged_.clear();
    for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) {
        fs.removeEmptyFolder(*it);
        forgetOnInterrupt(*it);
    }
    madeFolders_.clear();
}

}  // namespace qx
