#include "platform/host_fs.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/failure.h"
#include "platform/host_path.h"
#include "platform/win_host.h"

namespace fs = std::filesystem;

namespace qx {

namespace {

#ifdef _WIN32
constexpr char kHostSeparator = '\\';
#else
constexpr char kHostSeparator = '/';
#endif

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::vector<std::string> components(const std::string& dosPath) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : dosPath) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The entry of dir whose name equals name: exactly when there is one, else ignoring case (the first
// in name order, so the choice does not depend on the directory's order).
std::string findEntry(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    if (fs::exists(dir / toHostPath(name), ec)) return name;
    std::string best;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = fromHostPath(it->path().filename());
        if (sameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    return best.empty() ? name : best;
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

// The host directory a DOS path starts from, and the rest of the path.
std::pair<HostPlace, std::string> startOf(const std::string& hostCwd, const std::string& dosPath) {
#ifdef _WIN32
    // Drive letters and \\SERVER\SHARE\ name their own roots; "\" is the root of the current drive,
    // "C:NAME" is relative to the current directory when that is on drive C.
    WinPathRoot r = windowsPathRoot(dosPath);
    HostPlace cwd = placeOf(hostCwd);
    if (r.root.empty()) return {cwd, r.rest};
    if (r.root == "\\") return {HostPlace{cwd.root, {}}, r.rest};
    if (r.root.size() == 2 && cwd.root.size() >= 2 && sameIgnoringCase(cwd.root.substr(0, 2), r.root)) return {cwd, r.rest};
    return {HostPlace{r.root, {}}, r.rest};
#else
    bool absolute = !dosPath.empty() && (dosPath[0] == '\\' || dosPath[0] == '/');
    return {absolute ? HostPlace{"/", {}} : placeOf(hostCwd), dosPath};
#endif
}

}  // namespace

HostFs::HostFs(std::string hostCwd) : cwd_(std::move(hostCwd)) {}

std::string HostFs::resolve(const std::string& dosPath) const {
    auto [at, rest] = startOf(cwd_, dosPath);
    for (const std::string& part : components(rest)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!at.names.empty()) at.names.pop_back();  // never above the root
            continue;
        }
        at.names.push_back(findEntry(toHostPath(at.text()), part));
    }
    return at.text();
}

std::optional<int64_t> HostFs::fileLength(const std::string& dosPath) const {
    std::error_code ec;
    fs::path p = toHostPath(resolve(dosPath));
    if (!fs::is_regular_file(p, ec)) {
        // A name the host cannot even look up is reported as too long, not as missing.
        if (ec == std::errc::filename_too_long) throw RunError(FailureKind::NameTooLong, "name too long: " + p.string());
        return std::nullopt;
    }
    auto n = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    return static_cast<int64_t>(n);
}

bool HostFs::isDirectory(const std::string& dosPath) const {
    std::error_code ec;
    return fs::is_directory(toHostPath(resolve(dosPath)), ec);
}

bool HostFs::removeFile(const std::string& dosPath) {
    std::error_code ec;
    fs::path p = toHostPath(resolve(dosPath));
    if (!fs::is_regular_file(p, ec)) return false;
    return fs::remove(p, ec);
}

void HostFs::makeDirectory(const std::string& dosPath) {
    std::error_code ec;
    fs::path p = toHostPath(resolve(dosPath));
    fs::create_directory(p, ec);
    if (ec || !fs::is_directory(p)) {
        FailureKind kind = ec == std::errc::filename_too_long ? FailureKind::NameTooLong : FailureKind::Other;
        throw RunError(kind, "cannot create directory " + fromHostPath(p));
    }
}

bool HostFs::changeDirectory(const std::string& dosPath) {
    std::error_code ec;
    fs::path p = toHostPath(resolve(dosPath));
    if (!fs::is_directory(p, ec)) return false;
    cwd_ = fromHostPath(p);
    return true;
}

void HostFs::renameFile(const std::string& fromHost, const std::string& toHost) {
#ifdef _WIN32
    const bool failed = !replaceWindowsFile(fromHost, toHost);  // over the older file
#else
    std::error_code ec;
    fs::rename(fromHost, toHost, ec);
    const bool failed = bool(ec);
#endif
    if (failed) throw RunError(FailureKind::Other, "cannot rename " + fromHost + " to " + toHost);
}

void HostFs::removeHostFile(const std::string& hostPath) {
    std::error_code ec;
    fs::remove(toHostPath(hostPath), ec);
}

}  // namespace qx
