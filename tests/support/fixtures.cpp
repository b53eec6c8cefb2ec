/*
 * Builds repeatable test inputs from arithmetic alone, so the same arguments give the same bytes
 * on every run.
 */
#include "tests/support/fixtures.h"

#include <algorithm>

namespace qxtest {

Bytes placePixels(int width, int height, int seed) {
    Bytes px(static_cast<size_t>(width) * static_cast<size_t>(height));
    // The second % 250 brings a negative remainder back into 0..249: seed -1 at (0, 0) gives -31,
    // then 219, so the pixel is 220.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(1 + ((seed * 31 + x * 7 + y * 13) % 250 + 250) % 250);
    return px;
}

Bytes tilesetFile(int groups, const std::function<Bytes(int group, int tile)>& tile, const Bytes& tail) {
    Bytes f = cat({literalBlock(testVgaPalette(0)), literalBlock(testVgaPalette(1)), literalBlock(testVgaPalette(2))});
    for (int g = 0; g < groups; ++g) {
        f.insert(f.end(), {'o', 'k'});
        for (int t = 0; t < 60; ++t) {
            const Bytes block = literalBlock(tile(g, t));
            f.insert(f.end(), block.begin(), block.end());
        }
    }
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}

// The cap at 4 keeps the size from going below zero: one group gives 6 blanks, four or more give
// none.
Bytes tilesetTail(int groups) { return Bytes(static_cast<size_t>(8 - 2 * std::min(groups, 4)), ' '); }

Bytes noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (uint8_t& v : b) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the lowest bits of such a generator repeat after short
        // periods.
        v = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

}  // namespace qxtest
