// Level loading image import: a 64 x 55 bitmap and a typed name become PLANET.0dd again. The rebuilt
// file replaces the older one only when the run ends normally.
#include <optional>
#include <string>

#include "codecs/bmp_reader.h"
#include "codecs/palette.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "screens_fonts/planet.h"

namespace qx {

namespace {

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
    ByteFile& out = st.createGameOutput(outName, kOutSlot);

    std::string name = upperCase(st.con.ask("Planet's name"));
    if (name.empty()) name = "PLANET";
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
