/*
 * Builds 8-bit bottom-up BMPs, as bytes in memory or as a file in kOutSlot. A picture takes one of
 * two paths: createBmp8 lays down a file at its full length and writeBmpRows then fills in the
 * pixels and closes it, or writeBmpPicture has bmp8Bytes build the whole file and writes it at
 * once. Both paths take the colours from st.BmpPalette, which must be set beforehand, and both
 * leave the padding per row in st.Spill.chunks.
 */
#include "codecs/bmp_writer.h"

#include <algorithm>
#include <cstring>

#include "run/state.h"
#include "platform/failure.h"
#include "run/le.h"

namespace qx {

namespace {

// Offsets 0 to 31 of the writer's header; 32 to 53 stay 0.
void writerHeader(uint8_t* h, int64_t width, int64_t height) {
    // The fields left at zero count too: compression 0 marks the pixels as uncompressed.
    std::memset(h, 0, kBmpPaletteOffset);
    h[0] = 'B';
    h[1] = 'M';
    // Width 5 and height 3 give a stride of 8 and a size of 1078 + 3 * 8 = 1102.
    putU32(h + kBmpFileSizeField, static_cast<uint32_t>(kBmpHeaderSize + height * bmpStride(width)));
    putU32(h + kBmpDataOffsetField, static_cast<uint32_t>(kBmpHeaderSize));
    putU32(h + kBmpInfoSizeField, static_cast<uint32_t>(kBmpInfoHeaderSize));
    putU32(h + kBmpWidthField, static_cast<uint32_t>(width));
    putU32(h + kBmpHeightField, static_cast<uint32_t>(height));  // positive: bottom-up
    putU16(h + kBmpPlanesField, 1);
    putU16(h + kBmpBitsField, 8);
}

}  // namespace

int64_t createBmp8(RunState& st, int64_t width, int64_t height, const std::string& name) {
    if (width < 0 || height < 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) failConversion("bad bitmap size");
    ByteFile& f = st.createAndOpen(name, kOutSlot);
    uint8_t h[kBmpPaletteOffset];
    writerHeader(h, width, height);
    f.write(0, h, 32);  // offsets 32 to 53 are left unwritten and read as 0
    f.write(kBmpPaletteOffset, st.BmpPalette);
    int64_t padding = bmpStride(width) - width;
    const uint8_t zero = 0;
    // Writing the last padded row's final byte stretches the file to its full length, from which
    // writeBmpRows counts its offsets back.
    f.write(kBmpHeaderSize + height * (width + padding) - 1, &zero, 1);
    st.Spill.chunks = padding;
    st.Spill.stream = false;
    return padding;
}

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
        // Zeroing every piece gives the padding its 0 bytes and clears the rows of the piece
        // before.
        piece.assign(static_cast<size_t>(rows * stride), 0);
        for (int64_t r = 0; r < rows; ++r) {
            int64_t k = height - 1 - (fileRow + r);  // image row, 0 = top
            uint8_t* dst = piece.data() + r * stride;
            if (source == 0) {
                int64_t from = k * rowStride;
                // RleOut may end early: a row cut short keeps zeros after its data, and one wholly
                // past the end (have <= 0) stays 0.
                int64_t have = static_cast<int64_t>(st.RleOut.size()) - from;
                if (have > 0) std::memcpy(dst, st.RleOut.data() + from, static_cast<size_t>(std::min(have, width)));
            } else {
                // Spilled rows lie width bytes apart, whatever paddedRows says.
                st.slot(kSpillSlot).read(k * width + source - 1, dst, width);
            }
        }
        // Rows written into file row (height - 1 - k): offset fileLength - (k + 1) * stride.
        int64_t offset = fileLength - (height - fileRow) * stride;
        // With height 3, stride 8 and length 1102, the first piece goes to 1102 - 3 * 8 = 1078,
        // the start of the pixels.
        out.write(offset, piece);
    }
    if (source > 0) st.close(kSpillSlot);
    st.close(kOutSlot);
}

void writeBmpPicture(RunState& st, const std::string& name, int64_t width, int64_t height, const Bytes& topDownRows) {
    if (width < 0 || height < 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) failConversion("bad bitmap size");
    // bmp8Bytes copies width bytes for each row without looking at the buffer's size, so a short
    // one must be stopped here.
    if (static_cast<int64_t>(topDownRows.size()) < width * height) failConversion("picture shorter than its size");
    // The whole file in one piece: one write, where the pre-sized file would take a seek per part.
    st.createAndOpen(name, kOutSlot).write(0, bmp8Bytes(width, height, st.BmpPalette, topDownRows));
    st.Spill.chunks = bmpStride(width) - width;
    st.Spill.stream = false;
    st.close(kOutSlot);
}

Bytes bmp8Bytes(int64_t width, int64_t height, const Bytes& colourTable, const Bytes& topDownRows) {
    const int64_t stride = bmpStride(width);
    Bytes out(static_cast<size_t>(kBmpHeaderSize + stride * height), 0);
    writerHeader(out.data(), width, height);
    // A shorter table leaves the remaining entries black.
    std::memcpy(out.data() + kBmpPaletteOffset, colourTable.data(), std::min<size_t>(colourTable.size(), 1024));
    if (topDownRows.empty()) return out;  // pixels all 0
    for (int64_t y = 0; y < height && width > 0; ++y)
        std::memcpy(out.data() + kBmpHeaderSize + (height - 1 - y) * stride, topDownRows.data() + y * width,
                    static_cast<size_t>(width));
    return out;
}

}  // namespace qx
