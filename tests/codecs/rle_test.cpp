#include <gtest/gtest.h>
#include "codecs/rle.h"
TEST(Placeholder, Builds) { EXPECT_EQ(qx::encodeRle({'A'}), (qx::Bytes{2, 0, 0, 'A'})); }
