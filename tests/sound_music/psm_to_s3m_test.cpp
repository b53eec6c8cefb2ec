// PSM to S3M: the game's music back as a module a tracker opens. libopenmpt reads the S3M as the
// song the PSM is (cells, orders, samples); round trips both ways on hand-built modules and on
// pachi-data's; every refusal of the reader with the older S3M kept.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "tests/sound_music/openmpt_module.h"
#include "tests/sound_music/real_modules.h"
#include "tests/sound_music/psm_fixture.h"
#include "tests/sound_music/s3m_fixture.h"

namespace {

using qxtest::Bytes;
using qxtest::cat;
using qxtest::le16;
using qxtest::le32;
using qxtest::S3mCell;
using qxtest::S3mInstrument;
using qxtest::S3mModule;
using qxtest::text;

// Runs the converter on module files in the test harness and checks the exit status, the printed
// text and the files left behind. Most inputs start as the handBuilt S3M, turned into a PSM by the
// program itself; gameStylePsm assembles a PSM chunk by chunk instead. toPsm and toS3m pass on
// only the written file, so an empty result is their one sign that nothing was written. Results
// are read twice over: from raw bytes at fixed offsets, and through libopenmpt where the build has
// it. Tests that need a file already beside the input drive the harness directly.
struct Outcome {
    int status = 0;
    std::string output;
    Bytes result;
};

// One run of the program on NAME.<from>; the file it writes beside it.
Outcome runOn(const Bytes& input, const std::string& from, const std::string& to) {
    qxtest::Harness h;
    // A PSM carries the day it was written, so the clock is held still to give every run the same
    // date.
    h.clock.fixed = qx::CalendarDate{2026, 7, 31};
    h.dir.write("SONG." + from, input);
    Outcome r;
    r.status = h.run("SONG." + from);
    r.output = h.output();
    // A refused conversion leaves no file; the result then stays empty and callers must check for
    // that before indexing into it.
    if (h.dir.exists("SONG." + to)) r.result = h.dir.read("SONG." + to);
    return r;
}

Bytes toPsm(const Bytes& s3m) { return runOn(s3m, "S3M", "PSM").result; }
Bytes toS3m(const Bytes& psm) { return runOn(psm, "PSM", "S3M").result; }

// A PSM without the digits of its DATE (the day it was written).
Bytes withoutDate(Bytes psm) {
    const Bytes date = text("DATE");
    // The 14 bytes are the id (4), the chunk size (4) and the six digits. Asking for a size of 6
    // as well keeps the word DATE inside a title or sample from matching. Only the first match is
    // blanked, and a PSM without one comes back unchanged.
    for (size_t at = 0; at + 14 <= psm.size(); ++at)
        if (std::equal(date.begin(), date.end(), psm.begin() + static_cast<long>(at)) && qxtest::readLe32(psm, at + 4) == 6) {
            std::fill(psm.begin() + static_cast<long>(at + 8), psm.begin() + static_cast<long>(at + 14), '0');
            break;
        }
    return psm;
}

// An S3M's samples as the published format lays them out, read here on their own.
struct S3mSample {
    uint8_t type = 0, flags = 0, volume = 0;
    uint32_t length = 0, loopStart = 0, loopEnd = 0, c2 = 0;
    std::string name;
    Bytes data;
    bool operator==(const S3mSample&) const = default;
};

// Walks the instrument pointers and brings each sample to one common form: first channel, 8 bits,
// unsigned, loop clamped. Two S3Ms that store the same sound differently then compare equal.
// Offsets into the headers are not checked, so the file must hold a complete header for each
// instrument it counts.
std::vector<S3mSample> s3mSamples(const Bytes& f) {
    std::vector<S3mSample> out;
    const size_t orders = qxtest::readLe16(f, 32), count = qxtest::readLe16(f, 34);
    for (size_t i = 0; i < count; ++i) {
        // Pointers count 16-byte paragraphs and follow the order list directly: with 6 orders, the
        // first is at 102, and a stored value of 20 means offset 320.
        const size_t h = 16 * size_t{qxtest::readLe16(f, 96 + orders + 2 * i)};
        S3mSample s;
        // Only the loop bit of the flags is kept, since the stereo and 16-bit bits describe
        // storage that the loop below evens out.
        s.type = f[h], s.flags = f[h + 31] & 1, s.volume = std::min<uint8_t>(f[h + 28], 64);
        s.length = qxtest::readLe32(f, h + 16), s.loopStart = qxtest::readLe32(f, h + 20),
        s.loopEnd = qxtest::readLe32(f, h + 24), s.c2 = qxtest::readLe32(f, h + 32);
        s.name = std::string(f.begin() + static_cast<long>(h + 48), f.begin() + static_cast<long>(h + 76));
        // The sample's paragraph number has 24 bits, with the high byte at 13 apart from the low
        // word at 14. The byte is widened before the shift so that nothing is lost.
        const size_t data = 16 * (size_t{f[h + 13]} << 16 | qxtest::readLe16(f, h + 14));
        const bool is16 = f[h + 31] & 4;
        const bool isSigned = qxtest::readLe16(f, 42) == 1;
        // Reading length frames from the start gives the left channel alone, because a stereo
        // sample stores its channels one after the other. For 16-bit data the byte at 2k + 1 is
        // the high one. Signed bytes have the top bit flipped, so silence at 0 becomes 128. Bytes
        // past the end of the file count as 0.
        for (size_t k = 0; k < s.length && s.type == 1; ++k) {  // first channel, high byte, unsigned
            const size_t at = data + (is16 ? 2 : 1) * k + (is16 ? 1 : 0);
            s.data.push_back(static_cast<uint8_t>((at < f.size() ? f[at] : 0) ^ (isSigned ? 0x80 : 0)));
        }
        // What the PSM holds of it: an instrument without sample bytes as one byte of 0, a loop
        // inside the sample, no loop when that leaves nothing.
        if (s.type != 1 || s.length == 0) s.type = 1, s.length = 1, s.data = {0}, s.loopStart = s.loopEnd = 0, s.flags = 0;
        // The end is clamped first because the start is then clamped to it. For a sample of 100
        // bytes with a loop from 120 to 150, both become 100, and the equal ends clear the loop
        // flag.
        s.loopEnd = std::min(s.loopEnd, s.length);
        s.loopStart = std::min(s.loopStart, s.loopEnd);
        if (s.loopStart == s.loopEnd) s.flags = 0;
        out.push_back(s);
    }
    return out;
}

S3mInstrument sample(size_t length, const std::string& name, uint8_t volume = 64) {
    S3mInstrument s;
    s.name = name;
    s.volume = volume;
    // The sine swings 90 either side of 128, so the values stay within 38 to 218 and fit a byte.
    for (size_t k = 0; k < length; ++k) s.data.push_back(static_cast<uint8_t>(128 + 90 * std::sin(double(k) / 5)));
    return s;
}

// Gathers in one small song the features a round trip could lose: a skip mark and an end mark in
// the orders, a loop with its own rate, a silent instrument, channels out of order with set
// panning, and cells with each mix of note, volume and command.
S3mModule handBuilt() {
    S3mModule m;
    m.channels = {0, 8, 1, 9, 2};
    // Bit 0x20 marks a position as set. The third channel lacks it, so the table mixes set and
    // unset channels.
    m.panning = {0x20 | 2, 0x20 | 13, 0x03, 0x20 | 7, 0x20 | 12};
    // 254 is a skipped entry and 255 the end of the song. The 1 after the end mark is never played
    // and is not expected back.
    m.orders = {0, 2, 254, 1, 0, 255, 1};
    S3mInstrument loop = sample(3000, "looped", 40);
    loop.flags = 1, loop.loopStart = 1000, loop.loopEnd = 2800, loop.c2 = 22050;
    m.instruments = {sample(500, "bass"), loop, sample(64, "hat", 0)};
    std::vector<S3mCell> a, b, c;
    // At row 20 this gives channel 0, note 0x35, instrument 3 and volume 60; at row 24 the volume
    // wraps from 72 to 7. Taking the note modulo 12 keeps its low digit a semitone, and modulo 65
    // keeps the volume within 0 to 64.
    for (int r = 0; r < 64; r += 4) a.push_back({r, r % 5, 0x30 + (r / 4) % 12, 1 + r % 3, (r * 3) % 65});
    // Note 254 is a note cut. These cells may be added out of row order, because packPattern sorts
    // them by row.
    a.push_back({2, 1, 254, 0});
    a.push_back({3, 2, 0x45, 0, 33, 4, 0x0F});   // D0F
    a.push_back({5, 3, -1, 0, 12, 8, 0x37});     // vibrato
    a.push_back({6, 4, 0x50, 2, -1, 15, 0x10});  // sample offset
    // Commands are numbered by letter from A as 1, so this sets the speed to 4, and the last cell
    // of this pattern, command 3, breaks off at row 40.
    b.push_back({0, 0, 0x61, 2, -1, 1, 4});
    b.push_back({10, 4, 0x22, 3, 64, 4, 0xF3});
    b.push_back({12, 1, -1, 0, -1, 7, 0x20});
    b.push_back({20, 2, -1, 0, 40, 19, 0xC3});
    b.push_back({40, 0, -1, 0, -1, 3, 0});
    // Fills all 64 rows of one channel, with the volume running from 0 to 63 and two slide
    // commands taking turns.
    for (int r = 0; r < 64; ++r) c.push_back({r, 0, 0x40 + r % 12, 3, r, r % 2 ? 5 : 6, r % 2 ? 0xF2 : 0x08});
    m.patterns = {qxtest::packPattern(a), qxtest::packPattern(b), qxtest::packPattern(c)};
    return m;
}

// A file that cannot be opened gives an empty buffer and no error, so callers have to notice that
// themselves.
Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::pair<std::string, Bytes>> modules() {
    std::vector<std::pair<std::string, Bytes>> out{{"hand-built", qxtest::buildS3m(handBuilt())}};
    for (const char* name : {"credits.s3m", "menu.s3m", "stage1.s3m", "stage3.s3m", "stage4.s3m"}) {
        // A missing file fails the test but does not stop the loop, so every missing module is
        // named in one run.
        EXPECT_TRUE(std::filesystem::exists(qxtest::realModule(name)))
            << qxtest::realModule(name) << " is missing: run scripts/setup test";
        out.push_back({name, fileBytes(qxtest::realModule(name))});
    }
    return out;
}

// The comparison is made between PSMs, not S3Ms, because the first conversion may already change
// how things are stored. From the first PSM on, going to S3M and back must change nothing but the
// date.
TEST(PsmToS3m, ThePsmsWrittenComeBackByteForByte) {
    for (const auto& [name, s3m] : modules()) {
        SCOPED_TRACE(name);
        const Bytes psm = toPsm(s3m);
        ASSERT_FALSE(psm.empty());
        const Bytes back = toS3m(psm);
        ASSERT_FALSE(back.empty());
        EXPECT_TRUE(withoutDate(toPsm(back)) == withoutDate(psm));
    }
}

#ifdef QORVEX_HAVE_LIBOPENMPT
// A cell with a command that does nothing (the reader's dummy, an S3M command byte 0) as no command.
qxtest::Cell plain(qxtest::Cell c) {
    constexpr int kDummy = 37;
    // The dummy is turned into no command first, so that the next line clears its parameter too:
    // 37 with parameter 5 ends as 0 with 0.
    if (c.effect == kDummy) c.effect = 0;
    if (c.effect == 0) c.parameter = 0;
    return c;
}
#endif

TEST(PsmToS3m, ModulesComeBackWithTheirOrdersPatternsAndSamples) {
    // This stands outside the conditional block: in a build without libopenmpt it is the whole
    // body of the test.
    QX_REQUIRE_TOOL(qxtest::kLibopenmpt);
#ifdef QORVEX_HAVE_LIBOPENMPT
    for (const auto& [name, s3m] : modules()) {
        SCOPED_TRACE(name);
        const Bytes psm = toPsm(s3m), back = toS3m(psm);
        // a is the source S3M, b the one that came back and p the PSM between them. Orders,
        // samples and channel count are held against a, cells against p.
        qxtest::Module a(s3m), b(back), p(psm);
        ASSERT_TRUE(a.loaded() && b.loaded() && p.loaded());
        EXPECT_EQ(b.metadata("type"), "s3m");
        EXPECT_EQ(b.orders(), a.orders());
        EXPECT_EQ(b.patterns(), a.patterns());
        EXPECT_EQ(b.samples(), a.samples());
        for (int i = 0; i < a.samples(); ++i) EXPECT_EQ(b.sampleName(i), a.sampleName(i));
        const std::vector<S3mSample> before = s3mSamples(s3m), after = s3mSamples(back);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(after[i] == before[i]) << "sample " << i;
        // Every cell of the S3M reads as in the PSM it came from.
        int differences = 0;
        for (int pat = 0; pat < p.patterns(); ++pat)
            for (int r = 0; r < p.rows(pat); ++r)
                for (int c = 0; c < p.channels(); ++c)
                    if (!(plain(b.cell(pat, r, c)) == plain(p.cell(pat, r, c))) && ++differences <= 5) {
                        // The count goes up for every cell that differs, but only the first five
                        // are printed, so a shifted pattern does not flood the log.
                        const qxtest::Cell x = b.cell(pat, r, c), y = p.cell(pat, r, c);
                        ADD_FAILURE() << "pattern " << pat << " row " << r << " channel " << c << ": " << x.note << " "
                                      << x.instrument << " " << x.volume << " " << x.effect << "/" << x.parameter << ", the PSM "
                                      << y.note << " " << y.instrument << " " << y.volume << " " << y.effect << "/"
                                      << y.parameter;
                    }
        EXPECT_EQ(differences, 0);
        EXPECT_EQ(b.channels(), a.channels());
    }
#endif
}

TEST(PsmToS3m, WritesTheS3mAsThePublishedFormatHasIt) {
    const Outcome r = runOn(toPsm(qxtest::buildS3m(handBuilt())), "PSM", "S3M");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "Exporting music...\r\n");
    const Bytes& f = r.result;
    EXPECT_EQ(std::string(f.begin(), f.begin() + 15), "Hand-built song");
    EXPECT_EQ(std::string(f.begin() + 44, f.begin() + 48), "SCRM");
    EXPECT_EQ(f[28], 0x1A);
    EXPECT_EQ(qxtest::readLe16(f, 42), 2);  // unsigned samples
    EXPECT_EQ(qxtest::readLe16(f, 32), 6);  // 0 2 254 1 0, the end mark, even
    // The source had seven entries. What follows its end mark is dropped, and the five left plus a
    // new end mark make six.
    EXPECT_EQ(Bytes(f.begin() + 96, f.begin() + 102), (Bytes{0, 2, 254, 1, 0, 255}));
    // The source settings were 0 8 1 9 2, but its fourth channel is panned to 7 and its fifth to
    // 12. The expected settings follow the panning: channels on the left count up from 0, those on
    // the right from 8, and 255 marks an unused slot.
    EXPECT_EQ(Bytes(f.begin() + 64, f.begin() + 70), (Bytes{0, 8, 1, 2, 9, 255}));
    for (size_t i = 0; i < 3; ++i) {
        // The instrument pointers start at 102, right after the 96-byte header and the six orders.
        const size_t h = 16 * size_t{qxtest::readLe16(f, 102 + 2 * i)};
        EXPECT_EQ(std::string(f.begin() + static_cast<long>(h + 76), f.begin() + static_cast<long>(h + 80)), "SCRS");
        EXPECT_EQ(f[h], 1);
        EXPECT_EQ(h % 16, 0u);
    }
}

// A game-style PSM built by hand and the S3M it must give.
Bytes gameStylePsm(const Bytes& channelOps, const std::vector<Bytes>& extraChunks = {}) {
    qxtest::PsmSong song;
    song.channels = 2;
    song.speed = 5, song.tempo = 140;
    song.orders = {qxtest::psmId(3), qxtest::psmId(0), qxtest::psmId(3)};
    song.channelOps = channelOps;
    std::vector<Bytes> rows3(64), rows0(32);
    // A cell is a flag byte, a channel and then the fields flagged: 0x80 a note, 0x40 an
    // instrument, 0x20 a volume, 0x10 a command with its parameter. This row puts a note and
    // instrument on channel 0 and volume 40 on channel 1.
    rows3[0] = {0xC0, 0, 0x41, 1, 0x20, 1, 40};
    rows3[5] = {0x10, 1, 21, 0x35};
    rows0[2] = {0x80, 1, 0x52};
    // Pattern 3 comes before pattern 0, sample 1 before sample 0, and an unknown chunk leads, so a
    // reader that relies on file order or a fixed set of chunks fails.
    std::vector<Bytes> chunks = {qxtest::psmChunk("XTRA", text("skipped")),   qxtest::psmPattern("P3  ", rows3),
                                 qxtest::psmPattern("P0  ", rows0),           qxtest::psmSong(song),
                                 qxtest::psmSample(1, Bytes(40, 150), "two"), qxtest::psmSample(0, Bytes(20, 100), "one", 63)};
    chunks.insert(chunks.end(), extraChunks.begin(), extraChunks.end());
    return qxtest::psmFile("game song", chunks);
}

TEST(PsmToS3m, ReadsAGameStylePsmWithPatternsInAnyOrder) {
    QX_REQUIRE_TOOL(qxtest::kLibopenmpt);
#ifdef QORVEX_HAVE_LIBOPENMPT
    // Each entry 13 holds a channel, a position with its top bit flipped (51 is stored as 179) and
    // a kind, here 0 for a plain position.
    const Bytes psm = gameStylePsm({13, 0, 51 ^ 128, 0, 13, 1, 204 ^ 128, 0});
    const Outcome r = runOn(psm, "PSM", "S3M");
    ASSERT_EQ(r.status, 0) << r.output;
    qxtest::Module a(psm), b(r.result);
    ASSERT_TRUE(a.loaded() && b.loaded());
    // The numbers come from the ids P3 and P0, not from the place of the patterns in the file.
    EXPECT_EQ(b.orders(), (std::vector<int>{3, 0, 3}));
    EXPECT_EQ(b.samples(), 2);
    EXPECT_EQ(b.sampleName(0), "one");
    EXPECT_EQ(b.sampleName(1), "two");
    EXPECT_EQ(b.cell(3, 0, 0), a.cell(3, 0, 0));
    EXPECT_EQ(b.cell(3, 5, 1), a.cell(3, 5, 1));
    EXPECT_EQ(b.cell(0, 2, 1), a.cell(0, 2, 1));
    // Pattern 0 has 32 rows: a break on its last row keeps it as short.
    EXPECT_EQ(b.field(0, 31, 0, OPENMPT_MODULE_COMMAND_EFFECT), 14);
    // Without the break, pattern 0 would play 32 rows too many. At speed 5 and tempo 140 that is
    // 32 * 5 * 2.5 / 140, about 2.9 seconds, far outside the tolerance.
    EXPECT_NEAR(b.seconds(), a.seconds(), 0.05);
    EXPECT_EQ(r.result[49], 5);
    EXPECT_EQ(r.result[50], 140);
    // The PSM's volume of 63 is halved for the S3M's range of 0 to 64, and 31.5 is expected as 32.
    EXPECT_EQ(s3mSamples(r.result)[0].volume, 32);
    EXPECT_EQ(s3mSamples(r.result)[1].data, Bytes(40, 150));
#endif
}

TEST(PsmToS3m, CountsWhatAnS3mCannotTakeAndStopsTheSongListAtAnUnknownEntry) {
    // Channel 1 surround; then an entry 99 the format does not have: the orders after it are lost.
    Bytes psm = gameStylePsm({13, 0, 0, 4, 13, 1, 0, 2});
    const Outcome plain = runOn(psm, "PSM", "S3M");
    EXPECT_EQ(plain.output, "Exporting music...\r\nNot carried into the S3M: 1 surround channels, in the middle.\r\n");
    qxtest::PsmSong song;
    song.channels = 1;
    song.channelOps = {99, 1, 2, 3};
    song.orders = {qxtest::psmId(0)};
    const Bytes unknown = qxtest::psmFile("x", {qxtest::psmPattern("P0  ", std::vector<Bytes>(64)), qxtest::psmSong(song)});
    const Outcome r = runOn(unknown, "PSM", "S3M");
    // An unknown entry is a warning, not a refusal: the S3M is still written, though with an empty
    // song.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Exporting music...\r\nUnknown song entry 99: the song list ends there.\r\n");
    EXPECT_EQ(r.result[96], 255);  // no orders
}

// A file the reader must refuse, whatever else it holds.
struct RefusalCase {
    const char* name;
    std::function<Bytes(Bytes)> spoil;
};

// Steps from chunk to chunk, starting after the 12-byte file head and adding 8 bytes of chunk head
// plus the stored size. 0 means not found, which no real chunk can have as its offset. It trusts
// the sizes, so use it on the file before it is spoiled.
size_t chunkAt(const Bytes& f, const std::string& id) {
    for (size_t at = 12; at + 8 <= f.size(); at += 8 + qxtest::readLe32(f, at + 4))
        if (std::string(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 4)) == id) return at;
    return 0;
}

// Works on its own copy and overwrites four bytes, low byte first. Nothing checks that they lie
// inside the file.
Bytes setU32(Bytes f, size_t at, uint32_t v) {
    const Bytes b = le32(v);
    std::copy(b.begin(), b.end(), f.begin() + static_cast<long>(at));
    return f;
}

class PsmRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(PsmRefusals, KeepTheOlderS3m) {
    const Bytes good = toPsm(qxtest::buildS3m(handBuilt()));
    ASSERT_FALSE(good.empty());
    qxtest::Harness h;
    h.dir.write("SONG.PSM", GetParam().spoil(good));
    h.dir.write("SONG.S3M", text("an older module"));
    EXPECT_EQ(h.run("SONG.PSM"), 1);
    // The refusal has to come before the question about an older S3M, so no such question may
    // appear in the output.
    EXPECT_EQ(h.output(), "Exporting music...\r\nFile not a recognized PSM module!\r\n");
    EXPECT_EQ(h.dir.readText("SONG.S3M"), "an older module");
    // The exact list also shows that no half-written or temporary file stays behind.
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"SONG.PSM", "SONG.S3M"}));
}

// Each case but the first, which hands over an S3M, damages one thing in a PSM that converts. In
// the one-line cases the comma operator makes the change and then returns the file. The case names
// become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, PsmRefusals,
    testing::Values(RefusalCase{"NotAPsm", [](Bytes) { return qxtest::buildS3m(handBuilt()); }},
                    RefusalCase{"NoFileMark", [](Bytes f) { return f[8] = 'X', f; }},
                    RefusalCase{"CutShortInTheHead", [](Bytes f) { return Bytes(f.begin(), f.begin() + 10); }},
                    RefusalCase{"CutShortInAPattern",
                                [](Bytes f) { return Bytes(f.begin(), f.begin() + static_cast<long>(chunkAt(f, "PBOD") + 40)); }},
                    RefusalCase{"CutShortInTheSong",
                                [](Bytes f) { return Bytes(f.begin(), f.begin() + static_cast<long>(chunkAt(f, "SONG") + 30)); }},
                    RefusalCase{"CutShortInASample", [](Bytes f) { return Bytes(f.begin(), f.end() - 1); }},
                    RefusalCase{"CutShortWithItsLengthMended",
                                [](Bytes f) {
                                    f.resize(f.size() - 100);
                                    // The length in the file head leaves out the 12 bytes of the
                                    // head itself. Once it is corrected, only the chunks can show
                                    // that the file was cut.
                                    return setU32(f, 4, static_cast<uint32_t>(f.size() - 12));
                                }},
                    RefusalCase{"AChunkSizePastTheEnd", [](Bytes f) { return setU32(f, chunkAt(f, "SONG") + 4, 0x7FFFFFF0); }},
                    RefusalCase{"APatternLongerThanItsChunk",
                                [](Bytes f) {  // the first row's length runs past the chunk
                                    const size_t p = chunkAt(f, "PBOD");
                                    // The first row's length is the 16-bit word at 18, after the
                                    // chunk head, inner size, id and row count. It becomes 0x7FFF,
                                    // or 32767 bytes.
                                    f[p + 18] = 0xFF, f[p + 19] = 0x7F;
                                    return f;
                                }},
                    RefusalCase{"PatternSizesThatDisagree", [](Bytes f) { return setU32(f, chunkAt(f, "PBOD") + 8, 7); }},
                    RefusalCase{"ASampleLongerThanItsChunk",
                                [](Bytes f) { return setU32(f, chunkAt(f, "DSMP") + 62, 0x40000000); }},
                    RefusalCase{"NoSong", [](Bytes f) { return f[chunkAt(f, "SONG")] = 'X', f; }},
                    RefusalCase{"APackedSong", [](Bytes f) { return f[chunkAt(f, "SONG") + 17] = 2, f; }},
                    RefusalCase{"NoChannels", [](Bytes f) { return f[chunkAt(f, "SONG") + 18] = 0, f; }},
                    RefusalCase{"APatternIdAnS3mCannotNumber",
                                [](Bytes f) {
                                    const size_t p = chunkAt(f, "PBOD");
                                    // Turns the id into P999. An S3M order is one byte with 254
                                    // and 255 taken as marks, so no pattern above 253 can be
                                    // named.
                                    f[p + 13] = '9', f[p + 14] = '9', f[p + 15] = '9';
                                    return f;
                                }}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

TEST(PsmToS3m, RefusesAPatternTooLargeForAnS3m) {
    // 64 rows of 1200 notes each: more packed bytes than the S3M's 16-bit pattern length holds.
    Bytes row;
    // Each row takes 1200 * 3 = 3600 bytes, so the pattern comes to 230400, while a 16-bit length
    // ends at 65535.
    for (int k = 0; k < 1200; ++k) row = cat({row, Bytes{0x80, static_cast<uint8_t>(k % 4), 0x40}});
    qxtest::PsmSong song;
    song.orders = {qxtest::psmId(0)};
    const Bytes psm = qxtest::psmFile("big", {qxtest::psmPattern("P0  ", std::vector<Bytes>(64, row)), qxtest::psmSong(song)});
    qxtest::Harness h;
    h.dir.write("SONG.PSM", psm);
    EXPECT_EQ(h.run("SONG.PSM"), 1);
    EXPECT_EQ(h.output(), "Exporting music...\r\nFile not a recognized PSM module!\r\n");
    EXPECT_FALSE(h.dir.exists("SONG.S3M"));
}

// An S3M already beside the PSM, here under a name of another letter case (a host that does not
// tell cases apart finds it, as this one does): the conversion's own bytes are written again without
// a word; any other S3M is replaced only after a "Y", and a "N", an empty answer or an ended input
// keeps it and writes nothing.
struct OlderS3mCase {
    const char* name;
    bool olderIsTheConversion;  // else a module of the modder's own
    // What the user types; an empty string is an input that ends at once.
    const char* keyboard;
    bool replaced;
};

class PsmBesideAnOlderS3m : public testing::TestWithParam<OlderS3mCase> {};

TEST_P(PsmBesideAnOlderS3m, ReplacesItOnlyWhenItIsTheConversionsOrTheUserSaysSo) {
    const OlderS3mCase& c = GetParam();
    const Bytes psm = toPsm(qxtest::buildS3m(handBuilt()));
    const Bytes converted = toS3m(psm);
    ASSERT_FALSE(converted.empty());
    Bytes older = converted;
    // Flips the lowest bit of the first title letter, so H becomes I. With the sizes equal, only a
    // comparison of the contents can tell the two files apart.
    if (!c.olderIsTheConversion) older[0] ^= 1;  // an edited title: same length, other bytes
    qxtest::Harness h;
    h.dir.write("MUSIC/TUNE.PSM", psm);
    h.dir.write("MUSIC/tune.s3m", older);
    const int status = h.run("MUSIC\\TUNE.PSM", c.keyboard);
    const std::string question =
        "tune.s3m is already there and differs from the S3M this PSM converts to.\r\nReplace it (what it holds is lost), Y/N? ";
    if (c.olderIsTheConversion) {
        EXPECT_EQ(h.output().find("Replace it"), std::string::npos) << h.output();
    } else {
        // Searching backwards from position 0 tests for a prefix, which leaves open what is
        // printed after the answer. The kept case below pins the whole text.
        EXPECT_EQ(h.output().rfind("Exporting music...\r\n" + question, 0), 0u) << h.output();
    }
    if (!c.replaced) {
        EXPECT_EQ(h.output(), "Exporting music...\r\n" + question + "tune.s3m was kept; nothing was written.\r\n");
    }
    EXPECT_EQ(status, c.replaced ? 0 : 1) << h.output();
    // The older file keeps its lower-case name even when replaced, and no second S3M appears
    // beside it.
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"MUSIC/TUNE.PSM", "MUSIC/tune.s3m"}));
    EXPECT_EQ(h.dir.read("MUSIC/tune.s3m"), c.replaced ? converted : older);
}

INSTANTIATE_TEST_SUITE_P(PsmToS3m, PsmBesideAnOlderS3m,
                         testing::Values(OlderS3mCase{"TheConversionsOwnIsWrittenAgain", true, "", true},
                                         OlderS3mCase{"AnotherIsReplacedAfterY", false, "y\n", true},
                                         OlderS3mCase{"AnotherIsKeptAfterN", false, "N\n", false},
                                         OlderS3mCase{"AnotherIsKeptAfterAnEmptyAnswer", false, "\n", false},
                                         OlderS3mCase{"AnotherIsKeptWhenTheInputEnds", false, "", false}),
                         [](const testing::TestParamInfo<OlderS3mCase>& p) { return std::string(p.param.name); });

// Here the older file differs in length and is not an S3M at all, yet it still may not be replaced
// without a question. The SCRM mark at 44 shows that the answer let the conversion through.
TEST(PsmToS3m, AnOlderS3mOfAnotherSizeIsAskedAboutToo) {
    qxtest::Harness h;
    h.dir.write("TUNE.PSM", toPsm(qxtest::buildS3m(handBuilt())));
    h.dir.write("TUNE.S3M", text("a modder's own module"));
    EXPECT_EQ(h.run("TUNE.PSM", "Y\n"), 0) << h.output();
    EXPECT_NE(h.output().find("TUNE.S3M is already there"), std::string::npos) << h.output();
    const Bytes s3m = h.dir.read("TUNE.S3M");
    EXPECT_EQ(std::string(s3m.begin() + 44, s3m.begin() + 48), "SCRM");
}

}  // namespace
