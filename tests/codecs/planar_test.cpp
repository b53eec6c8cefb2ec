// The planar pixel orders against hand-worked layouts.
#include "codecs/planar.h"

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

using qx::Bytes;

// Pixels 0..15 of two rows of 8: groups (0 1 2 3) (4 5 6 7) (8 9 10 11) (12 13 14 15).
const Bytes kPixels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST(PlaneMajor, PlaneKHoldsPixelKOfEveryGroup) {
    const Bytes planes = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    Bytes out = {0xAA};
    qx::appendPlaneMajor(out, kPixels.data(), 16);
    EXPECT_EQ(out, qxtest::cat({{0xAA}, planes}));
    EXPECT_EQ(qx::fromPlaneMajor(planes.data(), 4, 4), kPixels);
}

TEST(PlaneMajor, DrawsFewerGroupsThanThePlanesHold) {
    // Planes of 5 bytes, of which the picture shows 3 groups.
    const Bytes planes = {10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34, 40, 41, 42, 43, 44};
    EXPECT_EQ(qx::fromPlaneMajor(planes.data(), 5, 3), (Bytes{10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42}));
}

TEST(RowPlanar, EachRowHoldsItsFourPlanes) {
    // Row pixel x at row byte 2 * (x mod 4) + x div 4 for a width of 8.
    const Bytes rowPlanar = {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15};
    EXPECT_EQ(qx::toRowPlanar(kPixels.data(), 8, 2), rowPlanar);
    EXPECT_EQ(qx::fromRowPlanar(rowPlanar.data(), 8, 2), kPixels);
}

}  // namespace
