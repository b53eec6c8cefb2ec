#pragma once
// A file opened in a slot: positioned reads and writes, 0-based offsets. Reads past the end give zero
// bytes; writes past the end extend the file. Backed by a host file or by memory (the spill file and
// bitmaps brought into the writer's form live in memory).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_file.h"

namespace qx {

using Bytes = std::vector<uint8_t>;

class ByteFile {
public:
    static std::unique_ptr<ByteFile> host(const std::string& hostPath, HostFile::Mode mode);
    static std::unique_ptr<ByteFile> host(std::unique_ptr<HostFile> file);
    static std::unique_ptr<ByteFile> memory(Bytes content = {});

    int64_t length() const;
    // Whether the n bytes at offset lie wholly inside the file as its reader sees it: false for a
    // negative offset or count. The converters' "past the end" test.
    bool holds(int64_t offset, int64_t n) const { return offset >= 0 && n >= 0 && offset <= length() - n; }
    // Reads n bytes at offset; bytes past the end read as 0. A negative offset is a conversion failure.
    void read(int64_t offset, uint8_t* out, int64_t n);
    Bytes read(int64_t offset, int64_t n);
    uint8_t byteAt(int64_t offset);
    uint16_t u16At(int64_t offset);
    int16_t s16At(int64_t offset) { return static_cast<int16_t>(u16At(offset)); }
    uint32_t u32At(int64_t offset);
    void write(int64_t offset, const uint8_t* data, int64_t n);
    void write(int64_t offset, const Bytes& data) { write(offset, data.data(), static_cast<int64_t>(data.size())); }
    void append(const Bytes& data) { write(length(), data); }
    void append(const uint8_t* data, int64_t n) { write(length(), data, n); }
    // From now on the file ends at that length for its reader (a bitmap without the bytes that follow
    // its last pixel row); never longer than it is.
    void endAt(int64_t length);
    // Closes a host file, reporting a write the host could not complete as a RunError.
    void close();
    // The host file behind it; nullptr for a memory file.
    HostFile* hostFile() { return file_.get(); }
    // The whole content (memory files hand theirs over without copying).
    const Bytes* memoryContent() const { return file_ ? nullptr : &mem_; }

private:
    std::unique_ptr<HostFile> file_;
    Bytes mem_;
    int64_t end_ = -1;  // the length endAt gave, -1 for none
};

}  // namespace qx
