#pragma once
// The effect commands of the two music formats, each way. S3M commands are numbered 1 (A) to 26 (Z);
// a PSM entry's command byte is followed by its parameter and, for two commands, more bytes
// (sample offset: the middle and high bytes of a 3-byte offset; position jump: one byte).
//
// S3M to PSM (parameters as the PSM player reads them: volume slides in steps of 2, portamentos in
// steps of 4):
//   A xx  61 xx          D x0  2 2x    D 0y  4 2y    D xF  1 2x    D Fy  3 2y
//   B xx  51 2xx 0 (xx < 128)          C xx  52 0 (the player breaks to row 0)
//   E xx  14 4xx (xx 1..63)   E Fx  13 4x   F: as E with 12 and 11   G xx  15 4xx (xx < 64)
//   H xx  21 xx   J xx  71 xx   K xx  24 xx   L x0  16 x0   L 0y  18 y0   O xx  41 0 xx 0
//   Q xx  42 xx   R xx  31 xx   T xx  62 xx
//   S 1x (x < 2) 17 x   S 2x  72 x   S 3x  22 x   S 4x  32 x   S 8x  73 x   S Bx  53 x
//   S Cx  43 x   S Dx  44 x   S Ex  54 x
// Everything else (I, M, N, P, U to Z, the other S forms, E/F 00 and extra fine, D with two
// nonzero nibbles, G 40 and above) the PSM player cannot play: left out and counted.
#include <array>
#include <cstdint>
#include <optional>

namespace qx {

struct PsmCommand {
    uint8_t command = 0;
    uint8_t param = 0;
    std::array<uint8_t, 2> extra{};  // the bytes after the parameter
    int extraCount = 0;
};

struct S3mCommand {
    uint8_t command = 0;  // 1 (A) to 26 (Z); 0 none
    uint8_t param = 0;
};

inline constexpr uint8_t kPsmSampleOffset = 41, kPsmPositionJump = 51, kPsmPatternBreak = 52;

// The bytes after the parameter that a PSM command carries.
int psmCommandExtraBytes(uint8_t command);

// The PSM command that plays as the S3M one, or nothing when the PSM cannot play it.
std::optional<PsmCommand> psmCommandFor(S3mCommand c);

// The S3M command that plays as the PSM one (extra: its bytes after the parameter), or nothing when
// S3M has no such command.
std::optional<S3mCommand> s3mCommandFor(uint8_t command, uint8_t param, std::array<uint8_t, 2> extra);

}  // namespace qx
