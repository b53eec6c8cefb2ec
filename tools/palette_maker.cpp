#include "tools/palette_maker.h"

#include "codecs/bmp_writer.h"
#include "codecs/palette.h"
#include "run/le.h"
#include "run/state.h"
#include "run/text.h"

namespace qx {

namespace {

// One channel of the entry for counter value i, in single precision as the palette is defined.
uint8_t channelValue(float step, float i, int start) {
    float v = static_cast<float>(static_cast<long double>(step) * i + start);
    if (v > 63) v = 63;
    if (v < 0) v = 0;
    return static_cast<uint8_t>(roundHalfEven(v));
}

}  // namespace

int reduceColour(double typed) { return static_cast<int>(roundToInt32(static_cast<float>(typed)) % 64); }

float reduceBandwidth(double typed) {
    float w = static_cast<float>(typed);
    w -= static_cast<float>(roundToInt32(w) % 2);
    return w < 2 ? 2.0f : w;
}

Bytes gradientPalette(const std::array<int, 3>& start, const std::array<int, 3>& end, float bandwidth) {
    std::array<float, 3> step{};
    for (size_t c = 0; c < 3; ++c) step[c] = static_cast<float>((end[c] - start[c]) * 2 + 2) / bandwidth;
    // The band repeated and cut to 256 entries: only those entries are made, so a bandwidth beyond
    // what a single-precision counter can count still ends at once.
    Bytes palette;
    auto entry = [&](float i) {
        for (size_t c = 0; c < 3; ++c) palette.push_back(channelValue(step[c], i, start[c]));
        return palette.size() < kVgaPaletteSize;
    };
    bool more = true;
    while (more) {
        for (float i = 1; more && i <= bandwidth; i += 1) more = entry(i);
        for (float i = bandwidth; more && i >= 1; i -= 1) more = entry(i);
    }
    return palette;
}

void makeGradientPalette(RunState& st) {
    Console& con = st.con;
    con.clearScreen();
    con.line("Start colors RGB (0-63), e.g, R: 40 G: 20 B: 10");
    con.line();
    std::array<double, 3> from{con.askNumber("R:"), con.askNumber("G:"), con.askNumber("B:")};
    con.line();
    con.line("End colors RGB (0-63), e.g, R: 10 G: 20 B: 40");
    con.line();
    std::array<double, 3> to{con.askNumber("R:"), con.askNumber("G:"), con.askNumber("B:")};
    con.line();
    const double typedBandwidth = con.askNumber("Bandwidth (Should be a power of 2):");

    std::array<int, 3> start{}, end{};
    for (size_t c = 0; c < 3; ++c) start[c] = reduceColour(from[c]), end[c] = reduceColour(to[c]);
    st.RleOut = gradientPalette(start, end, reduceBandwidth(typedBandwidth));
    buildBmpPalette(st);

    // File row r (the bottom row first) shows colour 255 - r.
    createBmp8(st, kPaletteImageWidth, kPaletteImageHeight, "PALETTE.BMP");
    Bytes pixels;
    for (int r = 0; r < kPaletteImageHeight; ++r) pixels.insert(pixels.end(), kPaletteImageWidth, static_cast<uint8_t>(255 - r));
    ByteFile& image = st.slot(kOutSlot);
    image.write(kBmpHeaderSize, pixels);
    Bytes size;
    appendU32(size, static_cast<uint32_t>(image.length()));
    image.write(2, size);
    st.close(kOutSlot);
}

}  // namespace qx
