#include "codecs/rle.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "run/state.h"
#include "platform/failure.h"
#include "run/le.h"

namespace qx {

namespace {

// Literal groups of at most 127 bytes.
uint8_t* putLiteral(uint8_t* o, const uint8_t* from, size_t len) {
    while (len > 0) {
        const size_t take = std::min<size_t>(len, 127);
        *o++ = static_cast<uint8_t>(take);
        std::memcpy(o, from, take);
        o += take;
        from += take;
        len -= take;
    }
    return o;
}

// A run of count: count / 127 pairs (255, b), then (128 + count % 127, b) when something is left.
uint8_t* putRun(uint8_t* o, uint8_t b, size_t count) {
    for (size_t k = count / 127; k > 0; --k) {
        *o++ = 255;
        *o++ = b;
    }
    if (count % 127) {
        *o++ = static_cast<uint8_t>(128 + count % 127);
        *o++ = b;
    }
    return o;
}

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The first i in [from, end) with in[i] == in[i + 1], or end; in[end] must be readable.
[[gnu::always_inline]] inline size_t nextEqualPair(const uint8_t* in, size_t from, size_t end) {
    if (from < end && in[from] == in[from + 1]) return from;  // runs often follow runs
    size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        for (; i + 8 <= end; i += 8) {
            const uint64_t x = load64(in + i) ^ load64(in + i + 1);  // a zero byte marks an equal pair
            const uint64_t zero = (x - ones) & ~x & highs;
            if (zero) return i + static_cast<size_t>(std::countr_zero(zero) / 8);
        }
    }
    while (i < end && in[i] != in[i + 1]) ++i;
    return i;
}

// The end of the run of b that continues at j: the first index in [j, end) not holding b, or end.
[[gnu::always_inline]] inline size_t runEnd(const uint8_t* in, size_t j, size_t end, uint8_t b) {
    if (j < end && in[j] != b) return j;  // runs of two are the commonest
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t spread = 0x0101010101010101u * b;
        for (; j + 8 <= end; j += 8) {
            const uint64_t x = load64(in + j) ^ spread;  // a non-zero byte marks another value
            if (x) return j + static_cast<size_t>(std::countr_zero(x) / 8);
        }
    }
    while (j < end && in[j] == b) ++j;
    return j;
}

// A working buffer of at least n bytes, kept for the next call so that a large block costs no fresh
// pages; each user has its own (Use tells them apart). Left uninitialised.
enum class Use { Decoded, Codes, PieceInput };
uint8_t* scratch(Use use, size_t n) {
    thread_local std::unique_ptr<uint8_t[]> buffer[3];
    thread_local size_t capacity[3] = {};
    const auto k = static_cast<size_t>(use);
    if (n > capacity[k]) {
        buffer[k].reset(new uint8_t[n]);
        capacity[k] = n;
    }
    return buffer[k].get();
}

// The most code bytes n input bytes take, with the room a 16-byte copy of a short literal group may
// write past them: the worst is a single and a run of two, 4 codes for 3 bytes.
size_t codeRoom(size_t n) { return n + n / 2 + 32; }

// Writes the codes of n >= 1 input bytes at o (codeRoom(n) bytes of room); returns their end.
uint8_t* putCodes(const uint8_t* in, size_t n, uint8_t* o) {
    const size_t last = n - 1;  // the final byte always goes into the final pair
    size_t litStart = 0;
    for (size_t i = nextEqualPair(in, 0, last); i < last; i = nextEqualPair(in, i, last)) {
        // A run: from i over the equal bytes, stopping before the final byte.
        const uint8_t b = in[i];
        const size_t j = runEnd(in, i + 2 < last ? i + 2 : last, last, b);   // in[i + 1] is b
        if (i - litStart > 0 && i - litStart <= 16 && litStart + 16 <= n) {  // a short group in one copy
            *o++ = static_cast<uint8_t>(i - litStart);
            std::memcpy(o, in + litStart, 16);
            o += i - litStart;
        } else {
            o = putLiteral(o, in + litStart, i - litStart);
        }
        if (j - i < 127) {
            *o++ = static_cast<uint8_t>(128 + (j - i));
            *o++ = b;
        } else {
            o = putRun(o, b, j - i);
        }
        i = j;
        litStart = j;
    }
    o = putLiteral(o, in + litStart, last - litStart);
    *o++ = 0;
    *o++ = in[last];
    return o;
}

// The codes of n input bytes at o; an empty input encodes as one blank.
uint8_t* putBlockCodes(const uint8_t* in, size_t n, uint8_t* o) {
    if (n > 0) return putCodes(in, n, o);
    *o++ = 0;
    *o++ = 0x20;
    return o;
}

}  // namespace

Bytes encodeRleCodes(const uint8_t* in, size_t n) {
    uint8_t* const codes = scratch(Use::Codes, codeRoom(n));
    return Bytes(codes, putBlockCodes(in, n, codes));
}

Bytes encodeRle(const Bytes& in) {
    // Length word and codes made in the scratch buffer, then copied once into a block of their size.
    uint8_t* const block = scratch(Use::Codes, 2 + codeRoom(in.size()));
    const size_t length = static_cast<size_t>(putBlockCodes(in.data(), in.size(), block + 2) - (block + 2));
    if (length > kMaxBlockCodes) failConversion("encoded block longer than 65535 bytes");
    putU16(block, static_cast<uint32_t>(length));
    return Bytes(block, block + 2 + length);
}

namespace {

// The decoder's cursors: codes read from p up to end, output written at o. After every code but the
// final pair, output more than 10000 bytes past the last chunk counts a chunk there.
struct RleCursor {
    const uint8_t* p;
    const uint8_t* end;
    uint8_t* o;
    uint8_t* chunkAt;  // where the output stood when the last chunk was counted
    int64_t chunks = 0;

    void countChunk(uint8_t* at) {
        if (at - chunkAt > kSpillThreshold) {
            chunkAt = at;
            ++chunks;
        }
    }
};

// 16 copies of b at to.
inline void spread16(uint8_t* to, uint8_t b) {
    const uint64_t spread = 0x0101010101010101u * b;
    std::memcpy(to, &spread, 8);
    std::memcpy(to + 8, &spread, 8);
}

// A run of at most 16, or a single byte: the codes of the densest pairs.
inline bool isShortRun(uint8_t code) { return code > 128 && code <= 144; }

// The fast half: while 17 code bytes are left, every code is copied in 16-byte moves (from the codes,
// or the run byte spread out), which may write up to 16 bytes past the output. Runs and literal
// groups take separate branches and the cursors are plain pointers, so that finding the next code
// costs one load and one add. True when it met the final pair.
bool decodeWithWideCopies(RleCursor& cursor) {
    // A copy of its own, so that the chunk count stays in registers: the output's stores could
    // otherwise change it.
    RleCursor cur = cursor;
    const uint8_t* p = cur.p;
    const uint8_t* const end = cur.end;
    uint8_t* o = cur.o;
    bool finalPair = false;
    while (end - p >= 17) {
        const size_t code = p[0];
        // A single byte or a short run, then a short run: both codes in one step (4 code bytes).
        if ((code == 1 || isShortRun(p[0])) && isShortRun(p[2])) {
            uint8_t* second = o + 1;
            if (code == 1) {
                o[0] = p[1];
            } else {
                spread16(o, p[1]);
                second = o + (code - 128);
            }
            spread16(second, p[3]);
            o = second + (p[2] - 128);
            p += 4;
            if (o - cur.chunkAt > kSpillThreshold) {  // neither code can count one otherwise
                cur.countChunk(second);
                cur.countChunk(o);
            }
            continue;
        }
        if (code > 128) {
            const size_t len = code - 128;
            uint8_t group[16];
            spread16(group, p[1]);
            for (size_t k = 0; k < len; k += 16) std::memcpy(o + k, group, 16);
            o += len;
            p += 2;
        } else if (code != 0) {
            std::memcpy(o, p + 1, 16);
            if (code == 1) {  // the commonest group between runs: a cursor step known in advance
                o += 1;
                p += 2;
            } else if (code <= 16) {
                o += code;
                p += 1 + code;
            } else {
                // A literal group past the last code byte takes what is there.
                const size_t len = std::min<size_t>(code, static_cast<size_t>(end - p - 1));
                std::memcpy(o + 16, p + 17, len - 16);
                o += len;
                p = len == code ? p + 1 + code : end;
            }
        } else {
            *o++ = p[1];
            finalPair = true;
            break;
        }
        cur.countChunk(o);
    }
    cur.p = p;
    cur.o = o;
    cursor = cur;
    return finalPair;
}

// The plain half: the last code bytes, one code at a time with exact copies.
void decodePlainTail(RleCursor& cursor) {
    RleCursor cur = cursor;
    while (cur.p < cur.end) {
        const uint8_t code = cur.p[0];
        const size_t left = static_cast<size_t>(cur.end - cur.p - 1);  // bytes after the code
        if (code == 0) {
            if (left > 0) *cur.o++ = cur.p[1];  // a final pair code as the last code byte gives nothing
            break;
        }
        if (code <= 128) {
            const size_t take = std::min<size_t>(code, left);
            std::memcpy(cur.o, cur.p + 1, take);
            cur.o += take;
            cur.p = take == code ? cur.p + 1 + code : cur.end;
        } else {
            if (left == 0) failConversion("run code without a byte to repeat");
            std::memset(cur.o, cur.p[1], code - 128u);
            cur.o += code - 128u;
            cur.p += 2;
        }
        cur.countChunk(cur.o);
    }
    cursor = cur;
}

}  // namespace

DecodedBlock decodeRle(const uint8_t* c, size_t L) {
    // No code byte gives more than 64 bytes of output (a run: 127 for 2 code bytes), and the fast half
    // may write up to 16 bytes beyond the output. The buffer is kept between calls and left
    // uninitialised; only what the codes give is copied out of it.
    uint8_t* const out = scratch(Use::Decoded, 64 * L + 16);
    RleCursor cur{c, c + L, out, out};
    if (!decodeWithWideCopies(cur)) decodePlainTail(cur);
    DecodedBlock r;
    r.out.assign(out, cur.o);
    r.chunks = cur.chunks;
    r.remainder = static_cast<size_t>(cur.chunkAt - out);
    return r;
}

DecodedBlock decodeBlockAtReadPos(RunState& st) {
    ByteFile& game = st.slot(kGameSlot);
    const int64_t start = st.ReadPos - 1;
    const uint16_t L = game.u16At(start);
    Bytes codes = game.read(start + 2, L);
    st.ReadPos += 2 + static_cast<int64_t>(L);
    return decodeRle(codes.data(), codes.size());
}

void decodeRleBlock(RunState& st) {
    DecodedBlock d = decodeBlockAtReadPos(st);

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

void skipRleBlock(RunState& st) { st.ReadPos += 2 + static_cast<int64_t>(st.slot(kGameSlot).u16At(st.ReadPos - 1)); }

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

namespace {

// A piece's codes at o (codeRoom(n + 1) bytes of room); returns their end. NotLast: the piece encoded
// with a zero added, whose final pair is then dropped; Last: the piece's codes with their final pair.
uint8_t* putRunPiece(const uint8_t* in, size_t n, PieceMode mode, uint8_t* o) {
    if (mode == PieceMode::Last) return putBlockCodes(in, n, o);
    uint8_t* const padded = scratch(Use::PieceInput, n + 1);
    if (n > 0) std::memcpy(padded, in, n);
    padded[n] = 0;
    return putCodes(padded, n + 1, o) - 2;  // the final pair holds only the added zero
}

// As putRunPiece, with literal groups only.
uint8_t* putLiteralPiece(const uint8_t* in, size_t n, PieceMode mode, uint8_t* o) {
    if (mode == PieceMode::NotLast) return putLiteral(o, in, n);
    if (n == 0) return putBlockCodes(in, 0, o);  // as the run encoder: an empty input is one blank
    o = putLiteral(o, in, n - 1);
    *o++ = 0;
    *o++ = in[n - 1];
    return o;
}

using PutPiece = uint8_t* (*)(const uint8_t*, size_t, PieceMode, uint8_t*);

// PieceTotal grows by a NotLast piece's codes; the Last one sets PieceLength.
void countPiece(RunState& st, PieceMode mode, size_t codes) {
    if (mode == PieceMode::NotLast) {
        st.PieceTotal += static_cast<int64_t>(codes);
    } else {
        st.PieceLength = static_cast<uint16_t>((st.PieceTotal + static_cast<int64_t>(codes)) & 0xFFFF);
    }
}

// RleIn := the codes of the piece RleIn.
void encodePieceInRleIn(RunState& st, PieceMode mode, PutPiece put) {
    uint8_t* const codes = scratch(Use::Codes, codeRoom(st.RleIn.size() + 1));
    uint8_t* const end = put(st.RleIn.data(), st.RleIn.size(), mode, codes);
    st.RleIn.assign(codes, end);
    countPiece(st, mode, static_cast<size_t>(end - codes));
}

}  // namespace

void encodeRlePiece(RunState& st, PieceMode mode) { encodePieceInRleIn(st, mode, putRunPiece); }

void encodeRleLiteralPiece(RunState& st, PieceMode mode) { encodePieceInRleIn(st, mode, putLiteralPiece); }

int64_t beginPieceBlock(RunState& st, ByteFile& out) {
    const int64_t at = out.length();
    const uint8_t reserved[2] = {0, 0};
    out.append(reserved, 2);
    st.PieceTotal = 0;
    return at;
}

void endPieceBlock(ByteFile& out, int64_t lengthWordOffset) {
    uint8_t word[2];
    putU16(word, static_cast<uint32_t>((out.length() - lengthWordOffset - 2) & 0xFFFF));
    out.write(lengthWordOffset, word, 2);
}

namespace {

// The codes of every piece, one after the other at o; returns their length.
size_t putPieces(RunState& st, const std::vector<Bytes>& pieces, PutPiece put, uint8_t* o) {
    uint8_t* const begin = o;
    st.PieceTotal = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const PieceMode mode = i + 1 == pieces.size() ? PieceMode::Last : PieceMode::NotLast;
        uint8_t* const end = put(pieces[i].data(), pieces[i].size(), mode, o);
        countPiece(st, mode, static_cast<size_t>(end - o));
        o = end;
    }
    return static_cast<size_t>(o - begin);
}

}  // namespace

void appendPieceBlock(RunState& st, ByteFile& out, const std::vector<Bytes>& pieces) {
    if (pieces.empty()) return appendPieceBlock(st, out, std::vector<Bytes>{Bytes{}});
    // The whole block is made in the scratch buffer, its length word first, and written in one piece.
    size_t room = 2;
    for (const Bytes& piece : pieces) room += codeRoom(piece.size() + 1);
    uint8_t* const block = scratch(Use::Codes, room);
    size_t length = putPieces(st, pieces, putRunPiece, block + 2);
    if (length > kMaxBlockCodes) length = putPieces(st, pieces, putLiteralPiece, block + 2);
    if (length > kMaxBlockCodes) failConversion("encoded block longer than 65535 bytes");
    putU16(block, static_cast<uint32_t>(length));
    out.append(block, static_cast<int64_t>(2 + length));
}

}  // namespace qx
