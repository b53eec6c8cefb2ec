#pragma once
// Level and tileset fixtures for the level tests, built from literal-only blocks, and a reader of
// level files that does not use the code under test.
#include <array>
#include <cstdint>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace qxtest::level {

using qxtest::Bytes;
using qxtest::cat;

inline constexpr int kSegments = 17;
// Raw segment lengths in order A to Q; 0 marks a block.
inline constexpr std::array<int, kSegments> kRawLength = {39, 0, 0, 0, 0, 0, 0, 0, 0, 598, 0, 4, 0, 0, 25, 0, 19};
inline char letter(int s) { return static_cast<char>('A' + s); }

// A level's segments: raw bytes for raw segments, decoded bytes for blocks.
struct Level {
    std::array<Bytes, kSegments> seg;
    Bytes after;  // bytes after segment Q

    Bytes file() const {
        Bytes f;
        for (int s = 0; s < kSegments; ++s)
            f = cat({f, kRawLength[static_cast<size_t>(s)] ? seg[static_cast<size_t>(s)]
                                                           : qxtest::literalBlock(seg[static_cast<size_t>(s)])});
        return cat({f, after});
    }
    Bytes& map() { return seg[1]; }
    Bytes& mask() { return seg[3]; }
};

inline Bytes pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 13 + static_cast<size_t>(seed) * 29 + i / 7) % 256);
    return b;
}

// Every segment distinct; the map all 0 (tile 0 everywhere), the mask a bit pattern.
inline Level sampleLevel() {
    Level l;
    for (int s = 0; s < kSegments; ++s) {
        int raw = kRawLength[static_cast<size_t>(s)];
        l.seg[static_cast<size_t>(s)] = pattern(raw ? static_cast<size_t>(raw) : static_cast<size_t>(20 + 37 * s), s);
    }
    l.map() = Bytes(32768, 0);
    l.mask() = pattern(1920, 99);
    l.after = qxtest::text("AFTER Q");
    return l;
}

inline void setCell(Level& l, int x, int y, uint16_t word) {
    size_t at = 2 * (64 * static_cast<size_t>(x) + static_cast<size_t>(y));
    l.map()[at] = static_cast<uint8_t>(word & 0xFF);
    l.map()[at + 1] = static_cast<uint8_t>(word >> 8);
}

struct Parsed {
    Level level;                          // blocks decoded; after: whatever follows Q
    std::array<size_t, kSegments> start;  // offset of each segment in the file
};

inline Parsed parseLevel(const Bytes& f) {
    Parsed p;
    size_t pos = 0;
    auto at = [&](size_t i) -> uint8_t { return i < f.size() ? f[i] : 0; };
    for (int s = 0; s < kSegments; ++s) {
        p.start[static_cast<size_t>(s)] = pos;
        size_t raw = static_cast<size_t>(kRawLength[static_cast<size_t>(s)]);
        Bytes& out = p.level.seg[static_cast<size_t>(s)];
        if (raw) {
            for (size_t i = 0; i < raw; ++i) out.push_back(at(pos + i));
            pos += raw;
        } else {
            size_t L = at(pos) | static_cast<size_t>(at(pos + 1)) << 8;
            Bytes codes;
            for (size_t i = 0; i < L; ++i) codes.push_back(at(pos + 2 + i));
            out = qxtest::referenceRleDecode(codes).out;
            pos += 2 + L;
        }
    }
    if (pos < f.size()) p.level.after.assign(f.begin() + static_cast<std::ptrdiff_t>(pos), f.end());
    return p;
}

// Tile n of a tileset: colour 127 on both diagonals, elsewhere a function of n and the place.
inline uint8_t tilePixel(int n, int row, int col) {
    if (row == col || row + col == 31) return 127;
    return static_cast<uint8_t>((n * 5 + row * 3 + col * 11 + 1) % 256);
}

inline Bytes tile(int n, bool variant = false) {
    Bytes t(1024);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            uint8_t p = tilePixel(n, r, c);
            t[static_cast<size_t>(32 * r + c)] = variant && p == 127 ? 31 : p;
        }
    return t;
}

inline Bytes tilesetFile(int groups) {
    return qxtest::tilesetFile(
        groups, [](int g, int k) { return tile(60 * g + k); }, qxtest::tilesetTail(groups));
}

inline const std::string kMenu =
    "Level file loaded. Extract:\n(1) Level image,\n(2) Level mask\r\n(3) Level segments\r\n(4) Tiled map? ";

}  // namespace qxtest::level
