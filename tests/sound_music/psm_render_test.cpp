// The PSM played as the S3M it was made from: both rendered by libopenmpt (mono, 44100 Hz, the
// first 60 s, the S3M marked as saved by Scream Tracker 3.20 so both play under the same rules),
// on the modules saved by trackers in Debian's pachi-data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/sound_music/openmpt_module.h"
#include "tests/sound_music/real_modules.h"
#include "tests/sound_music/s3m_fixture.h"

namespace {

using qxtest::Bytes;

#ifdef QORVEX_HAVE_LIBOPENMPT

Bytes fileBytes(const std::string& path) {
    // A path that does not open gives no bytes instead of an error, so the test over the trackers'
    // modules asserts first that the file exists.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The module as Scream Tracker 3.20 saves it: its version field, and a sample memory address on
// every sample with data (the reader takes a module without them for another tracker's).
Bytes markedAsSt320(Bytes s3m) {
    // The field is little endian: the bytes 20 13 read as 0x1320.
    s3m[40] = 0x20, s3m[41] = 0x13;
    const size_t orders = s3m[32] | s3m[33] << 8, instruments = s3m[34] | s3m[35] << 8;
    for (size_t i = 0; i < instruments; ++i) {
        // The instrument pointers come after 96 bytes of header and channel settings and after the
        // order list, two bytes each. They count in units of 16 bytes, so a pointer of 0x0012
        // leads to offset 0x120.
        const size_t at = 96 + orders + 2 * i;
        const size_t h = 16 * size_t(s3m[at] | s3m[at + 1] << 8);
        // The size test has to come first: it keeps the read of the type byte, and those of the
        // fields below, inside the file. Type 1 is a sample; other types have no sample address to
        // mark.
        if (h + 80 > s3m.size() || s3m[h] != 1) continue;
        // Bytes 16 to 19 hold the length and 40 to 41 the address. An address already there is
        // kept, and an empty sample gets none.
        if ((s3m[h + 16] | s3m[h + 17] | s3m[h + 18] | s3m[h + 19]) && !(s3m[h + 40] | s3m[h + 41])) s3m[h + 40] = 1;
    }
    return s3m;
}

struct Comparison {
    // Normalised, so 1 means the same waveform up to a constant gain; loudness is judged by the
    // seconds counted below.
    double correlation = 0;
    int silentInPsmAlone = 0, secondsOff3Db = 0;
    double s3mSeconds = 0, psmSeconds = 0;
};

// Needs both renders to hold 44100 samples for each second asked for, since the level loop reads
// whole seconds from both.
Comparison compare(const Bytes& s3m, const Bytes& psm, int seconds = 60) {
    qxtest::Module a(s3m), b(psm);
    EXPECT_TRUE(a.loaded() && b.loaded());
    Comparison c;
    // A function that returns a value cannot use ASSERT, so a failed load is recorded above and
    // ends here with a correlation of 0.
    if (!a.loaded() || !b.loaded()) return c;
    c.s3mSeconds = a.seconds(), c.psmSeconds = b.seconds();
    const std::vector<float> x = a.render(seconds), y = b.render(seconds);
    double xy = 0, xx = 0, yy = 0;
    for (size_t k = 0; k < x.size(); ++k) xy += double{x[k]} * y[k], xx += double{x[k]} * x[k], yy += double{y[k]} * y[k];
    // The tiny term keeps two silent renders from dividing 0 by 0; they score 0.
    c.correlation = xy / std::sqrt(xx * yy + 1e-30);
    for (size_t s = 0; s < static_cast<size_t>(seconds); ++s) {
        const double lx = qxtest::levelDb(x.data() + s * 44100, 44100), ly = qxtest::levelDb(y.data() + s * 44100, 44100);
        constexpr double kSilent = -60;
        // The two counts are independent: -59 dB against -61 dB is silent in the PSM alone but not
        // 3 dB off, while -20 against -70 counts in both.
        if (ly < kSilent && lx >= kSilent) ++c.silentInPsmAlone;
        if (std::fabs(lx - ly) > 3) ++c.secondsOff3Db;
    }
    return c;
}

#endif

// A hand-built module whose channels each play one looped note in turn, 16 rows apart, with the
// channel settings, default panning and volumes of the case.
struct PlacementCase {
    const char* name;
    // In the master byte the top bit means stereo and the other seven are the volume: 0xB0 is
    // stereo at 48, 0x30 mono at 48, 0x98 stereo at 24. The global volume runs to 64.
    uint8_t master, global;
    // One byte a channel, used where bit 0x20 is set, with the position 0 (left) to 15 (right) in
    // the low four bits. 0x03 lacks the bit, so that channel stays where its setting puts it.
    qxtest::Bytes panning;
};

class ChannelPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(ChannelPlacement, ThePsmPlaysEachChannelWhereAndAsLoudAsTheS3m) {
    QX_REQUIRE_TOOL(qxtest::kLibopenmpt);
#ifdef QORVEX_HAVE_LIBOPENMPT
    const PlacementCase& t = GetParam();
    qxtest::S3mModule m;
    // Settings 0 to 7 are left channels and 8 to 15 right ones, so the sides alternate.
    m.channels = {0, 8, 1, 9};
    m.masterVolume = t.master, m.globalVolume = t.global;
    m.panning = t.panning;
    m.orders = {0};
    qxtest::S3mInstrument tone;
    // 1000 samples are exactly 20 periods of 50, so the loop joins without a click that would add
    // to the levels.
    for (int k = 0; k < 1000; ++k) tone.data.push_back(static_cast<uint8_t>(128 + 100 * std::sin(k * 2 * M_PI / 50)));
    tone.flags = 1, tone.loopStart = 0, tone.loopEnd = 1000;
    m.instruments = {tone};
    std::vector<qxtest::S3mCell> cells;
    // The cut on the turn's last row keeps one channel's looped note from sounding into the next
    // one's turn.
    for (int c = 0; c < 4; ++c) cells.push_back({16 * c, c, 0x40, 1, 48}), cells.push_back({16 * c + 15, c, 254, 0});
    m.patterns = {qxtest::packPattern(cells)};
    const Bytes s3m = markedAsSt320(qxtest::buildS3m(m));
    qxtest::Harness h;
    h.dir.write("SONG.S3M", s3m);
    ASSERT_EQ(h.run("SONG.S3M"), 0) << h.output();
    qxtest::Module a(s3m), b(h.dir.read("SONG.PSM"));
    ASSERT_TRUE(a.loaded() && b.loaded());
    const std::vector<float> x = a.render(8, true), y = b.render(8, true);
    // Works out to 5292 frames a row. The 64 rows take 7.68 s, which fits in the 8 s rendered.
    // Multiplying before dividing keeps the integer result exact.
    const size_t rowFrames = 44100 * 5 / 2 * 6 / 125;  // 6 ticks of 2.5 / 125 s
    for (size_t c = 0; c < 4; ++c) {
        // Rows 2 to 13 of the channel's turn: left and right levels of each.
        auto levels = [&](const std::vector<float>& v) {
            double l = 0, r = 0;
            // Sums of squares over interleaved stereo frames. The two rows skipped at the start
            // and the one before the cut keep the edges of the note out of the sum.
            for (size_t f = (16 * c + 2) * rowFrames; f < (16 * c + 14) * rowFrames; ++f)
                l += v[2 * f] * v[2 * f], r += v[2 * f + 1] * v[2 * f + 1];
            return std::pair<double, double>{l, r};
        };
        const auto [xl, xr] = levels(x);
        const auto [yl, yr] = levels(y);
        // The left side's share of the energy tells the position whatever the loudness; the next
        // check compares the loudness of both sides together. Half a dB allows about 12 % more
        // energy.
        EXPECT_NEAR(yl / (yl + yr), xl / (xl + xr), 0.02) << "channel " << c;
        EXPECT_NEAR(10 * std::log10((yl + yr) / (xl + xr)), 0.0, 0.5) << "channel " << c;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Modules, ChannelPlacement,
                         testing::Values(PlacementCase{"StereoBySettings", 0xB0, 64, {}},
                                         PlacementCase{"DefaultPanning", 0xB0, 64, {0x20 | 0, 0x20 | 15, 0x20 | 5, 0x03}},
                                         PlacementCase{"Mono", 0x30, 64, {}}, PlacementCase{"HalfMasterVolume", 0x98, 64, {}},
                                         PlacementCase{"QuarterGlobalVolume", 0xB0, 16, {}}),
                         [](const testing::TestParamInfo<PlacementCase>& p) { return std::string(p.param.name); });

TEST(ShortLoops, PlayAtThePitchOfTheS3m) {
    QX_REQUIRE_TOOL(qxtest::kLibopenmpt);
#ifdef QORVEX_HAVE_LIBOPENMPT
    // One period of 32 samples looped inside a longer sample: a loop one sample longer plays 3 %
    // (54 cents) flat.
    qxtest::S3mModule m;
    m.orders = {0};
    qxtest::S3mInstrument tone;
    for (int k = 0; k < 96; ++k) tone.data.push_back(static_cast<uint8_t>(128 + 100 * std::sin(k * 2 * M_PI / 32)));
    // The loop end is exclusive: 32 to 64 is 32 samples. With 33, the phase would slip a whole
    // period every 33 loops, and over 3 s the correlation would average out far below the limit.
    tone.flags = 1, tone.loopStart = 32, tone.loopEnd = 64;
    m.instruments = {tone};
    m.patterns = {qxtest::packPattern({{0, 0, 0x40, 1, 64}})};
    const Bytes s3m = markedAsSt320(qxtest::buildS3m(m));
    qxtest::Harness h;
    h.dir.write("SONG.S3M", s3m);
    ASSERT_EQ(h.run("SONG.S3M"), 0) << h.output();
    const Comparison c = compare(s3m, h.dir.read("SONG.PSM"), 3);
    EXPECT_GE(c.correlation, 0.99);
#endif
}

class RealModules : public testing::TestWithParam<const char*> {};

TEST_P(RealModules, PlayAsTheS3mTheyWereMadeFrom) {
    QX_REQUIRE_TOOL(qxtest::kLibopenmpt);
#ifdef QORVEX_HAVE_LIBOPENMPT
    const std::string path = qxtest::realModule(GetParam());
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: run scripts/setup test (Debian package pachi-data)";
    // The marked module is both converted and rendered, so the two sides of the comparison start
    // from the same bytes.
    const Bytes s3m = markedAsSt320(fileBytes(path));
    qxtest::Harness h;
    h.dir.write("SONG.S3M", s3m);
    ASSERT_EQ(h.run("SONG.S3M"), 0) << h.output();
    const Comparison c = compare(s3m, h.dir.read("SONG.PSM"));
    // Printed on success too, so a drift towards the limits below can be seen before a check
    // fails.
    std::printf("%s: correlation %.3f, silent seconds %d, seconds off by 3 dB %d, length %.1f s / %.1f s\n", GetParam(),
                c.correlation, c.silentInPsmAlone, c.secondsOff3Db, c.s3mSeconds, c.psmSeconds);
    EXPECT_GE(c.correlation, 0.9);
    EXPECT_EQ(c.silentInPsmAlone, 0);
    EXPECT_LE(c.secondsOff3Db, 6);  // 10 % of 60
    EXPECT_NEAR(c.psmSeconds, c.s3mSeconds, 1.0);
#endif
}

INSTANTIATE_TEST_SUITE_P(PachiData, RealModules,
                         testing::Values("credits.s3m", "menu.s3m", "stage1.s3m", "stage3.s3m", "stage4.s3m"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             std::string name = p.param;
                             // Test names may not contain a dot, so "credits.s3m" becomes
                             // "credits".
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
