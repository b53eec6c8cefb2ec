#pragma once
// Movie files ".0SC" (little-endian; every offset counts from the start of the file).
//   0      18    signature "Vorlack Quembrisol", then 0x1A at 18 (neither is checked)
//   19     4     G: offset of the graphics section, signed
//   23     2     N: number of pages, signed
//   25     4N    page table: the offset of each page, signed; a page runs to the next one, the last to G
//   G      2     a count that the export only prints
//   G + 2  4M    object table: the offset of each object, signed; M = (entry 0 - G - 2) / 4, the table
//                ending where object 0 begins
// An object is one of:
//   animated screen  "AN", 778 bytes not read, at +780 the 16-bit unsigned length L of the first frame's
//                    stream, at +782 the stream
//   palette          an RLE block that decodes to 768 bytes
//   image            any other RLE block: 16-bit width, 16-bit height, then width x height pixels, top
//                    row first
// Stream codes build a 320 x 200 frame, top row first; a skip byte (0xFF) shows the pixel above it:
//   0..63     c + 1 bytes follow, copied        128..254  c - 127 skip bytes
//   64..126   one byte follows: c - 63 copies   255       16-bit count n: n skip bytes
//   127       16-bit count n, one byte: n copies
// The export writes, into a folder named after the file: PAGEnnn.BIN for each page, PALnnn.BIN for
// each palette, SCRNnnn.BMP for each image, ANMnn-01.BMP (the first frame) for each animated screen.
//
// The simple movie made from one 320 x 200 bitmap (t = the length of the palette block):
//   0   29   signature, 0x1A, G = 46, N = 1, page 0 at 29
//   29  17   page 0: "P", 1, 76, 256 (32-, 32-, 16-bit), 0, "]", 256 (16-bit), "QE"
//   46  2    count 1
//   48  8    object table: 56, 56 + t
//   56  t    object 0: the palette as one RLE block
//   56+t     object 1: an RLE block of 320 and 200 (16-bit) and the 64000 pixels, each row a piece
#include <cstdint>
#include <string>

#include "run/byte_file.h"

namespace qx {

class RunState;

inline constexpr const char kMovieSignature[] = "Vorlack Quembrisol";
inline constexpr int64_t kMovieGraphicsField = 19;
inline constexpr int64_t kMoviePageCountField = 23;
inline constexpr int64_t kMoviePageTable = 25;
inline constexpr int64_t kAnimatedLengthField = 780;
inline constexpr int64_t kAnimatedStream = 782;
inline constexpr int64_t kFrameWidth = 320;
inline constexpr int64_t kFrameHeight = 200;
inline constexpr int64_t kFrameBytes = kFrameWidth * kFrameHeight;
inline constexpr uint8_t kSkipByte = 0xFF;

// The first frame of an animated screen from its stream codes (at most length code bytes are read;
// the operands of the last code may lie beyond), into frame. Stops once the frame is full; bytes the
// stream does not give are 0. Skip bytes are left as they are.
void decodeFrameStream(const Bytes& stream, int64_t length, Bytes& frame);
// Every skip byte below the top row takes the pixel above it.
void resolveSkipBytes(Bytes& frame);

void exportMovieFile(RunState& st);
void createSimpleMovie(RunState& st);

}  // namespace qx
