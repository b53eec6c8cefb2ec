#include "codecs/bmp_reader.h"

#include "codecs/bmp_writer.h"

#include <algorithm>
#include <cstring>

#include "run/state.h"
#include "platform/failure.h"

namespace qx {

bool openBitmap(RunState& st, int slot, const std::string& name) {
    if (!st.openExisting(slot, name)) return false;
    if (auto canonical = bmp8InWriterForm(st.slot(slot))) st.putInSlot(slot, ByteFile::memory(std::move(*canonical)));
    return true;
}

void refuseNot256Colour(RunState& st) {
    st.con.line("Bitmap is not 256 color!");
    st.con.line("Please convert it to 8 bit format!");
    endProgram(kEndError);
}

void checkBmp8(RunState& st) {
    ByteFile& f = st.slot(kGameSlot);
    if (f.byteAt(11) != 4) refuseNot256Colour(st);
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

std::optional<Bytes> bmp8InWriterForm(ByteFile& f) {
    const int64_t length = f.length();
    if (length < 26 || f.byteAt(0) != 'B' || f.byteAt(1) != 'M') return std::nullopt;
    const int64_t dataOffset = f.u32At(kBmpDataOffsetField);
    const int64_t infoSize = f.u32At(kBmpInfoSizeField);
    int64_t width, height, bpp, compression = 0, colours = 0, entrySize = 4;
    if (infoSize == kBmpCoreHeaderSize) {  // the old core header: 16-bit sizes, 3-byte colour entries
        width = f.u16At(kBmpCoreWidthField);
        height = f.s16At(kBmpCoreHeightField);
        bpp = f.u16At(kBmpCoreBitsField);
        entrySize = 3;
    } else if (infoSize >= kBmpInfoHeaderSize && infoSize <= 256) {
        width = static_cast<int32_t>(f.u32At(kBmpWidthField));
        height = static_cast<int32_t>(f.u32At(kBmpHeightField));
        bpp = f.u16At(kBmpBitsField);
        compression = f.u32At(kBmpCompressionField);
        colours = f.u32At(kBmpColoursUsedField);
    } else {
        return std::nullopt;
    }
    if (bpp != 8 || (compression != 0 && compression != 1) || width <= 0 || height == 0) return std::nullopt;
    if (compression == 1 && height < 0) return std::nullopt;  // RLE8 is always stored bottom-up
    if (infoSize == kBmpInfoHeaderSize && compression == 0 && height > 0 && dataOffset == kBmpHeaderSize) return std::nullopt;

    const bool topDown = height < 0;
    const int64_t rows = topDown ? -height : height;
    const int64_t pixels = width * rows;
    if (pixels > (int64_t{1} << 30)) return std::nullopt;

    // Colour table: the entries the header declares (none declared: all 256), which must lie before the
    // pixels; entries past the declared ones are black. A gap between table and pixels is allowed.
    const int64_t tableOffset = kBmpFileHeaderSize + infoSize;
    if (colours <= 0 || colours > 256) colours = 256;
    if (dataOffset < tableOffset + colours * entrySize) return std::nullopt;
    Bytes table(static_cast<size_t>(kBmpTableSize), 0);
    for (int64_t e = 0; e < colours; ++e) {
        uint8_t bgr[4];
        f.read(tableOffset + e * entrySize, bgr, 3);
        std::memcpy(table.data() + 4 * e, bgr, 3);
    }

    // The file must be able to hold the picture before anything is allocated for it.
    const int64_t codesLength = length - dataOffset;
    if (compression == 0 && dataOffset + bmpStride(width) * rows > length) return std::nullopt;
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
                i += v + (v & 1);
            }
        }
    }
    return bmp8Bytes(width, rows, table, image);
}

}  // namespace qx
