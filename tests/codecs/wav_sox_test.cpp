// WAV files saved by sox, the independent writer: every form a sound editor saves reads as sox's own
// conversion of the file to signed 8-bit mono at 11025 Hz, within one step on average; and sweeps over
// the whole band of 44.1 and 16 kHz files resample as sox's best resampler does, within 30 dB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codecs/wav.h"
#include "tests/support/tools.h"
#include "tests/support/wav_fixtures.h"

namespace {

using namespace qxtest::wav;

struct SoxForm {
    std::string name;
    int bits;
    int channels;
    int rate;
    const char* encoding;  // sox's -e
};

// A 440 Hz sine of half a second in this form, saved by sox without dither.
Bytes soxSine(const qxtest::TempDir& dir, const SoxForm& f, const std::string& name) {
    const std::string cmd = "sox -D -n -b " + std::to_string(f.bits) + " -c " + std::to_string(f.channels) + " -r " +
                            std::to_string(f.rate) + " -e " + f.encoding + " '" + dir.at(name) +
                            "' synth 0.5 sine 440 vol 0.8 2>/dev/null";
    EXPECT_EQ(qxtest::shell(cmd), 0) << cmd;
    return dir.read(name);
}

// sox's own conversion of a file to signed 8-bit mono at 11025 Hz, raw.
Bytes soxToBank(const qxtest::TempDir& dir, const std::string& name) {
    const std::string cmd =
        "sox -D '" + dir.at(name) + "' -t raw -e signed -b 8 -c 1 -r 11025 '" + dir.at("ref.raw") + "' 2>/dev/null";
    EXPECT_EQ(qxtest::shell(cmd), 0) << cmd;
    return dir.read("ref.raw");
}

Bytes ourBank(const Bytes& file) {
    auto f = qx::ByteFile::memory(file);
    const qx::WavLayout w = qx::readWavLayout(*f);
    EXPECT_EQ(w.problem, qx::WavProblem::None);
    return qx::toBankSamples(*f, w);
}

// Both read as signed bytes, as the export plays them.
void expectCloseToSox(const Bytes& ours, const Bytes& sox) {
    ASSERT_FALSE(sox.empty());
    EXPECT_LE(std::abs(static_cast<long>(ours.size()) - static_cast<long>(sox.size())), 1);
    const size_t n = std::min(ours.size(), sox.size());
    double total = 0;
    for (size_t i = 0; i < n; ++i) total += std::abs(static_cast<int8_t>(ours[i]) - static_cast<int8_t>(sox[i]));
    EXPECT_LE(total / static_cast<double>(n), 1.0);
    std::printf("mean difference from sox: %.3f steps over %zu samples\n", total / static_cast<double>(n), n);
}

class SoxSaved : public testing::TestWithParam<SoxForm> {};

TEST_P(SoxSaved, ReadsAsSoxConvertsIt) {
    QX_REQUIRE_TOOL(qxtest::kSox);
    qxtest::TempDir dir;
    const Bytes file = soxSine(dir, GetParam(), "sine.wav");
    expectCloseToSox(ourBank(file), soxToBank(dir, "sine.wav"));
}

std::vector<SoxForm> soxForms() {
    static const char* const kNames[] = {"Bits8Mono", "Bits8Stereo", "Bits16Mono", "Bits16Stereo"};
    std::vector<SoxForm> forms;
    for (int rate : {8000, 11025, 22050, 44100, 48000})
        for (int i = 0; i < 4; ++i)
            forms.push_back(SoxForm{std::string(kNames[i]) + "At" + std::to_string(rate), i < 2 ? 8 : 16, i % 2 ? 2 : 1, rate,
                                    i < 2 ? "unsigned" : "signed"});
    forms.push_back(SoxForm{"Bits24StereoAt48000", 24, 2, 48000, "signed"});
    forms.push_back(SoxForm{"Bits32MonoAt44100", 32, 1, 44100, "signed"});
    forms.push_back(SoxForm{"Float32MonoAt22050", 32, 1, 22050, "floating-point"});
    forms.push_back(SoxForm{"Float32StereoAt44100", 32, 2, 44100, "floating-point"});
    forms.push_back(SoxForm{"Float64StereoAt48000", 64, 2, 48000, "floating-point"});
    forms.push_back(SoxForm{"Float32MonoAt11025", 32, 1, 11025, "floating-point"});
    return forms;
}

INSTANTIATE_TEST_SUITE_P(Forms, SoxSaved, testing::ValuesIn(soxForms()),
                         [](const testing::TestParamInfo<SoxForm>& p) { return p.param.name; });

TEST(SoxSavedWav, ListChunkBeforeTheData) {
    QX_REQUIRE_TOOL(qxtest::kSox);
    qxtest::TempDir dir;
    const Bytes plain = soxSine(dir, SoxForm{"", 16, 2, 44100, "signed"}, "plain.wav");
    ASSERT_EQ(Bytes(plain.begin() + 36, plain.begin() + 40), text("data"));
    // The same file with a LIST chunk of odd size between "fmt " and "data", as editors write it.
    const Bytes list = chunk("LIST", cat({text("INFOISFT"), le32(7), text("editor"), Bytes{0}}));
    Bytes body = cat({Bytes(plain.begin() + 12, plain.begin() + 36), list, Bytes(plain.begin() + 36, plain.end())});
    const Bytes withList = cat({text("RIFF"), le32(static_cast<uint32_t>(body.size() + 4)), text("WAVE"), body});
    dir.write("list.wav", withList);
    EXPECT_EQ(ourBank(withList), ourBank(plain));
    expectCloseToSox(ourBank(withList), soxToBank(dir, "list.wav"));
}

TEST(SoxSavedWav, ExtensibleFormat) {
    QX_REQUIRE_TOOL(qxtest::kSox);
    qxtest::TempDir dir;
    // sox writes WAVE_FORMAT_EXTENSIBLE for more than two channels and for more than 16 bits.
    const Bytes file = soxSine(dir, SoxForm{"", 16, 3, 22050, "signed"}, "three.wav");
    ASSERT_EQ(qxtest::le16(0xFFFE), Bytes(file.begin() + 20, file.begin() + 22));
    expectCloseToSox(ourBank(file), soxToBank(dir, "three.wav"));
}

// sox writing into a pipe cannot go back to its header: its data size is 0x7FFFF000, far past the
// file's end, and the file reads as the same sound saved to a file; the file cut short is refused.
TEST(SoxSavedWav, StreamedIntoAPipeIsTakenCutShortIsRefused) {
    QX_REQUIRE_TOOL(qxtest::kSox);
    qxtest::TempDir dir;
    const Bytes saved = soxSine(dir, SoxForm{"", 16, 2, 22050, "signed"}, "saved.wav");
    const std::string cmd = "sox -D -n -b 16 -c 2 -r 22050 -e signed -t wav - synth 0.5 sine 440 vol 0.8 2>/dev/null | cat > '" +
                            dir.at("streamed.wav") + "'";
    ASSERT_EQ(qxtest::shell(cmd), 0) << cmd;
    const Bytes streamed = dir.read("streamed.wav");
    ASSERT_EQ(Bytes(streamed.begin() + 36, streamed.begin() + 44), cat({text("data"), le32(0x7FFFF000)}));
    EXPECT_EQ(ourBank(streamed), ourBank(saved));
    auto cut = qx::ByteFile::memory(Bytes(saved.begin(), saved.begin() + static_cast<long>(saved.size() / 2)));
    EXPECT_EQ(qx::readWavLayout(*cut).problem, qx::WavProblem::CutShort);
}

TEST(SoxSavedWav, MuLawAndAdpcmAreRefused) {
    QX_REQUIRE_TOOL(qxtest::kSox);
    qxtest::TempDir dir;
    for (const SoxForm& f : {SoxForm{"", 8, 1, 8000, "u-law"}, SoxForm{"", 4, 1, 8000, "ima-adpcm"}}) {
        auto file = qx::ByteFile::memory(soxSine(dir, f, "refused.wav"));
        EXPECT_EQ(qx::readWavLayout(*file).problem, qx::WavProblem::NotPcm) << f.encoding;
    }
}

// ---- against sox's "rate -v" ----

std::vector<float> rawFloats(const Bytes& b) {
    std::vector<float> v(b.size() / 4);
    std::memcpy(v.data(), b.data(), v.size() * 4);
    return v;
}

// Error RMS below the reference's RMS, in dB, over the samples both have.
template <typename A, typename B>
double decibelsBelow(const std::vector<A>& ours, const std::vector<B>& reference) {
    double error = 0, signal = 0;
    for (size_t i = 0; i < std::min(ours.size(), reference.size()); ++i) {
        const double d = static_cast<double>(ours[i]) - static_cast<double>(reference[i]);
        error += d * d;
        signal += static_cast<double>(reference[i]) * static_cast<double>(reference[i]);
    }
    return 10 * std::log10(signal / error);
}

struct Sweep {
    const char* name;
    int rate;
    const char* sox;  // the synth effect
};

class SoxResampled : public testing::TestWithParam<Sweep> {};

// A linear sweep from 20 Hz to the file's highest frequency, 3 seconds at 80 % of full scale in 16
// bits, against sox's "rate -v 11025" of the same file. Two comparisons: our signal before it is cut
// to bytes against sox's output as floats (the resampler alone); and our bank bytes against sox's
// output cut to bytes by the same rule (the high byte, floor of value x 128), so that both sides carry
// the same quantisation and the difference is the resampler's again. Most of a full-band sweep lies
// above what 11025 Hz holds: the error is decided by how both filters treat 5.1 to 5.5 kHz and what
// folds back from above.
TEST_P(SoxResampled, ErrorIsAtLeast30dBBelowTheSignal) {
    QX_REQUIRE_TOOL(qxtest::kSox);
    qxtest::TempDir dir;
    const Sweep& s = GetParam();
    const std::string wav = dir.at("sweep.wav"), ref = dir.at("sweep.f32");
    ASSERT_EQ(qxtest::shell("sox -D -n -b 16 -c 1 -e signed -r " + std::to_string(s.rate) + " '" + wav + "' synth 3 " + s.sox +
                            " vol 0.8 2>/dev/null"),
              0);
    ASSERT_EQ(qxtest::shell("sox -D '" + wav + "' -t f32 -c 1 '" + ref + "' rate -v 11025 2>/dev/null"), 0);
    const std::vector<float> sox = rawFloats(dir.read("sweep.f32"));
    const Bytes file = dir.read("sweep.wav");
    auto f = qx::ByteFile::memory(file);
    const qx::WavLayout w = qx::readWavLayout(*f);
    ASSERT_EQ(w.problem, qx::WavProblem::None);
    const std::vector<float> signal = qx::toBankSignal(*f, w);
    const Bytes bytes = qx::toBankSamples(*f, w);
    ASSERT_LE(std::abs(static_cast<long>(signal.size()) - static_cast<long>(sox.size())), 1);

    std::vector<float> soxScaled, ourBytes, soxBytes;
    for (float v : sox) {
        soxScaled.push_back(v * 32768);
        soxBytes.push_back(std::clamp(std::floor(v * 128), -128.0f, 127.0f));
    }
    for (uint8_t b : bytes) ourBytes.push_back(static_cast<int8_t>(b));
    const double before = decibelsBelow(signal, soxScaled), cut = decibelsBelow(ourBytes, soxBytes);
    std::printf("%s: error %.1f dB below the signal before the cut to bytes, %.1f dB after\n", s.name, before, cut);
    EXPECT_GE(before, 30);
    EXPECT_GE(cut, 30);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, SoxResampled,
                         testing::Values(Sweep{"At44100", 44100, "sine 20:22050"}, Sweep{"At16000", 16000, "sine 20:8000"},
                                         Sweep{"At48000", 48000, "sine 20:24000"}, Sweep{"At8000Upwards", 8000, "sine 20:4000"}),
                         [](const testing::TestParamInfo<Sweep>& p) { return std::string(p.param.name); });

}  // namespace
