/*
 * Turns a game palette into the BMP colour table that later exports write. askPaletteFile loads
 * the chosen file's palette into RleOut, and buildBmpPalette moves it from there into
 * st.BmpPalette. The game slot is borrowed for this, so the input file is opened again at the end.
 */
#include "codecs/palette.h"

#include "codecs/bmp.h"
#include "codecs/bmp_reader.h"
#include "codecs/rle.h"
#include "platform/failure.h"
#include "run/file_errors.h"
#include "run/state.h"

namespace qx {

void buildBmpPalette(RunState& st) {
    if (st.RleOut.size() < static_cast<size_t>(kVgaPaletteSize)) stopConversion(st, OpenFiles::Drop, {}, "Palette length error!");
    Bytes table(static_cast<size_t>(kBmpTableSize));
    for (size_t e = 0; e < 256; ++e) {
        const uint8_t* rgb = st.RleOut.data() + 3 * e;
        // 64 * 4 would wrap to 0 in a byte, while 63 * 4 = 252 fits and divides back to 63.
        if (rgb[0] > 63 || rgb[1] > 63 || rgb[2] > 63) failConversion("palette value above 63");
        table[4 * e + 0] = static_cast<uint8_t>(rgb[2] * 4);
        table[4 * e + 1] = static_cast<uint8_t>(rgb[1] * 4);
        table[4 * e + 2] = static_cast<uint8_t>(rgb[0] * 4);
        table[4 * e + 3] = 0;
    }
    st.RleOut.erase(st.RleOut.begin(), st.RleOut.begin() + kVgaPaletteSize);
    // Assigned only after all 256 entries have passed the range check.
    st.BmpPalette = std::move(table);
}

void askPaletteFile(RunState& st, const std::string& defaultName, int blocksToSkip, const std::string& description) {
    st.closeAll();
    st.con.line("Please input name of " + description + " file to use for palette;");
    st.con.line("If none, " + defaultName + " will be used instead.");
    std::string name = st.con.ask("");
    if (name.empty()) name = defaultName;
    auto length = st.existingLength(name);
    if (!length || *length == 0) stopConversion(st, OpenFiles::Close, {}, "File not found!");
    st.openExisting(kGameSlot, name);
    st.ReadPos = 1;
    // A file of exactly the palette's size is taken as raw colours; another length is read as RLE
    // blocks.
    if (*length == kVgaPaletteSize) {
        st.RleOut = st.slot(kGameSlot).read(0, kVgaPaletteSize);
    } else {
        for (int i = 0; i < blocksToSkip; ++i) skipRleBlock(st);
        decodeRleBlock(st);
    }
    buildBmpPalette(st);
    st.closeAll();
    openBitmap(st, kGameSlot, st.InputPath);
    // Reading restarts at the first byte, so an earlier position in the input is lost.
    st.ReadPos = 1;
}

}  // namespace qx
