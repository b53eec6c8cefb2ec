#pragma once
// Shared fixture builders, independent of the code under test: pixels that vary with their place, a
// tileset made of literal-only blocks, and the run-length codec written out the plain way (the
// reference the encoder and the decoder are checked against; the fuzz targets use it too).
#include <cstdint>
#include <functional>

#include "codecs/rle.h"
#include "tests/support/harness.h"

namespace qxtest {

// width * height pixels, top row first, each 1 + (31 seed + 7 x + 13 y) % 250: never 0 and never equal
// to a neighbour in its row or column, so a misplaced pixel shows and a row encodes to literal
// groups only.
Bytes placePixels(int width, int height, int seed);

// A tileset: the three palettes testVgaPalette(0, 1, 2), then per group "ok" and 60 tiles of 1024
// pixels, tile(g, t) for tile t of group g, each a literal-only block; then the tail.
Bytes tilesetFile(int groups, const std::function<Bytes(int group, int tile)>& tile, const Bytes& tail);
// The tail of blanks a rebuilt tileset ends with: 8 - 2 min(groups, 4).
Bytes tilesetTail(int groups);

// Bytes that do not compress: every run-length block stays about as long as its content.
Bytes noise(size_t n, uint32_t seed);

// The encoder's codes (no length word) by the rules written out as plainly as possible.
Bytes referenceRleCodes(const Bytes& decoded);
// A whole block of those codes, with its length word.
Bytes referenceRleBlock(const Bytes& decoded);
// The codes decoded one at a time: a final pair ends them (one with no byte gives nothing), a literal
// group past the end takes what is there; after each other code, output more than 10000 bytes past
// the last chunk counts a chunk there. A run code with no byte to repeat throws std::out_of_range.
qx::DecodedBlock referenceRleDecode(const uint8_t* codes, size_t length);
inline qx::DecodedBlock referenceRleDecode(const Bytes& codes) { return referenceRleDecode(codes.data(), codes.size()); }

}  // namespace qxtest
