#pragma once
// Sprite files built byte by byte for the sprite tests, without the code under test.
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace qxtest::sprites {

using qxtest::Bytes;
using qxtest::cat;
using qxtest::le16;

// A picture whose every pixel depends on its place and the seed, so a misplaced pixel shows.
inline Bytes picture(int width, int height, int seed) { return qxtest::placePixels(width, height, seed); }

// A plain record: header, then plane k holding pixel 4g + k of every group g.
inline Bytes plainRecord(int width, int height, const Bytes& px, uint16_t typeWord = 0) {
    const int groups = width / 4 * height;
    Bytes r = cat({le16(static_cast<uint32_t>(width / 4)), le16(static_cast<uint32_t>(height)),
                   le16(static_cast<uint32_t>(groups)), le16(typeWord), le16(0xFFFF)});
    for (int k = 0; k < 4; ++k)
        for (int g = 0; g < groups; ++g) r.push_back(px[static_cast<size_t>(4 * g + k)]);
    return r;
}

// A masked record: height skipped words, one mask byte per group, then the planes of the groups whose
// mask byte is not 0.
inline Bytes maskedRecord(int width, int height, const Bytes& px, const Bytes& mask) {
    const int groups = width / 4 * height;
    std::vector<int> data;
    for (int g = 0; g < groups; ++g)
        if (mask[static_cast<size_t>(g)] != 0) data.push_back(g);
    Bytes r = cat({le16(static_cast<uint32_t>(width / 4)), le16(static_cast<uint32_t>(height)),
                   le16(static_cast<uint32_t>(groups)), le16(0x5A5A), le16(static_cast<uint32_t>(data.size()))});
    for (int w = 0; w < height; ++w) r = cat({r, le16(0xBEEF)});
    r = cat({r, mask});
    for (int k = 0; k < 4; ++k)
        for (int g : data) r.push_back(px[static_cast<size_t>(4 * g + k)]);
    return r;
}

// The picture a masked record shows: groups without data in colour 254.
inline Bytes maskedPixels(const Bytes& px, const Bytes& mask) {
    Bytes out = px;
    for (size_t g = 0; g < mask.size(); ++g)
        if (mask[g] == 0)
            for (size_t k = 0; k < 4; ++k) out[4 * g + k] = 254;
    return out;
}

inline const Bytes kEmpty = {0xFF, 0xFF};

// A sprite file: the 16-bit count, the offset tables (when given), then the records.
inline Bytes spriteFile(uint16_t count, const Bytes& h, const Bytes& v, const std::vector<Bytes>& records) {
    Bytes f = cat({le16(count), h, v});
    for (const Bytes& r : records) f = cat({f, r});
    return f;
}

// A tileset whose first block is the level palette of the given seed.
inline Bytes tileset(int seed) { return cat({qxtest::literalBlock(qxtest::testVgaPalette(seed)), Bytes(16, 0)}); }

// An exported sprite bitmap: the writer's layout with the palette of the given seed.
inline Bytes spriteBitmap(int width, int height, const Bytes& px, int seed) {
    return qxtest::bmp8(width, height, qxtest::tableFor(qxtest::testVgaPalette(seed)), px);
}

inline std::string listText(const std::vector<std::pair<int, int>>& offsets) {
    std::string t =
        "Vorn Quillaby 1 Sprite offset list\r\nFomrat: [Sprite number] : [H off] , [V off]\r\n"
        "Number of sprites: " +
        std::to_string(offsets.size()) + " \r\n\r\n";
    for (size_t i = 0; i < offsets.size(); ++i)
        t += " " + std::to_string(i + 1) + " : " + std::to_string(offsets[i].first) + " , " + std::to_string(offsets[i].second) +
             " \r\n";
    return t;
}

}  // namespace qxtest::sprites
