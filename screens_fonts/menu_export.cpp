// Menu export: every picture of MENU.000 as an 8-bit BMP in the folder MENU. The image rows are taken
// from the decoded block in memory, whatever its size.
#include <string>

#include "codecs/bmp_writer.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "screens_fonts/menu.h"

namespace qx {

std::string episodeBoxName(int box) { return "EP" + zeroPadded(box, 2) + ".BMP"; }

namespace {

struct MenuReader {
    RunState& st;
    int64_t blocks;    // blocks counted in the file
    int64_t next = 1;  // the next block, counted from 1

    bool more() const { return next <= blocks; }
    // The next block decoded; a file that has no more ends the run with a message naming what is missing.
    Bytes take(const std::string& what) {
        if (!more()) stopConversion(st, OpenFiles::Drop, {"The menu file ends before " + what + "!"});
        ++next;
        return decodeBlockAtReadPos(st).out;
    }
    // The palette of the group `what` opens, also written as the palette files named after it.
    void palette(const std::string& what) {
        st.RleOut = take("the palette of " + what);
        buildBmpPalette(st, st.FileName);
        writePaletteFiles(st, what.substr(0, what.size() - 4));
    }
    void picture(const std::string& name, int64_t width, int64_t height) {
        Bytes rows = take(name);
        rows.resize(static_cast<size_t>(width * height), 0);
        writeBmpPicture(st, name, width, height, rows);
    }
};

// Whether the second main screens are there: the sixth block is no palette then.
bool hasSecondScreens(RunState& st, int64_t blocks) {
    if (blocks < kSecondScreensProbe) return false;
    st.ReadPos = 1;
    for (int64_t b = 1; b < kSecondScreensProbe; ++b) skipRleBlock(st);
    const bool palette = decodeBlockAtReadPos(st).out.size() == static_cast<size_t>(kVgaPaletteSize);
    st.ReadPos = 1;
    return !palette;
}

}  // namespace

void exportMenuFile(RunState& st) {
    st.ReadPos = 1;
    const int64_t blocks = countRleBlocks(st);
    st.con.line("Exporting menu;" + Console::number(static_cast<double>(blocks)) + " segments detected...");
    const bool second = hasSecondScreens(st, blocks);
    st.ReadPos = 1;
    st.WorkDir = "MENU";
    st.enterWorkDir();

    MenuReader menu{st, blocks};
    for (const std::string prefix : {"SCR", "XMSSCR"}) {
        if (prefix == "XMSSCR" && !second) break;
        menu.palette(prefix + "1.BMP");
        for (const char* s : {"1", "2"}) {
            const std::string name = prefix + s + ".BMP";
            st.con.line("Writing " + name);
            menu.picture(name, kScreenWidth, kScreenHeight);
        }
    }
    menu.palette("DIFF.BMP");
    st.con.line("Writing DIFF.BMP");
    menu.picture("DIFF.BMP", kScreenWidth, kScreenHeight);

    menu.palette(episodeBoxName(1));
    st.con.line("Writing episode screens");
    for (int k = 1; k <= kMaxBoxes && (k == 1 || menu.more()); ++k) menu.picture(episodeBoxName(k), kBoxWidth, kBoxHeight);
    st.closeAll();
}

}  // namespace qx
