#include "codecs/rle.h"

#include <algorithm>
#include <cstring>

#include "codecs/state.h"
#include "platform/failure.h"

namespace qx {

namespace {

void putLiteral(Bytes& out, const uint8_t* from, size_t len) {
    while (len > 0) {
        size_t take = std::min<size_t>(len, 127);
        out.push_back(static_cast<uint8_t>(take));
        out.insert(out.end(), from, from + take);
        from += take;
        len -= take;
    }
}

void putRun(Bytes& out, uint8_t b, size_t count) {
    for (size_t k = count / 127; k > 0; --k) {
        out.push_back(255);
        out.push_back(b);
    }
    if (count % 127) {
        out.push_back(static_cast<uint8_t>(128 + count % 127));
        out.push_back(b);
    }
}

}  // namespace

Bytes encodeRleCodes(const uint8_t* in, size_t n) {
    if (n == 0) return Bytes{0, 0x20};
    Bytes out;
    out.reserve(n + n / 127 + 4);
    const size_t last = n - 1;  // the final byte always goes into the final pair
    size_t i = 0, litStart = 0;
    while (i < last) {
        if (in[i] != in[i + 1]) {
            ++i;
            continue;
        }
        // A run: from i over the equal bytes, stopping before the final byte.
        size_t j = i;
        while (j + 1 < last && in[j + 1] == in[i]) ++j;
        putLiteral(out, in + litStart, i - litStart);
        putRun(out, in[i], j - i + 1);
        i = j + 1;
        litStart = i;
    }
    putLiteral(out, in + litStart, last - litStart);
    out.push_back(0);
    out.push_back(in[last]);
    return out;
}

Bytes encodeRle(const Bytes& in) {
    Bytes codes = encodeRleCodes(in.data(), in.size());
    if (codes.size() > kMaxBlockCodes) failConversion("encoded block longer than 65535 bytes");
    Bytes block;
    block.reserve(codes.size() + 2);
    block.push_back(static_cast<uint8_t>(codes.size() & 0xFF));
    block.push_back(static_cast<uint8_t>(codes.size() >> 8));
    block.insert(block.end(), codes.begin(), codes.end());
    return block;
}

DecodedBlock decodeRle(const uint8_t* c, size_t L) {
    DecodedBlock r;
    // First pass: the output size, the chunk boundaries and the checks; second pass: the bytes.
    size_t size = 0, flushed = 0;
    size_t i = 0;
    while (i < L) {
        uint8_t code = c[i];
        if (code == 0) {
            if (i + 1 < L) ++size;
            break;
        }
        if (code <= 128) {
            size += std::min<size_t>(code, L - i - 1);
            i += 1 + code;
        } else {
            if (i + 1 >= L) failConversion("run code without a byte to repeat");
            size += code - 128u;
            i += 2;
        }
        if (size - flushed > static_cast<size_t>(kSpillThreshold)) {
            flushed = size;
            ++r.chunks;
        }
    }
    r.remainder = flushed;
    r.out.resize(size);
    uint8_t* o = r.out.data();
    i = 0;
    while (i < L) {
        uint8_t code = c[i];
        if (code == 0) {
            if (i + 1 < L) *o++ = c[i + 1];
            break;
        }
        if (code <= 128) {
            size_t take = std::min<size_t>(code, L - i - 1);
            std::memcpy(o, c + i + 1, take);
            o += take;
            i += 1 + code;
        } else {
            std::memset(o, c[i + 1], code - 128u);
            o += code - 128u;
            i += 2;
        }
    }
    return r;
}

void decodeRleBlock(RunState& st) {
    ByteFile& game = st.slot(kGameSlot);
    const int64_t start = st.ReadPos - 1;
    const uint16_t L = game.u16At(start);
    Bytes codes = game.read(start + 2, L);
    st.ReadPos += 2 + static_cast<int64_t>(L);
    DecodedBlock d = decodeRle(codes.data(), codes.size());

    if (!st.Spill.stream) {
        st.Spill.chunks = d.chunks;
        if (d.chunks > 0) {
            st.putInSlot(kSpillSlot, ByteFile::memory());  // the spill file "TEMP.000", started empty
            st.slot(kSpillSlot).append(d.out);
        }
    } else {
        st.Spill.chunks = d.chunks;
        st.slot(kSpillSlot).append(d.out);
        st.Spill.stream = d.chunks == 0;  // the marker survives only when no chunk was added to it
    }
    if (d.remainder > 0) d.out.erase(d.out.begin(), d.out.begin() + static_cast<std::ptrdiff_t>(d.remainder));
    st.RleOut = std::move(d.out);
}

void skipRleBlock(RunState& st) {
    st.ReadPos += 2 + static_cast<int64_t>(st.slot(kGameSlot).u16At(st.ReadPos - 1));
}

int64_t countRleBlocks(RunState& st) {
    int64_t count = 0;
    const int64_t length = st.slot(kGameSlot).length();
    do {
        skipRleBlock(st);
        ++count;
    } while (st.ReadPos + 10 < length);
    st.Spill.chunks = count;
    st.Spill.stream = false;
    return count;
}

void encodeRleBlock(RunState& st) { st.RleIn = encodeRle(st.RleIn); }

void encodeRlePiece(RunState& st, int mode) {
    if (mode == 0) {
        st.RleIn.push_back(0);
        Bytes codes = encodeRleCodes(st.RleIn.data(), st.RleIn.size());
        codes.resize(codes.size() - 2);  // the final pair holds only the added zero
        st.PieceTotal += static_cast<int64_t>(codes.size());
        st.RleIn = std::move(codes);
    } else if (mode == 1) {
        st.RleIn = encodeRleCodes(st.RleIn.data(), st.RleIn.size());
        st.PieceLength = static_cast<uint16_t>((st.PieceTotal + static_cast<int64_t>(st.RleIn.size())) & 0xFFFF);
    }
}

}  // namespace qx
