#pragma once
// The VGA's planar pixel orders. A row of pixels is cut into groups of 4; plane k (0 to 3) holds pixel
// k of every group.
//   plane-major: the four whole planes one after another, each planeSize bytes (sprites, in-level
//                font letters); group g of the picture is byte g of every plane
//   row-planar:  each row's four planes before the next row (ammo pictures); row pixel x is at row
//                byte (width / 4) * (x mod 4) + x div 4
#include <cstdint>

#include "run/byte_file.h"

namespace qx {

// The pixels of `groups` groups, in picture order, from four planes of planeSize bytes each
// (planeSize >= groups).
Bytes fromPlaneMajor(const uint8_t* planes, int64_t planeSize, int64_t groups);
// Four planes of count / 4 bytes each from count pixels (a multiple of 4), appended to out.
void appendPlaneMajor(Bytes& out, const uint8_t* pixels, int64_t count);

// Row-planar bytes of a picture of rows of width pixels (a multiple of 4), and back.
Bytes toRowPlanar(const uint8_t* pixels, int64_t width, int64_t height);
Bytes fromRowPlanar(const uint8_t* rowPlanar, int64_t width, int64_t height);

}  // namespace qx
