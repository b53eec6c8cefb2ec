#pragma once
// The game's run-length block: a 16-bit unsigned length L, then L code bytes.
//   code 0         the next byte once, then stop (the final pair)
//   code 1..128    the next c bytes as they are (a literal group; the encoder writes 1..127)
//   code 129..255  the next byte c - 128 times (a run of 1..127)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/byte_file.h"

namespace qx {

class RunState;

inline constexpr int64_t kSpillThreshold = 10000;  // decoded bytes kept in RleOut before spilling
inline constexpr size_t kMaxBlockCodes = 65535;

// The codes that encode the input (no length word). An empty input encodes as one blank.
Bytes encodeRleCodes(const uint8_t* in, size_t n);
// A whole block: length word and codes. Codes that do not fit the 16-bit length are a failure.
Bytes encodeRle(const Bytes& in);

struct DecodedBlock {
    Bytes out;             // everything the codes give
    int64_t chunks = 0;    // how many times the output passed 10000 bytes beyond the last chunk
    size_t remainder = 0;  // offset in out where the bytes after the last chunk start
};
// Decodes L code bytes. A run code as the very last code byte is a conversion failure.
DecodedBlock decodeRle(const uint8_t* codes, size_t length);

// Block operations on the run state (game file in slot 1, cursor ReadPos).
// The whole decoded block at ReadPos, held in memory with no spill; ReadPos moves past it.
DecodedBlock decodeBlockAtReadPos(RunState& st);
void decodeRleBlock(RunState& st);
void skipRleBlock(RunState& st);
int64_t countRleBlocks(RunState& st);  // counts blocks from ReadPos to the end of the game file
void encodeRleBlock(RunState& st);     // RleIn := the block that encodes RleIn

// Encoding one block in pieces, each piece's codes appended after a reserved length word.
enum class PieceMode {
    NotLast,  // the piece's codes without a final pair; PieceTotal grows by their length
    Last,     // the codes with the final pair; PieceLength becomes the whole block's code length
};
void encodeRlePiece(RunState& st, PieceMode mode);
// Appends the reserved length word of a piece-encoded block to out and starts the count of its codes;
// returns the word's offset.
int64_t beginPieceBlock(RunState& st, ByteFile& out);
// Writes the code length (the low 16 bits of the bytes after the word) into the reserved word.
void endPieceBlock(ByteFile& out, int64_t lengthWordOffset);
// As encodeRlePiece, with literal groups only (at most 127 bytes each, no runs). Such codes are never
// longer than the piece plus one byte in 127 (and the final pair), so they fit where run codes of a
// noisy picture pass the 16-bit length; they decode the same.
void encodeRleLiteralPiece(RunState& st, PieceMode mode);
// One block made of the pieces, each encoded by itself (no run or literal group crosses into the next),
// appended to out in one write, its length word first. Codes that would pass the 16-bit length are made
// again with literal groups only; pieces that do not fit even so are a conversion failure. PieceTotal
// and PieceLength end as the pieces' encoding leaves them; RleIn is left as it was.
void appendPieceBlock(RunState& st, ByteFile& out, const std::vector<Bytes>& pieces);

}  // namespace qx
