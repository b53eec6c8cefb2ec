// The run-length block codec: exact codes of the encoder, the decoder at the read cursor with its spill
// into slot 3 and its stream mode, skipping and counting blocks, and encoding one block in pieces.
#include "codecs/rle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "run/state.h"
#include "platform/failure.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

using qx::Bytes;
using qxtest::cat;
using qxtest::le16;
using qxtest::literalBlock;

// "02 00 00 41" -> bytes.
Bytes hex(const std::string& s) {
    // Two digits make one byte, and spaces are skipped only between pairs, so "02 00 41" gives
    // three bytes. The digits of a pair must stand together: "0 2" would be read as 0 and then 2.
    Bytes out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}
// Parentheses pick the count-and-value constructor; braces would make a list of the two numbers
// instead.
Bytes rep(size_t n, uint8_t b) { return Bytes(n, b); }
// The counter is an int so that to = 255 can end the loop. A uint8_t would wrap from 255 to 0 and
// stay within the bound for good.
Bytes ascending(int from, int to) {  // from..to inclusive
    Bytes out;
    for (int v = from; v <= to; ++v) out.push_back(static_cast<uint8_t>(v));
    return out;
}
// Puts the 16-bit length word, low byte first, before bare codes: the two codes 00 41 become 02 00
// 00 41. Codes must be at most 65535 bytes long for the word to hold their size.
Bytes withLength(const Bytes& codes) { return cat({le16(static_cast<uint32_t>(codes.size())), codes}); }

// Takes bare codes without a length word and decodes them straight from memory, with no run state,
// cursor or slot involved.
Bytes decodeCodes(const Bytes& codes) { return qx::decodeRle(codes.data(), codes.size()).out; }

// The block includes its length word, so a case pins down both the codes and their count.
struct EncodeCase {
    const char* name;
    Bytes input;
    Bytes block;
};

TEST(RleEncode, GivesTheExactCodes) {
    // A code byte of 1 to 127 leads that many literal bytes, 128 + n repeats the next byte n
    // times, and 00 leads the final pair. The last input byte is kept for that pair: 300 As leave
    // 299 = 127 + 127 + 45, giving FF, FF and AD (128 + 45), then 00 41. In ABBBB the run likewise
    // shrinks from 4 to 3.
    const std::vector<EncodeCase> cases = {
        {"A", qxtest::text("A"), hex("02 00 00 41")},
        {"AB", qxtest::text("AB"), hex("04 00 01 41 00 42")},
        {"AAAAB", qxtest::text("AAAAB"), hex("04 00 84 41 00 42")},
        {"ABBBB: the run stops before the final pair", qxtest::text("ABBBB"), hex("06 00 01 41 83 42 00 42")},
        {"300 x A", rep(300, 'A'), hex("08 00 FF 41 FF 41 AD 41 00 41")},
        {"empty input: a blank in the final pair", {}, hex("02 00 00 20")},
        {"AA: a run of 1 at N-1", qxtest::text("AA"), hex("04 00 81 41 00 41")},
        {"ABB: a run of 1 at N-1 after a single", qxtest::text("ABB"), hex("06 00 01 41 81 42 00 42")},
        {"run of 127 not at the end", cat({rep(127, 'A'), qxtest::text("B")}), hex("04 00 FF 41 00 42")},
        {"run of 128 not at the end", cat({rep(128, 'A'), qxtest::text("B")}), hex("06 00 FF 41 81 41 00 42")},
        {"run of 254 not at the end", cat({rep(254, 'A'), qxtest::text("B")}), hex("06 00 FF 41 FF 41 00 42")},
        {"127 singles and one more", ascending(0, 128), cat({hex("84 00 7F"), ascending(0, 126), hex("01 7F 00 80")})},
        {"a run closes a group", qxtest::text("ABCCD"), hex("07 00 02 41 42 82 43 00 44")},
        {"127 singles then a run", cat({ascending(1, 127), rep(3, 'Z'), qxtest::text("Y")}),
         cat({hex("84 00 7F"), ascending(1, 127), hex("83 5A 00 59")})},
        {"zero bytes are data like any other", hex("00 00 00 01 00"), hex("06 00 83 00 01 01 00 00")},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both encoders are held to the same hand-written blocks. The random tests further down
        // compare against the reference encoder alone, so its agreement here is what gives those
        // comparisons their worth.
        EXPECT_EQ(qx::encodeRle(c.input), c.block);
        EXPECT_EQ(withLength(qxtest::referenceRleCodes(c.input)), c.block) << "the reference encoder disagrees";
    }
}

TEST(RleEncode, BlockOperationReplacesRleIn) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    // The operation works in place: RleIn holds the plain bytes before the call and the whole
    // block, length word included, after it.
    st.RleIn = qxtest::text("ABBBB");
    qx::encodeRleBlock(st);
    EXPECT_EQ(st.RleIn, hex("06 00 01 41 83 42 00 42"));
}

// An input holding every 4-byte sequence k, k+1, k+2, k+3 (k = 0 to 252), so no marker is free, with
// runs before, between and after those sequences, and sequences that look like a marked run.
TEST(RleEncode, InputContainingEveryMarkerSequence) {
    const Bytes input = cat({ascending(0, 255), rep(5, 'A'), ascending(0, 255), rep(200, 0x00), hex("00 01 02 03 05 00 41 41 41"),
                             ascending(0, 255), rep(130, 0xFF), qxtest::text("Z")});
    // Worked out by hand. 256 singles make groups of 127, 127 and 2. The 200 zeros run on into the
    // 00 of "00 01 02 03": a run of 201 = 127 + 74. The last 0..255 ends in FF, which starts the run
    // of 131 FFs, so only 0..254 are singles there.
    const Bytes singles256 = cat({hex("7F"), ascending(0, 126), hex("7F"), ascending(127, 253), hex("02 FE FF")});
    const Bytes singles255 = cat({hex("7F"), ascending(0, 126), hex("7F"), ascending(127, 253), hex("01 FE")});
    // A run code is 128 plus the length: five As give 85, and 201 zeros give FF (127) and CA (74).
    // The 131 FFs split into 127 and 4, hence FF and 84. The closing Z is the last input byte and
    // so stands in the final pair.
    const Bytes expected = cat({singles256, hex("85 41"),                // AAAAA
                                singles256, hex("FF 00 CA 00"),          // 201 zeros
                                hex("05 01 02 03 05 00"), hex("83 41"),  // singles, then AAA
                                singles255, hex("FF FF 84 FF"),          // 131 FFs
                                hex("00 5A")});
    EXPECT_EQ(qx::encodeRleCodes(input.data(), input.size()), expected);
    EXPECT_EQ(qxtest::referenceRleCodes(input), expected);
    EXPECT_EQ(decodeCodes(expected), input);
}

// decode(encode(x)) == x, and the codes are those of the rules, on random and adversarial inputs.
TEST(RleEncode, RoundTripsAndMatchesTheRules) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // input comes back on the next run.
    std::mt19937 rng(20240611);
    // About a third of the draws become runs of 1 to 300 bytes, long enough to need two or three
    // run codes, and zero is made frequent because it is also the final pair's code byte. The last
    // run is cut at n.
    auto randomWithRuns = [&](size_t n) {
        Bytes b;
        while (b.size() < n) {
            uint8_t v = static_cast<uint8_t>(rng() % 6 == 0 ? 0 : rng());
            size_t len = rng() % 3 == 0 ? 1 + rng() % 300 : 1;
            for (size_t k = 0; k < len && b.size() < n; ++k) b.push_back(v);
        }
        return b;
    };
    auto randomBytes = [&](size_t n) {
        Bytes b(n);
        for (auto& v : b) v = static_cast<uint8_t>(rng());
        return b;
    };
    // No two neighbours are equal, so all but the last byte must come out in literal groups.
    auto alternating = [](size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = i % 2 ? 0xAA : 0x55;
        return b;
    };
    auto cycle256 = [](size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
        return b;
    };
    auto pairs = [](size_t n) {  // AABBCC...: every run is exactly 2 long
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i / 2);
        return b;
    };
    // The bytes go 2k, 2k+1, 2k+1: a literal group of one (2 bytes) and a run of two (2 bytes) for
    // every three bytes of input.
    auto singleThenPair = [](size_t n) {  // x yy x' y'y' ...: the most codes per input byte (4 for 3)
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(2 * (i / 3) + (i % 3 ? 1 : 0));
        return b;
    };
    std::vector<std::pair<std::string, Bytes>> inputs;
    // The sizes lie on both sides of the 127-byte limit of one code, of two full codes (254) and
    // of the decoder's 10000-byte limit. 64500 is near the top of what a block holds: without runs
    // it takes 64499 literals, 508 group bytes and the final pair, 65009 in all.
    for (size_t n : {1, 2, 3, 127, 128, 129, 254, 255, 256, 10000, 10001, 64500}) {
        std::string sz = std::to_string(n);
        inputs.push_back({"same byte " + sz, rep(n, 0x00)});
        inputs.push_back({"alternating " + sz, alternating(n)});
        inputs.push_back({"0..255 repeated " + sz, cycle256(n)});
        inputs.push_back({"pairs " + sz, pairs(n)});
        // At 4 code bytes for 3 input bytes, 64500 bytes would need about 86000, more than the
        // length word can hold, and encodeRle would throw.
        if (n < 40000) inputs.push_back({"single then pair " + sz, singleThenPair(n)});
        inputs.push_back({"random with runs " + sz, randomWithRuns(n)});
        inputs.push_back({"random " + sz, randomBytes(n)});
    }
    for (int k = 0; k < 200; ++k) inputs.push_back({"short random " + std::to_string(k), randomWithRuns(1 + rng() % 600)});

    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        const Bytes block = qx::encodeRle(input);
        // No input here is empty, yet even a single byte needs the length word and a final pair,
        // so 4 bytes is the least. The check also guards the indexing below.
        ASSERT_GE(block.size(), 4u);
        const size_t length = block[0] | (block[1] << 8);
        ASSERT_EQ(length, block.size() - 2);
        const Bytes codes(block.begin() + 2, block.end());
        EXPECT_EQ(codes, qxtest::referenceRleCodes(input));
        EXPECT_EQ(decodeCodes(codes), input);
        // The encoder never writes a literal group of 128.
        for (size_t i = 0; i + 1 < codes.size();) {
            // The walk must step from code byte to code byte, since data bytes may hold 0 or 128
            // themselves. A literal group is 1 + c bytes long, a run is 2.
            const uint8_t c = codes[i];
            ASSERT_NE(c, 128) << "at code byte " << i;
            if (c == 0) {
                EXPECT_EQ(i + 2, codes.size()) << "the final pair is the last code";
                break;
            }
            i += c < 128 ? 1 + c : 2;
        }
    }
}

TEST(RleEncode, CodesBeyondTheLengthFieldAreAFailure) {
    // The input alone would still fit a 16-bit length. It is the byte in front of each literal
    // group that takes the codes over it.
    Bytes noRuns(65535);
    for (size_t i = 0; i < noRuns.size(); ++i) noRuns[i] = static_cast<uint8_t>(i % 2);  // 65535 + 516 codes
    EXPECT_THROW(qx::encodeRle(noRuns), qx::RunError);
}

// ---- The decoder at the read cursor --------------------------------------------------------------

class RleBlockTest : public ::testing::Test {
protected:
    qxtest::Harness h;
    // Null until game() sets it, so slot3() can be used only after game() has been called.
    qx::RunState* st = nullptr;

    // Writes the game file and opens it in slot 1 with ReadPos 1.
    qx::RunState& game(const Bytes& content) {
        h.dir.write("GAME.DAT", content);
        st = &h.state();
        EXPECT_TRUE(st->openExisting(qx::kGameSlot, "GAME.DAT"));
        // ReadPos counts from 1, so this is the first byte of the file. Skipping or decoding a
        // block with L code bytes moves it on by 2 + L.
        st->ReadPos = 1;
        return *st;
    }
    Bytes slot3() {
        // Offsets in a ByteFile count from 0, unlike ReadPos, so this reads the whole file
        // whatever has been written to it.
        qx::ByteFile& f = st->slot(qx::kSpillSlot);
        return f.read(0, f.length());
    }
};

// Here file is the complete content of the game file, with length words and whatever follows the
// block under test.
struct DecodeCase {
    const char* name;
    Bytes file;
    Bytes out;  // RleOut afterwards
    int64_t readPosAfter;
};

TEST_F(RleBlockTest, DecodesInMemory) {
    // A block behind the one under test makes reading beyond L visible: its bytes would turn up in
    // RleOut.
    const Bytes next = literalBlock(qxtest::text("NEXT"));
    const std::vector<DecodeCase> cases = {
        {"L = 0 gives nothing", cat({hex("00 00"), next}), {}, 3},
        {"literal group of 128", cat({withLength(cat({hex("80"), ascending(0, 127), hex("00 5A")})), next}),
         cat({ascending(0, 127), qxtest::text("Z")}), 1 + 2 + 131},
        {"a literal group past the last code byte takes what is there", cat({hex("04 00 05 41 42 43"), next}),
         qxtest::text("ABC"), 7},
        {"the final pair ends the scan", cat({hex("06 00 00 41 03 42 43 44"), next}), qxtest::text("A"), 9},
        {"the scan ends after the last code byte", cat({hex("03 00 02 41 42"), next}), qxtest::text("AB"), 6},
        {"a final pair code with no byte after it", cat({hex("03 00 01 41 00"), next}), qxtest::text("A"), 6},
        {"runs and literals", cat({hex("0A 00 83 41 02 42 43 FF 20 00 44"), next}),
         cat({rep(3, 'A'), qxtest::text("BC"), rep(127, ' '), qxtest::text("D")}), 13},
        {"code bytes past the end of the file read as zeros", hex("06 00 03 41 42"), hex("41 42 00 00"), 9},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        qx::RunState& s = game(c.file);
        qx::decodeRleBlock(s);
        EXPECT_EQ(s.RleOut, c.out);
        // The cursor moves by the length word, not by the codes used. With L = 6 and a final pair
        // in the first two code bytes, the other four are passed over and ReadPos goes from 1 to
        // 9.
        EXPECT_EQ(s.ReadPos, c.readPosAfter);
        // Short output stays in RleOut alone, and slot 3 is not even opened.
        EXPECT_EQ(s.Spill.chunks, 0);
        EXPECT_FALSE(s.isOpen(qx::kSpillSlot));
    }
}

TEST_F(RleBlockTest, CursorPastTheEndGivesNothing) {
    qx::RunState& s = game(literalBlock(qxtest::text("AB")));
    // The file is only 6 bytes long. The length word beyond its end counts as 0, so there is no
    // output, but the cursor still passes over the word's two bytes.
    s.ReadPos = 100;
    qx::decodeRleBlock(s);
    EXPECT_TRUE(s.RleOut.empty());
    EXPECT_EQ(s.ReadPos, 102);
}

TEST_F(RleBlockTest, RunCodeAsTheLastCodeByteIsAFailure) {
    // In the third file two more bytes follow the block. The run must not take its value from
    // them: the length word sets the limit, not the end of the file.
    for (const Bytes& file : {hex("03 00 01 41 85"), hex("01 00 85"), cat({hex("03 00 01 41 85"), hex("41 41")})}) {
        qx::RunState& s = game(file);
        // Caught by hand, since EXPECT_THROW would check the type but give no access to the
        // failure's kind.
        try {
            qx::decodeRleBlock(s);
            ADD_FAILURE() << "no failure";
        } catch (const qx::RunError& e) {
            EXPECT_EQ(e.kind(), qx::FailureKind::Other);
        }
    }
}

TEST_F(RleBlockTest, LengthWordIsUnsigned) {
    // 65535 code bytes: 32766 literal groups of one byte, then a group of two bytes with no final pair.
    Bytes codes, decoded;
    // 32766 groups of 2 code bytes and one of 3 make 65535, the largest length. Read as a signed
    // 16-bit number, FF FF would be -1.
    for (int i = 0; i < 32766; ++i) {
        codes.insert(codes.end(), {0x01, static_cast<uint8_t>(i * 7)});
        decoded.push_back(static_cast<uint8_t>(i * 7));
    }
    codes.insert(codes.end(), {0x02, 'x', 'y'});
    decoded.insert(decoded.end(), {'x', 'y'});
    ASSERT_EQ(codes.size(), 65535u);
    qx::RunState& s = game(cat({hex("FF FF"), codes, literalBlock(qxtest::text("AFTER"))}));
    qx::decodeRleBlock(s);
    EXPECT_EQ(s.ReadPos, 1 + 2 + 65535);
    // The 32768 bytes of output pass the 10000 limit, so the complete result is in slot 3 and
    // RleOut holds only its tail.
    EXPECT_EQ(slot3(), decoded);
    qx::decodeRleBlock(s);
    EXPECT_EQ(s.RleOut, qxtest::text("AFTER"));
}

TEST_F(RleBlockTest, FinalPairTakingTheOutputPast10000StaysInMemory) {
    Bytes decoded(10001);
    for (size_t i = 0; i < decoded.size(); ++i) decoded[i] = static_cast<uint8_t>(i * 13);
    // The literal groups bring the output to exactly 10000, which is not yet past the limit. The
    // final pair adds byte 10001 but does not set off a chunk, so everything stays in RleOut.
    qx::RunState& s = game(literalBlock(decoded));
    qx::decodeRleBlock(s);
    EXPECT_EQ(s.RleOut, decoded);
    EXPECT_EQ(s.Spill.chunks, 0);
    EXPECT_FALSE(s.isOpen(qx::kSpillSlot));
}

// The codes come without a length word, which the test adds. Each chunk is the output gathered
// when a code takes it past 10000 bytes, and the remainder is what follows the last chunk.
struct SpillCase {
    const char* name;
    Bytes codes;
    Bytes decoded;
    int64_t chunks;
    size_t remainder;  // bytes left in RleOut
};

TEST_F(RleBlockTest, OutputPast10000SpillsIntoSlot3) {
    auto pattern = [](size_t n, int seed) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed);
        return b;
    };
    auto codesOf = [](const Bytes& block) { return Bytes(block.begin() + 2, block.end()); };
    std::vector<SpillCase> cases;
    {
        // 10001 literal bytes: 78 groups of 127 (9906) and one of 95 take the output to 10001, one
        // chunk; the final pair is the remainder.
        Bytes d = pattern(10002, 1);
        cases.push_back({"a literal group passes 10000", codesOf(literalBlock(d)), d, 1, 1});
    }
    {
        // 9990 literal bytes, then a run of 127 takes it to 10117, then "XY" and the final pair "Z".
        Bytes lit = pattern(9990, 2);
        // The "!" only fills the final pair, so that all 9990 bytes of lit land in literal groups.
        // Cutting the last two code bytes removes it again and lets more codes follow.
        Bytes codes = codesOf(literalBlock(cat({lit, qxtest::text("!")})));
        codes.resize(codes.size() - 2);  // drop the final pair
        codes = cat({codes, hex("FF 2A 02 58 59 00 5A")});
        Bytes d = cat({lit, rep(127, '*'), qxtest::text("XYZ")});
        cases.push_back({"a run passes 10000", codes, d, 1, 3});
    }
    {
        // 29999 literal bytes in groups of 127 and the final pair: chunks at 10033 and 20066.
        Bytes d = pattern(30000, 3);
        // Each chunk is 79 groups of 127, or 10033 bytes, the first total past 10000. The
        // remaining 9934 bytes, final pair included, stay below the limit and make no third chunk.
        cases.push_back({"two chunks", codesOf(literalBlock(d)), d, 2, 30000 - 20066});
    }
    {
        // Runs only: 127 per code; chunks after 79 codes each (10033 bytes).
        Bytes codes;
        // There is no final pair, so the block simply ends with its last run. Two chunks use up
        // 158 of the 200 codes, and the other 42 leave 5334 bytes.
        for (int i = 0; i < 200; ++i) codes.insert(codes.end(), {0xFF, static_cast<uint8_t>(i)});
        Bytes d;
        for (int i = 0; i < 200; ++i) d.insert(d.end(), 127, static_cast<uint8_t>(i));
        cases.push_back({"runs only", codes, d, 2, 127 * (200 - 158)});
    }
    for (const SpillCase& c : cases) {
        SCOPED_TRACE(c.name);
        qx::RunState& s = game(cat({literalBlock(qxtest::text("first")), withLength(c.codes)}));
        qx::decodeRleBlock(s);  // a small block first: nothing spilled
        ASSERT_FALSE(s.isOpen(qx::kSpillSlot));
        qx::decodeRleBlock(s);
        EXPECT_EQ(s.Spill.chunks, c.chunks);
        EXPECT_FALSE(s.Spill.stream);
        ASSERT_TRUE(s.isOpen(qx::kSpillSlot));
        // After a spill, slot 3 holds the remainder as well as the chunks, while RleOut holds the
        // remainder alone. A caller wanting the full output must check Spill.chunks first.
        EXPECT_EQ(slot3(), c.decoded) << "slot 3 holds the whole output";
        EXPECT_EQ(s.RleOut, Bytes(c.decoded.end() - static_cast<std::ptrdiff_t>(c.remainder), c.decoded.end()));
        // The first block takes 9 bytes: the length word, a group of four with its code byte, and
        // the final pair.
        EXPECT_EQ(s.ReadPos, 1 + 9 + 2 + static_cast<int64_t>(c.codes.size()));
    }
}

TEST(RleDecode, ChunksAndOutputFollowTheCodesOneByOne) {
    // Long streams of every kind of code (runs of 1 to 127, literal groups of 1 to 128, the densest
    // mixes of short codes), ending in a final pair, a literal group cut short or a bare final code.
    std::mt19937 rng(99);
    for (int k = 0; k < 60; ++k) {
        SCOPED_TRACE("stream " + std::to_string(k));
        // The three limits give streams of long codes, of middling ones, and of codes of at most
        // four data bytes, where a chunk boundary falls after many small steps.
        const size_t longest = k % 3 == 0 ? 127 : k % 3 == 1 ? 16 : 3;
        Bytes codes;
        // The limit is drawn again on each pass, so streams end at varying lengths, none below
        // 20000 code bytes.
        while (codes.size() < 20000 + rng() % 40000) {
            const size_t n = 1 + rng() % longest;
            if (rng() % 2) {
                codes.insert(codes.end(), {static_cast<uint8_t>(128 + n), static_cast<uint8_t>(rng())});
            } else {
                // Now and then the group is one longer, so that 127 can become 128. The encoder
                // does not write a literal group of 128, but the decoder must accept code byte 80
                // as one.
                codes.push_back(static_cast<uint8_t>(std::min<size_t>(n + (rng() % 8 == 0), 128)));
                for (size_t b = codes.back(); b > 0; --b) codes.push_back(static_cast<uint8_t>(rng()));
            }
        }
        // The streams with k % 4 == 0 get no ending at all, so they stop right after a complete
        // run or group.
        if (k % 4 == 1) codes.insert(codes.end(), {0x00, 0x7E});
        if (k % 4 == 2) codes.insert(codes.end(), {0x50, 0x01, 0x02});  // a group past the last code byte
        if (k % 4 == 3) codes.push_back(0x00);
        // This form of the decoder returns the full output together with the chunk count and
        // remainder, so the spill arithmetic can be checked without files.
        const qx::DecodedBlock want = qxtest::referenceRleDecode(codes), got = qx::decodeRle(codes.data(), codes.size());
        ASSERT_EQ(got.out, want.out);
        EXPECT_EQ(got.chunks, want.chunks);
        EXPECT_EQ(got.remainder, want.remainder);
    }
}

TEST_F(RleBlockTest, EachDecodeStartsTheSpillFileAnew) {
    // The second block is the shorter one, so bytes of the first left in the spill file would show
    // up behind it.
    Bytes a(12000, 'a'), b(11000, 'b');
    qx::RunState& s = game(cat({literalBlock(a), literalBlock(b), literalBlock(qxtest::text("small"))}));
    qx::decodeRleBlock(s);
    EXPECT_EQ(slot3(), a);
    qx::decodeRleBlock(s);
    EXPECT_EQ(slot3(), b);
    EXPECT_EQ(s.Spill.chunks, 1);
    qx::decodeRleBlock(s);
    EXPECT_EQ(s.RleOut, qxtest::text("small"));
    EXPECT_EQ(s.Spill.chunks, 0);
}

TEST_F(RleBlockTest, StreamModeAppendsToTheCallersFile) {
    Bytes small(500), large(25000);
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 3);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 5 + 1);
    qx::RunState& s = game(cat({literalBlock(small), literalBlock(large)}));
    qx::ByteFile& out = s.createAndOpen("STREAM.OUT", qx::kSpillSlot);
    out.append(qxtest::text("HDR"));

    // With this mark set, even output below the limit is appended to the file in slot 3, behind
    // what the caller has already written there.
    s.Spill.stream = true;
    qx::decodeRleBlock(s);
    EXPECT_EQ(s.RleOut, small) << "the result is also left in RleOut";
    EXPECT_EQ(s.Spill.chunks, 0);
    EXPECT_TRUE(s.Spill.stream) << "no chunk was added to the marker, so it still stands";
    EXPECT_EQ(slot3(), cat({qxtest::text("HDR"), small}));

    // A decode that spills chunks clears the mark, so a caller streaming several blocks has to set
    // it before each one.
    s.Spill.stream = true;
    qx::decodeRleBlock(s);
    // 24999 literal bytes in groups of 127 and the final pair: chunks at 10033 and 20066.
    EXPECT_EQ(s.Spill.chunks, 2);
    EXPECT_FALSE(s.Spill.stream) << "a stream decode that spilled chunks leaves the marker behind";
    // The large block's last 4934 bytes are in RleOut and in the file too. Appending RleOut after
    // a stream decode would write them twice.
    EXPECT_EQ(s.RleOut, Bytes(large.begin() + 20066, large.end()));
    s.close(qx::kSpillSlot);
    EXPECT_EQ(h.dir.read("STREAM.OUT"), cat({qxtest::text("HDR"), small, large})) << "a real file on disk";
    EXPECT_FALSE(h.dir.exists("TEMP.000"));
}

TEST_F(RleBlockTest, LongBlockDecodesLikeTheSameCodesInMemory) {
    // 6000 code bytes of every kind of code, with long literal groups (up to 128) straddling the
    // places where a reader working in windows of 5000 would refill (4800 to 5200 and onwards).
    std::mt19937 rng(7);
    Bytes codes, decoded;
    // Both helpers add to codes and to decoded together, so the expected output comes from
    // building the stream and not from a decoder.
    auto run = [&](uint8_t n) {
        const uint8_t v = static_cast<uint8_t>(rng());
        codes.insert(codes.end(), {static_cast<uint8_t>(128 + n), v});
        decoded.insert(decoded.end(), n, v);
    };
    auto literal = [&](size_t n) {
        codes.push_back(static_cast<uint8_t>(n));
        for (size_t k = 0; k < n; ++k) {
            codes.push_back(static_cast<uint8_t>(rng()));
            decoded.push_back(codes.back());
        }
    };
    const size_t body = 6000 - 2;  // then the final pair
    // A literal group takes at most 129 code bytes, so with more than 130 free neither choice can
    // overrun the body, and at least 2 bytes stay free.
    while (body - codes.size() > 130) {
        if (rng() % 2)
            run(static_cast<uint8_t>(1 + rng() % 127));
        else
            literal(100 + rng() % 29);  // 100 to 128 bytes
    }
    while (codes.size() < body) {
        // Fills the body exactly. A run takes 2 bytes; a group of room - 1 takes all that is left.
        // Room 130 goes to 128 by a run and then to 0 by a group of 127. Room never becomes 1,
        // which would give a group of length 0, the code of a final pair.
        const size_t room = body - codes.size();
        if (room == 2 || room > 129)
            run(static_cast<uint8_t>(1 + rng() % 127));
        else
            literal(room - 1);
    }
    codes.insert(codes.end(), {0x00, 0xEE});
    decoded.push_back(0xEE);
    ASSERT_EQ(codes.size(), 6000u);

    qx::RunState& s = game(cat({literalBlock(qxtest::text("lead")), withLength(codes), literalBlock(qxtest::text("tail"))}));
    qx::skipRleBlock(s);
    qx::decodeRleBlock(s);
    // Where the output lies depends on its size, which varies with the mix of codes drawn.
    Bytes whole = s.Spill.chunks > 0 ? slot3() : s.RleOut;
    EXPECT_EQ(whole, decoded);
    EXPECT_EQ(whole, decodeCodes(codes));
    EXPECT_EQ(s.ReadPos, 1 + 8 + 2 + 6000);
    qx::decodeRleBlock(s);
    EXPECT_EQ(s.RleOut, qxtest::text("tail"));
}

// ---- Skipping and counting -----------------------------------------------------------------------

TEST_F(RleBlockTest, CountsBlocksToTheEndOfTheFile) {
    const Bytes one = literalBlock(qxtest::text("HELLO"));                                 // 9 bytes
    const Bytes mid = literalBlock(Bytes(20, 'm'));                                        // 24 bytes
    // The zero after the 128 literals would end a decode, yet the cursor must pass all 40129 code
    // bytes, as the length word says.
    const Bytes big = withLength(cat({hex("80"), Bytes(128, 0x11), Bytes(40000, 0x00)}));  // length above 32767
    struct Case {
        const char* name;
        Bytes file;
        int64_t count;
        int64_t readPosAfter;
    };
    const std::vector<Case> cases = {
        {"exactly one block", one, 1, 1 + 9},
        {"one block and 11 more bytes", cat({one, Bytes(11, 0)}), 1, 1 + 9},
        {"one block and 12 zero bytes: the zeros count as an empty block", cat({one, Bytes(12, 0)}), 2, 1 + 9 + 2},
        {"three blocks", cat({mid, mid, mid}), 3, 1 + 72},
        {"a block within the last 11 bytes is not counted", cat({mid, mid, one}), 2, 1 + 48},
        {"a long block", cat({one, big, mid}), 3, static_cast<int64_t>(1 + 9 + big.size() + 24)},
    };
    // The first block counts even in a 9-byte file; a further one counts only if at least 12 bytes
    // remain after the block before it. Eleven zeros therefore add nothing, while twelve add a
    // block of length 0, which moves the cursor by 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qx::RunState& s = game(c.file);
        EXPECT_EQ(qx::countRleBlocks(s), c.count);
        // The count shares this field with the decoder, so counting overwrites the chunk count of
        // an earlier decode.
        EXPECT_EQ(s.Spill.chunks, c.count) << "the count is left in the spill state";
        EXPECT_EQ(s.ReadPos, c.readPosAfter);
    }
}

// ---- Encoding one block in pieces ----------------------------------------------------------------

TEST(RlePieces, ConcatenatedPiecesMakeOneBlock) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    struct Piece {
        Bytes data;
        Bytes codes;  // exactly, worked out by hand
    };
    // Encoded whole, "AAAB BBBC" would give one run of four Bs; in pieces no run spans a boundary,
    // and a piece ending in zero bytes keeps them (the added zero never shows).
    const std::vector<Piece> pieces = {
        {qxtest::text("AAAB"), hex("83 41 01 42")},
        {qxtest::text("BBBC"), hex("83 42 01 43")},
        {hex("58 00 00"), hex("01 58 82 00")},
        {qxtest::text("CD"), hex("02 43 44")},
        {{}, {}},
        {qxtest::text("DD"), hex("81 44 00 44")},  // the last piece
    };
    // PieceTotal adds up over the calls, so it has to be 0 before the first piece of a block.
    st.PieceTotal = 0;
    Bytes codes, expected;
    int64_t total = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        // A piece is encoded in place, so RleIn must be loaded before each call and its codes
        // collected before the next.
        st.RleIn = pieces[i].data;
        qx::encodeRlePiece(st, last ? qx::PieceMode::Last : qx::PieceMode::NotLast);
        EXPECT_EQ(st.RleIn, pieces[i].codes) << "piece " << i;
        // Only the pieces before the last add to PieceTotal: 4 + 4 + 4 + 3 + 0 = 15. The last call
        // leaves it alone and sets PieceLength to 15 + 4 = 19, the length of the whole block's
        // codes.
        if (!last) total += static_cast<int64_t>(pieces[i].codes.size());
        EXPECT_EQ(st.PieceTotal, total);
        codes.insert(codes.end(), st.RleIn.begin(), st.RleIn.end());
        expected.insert(expected.end(), pieces[i].data.begin(), pieces[i].data.end());
    }
    EXPECT_EQ(st.PieceLength, codes.size());
    const Bytes block = cat({le16(st.PieceLength), codes});

    h.dir.write("PIECES.DAT", block);
    ASSERT_TRUE(st.openExisting(qx::kGameSlot, "PIECES.DAT"));
    st.ReadPos = 1;
    // The decoder knows nothing of pieces: only the last one carries a final pair, so the joined
    // codes read as one ordinary block.
    qx::decodeRleBlock(st);
    EXPECT_EQ(st.RleOut, expected);
    EXPECT_EQ(st.ReadPos, 1 + static_cast<int64_t>(block.size()));
}

TEST(RlePieces, LargePiecesRoundTrip) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    std::mt19937 rng(3);
    Bytes whole, codes;
    st.PieceTotal = 0;
    for (int p = 0; p < 40; ++p) {
        Bytes piece(1 + rng() % 1500);
        for (size_t i = 0; i < piece.size();) {
            size_t len = rng() % 4 == 0 ? 1 + rng() % 200 : 1;
            uint8_t v = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
            for (size_t k = 0; k < len && i < piece.size(); ++k) piece[i++] = v;
        }
        whole.insert(whole.end(), piece.begin(), piece.end());
        st.RleIn = piece;
        qx::encodeRlePiece(st, p == 39 ? qx::PieceMode::Last : qx::PieceMode::NotLast);
        if (p < 39) {
            // The added zero takes the final pair, so the piece's own bytes all land in runs and
            // groups. For 58 00 00 the codes are 01 58 82 00 00 00, and dropping the last two
            // bytes leaves exactly the piece.
            Bytes expected = qxtest::referenceRleCodes(cat({piece, Bytes{0}}));
            expected.resize(expected.size() - 2);  // without the final pair that holds the added zero
            EXPECT_EQ(st.RleIn, expected);
        } else {
            EXPECT_EQ(st.RleIn, qxtest::referenceRleCodes(piece));
        }
        codes.insert(codes.end(), st.RleIn.begin(), st.RleIn.end());
    }
    // A sum beyond 65535 would not fit the block's length word, so this must hold before the
    // lengths are compared.
    ASSERT_LE(codes.size(), 65535u);
    EXPECT_EQ(st.PieceLength, codes.size());
    EXPECT_EQ(decodeCodes(codes), whole);
}

// A piece-encoded block written after other bytes: the reserved word gets the codes' length and the
// block decodes to the pieces joined.
TEST(RlePieces, ReservedLengthWordOfABlockAfterOtherBytes) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    auto out = qx::ByteFile::memory(qxtest::text("HEAD"));
    // Room for the length word is set aside at the end of the file, and its offset, counted from
    // 0, is returned: 4, right after HEAD. It must be kept for endPieceBlock.
    const int64_t word = qx::beginPieceBlock(st, *out);
    EXPECT_EQ(word, 4);
    for (const char* piece : {"AAAB", "BBBC"}) {
        st.RleIn = qxtest::text(piece);
        // The std::string makes this compare the text; two char pointers would be compared by
        // address.
        qx::encodeRlePiece(st, std::string(piece) == "BBBC" ? qx::PieceMode::Last : qx::PieceMode::NotLast);
        out->append(st.RleIn);
    }
    // Called only after the last piece has been appended, since the length filled in must cover
    // the codes of both pieces.
    qx::endPieceBlock(*out, word);
    // "83 41 01 42" then "83 42 00 43": 8 code bytes.
    EXPECT_EQ(*out->memoryContent(), cat({qxtest::text("HEAD"), hex("08 00 83 41 01 42 83 42 00 43")}));
}

}  // namespace
