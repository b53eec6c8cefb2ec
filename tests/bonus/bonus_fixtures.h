#pragma once
// Bonus tile files and their pictures built byte by byte for the bonus tests, without the code under
// test.
#include <cstring>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace qxtest::bonus {

using qxtest::Bytes;
using qxtest::cat;
using qxtest::le16;
using qxtest::literalBlock;

// A game palette with no two equal neighbouring bytes, so the encoder writes it as literal groups only.
inline Bytes palette(int seed = 0) {
    Bytes p(768);
    for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<uint8_t>((7 * k + 1 + static_cast<size_t>(seed) * 3) % 64);
    return p;
}

// Sky and tile pixels that depend on their place, so a misplaced row or column shows.
inline Bytes skyPixels(int seed = 0) { return qxtest::placePixels(832, 32, seed); }
inline Bytes tilePixels(int t, int seed = 0) { return qxtest::placePixels(32, 32, 37 * t + seed); }
inline Bytes allTiles(int seed = 0) {
    Bytes all;
    for (int t = 0; t < 60; ++t) all = cat({all, tilePixels(t, seed)});
    return all;
}

// The sheet the export draws: tile t at column 32 (t mod 10), row 32 (t div 10); rows top first.
inline Bytes sheetOf(const Bytes& tiles) {
    Bytes sheet(320 * 192, 0);
    for (int t = 0; t < 60; ++t)
        for (int w = 0; w < 32; ++w)
            for (int x = 0; x < 32; ++x) {
                const size_t from = static_cast<size_t>(1024 * t + 32 * w + x);
                if (from < tiles.size()) sheet[static_cast<size_t>((32 * (t / 10) + w) * 320 + 32 * (t % 10) + x)] = tiles[from];
            }
    return sheet;
}

// A bonus tile file: the sky, the palette and the tiles (with the 2560 filler bytes), literal blocks.
inline Bytes tileFile(const Bytes& sky, const Bytes& pal, const Bytes& tiles) {
    return cat({literalBlock(sky), literalBlock(pal), literalBlock(tiles)});
}
inline Bytes tileFile(int seed = 0) { return tileFile(skyPixels(seed), palette(seed), cat({allTiles(seed), Bytes(2560, 32)})); }

// A 24-bit BMP: the header's bit count 24, pixels right after the 54 header bytes.
inline Bytes bmp24(int32_t width, int32_t height) {
    const int32_t stride = (3 * width + 3) / 4 * 4;
    return cat({qxtest::text("BM"), qxtest::le32(static_cast<uint32_t>(54 + stride * height)), qxtest::le32(0), qxtest::le32(54),
                qxtest::le32(40), qxtest::le32(static_cast<uint32_t>(width)), qxtest::le32(static_cast<uint32_t>(height)),
                le16(1), le16(24), Bytes(24, 0), Bytes(static_cast<size_t>(stride * height), 0x55)});
}

}  // namespace qxtest::bonus
