// The command table of the music conversion, built from what libopenmpt, the model of the game's
// player, reads: every PSM command byte with every parameter is read once, and every S3M command
// and parameter must come out of the conversion as one of those that reads as the same effect, or
// be left out and counted when none does.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/sound_music/openmpt_module.h"
#include "tests/sound_music/psm_fixture.h"
#include "tests/sound_music/s3m_fixture.h"

namespace {

using qxtest::Bytes;

#ifdef QORVEX_HAVE_LIBOPENMPT

using Effect = std::pair<int, int>;  // the reader's effect and parameter

// The PSM command 19 is the raw S command, on which the game's player hangs: never a way to write.
constexpr int kHangsThePlayer = 19;

// Every PSM command byte and parameter, each alone in a row with two more bytes equal to the
// parameter (the sample offset reads its parameter from them), read by libopenmpt.
std::map<Effect, std::vector<Effect>> psmEffectsByReading() {
    std::map<Effect, std::vector<Effect>> out;
    for (int block = 0; block < 8; ++block) {  // pattern ids stop at 999: 32 commands a module
        std::vector<Bytes> chunks;
        qxtest::PsmSong song;
        song.channels = 1;
        for (int p = 0; p < 128; ++p) {
            std::vector<Bytes> rows;
            for (int r = 0; r < 64; ++r) {
                const int k = p * 64 + r;
                const uint8_t command = static_cast<uint8_t>(block * 32 + k / 256), param = static_cast<uint8_t>(k % 256);
                rows.push_back(Bytes{0x10, 0, command, param, param, param});
            }
            chunks.push_back(qxtest::psmPattern(qxtest::psmId(p), rows));
            song.orders.push_back(qxtest::psmId(p));
        }
        chunks.push_back(qxtest::psmSong(song));
        chunks.push_back(qxtest::psmSample(0, Bytes(16, 128)));
        qxtest::Module m(qxtest::psmFile("probe", chunks));
        EXPECT_TRUE(m.loaded());
        if (!m.loaded()) return out;
        for (int p = 0; p < 128; ++p)
            for (int r = 0; r < 64; ++r) {
                const int k = p * 64 + r;
                const int command = block * 32 + k / 256, param = k % 256;
                const qxtest::Cell c = m.cell(p, r, 0);
                if (c.effect != 0 && command != kHangsThePlayer) out[{c.effect, c.parameter}].push_back({command, param});
            }
    }
    return out;
}

// Every S3M command 1 (A) to 26 (Z) on its own channel, parameter p at row p % 64 of pattern p / 64.
qxtest::S3mModule everyS3mCommand() {
    qxtest::S3mModule m;
    m.channels.clear();
    for (int c = 0; c < 26; ++c) m.channels.push_back(static_cast<uint8_t>(c % 16));
    for (int p = 0; p < 4; ++p) {
        std::vector<qxtest::S3mCell> cells;
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 26; ++c) cells.push_back({r, c, -1, 0, -1, c + 1, p * 64 + r});
        m.patterns.push_back(qxtest::packPattern(cells));
        m.orders.push_back(static_cast<uint8_t>(p));
    }
    qxtest::S3mInstrument one;
    one.data = Bytes(64, 200);
    m.instruments = {one};
    return m;
}

struct Converted {
    std::string output;
    Bytes psm;
};

Converted convert(const Bytes& s3m) {
    qxtest::Harness h;
    h.dir.write("SONG.S3M", s3m);
    Converted c;
    EXPECT_EQ(h.run("SONG.S3M"), 0) << h.output();
    c.output = h.output();
    if (h.dir.exists("SONG.PSM")) c.psm = h.dir.read("SONG.PSM");
    return c;
}

std::string lastLine(const std::string& output) {
    const size_t end = output.rfind("\r\n");
    const size_t start = output.rfind("\r\n", end == 0 ? 0 : end - 1);
    return output.substr(start == std::string::npos ? 0 : start + 2, end - (start == std::string::npos ? 0 : start + 2));
}

#endif

TEST(PsmCommands, EveryS3mCommandReadsTheSameInThePsmOrIsLeftOutAndCounted) {
    QX_REQUIRE_TOOL(qxtest::kLibopenmpt);
#ifdef QORVEX_HAVE_LIBOPENMPT
    const std::map<Effect, std::vector<Effect>> psm = psmEffectsByReading();
    ASSERT_GT(psm.size(), 1000u);
    const Bytes s3m = qxtest::buildS3m(everyS3mCommand());
    const Converted c = convert(s3m);
    qxtest::Module a(s3m), b(c.psm);
    ASSERT_TRUE(a.loaded());
    ASSERT_TRUE(b.loaded());
    std::map<int, int> dropped;
    int breaks = 0, kept = 0, failures = 0;
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 64; ++r)
            for (int ch = 0; ch < 26; ++ch) {
                const char letter = static_cast<char>('A' + ch);
                const int param = p * 64 + r;
                const qxtest::Cell s = a.cell(p, r, ch), got = b.cell(p, r, ch);
                Effect expected{s.effect, s.parameter};
                if (letter == 'C') {
                    expected = {s.effect, 0};  // the player breaks to row 0 whatever the row
                    breaks += param != 0;
                } else if (!psm.count(expected)) {
                    expected = {0, 0};
                    ++dropped[ch + 1];
                } else {
                    ++kept;
                }
                const Effect read{got.effect, got.effect == 0 ? 0 : got.parameter};
                if (read != expected && ++failures <= 10)
                    ADD_FAILURE() << letter << " " << param << ": the PSM reads " << read.first << "/" << read.second
                                  << ", expected " << expected.first << "/" << expected.second;
            }
    EXPECT_EQ(failures, 0);
    // Hand-checked corners of the probes: slides in the forms each format has.
    EXPECT_GT(kept, 26 * 100);
    EXPECT_EQ(dropped.count('I' - 'A' + 1), 1u);
    EXPECT_EQ(dropped.count('H' - 'A' + 1), 0u);
    int total = 0;
    std::string list;
    for (const auto& [command, n] : dropped) {
        total += n;
        list += std::string(list.empty() ? "" : ", ") + static_cast<char>('A' + command - 1) + " " + std::to_string(n);
    }
    EXPECT_EQ(lastLine(c.output), "Left out " + std::to_string(total) + " commands the PSM cannot play (" + list + "); " +
                                      std::to_string(breaks) + " pattern breaks go to row 0.");
#endif
}

}  // namespace
