// Movie export: exact pages, palettes, images and first frames from fixture movies, the stream codes,
// and tables that point outside the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "screens_fonts/movie.h"
#include "tests/screens_fonts/fullscreen_fixtures.h"

namespace {

using qxtest::Harness;
using qxtest::fullscreen::Bytes;
using qxtest::fullscreen::cat;
using qxtest::fullscreen::le16;
using qxtest::fullscreen::le32;

// Builds small movie files in memory, runs the program on them and compares console text, exit
// code and written files with values worked out here. The stream tests call the decoder directly,
// in its two stages: decoding marks skipped pixels as 0xFF, and a second call then replaces those
// marks with the pixel above. The refusal cases damage a table or an object of a small movie, so
// the message and the files left behind show how far the export got.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

// The first frame of the fixture's animated screen: row 0 given, row 1 partly skipped, row 2 runs,
// every row below skipped.
struct Frame {
    Bytes stream, pixels;
};
// Codes below 64 give code + 1 literal bytes, 64 to 126 give code - 63 copies of the next byte,
// and 127 a run with a 16-bit count. From 128 to 254 they skip code - 127 pixels, and 255 skips by
// a 16-bit count. Each row's codes must add up to 320, or all later pixels shift.
Frame animatedFrame() {
    Frame f;
    const Bytes row0 = qxtest::fullscreen::picture(320, 1, 4);
    for (int g = 0; g < 5; ++g) {  // five literal codes of 64 bytes
        f.stream.push_back(63);
        f.stream.insert(f.stream.end(), row0.begin() + 64 * g, row0.begin() + 64 * (g + 1));
    }
    // 100 copies of 9, then skips of 227 - 127 = 100 and 120 pixels, so both skip forms are tried
    // within one row of 320.
    f.stream = cat({f.stream, Bytes{127}, le16(100), Bytes{9}, Bytes{128 + 99}, Bytes{255}, le16(120)});  // row 1
    for (int k = 0; k < 5; ++k) f.stream.insert(f.stream.end(), {126, 5});  // row 2: 5 x 63 copies of 5, 5 of 6
    f.stream.insert(f.stream.end(), {68, 6});
    f.stream = cat({f.stream, Bytes{255}, le16(197 * 320)});  // rows 3 to 199 skipped

    // A skipped pixel takes the colour above it, so columns 100 to 319 repeat row 0.
    Bytes row1 = cat({Bytes(100, 9), Bytes(row0.begin() + 100, row0.end())});
    Bytes row2 = cat({Bytes(315, 5), Bytes(5, 6)});
    f.pixels = cat({row0, row1});
    for (int r = 2; r < 200; ++r) f.pixels = cat({f.pixels, row2});
    return f;
}

// Object numbers run through palettes, pictures and animated screens alike, which is why the names
// read PAL001, SCRN002, ANM03-01. A palette holds for the pictures after it until the next one:
// objects 2 and 3 use palette(6), object 6 uses palette(7).
TEST(MovieExport, WritesPagesPalettesImagesAndFirstFrames) {
    const Bytes page0 = qxtest::text("P the page bytes"), page1 = qxtest::fullscreen::picture(300, 1, 9);
    const Bytes small = qxtest::fullscreen::picture(90, 100, 2);  // 9004 bytes decoded: no spill
    const Bytes still = qxtest::fullscreen::picture(320, 40, 3);  // 12804 bytes decoded
    const Bytes tiny = qxtest::fullscreen::picture(2, 3, 5);
    const Frame frame = animatedFrame();
    const std::vector<Bytes> objects = {
        qxtest::fullscreen::imageObject(90, 100, small),  // before any palette: the grey table
        qxtest::literalBlock(qxtest::fullscreen::palette(6)),
        qxtest::fullscreen::imageObject(320, 40, still),
        qxtest::fullscreen::animatedObject(frame.stream, qxtest::text("later frames, not read")),
        qxtest::fullscreen::animatedObject({}),  // no first frame: no file
        qxtest::literalBlock(qxtest::fullscreen::palette(7)),
        qxtest::fullscreen::imageObject(2, 3, tiny),
    };
    // The 5 is the count printed as graphics found; the export still extracts all 7 objects, so
    // that number does not bound it.
    const Bytes movie = qxtest::fullscreen::movieFile({page0, page1}, objects, 5);
    Harness h;
    h.dir.write("INTRO.0SC", movie);
    ASSERT_EQ(h.run("INTRO.0SC"), 0);

    // The page table starts at byte 25 with 4 bytes a page, so two pages put the first at 25 + 8 =
    // 33. Page 0 has 16 bytes and page 1 starts at 49; g is where the pages end and the graphics
    // section begins.
    const uint32_t p0 = 33, p1 = p0 + static_cast<uint32_t>(page0.size()), g = p1 + static_cast<uint32_t>(page1.size());
    uint32_t animatedAt = g + 2 + 4 * 7;
    for (int k = 0; k < 3; ++k) animatedAt += static_cast<uint32_t>(objects[static_cast<size_t>(k)].size());
    // Page ranges are printed in hex, one above the file offset and with no space after "from":
    // page 0 at 33 shows as 22. The screen position is decimal. The last line has no extraction
    // line after it because object 4 has an empty stream.
    EXPECT_EQ(h.output(),
              "Reading movie...\r\nCreating directory INTRO...\r\n 2 pages found...\r\n"
              "Extracting page from" +
                  hex(p0 + 1) + " to " + hex(p1 + 1) +
                  "\r\n"
                  "Extracting page from" +
                  hex(p1 + 1) + " to " + hex(g + 1) +
                  "\r\n"
                  " 5 graphics found...\r\nExtracting 7  graphics objects...\r\n"
                  "Detected animated screen\r\nExtracting screen from " +
                  std::to_string(animatedAt + 783) +
                  " \r\n"
                  "Detected animated screen\r\n");
    EXPECT_EQ(h.dir.read("INTRO/PAGE000.BIN"), page0);
    EXPECT_EQ(h.dir.read("INTRO/PAGE001.BIN"), page1);
    EXPECT_EQ(h.dir.read("INTRO/PAL001.BIN"), qxtest::fullscreen::palette(6));
    EXPECT_EQ(h.dir.read("INTRO/PAL005.BIN"), qxtest::fullscreen::palette(7));
    EXPECT_EQ(h.dir.read("INTRO/SCRN000.BMP"), qxtest::bmp8(90, 100, qxtest::fullscreen::greyTable(), small));
    EXPECT_EQ(h.dir.read("INTRO/SCRN002.BMP"), qxtest::bmp8(320, 40, qxtest::tableFor(qxtest::fullscreen::palette(6)), still));
    EXPECT_EQ(h.dir.read("INTRO/ANM03-01.BMP"),
              qxtest::bmp8(320, 200, qxtest::tableFor(qxtest::fullscreen::palette(6)), frame.pixels));
    EXPECT_EQ(h.dir.read("INTRO/SCRN006.BMP"), qxtest::bmp8(2, 3, qxtest::tableFor(qxtest::fullscreen::palette(7)), tiny));
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{
                                 "INTRO.0SC", "INTRO/ANM03-01.BMP", "INTRO/PAGE000.BIN", "INTRO/PAGE001.BIN", "INTRO/PAL001.BIN",
                                 "INTRO/PAL001.GPL", "INTRO/PAL001.PAL", "INTRO/PAL005.BIN", "INTRO/PAL005.GPL",
                                 "INTRO/PAL005.PAL", "INTRO/SCRN000.BMP", "INTRO/SCRN002.BMP", "INTRO/SCRN006.BMP"}));
}

// ---- Stream codes ----

struct StreamCase {
    std::string name;
    Bytes stream;
    // May be smaller than stream.size(), which places bytes beyond the declared end.
    int64_t length;  // the stream's length word
    // The first pixels after decoding, with skips still standing as 0xFF.
    Bytes frameStart;
};

class MovieStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(MovieStream, DecodesTheFrame) {
    const StreamCase& c = GetParam();
    // Wrong size and old content on purpose: the decoder itself has to bring the frame to 320 *
    // 200 = 64000 bytes and clear it.
    Bytes frame(5, 0xEE);  // whatever it held before
    qx::decodeFrameStream(c.stream, c.length, frame);
    ASSERT_EQ(frame.size(), 64000u);
    Bytes expected = c.frameStart;
    expected.resize(64000, 0);  // what the stream does not give is 0
    EXPECT_EQ(frame, expected);
}

// The length bounds where a code may start, not where its operands end: with length 1 the code 2
// still takes its three literals, while with length 2 the second code of 0, 1, 0, 2 is not read.
// Counts of 260 and 261 need both bytes of the count word.
INSTANTIATE_TEST_SUITE_P(Codes, MovieStream,
                         ::testing::Values(StreamCase{"LiteralThenSkips", {2, 5, 6, 7, 130}, 5, {5, 6, 7, 0xFF, 0xFF, 0xFF}},
                                           StreamCase{"ShortRun", {66, 8}, 2, {8, 8, 8}},
                                           StreamCase{"LongRun", cat({Bytes{127}, le16(260), Bytes{4}}), 4, Bytes(260, 4)},
                                           StreamCase{"LongSkip", cat({Bytes{255}, le16(261)}), 3, Bytes(261, 0xFF)},
                                           StreamCase{"OperandsOfTheLastCodeBeyondTheLength", {2, 5, 6, 7, 130}, 1, {5, 6, 7}},
                                           StreamCase{"CodesBeyondTheLengthUnread", {0, 1, 0, 2}, 2, {1}},
                                           // A run of 65535 fills the frame and ends the stream; the codes after are unread.
                                           StreamCase{"StopsAtAFullFrame", cat({Bytes{127}, le16(65535), Bytes{4}, Bytes{0, 9}}),
                                                      6, Bytes(64000, 4)}),
                         [](const auto& tc) { return tc.param.name; });

// The value in row 0 has to travel through 199 rows, so each row must see the resolved row above
// it and not the one first decoded.
TEST(MovieStreamSkips, ColumnsOfSkipsRepeatThePixelAbove) {
    Bytes frame(64000, 0xFF);
    frame[5] = 40;             // row 0 column 5: every row below shows 40
    frame[320 * 10 + 6] = 41;  // row 10 column 6: rows 11 on show 41
    qx::resolveSkipBytes(frame);
    for (int r = 0; r < 200; ++r) {
        EXPECT_EQ(frame[static_cast<size_t>(320 * r + 5)], 40) << r;
        EXPECT_EQ(frame[static_cast<size_t>(320 * r + 6)], r < 10 ? 0xFF : 41) << r;
        EXPECT_EQ(frame[static_cast<size_t>(320 * r + 7)], 0xFF) << r;  // a skip in row 0 stays 255
    }
}

// The stream's length word is unsigned: 40000 bytes of one-byte codes give 20000 pixels.
TEST(MovieStreamSkips, StreamLengthAbove32767IsUnsigned) {
    Bytes stream;
    // Each pair is a literal group of one byte. The values run from 1 to 200, so none can pass for
    // an unfilled 0 or a skip of 0xFF. As a signed 16-bit word the length 40000 would be -25536.
    for (int i = 0; i < 20000; ++i) stream.insert(stream.end(), {0, static_cast<uint8_t>(1 + i % 200)});
    Harness h;
    h.dir.write("LONG.0SC", qxtest::fullscreen::movieFile({qxtest::text("page")}, {qxtest::fullscreen::animatedObject(stream)}));
    ASSERT_EQ(h.run("LONG.0SC"), 0);
    Bytes pixels(64000, 0);
    for (int i = 0; i < 20000; ++i) pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(1 + i % 200);
    EXPECT_EQ(h.dir.read("LONG/ANM00-01.BMP"), qxtest::bmp8(320, 200, qxtest::fullscreen::greyTable(), pixels));
}

// ---- Names from 1000 on keep every digit ----

TEST(MovieNames, PagesAndObjectsFromOneThousandOn) {
    std::vector<Bytes> pages, objects;
    for (int i = 0; i < 1001; ++i) pages.push_back(Bytes{static_cast<uint8_t>(i % 256)});
    for (int i = 0; i < 1001; ++i) objects.push_back(qxtest::literalBlock(qxtest::fullscreen::palette(i % 50)));
    Harness h;
    h.dir.write("MANY.0SC", qxtest::fullscreen::movieFile(pages, objects));
    ASSERT_EQ(h.run("MANY.0SC"), 0);
    EXPECT_EQ(h.dir.read("MANY/PAGE000.BIN"), Bytes{0});
    EXPECT_EQ(h.dir.read("MANY/PAGE999.BIN"), Bytes{999 % 256});
    EXPECT_EQ(h.dir.read("MANY/PAGE1000.BIN"), Bytes{1000 % 256});
    EXPECT_EQ(h.dir.read("MANY/PAL000.BIN"), qxtest::fullscreen::palette(0));
    EXPECT_EQ(h.dir.read("MANY/PAL1000.BIN"), qxtest::fullscreen::palette(1000 % 50));
    // 4005 files in all; a name cut to three digits would make page 1000 overwrite page 000 and
    // lower the count.
    EXPECT_EQ(h.dir.files().size(), 1u + 1001 + 1001 * 3);  // PALnnn.BIN, .GPL and .PAL
    EXPECT_TRUE(h.dir.exists("MANY/PAL1000.GPL") && h.dir.exists("MANY/PAL1000.PAL"));
}

// ---- Tables outside the file: a message naming the page or object; the files before it stay ----

Bytes withU32(Bytes b, size_t at, uint32_t v) {
    const Bytes f = le32(v);
    std::copy(f.begin(), f.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

// Eight bytes long, and the offsets below rely on it: another length moves the graphics section
// and the object table.
const Bytes kPage = qxtest::text("P a page");
// Places to patch: the offset of the graphics section at 19, the page count at 23, the page
// offsets at 25 and 29. The pages fill bytes 33 to 48.
Bytes twoPages() { return qxtest::fullscreen::movieFile({kPage, kPage}, {qxtest::literalBlock(qxtest::fullscreen::palette(1))}); }
// Object table of twoPages(): G = 33 + 16, entries from G + 2.
constexpr size_t kTwoPagesTable = 33 + 16 + 2;

struct BadCase {
    std::string name;
    Bytes movie;
    std::string message;
    // Names below BAD/ in the order files() lists them; a palette is given by its .BIN alone.
    std::vector<std::string> written;
    Bytes firstPage = kPage;  // PAGE000.BIN when it was written
};

class MovieExportRefusal : public ::testing::TestWithParam<BadCase> {};

// The newline answers the question that ends the message. Only the tail of the output is compared,
// since progress lines come before it, while the file list must match exactly.
TEST_P(MovieExportRefusal, StopsNamingThePageOrObject) {
    const BadCase& c = GetParam();
    Harness h;
    h.dir.write("BAD.0SC", c.movie);
    EXPECT_EQ(h.run("BAD.0SC", "\n"), 1);
    const std::string tail = c.message + "\r\n? ";
    ASSERT_GE(h.output().size(), tail.size()) << h.output();
    EXPECT_EQ(h.output().substr(h.output().size() - tail.size()), tail) << h.output();
    std::vector<std::string> files = {"BAD.0SC"};
    for (const std::string& w : c.written) {
        files.push_back("BAD/" + w);
        if (w.rfind("PAL", 0) == 0)  // a palette's files editors load beside it
            for (const char* ext : {".GPL", ".PAL"}) files.push_back("BAD/" + w.substr(0, w.size() - 4) + ext);
    }
    EXPECT_EQ(h.dir.files(), files);
    if (!c.written.empty() && c.written[0] == "PAGE000.BIN") {
        EXPECT_EQ(h.dir.read("BAD/PAGE000.BIN"), c.firstPage);
    }
}

// The header takes 25 bytes and the entries 20, which makes 45. Pages 0 to 3 run from 45 to 45 and
// are written empty; page 4 has a start, but its end would be a sixth entry beyond the file.
Bytes shortTable() {
    // 20 pages, but the table ends after five entries, all 45: the file's own length.
    return cat(
        {qxtest::text("Vorlack Quembrisol"), Bytes{0x1A}, le32(45), le16(20), le32(45), le32(45), le32(45), le32(45), le32(45)});
}

// The object under test is number 1, behind a good palette, so each case also shows that PAL000 is
// written before the export stops.
Bytes objectAfter(const Bytes& object) {
    return qxtest::fullscreen::movieFile({kPage}, {qxtest::literalBlock(qxtest::fullscreen::palette(1)), object});
}

// A page ends where the next entry points and the last one at the graphics section, so a bad value
// at 29 is reported for page 0 and one at 19 for page 1. With one page the section starts at 29 +
// 8 = 37 and its entries at 39, which puts the entry of object 1 at 43. As signed words 0xFFFFFFF0
// is -16 and 0xFFFFFFFB is -5. The cut screen has 702 bytes, fewer than the 783 the export test
// counts from object to screen.
INSTANTIATE_TEST_SUITE_P(
    Tables, MovieExportRefusal,
    ::testing::Values(
        BadCase{"PageEndPastTheFile", withU32(twoPages(), 29, 0x7FFFFFF0), "Page 000 lies outside the movie file!", {}},
        BadCase{"PageEndBeforeItsStart", withU32(twoPages(), 29, 30), "Page 000 lies outside the movie file!", {}},
        BadCase{"NegativePageOffset", withU32(twoPages(), 25, 0xFFFFFFF0), "Page 000 lies outside the movie file!", {}},
        BadCase{"LastPageEndsPastTheFile",
                withU32(twoPages(), 19, 5000000),
                "Page 001 lies outside the movie file!",
                {"PAGE000.BIN"}},
        BadCase{"PageTablePastTheFile",
                shortTable(),
                "Page 004 lies outside the movie file!",
                {"PAGE000.BIN", "PAGE001.BIN", "PAGE002.BIN", "PAGE003.BIN"},
                {}},
        BadCase{"GraphicsSectionPastTheFile",
                cat({qxtest::text("Vorlack Quembrisol"), Bytes{0x1A}, le32(1000000), le16(0), Bytes(20, 0)}),
                "The graphics section lies outside the movie file!",
                {}},
        BadCase{"ObjectTableLongerThanTheFile",
                withU32(twoPages(), kTwoPagesTable, 4000000),
                "Object 000 lies outside the movie file!",
                {"PAGE000.BIN", "PAGE001.BIN"}},
        BadCase{"NegativeObjectOffset",
                withU32(objectAfter(qxtest::literalBlock(Bytes(20, 1))), 25 + 4 + 8 + 2 + 4, 0xFFFFFFFB),
                "Object 001 lies outside the movie file!",
                {"PAGE000.BIN", "PAL000.BIN"}},
        BadCase{"ImageLargerThanItsBlock",
                objectAfter(qxtest::literalBlock(cat({le16(320), le16(200), Bytes(100, 1)}))),
                "Object 001 is a picture larger than its data!",
                {"PAGE000.BIN", "PAL000.BIN"}},
        BadCase{"ImageOfNegativeWidth",
                objectAfter(qxtest::literalBlock(cat({le16(0xFFFF), le16(2), Bytes(100, 1)}))),
                "Object 001 is a picture larger than its data!",
                {"PAGE000.BIN", "PAL000.BIN"}},
        BadCase{"ImageBlockTooShortForItsSize",
                objectAfter(qxtest::literalBlock(Bytes{1, 2})),
                "Object 001 is a picture larger than its data!",
                {"PAGE000.BIN", "PAL000.BIN"}},
        BadCase{"AnimatedScreenCutShort",
                objectAfter(cat({qxtest::text("AN"), Bytes(700, 0)})),
                "Object 001 lies outside the movie file!",
                {"PAGE000.BIN", "PAL000.BIN"}}),
    [](const auto& tc) { return tc.param.name; });

}  // namespace
