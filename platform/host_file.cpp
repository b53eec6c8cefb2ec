#include "platform/host_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/win_host.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/failure.h"
#include "platform/host_path.h"

namespace qx {

namespace {

std::FILE* openHost(const std::string& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(toHostPath(path).c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// Positions beyond 2 GiB: long has 32 bits on Windows.
int seekHost(std::FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, offset, whence);
#else
    return std::fseek(f, static_cast<long>(offset), whence);
#endif
}

int64_t tellHost(std::FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return static_cast<int64_t>(std::ftell(f));
#endif
}

std::optional<int64_t> openFileSize(std::FILE* f) {
#ifdef _WIN32
    struct _stat64 s;
    if (_fstat64(_fileno(f), &s) != 0) return std::nullopt;
#else
    struct stat s;
    if (fstat(fileno(f), &s) != 0) return std::nullopt;
#endif
    return static_cast<int64_t>(s.st_size);
}

// Write buffers handed back by closed files, for the next file a run writes: a run that writes
// hundreds of small files allocates a few instead of asking the system for memory each time.
std::vector<std::unique_ptr<char[]>>& spareBuffers() {
    thread_local std::vector<std::unique_ptr<char[]>> spare;
    return spare;
}

// A new file for writing and reading, made exclusively and never through a link; nullptr with errno
// set when it cannot be made (EEXIST when the name is taken, by a link too).
std::FILE* createExclusive(const std::string& path) {
#ifdef _WIN32
    // Shared for deletion, so that a stop by the console's events can remove it while it is open.
    HANDLE h = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        errno = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? EEXIST
                : e == ERROR_PATH_NOT_FOUND                         ? ENOENT
                : e == ERROR_FILENAME_EXCED_RANGE                   ? ENAMETOOLONG
                : e == ERROR_DISK_FULL                              ? ENOSPC
                                                                    : EACCES;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "w+b");
    if (!f) _close(fd);
    return f;
#else
    // "x": O_CREAT | O_EXCL, which fails on any name that exists, a link to anywhere included.
    return std::fopen(path.c_str(), "w+xe");
#endif
}

// The short names staged files take: "~qx", the process number and a count, in hex.
std::string stagedName(uint32_t count) {
#ifdef _WIN32
    static const unsigned long pid = GetCurrentProcessId();
#else
    static const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    char name[32];
    std::snprintf(name, sizeof name, "~qx%lx-%x.tmp", pid, static_cast<unsigned>(count));
    return name;
}

// The count of the staged names this process has tried.
uint32_t stagedCount = 0;

// The folder as a prefix of the names in it.
std::string folderPrefix(const std::string& folderHost) {
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    return folderHost.empty() || folderHost.back() == separator ? folderHost : folderHost + separator;
}

FailureKind kindOf(int err) {
    switch (err) {
    case ENAMETOOLONG: return FailureKind::NameTooLong;
    case ENOENT: return FailureKind::MissingDirectory;
    case EINVAL:
    case EBADF:
    case EISDIR: return FailureKind::BadName;
    default: return FailureKind::Other;
    }
}
}  // namespace

HostFile::HostFile(const std::string& hostPath, Mode mode, const std::string& shownName)
    : path_(hostPath), shown_(shownName.empty() ? hostPath : shownName) {
    const char* m = mode == Mode::Read ? "rb" : mode == Mode::ReadWrite ? "r+b" : "w+b";
    f_ = openHost(hostPath, m);
    if (!f_) {
        const int err = errno;
        throw RunError(kindOf(err), "Cannot open " + shown_ + ": " + std::strerror(err));
    }
    setUp(mode);
}

HostFile::HostFile(std::FILE* f, const std::string& hostPath, const std::string& shownName)
    : f_(f), path_(hostPath), shown_(shownName) {
    setUp(Mode::Create);
}

std::unique_ptr<HostFile> HostFile::createStaged(const std::string& folderHost, const std::string& shownName) {
    const std::string folder = folderPrefix(folderHost);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + stagedName(stagedCount++);
        std::FILE* f = createExclusive(path);
        if (f) return std::unique_ptr<HostFile>(new HostFile(f, path, shownName));
        if (errno != EEXIST) {
            const int err = errno;
            throw RunError(kindOf(err), "Cannot create " + shownName + ": " + std::strerror(err));
        }
    }
    throw RunError(FailureKind::Other, "Cannot create " + shownName + ": no free temporary name in " + folderHost);
}

std::unique_ptr<HostFile> HostFile::createUnnamed(const std::string& folderHost, const std::string& shownName) {
#if defined(O_TMPFILE) && !defined(_WIN32)
    // Named through /proc/self/fd when complete: without it there is no naming the file.
    static const bool named = ::access("/proc/self/fd", X_OK) == 0;
    if (!named || folderHost.empty()) return nullptr;
    const int fd = ::open(folderHost.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;  // a file system without unnamed files, or a failure createStaged reports
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<HostFile>(new HostFile(f, std::string(), shownName));
#else
    (void)folderHost, (void)shownName;
    return nullptr;
#endif
}

int HostFile::linkAs(const std::string& hostPath) {
#if defined(O_TMPFILE) && !defined(_WIN32)
    if (std::fflush(f_) != 0) fail("Cannot write", errno);
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(f_));
    if (::linkat(AT_FDCWD, self, AT_FDCWD, hostPath.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    path_ = hostPath;
    return 0;
#else
    (void)hostPath;
    return EINVAL;
#endif
}

std::string HostFile::linkStaged(const std::string& folderHost) {
    const std::string folder = folderPrefix(folderHost);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + stagedName(stagedCount++);
        const int err = linkAs(path);
        if (err == 0) return path;
        if (err != EEXIST) throw RunError(kindOf(err), "Cannot create " + shown_ + ": " + std::strerror(err));
    }
    throw RunError(FailureKind::Other, "Cannot create " + shown_ + ": no free temporary name in " + folderHost);
}

void HostFile::fail(const char* operation, int err) const {
    throw RunError(FailureKind::Other, std::string(operation) + " " + shown_ + ": " + std::strerror(err));
}

void HostFile::setUp(Mode mode) {
    writable_ = mode != Mode::Read;
    // Reads come through the window, so a stream opened for reading needs no buffer of its own;
    // writes gather in one of 64 KB (given, since stdio ignores the size of one it allocates).
    if (writable_) {
        auto& spare = spareBuffers();
        if (spare.empty()) {
            writeBuffer_.reset(new char[kWriteBuffer]);
        } else {
            writeBuffer_ = std::move(spare.back());
            spare.pop_back();
        }
    }
    std::setvbuf(f_, writeBuffer_.get(), writable_ ? _IOFBF : _IONBF, writable_ ? kWriteBuffer : 0);
    // The length from the open file's entry: seeking the stream to its end would read the last block.
    const std::optional<int64_t> size = mode == Mode::Create ? 0 : openFileSize(f_);
    if (size) {
        length_ = *size;
        pos_ = 0;
        return;
    }
    const bool measured = seekHost(f_, 0, SEEK_END) == 0 && (length_ = tellHost(f_)) >= 0;
    if (!measured) {
        const int err = errno;
        std::fclose(f_);
        f_ = nullptr;
        releaseBuffer();
        fail("Cannot measure", err);
    }
    pos_ = length_;
}

HostFile::~HostFile() {
    if (f_) std::fclose(f_);
    releaseBuffer();
}

void HostFile::releaseBuffer() {
    if (writeBuffer_ && spareBuffers().size() < 4) spareBuffers().push_back(std::move(writeBuffer_));
    writeBuffer_.reset();
}

void HostFile::close() {
    if (!f_) return;
    const bool flushed = std::fflush(f_) == 0;
    int err = errno;
    const bool closed = std::fclose(f_) == 0;
    if (flushed) err = errno;
    f_ = nullptr;
    releaseBuffer();
    if (!flushed || !closed) fail("Cannot write", err);
}

void HostFile::seek(int64_t offset) {
    if (pos_ == offset) return;
    if (seekHost(f_, offset, SEEK_SET) != 0)
        fail(writable_ ? "Cannot write" : "Cannot read", errno);  // a seek writes what is buffered
    pos_ = offset;
}

int64_t HostFile::read(int64_t offset, uint8_t* out, int64_t n) {
    if (n <= 0) return 0;
    const int64_t avail = offset < length_ ? std::min(n, length_ - offset) : 0;
    if (avail > 0 && avail <= kWindow / 4) {
        const int64_t windowEnd = windowStart_ + windowLength_;
        if (offset < windowStart_ || offset + avail > windowEnd) {
            if (!window_) window_.reset(new uint8_t[kWindow]);
            const bool backwards = windowLength_ > 0 && offset < windowStart_;
            const int64_t start = backwards ? std::max<int64_t>(0, offset + avail - kWindow) : offset;
            windowStart_ = start;
            windowLength_ = readThrough(start, window_.get(), std::min(kWindow, length_ - start));
        }
        const int64_t have = std::clamp<int64_t>(windowStart_ + windowLength_ - offset, 0, avail);
        if (have > 0) std::memcpy(out, window_.get() + (offset - windowStart_), static_cast<size_t>(have));
        std::memset(out + have, 0, static_cast<size_t>(n - have));
        return have;
    }
    const int64_t got = readThrough(offset, out, avail);
    std::memset(out + got, 0, static_cast<size_t>(n - got));
    return got;
}

int64_t HostFile::readThrough(int64_t offset, uint8_t* out, int64_t avail) {
    if (avail > 0) {
        if (last_ == LastUse::Write) {  // a read after a write needs a flush in between
            if (std::fflush(f_) != 0) fail("Cannot write", errno);
            pos_ = -1;
        }
        last_ = LastUse::Read;
        seek(offset);
        size_t got = std::fread(out, 1, static_cast<size_t>(avail), f_);
        pos_ += static_cast<int64_t>(got);
        if (static_cast<int64_t>(got) != avail) pos_ = -1;
        avail = static_cast<int64_t>(got);
    }
    return std::max<int64_t>(avail, 0);
}

void HostFile::write(int64_t offset, const uint8_t* data, int64_t n) {
    if (n <= 0) return;
    if (!writable_ || !f_) throw RunError(FailureKind::BadName, "file is not open for writing: " + shown_);
    windowLength_ = 0;
    if (last_ == LastUse::Read) pos_ = -1;  // a write after a read needs a positioning call in between
    last_ = LastUse::Write;
    seek(offset);  // seeking past the end and writing leaves zero bytes between
    if (std::fwrite(data, 1, static_cast<size_t>(n), f_) != static_cast<size_t>(n)) fail("Cannot write", errno);
    pos_ += n;
    if (pos_ > length_) length_ = pos_;
}

}  // namespace qx
