#pragma once
// A bounded reader: a cursor over [from, to) of a file, or over bytes in memory, that hands out the
// pieces it holds as bounded readers of their own (take), so a reader of a piece cannot read outside
// it. Reads past its end give zero bytes, as reads past a file's end do; has(n) says whether n more
// bytes lie inside. A file is read byte by byte through a window that grows as it is read (to 64 KB),
// so walking codes a byte at a time costs no call to the file per byte, and a few bytes cost few.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "run/byte_file.h"
#include "run/le.h"

namespace qx {

class Span {
public:
    Span(ByteFile& f, int64_t from, int64_t to) : file_(&f), pos_(from), end_(to) {}
    explicit Span(const Bytes& b) : data_(b.data()), dataEnd_(static_cast<int64_t>(b.size())), pos_(0), end_(dataEnd_) {}
    // A file span's copy starts with no window of its own: the window stays with the reader that read it.
    Span(const Span& other) { *this = other; }
    Span& operator=(const Span& other) {
        if (this == &other) return *this;
        file_ = other.file_, pos_ = other.pos_, end_ = other.end_;
        if (!file_) data_ = other.data_, dataAt_ = other.dataAt_, dataEnd_ = other.dataEnd_;
        if (file_) data_ = nullptr, dataAt_ = 0, dataEnd_ = 0, grow_ = kFirstWindow;
        return *this;
    }

    // Whether the next n bytes lie inside (false for a negative n, or a cursor moved past the end).
    bool has(int64_t n) const { return n >= 0 && n <= end_ - pos_; }
    int64_t pos() const { return pos_; }
    int64_t end() const { return end_; }
    int64_t left() const { return std::max<int64_t>(end_ - pos_, 0); }

    uint8_t u8() {
        if (pos_ >= dataAt_ && pos_ < dataEnd_ && pos_ < end_) return data_[pos_++ - dataAt_];
        return slowU8();
    }
    uint16_t u16() {
        uint8_t b[2];
        read(b, 2);
        return getU16(b);
    }
    uint32_t u32() {
        uint8_t b[4];
        read(b, 4);
        return getU32(b);
    }
    Bytes bytes(int64_t n) {
        Bytes b(static_cast<size_t>(std::max<int64_t>(n, 0)));
        read(b.data(), n);
        return b;
    }
    std::string text(int64_t n) {
        const Bytes b = bytes(n);
        return std::string(b.begin(), b.end());
    }
    // n bytes into out, zeros for those past the end.
    void read(uint8_t* out, int64_t n) {
        if (n <= 0) return;
        const int64_t inside = std::clamp<int64_t>(end_ - pos_, 0, n);
        if (inside > 0) {
            if (pos_ >= dataAt_ && pos_ + inside <= dataEnd_)
                std::memcpy(out, data_ + (pos_ - dataAt_), static_cast<size_t>(inside));
            else if (file_)
                file_->read(pos_, out, inside);
            else  // a take longer than the bytes it was taken from
                for (int64_t k = 0; k < inside; ++k) out[k] = pos_ + k >= 0 && pos_ + k < dataEnd_ ? data_[pos_ + k] : 0;
        }
        std::memset(out + inside, 0, static_cast<size_t>(n - inside));
        pos_ += n;
    }
    void skip(int64_t n) { pos_ += n; }
    // The next n bytes as a span of their own, skipped here.
    Span take(int64_t n) {
        Span part = *this;
        part.end_ = pos_ + n;
        pos_ += n;
        return part;
    }

private:
    static constexpr int64_t kFirstWindow = 64, kLargestWindow = int64_t{1} << 16;

    // Out of line, so that u8's test and load inline wherever a reader walks bytes.
    [[gnu::noinline]] uint8_t slowU8() {
        if (!file_ || pos_ >= end_ || pos_ < 0) {
            if (file_ && pos_ < 0) file_->byteAt(pos_);  // a read before the file's start: its failure
            ++pos_;
            return 0;
        }
        const int64_t n = std::min(grow_, end_ - pos_);
        grow_ = std::min(2 * grow_, kLargestWindow);
        window_.resize(static_cast<size_t>(n));
        file_->read(pos_, window_.data(), n);
        data_ = window_.data(), dataAt_ = pos_, dataEnd_ = pos_ + n;
        return data_[pos_++ - dataAt_];
    }

    ByteFile* file_ = nullptr;
    const uint8_t* data_ = nullptr;  // the bytes in memory, or the file's window
    int64_t dataAt_ = 0;             // the offset of data_[0]
    int64_t dataEnd_ = 0;            // the offset after the last byte of data_
    int64_t pos_ = 0, end_ = 0;
    Bytes window_;
    int64_t grow_ = kFirstWindow;
};

}  // namespace qx
