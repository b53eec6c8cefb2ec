#pragma once
// An open host file for positioned reading and writing. Reads past the end give zero bytes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qx {

class HostFile {
public:
    enum class Mode { Read, ReadWrite, Create };  // Create empties or creates the file

    // shownName: the file the reports name (for a staged file, the one it becomes).
    HostFile(const std::string& hostPath, Mode mode, const std::string& shownName = {});
    // A new file in the folder under a short name of its own, made exclusively: never an existing
    // file, never through a link (O_CREAT | O_EXCL, fopen "x"; CREATE_NEW on Windows). Its reports
    // name shownName.
    static std::unique_ptr<HostFile> createStaged(const std::string& folderHost, const std::string& shownName);
    // A new file in the folder with no name at all (O_TMPFILE on Linux): nothing of it is left if the
    // process ends before linkAs names it. nullptr where the host or its file system has none.
    static std::unique_ptr<HostFile> createUnnamed(const std::string& folderHost, const std::string& shownName);
    bool unnamed() const { return path_.empty(); }
    // Writes what is buffered (a failure is a RunError) and gives the file that name, never
    // replacing anything standing there: 0, or the system's reason (EEXIST when the name is taken).
    int linkAs(const std::string& hostPath);
    // The same under a short staged name of its own in the folder (as createStaged); its path.
    std::string linkStaged(const std::string& folderHost);
    ~HostFile();
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    int64_t length() const { return length_; }
    // Copies up to n bytes at offset into out; returns how many were there (the rest is zero-filled).
    int64_t read(int64_t offset, uint8_t* out, int64_t n);
    void write(int64_t offset, const uint8_t* data, int64_t n);
    // Flushes and closes the file; a write the host could not complete (disk full, size limit) is a
    // RunError here. The destructor closes without reporting.
    void close();
    const std::string& hostPath() const { return path_; }

private:
    HostFile(std::FILE* f, const std::string& hostPath, const std::string& shownName);
    void setUp(Mode mode);  // buffers and length of the opened stream
    [[noreturn]] void fail(const char* operation, int err) const;
    void seek(int64_t offset);
    void releaseBuffer();  // after the stream is closed: the write buffer goes back for the next file
    int64_t readThrough(int64_t offset, uint8_t* out, int64_t n);  // straight from the stream
    // Small reads are served from a window of the file, so parsing a header or stepping over
    // blocks a few bytes at a time costs no positioning of the stream. A read before the window
    // places the next one to end where that read ends, so reading a file backwards (bitmap rows,
    // bottom-up bands) reads each byte once.
    static constexpr int64_t kWindow = 1 << 16;
    std::unique_ptr<uint8_t[]> window_;  // kWindow bytes once a small read needs it
    int64_t windowStart_ = 0;
    int64_t windowLength_ = 0;  // bytes of the file it holds
    static constexpr size_t kWriteBuffer = 1 << 16;
    std::unique_ptr<char[]> writeBuffer_;  // the stream's own buffer when writable: stdio would take 4 KB
    std::FILE* f_ = nullptr;
    std::string path_;
    std::string shown_;
    int64_t length_ = 0;
    int64_t pos_ = -1;  // known stream position, -1 when unknown
    enum class LastUse { None, Read, Write };
    LastUse last_ = LastUse::None;  // stdio needs a flush or positioning call when reads and writes alternate
    bool writable_ = false;
};

}  // namespace qx
