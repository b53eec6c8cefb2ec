// The tile mask (segment D) as a black-and-white image of 10 tiles a row, and back.
#include <algorithm>
#include <array>

#include "codecs/bmp_writer.h"
#include "codecs/bmp_reader.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "tiles_levels/level.h"
#include "tiles_levels/tileset.h"

namespace qx {

namespace {

constexpr int kMaskTileColumns = 10;
constexpr int kMaskTileRows = kMaskTiles / kMaskTileColumns;  // 24
constexpr int kBlock = 4;                                     // pixels per mask bit, each way
// The import samples image column 32l + 4d + 2 of row 32g + 4r + 1; the lowest sampled row is 765,
// so a bitmap must hold at least 766 rows of 320 pixels after its header.
constexpr int kSampleColumn = 2;
constexpr int kSampleRow = 1;
constexpr int64_t kSampledRows = kTileSide * (kMaskTileRows - 1) + kBlock * 7 + kSampleRow + 1;
constexpr int64_t kMinMaskBitmapLength = kBmpHeaderSize + kMaskImageWidth * kSampledRows;

constexpr uint8_t kMaskGrey = 128;  // the table value of entries 128 to 255

// Black for set bits (0 to 126), white for clear bits (127), grey above.
Bytes maskPalette() {
    Bytes p(static_cast<size_t>(kVgaPaletteSize), 0);
    for (size_t e = 0; e < 256; ++e) {
        uint8_t v = e < kMaskClear ? 0 : e == kMaskClear ? 63 : 32;
        std::fill_n(p.begin() + 3 * e, 3, v);
    }
    return p;
}

// The mask bit a colour of the bitmap's table shows: clear (0) for white as the export draws it (252
// each) or any colour lighter than the grey of the unused entries (128 each), else set (1). Deciding
// by colour, not by index, reads a mask whose editor renumbered the colours as it shows.
std::array<uint8_t, 256> maskBits(ByteFile& bitmap) {
    const Bytes table = bitmap.read(kBmpPaletteOffset, kBmpTableSize);
    std::array<uint8_t, 256> bit{};
    for (size_t e = 0; e < 256; ++e)
        bit[e] = table[4 * e] > kMaskGrey && table[4 * e + 1] > kMaskGrey && table[4 * e + 2] > kMaskGrey ? 0 : 1;
    return bit;
}

// The 1920 mask bytes that the bitmap's sampled pixels give: a bit is set unless its pixel is white.
// Rows are counted from the end of the file, 320 pixels each; only the sampled rows are read.
Bytes sampleMask(ByteFile& bitmap) {
    const std::array<uint8_t, 256> bit = maskBits(bitmap);
    const int64_t length = bitmap.length();
    Bytes mask(static_cast<size_t>(kTileMaskBytes));
    uint8_t row[kMaskImageWidth];
    for (int g = 0; g < kMaskTileRows; ++g)
        for (int r = 0; r < 8; ++r) {
            const int64_t y = kTileSide * g + kBlock * r + kSampleRow;  // from the top
            bitmap.read(length - kMaskImageWidth * (y + 1), row, kMaskImageWidth);
            for (int l = 0; l < kMaskTileColumns; ++l) {
                unsigned byte = 0;  // the first sample is the high bit; shifts, no branches
                for (int d = 0; d < 8; ++d) byte = byte << 1 | bit[row[kTileSide * l + kBlock * d + kSampleColumn]];
                mask[static_cast<size_t>(8 * (kMaskTileColumns * g + l) + r)] = static_cast<uint8_t>(byte);
            }
        }
    return mask;
}

}  // namespace

void appendRange(ByteFile& from, int64_t begin, int64_t end, ByteFile& to) {
    constexpr int64_t kPiece = 1 << 16;
    for (int64_t at = begin; at < end; at += kPiece) to.append(from.read(at, std::min(kPiece, end - at)));
}

void exportLevelMask(RunState& st) {
    st.con.line("Extracting level-tileset mask...");
    st.RleOut = maskPalette();
    buildBmpPalette(st);
    st.ReadPos = kTileMapOffset + 1;
    skipRleBlock(st);  // B, the tile map
    skipRleBlock(st);  // C
    Bytes mask = decodeBlockAtReadPos(st).out;
    mask.resize(static_cast<size_t>(kTileMaskBytes), 0);  // missing tiles have no bit set

    const std::string stem = "LMASK" + midChars(st.FileName, 5, 1) + midChars(st.FileExt, 2, 2);
    // Each mask row gives one 320-pixel line, shown four times.
    Bytes pixels(static_cast<size_t>(kMaskImageWidth * kMaskImageHeight));
    for (int g = 0; g < kMaskTileRows; ++g)
        for (int r = 0; r < 8; ++r) {
            Bytes line;
            line.reserve(static_cast<size_t>(kMaskImageWidth));
            for (int l = 0; l < kMaskTileColumns; ++l) {
                const uint8_t bits = mask[static_cast<size_t>(8 * (kMaskTileColumns * g + l) + r)];
                for (int b = 7; b >= 0; --b) line.insert(line.end(), kBlock, (bits >> b) & 1 ? kMaskSet : kMaskClear);
            }
            for (int k = 0; k < kBlock; ++k) {
                const int64_t imageRow = kTileSide * g + kBlock * r + k;
                std::copy(line.begin(), line.end(), pixels.begin() + imageRow * kMaskImageWidth);
            }
        }
    writeBmpPicture(st, stem + ".BMP", kMaskImageWidth, kMaskImageHeight, pixels);
    writePaletteFiles(st, stem);
    st.closeAll();
}

void importLevelMask(RunState& st) {
    st.closeAll();
    // The bitmap is read and checked before the level file is looked at.
    openBitmap(st, kGameSlot, st.InputPath, BitmapBounds{kMaskImageWidth, kMaskImageHeight, kMaskImageWidth * kMaskImageHeight});
    ByteFile& bitmap = st.slot(kGameSlot);
    // A BMP of another bit depth (an editor's true-colour save) would give meaningless mask bits.
    requireBmp8(st, bitmap, st.InputPath);
    if (bitmap.length() < kMinMaskBitmapLength) {
        stopConversion(st, OpenFiles::Drop,
                       {"Mask bitmap " + st.InputPath + " is too short: it must be the 320x768 image of the mask export!"},
                       "Please check and try again");
    }
    const Bytes mask = sampleMask(st.slot(kGameSlot));
    st.close(kGameSlot);

    std::string level = "LEVEL" + midChars(st.FileName, 5, 1) + ".0" + midChars(st.FileName, 6, 2);
    st.con.line("Please enter level to import mask into (E.g LEVEL1.004);");
    st.con.line("if none then the default " + level + " will be used.");
    std::string answer = st.con.ask("");
    if (!answer.empty()) level = answer;
    if (!st.hasContent(level)) stopConversion(st, OpenFiles::Drop, {}, "File not found!");

    st.con.line("Importing level mask...");
    // The older level is read while the new one is written beside it; it is replaced at the end.
    st.openExisting(kGameSlot, level);
    ByteFile& older = st.slot(kGameSlot);
    ByteFile& out = st.createGameOutput(level, kOutSlot);
    st.ReadPos = kTileMapOffset + 1;
    skipRleBlock(st);  // B
    skipRleBlock(st);  // C
    appendRange(older, 0, st.ReadPos - 1, out);
    out.append(encodeRle(mask));
    skipRleBlock(st);  // the older D
    appendRange(older, st.ReadPos - 1, older.length(), out);
    st.closeAll();
}

}  // namespace qx
