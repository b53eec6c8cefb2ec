#pragma once
// Sound banks built byte by byte for the tests, independent of the converters.
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/wav_fixtures.h"

namespace qxtest::sound {

using qxtest::Bytes;
using qxtest::cat;
using qxtest::le16;
using qxtest::le32;
using qxtest::text;
using qxtest::wav::exportWav;

struct Entry {
    std::string name;  // up to 12 characters; exactly 12 leaves no 0 byte
    int32_t offset;    // below 0: no samples in the bank
    uint16_t length;
};

inline Bytes record(const Entry& e) {
    Bytes name(e.name.begin(), e.name.end());
    name.resize(12, 0);
    return cat({name, le32(static_cast<uint32_t>(e.offset)), le16(e.length)});
}

inline Bytes table(const std::vector<Entry>& entries) {
    Bytes t;
    for (const Entry& e : entries) t = cat({t, record(e)});
    return t;
}

// A bank: signature and 0x1A, the sample bytes, the table, the table's offset.
inline Bytes bank(const std::string& signature, const Bytes& samples, const std::vector<Entry>& entries) {
    const Bytes head = cat({text(signature), Bytes{0x1A}});
    return cat({head, samples, table(entries), le32(static_cast<uint32_t>(head.size() + samples.size()))});
}

// n sample bytes that differ from sound to sound.
inline Bytes ramp(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(seed) * 31);
    return b;
}

}  // namespace qxtest::sound
