// WAV layer: the plain header the export writes, the chunk walk over files as editors save them,
// and the conversion to bank samples (first channel, 11025 per second, high byte, signed).
#include "codecs/wav.h"

#include <gtest/gtest.h>

#include "tests/support/wav_fixtures.h"

namespace {

using namespace qxtest::wav;

qx::WavLayout layoutOf(const Bytes& file) {
    auto f = qx::ByteFile::memory(file);
    return qx::readWavLayout(*f);
}

Bytes bankSamplesOf(const Bytes& file) {
    auto f = qx::ByteFile::memory(file);
    const qx::WavLayout w = qx::readWavLayout(*f);
    EXPECT_EQ(w.problem, qx::WavProblem::None);
    return qx::toBankSamples(*f, w);
}

TEST(WavHeader, IsThePlain44BytePcmHeader) {
    const Bytes expected = cat({text("RIFF"), le32(24 + 36), text("WAVEfmt "), le32(16), le16(1), le16(2), le32(22050),
                                le32(88200), le16(4), le16(16), text("data"), le32(24)});
    EXPECT_EQ(qx::wavHeader(qx::WavFormat{2, 22050, 4, 16}, 24), expected);
}

struct LayoutCase {
    const char* name;
    Bytes file;
    qx::WavProblem problem;
    int64_t dataOffset, dataLength;
};

class WavLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(WavLayout, FindsTheChunksWhereverTheyStand) {
    const LayoutCase& c = GetParam();
    const qx::WavLayout w = layoutOf(c.file);
    EXPECT_EQ(w.problem, c.problem);
    if (c.problem == qx::WavProblem::None) {
        EXPECT_EQ(w.dataOffset, c.dataOffset);
        EXPECT_EQ(w.dataLength, c.dataLength);
    }
}

const Bytes kFmt16 = fmtBody(1, 1, 11025, 16);
const Bytes kData6 = {1, 2, 3, 4, 5, 6};
const Bytes kInfo = cat({text("INFOICMT"), le32(5), text("hello")});  // 17 bytes: padded to 18

INSTANTIATE_TEST_SUITE_P(
    Cases, WavLayout,
    testing::Values(
        LayoutCase{"PlainPcm", pcmWav(1, 11025, 8, kData6), qx::WavProblem::None, 44, 6},
        // 12 + LIST (8 + 17 + pad) + fmt (8 + 16) + fact (8 + 4) + data header 8
        LayoutCase{"ListAndFactBeforeTheData",
                   riff({chunk("LIST", kInfo), chunk("fmt ", kFmt16), chunk("fact", le32(3)), chunk("data", kData6)}),
                   qx::WavProblem::None, 82, 6},
        LayoutCase{"DataBeforeFormat", riff({chunk("data", kData6), chunk("fmt ", kFmt16)}), qx::WavProblem::None, 20, 6},
        LayoutCase{"ExtensiblePcm", riff({chunk("fmt ", fmtExtensible(2, 48000, 24, 1)), chunk("data", kData6)}),
                   qx::WavProblem::None, 68, 6},
        LayoutCase{"DataLongerThanTheFile", cat({riff({chunk("fmt ", kFmt16)}), text("data"), le32(1000), kData6}),
                   qx::WavProblem::None, 44, 6},
        LayoutCase{"EmptyData", pcmWav(2, 22050, 16, {}), qx::WavProblem::None, 44, 0},
        LayoutCase{"Float", riff({chunk("fmt ", fmtBody(3, 1, 44100, 32)), chunk("data", kData6)}), qx::WavProblem::NotPcm, 0, 0},
        LayoutCase{"ExtensibleFloat", riff({chunk("fmt ", fmtExtensible(2, 48000, 32, 3)), chunk("data", kData6)}),
                   qx::WavProblem::NotPcm, 0, 0},
        LayoutCase{"Adpcm", riff({chunk("fmt ", fmtBody(2, 1, 22050, 4)), chunk("data", kData6)}), qx::WavProblem::NotPcm, 0, 0},
        LayoutCase{"MuLaw", riff({chunk("fmt ", fmtBody(7, 1, 8000, 8)), chunk("data", kData6)}), qx::WavProblem::NotPcm, 0, 0},
        LayoutCase{"NoChannels", riff({chunk("fmt ", fmtBody(1, 0, 11025, 8)), chunk("data", kData6)}), qx::WavProblem::NotPcm, 0,
                   0},
        LayoutCase{"ShortFormat", riff({chunk("fmt ", Bytes(12, 1)), chunk("data", kData6)}), qx::WavProblem::NotPcm, 0, 0},
        LayoutCase{"NoFormat", riff({chunk("data", kData6)}), qx::WavProblem::NotPcm, 0, 0},
        LayoutCase{"NotRiff", cat({text("RIFX"), le32(4), text("WAVE")}), qx::WavProblem::NotPcm, 0, 0},
        LayoutCase{"NotWave", cat({text("RIFF"), le32(4), text("AVI "), chunk("data", kData6)}), qx::WavProblem::NotPcm, 0, 0},
        LayoutCase{"NoData", riff({chunk("fmt ", kFmt16), chunk("LIST", kInfo)}), qx::WavProblem::NoData, 0, 0}),
    [](const testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

struct ConversionCase {
    const char* name;
    Bytes file;
    Bytes bank;  // the bank samples it gives
};

class WavToBank : public testing::TestWithParam<ConversionCase> {};

TEST_P(WavToBank, GivesSignedBytesAt11025) {
    const Bytes got = bankSamplesOf(GetParam().file);
    EXPECT_EQ(got, GetParam().bank);
    auto f = qx::ByteFile::memory(GetParam().file);
    EXPECT_EQ(qx::bankSampleCount(qx::readWavLayout(*f)), static_cast<int64_t>(GetParam().bank.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavToBank,
    testing::Values(
        // Unsigned 8-bit samples have their top bit flipped: silence (128) becomes 0.
        ConversionCase{"Unsigned8BitMono", pcmWav(1, 11025, 8, {0x00, 0x80, 0xFF, 0x7F}), {0x80, 0x00, 0x7F, 0xFF}},
        ConversionCase{"Signed16BitHighByte", pcmWav(1, 11025, 16, s16({0x1234, -2, 0x7FFF, -32768})), {0x12, 0xFF, 0x7F, 0x80}},
        ConversionCase{"StereoTakesTheFirstChannel", pcmWav(2, 11025, 16, s16({0x1100, 0x2200, 0x3300, 0x4400})), {0x11, 0x33}},
        ConversionCase{"TwentyFourBitTopByte", pcmWav(1, 11025, 24, {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFE}), {0x03, 0xFE}},
        ConversionCase{"ThirtyTwoBitTopByte", pcmWav(1, 11025, 32, {1, 2, 3, 0x40, 9, 9, 9, 0xC0}), {0x40, 0xC0}},
        ConversionCase{"Extensible24BitStereo",
                       riff({chunk("fmt ", fmtExtensible(2, 11025, 24, 1)),
                             chunk("data", {0, 0, 0x11, 0, 0, 0x22, 0, 0, 0x33, 0, 0, 0x44})}),
                       {0x11, 0x33}},
        ConversionCase{"At22050EveryOtherFrame", pcmWav(1, 22050, 16, s16({0x100, 0x200, 0x300, 0x400, 0x500})), {1, 3, 5}},
        ConversionCase{"At44100EveryFourthFrame", pcmWav(1, 44100, 16, s16({0x100, 0x200, 0x300, 0x400, 0x500})), {1, 5}},
        // 7350 Hz: frames at 0, 2/3, 4/3, 2 and 8/3, the last held at the final frame.
        ConversionCase{"At7350Interpolated", pcmWav(1, 7350, 16, s16({0, 0x3000, -0x3000})), {0x00, 0x20, 0x10, 0xD0, 0xD0}},
        // 8000 Hz upwards: 0 to 100 steps, 0.7256 of the way gives 72.56, taken down to 72; towards -1
        // it gives -0.73, taken down to -1.
        ConversionCase{"At8000UpwardsRising", pcmWav(1, 8000, 8, {128, 228}), {0x00, 0x48, 0x64}},
        ConversionCase{"At8000UpwardsFalling", pcmWav(1, 8000, 8, {128, 127}), {0x00, 0xFF, 0xFF}},
        ConversionCase{"PartialFrameIgnored", pcmWav(1, 11025, 16, {0x00, 0x05, 0x00, 0x06, 0x07}), {0x05, 0x06}},
        ConversionCase{"NoSamples", pcmWav(2, 22050, 16, {}), {}}),
    [](const testing::TestParamInfo<ConversionCase>& p) { return std::string(p.param.name); });

TEST(WavToBank, TheExportFormGivesEveryByteBack) {
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(bankSamplesOf(exportWav(all)), all);
}

}  // namespace
