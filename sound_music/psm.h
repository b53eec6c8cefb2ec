#pragma once
// S3M modules as the music conversion reads them, and the PSM music file it writes. Little-endian.
//
// S3M (a parapointer counts 16-byte units from the start of the module):
//   0    28    song title
//   32   2     number of orders O (signed)
//   34   2     number of instruments I (signed)
//   36   2     number of patterns P (signed)
//   42   2     sample format: 1 signed, 2 unsigned
//   44   4     "SCRM"
//   49   1     initial speed
//   50   1     initial tempo
//   64   32    channel settings: 255 unused, 128 disabled, anything else a channel
//   96   O     order list: pattern numbers, 254 a marker, 255 nothing
//   96+O 2I    instrument parapointers, then 2P pattern parapointers
// Instrument header, at 16 * its parapointer:
//   0 type (1 sample; others Adlib or empty)   13 high byte and 14 low 16 bits of the data parapointer
//   16 length in samples (signed 32)   20 loop start, 24 loop end   28 default volume
//   31 flags: 1 loop, 2 stereo (left channel, then right), 4 16-bit   32 C2 speed   48 name (28)
// Pattern, at 16 * its parapointer (0: an empty pattern): a 2-byte packed length, then 64 packed
// rows; per row, entries led by a byte b (0 ends the row): b & 31 the channel, 32 a note and an
// instrument byte follow, 64 a volume byte, 128 a command and a parameter byte, in that order.
//
// PSM:
//   0    "PSM ", the file's length - 12, "FILE"
//   12   "SDFT", 8, "MAINSONG"
//   28   "TITL", 28, the title
//   64   "PBOD" per pattern, one "SONG", "DSMP" per instrument
// "PBOD": "PBOD", L + 4 twice (L: the bytes after them), the pattern id, 64 (rows), then per row
//   its length (counting itself) and its entries: flag, channel, note and instrument (flag 0xC0),
//   volume 0..127 (0x20), command and parameter (0x10). Note byte 254 cuts the note; instrument
//   byte 255 is no instrument.
// "SONG": "SONG", its length, "MAINSONG ", 1, the channel count C, then the sub-chunks
//   "DATE" (6 digits: year, day, month), "OPLH" (the song's opcodes: sample map, per channel 13 c pan
//   type, 7 speed, 8 tempo, 1 and a pattern id per order, 4 3 0 restart, 0 end), "PATT" (the ids
//   of the patterns) and "DSAM" (12-character names and numbers of the samples); "PATT" and "DSAM"
//   give their length twice.
// "DSMP": "DSMP", N + 96, then a 96-byte head: flags (0x80 loop), "END     INS" and the last digit
//   of the sample number, 33 bytes of name, 0 0 0 0 0 255, the number, N, loop start and end, 0,
//   2 * volume + 1, 0, C2 speed, 19 zeros; then N bytes, each the difference to the one before
//   (the first to 128), mod 256.
// A pattern id is 4 bytes: "P" and the pattern number, blank-padded ("P5  ", "P12 ", "P254").
#include <string>

namespace qx {

class RunState;

inline constexpr int kS3mRows = 64;
inline constexpr int kPsmHeadSize = 64;        // "PSM " ... the "TITL" chunk
inline constexpr int kDsmpHeadSize = 104;      // chunk id, size and the 96-byte sample head
inline constexpr int kSamplePieceSize = 1024;  // samples are read and coded this many at a time

// The 4-byte id of pattern number n.
std::string psmPatternId(int n);

void convertS3mToPsm(RunState& st);
// The game's PSM music back to an S3M module beside it: NAME.PSM gives NAME.S3M.
void convertPsmToS3m(RunState& st);

}  // namespace qx
