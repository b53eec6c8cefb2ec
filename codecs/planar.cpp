/*
 * Reorders pixels between picture order and the VGA's two planar orders, with one function for
 * each direction. The plane-major pair treats the picture as one run of four-pixel groups, while
 * the row-planar pair starts afresh on every row. The functions share no state; callers supply
 * buffers that are large enough, since no size is checked here.
 */
#include "codecs/planar.h"

#include <bit>
#include <cstring>

namespace qx {

// Both plane-major directions go a group of four pixels at a time: one byte from each plane.
Bytes fromPlaneMajor(const uint8_t* planes, int64_t planeSize, int64_t groups) {
    Bytes pixels(static_cast<size_t>(4 * groups));
    // The planes are planeSize apart even when fewer groups are wanted: with planeSize 100, group
    // 1 comes from bytes 1, 101, 201 and 301.
    const uint8_t *p0 = planes, *p1 = planes + planeSize, *p2 = p1 + planeSize, *p3 = p2 + planeSize;
    uint8_t* to = pixels.data();
    for (int64_t g = 0; g < groups; ++g, to += 4) {
        to[0] = p0[g];
        to[1] = p1[g];
        to[2] = p2[g];
        to[3] = p3[g];
    }
    return pixels;
}

void appendPlaneMajor(Bytes& out, const uint8_t* pixels, int64_t count) {
    const int64_t groups = count / 4;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(4 * groups));
    // Taken after the resize, which may move the buffer; for the same reason pixels must not point
    // into out.
    uint8_t* p0 = out.data() + at;
    uint8_t *p1 = p0 + groups, *p2 = p1 + groups, *p3 = p2 + groups;
    int64_t g = 0;
    // The shifts below rely on pixel n of a load sitting at bits 8n and up, which holds only in
    // little-endian order.
    if constexpr (std::endian::native == std::endian::little) {
        // Four groups at a time: byte k of each group, gathered from two 8-byte loads, is one
        // 4-byte store into plane k.
        auto gather = [](uint64_t a, uint64_t b, int k) {
            // For k = 1, s is 8 and the result holds pixels 1 and 5 of a, then 1 and 5 of b:
            // pixels 1, 5, 9 and 13 of the sixteen, in plane order.
            const int s = 8 * k;
            return static_cast<uint32_t>(((a >> s) & 0xFF) | ((a >> (s + 32 - 8)) & 0xFF00) | (((b >> s) & 0xFF) << 16) |
                                         (((b >> (s + 32)) & 0xFF) << 24));
        };
        for (; g + 4 <= groups; g += 4, pixels += 16) {
            uint64_t a, b;
            std::memcpy(&a, pixels, 8);
            std::memcpy(&b, pixels + 8, 8);
            const uint32_t w0 = gather(a, b, 0), w1 = gather(a, b, 1), w2 = gather(a, b, 2), w3 = gather(a, b, 3);
            std::memcpy(p0 + g, &w0, 4);
            std::memcpy(p1 + g, &w1, 4);
            std::memcpy(p2 + g, &w2, 4);
            std::memcpy(p3 + g, &w3, 4);
        }
    }
    // Goes on from the g and pixels the wide loop left: of 10 groups it does the last 2, or all 10
    // on a big-endian machine.
    for (; g < groups; ++g, pixels += 4) {
        p0[g] = pixels[0];
        p1[g] = pixels[1];
        p2[g] = pixels[2];
        p3[g] = pixels[3];
    }
}

// Row-planar: within each row, plane k (pixel k of every group) takes a quarter of the row.
Bytes toRowPlanar(const uint8_t* pixels, int64_t width, int64_t height) {
    Bytes out(static_cast<size_t>(width * height));
    // The length of one plane within a row: with width 8 it is 2, and the row is stored as pixels
    // 0, 4, 1, 5, 2, 6, 3, 7.
    const int64_t quarter = width / 4;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* from = pixels + y * width;
        uint8_t* row = out.data() + y * width;
        for (int64_t g = 0; g < quarter; ++g, from += 4)
            for (int64_t k = 0; k < 4; ++k) row[k * quarter + g] = from[k];
        for (int64_t x = 4 * quarter; x < width; ++x) row[quarter * (x % 4) + x / 4] = pixels[y * width + x];
    }
    return out;
}

// Undoes toRowPlanar by using the same index formula on the reading side, so the two must be
// changed together.
Bytes fromRowPlanar(const uint8_t* rowPlanar, int64_t width, int64_t height) {
    Bytes out(static_cast<size_t>(width * height));
    const int64_t quarter = width / 4;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = rowPlanar + y * width;
        uint8_t* to = out.data() + y * width;
        for (int64_t g = 0; g < quarter; ++g, to += 4)
            for (int64_t k = 0; k < 4; ++k) to[k] = row[k * quarter + g];
        for (int64_t x = 4 * quarter; x < width; ++x) out[static_cast<size_t>(y * width + x)] = row[quarter * (x % 4) + x / 4];
    }
    return out;
}

}  // namespace qx
