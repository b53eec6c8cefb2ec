#pragma once
// The PSM music file as the music conversion writes and reads it (the S3M side: sound_music/s3m.h).
// Little-endian.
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

inline constexpr int kPsmHeadSize = 64;        // "PSM " ... the "TITL" chunk
inline constexpr int kDsmpHeadSize = 104;      // chunk id, size and the 96-byte sample head
inline constexpr int kSamplePieceSize = 1024;  // samples are read and coded this many at a time

// The 4-byte id of pattern number n.
std::string psmPatternId(int n);

void convertS3mToPsm(RunState& st);
// The game's PSM music back to an S3M module beside it: NAME.PSM gives NAME.S3M.
void convertPsmToS3m(RunState& st);

}  // namespace qx
