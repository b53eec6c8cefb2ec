#include "codecs/bmp_reader.h"

#include "codecs/bmp_writer.h"

#include <algorithm>
#include <cstring>

#include "run/file_errors.h"
#include "run/state.h"
#include "platform/failure.h"

namespace qx {

void refuseNot256Colour(RunState& st) {
    st.con.line("Bitmap is not 256 color!");
    st.con.line("Please convert it to 8 bit format!");
    endProgram(kEndError);
}

bool is256Colour(ByteFile& f) {
    if (f.byteAt(kBmpDataOffsetField + 1) != (kBmpHeaderSize >> 8)) return false;
    // A BMP that openBitmap left as it was is no 8-bit picture it could read: another depth or
    // compression, or a colour table shorter than its header declares.
    if (f.byteAt(0) == 'B' && f.byteAt(1) == 'M') return writersForm(f);
    return true;
}

void requireBmp8(RunState& st, ByteFile& bmp) {
    if (!is256Colour(bmp)) refuseNot256Colour(st);
}

void checkBmp8(RunState& st) {
    ByteFile& f = st.slot(kGameSlot);
    requireBmp8(st, f);
    Bytes table = f.read(kBmpPaletteOffset, 1030);
    st.RleIn.resize(kVgaPaletteSize);
    for (size_t e = 0; e < 256; ++e) {
        st.RleIn[3 * e + 0] = table[4 * e + 2] / 4;  // red
        st.RleIn[3 * e + 1] = table[4 * e + 1] / 4;  // green
        st.RleIn[3 * e + 2] = table[4 * e + 0] / 4;  // blue
    }
}

Bytes readBmpRowsTopDown(ByteFile& bmp, int64_t width, int64_t height, int64_t rowBytes) {
    if (rowBytes < 0) rowBytes = bmpStride(width);
    Bytes rows(static_cast<size_t>(std::max<int64_t>(0, width * height)));
    const int64_t length = bmp.length();
    for (int64_t y = 0; y < height; ++y) {  // image row y + 1 from the top starts (y + 1) rows before the end
        const int64_t at = length - (y + 1) * rowBytes;
        if (at >= 0) {
            bmp.read(at, rows.data() + y * width, width);
        } else if (at + width > 0) {
            bmp.read(0, rows.data() + y * width - at, width + at);  // the part of a row the file still holds
        }
    }
    return rows;
}

namespace {

// What the reader takes from a BMP's file and information headers.
struct BmpHeader {
    int64_t dataOffset = 0, infoSize = 0;
    int64_t width = 0, height = 0;  // height below 0: rows stored top row first
    int64_t bpp = 0, compression = 0;
    int64_t colours = 0, entrySize = 4;  // colour table entries declared, bytes per entry
    int64_t rows() const { return height < 0 ? -height : height; }
    int64_t tableOffset() const { return kBmpFileHeaderSize + infoSize; }
};

constexpr int64_t kRle8 = 1;

// Step 1: the headers, or nothing when the file is no BMP with a header the reader knows.
std::optional<BmpHeader> readHeader(ByteFile& f) {
    if (f.length() < kBmpFileHeaderSize + kBmpCoreHeaderSize || f.byteAt(0) != 'B' || f.byteAt(1) != 'M') return std::nullopt;
    BmpHeader h;
    h.dataOffset = f.u32At(kBmpDataOffsetField);
    h.infoSize = f.u32At(kBmpInfoSizeField);
    if (h.infoSize == kBmpCoreHeaderSize) {  // the old core header: 16-bit sizes, 3-byte colour entries
        h.width = f.u16At(kBmpCoreWidthField);
        h.height = f.s16At(kBmpCoreHeightField);
        h.bpp = f.u16At(kBmpCoreBitsField);
        h.entrySize = 3;
    } else if (h.infoSize >= kBmpInfoHeaderSize && h.infoSize <= 256) {
        h.width = static_cast<int32_t>(f.u32At(kBmpWidthField));
        h.height = static_cast<int32_t>(f.u32At(kBmpHeightField));
        h.bpp = f.u16At(kBmpBitsField);
        h.compression = f.u32At(kBmpCompressionField);
        h.colours = f.u32At(kBmpColoursUsedField);
    } else {
        return std::nullopt;
    }
    if (h.colours <= 0 || h.colours > 256) h.colours = 256;  // none declared: all 256
    return h;
}

// Step 2: whether the header describes an 8-bit picture the reader can convert: uncompressed or
// RLE8 (always bottom-up), with its whole colour table before the pixels. A gap between table and
// pixels is allowed.
bool isBmp8(const BmpHeader& h) {
    if (h.bpp != 8 || (h.compression != 0 && h.compression != kRle8)) return false;
    if (h.compression == kRle8 && h.height < 0) return false;
    return h.dataOffset >= h.tableOffset() + h.colours * h.entrySize;
}

// The writer's headers, whatever the sizes they give.
bool hasWritersHeaders(const BmpHeader& h) {
    return h.infoSize == kBmpInfoHeaderSize && h.compression == 0 && h.dataOffset == kBmpHeaderSize && h.bpp == 8;
}
bool isWritersLayout(const BmpHeader& h) { return hasWritersHeaders(h) && h.height > 0; }

// The least a run of RLE8 codes needs to reach its last row: an end of line per row, or a delta of
// 4 bytes for up to 255 rows.
int64_t leastRle8Codes(int64_t rows) { return 2 + 4 * ((rows - 1) / 255); }

std::string boundsText(const BitmapBounds& b) {
    const std::string sides = std::to_string(b.maxWidth) + "x" + std::to_string(b.maxHeight);
    if (b.maxWidth * b.maxHeight <= b.maxPixels) return sides;
    const std::string pixels = std::to_string(b.maxPixels) + " pixels";
    return b.maxWidth < b.maxPixels || b.maxHeight < b.maxPixels ? pixels + ", " + sides : pixels;
}

// Step 3: why the file cannot give its whole picture within the bounds, or nothing.
std::optional<std::string> pictureFault(ByteFile& f, const BmpHeader& h, const BitmapBounds& bounds) {
    if (h.width > bounds.maxWidth || h.rows() > bounds.maxHeight || h.width * h.rows() > bounds.maxPixels)
        return "is " + std::to_string(h.width) + "x" + std::to_string(h.rows()) + ": larger than this import takes (at most " +
               boundsText(bounds) + ")";
    const int64_t codes = f.length() - h.dataOffset;
    const bool fits = h.compression == kRle8 ? codes >= leastRle8Codes(h.rows()) : codes >= bmpStride(h.width) * h.rows();
    if (!fits) return std::string("is cut short: the file does not hold its whole picture");
    return std::nullopt;
}

// Step 4: the writer's header and colour table for the picture, pixels all 0.
Bytes startWritersForm(ByteFile& f, const BmpHeader& h) {
    Bytes table(static_cast<size_t>(kBmpTableSize), 0);  // entries past the declared ones are black
    for (int64_t e = 0; e < h.colours; ++e) f.read(h.tableOffset() + e * h.entrySize, table.data() + 4 * e, 3);
    return bmp8Bytes(h.width, h.rows(), table, Bytes());
}

// Step 5a: uncompressed rows, each into its place bottom-up.
void copyRows(ByteFile& f, const BmpHeader& h, Bytes& out) {
    const int64_t stride = bmpStride(h.width), rows = h.rows();
    for (int64_t k = 0; k < rows; ++k) {  // k: row as the file stores it
        const int64_t fileRow = h.height < 0 ? rows - 1 - k : k;
        f.read(h.dataOffset + k * stride, out.data() + kBmpHeaderSize + fileRow * stride, h.width);
    }
}

// The codes of an RLE8 picture, read a piece at a time.
class CodeReader {
public:
    CodeReader(ByteFile& f, int64_t from) : f_(f), pos_(from), end_(f.length()) {}
    bool has(int64_t n) const { return pos_ + n <= end_; }
    uint8_t next() {
        if (at_ >= piece_.size()) {
            piece_ = f_.read(pos_, std::min<int64_t>(kPiece, end_ - pos_));
            at_ = 0;
        }
        ++pos_;
        return piece_[at_++];
    }
    void skip(int64_t n) {  // as far as the file goes
        for (n = std::min(n, end_ - pos_); n > 0;) {
            if (at_ >= piece_.size()) {
                piece_ = f_.read(pos_, std::min<int64_t>(kPiece, end_ - pos_));
                at_ = 0;
            }
            const int64_t step = std::min<int64_t>(n, static_cast<int64_t>(piece_.size() - at_));
            at_ += static_cast<size_t>(step);
            pos_ += step;
            n -= step;
        }
    }

private:
    static constexpr int64_t kPiece = 1 << 16;
    ByteFile& f_;
    int64_t pos_, end_;
    Bytes piece_;
    size_t at_ = 0;
};

// Step 5b: RLE8 codes, straight into the rows; pixels outside the picture are dropped. False when
// the codes end before the picture does (no end of bitmap and rows still to come).
bool decodeRle8(ByteFile& f, const BmpHeader& h, Bytes& out) {
    const int64_t width = h.width, rows = h.rows(), stride = bmpStride(width);
    CodeReader c(f, h.dataOffset);
    int64_t x = 0, row = 0;  // row 0: the bottom row, the first the file stores
    // How many of n pixels from the cursor land inside the picture, and where the first goes.
    auto inside = [&](int64_t n) { return row < rows && x < width ? std::min(n, width - x) : int64_t{0}; };
    auto at = [&] { return out.data() + kBmpHeaderSize + row * stride + x; };
    while (row < rows) {
        if (!c.has(2)) return false;
        const uint8_t n = c.next(), v = c.next();
        if (n > 0) {  // a run of n pixels
            if (const int64_t k = inside(n); k > 0) std::memset(at(), v, static_cast<size_t>(k));
            x += n;
        } else if (v == 0) {  // end of line
            x = 0;
            ++row;
        } else if (v == 1) {  // end of bitmap
            return true;
        } else if (v == 2) {  // delta: right and up
            if (!c.has(2)) return false;
            x += c.next();
            row += c.next();
        } else {  // v literal pixels, padded to a whole word
            if (!c.has(v)) return false;
            const int64_t k = inside(v);
            uint8_t* to = k > 0 ? at() : nullptr;
            for (int64_t i = 0; i < k; ++i) to[i] = c.next();
            c.skip(v - k + (v & 1));
            x += v;
        }
    }
    return true;
}

enum class Verdict { Raw, WritersForm, Convert };

// A file already in the writer's layout is read as it stands (the importers check its size), as is
// one that is no 8-bit BMP or has no pixels (the importers' checks refuse it); the others are
// converted.
Verdict verdictFor(const std::optional<BmpHeader>& h) {
    if (!h || !isBmp8(*h) || h->width <= 0 || h->height == 0) return Verdict::Raw;
    return isWritersLayout(*h) ? Verdict::WritersForm : Verdict::Convert;
}

// The picture in the writer's form, or nothing when the codes run out before it ends.
std::optional<Bytes> convert(ByteFile& f, const BmpHeader& h) {
    Bytes out = startWritersForm(f, h);
    if (h.compression == kRle8) {
        if (!decodeRle8(f, h, out)) return std::nullopt;
    } else {
        copyRows(f, h, out);
    }
    return out;
}

[[noreturn]] void refuseBitmap(RunState& st, const std::string& name, const std::string& fault) {
    stopConversion(st, OpenFiles::Drop, {"Bitmap " + name + " " + fault + "!"}, "Please check and try again");
}

}  // namespace

bool writersForm(ByteFile& f) {
    const auto h = readHeader(f);
    return h && hasWritersHeaders(*h);
}

bool openBitmap(RunState& st, int slot, const std::string& name, const BitmapBounds& bounds) {
    if (!st.openExisting(slot, name)) return false;
    ByteFile& f = st.slot(slot);
    const auto h = readHeader(f);
    const Verdict verdict = verdictFor(h);
    if (verdict == Verdict::Raw) return true;
    if (verdict == Verdict::WritersForm) {
        f.endAt(kBmpHeaderSize + bmpStride(h->width) * h->rows());  // bytes after the last row are no pixels
        return true;
    }
    if (auto fault = pictureFault(f, *h, bounds)) refuseBitmap(st, name, *fault);
    std::optional<Bytes> picture = convert(f, *h);
    if (!picture) refuseBitmap(st, name, "is cut short: its pixel codes end before its picture");
    st.putInSlot(slot, ByteFile::memory(std::move(*picture)));
    return true;
}

int64_t bitmapLengthInWriterForm(ByteFile& f) {
    const auto h = readHeader(f);
    if (verdictFor(h) == Verdict::Raw) return f.length();
    return kBmpHeaderSize + bmpStride(h->width) * h->rows();
}

std::optional<Bytes> bmp8InWriterForm(ByteFile& f) {
    const auto h = readHeader(f);
    if (verdictFor(h) != Verdict::Convert || pictureFault(f, *h, BitmapBounds{})) return std::nullopt;
    return convert(f, *h);
}

}  // namespace qx
