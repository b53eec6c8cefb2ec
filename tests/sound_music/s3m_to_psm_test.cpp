// S3M to PSM: the file's chunks, pattern entries and commands, the song chunk, sample coding, and
// the modules the conversion must read correctly (far instruments and samples, 16-bit, stereo,
// signed, Adlib), on modules built by hand.
#include <gtest/gtest.h>

#include "sound_music/psm.h"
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
using namespace std::string_literals;

// Offsets are counted from the start of the file, and size is the value of the size field, which
// leaves out the 8 bytes of id and size. A chunk therefore ends at at + 8 + size, and the tests
// reach a field inside it by adding a fixed distance to at.
struct Chunk {
    std::string id;
    uint32_t size;
    size_t at;  // offset of the chunk's id
};

// Neither str nor slice checks its range, so at + n must not pass the end of b. Callers use
// offsets that follow from the chunk layout, and several assert a status or a size first.
std::string str(const Bytes& b, size_t at, size_t n) {
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}
Bytes slice(const Bytes& b, size_t at, size_t n) {
    return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// The chunks after the 12-byte file head, each 8 bytes of id and size then its size in bytes.
std::vector<Chunk> chunks(const Bytes& psm) {
    std::vector<Chunk> out;
    // A chunk is listed as soon as its 8-byte head fits, even if its size runs past the end of the
    // file. The tests that care about this compare the end of the last chunk with the file size.
    for (size_t at = 12; at + 8 <= psm.size();) {
        Chunk c{str(psm, at, 4), qxtest::readLe32(psm, at + 4), at};
        out.push_back(c);
        at += 8 + c.size;
    }
    return out;
}

// Keeps file order, so index n of the result is the n-th pattern or sample written. A missing id
// gives an empty vector, which callers that use at() turn into an exception instead of a stray
// read.
std::vector<Chunk> chunksNamed(const Bytes& psm, const std::string& id) {
    std::vector<Chunk> all = chunks(psm), out;
    for (const Chunk& c : all)
        if (c.id == id) out.push_back(c);
    return out;
}

// The rows of a PBOD chunk: each row's entries without its length word.
std::vector<Bytes> patternRows(const Bytes& psm, const Chunk& pbod) {
    std::vector<Bytes> rows;
    // Inside a PBOD the size stands again at +8, the four-byte pattern id at +12 and the row count
    // at +16, so the first row starts at +18.
    size_t at = pbod.at + 18;
    for (int r = 0; r < qxtest::readLe16(psm, pbod.at + 16); ++r) {
        const uint16_t length = qxtest::readLe16(psm, at);
        // The length word counts its own two bytes. A row without entries has length 2 and comes
        // out as empty Bytes; a length below 2 would wrap in the unsigned subtraction.
        rows.push_back(slice(psm, at + 2, length - 2u));
        at += length;
    }
    return rows;
}

// The sample bytes of a DSMP chunk, delta decoded back.
Bytes decodedSample(const Bytes& psm, const Chunk& dsmp) {
    Bytes out;
    uint8_t prev = 128;
    for (size_t k = 0; k < qxtest::readLe32(psm, dsmp.at + 62); ++k) {
        prev = static_cast<uint8_t>(prev + psm[dsmp.at + 104 + k]);
        out.push_back(prev);
    }
    return out;
}

// The result of one run. psm stays empty when the run leaves no PSM, so a test of a refused module
// can look at status and output without reading a file.
struct Converted {
    int status;
    std::string output;
    Bytes psm;
};

// Runs the whole conversion in a harness of its own, so no files pass from one call to the next.
// Tests that need an older PSM in place, or the list of files left behind, set up a harness
// themselves.
Converted convert(const S3mModule& m, const std::string& name = "MUSIC.S3M") {
    qxtest::Harness h;
    // The date goes into the DATE part of the song chunk, so a fixed clock is needed for the
    // byte-exact comparison of that chunk.
    h.clock.fixed = qx::CalendarDate{2026, 7, 31};
    h.dir.write(name, qxtest::buildS3m(m));
    Converted c;
    c.status = h.run(name);
    c.output = h.output();
    // The last three characters are replaced, so name must end in a three-letter extension:
    // MUSIC.S3M becomes MUSIC.PSM.
    const std::string psmName = name.substr(0, name.size() - 3) + "PSM";
    if (h.dir.exists(psmName)) c.psm = h.dir.read(psmName);
    return c;
}

// Fields not set here keep the fixture's defaults; tests then change flags, loop points or length
// on the returned value.
S3mInstrument sample(Bytes data, const std::string& name = "sample") {
    S3mInstrument s;
    s.data = std::move(data);
    s.name = name;
    return s;
}

// The module shared by the tests of the file layout. Its orders hold a 254 in the middle and two
// end marks, its patterns use channels 0, 2 and 3 and both the first and the last row, and its
// samples differ in length and value so that a mix-up would show.
S3mModule twoPatternsThreeInstruments() {
    S3mModule m;
    m.orders = {0, 1, 254, 1, 255, 255};
    // A cell reads row, channel, note, instrument, volume, command, parameter. A note of -1 stands
    // for a cell that has no note, as in the second pattern, which sets just a volume in row 63.
    m.patterns = {qxtest::packPattern({{0, 0, 0x41, 1, 50, 1, 4}, {3, 2, 0x32, 2}}), qxtest::packPattern({{63, 3, -1, 0, 10}})};
    m.instruments = {sample(Bytes(10, 140), "one"), sample(Bytes(300, 100), "two"), sample(Bytes(3, 128), "three")};
    return m;
}

TEST(S3mToPsm, WritesTheHeadThePatternsTheSongAndTheSamplesInOrder) {
    Converted c = convert(twoPatternsThreeInstruments());
    ASSERT_EQ(c.status, 0) << c.output;
    const Bytes& psm = c.psm;
    ASSERT_GE(psm.size(), 64u);
    Bytes title = text("Hand-built song");
    title.resize(28, 0);
    // The size in the file head leaves out the 12 bytes before the first chunk. These 64 bytes are
    // the head, the SDFT chunk of 8 + 8 bytes and the TITL chunk of 8 + 28 bytes, with the title
    // padded by zeros.
    EXPECT_EQ(slice(psm, 0, 64), cat({text("PSM "), le32(static_cast<uint32_t>(psm.size() - 12)), text("FILESDFT"), le32(8),
                                      text("MAINSONGTITL"), le32(28), title}));
    std::vector<std::string> ids;
    for (const Chunk& ch : chunks(psm)) ids.push_back(ch.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"SDFT", "TITL", "PBOD", "PBOD", "SONG", "DSMP", "DSMP", "DSMP"}));
    const std::vector<Chunk> all = chunks(psm);
    // Walking the chunks would also succeed over a last chunk that is cut short, so its end must
    // meet the end of the file exactly.
    EXPECT_EQ(all.back().at + 8 + all.back().size, psm.size());
    for (const Chunk& pbod : chunksNamed(psm, "PBOD")) {
        EXPECT_EQ(qxtest::readLe32(psm, pbod.at + 8), pbod.size);  // the size stands twice
        EXPECT_EQ(qxtest::readLe16(psm, pbod.at + 16), 64);
    }
    EXPECT_EQ(str(psm, chunksNamed(psm, "PBOD")[1].at + 12, 4), "P1  ");
    const std::vector<Chunk> dsmp = chunksNamed(psm, "DSMP");
    EXPECT_EQ(dsmp[0].size, 10u + 96);
    EXPECT_EQ(dsmp[1].size, 300u + 96);
    // The numbers are file offsets counted from 1. The 96-byte head, 6 orders, 3 instrument
    // pointers and 2 pattern pointers take 96 + 6 + 6 + 4 = 112 bytes, so the first instrument is
    // at 113 and the next ones follow 80 bytes apart. A pattern's number also skips its two-byte
    // length word: the first pattern is at 112 + 3 * 80 = 352, shown as 355.
    EXPECT_EQ(c.output,
              "Importing music...\r\n"
              "Converting pattern from 355 ...\r\n"
              "Converting pattern from 435 ...\r\n"
              "Importing sample from 113 \r\n"
              "Importing sample from 193 \r\n"
              "Importing sample from 273 \r\n");
}

// Compares the whole song chunk byte for byte, so a change to the order or width of a field shows
// here. The offsets used by the later tests follow from this layout: the channel count at +18 of
// the chunk, OPLH at +33, its size at +37 and its data at +41.
TEST(S3mToPsm, SongChunkCarriesChannelsDateOrdersPatternsAndSampleNames) {
    Converted c = convert(twoPatternsThreeInstruments());
    const Chunk song = chunksNamed(c.psm, "SONG").at(0);
    // The orders up to the first 255; channels left (51) and right (204) as the channel settings
    // place them, each panning with its top bit flipped and the type 0 (a panning).
    Bytes oplh =
        cat({le16(4 + 13), le16(12), le16(255), le16(256), Bytes{0},
             Bytes{13, 0, 51 ^ 128, 0, 13, 1, 204 ^ 128, 0, 13, 2, 51 ^ 128, 0, 13, 3, 204 ^ 128, 0}, Bytes{7, 6, 8, 125},
             Bytes{1}, text("P0  "), Bytes{1}, text("P1  "), Bytes{1}, text("P254"), Bytes{1}, text("P1  "), Bytes{4, 3, 0, 0}});
    // An entry takes 14 bytes: eight characters of END and spaces, a four-byte id and the
    // instrument's index from 0. Three of them and the repeated size word give 3 * 14 + 4 = 46.
    Bytes dsam;
    for (int u = 0; u < 3; ++u) dsam = cat({dsam, text("END     I" + std::to_string(u) + "  "), le16(static_cast<uint32_t>(u))});
    // DATE holds two digits each of year, day and month, in that order. PATT and DSAM carry their
    // size twice, and that size includes the second copy: 4 + 2 * 4 = 12 for two patterns.
    Bytes body = cat({text("MAINSONG "), Bytes{1, 4}, text("DATE"), le32(6), text("263107"), text("OPLH"),
                      le32(static_cast<uint32_t>(oplh.size())), oplh, text("PATT"), le32(12), le32(12), text("P0  P1  "),
                      text("DSAM"), le32(46), le32(46), dsam});
    EXPECT_EQ(song.size, body.size());
    EXPECT_EQ(slice(c.psm, song.at + 8, song.size), body);
}

TEST(S3mToPsm, ChannelSettingsOf255And128DoNotCountOthersDo) {
    S3mModule m = twoPatternsThreeInstruments();
    // A setting of 200 counts although its top bit is set, as 128 and 255 are the two values left
    // out here. The highest channel the entries use, 3, asks for four channels as well, so both
    // ways of counting agree.
    m.channels = {0, 255, 128, 0, 16, 255, 200};  // channels 0, 3, 4, 6 count; the entries use 0 to 3
    Converted c = convert(m);
    EXPECT_EQ(c.psm.at(chunksNamed(c.psm, "SONG").at(0).at + 18), 4);
}

// The count is the larger of the counted settings and the highest used channel plus one: two
// settings count, but an entry on channel 3 needs channels 0 to 3, so 4 is written. The entry on
// channel 9 holds nothing but a command that is dropped, and so must not raise the count to 10.
TEST(S3mToPsm, ChannelCountCoversTheHighestChannelAnEntryUses) {
    S3mModule m;
    m.channels = {0, 255, 128, 8};  // two channels count: 0 and 3
    m.orders = {0};
    m.patterns = {qxtest::packPattern({{5, 3, 0x40, 1}, {6, 2, 0x41, 1}, {9, 9, -1, 0, -1, 9, 1}})};  // 9: only a dropped I
    m.instruments = {sample(Bytes(4, 128))};
    Converted c = convert(m);
    const Chunk song = chunksNamed(c.psm, "SONG").at(0);
    EXPECT_EQ(c.psm.at(song.at + 18), 4);
    const uint32_t oplhSize = qxtest::readLe32(c.psm, song.at + 37);
    // A 9-byte head, 4 bytes of panning for each of the four channels, 4 bytes before the orders,
    // 5 for the single order and 4 at the end, 38 in all. Counting two channels would make it 8
    // bytes shorter.
    EXPECT_EQ(oplhSize, 9u + 4 * 4 + 4 + 5 + 4);
    const std::vector<Bytes> rows = patternRows(c.psm, chunksNamed(c.psm, "PBOD")[0]);
    EXPECT_EQ(rows[5], (Bytes{0xC0, 3, 0x40, 0}));
    EXPECT_EQ(rows[6], (Bytes{0xC0, 2, 0x41, 0}));  // a disabled channel keeps its entries
}

// A setting of 255 drops the channel's entries, unlike the 128 of the test above. Channel 2 is
// dropped although channel 3 after it is in use, and channels 20 and 31 lie past the settings
// given here. Row 1 shows that a dropped entry does not take its neighbour with it.
TEST(S3mToPsm, EntriesOnUnusedChannelsAreLeftOut) {
    S3mModule m;
    m.channels = {0, 8, 255, 1};
    m.orders = {0};
    m.patterns = {qxtest::packPattern({{1, 2, 0x40, 1, 30}, {1, 3, 0x42, 1}, {2, 20, 254, 0}, {3, 31, -1, 0, 5, 1, 3}})};
    m.instruments = {sample(Bytes(4, 128))};
    Converted c = convert(m);
    EXPECT_EQ(c.psm.at(chunksNamed(c.psm, "SONG").at(0).at + 18), 4);
    const std::vector<Bytes> rows = patternRows(c.psm, chunksNamed(c.psm, "PBOD")[0]);
    EXPECT_EQ(rows[1], (Bytes{0xC0, 3, 0x42, 0}));
    EXPECT_EQ(rows[2], Bytes{});
    EXPECT_EQ(rows[3], Bytes{});
}

// One S3M cell and the entry it becomes (nothing when it is dropped).
struct EntryCase {
    const char* name;
    S3mCell cell;
    // The first byte tells which fields follow: 0x80 and 0x40 for note and instrument, which come
    // as a pair, 0x20 for volume and 0x10 for a command. Then come the channel and the fields in
    // that order. AllFields gives 0xF0, channel 3, note 0x30, instrument 0, volume 20 and command
    // 52 with parameter 0.
    Bytes entry;
};

class S3mEntries : public testing::TestWithParam<EntryCase> {};

TEST_P(S3mEntries, BecomeThePsmEntry) {
    S3mModule m;
    m.orders = {0};
    S3mCell cell = GetParam().cell;
    // The row in the table is overridden, so the cells there may all say row 0. Row 7 lies inside
    // the pattern, which lets the check of row 6 show that the entry did not land a row early.
    cell.row = 7;
    m.patterns = {qxtest::packPattern({cell})};
    m.instruments = {sample(Bytes(4, 128))};
    Converted c = convert(m);
    ASSERT_EQ(c.status, 0);
    std::vector<Bytes> rows = patternRows(c.psm, chunksNamed(c.psm, "PBOD").at(0));
    ASSERT_EQ(rows.size(), 64u);
    EXPECT_EQ(rows[7], GetParam().entry);
    EXPECT_EQ(rows[6], Bytes{});
}

// Instruments go from 1-based to 0-based, with 255 for none. Volumes double up to 127, so 20 gives
// 40 and 64 gives 127. Parameters are scaled to the PSM's units: volume slides by 2 (0x30 gives 6)
// and portamento by 4 (9 gives 36). Where the scaled value no longer fits a byte, as with
// portamento 0x40 * 4 = 256 or a jump to order 200, the command is dropped and the rest of the
// entry stays. For command 19 the high nibble picks the PSM command and the low one is its
// parameter.
INSTANTIATE_TEST_SUITE_P(
    Cells, S3mEntries,
    testing::Values(EntryCase{"NoteAndInstrument", {0, 2, 0x41, 3}, {0xC0, 2, 0x41, 2}},
                    EntryCase{"Instrument128", {0, 1, 0x7B, 128}, {0xC0, 1, 0x7B, 127}},
                    EntryCase{"NoteWithoutInstrumentKeepsItsNote", {0, 0, 0x52, 0}, {0xC0, 0, 0x52, 255}},
                    EntryCase{"InstrumentAbove128IsNone", {0, 0, 0x52, 129}, {0xC0, 0, 0x52, 255}},
                    EntryCase{"NoteCutStaysACut", {0, 3, 254, 0}, {0xC0, 3, 254, 255}},
                    EntryCase{"NoteCutWithInstrument", {0, 3, 254, 2}, {0xC0, 3, 254, 1}},
                    EntryCase{"InstrumentWithoutNoteIsDropped", {0, 1, 255, 4}, {}},
                    EntryCase{"InstrumentWithoutNoteKeepsVolumeAndCommand", {0, 1, 255, 4, 30, 1, 5}, {0x30, 1, 60, 61, 5}},
                    EntryCase{"Volume64Is127", {0, 0, -1, 0, 64}, {0x20, 0, 127}},
                    EntryCase{"Volume20Is40", {0, 0, -1, 0, 20}, {0x20, 0, 40}},
                    EntryCase{"AllFields", {0, 3, 0x30, 1, 10, 3, 16}, {0xF0, 3, 0x30, 0, 20, 52, 0}},
                    EntryCase{"CommandZeroDoublesSmallParameters", {0, 0, -1, 0, -1, 0, 100}, {0x10, 0, 0, 200}},
                    EntryCase{"CommandZeroKeepsLargeParameters", {0, 0, -1, 0, -1, 0, 130}, {0x10, 0, 0, 130}},
                    EntryCase{"SetSpeed", {0, 0, -1, 0, -1, 1, 3}, {0x10, 0, 61, 3}},
                    EntryCase{"JumpToOrderDoubledWithOneMoreByte", {0, 0, -1, 0, -1, 2, 5}, {0x10, 0, 51, 10, 0}},
                    EntryCase{"JumpToOrderPast127IsDropped", {0, 0, -1, 0, 8, 2, 200}, {0x20, 0, 16}},
                    EntryCase{"PatternBreakGoesToRow0", {0, 0, -1, 0, -1, 3, 0x10}, {0x10, 0, 52, 0}},
                    EntryCase{"VolumeSlideUp", {0, 0, -1, 0, -1, 4, 0x30}, {0x10, 0, 2, 6}},
                    EntryCase{"VolumeSlideDown", {0, 0, -1, 0, -1, 4, 0x07}, {0x10, 0, 4, 14}},
                    EntryCase{"FineVolumeSlideUp", {0, 0, -1, 0, -1, 4, 0x5F}, {0x10, 0, 1, 10}},
                    EntryCase{"FineVolumeSlideDown", {0, 0, -1, 0, -1, 4, 0xF3}, {0x10, 0, 3, 6}},
                    EntryCase{"VolumeSlideDown15", {0, 0, -1, 0, -1, 4, 0x0F}, {0x10, 0, 4, 30}},
                    EntryCase{"VolumeSlideBothNibblesIsDropped", {0, 0, -1, 0, -1, 4, 0x35}, {}},
                    EntryCase{"PortamentoDown", {0, 0, -1, 0, -1, 5, 9}, {0x10, 0, 14, 36}},
                    EntryCase{"FinePortamentoDown", {0, 0, -1, 0, -1, 5, 0xF2}, {0x10, 0, 13, 8}},
                    EntryCase{"ExtraFinePortamentoDownIsDropped", {0, 0, -1, 0, -1, 5, 0xE2}, {}},
                    EntryCase{"PortamentoDownFasterThan63IsDropped", {0, 0, -1, 0, -1, 5, 0x40}, {}},
                    EntryCase{"PortamentoUp", {0, 0, -1, 0, -1, 6, 9}, {0x10, 0, 12, 36}},
                    EntryCase{"FinePortamentoUp", {0, 0, -1, 0, -1, 6, 0xF1}, {0x10, 0, 11, 4}},
                    EntryCase{"ToneSlide", {0, 0, -1, 0, -1, 7, 0x20}, {0x10, 0, 15, 0x80}},
                    EntryCase{"Vibrato", {0, 0, -1, 0, -1, 8, 0x44}, {0x10, 0, 21, 0x44}},
                    EntryCase{"TremorIsDropped", {0, 0, -1, 0, -1, 9, 0x44}, {}},
                    EntryCase{"Arpeggio", {0, 0, -1, 0, -1, 10, 0x37}, {0x10, 0, 71, 0x37}},
                    EntryCase{"VibratoAndVolumeSlide", {0, 0, -1, 0, -1, 11, 0x20}, {0x10, 0, 24, 0x20}},
                    EntryCase{"ToneSlideAndVolumeSlideUp", {0, 0, -1, 0, -1, 12, 0x20}, {0x10, 0, 16, 0x20}},
                    EntryCase{"ToneSlideAndVolumeSlideDown", {0, 0, -1, 0, -1, 12, 0x03}, {0x10, 0, 18, 0x30}},
                    EntryCase{"SampleOffsetAsThreeBytes", {0, 0, -1, 0, -1, 15, 0x12}, {0x10, 0, 41, 0, 0x12, 0}},
                    EntryCase{"Retrigger", {0, 0, -1, 0, -1, 17, 0x43}, {0x10, 0, 42, 0x43}},
                    EntryCase{"Tremolo", {0, 0, -1, 0, -1, 18, 0x43}, {0x10, 0, 31, 0x43}},
                    EntryCase{"NoteCutAfterTicks", {0, 0, -1, 0, -1, 19, 0xC3}, {0x10, 0, 43, 3}},
                    EntryCase{"NoteDelay", {0, 0, -1, 0, -1, 19, 0xD2}, {0x10, 0, 44, 2}},
                    EntryCase{"PatternLoop", {0, 0, -1, 0, -1, 19, 0xB2}, {0x10, 0, 53, 2}},
                    EntryCase{"PanningCommand", {0, 0, -1, 0, -1, 19, 0x8C}, {0x10, 0, 73, 12}},
                    EntryCase{"SurroundIsDropped", {0, 0, -1, 0, -1, 19, 0x91}, {}},
                    EntryCase{"Tempo", {0, 0, -1, 0, -1, 20, 150}, {0x10, 0, 62, 150}},
                    EntryCase{"GlobalVolumeIsDropped", {0, 0, -1, 0, -1, 22, 0x20}, {}}),
    [](const testing::TestParamInfo<EntryCase>& p) { return std::string(p.param.name); });

// Two ways to an empty row must give the same bytes: an entry whose sole command is dropped, and a
// pattern that is not stored at all. No entry with a channel but no fields may be left behind.
TEST(S3mToPsm, RowsWithoutEntriesAndEmptyPatternsAreTwoBytes) {
    S3mModule m;
    m.orders = {0, 1};
    m.patterns = {qxtest::packPattern({{1, 0, -1, 0, -1, 9, 0}}), Bytes{}};  // the second: parapointer 0
    m.instruments = {sample(Bytes(4, 128))};
    Converted c = convert(m);
    const std::vector<Chunk> pbod = chunksNamed(c.psm, "PBOD");
    ASSERT_EQ(pbod.size(), 2u);
    for (const Chunk& p : pbod) {
        // The repeated size takes 4 bytes, the id and the row count 6, and each of the 64 rows its
        // length word of 2, so 138 in all.
        EXPECT_EQ(p.size, 4u + 6 + 64 * 2);
        for (const Bytes& row : patternRows(c.psm, p)) EXPECT_EQ(row, Bytes{});
    }
    // Parapointer 0 is reported as offset 0, plus the two-byte length word, counted from 1.
    EXPECT_NE(c.output.find("Converting pattern from 3 ...\r\n"), std::string::npos);
}

TEST(S3mToPsm, APatternIsReadNoFurtherThan64FullRows) {
    S3mModule m;
    m.orders = {0};
    // Entries without fields and without row ends, beyond what 64 rows of 32 channels can hold, then a note.
    Bytes packed = cat({Bytes(64 * 193 + 10, 1), Bytes{32 | 2, 0x40, 1}, Bytes(64, 0)});
    m.patterns = {cat({le16(static_cast<uint32_t>(packed.size() + 2)), packed})};
    m.instruments = {sample(Bytes(4, 128))};
    Converted c = convert(m);
    for (const Bytes& row : patternRows(c.psm, chunksNamed(c.psm, "PBOD").at(0))) EXPECT_EQ(row, Bytes{});
}

// Ids are padded with spaces to four bytes, and three digits fill them exactly. The order list and
// the pattern table store them without a length, so an id of another width would shift all that
// follows.
TEST(S3mToPsm, PatternIdsAreFourBytes) {
    EXPECT_EQ(qx::psmPatternId(5), "P5  ");
    EXPECT_EQ(qx::psmPatternId(12), "P12 ");
    EXPECT_EQ(qx::psmPatternId(100), "P100");
    EXPECT_EQ(qx::psmPatternId(254), "P254");
}

// Three-digit numbers must not widen any entry. The checks walk from OPLH to PATT to DSAM by the
// sizes written, so one byte too many in an id would make a later name or size miss.
TEST(S3mToPsm, ModulesOfMoreThan100PatternsAndInstrumentsKeepTheirSizes) {
    S3mModule m;
    m.orders = {100, 7, 254};
    m.patterns.assign(102, Bytes{});
    m.instruments.assign(101, S3mInstrument{0});
    Converted c = convert(m);
    ASSERT_EQ(c.status, 0);
    const std::vector<Chunk> pbod = chunksNamed(c.psm, "PBOD");
    ASSERT_EQ(pbod.size(), 102u);
    EXPECT_EQ(str(c.psm, pbod[100].at + 12, 4), "P100");
    EXPECT_EQ(pbod[100].size, pbod[5].size);
    const Chunk song = chunksNamed(c.psm, "SONG").at(0);
    const size_t oplh = song.at + 33;
    const size_t patt = oplh + 8 + qxtest::readLe32(c.psm, oplh + 4);
    EXPECT_EQ(str(c.psm, patt, 4), "PATT");
    EXPECT_EQ(qxtest::readLe32(c.psm, patt + 4), 4u * 102 + 4);
    EXPECT_EQ(str(c.psm, patt + 12 + 4 * 101, 4), "P101");
    // The same steps as in the song chunk above: 8 bytes of id and size, the 9-byte head, 4 bytes
    // of panning per channel and 4 more bytes. An order is a byte 1 and a four-byte id, so three
    // orders make the 15 bytes compared.
    const size_t orderList = oplh + 8 + 9 + 4 * 4 + 4;  // the four channels of the default settings
    EXPECT_EQ(str(c.psm, orderList, 15), "\x01P100\x01P7  \x01P254");
    // PATT takes 8 bytes of id and size, 4 of repeated size and 102 ids of 4 bytes, so DSAM starts
    // 420 bytes after it.
    const size_t dsam = patt + 8 + 4 * 102 + 4;
    EXPECT_EQ(str(c.psm, dsam, 4), "DSAM");
    EXPECT_EQ(qxtest::readLe32(c.psm, dsam + 4), 14u * 101 + 4);
    EXPECT_EQ(str(c.psm, dsam + 12 + 14 * 100, 12), "END     I100");
    EXPECT_EQ(chunks(c.psm).back().at + 8 + chunks(c.psm).back().size, c.psm.size());
}

// Compares the complete 104 bytes before the sample data. The loop end is stored as the last
// position inside the loop, so 1900 becomes 1899, and volume 48 becomes 2 * 48 - 1 = 95, unlike
// the plain doubling of pattern volumes.
TEST(S3mToPsm, SampleHeadCarriesTheInstrumentsFields) {
    S3mModule m;
    m.orders = {0};
    m.patterns = {Bytes{}};
    S3mInstrument s = sample(Bytes(2000, 128), "a looping sample name");
    s.loopStart = 100;
    s.loopEnd = 1900;
    s.flags = 1;
    s.volume = 48;
    s.c2 = 22050;
    S3mInstrument plain = sample(Bytes(16, 128), "plain");
    plain.loopStart = 3;
    plain.loopEnd = 9;  // loop points without the loop flag: copied, no loop
    // Eleven instruments come first so that the looping one has index 11. Its four-byte id reads
    // INS1, while the 16-bit number further on holds the full 11.
    m.instruments = {plain, plain, plain, plain, plain, plain, plain, plain, plain, plain, plain, s};
    Converted c = convert(m);
    const Chunk d = chunksNamed(c.psm, "DSMP").at(11);
    Bytes name = text("a looping sample name");
    name.resize(28, 0);
    name = cat({name, text("SCRS"), Bytes{128}});  // the byte after the header: the first sample byte
    EXPECT_EQ(slice(c.psm, d.at, 104),
              cat({text("DSMP"), le32(2000 + 96), Bytes{0x80}, text("END     INS1"), name, Bytes{0, 0, 0, 0, 0, 0xFF}, le16(11),
                   le32(2000), le32(100), le32(1899), le16(0), Bytes{95}, le32(0), le32(22050), Bytes(19, 0)}));
    const Chunk p = chunksNamed(c.psm, "DSMP").at(0);
    EXPECT_EQ(c.psm[p.at + 8], 0);
    EXPECT_EQ(slice(c.psm, p.at + 66, 8), cat({le32(3), le32(8)}));
}

// Lengths beyond 1024 and 2048 check that the previous byte is carried from one piece of a sample
// to the next, and three samples in a row check that it starts again at 128 for each sample.
TEST(S3mToPsm, SamplesAreDeltaCodedAcrossPieces) {
    S3mModule m;
    m.orders = {0};
    m.patterns = {Bytes{}};
    Bytes ramp(3000);
    // The added k / 1000 makes the step 8 instead of 7 at 1000 and 2000, so the ramp does not
    // simply repeat every 256 bytes and a piece read from the wrong place would be noticed.
    for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<uint8_t>(k * 7 + k / 1000);
    m.instruments = {sample(Bytes(2500, 200)), sample(ramp), sample(Bytes{128, 130, 126})};
    Converted c = convert(m);
    const std::vector<Chunk> d = chunksNamed(c.psm, "DSMP");
    Bytes constant(2500, 0);
    constant[0] = 72;  // 200 - 128, then no change, also past 1024 and 2048
    EXPECT_EQ(slice(c.psm, d[0].at + 104, 2500), constant);
    EXPECT_EQ(decodedSample(c.psm, d[1]), ramp);
    EXPECT_EQ(c.psm[d[1].at + 104 + 1024], static_cast<uint8_t>(ramp[1024] - ramp[1023]));
    // 126 - 130 is -4, stored as 252. The ramp before this sample ends at 3, so a carried-over
    // value would make the first byte 125 instead of 0.
    EXPECT_EQ(slice(c.psm, d[2].at + 104, 3), (Bytes{0, 2, 252}));
}

// A sample stored in one of the S3M forms and the 8-bit unsigned bytes it must give.
struct SampleFormCase {
    const char* name;
    uint8_t flags;
    uint8_t sampleFormat;
    Bytes stored;
    Bytes expected;
};

class S3mSampleForms : public testing::TestWithParam<SampleFormCase> {};

TEST_P(S3mSampleForms, BecomeEightBitUnsignedMono) {
    const SampleFormCase& t = GetParam();
    S3mModule m;
    m.orders = {0};
    m.patterns = {Bytes{}};
    m.sampleFormat = t.sampleFormat;
    S3mInstrument s = sample(t.stored);
    s.flags = t.flags;
    m.instruments = {s};
    Converted c = convert(m);
    const Chunk d = chunksNamed(c.psm, "DSMP").at(0);
    EXPECT_EQ(d.size, t.expected.size() + 96);
    // Decoding the delta first keeps the expected bytes in the table readable as plain sample
    // values.
    EXPECT_EQ(decodedSample(c.psm, d), t.expected);
}

// Of a 16-bit value the high byte is kept, which is the second of the two stored, and signed data
// is moved up by 128. Stereo data holds the whole left channel before the right one. In the last
// case the 8 stored bytes are two 16-bit values per channel, so the left high bytes 0x10 and 0x20
// become 0x90 and 0xA0.
INSTANTIATE_TEST_SUITE_P(
    Forms, S3mSampleForms,
    testing::Values(SampleFormCase{"EightBitUnsigned", 0, 2, {0, 128, 255, 17}, {0, 128, 255, 17}},
                    SampleFormCase{"EightBitSigned", 0, 1, {0, 128, 255, 17}, {128, 0, 127, 145}},
                    SampleFormCase{"SixteenBitUnsigned", 4, 2, {0x11, 0x80, 0x22, 0x00, 0x33, 0xFF}, {0x80, 0x00, 0xFF}},
                    SampleFormCase{"SixteenBitSigned", 4, 1, {0x11, 0x80, 0x22, 0x00, 0x33, 0x7F}, {0x00, 0x80, 0xFF}},
                    SampleFormCase{"StereoTakesTheLeftChannel", 2, 2, {1, 2, 3, 200, 201, 202}, {1, 2, 3}},
                    SampleFormCase{"StereoSixteenBitSigned", 6, 1, {0, 0x10, 0, 0x20, 0, 0x60, 0, 0x70}, {0x90, 0xA0}}),
    [](const testing::TestParamInfo<SampleFormCase>& p) { return std::string(p.param.name); });

// Instruments without usable sample data still get a DSMP chunk, since patterns refer to
// instruments by index and leaving one out would shift those after it. They get a single zero byte
// and no loop.
TEST(S3mToPsm, InstrumentsThatAreNotSamplesAndShortSamplesAreBounded) {
    S3mModule m;
    m.orders = {0};
    m.patterns = {Bytes{}};
    S3mInstrument adlib;
    adlib.type = 2;
    adlib.name = "organ";
    adlib.adlibRegisters = {0x21, 0x31, 0x4F, 0x06, 0xF2, 0xF2, 0x52, 0x73, 0x00, 0x00, 0x0A, 0x00};  // 110 MB read as a length
    S3mInstrument empty;
    empty.type = 0;
    S3mInstrument tooLong = sample(Bytes(48, 130));
    tooLong.length = 5000000;  // more than the module holds
    S3mInstrument negative = sample(Bytes(16, 130));
    negative.length = -20;
    S3mInstrument zero = sample(Bytes{});
    zero.length = 0;
    zero.flags = 4 | 2;  // an empty 16-bit stereo sample still gives one byte
    // The overlong sample must be last, so that its data ends the file and the length read from
    // the header has to be cut to the 48 bytes that exist.
    m.instruments = {adlib, empty, negative, zero, tooLong};
    Converted c = convert(m);
    ASSERT_EQ(c.status, 0);
    const std::vector<Chunk> d = chunksNamed(c.psm, "DSMP");
    ASSERT_EQ(d.size(), 5u);
    // The size is the 96-byte head and one sample byte. That byte is 0, and its difference from
    // the starting value 128 is -128, stored as 128.
    for (size_t u : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(d[u].size, 97u) << u;
        EXPECT_EQ(qxtest::readLe32(c.psm, d[u].at + 62), 1u) << u;
        EXPECT_EQ(slice(c.psm, d[u].at + 66, 8), Bytes(8, 0)) << u;
        EXPECT_EQ(c.psm[d[u].at + 104], 128) << u;  // one zero sample byte
    }
    EXPECT_EQ(str(c.psm, d[0].at + 21, 5), "organ");
    EXPECT_EQ(c.psm[d[0].at + 8], 0);  // no loop flag from register bytes
    // The last sample's data ends the module: 48 bytes of it are there, and nothing past them.
    EXPECT_EQ(qxtest::readLe32(c.psm, d[4].at + 62), 48u);
    EXPECT_EQ(decodedSample(c.psm, d[4]), Bytes(48, 130));
}

TEST(S3mToPsm, FindsInstrumentsPast32KAndSamplesPast1MB) {
    S3mModule m;
    m.orders = {0};
    m.patterns = {qxtest::packPattern({{0, 0, 0x40, 2}})};
    // Offset 40000 is past the range of a signed 16-bit number. Offset 1100000 is 68750 units of
    // 16 bytes, more than 16 bits can hold, so the sample pointer needs its third byte. Dropping
    // that byte would read from the wrong place.
    m.instrumentsAt = 40000;
    m.samplesAt = 1100000;
    Bytes a(40), b(40);
    for (size_t k = 0; k < 40; ++k) a[k] = static_cast<uint8_t>(k * 3), b[k] = static_cast<uint8_t>(250 - k);
    m.instruments = {sample(a, "far one"), sample(b, "far two")};
    Converted c = convert(m);
    ASSERT_EQ(c.status, 0);
    const std::vector<Chunk> d = chunksNamed(c.psm, "DSMP");
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(str(c.psm, d[1].at + 21, 7), "far two");
    EXPECT_EQ(decodedSample(c.psm, d[0]), a);
    EXPECT_EQ(decodedSample(c.psm, d[1]), b);
    EXPECT_NE(c.output.find("Importing sample from 40001 \r\n"), std::string::npos);
}

TEST(S3mToPsm, RefusesAFileWithoutTheSignatureAndKeepsTheOlderPsm) {
    qxtest::Harness h;
    Bytes notS3m = qxtest::buildS3m(twoPatternsThreeInstruments());
    // The signature of an S3M stands at offset 44, so this spoils its first letter and leaves the
    // rest of the module as it was.
    notS3m[44] = 'X';
    h.dir.write("SONG.S3M", notS3m);
    h.dir.write("SONG.PSM", text("an older file"));
    EXPECT_EQ(h.run("SONG.S3M"), 1);
    EXPECT_EQ(h.output(), "Importing music...\r\nFile not a recognized S3M module!'\r\n");
    EXPECT_EQ(h.dir.readText("SONG.PSM"), "an older file");
    // The exact list of files also shows that a refused run leaves no partly written file behind.
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"SONG.PSM", "SONG.S3M"}));
}

TEST(S3mToPsm, RefusesCountsThatRunPastTheFile) {
    qxtest::Harness h;
    Bytes s3m = qxtest::buildS3m(twoPatternsThreeInstruments());
    // The pattern count is a little-endian word at offset 36, here 0x7FFF. Its pointer table alone
    // would need 65534 bytes, far more than this small module has.
    s3m[36] = 0xFF;  // 32767 patterns
    s3m[37] = 0x7F;
    h.dir.write("SONG.S3M", s3m);
    EXPECT_EQ(h.run("SONG.S3M"), 1);
    EXPECT_EQ(h.output(), "Importing music...\r\nFile not a recognized S3M module!'\r\n");
    EXPECT_FALSE(h.dir.exists("SONG.PSM"));
}

// Layouts whose pointers read one piece of data many times over: 1000 instruments on one 60000-byte
// sample or each on its own place inside it, and 1000 patterns on one packed pattern of 64 full rows
// (its length word saying 2: the crafted module that made 14.6 MB of 14 KB), or 700 on places inside
// it.
// Refused with the size before anything is written; the older PSM stays.
struct SharedDataCase {
    const char* name;
    bool samples;   // instruments sharing a sample, else patterns sharing a pattern
    size_t copies;  // the instruments or patterns
    size_t places;  // the places their pointers take, 16 bytes apart (1: all on the first one's)
};

class S3mSharedData : public ::testing::TestWithParam<SharedDataCase> {};

// 64 rows of an entry on every one of 32 channels: note, instrument, volume, command A.
Bytes fullRows() {
    Bytes rows;
    for (int row = 0; row < 64; ++row) {
        for (uint8_t ch = 0; ch < 32; ++ch) rows.insert(rows.end(), {static_cast<uint8_t>(0xE0 | ch), 0x40, 1, 32, 1, 6});
        rows.push_back(0);
    }
    return cat({le16(2), rows});
}

// The module is built with one real sample or pattern and placeholders for the rest, and then the
// pointers in the finished bytes are changed. The fixture lays out data separately, so shared data
// has to be made by hand here.
TEST_P(S3mSharedData, IsRefusedWithItsSize) {
    const SharedDataCase& c = GetParam();
    const size_t copies = c.copies;
    qxtest::S3mModule m;
    m.orders = {0, 255};
    m.channels.assign(32, 0);
    m.instruments.push_back(sample(Bytes(c.samples ? 60000 : 16, 0x40)));
    m.patterns.push_back(c.samples ? qxtest::packPattern({{0, 0, 48, 1, 64, 1, 6}}) : fullRows());
    for (size_t i = 1; i < copies; ++i) {
        if (c.samples) {
            qxtest::S3mInstrument alias;
            // The header claims 60000 bytes but brings no data; its data pointer is set further
            // down.
            alias.length = 60000;
            m.instruments.push_back(alias);
        } else {
            m.patterns.push_back(Bytes{});  // parapointer 0, set below
        }
    }
    Bytes s3m = qxtest::buildS3m(m);
    // The instrument pointers follow the 96-byte head and the orders, and the pattern pointers
    // follow those, at two bytes each. Both tables hold offsets in units of 16 bytes.
    const size_t pointers = 96 + m.orders.size(), patterns = pointers + 2 * m.instruments.size();
    auto pointerAt = [&](size_t at) { return uint32_t{s3m[at]} | uint32_t{s3m[at + 1]} << 8; };
    auto put16 = [&](size_t at, uint32_t v) { s3m[at] = static_cast<uint8_t>(v), s3m[at + 1] = static_cast<uint8_t>(v >> 8); };
    for (size_t i = 1; i < copies; ++i) {
        // With places at 1 this is 0 for every copy, so all point at the first one's data.
        // Otherwise copy i starts 16 * i bytes further on: the last of 700 patterns starts at 699
        // * 16 = 11184, still inside the 12354 bytes of the stored one.
        const uint32_t place = static_cast<uint32_t>(i % c.places);
        if (c.samples) {  // the instrument header's data pointer: the first one's, or that and a few 16 bytes on
            const size_t first = 16 * size_t{pointerAt(pointers)}, h = 16 * size_t{pointerAt(pointers + 2 * i)};
            // The sample pointer is split in the instrument header: the high byte at +13 and the
            // low 16 bits at +14. It is put together before place is added, so a carry out of the
            // low word reaches the high byte.
            const uint32_t data = (uint32_t{s3m[first + 13]} << 16 | pointerAt(first + 14)) + place;
            s3m[h + 13] = static_cast<uint8_t>(data >> 16);
            put16(h + 14, data & 0xFFFF);
        } else {
            put16(patterns + 2 * i, pointerAt(patterns) + place);
        }
    }
    qxtest::Harness h;
    h.dir.write("SONG.S3M", s3m);
    h.dir.write("SONG.PSM", text("an older file"));
    EXPECT_EQ(h.run("SONG.S3M", "\n"), 1);
    // The message must name the size of the module itself, taken from the patched bytes. The
    // estimated output size is left open, so the test does not depend on how it is worked out.
    const std::string size = "from " + std::to_string(s3m.size()) + "!\r\n";
    EXPECT_NE(h.output().find("This file would make at least "), std::string::npos) << h.output();
    EXPECT_NE(h.output().find(size), std::string::npos) << h.output();
    EXPECT_EQ(h.dir.readText("SONG.PSM"), "an older file");
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"SONG.PSM", "SONG.S3M"}));
}

INSTANTIATE_TEST_SUITE_P(S3mToPsm, S3mSharedData,
                         ::testing::Values(SharedDataCase{"InstrumentsOnOneSample", true, 1000, 1},
                                           SharedDataCase{"InstrumentsInsideOneSample", true, 1000, 1000},
                                           SharedDataCase{"PatternsOnOnePattern", false, 1000, 1},
                                           SharedDataCase{"PatternsInsideOnePattern", false, 700, 700}),
                         [](const auto& p) { return std::string(p.param.name); });

// 100 such patterns each stored once are no amplification: the module converts.
TEST(S3mToPsm, ManyPatternsEachStoredOnceAreNotRefused) {
    qxtest::S3mModule m;
    m.orders = {0, 255};
    m.channels.assign(32, 0);
    m.instruments.push_back(sample(Bytes(16, 0x40)));
    // Each copy brings its own 2048 entries. An entry with all fields grows from 6 bytes to 7, so
    // the output stays in proportion to what is stored, unlike the shared patterns above.
    m.patterns.assign(100, fullRows());
    qxtest::Harness h;
    h.dir.write("SONG.S3M", qxtest::buildS3m(m));
    EXPECT_EQ(h.run("SONG.S3M"), 0) << h.output();
    EXPECT_TRUE(h.dir.exists("SONG.PSM"));
}

TEST(S3mToPsm, ReplacesAnOlderPsmBesideTheModule) {
    qxtest::Harness h;
    h.dir.write("MUSIC/TUNE.S3M", qxtest::buildS3m(twoPatternsThreeInstruments()));
    h.dir.write("MUSIC/TUNE.PSM", text("old"));
    // The path is given with a backslash while the fixture lists files with a slash; the PSM must
    // land in the module's directory and replace the old one there.
    EXPECT_EQ(h.run("MUSIC\\TUNE.S3M"), 0);
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"MUSIC/TUNE.PSM", "MUSIC/TUNE.S3M"}));
    EXPECT_EQ(str(h.dir.read("MUSIC/TUNE.PSM"), 0, 4), "PSM ");
}

}  // namespace

namespace {

// A zero parameter repeats the last one of the same channel, and both portamento directions share
// that memory. Parameter 3 is written as 3 * 4 = 12 in rows 0 to 2. Channel 1 has no earlier
// portamento, so its command is left out and counted in the summary.
TEST(S3mToPsm, PortamentoZeroContinuesWithTheParameterBeforeIt) {
    S3mModule m;
    m.orders = {0};
    m.patterns = {qxtest::packPattern(
        {{0, 0, -1, 0, -1, 5, 3}, {1, 0, -1, 0, -1, 5, 0}, {2, 0, -1, 0, -1, 6, 0}, {3, 1, -1, 0, -1, 6, 0}})};
    m.instruments = {sample(Bytes(4, 128))};
    Converted c = convert(m);
    const std::vector<Bytes> rows = patternRows(c.psm, chunksNamed(c.psm, "PBOD").at(0));
    EXPECT_EQ(rows[1], (Bytes{0x10, 0, 14, 12}));  // E00 after E03
    EXPECT_EQ(rows[2], (Bytes{0x10, 0, 12, 12}));  // F00: E and F share it
    EXPECT_EQ(rows[3], Bytes{});                   // nothing before it on its channel
    EXPECT_NE(c.output.find("Left out 1 commands the PSM cannot play (F 1)."), std::string::npos) << c.output;
}

TEST(S3mToPsm, InstrumentNumbersWithoutANoteAreCounted) {
    S3mModule m;
    m.channels = {0, 8, 255, 1};
    m.orders = {0};
    // Two on used channels count; one on the unused channel 2 and one without an instrument do not.
    m.patterns = {qxtest::packPattern({{0, 0, 255, 2, 30}, {1, 1, 255, 1}, {2, 2, 255, 1}, {3, 3, 255, 0, 20}})};
    m.instruments = {sample(Bytes(4, 128)), sample(Bytes(4, 128))};
    Converted c = convert(m);
    EXPECT_NE(c.output.find("\r\n2 instrument numbers without a note.\r\n"), std::string::npos) << c.output;
}

TEST(S3mToPsm, OrdersEndAtTheFirst255) {
    S3mModule m = twoPatternsThreeInstruments();
    // The first end mark decides, so the three orders behind it must appear neither in the list
    // nor in the count.
    m.orders = {1, 0, 255, 1, 1, 0};  // a hidden song after the end mark
    Converted c = convert(m);
    const Chunk song = chunksNamed(c.psm, "SONG").at(0);
    const size_t oplh = song.at + 33;
    EXPECT_EQ(qxtest::readLe16(c.psm, oplh + 8), 2 + 13);
    // Two orders of 5 bytes and the 4 closing bytes make 14. The s suffix is needed because the
    // text ends in zero bytes, at which a plain literal would stop.
    EXPECT_EQ(str(c.psm, oplh + 8 + 9 + 4 * 4 + 4, 14), "\x01P1  \x01P0  \x04\x03\x00\x00"s);
}

// Both loop points are limited to the sample length before the end is stored as one less. In the
// first sample 5000 becomes 100 and is written as 99. In the second, start and end both become
// 100, so the loop is empty and its flag is cleared, though the cut points are still written.
TEST(S3mToPsm, LoopPointsAreCutToTheWrittenSample) {
    S3mModule m;
    m.orders = {0};
    m.patterns = {Bytes{}};
    S3mInstrument past = sample(Bytes(100, 128));
    past.flags = 1, past.loopStart = 40, past.loopEnd = 5000;  // the end past the sample: cut to 100
    S3mInstrument empty = sample(Bytes(100, 128));
    empty.flags = 1, empty.loopStart = 300, empty.loopEnd = 5000;  // nothing left: no loop
    m.instruments = {past, empty};
    Converted c = convert(m);
    const std::vector<Chunk> d = chunksNamed(c.psm, "DSMP");
    EXPECT_EQ(c.psm[d[0].at + 8], 0x80);
    EXPECT_EQ(slice(c.psm, d[0].at + 66, 8), cat({le32(40), le32(99)}));
    EXPECT_EQ(c.psm[d[1].at + 8], 0);
    EXPECT_EQ(slice(c.psm, d[1].at + 66, 8), cat({le32(100), le32(99)}));
}

// The module's channel settings, default panning and volumes and the OPLH channel entries they give.
struct ChannelCase {
    const char* name;
    // The top bit of master means stereo and the lower seven bits are the volume: 0xB0 is stereo
    // at 48, 0x30 is mono at 48.
    uint8_t master, global;
    Bytes panning;
    Bytes entries;  // the OPLH bytes for channels 0 and 1 of the settings {0, 8}
    // Text the output must contain, or "none" for a case that expects no such line.
    const char* summary;
};

class S3mChannels : public testing::TestWithParam<ChannelCase> {};

TEST_P(S3mChannels, BecomeThePanningAndVolumeEntries) {
    const ChannelCase& t = GetParam();
    S3mModule m;
    m.channels = {0, 8};
    m.masterVolume = t.master;
    m.globalVolume = t.global;
    m.panning = t.panning;
    m.orders = {0};
    m.patterns = {Bytes{}};
    m.instruments = {sample(Bytes(4, 128))};
    Converted c = convert(m);
    const size_t oplh = chunksNamed(c.psm, "SONG").at(0).at + 33;
    EXPECT_EQ(slice(c.psm, oplh + 8 + 9, t.entries.size()), t.entries);
    // The byte 7 starts the next part of OPLH. Finding it right after the expected entries shows
    // that no further channel entries were written, such as volumes for channels at full volume.
    EXPECT_EQ(str(c.psm, oplh + 8 + 9 + t.entries.size(), 1), "\x07");
    EXPECT_EQ(c.output.find(t.summary) != std::string::npos, std::string(t.summary) != "none") << c.output;
}

// An entry of 13 sets a channel's panning and one of 14 its volume. A table nibble with flag 0x20
// is multiplied by 17, so 6 gives 102; without the flag the channel setting decides. Mono gives
// the centre, 128, which is 0 with its top bit flipped. Master volume 48 and global volume 64 are
// full and need no volume entry. Master 0x98 is stereo at 24, half of 48, so 32 of 64 is written
// as 4 * 32 - 1 = 127.
INSTANTIATE_TEST_SUITE_P(
    Settings, S3mChannels,
    testing::Values(
        ChannelCase{"StereoLeftAndRight", 0xB0, 64, {}, {13, 0, 51 ^ 128, 0, 13, 1, 204 ^ 128, 0}, "none"},
        ChannelCase{"DefaultPanningTable", 0xB0, 64, {0x20 | 15, 0x20 | 0}, {13, 0, 255 ^ 128, 0, 13, 1, 0 ^ 128, 0}, "none"},
        ChannelCase{"TableEntryWithoutItsFlagKeepsTheSetting",
                    0xB0,
                    64,
                    {0x20 | 6, 0x03},
                    {13, 0, 102 ^ 128, 0, 13, 1, 204 ^ 128, 0},
                    "none"},
        ChannelCase{
            "MonoIsCentredAndSofter", 0x30, 64, {}, {13, 0, 0, 0, 13, 1, 0, 0, 14, 0, 4 * 47 - 1, 14, 1, 4 * 47 - 1}, "none"},
        ChannelCase{"HalfMasterVolume",
                    0x98,
                    64,
                    {},
                    {13, 0, 51 ^ 128, 0, 13, 1, 204 ^ 128, 0, 14, 0, 4 * 32 - 1, 14, 1, 4 * 32 - 1},
                    "none"},
        ChannelCase{"QuarterGlobalVolume",
                    0xB0,
                    16,
                    {},
                    {13, 0, 51 ^ 128, 0, 13, 1, 204 ^ 128, 0, 14, 0, 4 * 16 - 1, 14, 1, 4 * 16 - 1},
                    "none"},
        ChannelCase{"LouderMasterVolumeIsCounted",
                    0xFF,
                    64,
                    {},
                    {13, 0, 51 ^ 128, 0, 13, 1, 204 ^ 128, 0},
                    "master volume 127 plays as 48."}),
    [](const testing::TestParamInfo<ChannelCase>& p) { return std::string(p.param.name); });

}  // namespace
