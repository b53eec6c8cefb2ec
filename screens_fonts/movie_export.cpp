// Movie export: every page as raw bytes, every palette as its 768 bytes, every image and the first
// frame of every animated screen as an 8-bit BMP. Every table entry and offset is checked against the
// file before it is used; a bad one stops the export with a message naming it, and the files already
// written stay.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>

#include "codecs/bmp.h"
#include "codecs/bmp_writer.h"
#include "platform/failure.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "run/le.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "screens_fonts/movie.h"

namespace qx {

namespace {

inline constexpr int64_t kCopyChunk = 1 << 20;
inline constexpr int64_t kTableChunk = 8192;  // entries read at once

// A table of 32-bit signed offsets, read a chunk at a time: reading every entry from the file itself
// would load the file's read window again between the pages or objects it points to.
class OffsetTable {
public:
    OffsetTable(ByteFile& file, int64_t at) : file_(file), at_(at) {}
    // Entry i, or nothing when it does not lie wholly inside the file.
    std::optional<int64_t> entry(int64_t i) {
        const int64_t pos = at_ + 4 * i;
        if (i < 0 || !file_.holds(pos, 4)) return std::nullopt;
        if (i < first_ || i >= first_ + static_cast<int64_t>(chunk_.size() / 4)) {
            first_ = i;
            chunk_ = file_.read(pos, std::min(4 * kTableChunk, (file_.length() - pos) / 4 * 4));
        }
        return static_cast<int32_t>(getU32(chunk_.data() + 4 * (i - first_)));
    }

private:
    ByteFile& file_;
    int64_t at_;
    int64_t first_ = 0;
    Bytes chunk_;
};

std::string hexText(int64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return buf;
}

[[noreturn]] void stop(RunState& st, const std::string& what) { stopConversion(st, OpenFiles::Drop, {what}); }

// Before any palette: entry i is grey i.
Bytes greyRamp() {
    Bytes table(1024, 0);
    for (size_t i = 0; i < 256; ++i) std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(4 * i), 3, static_cast<uint8_t>(i));
    return table;
}

void copyRange(ByteFile& in, int64_t from, int64_t to, ByteFile& out) {
    Bytes chunk;
    for (int64_t at = from; at < to; at += kCopyChunk) {
        chunk = in.read(at, std::min(kCopyChunk, to - at));
        out.append(chunk);
    }
}

// The buffers one animated screen after another uses, kept for the whole export.
struct FrameBuffers {
    Bytes stream, frame;
};

void exportAnimatedScreen(RunState& st, int64_t index, int64_t at, FrameBuffers& buf) {
    ByteFile& in = st.slot(kGameSlot);
    st.con.line("Detected animated screen");
    if (!in.holds(at, kAnimatedStream)) stop(st, "Object " + zeroPadded(index, 3) + " lies outside the movie file!");
    const int64_t length = in.u16At(at + kAnimatedLengthField);
    if (length == 0) return;
    st.con.line("Extracting screen from" + Console::number(static_cast<double>(at + kAnimatedStream + 1)));
    // The operands of the last code may reach up to 64 bytes past the stream.
    buf.stream.resize(static_cast<size_t>(length + 64));
    in.read(at + kAnimatedStream, buf.stream.data(), length + 64);
    decodeFrameStream(buf.stream, length, buf.frame);
    resolveSkipBytes(buf.frame);
    writeBmpPicture(st, "ANM" + zeroPadded(index, 2) + "-01.BMP", kFrameWidth, kFrameHeight, buf.frame);
}

void exportBlockObject(RunState& st, int64_t index, int64_t at) {
    st.ReadPos = at + 1;
    Bytes decoded = decodeBlockAtReadPos(st).out;
    if (decoded.size() == static_cast<size_t>(kVgaPaletteSize)) {
        ByteFile& pal = st.createAndOpen("PAL" + zeroPadded(index, 3) + ".BIN", kOutSlot);
        pal.write(0, decoded);
        st.close(kOutSlot);
        st.RleOut = std::move(decoded);
        buildBmpPalette(st, st.FileName);
        writePaletteFiles(st, "PAL" + zeroPadded(index, 3));
        return;
    }
    const int64_t size = static_cast<int64_t>(decoded.size());
    const int64_t width = size >= 2 ? static_cast<int16_t>(getU16(decoded.data())) : 0;
    const int64_t height = size >= 4 ? static_cast<int16_t>(getU16(decoded.data() + 2)) : 0;
    if (width < 0 || height < 0 || 4 + width * height > size)
        stop(st, "Object " + zeroPadded(index, 3) + " is a picture larger than its data!");
    decoded.erase(decoded.begin(), decoded.begin() + 4);
    decoded.resize(static_cast<size_t>(width * height));
    writeBmpPicture(st, "SCRN" + zeroPadded(index, 3) + ".BMP", width, height, decoded);
}

// The bytes the object at that offset makes: a frame's bitmap, a palette or a picture's bitmap
// (0 for one the export will stop at).
int64_t objectOutputSize(RunState& st, int64_t at) {
    ByteFile& in = st.slot(kGameSlot);
    const int64_t bitmapHeader = kBmpHeaderSize;
    if (in.byteAt(at) == 'A' && in.byteAt(at + 1) == 'N')
        return in.holds(at, kAnimatedStream) && in.u16At(at + kAnimatedLengthField) != 0 ? bitmapHeader + kFrameBytes : 0;
    try {
        st.ReadPos = at + 1;
        const Bytes decoded = decodeBlockAtReadPos(st).out;
        if (decoded.size() == static_cast<size_t>(kVgaPaletteSize)) return kVgaPaletteSize;
        const int64_t width = decoded.size() >= 4 ? static_cast<int16_t>(getU16(decoded.data())) : -1;
        const int64_t height = decoded.size() >= 4 ? static_cast<int16_t>(getU16(decoded.data() + 2)) : -1;
        return width >= 0 && height >= 0 ? bitmapHeader + bmpStride(width) * height : 0;
    } catch (const RunError&) {
        return 0;  // a block the export stops at
    }
}

// Refuses a movie whose object table points many times at the same object: what the repeats would
// write, before anything is written.
void checkObjectOutput(RunState& st) {
    ByteFile& in = st.slot(kGameSlot);
    const int64_t graphics = static_cast<int32_t>(in.u32At(kMovieGraphicsField));
    if (!in.holds(graphics, 6)) return;  // the export stops there with its own message
    const int64_t objects = (static_cast<int32_t>(in.u32At(graphics + 2)) - graphics - 2) / 4;
    OffsetTable table(in, graphics + 2);
    std::unordered_map<int64_t, int64_t> uses;
    for (int64_t f = 0; f < objects; ++f) {
        const std::optional<int64_t> at = table.entry(f);
        if (!at) break;
        ++uses[*at];
    }
    int64_t repeated = 0;
    for (const auto& [at, n] : uses)
        if (n > 1 && in.holds(at, 2)) repeated += (n - 1) * objectOutputSize(st, at);
    checkOutputBound(st, in.length(), repeated, repeated);
}

}  // namespace

void decodeFrameStream(const Bytes& s, int64_t length, Bytes& frame) {
    frame.assign(static_cast<size_t>(kFrameBytes), 0);
    size_t pos = 0, i = 0;
    const size_t end = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(s.size())));
    auto at = [&](size_t k) -> uint8_t { return k < s.size() ? s[k] : 0; };
    auto put = [&](size_t n, const uint8_t* from, uint8_t fill) {
        n = std::min(n, frame.size() - pos);
        if (from)
            std::copy_n(from, n, frame.begin() + static_cast<std::ptrdiff_t>(pos));
        else
            std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(pos), n, fill);
        pos += n;
    };
    while (i < end && pos < frame.size()) {
        const uint8_t c = s[i];
        if (c <= 63) {
            const size_t n = std::min<size_t>(c + 1u, s.size() - std::min(s.size(), i + 1));
            put(n, s.data() + i + 1, 0);
            if (n < c + 1u) put(c + 1u - n, nullptr, 0);  // operands past what was read are 0
            i += c + 2u;
        } else if (c <= 126) {
            put(c - 63u, nullptr, at(i + 1));
            i += 2;
        } else if (c == 127) {
            put(at(i + 1) | at(i + 2) << 8, nullptr, at(i + 3));
            i += 4;
        } else if (c <= 254) {
            put(c - 127u, nullptr, kSkipByte);
            i += 1;
        } else {
            put(at(i + 1) | at(i + 2) << 8, nullptr, kSkipByte);
            i += 3;
        }
    }
}

void resolveSkipBytes(Bytes& frame) {
    // Row by row, each row final before the next; a select without a branch, which the compiler
    // turns into vector code.
    const size_t w = static_cast<size_t>(kFrameWidth);
    for (size_t row = w; row + w <= frame.size(); row += w) {
        uint8_t* cur = frame.data() + row;
        const uint8_t* up = cur - w;
        for (size_t x = 0; x < w; ++x) {
            const uint8_t skip = static_cast<uint8_t>(-(cur[x] == kSkipByte));  // 0xFF where the pixel above shows
            cur[x] = static_cast<uint8_t>((cur[x] & ~skip) | (up[x] & skip));
        }
    }
}

void exportMovieFile(RunState& st) {
    st.con.line("Reading movie...");
    checkObjectOutput(st);
    st.WorkDir = st.FileName.substr(0, st.FileName.size() - 4);
    st.enterWorkDir();
    ByteFile& in = st.slot(kGameSlot);
    const int64_t graphics = static_cast<int32_t>(in.u32At(kMovieGraphicsField));
    const int64_t pages = in.s16At(kMoviePageCountField);
    st.con.line(Console::number(static_cast<double>(pages)) + "pages found...");

    OffsetTable pageTable(in, kMoviePageTable);
    for (int64_t c = 0; c < pages; ++c) {
        const std::optional<int64_t> start = pageTable.entry(c);
        const std::optional<int64_t> end = c + 1 < pages ? pageTable.entry(c + 1) : std::optional<int64_t>(graphics);
        if (!start || !end || !in.holds(*start, *end - *start))
            stop(st, "Page " + zeroPadded(c, 3) + " lies outside the movie file!");
        st.con.line("Extracting page from" + hexText(*start + 1) + " to " + hexText(*end + 1));
        ByteFile& out = st.createAndOpen("PAGE" + zeroPadded(c, 3) + ".BIN", kOutSlot);
        copyRange(in, *start, *end, out);
        st.close(kOutSlot);
    }

    if (!in.holds(graphics, 2)) stop(st, "The graphics section lies outside the movie file!");
    st.con.line(Console::number(static_cast<double>(in.s16At(graphics))) + "graphics found...");
    OffsetTable objectTable(in, graphics + 2);
    const int64_t objects = (static_cast<int32_t>(in.u32At(graphics + 2)) - graphics - 2) / 4;
    st.con.line("Extracting" + Console::number(static_cast<double>(objects)) + " graphics objects...");

    st.BmpPalette = greyRamp();
    FrameBuffers buffers;
    for (int64_t f = 0; f < objects; ++f) {
        const int64_t at = objectTable.entry(f).value_or(-1);
        if (!in.holds(at, 2)) stop(st, "Object " + zeroPadded(f, 3) + " lies outside the movie file!");
        if (in.byteAt(at) == 'A' && in.byteAt(at + 1) == 'N')
            exportAnimatedScreen(st, f, at, buffers);
        else
            exportBlockObject(st, f, at);
    }
    st.closeAll();
}

}  // namespace qx
