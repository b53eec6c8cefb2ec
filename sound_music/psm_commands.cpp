/*
 * Translates single effect commands between S3M and PSM numbering, scaling or repacking the
 * parameter where the two formats count differently. Each direction is a switch on the command;
 * S3M's D, E, F and S go through helpers first, because their parameter's nibbles select different
 * PSM commands. No state is kept, and an empty result means no counterpart, which the PSM to S3M
 * conversion counts as lost. A reader of PSM entries must ask for the extra byte count before
 * translating back, since those bytes are an input.
 */
#include "sound_music/psm_commands.h"

namespace qx {

namespace {

constexpr uint8_t letter(char c) { return static_cast<uint8_t>(c - 'A' + 1); }

PsmCommand plain(uint8_t command, uint32_t param) { return PsmCommand{command, static_cast<uint8_t>(param), {}, 0}; }

// The PSM player's portamento parameter: below 4 a fine slide, else steps of 4.
uint8_t portamento(uint8_t p) { return p < 4 ? static_cast<uint8_t>(p | 0xF0) : static_cast<uint8_t>(p >> 2); }

// The order of the tests settles overlaps: F0 is caught by y == 0 and gives 2 with 30, 0F by x ==
// 0 and gives 4 with 30, and FF by y == 15 and gives 1 with 30.
std::optional<PsmCommand> volumeSlide(uint8_t p) {
    const uint8_t x = p >> 4, y = p & 15;
    if (y == 0) return plain(2, 2 * x);
    if (x == 0) return plain(4, 2 * y);
    if (y == 15) return plain(1, 2 * x);
    if (x == 15) return plain(3, 2 * y);
    return std::nullopt;
}

std::optional<PsmCommand> portamentoSlide(uint8_t p, uint8_t fine, uint8_t coarse) {
    if ((p & 0xF0) == 0xF0) return plain(fine, 4 * (p & 15));
    // Below 64 the product still fits the parameter byte: 63 gives 252, while 64 would wrap to 0.
    if (p >= 1 && p < 64) return plain(coarse, 4 * p);
    return std::nullopt;  // 00 (continue), extra fine (Ex), 40 to DF
}

std::optional<PsmCommand> special(uint8_t p) {
    const uint8_t x = p & 15;
    switch (p >> 4) {
    case 0x1:
        if (x < 2) return plain(17, x);
        return std::nullopt;
    case 0x2: return plain(72, x);
    case 0x3: return plain(22, x);
    case 0x4: return plain(32, x);
    case 0x8: return plain(73, x);
    case 0xB: return plain(53, x);
    case 0xC: return plain(43, x);
    case 0xD: return plain(44, x);
    case 0xE: return plain(54, x);
    default: return std::nullopt;
    }
}

}  // namespace

// Must agree with the extraCount set in psmCommandFor; a wrong count makes the pattern reader take
// the next entry from the wrong byte.
int psmCommandExtraBytes(uint8_t command) {
    if (command == kPsmSampleOffset) return 2;
    if (command == kPsmPositionJump) return 1;
    return 0;
}

std::optional<PsmCommand> psmCommandFor(S3mCommand c) {
    const uint8_t p = c.param;
    switch (c.command) {
    case letter('A'): return plain(61, p);
    case letter('B'):
        // Doubling fits a byte up to 127, which gives 254; s3mCommandFor halves it again.
        if (p < 128) return PsmCommand{kPsmPositionJump, static_cast<uint8_t>(2 * p), {0, 0}, 1};
        return std::nullopt;
    case letter('C'): return plain(kPsmPatternBreak, 0);
    case letter('D'): return volumeSlide(p);
    case letter('E'): return portamentoSlide(p, 13, 14);
    case letter('F'): return portamentoSlide(p, 11, 12);
    case letter('G'):
        if (p < 64) return plain(15, 4 * p);
        return std::nullopt;
    case letter('H'): return plain(21, p);
    case letter('J'): return plain(71, p);
    case letter('K'): return plain(24, p);
    case letter('L'):
        if ((p & 15) == 0) return plain(16, p);
        // The low nibble moves to the high one, so 05 becomes 50 hex; case 18 below shifts it
        // back.
        if ((p >> 4) == 0) return plain(18, (p & 15) << 4);
        return std::nullopt;
    // The S3M parameter is the middle byte of the offset, so the low and high bytes are 0.
    case letter('O'): return PsmCommand{kPsmSampleOffset, 0, {p, 0}, 2};
    case letter('Q'): return plain(42, p);
    case letter('R'): return plain(31, p);
    case letter('S'): return special(p);
    case letter('T'): return plain(62, p);
    default: return std::nullopt;
    }
}

std::optional<S3mCommand> s3mCommandFor(uint8_t command, uint8_t p, std::array<uint8_t, 2> extra) {
    auto s = [](char l, uint32_t param) { return S3mCommand{letter(l), static_cast<uint8_t>(param)}; };
    switch (command) {
    // Halves the step and puts it in the high nibble in one shift: 10 gives 5F hex.
    case 1: return s('D', ((p & 0x1E) << 3) | 0x0F);
    case 2: return s('D', 0xF0 & (p << 3));
    case 3: return s('D', 0xF0 | (p >> 1));
    // A step of 1 would halve to 0, so it becomes the fine slide F1; 10 gives 05.
    case 4: return s('D', p < 2 ? (p | 0xF0) : ((p >> 1) & 0x0F));
    case 11: return s('F', 0xF0 | portamento(p));
    case 12: return s('F', portamento(p));
    case 13: return s('E', 0xF0 | portamento(p));
    case 14: return s('E', portamento(p));
    case 15: return s('G', p >> 2);
    case 16: return s('L', p & 0xF0);
    case 17: return s('S', 0x10 | (p & 1));
    case 18: return s('L', (p >> 4) & 0x0F);
    case 19: return s('S', p);
    case 21: return s('H', p);
    case 22: return s('S', 0x30 | (p & 15));
    case 23: return s('K', 0xF0 | p);
    case 24: return s('K', p);
    case 31: return s('R', p);
    case 32: return s('S', 0x40 | (p & 15));
    case kPsmSampleOffset: return s('O', extra[0]);
    case 42: return s('Q', p);
    case 43: return s('S', 0xC0 | (p & 15));
    case 44: return s('S', 0xD0 | (p & 15));
    case kPsmPositionJump: return s('B', p / 2);
    case kPsmPatternBreak: return s('C', 0);
    case 53: return s('S', 0xB0 | (p & 15));
    case 54: return s('S', 0xE0 | (p & 15));
    case 61: return s('A', p);
    case 62: return s('T', p);
    case 71: return s('J', p);
    case 72: return s('S', 0x20 | (p & 15));
    case 73: return s('S', 0x80 | (p & 15));
    default: return std::nullopt;
    }
}

}  // namespace qx
