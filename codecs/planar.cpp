#include "codecs/planar.h"

namespace qx {

Bytes fromPlaneMajor(const uint8_t* planes, int64_t planeSize, int64_t groups) {
    Bytes pixels(static_cast<size_t>(4 * groups));
    for (int64_t k = 0; k < 4; ++k) {
        const uint8_t* plane = planes + k * planeSize;
        for (int64_t g = 0; g < groups; ++g) pixels[static_cast<size_t>(4 * g + k)] = plane[g];
    }
    return pixels;
}

void appendPlaneMajor(Bytes& out, const uint8_t* pixels, int64_t count) {
    const int64_t groups = count / 4;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(4 * groups));
    uint8_t* planes = out.data() + at;
    for (int64_t g = 0; g < groups; ++g)
        for (int64_t k = 0; k < 4; ++k) planes[k * groups + g] = pixels[4 * g + k];
}

Bytes toRowPlanar(const uint8_t* pixels, int64_t width, int64_t height) {
    Bytes out(static_cast<size_t>(width * height));
    const int64_t quarter = width / 4;
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            out[static_cast<size_t>(y * width + quarter * (x % 4) + x / 4)] = pixels[y * width + x];
    return out;
}

Bytes fromRowPlanar(const uint8_t* rowPlanar, int64_t width, int64_t height) {
    Bytes out(static_cast<size_t>(width * height));
    const int64_t quarter = width / 4;
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            out[static_cast<size_t>(y * width + x)] = rowPlanar[y * width + quarter * (x % 4) + x / 4];
    return out;
}

}  // namespace qx
