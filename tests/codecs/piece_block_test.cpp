// Blocks encoded in pieces: literal-only pieces, and the fallback to them when run codes would pass the
// 16-bit length word.
#include <gtest/gtest.h>

#include <random>

#include "codecs/rle.h"
#include "platform/failure.h"
#include "run/state.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

using qxtest::Bytes;
using qxtest::cat;
using qxtest::le16;
using qxtest::text;

// The pieces of a 320 x 200 picture, the first row led by its two size words, as the screens store it.
std::vector<Bytes> screenRows(uint8_t (*pixel)(int x, int y)) {
    std::vector<Bytes> rows;
    for (int y = 0; y < 200; ++y) {
        Bytes row = y == 0 ? cat({le16(320), le16(200)}) : Bytes{};
        for (int x = 0; x < 320; ++x) row.push_back(pixel(x, y));
        rows.push_back(row);
    }
    return rows;
}

// A 16-colour dither: a single pixel then a pair, over and over, so run codes take 4 bytes for 3 pixels.
uint8_t dither(int x, int y) {
    const int k = (y * 320 + x) / 3, i = (y * 320 + x) % 3;
    return static_cast<uint8_t>(i == 0 ? (2 * k) % 16 : (2 * k + 1) % 16);
}
uint8_t flat(int, int y) { return static_cast<uint8_t>(y / 50); }

// Whether codes are literal groups of at most 127 bytes and one final pair at their end.
bool literalOnly(const Bytes& codes) {
    size_t i = 0;
    while (i < codes.size()) {
        if (codes[i] == 0) return i + 2 == codes.size();
        if (codes[i] > 127) return false;
        i += 1 + codes[i];
    }
    return false;
}

Bytes joined(const std::vector<Bytes>& pieces) {
    Bytes all;
    for (const Bytes& p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(RleLiteralPieces, CodesAreLiteralGroupsOnly) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    st.PieceTotal = 5;
    st.RleIn = text("AAAB");
    qx::encodeRleLiteralPiece(st, qx::PieceMode::NotLast);
    EXPECT_EQ(st.RleIn, cat({Bytes{4}, text("AAAB")}));
    EXPECT_EQ(st.PieceTotal, 10);

    st.RleIn = Bytes(300, 'C');  // 127 + 127 + 45 bytes, then the final pair
    qx::encodeRleLiteralPiece(st, qx::PieceMode::Last);
    EXPECT_EQ(st.RleIn,
              cat({Bytes{127}, Bytes(127, 'C'), Bytes{127}, Bytes(127, 'C'), Bytes{45}, Bytes(45, 'C'), Bytes{0, 'C'}}));
    EXPECT_EQ(st.PieceLength, 10 + 304);
    EXPECT_EQ(st.PieceTotal, 10);

    st.RleIn = {};
    qx::encodeRleLiteralPiece(st, qx::PieceMode::Last);
    EXPECT_EQ(st.RleIn, (Bytes{0, ' '}));
}

// The block the reference encoder gives for pieces: each piece but the last encoded with a zero added
// and without the final pair that holds it, the last as it is.
Bytes referencePieceBlock(const std::vector<Bytes>& pieces) {
    Bytes codes;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Bytes c =
            i + 1 == pieces.size() ? qxtest::referenceRleCodes(pieces[i]) : qxtest::referenceRleCodes(cat({pieces[i], Bytes{0}}));
        if (i + 1 < pieces.size()) c.resize(c.size() - 2);
        codes.insert(codes.end(), c.begin(), c.end());
    }
    return cat({le16(static_cast<uint16_t>(codes.size())), codes});
}

// Blocks of every kind of piece set written one after the other into a host file, a large one before
// small ones: each is the reference's block, and the piece counts are those of its codes.
TEST(RlePieceBlock, BlocksAfterEachOtherInAHostFileAreTheReferenceBlocks) {
    std::mt19937 rng(27);
    auto piece = [&](size_t n, int zeroEvery) {
        Bytes p(n);
        for (size_t i = 0; i < n;) {
            const size_t len = rng() % 3 == 0 ? 1 + rng() % 150 : 1;
            const uint8_t v = static_cast<uint8_t>(rng() % static_cast<unsigned>(zeroEvery) == 0 ? 0 : rng());
            for (size_t k = 0; k < len && i < n; ++k) p[i++] = v;
        }
        return p;
    };
    struct Case {
        const char* name;
        std::vector<Bytes> pieces;
    };
    std::vector<Case> cases = {
        {"screen rows of runs and stretches", {}},
        {"one piece", {piece(700, 4)}},
        {"pieces ending in zero bytes", {Bytes{0x58, 0}, Bytes{0}, Bytes{0x41, 0x42, 0, 0}, Bytes{0, 0, 0}}},
        {"empty pieces around a short one", {{}, text("AB"), {}, {}}},
        {"an empty last piece", {text("XYZZY"), {}}},
        {"no pieces", {}},
        {"a single empty piece", {Bytes{}}},
        {"short groups at the ends of pieces", {text("ABCDEFGHIJKLMNOPQ"), text("AABCDEFGHIJKLMNOP"), text("Q")}},
    };
    for (int y = 0; y < 200; ++y) cases[0].pieces.push_back(piece(320, 5));

    qxtest::Harness h;
    qx::RunState& st = h.state();
    qx::ByteFile& out = st.createAndOpen("BLOCKS.DAT", qx::kOutSlot);
    out.append(text("HEAD").data(), 4);
    Bytes expected = text("HEAD");
    for (const Case& c : cases) {
        qx::appendPieceBlock(st, out, c.pieces);
        const Bytes block = referencePieceBlock(c.pieces.empty() ? std::vector<Bytes>{Bytes{}} : c.pieces);
        expected.insert(expected.end(), block.begin(), block.end());
        EXPECT_EQ(st.PieceLength, block.size() - 2) << c.name;
        const Bytes last = qxtest::referenceRleCodes(c.pieces.empty() ? Bytes{} : c.pieces.back());
        EXPECT_EQ(st.PieceTotal, static_cast<int64_t>(block.size() - 2 - last.size())) << c.name;
    }
    st.close(qx::kOutSlot);
    EXPECT_EQ(h.dir.read("BLOCKS.DAT"), expected);
}

TEST(RlePieceBlock, UsesRunCodesWhenTheyFit) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    auto out = qx::ByteFile::memory(text("HEAD"));
    qx::appendPieceBlock(st, *out, {text("AAAB"), text("BBBC")});
    EXPECT_EQ(*out->memoryContent(), cat({text("HEAD"), le16(8), Bytes{0x83, 'A', 1, 'B', 0x83, 'B', 0, 'C'}}));

    out = qx::ByteFile::memory();
    const std::vector<Bytes> rows = screenRows(flat);
    qx::appendPieceBlock(st, *out, rows);
    const Bytes& block = *out->memoryContent();
    const Bytes codes(block.begin() + 2, block.end());
    EXPECT_FALSE(literalOnly(codes));
    EXPECT_EQ(block.size(), 2 + size_t{block[0]} + 256u * block[1]);
    EXPECT_EQ(qxtest::referenceRleDecode(codes).out, joined(rows));
}

// Run codes of the dither need about 85300 bytes, which a length word cannot hold; literal groups need
// 64605: 327 for the first row (324 bytes), 323 for each of the next 198, 324 for the last with its
// final pair.
TEST(RlePieceBlock, PicturePastTheLengthWordIsStoredAsLiterals) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    const std::vector<Bytes> rows = screenRows(dither);
    const Bytes runCodes = qx::encodeRleCodes(joined(rows).data(), joined(rows).size());
    ASSERT_GT(runCodes.size(), 65535u);

    auto out = qx::ByteFile::memory(text("X"));
    qx::appendPieceBlock(st, *out, rows);
    const Bytes& block = *out->memoryContent();
    ASSERT_EQ(block.size(), 1u + 2 + 64605);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 3), cat({text("X"), le16(64605)}));
    const Bytes codes(block.begin() + 3, block.end());
    EXPECT_TRUE(literalOnly(codes));
    EXPECT_EQ(qxtest::referenceRleDecode(codes).out, joined(rows));
}

TEST(RlePieceBlock, PiecesTooLargeEvenForLiteralsFail) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    auto out = qx::ByteFile::memory();
    Bytes noise(66000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7 % 251);
    EXPECT_THROW(qx::appendPieceBlock(st, *out, {noise}), qx::RunError);
}

}  // namespace
