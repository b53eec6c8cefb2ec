// The BMP reader: the 256-colour check and its colour table, and the reading of 8-bit BMPs saved in
// other forms than the writer's (other header sizes, RLE8 pixels, top-down rows, short colour
// tables), including files saved by real image editors.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codecs/bmp_writer.h"
#include "codecs/bmp_reader.h"
#include "codecs/palette.h"
#include "run/state.h"
#include "run/console.h"
#include "tests/support/harness.h"
#include "tests/support/tools.h"

namespace {

using qx::Bytes;
using qxtest::bmp8;
using qxtest::cat;
using qxtest::le16;
using qxtest::le32;

struct Picture {
    int32_t width, height;
    Bytes vga;     // the game palette the colour table was made from
    Bytes table;   // 1024 bytes: blue, green, red, 0
    Bytes pixels;  // top row first
};

Picture emptyPicture(int32_t width, int32_t height, int paletteSeed) {
    const Bytes vga = qxtest::testVgaPalette(paletteSeed);
    return Picture{width, height, vga, qxtest::tableFor(vga), {}};
}

// A small picture with every feature an RLE8 writer meets: an odd-length literal row, a whole-row
// run, two blank rows, a gap of zeros inside a row, trailing zeros, and high colour indexes.
Picture craftedPicture() {
    const std::vector<std::vector<int>> rows = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
        {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {7, 8, 9, 0, 0, 0, 0, 0, 0, 4, 4, 4, 1},
        {9, 9, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0},
        {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 255},
    };
    Picture p = emptyPicture(13, 7, 4);
    for (const auto& r : rows)
        for (int v : r) p.pixels.push_back(static_cast<uint8_t>(v));
    return p;
}

// A larger picture of runs, literal stretches, gaps and blank rows; width 134 (rows padded by 2).
Picture patternPicture(int32_t width, int32_t height, unsigned seed) {
    std::mt19937 rng(seed);
    Picture p = emptyPicture(width, height, static_cast<int>(seed % 60));
    for (int32_t y = 0; y < height; ++y) {
        Bytes row;
        if (y % 9 == 4) row.assign(static_cast<size_t>(width), 0);
        while (row.size() < static_cast<size_t>(width)) {
            const uint8_t v = static_cast<uint8_t>(rng() % 5 == 0 ? 0 : rng());
            const size_t len = rng() % 3 == 0 ? 1 + rng() % 40 : 1;
            for (size_t k = 0; k < len && row.size() < static_cast<size_t>(width); ++k) row.push_back(v);
        }
        p.pixels.insert(p.pixels.end(), row.begin(), row.end());
    }
    return p;
}

// RLE8 codes for a picture, written from the format's rules: encoded runs, absolute runs (odd
// lengths padded to a word), end of line, delta right over gaps of zeros, delta down over blank
// rows, end of bitmap.
Bytes rle8Codes(const Picture& p) {
    const int32_t w = p.width, h = p.height;
    auto row = [&](int32_t fileRow) { return p.pixels.data() + static_cast<size_t>((h - 1 - fileRow) * w); };
    auto blank = [&](int32_t fileRow) {
        for (int32_t x = 0; x < w; ++x)
            if (row(fileRow)[x]) return false;
        return true;
    };
    Bytes c;
    for (int32_t fr = 0; fr < h;) {
        if (fr + 1 < h && blank(fr)) {  // blank rows (not the last): one delta down, x stays 0
            int32_t k = 0;
            while (fr + k + 1 < h && blank(fr + k) && k < 255) ++k;
            c.insert(c.end(), {0, 2, 0, static_cast<uint8_t>(k)});
            fr += k;
            continue;
        }
        const uint8_t* r = row(fr);
        int32_t end = w;
        while (end > 0 && r[end - 1] == 0) --end;  // trailing zeros are left to the end of line
        for (int32_t x = 0; x < end;) {
            int32_t run = 1;
            while (x + run < end && r[x + run] == r[x] && run < 255) ++run;
            if (r[x] == 0 && run >= 4) {
                c.insert(c.end(), {0, 2, static_cast<uint8_t>(run), 0});
                x += run;
            } else if (run >= 3) {
                c.insert(c.end(), {static_cast<uint8_t>(run), r[x]});
                x += run;
            } else {
                int32_t n = 0;  // a literal stretch up to the next run of 3
                while (x + n < end && n < 255) {
                    int32_t ahead = 1;
                    while (x + n + ahead < end && r[x + n + ahead] == r[x + n] && ahead < 3) ++ahead;
                    if (ahead >= 3) break;
                    ++n;
                }
                if (n >= 3) {
                    c.insert(c.end(), {0, static_cast<uint8_t>(n)});
                    c.insert(c.end(), r + x, r + x + n);
                    if (n % 2) c.push_back(0);
                } else {
                    for (int32_t k = 0; k < n; ++k) c.insert(c.end(), {1, r[x + k]});
                }
                x += n;
            }
        }
        c.insert(c.end(), {0, static_cast<uint8_t>(fr + 1 == h ? 1 : 0)});
        ++fr;
    }
    return c;
}

struct Form {
    const char* name;
    uint32_t infoSize = 40;
    bool topDown = false;
    bool rle8 = false;
    int entries = 256;     // colour table entries in the file
    uint32_t clrUsed = 0;  // the colour count field
    uint32_t gap = 0;      // bytes between the colour table and the pixels
};

// The picture saved in the given form.
Bytes saveAs(const Picture& p, const Form& f) {
    const uint32_t entrySize = f.infoSize == 12 ? 3 : 4;
    const uint32_t dataOffset = 14 + f.infoSize + static_cast<uint32_t>(f.entries) * entrySize + f.gap;
    Bytes data;
    if (f.rle8) {
        data = rle8Codes(p);
    } else {
        const int32_t stride = (p.width + 3) / 4 * 4;
        for (int32_t k = 0; k < p.height; ++k) {
            const int32_t y = f.topDown ? k : p.height - 1 - k;
            const uint8_t* r = p.pixels.data() + static_cast<size_t>(y * p.width);
            data.insert(data.end(), r, r + p.width);
            data.insert(data.end(), static_cast<size_t>(stride - p.width), 0);
        }
    }
    Bytes info;
    if (f.infoSize == 12) {
        info = cat({le32(12), le16(static_cast<uint32_t>(p.width)), le16(static_cast<uint32_t>(p.height)), le16(1), le16(8)});
    } else {
        const int32_t h = f.topDown ? -p.height : p.height;
        info = cat({le32(f.infoSize), le32(static_cast<uint32_t>(p.width)), le32(static_cast<uint32_t>(h)), le16(1), le16(8),
                    le32(f.rle8 ? 1 : 0), le32(static_cast<uint32_t>(data.size())), le32(2835), le32(2835), le32(f.clrUsed),
                    le32(0)});
        info.resize(f.infoSize, 0);
        if (f.infoSize >= 108) {  // colour space "sRGB", as newer headers carry it
            const Bytes srgb = le32(0x73524742);
            std::copy(srgb.begin(), srgb.end(), info.begin() + 56);
        }
    }
    Bytes table;
    for (int e = 0; e < f.entries; ++e) {
        table.insert(table.end(), p.table.begin() + 4 * e, p.table.begin() + 4 * e + 3);
        if (entrySize == 4) table.push_back(0);
    }
    const Bytes body = cat({info, table, Bytes(f.gap, 0), data});
    return cat({qxtest::text("BM"), le32(static_cast<uint32_t>(14 + body.size())), le32(0), le32(dataOffset), body});
}

std::optional<Bytes> readForm(const Bytes& file) {
    auto f = qx::ByteFile::memory(file);
    return qx::bmp8InWriterForm(*f);
}

// ---- checkBmp8 ------------------------------------------------------------------------------------

class CheckBmp8Test : public ::testing::Test {
protected:
    qxtest::Harness h;
    // Opens the file in slot 1 as it stands and runs the check; true when the program went on.
    bool check(const Bytes& file, bool throughReader = false) {
        h.dir.write("IN.BMP", file);
        qx::RunState& st = h.state();
        st_ = &st;
        EXPECT_TRUE(throughReader ? openBitmap(st, qx::kGameSlot, "IN.BMP") : st.openExisting(qx::kGameSlot, "IN.BMP"));
        const std::optional<int> status = qxtest::endStatus([&] { qx::checkBmp8(st, "IN.BMP"); });
        if (status) {
            EXPECT_EQ(*status, qx::kEndError);
        }
        return !status;
    }
    qx::RunState* st_ = nullptr;
};

TEST_F(CheckBmp8Test, AcceptsTheWritersFileAndGivesItsPaletteBack) {
    // Written by the writer itself from a game palette.
    const Bytes vga = qxtest::testVgaPalette(9);
    {
        qx::RunState& st = h.state();
        st.RleOut = vga;
        qx::buildBmpPalette(st);
        qx::createBmp8(st, 134, 3, "W.BMP");
        st.RleOut = Bytes(134 * 3, 17);
        qx::writeBmpRows(st, 134, 3, 0);
    }
    ASSERT_TRUE(check(h.dir.read("W.BMP")));
    EXPECT_EQ(st_->RleIn, vga);
    EXPECT_EQ(h.stateOutput(), "");
}

TEST_F(CheckBmp8Test, ColourValuesAreDividedBy4) {
    Bytes table(1024, 0);
    const Bytes first = {255, 3, 254, 0, 4, 7, 8, 0, 252, 251, 1, 0};  // blue, green, red, 0
    std::copy(first.begin(), first.end(), table.begin());
    ASSERT_TRUE(check(bmp8(4, 1, table, Bytes(4, 0))));
    EXPECT_EQ(st_->RleIn.size(), 768u);
    EXPECT_EQ(Bytes(st_->RleIn.begin(), st_->RleIn.begin() + 9), (Bytes{63, 0, 63, 2, 1, 1, 0, 62, 63}));
}

TEST_F(CheckBmp8Test, RejectsFilesThatAreNot256Colour) {
    auto header = [](uint32_t dataOffset, uint32_t bpp, uint32_t colours, size_t pixelBytes) {
        return cat({qxtest::text("BM"), le32(static_cast<uint32_t>(dataOffset + pixelBytes)), le32(0), le32(dataOffset), le32(40),
                    le32(8), le32(2), le16(1), le16(bpp), le32(0), le32(0), le32(0), le32(0), le32(colours), le32(0),
                    Bytes(dataOffset - 54, 0x40), Bytes(pixelBytes, 1)});
    };
    struct Case {
        const char* name;
        Bytes file;
        bool passesTheReader;  // brought into the writer's form when opened as a bitmap
    };
    const std::vector<Case> cases = {
        {"4-bit, pixel data at 118", header(118, 4, 16, 8), true},
        {"24-bit, pixel data at 54", header(54, 24, 0, 48), true},
        {"1-bit, pixel data at 62", header(62, 1, 2, 8), true},
        {"32-bit, pixel data at 54", header(54, 32, 0, 64), true},
        {"8-bit with 16 colour entries, pixel data at 118", header(118, 8, 16, 16), true},
        {"16-bit RLE (no such form), pixel data at 54", header(54, 16, 0, 32), false},
    };
    const std::string threeLines =
        "Bitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\n"
        "Bitmap IN.BMP is of a depth or compression this import cannot read.\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.file;
        if (!c.passesTheReader) file[30] = 1;  // compression 1 on a 16-bit picture
        EXPECT_FALSE(check(file));
        EXPECT_EQ(h.stateOutput(), threeLines) << "the two lines, the name, and no pause";
        // Opened through the reader, a picture of another depth comes in the writer's form with its
        // own colours; one it cannot read still gets the lines.
        EXPECT_EQ(check(file, true), c.passesTheReader);
        EXPECT_EQ(h.stateOutput(), c.passesTheReader ? "" : threeLines);
    }
    // An 8-bit file with a short table: missing entries black.
    ASSERT_TRUE(check(header(118, 8, 16, 16), true));
    EXPECT_EQ(Bytes(st_->RleIn.begin(), st_->RleIn.begin() + 48), Bytes(48, 0x10));
    EXPECT_EQ(Bytes(st_->RleIn.begin() + 48, st_->RleIn.end()), Bytes(768 - 48, 0));
}

// ---- Other forms of the same picture --------------------------------------------------------------

TEST(Bmp8InWriterForm, FileInTheWritersFormIsReadAsItStands) {
    const Picture p = patternPicture(134, 20, 1);
    EXPECT_FALSE(readForm(bmp8(p.width, p.height, p.table, p.pixels)).has_value());
    EXPECT_FALSE(readForm(saveAs(p, {"writer's form"})).has_value());
    // Through the run state the bytes are those of the file.
    qxtest::Harness h;
    const Bytes file = bmp8(p.width, p.height, p.table, p.pixels);
    h.dir.write("SHEET.BMP", file);
    qx::RunState& st = h.state();
    ASSERT_TRUE(openBitmap(st, qx::kGameSlot, "SHEET.BMP"));
    EXPECT_EQ(st.slot(qx::kGameSlot).read(0, st.slot(qx::kGameSlot).length()), file);
}

TEST(Bmp8InWriterForm, OtherFormsGiveTheWritersBytes) {
    const std::vector<Form> forms = {
        {"124-byte header", 124},
        {"108-byte header", 108},
        {"RLE8, 40-byte header", 40, false, true},
        {"RLE8, 124-byte header", 124, false, true},
        {"top-down rows", 40, true},
        {"top-down rows, 124-byte header", 124, true},
        {"12-byte core header", 12},
        {"colour count 256 and a gap before the pixels", 40, false, false, 256, 256, 18},
    };
    for (const Picture& p : {craftedPicture(), patternPicture(134, 40, 2), patternPicture(320, 33, 3)}) {
        const Bytes expected = bmp8(p.width, p.height, p.table, p.pixels);
        for (const Form& f : forms) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(p.width) + "x" + std::to_string(p.height));
            const Bytes file = saveAs(p, f);
            const std::optional<Bytes> got = readForm(file);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, expected);
        }
    }
}

TEST(Bmp8InWriterForm, ShortColourTablesLeaveTheMissingEntriesBlack) {
    Picture p = craftedPicture();
    for (uint8_t& v : p.pixels) v %= 16;
    Bytes table16(p.table.begin(), p.table.begin() + 64);
    const Bytes expected = bmp8(p.width, p.height, table16, p.pixels);  // entries 16 to 255 all 0
    const std::vector<Form> forms = {
        {"16 entries, colour count 16", 40, false, false, 16, 16},
        {"16 entries, RLE8, 124-byte header", 124, false, true, 16, 16},
        {"2 entries", 40, false, false, 2, 2},
        {"16 entries, colour count 16, a gap before the pixels", 40, false, false, 16, 16, 6},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const std::optional<Bytes> got = readForm(saveAs(p, f));
        ASSERT_TRUE(got.has_value());
        Bytes want = expected;
        if (f.entries < 16) std::fill(want.begin() + 54 + 4 * f.entries, want.begin() + 1078, 0);
        EXPECT_EQ(*got, want);
    }
}

// A table shorter than the header declares (a count of 0 stands for 256, and a core header always
// has 256 entries) is no valid picture: its "colours" would be pixel bytes.
TEST(Bmp8InWriterForm, TablesShorterThanDeclaredAreRefused) {
    Picture p = craftedPicture();
    for (uint8_t& v : p.pixels) v %= 16;
    const std::vector<Form> forms = {
        {"16 entries, colour count 0", 40, false, false, 16, 0},
        {"no table, colour count 0", 40, false, false, 0, 0},
        {"16 entries, colour count 20", 40, false, false, 16, 20},
        {"16 entries, core header", 12, false, false, 16},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(readForm(saveAs(p, f)).has_value());
    }
}

// Imported, such a file gets the two "not 256 colour" lines and leaves the older game file alone.
TEST(Bmp8InWriterForm, AnImportOfATableShorterThanDeclaredIsRefused) {
    Picture p = craftedPicture();
    p.width = 320;
    p.height = 192;
    p.pixels.assign(320 * 192, 3);
    qxtest::Harness h;
    h.dir.write("BLOCKS03/BLOCKS03.BMP", saveAs(p, {"no table, colour count 0", 40, false, false, 0, 0}));
    h.dir.write("BLOCKS.003", qxtest::text("older tileset"));
    EXPECT_EQ(h.run("BLOCKS03"), 1);
    EXPECT_EQ(h.output(),
              "Importing level tiles...\r\nBitmap is not 256 color!\r\nPlease convert it to 8 bit format!\r\n"
              "Bitmap BLOCKS03\\BLOCKS03.BMP is of a depth or compression this import cannot read.\r\n");
    EXPECT_EQ(h.dir.read("BLOCKS.003"), qxtest::text("older tileset"));
}

// A sheet that cannot give its whole picture is refused by name when it is opened, never read with
// the writer's fixed offsets (which would take the colour table from inside a 124-byte header).
TEST(OpenBitmap, ASheetCutShortIsRefusedByName) {
    Picture p = patternPicture(320, 192, 8);
    const Bytes plain = saveAs(p, {"124-byte header", 124});
    const Bytes rle = saveAs(p, {"RLE8, 124-byte header", 124, false, true});
    struct Case {
        const char* name;
        Bytes file;
        std::string fault;
    };
    const std::vector<Case> cases = {
        {"124-byte header, rows cut short", Bytes(plain.begin(), plain.end() - 1000),
         "is cut short: the file does not hold its whole picture"},
        {"RLE8, codes cut short", Bytes(rle.begin(), rle.end() - 1000), "is cut short: its pixel codes end before its picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qxtest::Harness h;
        h.dir.write("BLOCKS03/BLOCKS03.BMP", c.file);
        h.dir.write("BLOCKS.003", qxtest::text("older tileset"));
        EXPECT_EQ(h.run("BLOCKS03", "\n"), 1);
        EXPECT_EQ(h.output(),
                  "Importing level tiles...\r\nBitmap BLOCKS03\\BLOCKS03.BMP " + c.fault + "!\r\nPlease check and try again? ");
        EXPECT_EQ(h.dir.read("BLOCKS.003"), qxtest::text("older tileset"));
        EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"BLOCKS.003", "BLOCKS03/BLOCKS03.BMP"}));
    }
}

// Bytes after the last pixel row are not part of the picture: the file ends with its last row.
TEST(OpenBitmap, BytesAfterTheLastRowAreDropped) {
    const Picture p = patternPicture(134, 5, 9);
    const Bytes writers = bmp8(p.width, p.height, p.table, p.pixels);
    for (const Bytes& file : {cat({writers, Bytes{7, 7}}), cat({saveAs(p, {"124", 124}), Bytes(3, 9)})}) {
        qxtest::Harness h;
        h.dir.write("IN.BMP", file);
        qx::RunState& st = h.state();
        ASSERT_TRUE(openBitmap(st, qx::kGameSlot, "IN.BMP"));
        qx::ByteFile& f = st.slot(qx::kGameSlot);
        EXPECT_EQ(f.read(0, f.length()), writers);
        EXPECT_EQ(qx::readBmpRowsTopDown(f, p.width, p.height), p.pixels);
    }
}

long peakResidentKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST(Bmp8InWriterForm, CraftedHeadersGiveNothing) {
    const Picture p = craftedPicture();
    const Bytes plain = saveAs(p, {"124", 124});
    const Bytes rle = saveAs(p, {"rle", 124, false, true});
    auto with = [](Bytes file, size_t at, uint32_t value) {
        const Bytes v = le32(value);
        std::copy(v.begin(), v.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
        return file;
    };
    auto with16 = [](Bytes file, size_t at, uint32_t value) {
        file[at] = static_cast<uint8_t>(value);
        file[at + 1] = static_cast<uint8_t>(value >> 8);
        return file;
    };
    struct Case {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"only the signature", qxtest::text("BM")},
        {"cut inside the file header", Bytes(plain.begin(), plain.begin() + 12)},
        {"cut inside the info header", Bytes(plain.begin(), plain.begin() + 30)},
        {"cut inside the colour table", Bytes(plain.begin(), plain.begin() + 600)},
        {"cut inside the pixels", Bytes(plain.begin(), plain.end() - 1)},
        {"not BM", with16(plain, 0, 0x4142)},
        {"huge width and height", with(with(plain, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF)},
        {"huge picture within the pixel limit, tiny file", with(with(plain, 18, 32768), 22, 32767)},
        {"huge RLE8 picture, tiny file", with(with(rle, 18, 32768), 22, 32767)},
        {"huge top-down picture", with(with(plain, 18, 40000), 22, static_cast<uint32_t>(-25000))},
        {"negative width", with(plain, 18, static_cast<uint32_t>(-13))},
        {"zero width", with(plain, 18, 0)},
        {"zero height", with(plain, 22, 0)},
        {"pixel offset past the end", with(plain, 10, static_cast<uint32_t>(plain.size() + 1))},
        {"pixel offset 4 GB", with(plain, 10, 0xFFFFFFFF)},
        {"RLE8 pixel offset past the end", with(rle, 10, static_cast<uint32_t>(rle.size() + 100))},
        {"RLE8 pixel offset 4 GB", with(rle, 10, 0xFFFFFFFF)},
        {"info header size 0", with(plain, 14, 0)},
        {"info header size 39", with(plain, 14, 39)},
        {"info header size 4 GB", with(plain, 14, 0xFFFFFFFF)},
        {"4 bits per pixel", with16(plain, 28, 4)},
        {"24 bits per pixel", with16(plain, 28, 24)},
        {"RLE4", with(plain, 30, 2)},
        {"bit fields", with(plain, 30, 3)},
        {"RLE8 stored top-down", with(rle, 22, static_cast<uint32_t>(-7))},
    };
    const long before = peakResidentKb();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readForm(c.file).has_value());
    }
    EXPECT_LT(peakResidentKb() - before, 256 * 1024) << "a size field drove a large allocation";
}

TEST(Bmp8InWriterForm, GarbageDoesNotCrash) {
    // Random RLE8 codes behind a valid header (runs past the row, deltas past the picture, absolute
    // runs past the end of the file), and random damage to the header fields.
    const Picture p = patternPicture(37, 11, 5);
    const Bytes rle = saveAs(p, {"rle", 124, false, true});
    const size_t dataOffset = qxtest::readLe32(rle, 10);
    std::mt19937 rng(99);
    for (int it = 0; it < 400; ++it) {
        Bytes file(rle.begin(), rle.begin() + static_cast<std::ptrdiff_t>(dataOffset));
        for (size_t n = 1 + rng() % 300; n > 0; --n) file.push_back(static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 3 : rng()));
        // Codes that end before the picture does give nothing; the others the whole picture.
        const std::optional<Bytes> got = readForm(file);
        if (got) {
            EXPECT_EQ(got->size(), 1078u + 40u * 11u);
        }
    }
    for (int it = 0; it < 2000; ++it) {
        Bytes file = it % 2 ? rle : saveAs(p, {"top-down", 40, true});
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) file[rng() % 54] = static_cast<uint8_t>(rng());
        if (rng() % 4 == 0) file.resize(rng() % file.size());
        const std::optional<Bytes> got = readForm(file);
        if (got) {
            const int64_t width = static_cast<int32_t>(qxtest::readLe32(*got, 18)),
                          height = static_cast<int32_t>(qxtest::readLe32(*got, 22));
            ASSERT_GT(width, 0);
            ASSERT_GT(height, 0);
            EXPECT_EQ(static_cast<int64_t>(got->size()), 1078 + (width + 3) / 4 * 4 * height);
        }
    }
}

// The pixels RLE8 codes give, placed one at a time by the format's rules; nothing when the codes end
// before the picture does.
std::optional<Bytes> rle8PixelByPixel(const Bytes& codes, int64_t width, int64_t rows) {
    const int64_t stride = (width + 3) / 4 * 4;
    Bytes px(static_cast<size_t>(stride * rows), 0);
    size_t i = 0;
    int64_t x = 0, row = 0;
    auto put = [&](uint8_t v) {
        if (x < width && row < rows) px[static_cast<size_t>(row * stride + x)] = v;
        ++x;
    };
    while (row < rows) {
        if (i + 2 > codes.size()) return std::nullopt;
        const uint8_t n = codes[i++], v = codes[i++];
        if (n > 0) {
            for (int k = 0; k < n; ++k) put(v);
        } else if (v == 0) {
            x = 0;
            ++row;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            if (i + 2 > codes.size()) return std::nullopt;
            x += codes[i++];
            row += codes[i++];
        } else {
            if (i + v > codes.size()) return std::nullopt;
            for (int k = 0; k < v; ++k) put(codes[i++]);
            if ((v & 1) && i < codes.size()) ++i;
        }
    }
    return px;
}

TEST(Bmp8InWriterForm, Rle8CodesPlaceEveryPixelAsTheFormatSays) {
    // Runs and literal groups that reach past the row's end (the rest dropped), deltas, odd literal
    // groups with and without their padding byte, end of bitmap early, codes cut short.
    const Picture p = patternPicture(37, 11, 5);
    const Bytes rle = saveAs(p, {"rle", 124, false, true});
    const size_t dataOffset = qxtest::readLe32(rle, 10);
    std::mt19937 rng(7);
    int decoded = 0;
    for (int it = 0; it < 600; ++it) {
        Bytes codes;
        for (int token = 0; token < 60; ++token) {
            switch (rng() % 8) {
            case 0: codes.insert(codes.end(), {0, 0}); break;
            case 1: codes.insert(codes.end(), {0, 2, static_cast<uint8_t>(rng() % 12), static_cast<uint8_t>(rng() % 2)}); break;
            case 2:
            case 3: {
                const uint8_t n = static_cast<uint8_t>(3 + rng() % 45);
                codes.insert(codes.end(), {0, n});
                for (int k = 0; k < n; ++k) codes.push_back(static_cast<uint8_t>(rng()));
                if (n & 1) codes.push_back(0);
                break;
            }
            default: codes.insert(codes.end(), {static_cast<uint8_t>(1 + rng() % 50), static_cast<uint8_t>(rng())}); break;
            }
        }
        if (rng() % 5 == 0) codes.insert(codes.end(), {0, 1});
        if (rng() % 3 == 0) codes.resize(rng() % codes.size());
        Bytes file(rle.begin(), rle.begin() + static_cast<std::ptrdiff_t>(dataOffset));
        file.insert(file.end(), codes.begin(), codes.end());
        const std::optional<Bytes> got = readForm(file);
        const std::optional<Bytes> want = rle8PixelByPixel(codes, 37, 11);
        ASSERT_EQ(got.has_value(), want.has_value()) << "case " << it;
        if (!got) continue;
        ++decoded;
        ASSERT_EQ(Bytes(got->begin() + 1078, got->end()), *want) << "case " << it;
    }
    EXPECT_GT(decoded, 100) << "too few cases gave a picture to compare";
}

// ---- Files saved by real editors ------------------------------------------------------------------

TEST(BmpRealEditors, ImageMagickAndPillowFilesReadAsTheOriginal) {
    QX_REQUIRE_TOOL(qxtest::kImageMagick);
    QX_REQUIRE_TOOL(qxtest::kPillow);

    for (const Picture& p : {patternPicture(134, 110, 6), craftedPicture(), patternPicture(320, 32, 7)}) {
        SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height));
        qxtest::Harness h;
        const Bytes original = bmp8(p.width, p.height, p.table, p.pixels);
        h.dir.write("IN.BMP", original);
        const std::string cd = "cd '" + h.dir.path() + "' && ";
        ASSERT_EQ(qxtest::shell(cd + "/usr/bin/convert IN.BMP IM.BMP"), 0);
        ASSERT_EQ(qxtest::shell(cd + "/usr/bin/python3 -c \"from PIL import Image; Image.open('IN.BMP').save('PIL.BMP')\""), 0);

        const Bytes magickFile = h.dir.read("IM.BMP");
        ASSERT_GE(magickFile.size(), 54u);
        EXPECT_EQ(qxtest::readLe32(magickFile, 14), 124u) << "ImageMagick's default information header";
        EXPECT_EQ(qxtest::readLe32(magickFile, 30), 1u) << "ImageMagick's default RLE8 pixels";
        EXPECT_EQ(qxtest::readLe32(magickFile, 10), 14u + 124u + 1024u);

        qx::RunState& st = h.state();
        ASSERT_TRUE(openBitmap(st, qx::kGameSlot, "IM.BMP"));
        EXPECT_EQ(st.slot(qx::kGameSlot).read(0, st.slot(qx::kGameSlot).length()), original);

        // Pillow writes the writer's layout with the image size, resolutions and colour counts
        // filled in; such a file is read as it stands.
        const Bytes pillowFile = h.dir.read("PIL.BMP");
        ASSERT_TRUE(openBitmap(st, qx::kGameSlot, "PIL.BMP"));
        EXPECT_EQ(st.slot(qx::kGameSlot).read(0, st.slot(qx::kGameSlot).length()), pillowFile);
        ASSERT_EQ(pillowFile.size(), original.size());
        Bytes masked = pillowFile;
        std::copy(original.begin() + 34, original.begin() + 54, masked.begin() + 34);
        EXPECT_EQ(masked, original) << "only the fields at offsets 34 to 53 differ";

        qx::checkBmp8(st, "PIL.BMP");
        EXPECT_EQ(st.RleIn, p.vga);
    }
}

}  // namespace

// ---- BitmapSet --------------------------------------------------------------------------------------

// A set's members read back as openBitmap reads each file, whether their bytes stayed in memory (a
// small picture) or the file is opened again (one larger than the set keeps); a missing or empty
// file is no member, and only the 8-bit ones give a table.
TEST(BitmapSet, MembersReadAsOpenBitmapReadsThem) {
    const Picture small = patternPicture(134, 5, 9);
    const Picture large = patternPicture(320, 210, 3);  // 67200 pixels: more than a picture kept whole
    ASSERT_GT(qx::kBmpHeaderSize + 320 * 210, qx::BitmapSet::kKeptFileBytes);
    const Bytes smallWriters = bmp8(small.width, small.height, small.table, small.pixels);
    const Bytes largeWriters = bmp8(large.width, large.height, large.table, large.pixels);
    qxtest::Harness h;
    h.dir.write("SMALL.BMP", cat({saveAs(small, {"124", 124}), Bytes(3, 9)}));  // converted, bytes after it dropped
    h.dir.write("LARGE.BMP", cat({largeWriters, Bytes{7, 7}}));
    h.dir.write("EMPTY.BMP", Bytes());
    h.dir.write("TEXT.BMP", qxtest::text("no picture at all"));
    qx::RunState& st = h.state();

    qx::BitmapSet set;
    EXPECT_TRUE(set.add(st, "SMALL.BMP"));
    EXPECT_FALSE(set.add(st, "EMPTY.BMP"));
    EXPECT_FALSE(set.add(st, "GONE.BMP"));
    EXPECT_TRUE(set.add(st, "LARGE.BMP"));
    EXPECT_TRUE(set.add(st, "TEXT.BMP"));
    EXPECT_FALSE(st.isOpen(qx::kGameSlot));
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set.name(1), "LARGE.BMP");
    EXPECT_EQ(set.tables(), (std::vector<Bytes>{small.vga, large.vga}));

    const qx::ColourTarget own;
    const std::vector<Bytes> expected = {smallWriters, largeWriters, qxtest::text("no picture at all")};
    for (size_t i = 0; i < set.size(); ++i) {
        set.open(st, i, {}, own);
        qx::ByteFile& f = st.slot(qx::kGameSlot);
        EXPECT_EQ(f.read(0, f.length()), expected[i]) << set.name(i);
        st.close(qx::kGameSlot);
    }
}
