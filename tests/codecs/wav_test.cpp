// WAV layer: the plain header the export writes, the chunk walk over files as editors save them,
// and the conversion to bank samples (channels mixed, 11025 per second, high byte, signed): literal
// bytes where the rate needs no filter, worked sine waves and aliasing where it does.
#include "codecs/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/wav_fixtures.h"

namespace {

using namespace qxtest::wav;

qx::WavLayout layoutOf(const Bytes& file) {
    auto f = qx::ByteFile::memory(file);
    return qx::readWavLayout(*f);
}

// Little-endian IEEE samples, as float WAVs hold them (the hosts we build for store them so).
template <typename T>
Bytes floats(const std::vector<T>& values) {
    Bytes b(values.size() * sizeof(T));
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}
Bytes floatWav(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data) {
    return riff({chunk("fmt ", fmtBody(3, channels, rate, bits)), chunk("data", data)});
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
    if (c.problem == qx::WavProblem::CutShort) {
        EXPECT_EQ(w.dataLength, 6);  // what the file holds, and what the chunk claims, for the message
        EXPECT_GT(w.dataClaimed, 6);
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
        // A data chunk longer than the file: a streaming writer's mark of a length it could not
        // know is data to the end (sox into a pipe writes 0x7FFFF000); any other size, a file cut short.
        LayoutCase{"DataOfUnknownLengthAsSoxStreamsIt",
                   cat({riff({chunk("fmt ", kFmt16)}), text("data"), le32(0x7FFFF000), kData6}), qx::WavProblem::None, 44, 6},
        LayoutCase{"DataOfUnknownLengthAllOnes", cat({riff({chunk("fmt ", kFmt16)}), text("data"), le32(0xFFFFFFFF), kData6}),
                   qx::WavProblem::None, 44, 6},
        LayoutCase{"DataCutShort", cat({riff({chunk("fmt ", kFmt16)}), text("data"), le32(1000), kData6}),
                   qx::WavProblem::CutShort, 0, 0},
        LayoutCase{"DataCutShortByOneByte", cat({riff({chunk("fmt ", kFmt16)}), text("data"), le32(7), kData6}),
                   qx::WavProblem::CutShort, 0, 0},
        LayoutCase{"DataJustBelowTheUnknownLengthMark",
                   cat({riff({chunk("fmt ", kFmt16)}), text("data"), le32(0x7FFFEFFF), kData6}), qx::WavProblem::CutShort, 0, 0},
        LayoutCase{"OddDataWithoutItsPadByte", cat({riff({chunk("fmt ", kFmt16)}), text("data"), le32(5), Bytes{1, 2, 3, 4, 5}}),
                   qx::WavProblem::None, 44, 5},
        LayoutCase{"EmptyData", pcmWav(2, 22050, 16, {}), qx::WavProblem::None, 44, 0},
        LayoutCase{"Float32", riff({chunk("fmt ", fmtBody(3, 1, 44100, 32)), chunk("data", kData6)}), qx::WavProblem::None, 44,
                   6},
        LayoutCase{"Float64", riff({chunk("fmt ", fmtBody(3, 2, 44100, 64)), chunk("data", kData6)}), qx::WavProblem::None, 44,
                   6},
        LayoutCase{"ExtensibleFloat", riff({chunk("fmt ", fmtExtensible(2, 48000, 32, 3)), chunk("data", kData6)}),
                   qx::WavProblem::None, 68, 6},
        LayoutCase{"Float16", riff({chunk("fmt ", fmtBody(3, 1, 44100, 16)), chunk("data", kData6)}), qx::WavProblem::NotPcm, 0,
                   0},
        LayoutCase{"ExtensibleFloat24", riff({chunk("fmt ", fmtExtensible(1, 48000, 24, 3)), chunk("data", kData6)}),
                   qx::WavProblem::NotPcm, 0, 0},
        LayoutCase{"ExtensibleAdpcm", riff({chunk("fmt ", fmtExtensible(1, 48000, 16, 2)), chunk("data", kData6)}),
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

const double kNaN = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, WavToBank,
    testing::Values(
        // 11025 Hz 8-bit mono, every value: each byte stays, its top bit flipped (silence, 128, is 0).
        ConversionCase{"Unsigned8BitMono",
                       pcmWav(1, 11025, 8, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x81, 0xFE, 0x3C}),
                       {0x80, 0x00, 0x7F, 0xFF, 0x81, 0x01, 0x7E, 0xBC}},
        ConversionCase{"Signed16BitHighByte", pcmWav(1, 11025, 16, s16({0x1234, -2, 0x7FFF, -32768})), {0x12, 0xFF, 0x7F, 0x80}},
        // Channels are averaged: a sound only on the right comes through at half its level; -1 and 0
        // average to -0.5, whose high byte is -1.
        ConversionCase{"StereoMixed",
                       pcmWav(2, 11025, 16, s16({0x1100, 0x2200, 0x3300, 0x4400, 0, 0x4000, 0, -0x4000, -1, 0})),
                       {0x19, 0x3B, 0x20, 0xE0, 0xFF}},
        ConversionCase{"Unsigned8BitStereoMixed", pcmWav(2, 11025, 8, {0x80, 0xC0, 0x00, 0x80, 0xFF, 0xFF}), {0x20, 0xC0, 0x7F}},
        ConversionCase{
            "ThreeChannelsMixed", pcmWav(3, 11025, 16, s16({0x3000, 0x0000, 0x6000, -0x3000, -0x3000, 0x3000})), {0x30, 0xF0}},
        ConversionCase{"TwentyFourBitTopByte", pcmWav(1, 11025, 24, {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFE}), {0x03, 0xFE}},
        ConversionCase{"ThirtyTwoBitTopByte", pcmWav(1, 11025, 32, {1, 2, 3, 0x40, 9, 9, 9, 0xC0}), {0x40, 0xC0}},
        ConversionCase{"Extensible24BitStereo",
                       riff({chunk("fmt ", fmtExtensible(2, 11025, 24, 1)),
                             chunk("data", {0, 0, 0x11, 0, 0, 0x22, 0, 0, 0x33, 0, 0, 0x44})}),
                       {0x19, 0x3B}},
        // Floats: full scale at 1, so 0.5 is 64; beyond 1 clipped, a NaN silent; -0.001 lies below 0.
        ConversionCase{"Float32",
                       floatWav(1, 11025, 32, floats<float>({0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -2.0f, 0.001f, -0.001f, 0.0f})),
                       {0x40, 0xC0, 0x7F, 0x80, 0x7F, 0x80, 0x00, 0xFF, 0x00}},
        ConversionCase{"Float64",
                       floatWav(1, 11025, 64, floats<double>({0.25, -0.75, kNaN, kInf, -kInf, 1e300, 127.5 / 128})),
                       {0x20, 0xA0, 0x00, 0x7F, 0x80, 0x7F, 0x7F}},
        ConversionCase{
            "ExtensibleFloatStereo",
            riff({chunk("fmt ", fmtExtensible(2, 11025, 32, 3)), chunk("data", floats<float>({0.5f, 0.0f, -1.0f, -0.5f}))}),
            {0x20, 0xA0}},
        // A sound that holds each value for n frames at n x 11025 (the export's form) is that sound.
        ConversionCase{"At22050HeldPairs", pcmWav(1, 22050, 16, s16({0x100, 0x100, -0x200, -0x200, 0x300})), {0x01, 0xFE, 0x03}},
        ConversionCase{
            "At44100HeldFours",
            pcmWav(2, 44100, 16, s16({0x500, 0x700, 0x500, 0x700, 0x500, 0x700, 0x500, 0x700, -0x100, -0x300, -0x100, -0x300})),
            {0x06, 0xFE}},
        ConversionCase{"PartialFrameIgnored", pcmWav(1, 11025, 16, {0x00, 0x05, 0x00, 0x06, 0x07}), {0x05, 0x06}},
        ConversionCase{"NoSamples", pcmWav(2, 22050, 16, {}), {}}),
    [](const testing::TestParamInfo<ConversionCase>& p) { return std::string(p.param.name); });

TEST(WavToBank, TheExportFormGivesEveryByteBack) {
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(bankSamplesOf(exportWav(all)), all);
}

// Many 16-bit samples, little-endian.
Bytes s16Long(const std::vector<int>& values) {
    Bytes b;
    b.reserve(2 * values.size());
    for (int v : values) b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    return b;
}

// A sine of `amplitude` (1 = full scale) and `hz` at `rate` as 16-bit, `seconds` long.
Bytes sineWav(uint32_t rate, double hz, double amplitude, double seconds, uint16_t channels = 1) {
    std::vector<int> v;
    const auto frames = static_cast<size_t>(seconds * rate);
    for (size_t i = 0; i < frames; ++i) {
        const int s = static_cast<int>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
        for (uint16_t c = 0; c < channels; ++c) v.push_back(s);
    }
    return pcmWav(channels, rate, 16, s16Long(v));
}

std::vector<float> bankSignalOf(const Bytes& file) {
    auto f = qx::ByteFile::memory(file);
    const qx::WavLayout w = qx::readWavLayout(*f);
    EXPECT_EQ(w.problem, qx::WavProblem::None);
    return qx::toBankSignal(*f, w);
}

// Root mean square of the signal, in 16-bit units, away from the first and last `edge` samples where
// the sound starts from and ends in silence.
double rms(const std::vector<float>& s, size_t edge, double (*expected)(size_t) = nullptr) {
    double sum = 0;
    size_t n = 0;
    for (size_t j = edge; j + edge < s.size(); ++j, ++n) {
        const double e = s[j] - (expected ? expected(j) : 0.0);
        sum += e * e;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

// A 1 kHz sine at half scale comes out at 11025 as the same sine, in time and in level, from every
// rate, up or down, and from rates that are no simple fraction of 11025.
class WavResampled : public testing::TestWithParam<uint32_t> {};

TEST_P(WavResampled, KeepsASineInTimeAndLevel) {
    const std::vector<float> got = bankSignalOf(sineWav(GetParam(), 1000, 0.5, 0.25));
    ASSERT_EQ(got.size(), static_cast<size_t>((static_cast<uint64_t>(GetParam() / 4) * 11025 + GetParam() - 1) / GetParam()));
    const double error =
        rms(got, 200, [](size_t j) { return 0.5 * 32767 * std::sin(2 * M_PI * 1000 * static_cast<double>(j) / 11025); });
    // 60 dB below the sine's 11585 (half scale), far below a byte's step of 256.
    EXPECT_LT(error, 11.6) << "rate " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Rates, WavResampled,
                         testing::Values(8000u, 16000u, 22050u, 32000u, 44100u, 44101u, 48000u, 96000u, 192000u, 768000u),
                         [](const testing::TestParamInfo<uint32_t>& p) { return "At" + std::to_string(p.param); });

// A steady value stays exactly that value through the resampler (each phase's weights sum to 1), so a
// sound with a steady part imports with that part at its own high byte, at no rate a step off.
TEST(WavResampledSteadily, KeepsASteadyValueExactly) {
    for (uint32_t rate : {8000u, 16000u, 44101u, 48000u, 192000u})
        for (int value : {0x4000, -0x2A00, 0x7FFF, -0x8000, 0x0100, -0x0001}) {
            const Bytes bytes = bankSamplesOf(pcmWav(1, rate, 16, s16Long(std::vector<int>(rate / 10, value))));
            const auto high = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
            for (size_t j = 200; j + 200 < bytes.size(); ++j) ASSERT_EQ(bytes[j], high) << rate << " " << value << " at " << j;
        }
}

// The loudest sum a filter can meet: full-scale samples whose signs follow the lobes of the sinc
// around output 1000 of a 44.1 kHz sound (so every weight adds its full size). It comes out clipped at
// the top (or, negated, the bottom), not wrapped round to the other end.
TEST(WavResampledSteadily, TheLoudestSumClips) {
    for (int sign : {1, -1}) {
        std::vector<int> v(8000, 0);
        for (int k = -300; k <= 300; ++k) {
            const double x = 0.955 * k / 4.0;
            const double sinc = k == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            v[static_cast<size_t>(4000 + k)] = sign * (sinc >= 0 ? 32767 : -32768);
        }
        const Bytes bytes = bankSamplesOf(pcmWav(1, 44100, 16, s16Long(v)));
        EXPECT_EQ(bytes[1000], sign > 0 ? 0x7F : 0x80);
    }
}

struct AliasCase {
    const char* name;
    Bytes file;
};

class WavAbove5512Hz : public testing::TestWithParam<AliasCase> {};

// What the bank's 11025 per second cannot hold is filtered out, not folded back: a tone above 5512 Hz
// imports as silence (taking every n-th frame, or interpolating, would give a tone at another pitch).
TEST_P(WavAbove5512Hz, ImportsAsSilence) {
    const std::vector<float> got = bankSignalOf(GetParam().file);
    ASSERT_GT(got.size(), 1000u);
    EXPECT_LT(rms(got, 200), 23.2) << "more than 60 dB below full scale";
    const Bytes bytes = bankSamplesOf(GetParam().file);
    for (size_t j = 200; j + 200 < bytes.size(); ++j) ASSERT_TRUE(bytes[j] == 0x00 || bytes[j] == 0xFF) << j;
}

std::vector<int> alternating(size_t frames, int value) {
    std::vector<int> v;
    for (size_t i = 0; i < frames; ++i) v.push_back(i % 2 ? -value : value);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, WavAbove5512Hz,
                         testing::Values(AliasCase{"At44100Tone8000Hz", sineWav(44100, 8000, 0.8, 0.25)},
                                         AliasCase{"At44100Tone6000HzStereo", sineWav(44100, 6000, 0.8, 0.25, 2)},
                                         AliasCase{"At16000Tone7000Hz", sineWav(16000, 7000, 0.8, 0.25)},
                                         AliasCase{"At48000Tone20000Hz", sineWav(48000, 20000, 0.8, 0.25)},
                                         // Held in no pair: the highest tone of 22050, not the export's form.
                                         AliasCase{"At22050Tone11025Hz",
                                                   pcmWav(1, 22050, 16, s16Long(alternating(5000, 20000)))}),
                         [](const testing::TestParamInfo<AliasCase>& p) { return std::string(p.param.name); });

}  // namespace
