// An independent reader (libopenmpt) loads each S3M and the PSM made from it: the same song, with
// the same patterns, samples, channels, order list and, cell by cell, the same notes, instruments
// and volumes wherever the conversion keeps them. On hand-built modules and on modules saved by real
// trackers (Debian's pachi-data).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/sound_music/openmpt_module.h"
#include "tests/sound_music/s3m_fixture.h"
#include "tests/support/real_inputs.h"

namespace {

using qxtest::Bytes;
using qxtest::kLibopenmpt;
using qxtest::S3mCell;
using qxtest::S3mInstrument;
using qxtest::S3mModule;

#ifdef QORVEX_HAVE_LIBOPENMPT

using qxtest::Module;

struct Conversion {
    Bytes psm;
    std::string output;
};

Conversion convertWithProgram(const Bytes& s3m) {
    qxtest::Harness h;
    h.dir.write("SONG.S3M", s3m);
    EXPECT_EQ(h.run("SONG.S3M"), 0) << h.output();
    return {h.dir.exists("SONG.PSM") ? h.dir.read("SONG.PSM") : Bytes{}, h.output()};
}

// The number of commands the conversion says it left out, from its summary line, without the
// command bytes past Z (which the reader shows as no command).
int leftOutCount(const std::string& output) {
    const size_t at = output.find("Left out ");
    if (at == std::string::npos) return 0;
    const size_t unknown = output.find("unknown ", at);
    return std::stoi(output.substr(at + 9)) - (unknown == std::string::npos ? 0 : std::stoi(output.substr(unknown + 8)));
}

constexpr int kVolume = 1, kPanning = 2;  // the reader's volume column kinds

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Both files read as the same song; cells are compared on the channels the S3M reader shows.
void expectSameSong(const Bytes& s3m, const Conversion& converted, const std::string& what) {
    SCOPED_TRACE(what);
    const Bytes& psm = converted.psm;
    Module a(s3m), b(psm);
    ASSERT_TRUE(a.loaded());
    ASSERT_TRUE(b.loaded()) << "libopenmpt does not load the PSM";
    EXPECT_EQ(a.metadata("type"), "s3m");
    EXPECT_EQ(b.metadata("type"), "psm");
    EXPECT_EQ(trimmed(b.metadata("title")), trimmed(a.metadata("title")));
    EXPECT_EQ(b.patterns(), a.patterns());
    EXPECT_EQ(b.samples(), a.samples());
    EXPECT_EQ(b.channels(), a.channels());
    EXPECT_EQ(b.orders(), a.orders());
    for (int i = 0; i < std::min(a.samples(), b.samples()); ++i)
        EXPECT_EQ(b.sampleName(i).substr(0, a.sampleName(i).size()), a.sampleName(i)) << "sample " << i;

    int differences = 0, leftOut = 0;
    constexpr int kPatternBreak = 14, kPortaUp = 2, kPortaDown = 3, kDummy = 37;  // kDummy: a command that does nothing
    for (int p = 0; p < std::min(a.patterns(), b.patterns()); ++p) {
        ASSERT_EQ(b.rows(p), a.rows(p)) << "pattern " << p;
        for (int r = 0; r < a.rows(p); ++r)
            for (int c = 0; c < a.channels(); ++c) {
                const int note = a.field(p, r, c, OPENMPT_MODULE_COMMAND_NOTE);
                int instrument = a.field(p, r, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
                if (note == 0 || instrument > 128) instrument = 0;  // an instrument without a note is dropped
                // A volume byte of 128 to 192, which this reader takes for panning, is full volume in the game.
                const int volumeKind = a.field(p, r, c, OPENMPT_MODULE_COMMAND_VOLUMEEFFECT);
                const bool volume = volumeKind == kVolume || volumeKind == kPanning;
                const int level = volumeKind == kPanning ? 64 : a.field(p, r, c, OPENMPT_MODULE_COMMAND_VOLUME);
                const int expected[] = {note, instrument, volume ? kVolume : 0, volume ? level : 0};
                const int got[] = {b.field(p, r, c, OPENMPT_MODULE_COMMAND_NOTE),
                                   b.field(p, r, c, OPENMPT_MODULE_COMMAND_INSTRUMENT),
                                   b.field(p, r, c, OPENMPT_MODULE_COMMAND_VOLUMEEFFECT),
                                   volume ? b.field(p, r, c, OPENMPT_MODULE_COMMAND_VOLUME) : 0};
                // The command reads the same, or is left out (and counted); a pattern break goes to row
                // 0; a portamento 00 continuing the one before is written out with its parameter.
                int effect = a.field(p, r, c, OPENMPT_MODULE_COMMAND_EFFECT);
                if (effect == kDummy) effect = 0;
                const int param = a.field(p, r, c, OPENMPT_MODULE_COMMAND_PARAMETER);
                const int gotEffect = b.field(p, r, c, OPENMPT_MODULE_COMMAND_EFFECT),
                          gotParam = b.field(p, r, c, OPENMPT_MODULE_COMMAND_PARAMETER);
                if (effect != 0 && gotEffect == 0) ++leftOut;
                const bool commandKept = effect == 0 || gotEffect == 0 || (gotEffect == effect && gotParam == param) ||
                                         (effect == kPatternBreak && gotEffect == effect && gotParam == 0) ||
                                         ((effect == kPortaUp || effect == kPortaDown) && param == 0 &&
                                          (gotEffect == kPortaUp || gotEffect == kPortaDown));
                if (!commandKept && ++differences <= 5)
                    ADD_FAILURE() << "pattern " << p << " row " << r << " channel " << c << ": command " << gotEffect << "/"
                                  << gotParam << ", expected " << effect << "/" << param;
                if (std::equal(std::begin(expected), std::end(expected), std::begin(got))) continue;
                if (++differences <= 5)
                    ADD_FAILURE() << "pattern " << p << " row " << r << " channel " << c << ": note " << got[0] << " instrument "
                                  << got[1] << " volume " << got[2] << "/" << got[3] << ", expected " << expected[0] << " "
                                  << expected[1] << " " << expected[2] << "/" << expected[3];
            }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_EQ(leftOut, leftOutCount(converted.output));
}

S3mInstrument sample(size_t length, const std::string& name) {
    S3mInstrument s;
    s.name = name;
    for (size_t k = 0; k < length; ++k) s.data.push_back(static_cast<uint8_t>(128 + 100 * ((k / 8) % 2 ? 1 : -1)));
    return s;
}

#endif

TEST(PsmReader, ReadsAHandBuiltModuleAsTheSameSong) {
    QX_REQUIRE_TOOL(kLibopenmpt);
#ifdef QORVEX_HAVE_LIBOPENMPT
    S3mModule m;
    m.channels = {0, 8, 1, 9, 2, 10};
    m.orders = {0, 1, 254, 2, 1, 255};
    m.instruments = {sample(500, "bass"), sample(2000, "lead"), sample(64, "hat")};
    std::vector<S3mCell> a, b, c;
    for (int r = 0; r < 64; r += 4) a.push_back({r, r % 6, 0x30 + (r / 4) % 12, 1 + r % 3, (r * 3) % 65});
    a.push_back({2, 1, 254, 0});       // a note cut
    a.push_back({3, 2, 0x45, 0, 33});  // a note without an instrument
    a.push_back({5, 3, 255, 2, 12});   // an instrument without a note, with a volume
    b.push_back({0, 0, 0x61, 2, -1, 1, 4});
    b.push_back({10, 5, 0x22, 3, 64, 4, 0x0F});
    b.push_back({20, 4, -1, 0, 40, 2, 1});
    for (int r = 0; r < 64; ++r) c.push_back({r, 0, 0x40 + r % 12, 3, r});
    m.patterns = {qxtest::packPattern(a), qxtest::packPattern(b), qxtest::packPattern(c)};
    const Bytes s3m = qxtest::buildS3m(m);
    expectSameSong(s3m, convertWithProgram(s3m), "hand-built");
#endif
}

TEST(PsmReader, ReadsModulesOfMoreThan100PatternsWithTheirOrderMarks) {
    QX_REQUIRE_TOOL(kLibopenmpt);
#ifdef QORVEX_HAVE_LIBOPENMPT
    S3mModule m;
    m.instruments = {sample(100, "only")};
    for (int p = 0; p < 120; ++p) m.patterns.push_back(qxtest::packPattern({{p % 64, p % 4, 0x40 + p % 12, 1, p % 64}}));
    m.orders = {0, 119, 254, 100, 101, 254, 5, 255};
    const Bytes s3m = qxtest::buildS3m(m);
    expectSameSong(s3m, convertWithProgram(s3m), "120 patterns");
#endif
}

#ifdef QORVEX_HAVE_LIBOPENMPT

Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif

TEST(PsmReader, ReadsModulesSavedByTrackersAsTheSameSong) {
    QX_REQUIRE_TOOL(kLibopenmpt);
#ifdef QORVEX_HAVE_LIBOPENMPT
    // S3M modules saved by trackers, from Debian's pachi-data.
    const std::string music = qxtest::realInput("pachi-data", "usr/share/pachi/music");
    if (music.empty()) return;
    int modules = 0;
    for (const auto& entry : std::filesystem::directory_iterator(music)) {
        if (entry.path().extension() != ".s3m") continue;
        const Bytes s3m = fileBytes(entry.path());
        expectSameSong(s3m, convertWithProgram(s3m), entry.path().filename().string());
        ++modules;
    }
    EXPECT_GE(modules, 4);
#endif
}

}  // namespace
