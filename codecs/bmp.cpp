/*
 * Moves 8-bit pictures between game data and Windows bitmaps, in both directions. For output,
 * buildBmpPalette turns the 6-bit palette at the front of RleOut into BmpPalette, createBmp8
 * writes header and colour table and stretches the file to full length, and writeBmpRows fills in
 * the pixels and closes it; they have to run in that order, since each uses what the one before
 * left in the run state. For input, checkBmp8 brings a bitmap's colour table back to 6 bits in
 * RleIn, while bmp8InWriterForm rewrites other 8-bit layouts into the writer's own through
 * bmp8Bytes.
 */
#include "codecs/bmp.h"

#include <algorithm>
#include <cstring>

#include "codecs/rle.h"
#include "codecs/state.h"
#include "platform/failure.h"

namespace qx {

namespace {

// Low byte first, whatever the host's byte order: 0x0436 is stored as 36 04.
void putU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void putU32(uint8_t* p, uint32_t v) {
    putU16(p, v & 0xFFFF);
    putU16(p + 2, v >> 16);
}

// Offsets 0 to 31 of the writer's header; 32 to 53 stay 0.
void writerHeader(uint8_t* h, int64_t width, int64_t height) {
    // Clearing all 54 bytes first is what makes the fields not set below, compression among them,
    // read as 0.
    std::memset(h, 0, 54);
    h[0] = 'B';
    h[1] = 'M';
    putU32(h + 2, static_cast<uint32_t>(kBmpHeaderSize + height * bmpStride(width)));  // file size
    putU32(h + 10, static_cast<uint32_t>(kBmpHeaderSize));                              // pixel data offset
    putU32(h + 14, 40);                                                                 // info header size
    putU32(h + 18, static_cast<uint32_t>(width));                                       // width
    putU32(h + 22, static_cast<uint32_t>(height));                                      // height, bottom-up
    putU16(h + 26, 1);                                                                  // planes
    putU16(h + 28, 8);                                                                  // bits per pixel
}

}  // namespace

// Consumes the 768 palette bytes from the front of RleOut, so pixels decoded along with them then
// start at index 0. A second call would take the next 768 bytes as a palette.
void buildBmpPalette(RunState& st) {
    if (st.RleOut.size() < static_cast<size_t>(kVgaPaletteSize)) st.con.pauseThenEnd("Palette length error!", kEndError);
    Bytes table(1024);
    for (size_t e = 0; e < 256; ++e) {
        const uint8_t* rgb = st.RleOut.data() + 3 * e;
        // 63 * 4 = 252 still fits a byte, while 64 * 4 = 256 would wrap round to 0.
        if (rgb[0] > 63 || rgb[1] > 63 || rgb[2] > 63) failConversion("palette value above 63");
        // Bitmap colour entries are blue, green, red, 0, so the game's red, green, blue order is
        // reversed here.
        table[4 * e + 0] = static_cast<uint8_t>(rgb[2] * 4);
        table[4 * e + 1] = static_cast<uint8_t>(rgb[1] * 4);
        table[4 * e + 2] = static_cast<uint8_t>(rgb[0] * 4);
        table[4 * e + 3] = 0;
    }
    st.RleOut.erase(st.RleOut.begin(), st.RleOut.begin() + kVgaPaletteSize);
    st.BmpPalette = std::move(table);
}

// Returns the padding bytes per row, 0 to 3: a width of 5 has a stride of 8 and gives 3. The
// output slot stays open for the rows.
int64_t createBmp8(RunState& st, int64_t width, int64_t height, const std::string& name) {
    if (width < 0 || height < 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) failConversion("bad bitmap size");
    ByteFile& f = st.createAndOpen(name, kOutSlot);
    uint8_t h[54];
    writerHeader(h, width, height);
    f.write(0, h, 32);
    f.write(kBmpPaletteOffset, st.BmpPalette);
    int64_t padding = bmpStride(width) - width;
    const uint8_t zero = 0;
    // One byte at the very last position gives the file its final length before any row exists;
    // writeBmpRows measures its offsets back from that end.
    f.write(kBmpHeaderSize + height * (width + padding) - 1, &zero, 1);
    st.Spill.chunks = padding;
    st.Spill.stream = false;
    return padding;
}

// A source of 0 takes the rows from RleOut; a positive one is the 1-based position of the first
// row in the spill slot. Only RleOut rows may be padded: spill rows are read exactly width bytes
// apart, whatever paddedRows says.
void writeBmpRows(RunState& st, int64_t width, int64_t height, int64_t source, bool paddedRows) {
    ByteFile& out = st.slot(kOutSlot);
    const int64_t stride = bmpStride(width);
    const int64_t rowStride = paddedRows ? stride : width;
    const int64_t fileLength = out.length();
    // Rows go out in file order (bottom image row first) in pieces of about 1 MB.
    const int64_t rowsPerPiece = std::max<int64_t>(1, (1 << 20) / std::max<int64_t>(stride, 1));
    Bytes piece;
    for (int64_t fileRow = 0; fileRow < height; fileRow += rowsPerPiece) {
        int64_t rows = std::min(rowsPerPiece, height - fileRow);
        piece.assign(static_cast<size_t>(rows * stride), 0);
        for (int64_t r = 0; r < rows; ++r) {
            int64_t k = height - 1 - (fileRow + r);  // image row, 0 = top
            uint8_t* dst = piece.data() + r * stride;
            if (source == 0) {
                int64_t from = k * rowStride;
                int64_t have = static_cast<int64_t>(st.RleOut.size()) - from;
                // When RleOut ends early, the pixels it lacks keep the 0 that piece was filled
                // with.
                if (have > 0) std::memcpy(dst, st.RleOut.data() + from, static_cast<size_t>(std::min(have, width)));
            } else {
                st.slot(kSpillSlot).read(k * width + source - 1, dst, width);
            }
        }
        // Rows written into file row (height - 1 - k): offset fileLength - (k + 1) * stride.
        int64_t offset = fileLength - (height - fileRow) * stride;
        out.write(offset, piece);
    }
    if (source > 0) st.close(kSpillSlot);
    st.close(kOutSlot);
}

// Closes every open file, then reopens InputPath in the game slot with ReadPos at 1, so the caller
// must not rely on slots or a read position from before the call. RleOut is overwritten as well.
void askPaletteFile(RunState& st, const std::string& defaultName, int blocksToSkip, const std::string& description) {
    st.closeAll();
    st.con.line("Please input name of " + description + " file to use for palette;");
    st.con.line("If none, " + defaultName + " will be used instead.");
    std::string name = st.con.ask("");
    if (name.empty()) name = defaultName;
    auto length = st.existingLength(name);
    if (!length || *length == 0) {
        st.closeAll();
        st.con.pauseThenEnd("File not found!", kEndError);
    }
    st.openExisting(kGameSlot, name);
    st.ReadPos = 1;
    // A file of exactly 768 bytes is taken as a raw palette; one of another length is read as RLE
    // blocks, with the palette after blocksToSkip of them.
    if (*length == kVgaPaletteSize) {
        st.RleOut = st.slot(kGameSlot).read(0, kVgaPaletteSize);
    } else {
        for (int i = 0; i < blocksToSkip; ++i) skipRleBlock(st);
        decodeRleBlock(st);
    }
    buildBmpPalette(st);
    st.closeAll();
    st.openBitmap(kGameSlot, st.InputPath);
    st.ReadPos = 1;
}

void refuseNot256Colour(RunState& st) {
    st.con.line("Bitmap is not 256 color!");
    st.con.line("Please convert it to 8 bit format!");
    endProgram(kEndError);
}

void checkBmp8(RunState& st) {
    ByteFile& f = st.slot(kGameSlot);
    // Byte 11 is the second byte of the pixel data offset. With 54 header bytes and 256 four-byte
    // colours that offset is 1078, or 0x0436, hence the 4; a bitmap without a table starts its
    // pixels at 54 and has 0 here.
    if (f.byteAt(11) != 4) refuseNot256Colour(st);
    Bytes table = f.read(kBmpPaletteOffset, 1030);
    st.RleIn.resize(kVgaPaletteSize);
    for (size_t e = 0; e < 256; ++e) {
        // Undoes the scaling of buildBmpPalette: 252 gives 63 again. The low two bits are dropped,
        // so 255 also gives 63.
        st.RleIn[3 * e + 0] = table[4 * e + 2] / 4;  // red
        st.RleIn[3 * e + 1] = table[4 * e + 1] / 4;  // green
        st.RleIn[3 * e + 2] = table[4 * e + 0] / 4;  // blue
    }
}

// Expects width * height bytes in topDownRows, without padding. Colours missing from a short table
// stay black.
Bytes bmp8Bytes(int64_t width, int64_t height, const Bytes& colourTable, const Bytes& topDownRows) {
    const int64_t stride = bmpStride(width);
    Bytes out(static_cast<size_t>(kBmpHeaderSize + stride * height), 0);
    writerHeader(out.data(), width, height);
    std::memcpy(out.data() + kBmpPaletteOffset, colourTable.data(), std::min<size_t>(colourTable.size(), 1024));
    for (int64_t y = 0; y < height; ++y)
        std::memcpy(out.data() + kBmpHeaderSize + (height - 1 - y) * stride, topDownRows.data() + y * width,
                    static_cast<size_t>(width));
    return out;
}

// An empty result means either that the file cannot be converted or that it already has the
// writer's layout, so the caller cannot tell the two apart from it.
std::optional<Bytes> bmp8InWriterForm(ByteFile& f) {
    const int64_t length = f.length();
    if (length < 26 || f.byteAt(0) != 'B' || f.byteAt(1) != 'M') return std::nullopt;
    const int64_t dataOffset = f.u32At(10);
    const int64_t infoSize = f.u32At(14);
    int64_t width, height, bpp, compression = 0, colours = 0, entrySize = 4;
    if (infoSize == 12) {  // the old core header: 16-bit sizes, 3-byte colour entries
        width = f.u16At(18);
        height = f.s16At(20);
        bpp = f.u16At(24);
        entrySize = 3;
    } else if (infoSize >= 40 && infoSize <= 256) {
        width = static_cast<int32_t>(f.u32At(18));
        height = static_cast<int32_t>(f.u32At(22));
        bpp = f.u16At(28);
        compression = f.u32At(30);
        colours = f.u32At(46);
    } else {
        return std::nullopt;
    }
    if (bpp != 8 || (compression != 0 && compression != 1) || width <= 0 || height == 0) return std::nullopt;
    if (compression == 1 && height < 0) return std::nullopt;  // RLE8 is always stored bottom-up
    // Already in the writer's form, so there is nothing to rebuild.
    if (infoSize == 40 && compression == 0 && height > 0 && dataOffset == kBmpHeaderSize) return std::nullopt;

    const bool topDown = height < 0;
    const int64_t rows = topDown ? -height : height;
    const int64_t pixels = width * rows;
    // Both sides come from 32-bit fields at most, so their product cannot overflow 64 bits before
    // this limit is tested.
    if (pixels > (int64_t{1} << 30)) return std::nullopt;

    // Colour table: the file's entries, missing ones black.
    const int64_t tableOffset = 14 + infoSize;
    if (colours <= 0 || colours > 256) colours = 256;
    // A short table ends where the pixels begin: a core header with its table at 26 and pixels at
    // 74 has (74 - 26) / 3 = 16 entries.
    if (dataOffset > tableOffset) colours = std::min(colours, (dataOffset - tableOffset) / entrySize);
    Bytes table(1024, 0);
    for (int64_t e = 0; e < colours; ++e) {
        uint8_t bgr[4];
        f.read(tableOffset + e * entrySize, bgr, 3);
        std::memcpy(table.data() + 4 * e, bgr, 3);
    }

    // The file must be able to hold the picture before anything is allocated for it.
    const int64_t codesLength = length - dataOffset;
    if (compression == 0 && dataOffset + bmpStride(width) * rows > length) return std::nullopt;
    // Two code bytes give at most 255 pixels, under 128 per byte; the extra megabyte leaves room
    // for pixels that are skipped rather than coded.
    if (compression == 1 && (codesLength <= 0 || pixels > codesLength * 128 + (1 << 20))) return std::nullopt;

    Bytes image(static_cast<size_t>(pixels), 0);  // top row first
    if (compression == 0) {
        const int64_t stride = bmpStride(width);
        for (int64_t k = 0; k < rows; ++k) {  // k: file row
            int64_t y = topDown ? k : rows - 1 - k;
            f.read(dataOffset + k * stride, image.data() + y * width, width);
        }
    } else {
        Bytes c = f.read(dataOffset, codesLength);
        int64_t x = 0, row = 0, i = 0;  // row: 0 = bottom
        auto put = [&](uint8_t v) {
            // Pixels past the right edge are dropped, but x still advances. Skipped pixels keep
            // colour 0.
            if (x < width && row < rows) image[static_cast<size_t>((rows - 1 - row) * width + x)] = v;
            ++x;
        };
        while (i + 1 < codesLength && row < rows) {
            uint8_t n = c[static_cast<size_t>(i)], v = c[static_cast<size_t>(i + 1)];
            i += 2;
            if (n > 0) {
                for (int k = 0; k < n; ++k) put(v);
            } else if (v == 0) {  // end of line
                x = 0;
                ++row;
            } else if (v == 1) {  // end of bitmap
                break;
            } else if (v == 2) {  // delta
                if (i + 1 >= codesLength) break;
                x += c[static_cast<size_t>(i)];
                row += c[static_cast<size_t>(i + 1)];
                i += 2;
            } else {  // absolute run of v bytes, padded to a whole word
                for (int k = 0; k < v && i + k < codesLength; ++k) put(c[static_cast<size_t>(i + k)]);
                // An absolute run of 3 bytes takes 4 in the file; without the pad byte the
                // following codes would be read one byte off.
                i += v + (v & 1);
            }
        }
    }
    return bmp8Bytes(width, rows, table, image);
}

}  // namespace qx
