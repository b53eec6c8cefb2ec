#include "platform/host_fs.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/failure.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"
#include "platform/win_host.h"

namespace fs = std::filesystem;

namespace qx {

namespace {

#ifdef _WIN32
constexpr char kHostSeparator = '\\';
#else
constexpr char kHostSeparator = '/';
#endif

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::vector<std::string> components(const std::string& dosPath) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t i = 0; i <= dosPath.size(); ++i) {
        if (i < dosPath.size() && dosPath[i] != '\\' && dosPath[i] != '/') continue;
        if (i > from) out.emplace_back(dosPath, from, i - from);
        from = i + 1;
    }
    return out;
}

// The folder part and the last name of a host path.
std::pair<std::string, std::string> splitHostPath(const std::string& hostPath) {
    const size_t cut = hostPath.find_last_of(kHostSeparator == '/' ? "/" : "\\/");
    if (cut == std::string::npos) return {std::string(), hostPath};
    std::string dir = hostPath.substr(0, cut);
    if (cut == 0 || dir.back() == ':') dir += hostPath[cut];  // "/" or "C:\" keeps its separator
    return {dir, hostPath.substr(cut + 1)};
}

// A host path as its root (/, C:\ or \\SERVER\SHARE\) and the names below it. Kept as text: the
// Windows std::filesystem takes no UNC root for one and folds its leading double backslash.
struct HostPlace {
    std::string root;
    std::vector<std::string> names;

    std::string text() const {
        std::string s = root;
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0) s += kHostSeparator;
            s += names[i];
        }
        return s;
    }
};

HostPlace placeOf(const std::string& absoluteHostPath) {
#ifdef _WIN32
    WinPathRoot r = windowsPathRoot(absoluteHostPath);
    return {r.root, components(r.rest)};
#else
    return {"/", components(absoluteHostPath)};
#endif
}

// The current directory as a place, split again only when it has changed (every name resolved
// starts from it).
const HostPlace& cwdPlace(const std::string& hostCwd) {
    thread_local std::string splitFrom;
    thread_local HostPlace place;
    if (place.root.empty() || splitFrom != hostCwd) {
        place = placeOf(hostCwd);
        splitFrom = hostCwd;
    }
    return place;
}

// The host directory a DOS path starts from, and the rest of the path.
std::pair<HostPlace, std::string> startOf(const std::string& hostCwd, const std::string& dosPath) {
#ifdef _WIN32
    // Drive letters and \\SERVER\SHARE\ name their own roots; "\" is the root of the current drive,
    // "C:NAME" is relative to the current directory when that is on drive C.
    WinPathRoot r = windowsPathRoot(dosPath);
    const HostPlace& cwd = cwdPlace(hostCwd);
    if (r.root.empty()) return {cwd, r.rest};
    if (r.root == "\\") return {HostPlace{cwd.root, {}}, r.rest};
    if (r.root.size() == 2 && cwd.root.size() >= 2 && upperAscii(cwd.root.substr(0, 2)) == upperAscii(r.root))
        return {cwd, r.rest};
    return {HostPlace{r.root, {}}, r.rest};
#else
    bool absolute = !dosPath.empty() && (dosPath[0] == '\\' || dosPath[0] == '/');
    return {absolute ? HostPlace{"/", {}} : cwdPlace(hostCwd), dosPath};
#endif
}

// A name the host refuses as too long, where it may not say so itself: Windows reports some as
// missing files; elsewhere a name of more than 255 bytes.
bool hostNameTooLong(const std::string& hostPath) {
#ifdef _WIN32
    return windowsNameTooLong(hostPath);
#else
    return splitHostPath(hostPath).second.size() > 255;
#endif
}

}  // namespace

HostFs::HostFs(std::string hostCwd) : cwd_(std::move(hostCwd)) {}

HostFs::Listing* HostFs::listing(const std::string& dirHost, bool verify) const {
    auto it = listings_.find(dirHost);
    if (it != listings_.end() && !verify) return &it->second;
    std::error_code ec;
    const fs::path dir = toHostPath(dirHost);
    const fs::file_time_type modified = fs::last_write_time(dir, ec);
    if (ec) {
        listings_.erase(dirHost);
        return nullptr;
    }
    if (it != listings_.end()) {
        Listing& kept = it->second;
        if (kept.modified == modified || (kept.ownChangesBy && modified <= *kept.ownChangesBy)) {
            kept.modified = modified;
            kept.ownChangesBy.reset();
            return &kept;
        }
    }
    Listing l{modified, {}, std::nullopt};
    for (fs::directory_iterator e(dir, ec), end; !ec && e != end; e.increment(ec)) {
        std::string entry = fromHostPath(e->path().filename());
        l.byUpper[upperAscii(entry)].insert(std::move(entry));
    }
    if (ec) {
        listings_.erase(dirHost);
        return nullptr;
    }
    return &(listings_[dirHost] = std::move(l));
}

// The entry of the folder whose name equals name: exactly when there is one, else ignoring case (the
// first in name order, so the choice does not depend on the folder's order). A name the kept listing
// lacks is looked for again if the folder has changed since, so files made from outside are found.
std::string HostFs::findEntry(const std::string& dirHost, const std::string& name) const {
    const std::string upper = upperAscii(name);
    for (bool verify : {false, true}) {
        const Listing* l = listing(dirHost, verify);
        if (!l) return name;
        auto it = l->byUpper.find(upper);
        if (it != l->byUpper.end()) return it->second.count(name) ? name : *it->second.begin();
    }
    return name;
}

void HostFs::noteChanged(const std::string& hostPath, bool exists) {
    const auto [dirHost, name] = splitHostPath(hostPath);
    auto it = listings_.find(dirHost);
    if (it == listings_.end()) return;
    std::set<std::string>& names = it->second.byUpper[upperAscii(name)];
    if (exists)
        names.insert(name);
    else
        names.erase(name);
    if (names.empty()) it->second.byUpper.erase(upperAscii(name));
    it->second.ownChangesBy = fs::file_time_type::clock::now();  // after the change: the folder's time is not later
}

void HostFs::noteCreated(const std::string& hostPath) { noteChanged(hostPath, true); }

std::string HostFs::resolve(const std::string& dosPath) const {
    const auto [at, rest] = startOf(cwd_, dosPath);
    // The path as HostPlace::text() gives it, made as it goes: ends[i] is its length before name i.
    std::string path = at.root;
    std::vector<size_t> ends;
    auto add = [&](const std::string& name) {
        ends.push_back(path.size());
        if (ends.size() > 1) path += kHostSeparator;
        path += name;
    };
    for (const std::string& name : at.names) add(name);
    for (const std::string& part : components(rest)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!ends.empty()) path.resize(ends.back()), ends.pop_back();  // never above the root
            continue;
        }
        add(findEntry(path, part));
    }
    return path;
}

std::optional<int64_t> HostFs::fileLength(const std::string& dosPath) const {
    std::error_code ec;
    fs::path p = toHostPath(resolve(dosPath));
    const auto n = fs::file_size(p, ec);  // fails for a folder or anything else that is not a file
    if (ec) {
        // A name the host cannot even look up is reported as too long, not as missing.
        if (ec == std::errc::filename_too_long || hostNameTooLong(fromHostPath(p)))
            throw RunError(FailureKind::NameTooLong, "name too long: " + fromHostPath(p));
        return std::nullopt;
    }
    return static_cast<int64_t>(n);
}

bool HostFs::removeFile(const std::string& dosPath) {
    std::error_code ec;
    fs::path p = toHostPath(resolve(dosPath));
    if (!fs::is_regular_file(p, ec)) return false;
    const bool removed = fs::remove(p, ec);
    noteChanged(fromHostPath(p), ec ? fs::exists(p) : !removed);
    return removed;
}

std::string HostFs::makeDirectory(const std::string& dosPath) {
    std::error_code ec;
    const std::string host = resolve(dosPath);
    fs::path p = toHostPath(host);
    fs::create_directory(p, ec);
    noteChanged(host, fs::exists(p));
    if (ec || !fs::is_directory(p)) {
        const bool tooLong = ec == std::errc::filename_too_long || hostNameTooLong(host);
        throw RunError(tooLong ? FailureKind::NameTooLong : FailureKind::Other,
                       "Cannot create the folder " + host + ": " + (ec ? ec.message() : "a file stands there"));
    }
    return host;
}

bool HostFs::changeDirectory(const std::string& dosPath) {
    std::error_code ec;
    fs::path p = toHostPath(resolve(dosPath));
    if (!fs::is_directory(p, ec)) return false;
    cwd_ = fromHostPath(p);
    return true;
}

void HostFs::renameFile(const std::string& fromHost, const std::string& toHost) {
    // Over the older file; a link standing there is replaced, never written through.
    std::error_code ec;
#ifdef _WIN32
    const bool failed = !replaceWindowsFile(fromHost, toHost);
#else
    fs::rename(fromHost, toHost, ec);
    const bool failed = bool(ec);
#endif
    if (!failed && splitHostPath(fromHost).first == splitHostPath(toHost).first) {
        // A staged file and its final name share a folder: one look at the folder for both.
        noteChanged(toHost, true);
        auto it = listings_.find(splitHostPath(toHost).first);
        if (it != listings_.end()) {
            const std::string from = splitHostPath(fromHost).second;
            auto names = it->second.byUpper.find(upperAscii(from));
            if (names != it->second.byUpper.end()) {
                names->second.erase(from);
                if (names->second.empty()) it->second.byUpper.erase(names);
            }
        }
    } else {
        noteChanged(fromHost, failed);
        noteChanged(toHost, true);
    }
    if (failed) {
        const bool tooLong = hostNameTooLong(toHost);
#ifdef _WIN32
        const std::string reason = tooLong ? "name too long" : "the system refused it";
#else
        const std::string reason = ec.message();
#endif
        throw RunError(tooLong || ec == std::errc::filename_too_long ? FailureKind::NameTooLong : FailureKind::Other,
                       "Cannot replace " + toHost + " by the new file: " + reason);
    }
}

void HostFs::removeEmptyFolder(const std::string& hostPath) {
    std::error_code ec;
    const fs::path p = toHostPath(hostPath);
    if (fs::is_directory(fs::symlink_status(p, ec)) && fs::is_empty(p, ec) && !ec) {
        fs::remove(p, ec);
        noteChanged(hostPath, fs::exists(p, ec));
    }
}

std::unique_ptr<HostFile> HostFs::createStaged(const std::string& finalHost, bool mayBeUnnamed) {
    if (hostNameTooLong(finalHost)) throw RunError(FailureKind::NameTooLong, "name too long: " + finalHost);
    const auto [dirHost, name] = splitHostPath(finalHost);
    if (mayBeUnnamed) {
        // A name nothing stands under: linked there when complete, one entry added to the folder
        // where a staged name costs an entry, its removal and a rename.
        const auto it = listings_.find(dirHost);
        if (it != listings_.end() && !it->second.byUpper.count(upperAscii(name)))
            if (std::unique_ptr<HostFile> file = HostFile::createUnnamed(dirHost, finalHost)) return file;
    }
    std::unique_ptr<HostFile> file = HostFile::createStaged(dirHost, finalHost);
    noteChanged(file->hostPath(), true);
    return file;
}

void HostFs::placeUnnamed(HostFile& file, const std::string& finalHost) {
    const int err = file.linkAs(finalHost);
    if (err == 0) {
        noteChanged(finalHost, true);
        try {
            file.close();
        } catch (const RunError&) {
            removeHostFile(finalHost);  // never a file cut short under its name
            throw;
        }
        return;
    }
    if (err != EEXIST) {
        const bool tooLong = err == ENAMETOOLONG || hostNameTooLong(finalHost);
        throw RunError(tooLong ? FailureKind::NameTooLong : FailureKind::Other,
                       "Cannot create " + finalHost + ": " + std::error_code(err, std::generic_category()).message());
    }
    // Something came to stand under the name since the folder was read: replaced as by any staged file.
    std::string staged;
    withInterruptsHeld([&] {
        staged = file.linkStaged(splitHostPath(finalHost).first);
        removeOnInterrupt(staged);
    });
    noteChanged(staged, true);
    try {
        file.close();
        renameFile(staged, finalHost);
    } catch (const RunError&) {
        removeHostFile(staged);
        forgetOnInterrupt(staged);
        throw;
    }
    forgetOnInterrupt(staged);
}

bool HostFs::isReadOnly(const std::string& hostPath) const {
    // A name the kept listing of its folder lacks is no file at all: no need to look.
    const auto [dirHost, name] = splitHostPath(hostPath);
    const auto it = listings_.find(dirHost);
    if (it != listings_.end() && !it->second.byUpper.count(upperAscii(name))) return false;
    std::error_code ec;
    const fs::file_status s = fs::symlink_status(toHostPath(hostPath), ec);
    return !ec && fs::is_regular_file(s) &&
           (s.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none;
}

std::optional<int64_t> HostFs::plainFileLength(const std::string& hostPath) const {
    const auto [dirHost, name] = splitHostPath(hostPath);
    const auto it = listings_.find(dirHost);
    if (it != listings_.end() && !it->second.byUpper.count(upperAscii(name))) return std::nullopt;
    std::error_code ec;
    const fs::path p = toHostPath(hostPath);
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) return std::nullopt;
    const auto n = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    return static_cast<int64_t>(n);
}

void HostFs::removeHostFile(const std::string& hostPath) {
    std::error_code ec;
    fs::remove(toHostPath(hostPath), ec);
    noteChanged(hostPath, fs::exists(toHostPath(hostPath), ec));
}

}  // namespace qx
