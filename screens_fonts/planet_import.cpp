// Level loading image import: a 64 x 55 bitmap and a typed name (by default the one the export wrote
// beside the picture) become PLANET.0dd again. The rebuilt file replaces the older one only when the
// run ends normally.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "codecs/bmp_reader.h"
#include "codecs/palette.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "screens_fonts/planet.h"

namespace qx {

namespace {

// The default name: the first line of the text the export wrote beside the picture (PLANET03.TXT
// for PLANET03.BMP), upper case; "PLANET" when there is none.
std::string exportedName(RunState& st) {
    const std::string text = st.InputPath.substr(0, st.InputPath.size() - 4) + ".TXT";
    if (!st.openExisting(kSpillSlot, text)) return "PLANET";
    // A name longer than the byte can count is refused below whatever follows it.
    const std::vector<std::string> lines =
        listLines(st.slot(kSpillSlot).read(0, std::min<int64_t>(st.slot(kSpillSlot).length(), 1024)));
    st.close(kSpillSlot);
    return lines.empty() || lines[0].empty() ? "PLANET" : upperCase(lines[0]);
}

// The palette of the older level loading image, after its name.
std::optional<Bytes> olderPlanetPalette(RunState& st, const std::string& name) {
    constexpr int kOlderSlot = 4;
    if (!st.openExisting(kOlderSlot, name)) return std::nullopt;
    const int64_t n = st.slot(kOlderSlot).byteAt(kPlanetNameLengthOffset);
    st.close(kOlderSlot);
    return olderRawPalette(st, name, kPlanetNameOffset + n);
}

}  // namespace

void importPlanet(RunState& st) {
    // PLANET03.BMP (or PLAN-03.BMP): the two characters before the extension.
    const std::string outName = "PLANET.0" + midChars(st.InputPath, st.InputPath.size() - 6, 2);
    st.con.line("Importing level loading image " + outName);
    openBitmap(st, kGameSlot, st.InputPath, BitmapBounds{kPlanetWidth, kPlanetHeight, kPlanetPictureBytes});
    ByteFile& out = st.createGameOutput(outName, kOutSlot);

    std::string name = upperCase(st.con.ask("Planet's name"));
    if (name.empty()) name = exportedName(st);
    // A longer name makes a file the export refuses as too long.
    if (static_cast<int64_t>(name.size()) > kPlanetMaxName) {
        stopConversion(st, OpenFiles::Drop,
                       {"The planet's name is longer than " + std::to_string(kPlanetMaxName) + " characters!"},
                       "Please try a shorter name");
    }
    out.append(Bytes{' ', ' ', static_cast<uint8_t>(name.size())});
    out.append(Bytes(name.begin(), name.end()));

    // Its colours only reordered (or some left out), the picture keeps the order of the older file's palette.
    keepPaletteOrder(st, kGameSlot, olderPlanetPalette(st, outName));
    checkBmp8(st, st.InputPath);
    out.append(st.RleIn);
    ByteFile& bmp = st.slot(kGameSlot);
    const int64_t width = static_cast<int32_t>(bmp.u32At(kBmpWidthField));
    const int64_t height = static_cast<int32_t>(bmp.u32At(kBmpHeightField));
    if (width != kPlanetWidth || height != kPlanetHeight) {
        stopConversion(st, OpenFiles::Drop,
                       {"The level loading image must be 64x55, 256 color!",
                        "Bitmap " + st.InputPath + " is " + std::to_string(width) + "x" + std::to_string(height) + "."});
    }
    out.append(readBmpRowsTopDown(bmp, kPlanetWidth, kPlanetHeight));
    st.closeAll();
}

}  // namespace qx
