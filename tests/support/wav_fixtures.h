#pragma once
// WAV files built chunk by chunk for the tests, independent of the WAV layer.
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace qxtest::wav {

using qxtest::Bytes;
using qxtest::cat;
using qxtest::le16;
using qxtest::le32;
using qxtest::text;

// A chunk: id, size, body, and the pad byte an odd size takes.
inline Bytes chunk(const std::string& id, const Bytes& body) {
    Bytes c = cat({text(id), le32(static_cast<uint32_t>(body.size())), body});
    if (body.size() % 2) c.push_back(0);
    return c;
}

inline Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes body = text("WAVE");
    for (const Bytes& c : chunks) body = cat({body, c});
    return cat({text("RIFF"), le32(static_cast<uint32_t>(body.size())), body});
}

// A "fmt " body: format tag, channels, rate, bytes per second, bytes per frame, bits.
inline Bytes fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    const uint16_t frame = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    return cat({le16(tag), le16(channels), le32(rate), le32(rate * frame), le16(frame), le16(bits)});
}

// WAVE_FORMAT_EXTENSIBLE with the sub-format GUID whose first two bytes are `subFormat` (1 PCM, 3 float).
inline Bytes fmtExtensible(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subFormat) {
    return cat({fmtBody(0xFFFE, channels, rate, bits), le16(22), le16(bits), le32(3), le16(subFormat),
                Bytes{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}});
}

inline Bytes pcmWav(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data) {
    return riff({chunk("fmt ", fmtBody(1, channels, rate, bits)), chunk("data", data)});
}

// 16-bit little-endian samples.
inline Bytes s16(const std::vector<int>& values) {
    Bytes b;
    for (int v : values) b = cat({b, le16(static_cast<uint16_t>(v))});
    return b;
}

// A WAV as the sound export writes it: 16-bit stereo at 22050, every sample byte 8 times.
inline Bytes exportWav(const Bytes& samples) {
    const uint32_t n = static_cast<uint32_t>(samples.size());
    Bytes data;
    for (uint8_t b : samples) data.insert(data.end(), 8, b);
    return cat({text("RIFF"), le32(8 * n + 36), text("WAVEfmt "), le32(16), le16(1), le16(2), le32(22050), le32(88200), le16(4),
                le16(16), text("data"), le32(8 * n), data});
}

}  // namespace qxtest::wav
