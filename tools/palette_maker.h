#pragma once
// The gradient palette "PALETTE.BMP": an 8-bit BMP of 32 x 256 pixels in the current directory whose
// colour table is the new palette; image row y (0 = top) shows colour y across its 32 pixels.
// The palette repeats one band of 2 * floor(W) entries: channel value step * i + start for
// i = 1, 2, ... up to the bandwidth W (rising), then i = W, W - 1, ... down to 1 (falling), where
// step = ((end - start) * 2 + 2) / W; each value limited to 0..63 and rounded halves to even.
#include <array>

#include "run/byte_file.h"

namespace qx {

class RunState;

inline constexpr int kPaletteImageWidth = 32;
inline constexpr int kPaletteImageHeight = 256;

// A typed colour number: rounded halves to even, then modulo 64 keeping its sign (70 gives 6, -1 stays -1).
int reduceColour(double typed);
// A typed bandwidth less its rounded value modulo 2 (an odd integer moves 1 towards 0), then at least 2;
// a fraction stays.
float reduceBandwidth(double typed);
// The 768 bytes (red, green, blue) of the palette for reduced colours and bandwidth.
Bytes gradientPalette(const std::array<int, 3>& start, const std::array<int, 3>& end, float bandwidth);

void makeGradientPalette(RunState& st);

}  // namespace qx
