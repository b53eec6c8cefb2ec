#include "platform/host_fs.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/failure.h"

namespace fs = std::filesystem;

namespace qx {

namespace {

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
    if (fs::exists(dir / name, ec)) return name;
    std::string best;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (sameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    return best.empty() ? name : best;
}

}  // namespace

HostFs::HostFs(std::string hostCwd) : cwd_(std::move(hostCwd)) {}

std::string HostFs::resolve(const std::string& dosPath) const {
    bool absolute = !dosPath.empty() && (dosPath[0] == '\\' || dosPath[0] == '/');
    fs::path p = absolute ? fs::path("/") : fs::path(cwd_);
    for (const std::string& part : components(dosPath)) {
        if (part == "." || part == "..") {
            p /= part;
            continue;
        }
        p /= findEntry(p, part);
    }
    return p.lexically_normal().string();
}

std::optional<int64_t> HostFs::fileLength(const std::string& dosPath) const {
    std::error_code ec;
    fs::path p = resolve(dosPath);
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    auto n = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    return static_cast<int64_t>(n);
}

bool HostFs::isDirectory(const std::string& dosPath) const {
    std::error_code ec;
    return fs::is_directory(resolve(dosPath), ec);
}

bool HostFs::removeFile(const std::string& dosPath) {
    std::error_code ec;
    fs::path p = resolve(dosPath);
    if (!fs::is_regular_file(p, ec)) return false;
    return fs::remove(p, ec);
}

void HostFs::makeDirectory(const std::string& dosPath) {
    std::error_code ec;
    fs::path p = resolve(dosPath);
    fs::create_directory(p, ec);
    if (ec || !fs::is_directory(p)) {
        FailureKind kind = ec == std::errc::filename_too_long ? FailureKind::NameTooLong : FailureKind::Other;
        throw RunError(kind, "cannot create directory " + p.string());
    }
}

bool HostFs::changeDirectory(const std::string& dosPath) {
    std::error_code ec;
    fs::path p = resolve(dosPath);
    if (!fs::is_directory(p, ec)) return false;
    cwd_ = p.string();
    return true;
}

void HostFs::renameFile(const std::string& fromHost, const std::string& toHost) {
    std::error_code ec;
    fs::rename(fromHost, toHost, ec);
    if (ec) throw RunError(FailureKind::Other, "cannot rename " + fromHost + " to " + toHost);
}

void HostFs::removeHostFile(const std::string& hostPath) {
    std::error_code ec;
    fs::remove(hostPath, ec);
}

}  // namespace qx
