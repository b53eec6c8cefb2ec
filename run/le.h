#pragma once
// Little-endian 16- and 32-bit fields: every multi-byte number in the game's files and in BMP and WAV
// headers is stored this way.
#include <cstdint>
#include <vector>

namespace qx {

inline uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t getU32(const uint8_t* p) { return getU16(p) | static_cast<uint32_t>(getU16(p + 2)) << 16; }

inline void putU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putU32(uint8_t* p, uint32_t v) {
    putU16(p, v & 0xFFFF);
    putU16(p + 2, v >> 16);
}

inline void appendU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    appendU16(out, v & 0xFFFF);
    appendU16(out, v >> 16);
}

}  // namespace qx
