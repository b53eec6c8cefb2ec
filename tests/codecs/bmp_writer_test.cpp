// The BMP writer: game palettes to colour tables, the pre-sized file of createBmp8, the rows of
// writeBmpRows from memory and from the spill file, and the palette question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/bmp_writer.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "run/state.h"
#include "run/console.h"
#include "platform/failure.h"
#include "tests/support/harness.h"

namespace {

using qx::Bytes;
using qxtest::bmp8;
using qxtest::cat;
using qxtest::literalBlock;

// Runs the BMP writer with a new Harness for each case and compares the files it leaves byte for
// byte with pictures built by bmp8. A picture goes through one RunState in steps: buildBmpPalette
// takes 768 bytes from the front of RleOut into BmpPalette, createBmp8 lays the file down at full
// size and leaves it open in kOutSlot, and writeBmpRows fills in the rows and closes it. The order
// matters, because createBmp8 writes the table BmpPalette holds at that moment. The last tests
// feed askPaletteFile typed answers and check the palette, the prompt and the input file it opens
// again.
Bytes pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 13 + seed);
    return b;
}

TEST(BmpPalette, BuildsTheColourTableAndLeavesTheRestOfRleOut) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    const Bytes vga = qxtest::testVgaPalette(5);
    const Bytes rest = pattern(256, 1);
    st.RleOut = cat({vga, rest});
    qx::buildBmpPalette(st);
    EXPECT_EQ(st.BmpPalette, qxtest::tableFor(vga));
    // Entry 1 of the palette is red 6, green 5, blue 3: blue, green, red, 0, each times 4.
    EXPECT_EQ(Bytes(st.BmpPalette.begin() + 4, st.BmpPalette.begin() + 8), (Bytes{12, 20, 24, 0}));
    EXPECT_EQ(st.RleOut, rest) << "the bytes after the first 768 stay, now at the front";
}

TEST(BmpPalette, ShortPaletteEndsTheProgram) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    // One byte short of 256 entries of 3. The value 1 is valid in a palette, so only the length
    // can end the run.
    st.RleOut = Bytes(767, 1);
    EXPECT_EQ(qxtest::endStatus([&] { qx::buildBmpPalette(st); }), qx::kEndError);
    EXPECT_EQ(h.stateOutput(), "Palette length error!? ");
}

TEST(BmpPalette, ValueAbove63IsAFailure) {
    // The first byte, one in the middle (401 = 3 * 133 + 2, the blue of entry 133) and the last,
    // so a check that stops early is noticed. 64 is the lowest bad value: 63 * 4 = 252 fits a
    // byte, 64 * 4 = 256 does not.
    for (size_t at : {size_t{0}, size_t{401}, size_t{767}}) {
        qxtest::Harness h;
        qx::RunState& st = h.state();
        st.RleOut = qxtest::testVgaPalette();
        st.RleOut[at] = 64;
        try {
            qx::buildBmpPalette(st);
            ADD_FAILURE() << "no failure for a 64 at " << at;
        } catch (const qx::RunError& e) {
            EXPECT_EQ(e.kind(), qx::FailureKind::Other);
        }
    }
}

TEST(BmpWriter, CreatesTheFileAtItsFinalSize) {
    struct Case {
        int32_t width, height;
        int64_t padding;
    };
    // Padding fills each row up to a multiple of 4: 134 + 2 = 136, 1 + 3 = 4, 3 + 1 = 4, while 32
    // and 320 need none.
    for (const Case& c : std::vector<Case>{{32, 256, 0}, {134, 110, 2}, {1, 1, 3}, {3, 5, 1}, {320, 200, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        qxtest::Harness h;
        qx::RunState& st = h.state();
        st.BmpPalette = qxtest::tableFor(qxtest::testVgaPalette(2));
        EXPECT_EQ(qx::createBmp8(st, c.width, c.height, "OUT.BMP"), c.padding);
        EXPECT_EQ(st.Spill.chunks, c.padding) << "the padding is left in the spill state";
        EXPECT_TRUE(st.isOpen(qx::kOutSlot));
        st.close(qx::kOutSlot);
        // Header, colour table and all pixel bytes 0, before any row is written.
        const Bytes zeros(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), 0);
        EXPECT_EQ(h.dir.read("OUT.BMP"), bmp8(c.width, c.height, st.BmpPalette, zeros));
    }
}

TEST(BmpWriter, LayoutBytesOfTheHeader) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    qx::createBmp8(st, 134, 110, "OUT.BMP");
    st.close(qx::kOutSlot);
    const Bytes f = h.dir.read("OUT.BMP");
    // 1078 is 14 + 40 header bytes plus 256 table entries of 4; rows of 134 are stored as 136, so
    // 1078 + 14960 = 16038. It is an ASSERT because the ranges below would run past the end of a
    // shorter file.
    ASSERT_EQ(f.size(), 1078u + 136u * 110u);
    // "BM", size 16038 = 0x3EA6, 0, offset 1078 = 0x436, 40, width 134, height 110, 1 plane, 8 bits.
    const Bytes expected = {'B', 'M', 0xA6, 0x3E, 0, 0, 0, 0,   0, 0, 0x36, 4, 0, 0, 40,
                            0,   0,   0,    134,  0, 0, 0, 110, 0, 0, 0,    1, 0, 8, 0};
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 30), expected);
    // The six 4-byte fields that end the header, from compression to the important colours: 0
    // means uncompressed and the full 256 entries.
    EXPECT_EQ(Bytes(f.begin() + 30, f.begin() + 54), Bytes(24, 0));
}

// A longer older file (replaced once the run's end question is answered Y) leaves nothing of its tail.
TEST(BmpWriter, ReplacesAnOlderFile) {
    qxtest::Harness h;
    h.dir.write("OUT.BMP", Bytes(50000, 0xEE));
    qx::RunState& st = h.state("Y\n");
    qx::createBmp8(st, 4, 2, "OUT.BMP");
    st.close(qx::kOutSlot);
    st.finish(true);
    EXPECT_EQ(h.dir.read("OUT.BMP"), bmp8(4, 2, st.BmpPalette, Bytes(8, 0)));
}

// A glyph or image object of width 0 has rows of no bytes: the file is the header and the table.
TEST(BmpWriter, PictureWithoutColumnsIsHeaderAndTableOnly) {
    qxtest::Harness h;
    qx::RunState& st = h.state();
    st.BmpPalette = qxtest::tableFor(qxtest::testVgaPalette(4));
    qx::writeBmpPicture(st, "OUT.BMP", 0, 3, {});
    EXPECT_EQ(h.dir.read("OUT.BMP"), bmp8(0, 3, st.BmpPalette, {}));
    // bmp8Bytes builds the same picture in memory, so both routes must agree on the empty case
    // too.
    EXPECT_EQ(qx::bmp8Bytes(0, 3, st.BmpPalette, {}), bmp8(0, 3, st.BmpPalette, {}));
}

struct RowsCase {
    const char* name;
    int32_t width, height;
    Bytes rleOut;
    // True when the source rows are already a multiple of 4 bytes apart, so the writer must step
    // over their padding; false when each row follows the last directly.
    bool paddedRows;
    Bytes pixels;  // what the picture should hold, top row first
};

TEST(BmpWriter, WritesRowsFromRleOut) {
    const Bytes wide = pattern(640, 3);
    Bytes padded, unpadded;  // three rows of 134 pixels
    for (int r = 0; r < 3; ++r) {
        Bytes row = pattern(134, 10 * r);
        unpadded.insert(unpadded.end(), row.begin(), row.end());
        padded.insert(padded.end(), row.begin(), row.end());
        padded.insert(padded.end(), {0xDE, 0xAD});  // padding in the source that must not show
    }
    // 201 bytes, one and a half rows of 134: the second row gets 67 pixels and then zeros, the
    // third is all 0.
    const Bytes half = pattern(134 + 67, 4);
    const std::vector<RowsCase> cases = {
        {"320 x 2: bytes 1 to 320 are the top row", 320, 2, wide, false, wide},
        {"134 wide, rows 136 apart", 134, 3, padded, true, unpadded},
        {"134 wide, rows 134 apart", 134, 3, unpadded, false, unpadded},
        {"a short source leaves the rest 0", 134, 3, half, false, cat({half, Bytes(134 * 3 - half.size(), 0)})},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        qxtest::Harness h;
        qx::RunState& st = h.state();
        st.BmpPalette = qxtest::tableFor(qxtest::testVgaPalette(1));
        qx::createBmp8(st, c.width, c.height, "ROWS.BMP");
        st.RleOut = c.rleOut;
        // Source 0 goes with pixels held in RleOut, read from its first byte; the spill test
        // passes positions counted from 1.
        qx::writeBmpRows(st, c.width, c.height, 0, c.paddedRows);
        EXPECT_FALSE(st.isOpen(qx::kOutSlot)) << "the writer closes the BMP";
        EXPECT_EQ(h.dir.read("ROWS.BMP"), bmp8(c.width, c.height, st.BmpPalette, c.pixels));
    }
    // The worked example spelled out: the top row is the end of the file.
    qxtest::Harness h;
    qx::RunState& st = h.state();
    qx::createBmp8(st, 320, 2, "TWO.BMP");
    st.RleOut = wide;
    qx::writeBmpRows(st, 320, 2, 0);
    const Bytes f = h.dir.read("TWO.BMP");
    ASSERT_EQ(f.size(), 1078u + 640u);
    // 1078 + 320 = 1398, so this is the first stored row, which must be the second half of the
    // source.
    EXPECT_EQ(Bytes(f.begin() + 1078, f.begin() + 1398), Bytes(wide.begin() + 320, wide.end()));
    EXPECT_EQ(Bytes(f.end() - 320, f.end()), Bytes(wide.begin(), wide.begin() + 320));
}

TEST(BmpWriter, WritesRowsFromTheSpillFile) {
    // A picture 134 x 90 behind a 4-byte head, decoded from one block: more than 10000 bytes, so it
    // lands in the spill file; source 5 skips the head.
    const Bytes picture = pattern(134 * 90, 9);
    for (int64_t source : {1, 5}) {
        SCOPED_TRACE("source " + std::to_string(source));
        qxtest::Harness h;
        // Positions count from 1, so behind a head of 4 bytes the picture starts at 5.
        const Bytes head = source == 1 ? Bytes{} : Bytes{1, 2, 3, 4};
        h.dir.write("PIC.DAT", cat({literalBlock(qxtest::testVgaPalette(3)), literalBlock(cat({head, picture}))}));
        qx::RunState& st = h.state();
        ASSERT_TRUE(st.openExisting(qx::kGameSlot, "PIC.DAT"));
        // The first byte of the file. Each decodeRleBlock goes on where the last one ended, so the
        // first call yields the palette and the second the picture.
        st.ReadPos = 1;
        qx::decodeRleBlock(st);
        qx::buildBmpPalette(st);
        // Has to come before the picture is decoded: createBmp8 leaves its padding, here 2, in
        // Spill.chunks and would overwrite what the decoder put there.
        qx::createBmp8(st, 134, 90, "PIC.BMP");
        qx::decodeRleBlock(st);
        ASSERT_GT(st.Spill.chunks, 0);
        qx::writeBmpRows(st, 134, 90, source);
        EXPECT_FALSE(st.isOpen(qx::kSpillSlot)) << "the writer closes the spill file";
        EXPECT_FALSE(st.isOpen(qx::kOutSlot));
        st.closeAll();
        EXPECT_EQ(h.dir.read("PIC.BMP"), bmp8(134, 90, qxtest::tableFor(qxtest::testVgaPalette(3)), picture));
        EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"PIC.BMP", "PIC.DAT"})) << "no TEMP.000 is left";
    }
}

// ---- The palette question ------------------------------------------------------------------------

struct PaletteCase {
    const char* name;
    std::string fileName;
    Bytes file;
    // Blocks to pass over before the one that holds the palette.
    int skip;
    // Empty stands for pressing Enter, which takes the offered name. The typed case is in lower
    // case and must still find the upper-case file.
    std::string answer;
    Bytes vga;  // the palette that should be current afterwards
};

TEST(AskPaletteFile, TakesThePaletteFromTheNamedFile) {
    const Bytes raw = qxtest::testVgaPalette(7), inGame = qxtest::testVgaPalette(11);
    // A game file whose first block is not a palette and whose second is.
    const Bytes bonus = cat({literalBlock(pattern(2000, 1)), literalBlock(inGame), literalBlock(pattern(30, 2))});
    const std::vector<PaletteCase> cases = {
        {"768 bytes are the palette itself, whatever the name", "BLOCKS.000", raw, 0, "", raw},
        {"the first block of a game file", "BLOCKS.000", cat({literalBlock(inGame), literalBlock(pattern(50, 3))}), 0, "",
         inGame},
        {"a typed name and blocks to skip", "BONUSY.003", bonus, 1, "bonusy.003", inGame},
    };
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(c.name);
        qxtest::Harness h;
        h.dir.write(c.fileName, c.file);
        // Its 40 bytes match no palette file here, so the length checked below shows which file is
        // in the slot.
        h.dir.write("INPUT.DAT", pattern(40, 0));
        qx::RunState& st = h.state(c.answer + "\n");
        st.InputPath = "INPUT.DAT";
        // Lies beyond the 40 bytes and differs from 1, so the 1 expected below can only come from
        // askPaletteFile resetting it.
        st.ReadPos = 77;
        qx::askPaletteFile(st, "BLOCKS.000", c.skip, "blocks");
        EXPECT_EQ(st.BmpPalette, qxtest::tableFor(c.vga));
        EXPECT_EQ(h.stateOutput(),
                  "Please input name of blocks file to use for palette;\r\nIf none, BLOCKS.000 will be used instead.\r\n? ");
        ASSERT_TRUE(st.isOpen(qx::kGameSlot)) << "the input file is open again";
        EXPECT_EQ(st.slot(qx::kGameSlot).length(), 40);
        EXPECT_EQ(st.ReadPos, 1);
    }
}

TEST(AskPaletteFile, MissingFileEndsTheProgram) {
    qxtest::Harness h;
    qx::RunState& st = h.state("NOPE.PAL\n");
    // The last argument goes into the prompt word for word, backslash included.
    EXPECT_EQ(qxtest::endStatus([&] { qx::askPaletteFile(st, "FONT.PAL", 0, "palette\\blocks"); }), qx::kEndError);
    EXPECT_EQ(h.stateOutput(),
              "Please input name of palette\\blocks file to use for palette;\r\nIf none, FONT.PAL will be used "
              "instead.\r\n? File not found!? ");
    EXPECT_TRUE(h.dir.files().empty()) << "looking for the file created nothing";
}

}  // namespace
