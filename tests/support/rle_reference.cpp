// The plain run-length codec of tests/support/fixtures.h; it needs nothing of the test framework, so
// the fuzz program links it too.
#include <algorithm>
#include <stdexcept>

#include "tests/support/fixtures.h"

namespace qxtest {

// The last byte is the final pair; the bytes before it split left to right into runs (a byte equal
// to its successor starts one, which stops before the last byte) and singles; singles gather into
// groups of at most 127; a run of n is n / 127 pairs (255, b) and then (128 + n % 127, b) when
// n % 127 > 0. An empty input encodes as one blank.
Bytes referenceRleCodes(const Bytes& b) {
    if (b.empty()) return {0x00, 0x20};
    const size_t n = b.size();
    Bytes codes, singles;
    auto closeGroup = [&] {
        if (singles.empty()) return;
        codes.push_back(static_cast<uint8_t>(singles.size()));
        codes.insert(codes.end(), singles.begin(), singles.end());
        singles.clear();
    };
    size_t i = 0;
    while (i + 1 < n) {
        if (b[i] == b[i + 1]) {
            size_t count = 1;
            while (i + count + 1 < n && b[i + count] == b[i]) ++count;
            closeGroup();
            for (size_t k = 0; k < count / 127; ++k) codes.insert(codes.end(), {0xFF, b[i]});
            if (count % 127) codes.insert(codes.end(), {static_cast<uint8_t>(128 + count % 127), b[i]});
            i += count;
        } else {
            singles.push_back(b[i]);
            if (singles.size() == 127) closeGroup();
            ++i;
        }
    }
    closeGroup();
    codes.insert(codes.end(), {0x00, b[n - 1]});
    return codes;
}

Bytes referenceRleBlock(const Bytes& decoded) {
    const Bytes codes = referenceRleCodes(decoded);
    Bytes block(2 + codes.size());
    block[0] = static_cast<uint8_t>(codes.size() & 0xFF);
    block[1] = static_cast<uint8_t>(codes.size() >> 8);
    std::copy(codes.begin(), codes.end(), block.begin() + 2);
    return block;
}

qx::DecodedBlock referenceRleDecode(const uint8_t* c, size_t length) {
    qx::DecodedBlock r;
    for (size_t i = 0; i < length;) {
        const uint8_t code = c[i];
        if (code == 0) {
            if (i + 1 < length) r.out.push_back(c[i + 1]);
            break;
        }
        if (code <= 128) {
            for (size_t k = 1; k <= code && i + k < length; ++k) r.out.push_back(c[i + k]);
            i += 1 + code;
        } else {
            if (i + 1 >= length) throw std::out_of_range("run code without a byte to repeat");
            r.out.insert(r.out.end(), code - 128u, c[i + 1]);
            i += 2;
        }
        if (r.out.size() - r.remainder > 10000) {
            r.remainder = r.out.size();
            ++r.chunks;
        }
    }
    return r;
}

}  // namespace qxtest
