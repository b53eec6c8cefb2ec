// ByteFile's bounded-range test: inside the file as its reader sees it, never by overflow.
#include "run/byte_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// The largest and smallest int64_t values make offset + n leave the type's range. 5 + kMax has no
// int64_t value, so a check that simply adds the two cannot give these rows their answer.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct HoldsCase {
    const char* name;
    int64_t offset, n;
    bool held;
};

// Against a file of 10 bytes.
constexpr HoldsCase kTenByteCases[] = {
    {"whole file", 0, 10, true},
    {"last byte", 9, 1, true},
    {"nothing at the end", 10, 0, true},
    {"one past the end", 10, 1, false},
    {"last byte and one more", 9, 2, false},
    {"one longer than the file", 0, 11, false},
    {"nothing past the end", 11, 0, false},
    {"negative offset", -1, 1, false},
    {"negative offset, nothing", -1, 0, false},
    {"negative count", 0, -1, false},
    {"count that overflows the sum", 5, kMax, false},
    {"offset that overflows the sum", kMax, 1, false},
    {"both at the largest", kMax, kMax, false},
    {"most negative offset", kMin, 10, false},
    {"most negative count", 10, kMin, false},
};

TEST(ByteFileHolds, RangesAgainstATenByteFile) {
    auto f = qx::ByteFile::memory(qx::Bytes(10, 0xAB));
    // EXPECT_EQ lets the loop go on after a failure, so the row's name is printed to tell which
    // range went wrong.
    for (const HoldsCase& c : kTenByteCases) EXPECT_EQ(f->holds(c.offset, c.n), c.held) << c.name;
}

TEST(ByteFileHolds, AFileCutShortEndsWhereItsReaderSeesIt) {
    auto f = qx::ByteFile::memory(qx::Bytes(10, 0xAB));
    // The file was given ten bytes, but holds() now goes by the new end. The empty range at 6
    // still fits, while 0 to 7 does not.
    f->endAt(6);
    EXPECT_TRUE(f->holds(0, 6));
    EXPECT_TRUE(f->holds(6, 0));
    EXPECT_FALSE(f->holds(0, 7));
    EXPECT_FALSE(f->holds(6, 1));
}

TEST(ByteFileHolds, AnEmptyFileHoldsOnlyNothingAtItsStart) {
    // Offset 0 is also the end here, so an empty range fits there. Offset 1 is past the end even
    // for a count of 0.
    auto f = qx::ByteFile::memory();
    EXPECT_TRUE(f->holds(0, 0));
    EXPECT_FALSE(f->holds(0, 1));
    EXPECT_FALSE(f->holds(1, 0));
}

}  // namespace
