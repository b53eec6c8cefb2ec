// The question for the file whose palette an export takes.
#include <gtest/gtest.h>

#include "codecs/palette.h"
#include "tests/support/harness.h"

namespace {

using qxtest::Bytes;
using qxtest::Harness;

// Feeds typed answers to askPaletteFile and checks the question it prints, the palette it leaves
// in BmpPalette and the game file it opens again. Both tests expect this question first; a file
// that is not found adds an error and a second prompt.
const std::string kQuestion =
    "Please input name of blocks file to use for palette;\r\nIf none, BLOCKS.000 will be used instead.\r\n? ";

TEST(AskPaletteFile, TakesTheDefaultAPlainPaletteOrASkippedBlock) {
    struct Case {
        const char* answer;
        int skip;
        Bytes expectedVga;
    };
    const Bytes pal0 = qxtest::testVgaPalette(0), pal1 = qxtest::testVgaPalette(1), pal2 = qxtest::testVgaPalette(2);
    // An empty answer takes BLOCKS.000, where the skip passes over whole blocks: 1 gives pal1.
    // Spaces, quotes and lower case must not keep GAME.PAL from being found.
    for (const Case& c :
         {Case{"\n", 0, pal0}, Case{"\n", 1, pal1}, Case{"  game.pal \n", 0, pal2}, Case{"\"GAME.PAL\"\n", 3, pal2}}) {
        Harness h;
        h.dir.write("BLOCKS.000", qxtest::cat({qxtest::literalBlock(pal0), qxtest::literalBlock(pal1)}));
        h.dir.write("GAME.PAL", pal2);  // exactly 768 bytes: taken as it is, whatever the skip
        // A length of 20 fits neither palette file, so the last check can tell which file is open.
        h.dir.write("PANEL.000", Bytes(20, 0));
        qx::RunState& st = h.state(c.answer);
        st.InputPath = "PANEL.000";
        qx::askPaletteFile(st, "BLOCKS.000", c.skip, "blocks");
        EXPECT_EQ(h.stateOutput(), kQuestion);
        EXPECT_EQ(st.BmpPalette, qxtest::tableFor(c.expectedVga)) << c.answer;
        EXPECT_EQ(st.ReadPos, 1);
        EXPECT_EQ(st.slot(qx::kGameSlot).length(), 20) << "the game file is open again";
    }
}

TEST(AskPaletteFile, MissingFileEndsTheRunWithoutCreatingIt) {
    Harness h;
    h.dir.write("PANEL.000", Bytes(20, 0));
    // The second line break answers the prompt that follows the error.
    qx::RunState& st = h.state("NOPE.000\n\n");
    st.InputPath = "PANEL.000";
    EXPECT_EQ(qxtest::endStatus([&] { qx::askPaletteFile(st, "BLOCKS.000", 0, "blocks"); }), qx::kEndError);
    EXPECT_EQ(h.stateOutput(), kQuestion + "File not found!? ");
    EXPECT_FALSE(h.dir.exists("NOPE.000"));
}

}  // namespace
