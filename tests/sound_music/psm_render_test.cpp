// The PSM played as the S3M it was made from: both rendered by libopenmpt (mono, 44100 Hz, the
// first 60 s, the S3M marked as saved by Scream Tracker 3.20 so both play under the same rules),
// on the modules saved by trackers in Debian's pachi-data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/sound_music/openmpt_module.h"
#include "tests/sound_music/real_modules.h"

namespace {

using qxtest::Bytes;

#ifdef QORVEX_HAVE_LIBOPENMPT


Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The module as Scream Tracker 3.20 saves it: its version field, and a sample memory address on
// every sample with data (the reader takes a module without them for another tracker's).
Bytes markedAsSt320(Bytes s3m) {
    s3m[40] = 0x20, s3m[41] = 0x13;
    const size_t orders = s3m[32] | s3m[33] << 8, instruments = s3m[34] | s3m[35] << 8;
    for (size_t i = 0; i < instruments; ++i) {
        const size_t at = 96 + orders + 2 * i;
        const size_t h = 16 * size_t(s3m[at] | s3m[at + 1] << 8);
        if (h + 80 > s3m.size() || s3m[h] != 1) continue;
        if ((s3m[h + 16] | s3m[h + 17] | s3m[h + 18] | s3m[h + 19]) && !(s3m[h + 40] | s3m[h + 41])) s3m[h + 40] = 1;
    }
    return s3m;
}

struct Comparison {
    double correlation = 0;
    int silentInPsmAlone = 0, secondsOff3Db = 0;
    double s3mSeconds = 0, psmSeconds = 0;
};

Comparison compare(const Bytes& s3m, const Bytes& psm) {
    qxtest::Module a(s3m), b(psm);
    EXPECT_TRUE(a.loaded() && b.loaded());
    Comparison c;
    if (!a.loaded() || !b.loaded()) return c;
    c.s3mSeconds = a.seconds(), c.psmSeconds = b.seconds();
    const std::vector<float> x = a.render(60), y = b.render(60);
    double xy = 0, xx = 0, yy = 0;
    for (size_t k = 0; k < x.size(); ++k) xy += double{x[k]} * y[k], xx += double{x[k]} * x[k], yy += double{y[k]} * y[k];
    c.correlation = xy / std::sqrt(xx * yy + 1e-30);
    for (size_t s = 0; s < 60; ++s) {
        const double lx = qxtest::levelDb(x.data() + s * 44100, 44100), ly = qxtest::levelDb(y.data() + s * 44100, 44100);
        constexpr double kSilent = -60;
        if (ly < kSilent && lx >= kSilent) ++c.silentInPsmAlone;
        if (std::fabs(lx - ly) > 3) ++c.secondsOff3Db;
    }
    return c;
}

#endif

class RealModules : public testing::TestWithParam<const char*> {};

TEST_P(RealModules, PlayAsTheS3mTheyWereMadeFrom) {
    QX_REQUIRE_TOOL(qxtest::kLibopenmpt);
#ifdef QORVEX_HAVE_LIBOPENMPT
    const std::string path = qxtest::realModule(GetParam());
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: run scripts/setup test (Debian package pachi-data)";
    const Bytes s3m = markedAsSt320(fileBytes(path));
    qxtest::Harness h;
    h.dir.write("SONG.S3M", s3m);
    ASSERT_EQ(h.run("SONG.S3M"), 0) << h.output();
    const Comparison c = compare(s3m, h.dir.read("SONG.PSM"));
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
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
