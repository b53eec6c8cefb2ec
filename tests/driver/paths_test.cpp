// Splitting the path and the file that stands for a dropped directory.
#include <gtest/gtest.h>

#include "driver/paths.h"
#include "tests/support/harness.h"

namespace {

// One row: the path handed in, then the four fields expected after the split. In each row workDir
// followed by fileName spells inputPath.
struct Case {
    const char* input;
    const char* inputPath;
    const char* fileName;
    const char* workDir;
    // Set only when the font folder itself is dropped; naming LIST.TXT inside that folder leaves
    // it empty.
    const char* fontName;
};

class SplitPath : public testing::TestWithParam<Case> {};

// InputPath is both input and result: for a dropped folder, splitPath extends it with the file
// that stands for the folder. "X\SPRIT003" becomes "X\SPRIT003\SLIST003.TXT", the number carried
// over from the folder's name, and WorkDir becomes "X\SPRIT003\" with its closing backslash.
TEST_P(SplitPath, FillsThePathState) {
    const Case& c = GetParam();
    qx::PathState p;
    p.InputPath = c.input;
    ASSERT_TRUE(qx::splitPath(p));
    EXPECT_EQ(p.InputPath, c.inputPath);
    EXPECT_EQ(p.FileName, c.fileName);
    EXPECT_EQ(p.WorkDir, c.workDir);
    EXPECT_EQ(p.FontName, c.fontName);
}

// The test names come from the inputs, and gtest refuses duplicate names within a suite, so each
// input must yield a name of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPath,
    testing::Values(Case{"C:\\GAME\\BLOCKS.003", "C:\\GAME\\BLOCKS.003", "BLOCKS.003", "C:\\GAME\\", ""},
                    Case{"BLOCKS.003", "BLOCKS.003", "BLOCKS.003", "", ""},
                    Case{"C:\\GAME\\FONTBIG", "C:\\GAME\\FONTBIG\\LIST.TXT", "LIST.TXT", "C:\\GAME\\FONTBIG\\", "FONTBIG"},
                    Case{"C:\\GAME\\MENU", "C:\\GAME\\MENU\\SCR1.BMP", "SCR1.BMP", "C:\\GAME\\MENU\\", ""},
                    Case{"C:\\GAME\\FONTBIG\\LIST.TXT", "C:\\GAME\\FONTBIG\\LIST.TXT", "LIST.TXT", "C:\\GAME\\FONTBIG\\", ""},
                    Case{"BLOCKS03", "BLOCKS03\\BLOCKS03.BMP", "BLOCKS03.BMP", "BLOCKS03\\", ""},
                    Case{"X\\FONTS", "X\\FONTS\\LETR001.BMP", "LETR001.BMP", "X\\FONTS\\", ""},
                    Case{"X\\BONUS", "X\\BONUS\\3DSPR-01.BMP", "3DSPR-01.BMP", "X\\BONUS\\", ""},
                    Case{"X\\BONUSY1", "X\\BONUSY1\\SKY-BO1.BMP", "SKY-BO1.BMP", "X\\BONUSY1\\", ""},
                    Case{"X\\CDBON2", "X\\CDBON2\\SKY-CD2.BMP", "SKY-CD2.BMP", "X\\CDBON2\\", ""},
                    Case{"X\\SPRIT003", "X\\SPRIT003\\SLIST003.TXT", "SLIST003.TXT", "X\\SPRIT003\\", ""},
                    Case{"X\\MAINCHAR", "X\\MAINCHAR\\MC00-000.BMP", "MC00-000.BMP", "X\\MAINCHAR\\", ""},
                    Case{"X\\PANEL", "X\\PANEL\\PANEL.BMP", "PANEL.BMP", "X\\PANEL\\", ""},
                    Case{"X\\SOUND000", "X\\SOUND000\\SNDLIST.TXT", "SNDLIST.TXT", "X\\SOUND000\\", ""},
                    Case{"X\\LEVEL312", "X\\LEVEL312\\SEG312 A.BIN", "SEG312 A.BIN", "X\\LEVEL312\\", ""},
                    // A name with a two-letter extension is taken for a directory.
                    Case{"C:\\GAME\\AB.BM", "C:\\GAME\\AB.BM\\AB.BM", "AB.BM", "C:\\GAME\\AB.BM\\", ""},
                    // A longer name no row maps stands for a file of its own name inside it.
                    Case{"X\\SOMEDIR", "X\\SOMEDIR\\SOMEDIR", "SOMEDIR", "X\\SOMEDIR\\", ""}),
    [](const testing::TestParamInfo<Case>& i) { return qxtest::caseName(i.param.input); });

// The bonus folder's first entry may be a bitmap or a text of the same base name; the split picks
// the text when the bitmap is reported absent.
TEST(SplitPath, BonusFolderWithAPlaceholderFirstStandsForItsText) {
    for (bool bitmapThere : {true, false}) {
        qx::PathState p;
        p.InputPath = "X\\BONUS";
        // The callback is asked about whole paths, folder included, so a comparison with the bare
        // file name would never match.
        ASSERT_TRUE(qx::splitPath(p, [&](const std::string& name) { return bitmapThere || name != "X\\BONUS\\3DSPR-01.BMP"; }));
        EXPECT_EQ(p.FileName, bitmapThere ? "3DSPR-01.BMP" : "3DSPR-01.TXT");
        EXPECT_EQ(p.InputPath, "X\\BONUS\\" + p.FileName);
    }
}

// A closing separator is dropped, so a completed folder name splits like a bare one; a leading
// separator and blanks inside names are kept.
TEST(NormaliseTail, UpperCasesAndReadsSlashAsBackslash) {
    EXPECT_EQ(qx::normaliseTail("game/blocks03/"), "GAME\\BLOCKS03");
    EXPECT_EQ(qx::normaliseTail("C:\\x\\panel\\ammo 0.bmp"), "C:\\X\\PANEL\\AMMO 0.BMP");
    EXPECT_EQ(qx::normaliseTail("/abs/path.bmp"), "\\ABS\\PATH.BMP");
}

}  // namespace

namespace {

// A Tiled JSON map has a five-letter extension: standing as a file it is that file; a folder of
// that name is still a dropped folder.
TEST(SplitPath, JsonMapStandingAsAFileIsNoFolder) {
    // In the second pass the callback denies every path, SEG312 A.BIN included, and the split
    // still succeeds: the file standing for a folder need not exist. Its number 312 comes from the
    // folder's name, with the extension left out.
    for (bool file : {true, false}) {
        qx::PathState p;
        p.InputPath = "X\\LEVEL312.JSON";
        ASSERT_TRUE(qx::splitPath(p, [&](const std::string& name) { return file && name == "X\\LEVEL312.JSON"; }));
        EXPECT_EQ(p.InputPath, file ? "X\\LEVEL312.JSON" : "X\\LEVEL312.JSON\\SEG312 A.BIN");
        EXPECT_EQ(p.WorkDir, file ? "X\\" : "X\\LEVEL312.JSON\\");
    }
}

}  // namespace
