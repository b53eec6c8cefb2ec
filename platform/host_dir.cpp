/*
 * Looks up host files and folders, reads a regular file within a byte bound, and replaces a file
 * by way of a staged one. The lookups turn file system errors into Missing, empty or zero results,
 * the readers return a refusal text, and writeWholeFile throws. Refusal texts are predicates such
 * as "is a link", which a caller puts after a subject of its own.
 */
#include "platform/host_dir.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <cstdio>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/failure.h"
#include "platform/host_file.h"
#include "platform/host_fs.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

EntryKind kindOf(const fs::file_status& s) {
    switch (s.type()) {
    case fs::file_type::not_found: return EntryKind::Missing;
    case fs::file_type::regular: return EntryKind::File;
    case fs::file_type::directory: return EntryKind::Folder;
    case fs::file_type::symlink: return EntryKind::Link;
    default: return EntryKind::Other;
    }
}

// Both calls below follow links, so a Link entry keeps size and time 0. When the caller passes the
// status of a link's target, they describe that target too.
HostEntry entryOf(const fs::path& p, const fs::file_status& s) {
    HostEntry e;
    e.kind = kindOf(s);
    std::error_code ec;
    if (e.kind == EntryKind::File) {
        const auto size = fs::file_size(p, ec);
        e.size = ec ? 0 : static_cast<int64_t>(size);
    }
    if (e.kind == EntryKind::File || e.kind == EntryKind::Folder) {
        const auto t = fs::last_write_time(p, ec);
        // As the system clock counts (the file clock's own epoch may lie after the file's time).
        using namespace std::chrono;
        e.modified = ec ? 0 : static_cast<int64_t>(duration_cast<nanoseconds>(file_clock::to_sys(t).time_since_epoch()).count());
    }
    return e;
}

// Whole megabytes only: 4194304 gives "4 MB", 4194305 gives "4194305 bytes".
std::string sizeText(int64_t n) {
    if (n >= (int64_t{1} << 20) && n % (int64_t{1} << 20) == 0) return std::to_string(n >> 20) + " MB";
    return std::to_string(n) + " bytes";
}

// Empty for Missing as well as File, so a reader has to test for Missing itself, while a writer
// may take a free name.
std::string kindRefusal(EntryKind kind) {
    switch (kind) {
    case EntryKind::Link: return "is a link";
    case EntryKind::Folder: return "is a folder";
    case EntryKind::Other: return "is not a regular file";
    default: return std::string();
    }
}

}  // namespace

HostEntry hostEntry(const std::string& host) {
    std::error_code ec;
    const fs::path p = toHostPath(host);
    const fs::file_status s = fs::symlink_status(p, ec);
    // A name whose status cannot be read counts as Missing, the default kind.
    if (ec) return HostEntry{};
    return entryOf(p, s);
}

bool isHostFolder(const std::string& host) {
    std::error_code ec;
    return fs::is_directory(toHostPath(host), ec);
}

std::optional<std::vector<FolderEntry>> listHostFolder(const std::string& host, bool followLinks) {
    std::error_code ec;
    if (!fs::is_directory(toHostPath(host), ec)) return std::nullopt;
    std::vector<FolderEntry> entries;
    for (fs::directory_iterator e(toHostPath(host), ec), end; !ec && e != end; e.increment(ec)) {
        // Kept apart from ec, so that one unreadable entry is left out without ending the loop.
        std::error_code entryEc;
        const fs::file_status s = followLinks ? e->status(entryEc) : e->symlink_status(entryEc);
        if (entryEc) continue;
        entries.push_back({fromHostPath(e->path().filename()), entryOf(e->path(), s)});
    }
    // The system lists entries in no set order. Names compare by bytes, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::vector<std::pair<std::string, std::string>> listHostTree(const std::string& host) {
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code ec;
    const fs::path root = toHostPath(host);
    for (fs::recursive_directory_iterator e(root, ec), end; !ec && e != end; e.increment(ec)) {
        std::error_code entryEc;
        // The link's own status is asked for, so a link to a file fails this test; the iterator by
        // default does not enter linked folders.
        if (e->symlink_status(entryEc).type() != fs::file_type::regular || entryEc) continue;
        // Purely textual, which works because each path begins with root: "game/maps/a.dat" under
        // "game" gives "maps/a.dat".
        const std::u8string rel = e->path().lexically_relative(root).generic_u8string();
        files.emplace_back(std::string(rel.begin(), rel.end()), fromHostPath(e->path()));
    }
    return files;
}

// Folder times are not counted, so removing the newest file lowers the result: times 5 and 9 give
// 9, then 5.
int64_t newestModified(const std::string& host) {
    const HostEntry top = hostEntry(host);
    if (top.kind != EntryKind::Folder) return top.kind == EntryKind::File ? top.modified : 0;
    int64_t newest = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator e(toHostPath(host), ec), end; !ec && e != end; e.increment(ec)) {
        std::error_code entryEc;
        const fs::file_status s = e->symlink_status(entryEc);
        if (!entryEc && s.type() == fs::file_type::regular) newest = std::max(newest, entryOf(e->path(), s).modified);
    }
    return newest;
}

// An empty result means read to the end, or nothing there when missing is set. A refusal can come
// after some pieces were passed on, so the caller must then discard what it gathered.
std::string readRegularFileInPieces(const std::string& host, int64_t maxBytes,
                                    const std::function<void(const char* data, size_t n)>& piece, bool& missing) {
    missing = false;
#ifdef _WIN32
    const HostEntry e = hostEntry(host);
    if (e.kind == EntryKind::Missing) return missing = true, std::string();
    std::string refusal = kindRefusal(e.kind);
    if (!refusal.empty()) return refusal;
    if (e.size > maxBytes) return "is larger than " + sizeText(maxBytes);
    std::FILE* f = _wfopen(toHostPath(host).c_str(), L"rb");
    if (!f) return std::string("cannot be opened: ") + std::strerror(errno);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    auto readSome = [&](char* buf, size_t n) {
        const size_t got = std::fread(buf, 1, n, f);
        // fread gives 0 both at the end and on an error; ferror tells them apart.
        return got == 0 && std::ferror(f) ? int64_t{-1} : static_cast<int64_t>(got);
    };
#else
    // O_NONBLOCK keeps the open from waiting for a pipe's writer, and O_NOFOLLOW makes a final
    // link fail with ELOOP.
    const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return missing = true, std::string();
        return err == ELOOP ? "is a link" : std::string("cannot be opened: ") + std::strerror(err);
    }
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    struct stat st;
    // Asked of the open descriptor, so the answer holds for the very file being read even if the
    // name changes hands.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "is not a regular file";
    if (st.st_size > maxBytes) return "is larger than " + sizeText(maxBytes);
    auto readSome = [&](char* buf, size_t n) {
        for (;;) {
            const ssize_t got = ::read(fd, buf, n);
            if (got >= 0 || errno != EINTR) return static_cast<int64_t>(got);
        }
    };
#endif
    // To the end, never more than the bound: a file growing meanwhile is refused like a large one.
    static thread_local std::unique_ptr<char[]> buf(new char[1 << 16]);
    int64_t total = 0;
    for (;;) {
        const int64_t got = readSome(buf.get(), 1 << 16);
        if (got < 0) return std::string("cannot be read: ") + std::strerror(errno);
        if (got == 0) return std::string();
        total += got;
        // Tested before the piece is passed on. With a bound of 100000, a file that grew to 131072
        // bytes passes 65536, then is refused.
        if (total > maxBytes) return "is larger than " + sizeText(maxBytes);
        // The buffer is shared by all reads on this thread: piece must use or copy the data before
        // returning and must not start another read.
        piece(buf.get(), static_cast<size_t>(got));
    }
}

WholeFile readRegularFile(const std::string& host, int64_t maxBytes) {
    WholeFile out;
    out.refusal = readRegularFileInPieces(
        host, maxBytes, [&](const char* data, size_t n) { out.bytes.append(data, n); }, out.missing);
    // Drops the pieces gathered before a late refusal.
    if (!out.refusal.empty()) out.bytes.clear();
    return out;
}

std::string refusalToReplace(const std::string& host) { return kindRefusal(hostEntry(host).kind); }

void writeWholeFile(HostFs& hostFs, const std::string& host, const std::string& bytes) {
    const std::string refusal = refusalToReplace(host);
    if (!refusal.empty()) failConversion("Cannot write " + host + ": it " + refusal);
    std::unique_ptr<HostFile> file;
    // Creation and registration are held together, so that no interrupt falls between them and
    // leaves an unregistered staged file.
    withInterruptsHeld([&] {
        file = hostFs.createStaged(host);
        removeOnInterrupt(file->hostPath());
    });
    const std::string staged = file->hostPath();
    try {
        file->write(0, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
        // Closing flushes the buffer and throws on a failed write, so only a complete file reaches
        // the rename.
        file->close();
        hostFs.renameFile(staged, host);
    } catch (...) {
        // The file is closed before its name is removed, and the name is forgotten last, so an
        // interrupt in between can still remove it.
        file.reset();
        hostFs.removeHostFile(staged);
        forgetOnInterrupt(staged);
        throw;
    }
    forgetOnInterrupt(staged);
}

// Links are resolved first. "/g/b/c.txt" relative to "/g/a" gives "../b/c.txt", and a path
// relative to itself gives ".".
std::string relativeHostPath(const std::string& base, const std::string& host) {
    std::error_code ec;
    const fs::path rel = fs::relative(toHostPath(host), toHostPath(base), ec);
    if (ec || rel.empty()) return std::string();
    const std::u8string s = rel.generic_u8string();
    return std::string(s.begin(), s.end());
}

bool hostPathWithin(const std::string& inner, const std::string& folder) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(toHostPath(inner), ec), b = fs::weakly_canonical(toHostPath(folder), ec);
    auto ai = a.begin();
    // Compares whole path elements, not text: "/g/ab" is not within "/g/a", though its text begins
    // the same.
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

// An absolute name replaces dir altogether, as path's / operator does.
std::string joinHostPath(const std::string& dir, const std::string& name) {
    return fromHostPath(toHostPath(dir) / toHostPath(name));
}

}  // namespace qx
