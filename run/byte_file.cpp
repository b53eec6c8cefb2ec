/*
 * Gives positioned access to bytes held either by a host file or in memory. Whether file_ is set
 * decides the backing in each operation, and mem_ is used only without it. The small readers go
 * through the pointer form of read, which also applies the end set by endAt, so length and reads
 * agree on what is visible.
 */
#include "run/byte_file.h"

#include <algorithm>
#include <cstring>

#include "platform/failure.h"
#include "run/le.h"

namespace qx {

std::unique_ptr<ByteFile> ByteFile::host(const std::string& hostPath, HostFile::Mode mode) {
    auto f = std::make_unique<ByteFile>();
    f->file_ = std::make_unique<HostFile>(hostPath, mode);
    return f;
}

// Takes over the file; a null pointer here would leave an empty memory file.
std::unique_ptr<ByteFile> ByteFile::host(std::unique_ptr<HostFile> file) {
    auto f = std::make_unique<ByteFile>();
    f->file_ = std::move(file);
    return f;
}

std::unique_ptr<ByteFile> ByteFile::memory(Bytes content) {
    auto f = std::make_unique<ByteFile>();
    f->mem_ = std::move(content);
    return f;
}

int64_t ByteFile::length() const {
    const int64_t real = file_ ? file_->length() : static_cast<int64_t>(mem_.size());
    return end_ >= 0 ? std::min(real, end_) : real;
}

// Clamping to the visible length means later calls can only shorten: after 80, asking for 90
// leaves 80. A negative length gives 0.
void ByteFile::endAt(int64_t length) { end_ = std::clamp<int64_t>(length, 0, this->length()); }

void ByteFile::read(int64_t offset, uint8_t* out, int64_t n) {
    if (n <= 0) return;
    if (offset < 0) failConversion("read before the start of a file");
    // With the end at 100, reading 8 bytes at 96 zeroes the last 4 and fetches 4 from the backing;
    // from 100 on all are zero and the backing is not touched.
    if (end_ >= 0 && offset + n > end_) {  // nothing of the file is seen past its end
        const int64_t inside = std::max<int64_t>(0, end_ - offset);
        std::memset(out + inside, 0, static_cast<size_t>(n - inside));
        n = inside;
        if (n == 0) return;
    }
    if (file_) {
        file_->read(offset, out, n);
        return;
    }
    int64_t size = static_cast<int64_t>(mem_.size());
    int64_t avail = offset < size ? std::min(n, size - offset) : 0;
    if (avail > 0) std::memcpy(out, mem_.data() + offset, static_cast<size_t>(avail));
    std::memset(out + avail, 0, static_cast<size_t>(n - avail));
}

Bytes ByteFile::read(int64_t offset, int64_t n) {
    Bytes b(static_cast<size_t>(std::max<int64_t>(n, 0)));
    read(offset, b.data(), n);
    return b;
}

uint8_t ByteFile::byteAt(int64_t offset) {
    uint8_t b;
    read(offset, &b, 1);
    return b;
}

uint16_t ByteFile::u16At(int64_t offset) {
    uint8_t b[2];
    read(offset, b, 2);
    return getU16(b);
}

uint32_t ByteFile::u32At(int64_t offset) {
    uint8_t b[4];
    read(offset, b, 4);
    return getU32(b);
}

void ByteFile::close() {
    if (file_) file_->close();
}

void ByteFile::write(int64_t offset, const uint8_t* data, int64_t n) {
    if (n <= 0) return;
    if (offset < 0) failConversion("write before the start of a file");
    if (file_) {
        file_->write(offset, data, n);
        return;
    }
    // A gap before the new data is filled with zeros: 2 bytes at 10 in a 4-byte file make it 12
    // long, with 4 to 9 zero.
    if (static_cast<int64_t>(mem_.size()) < offset + n) mem_.resize(static_cast<size_t>(offset + n), 0);
    std::memcpy(mem_.data() + offset, data, static_cast<size_t>(n));
}

}  // namespace qx
