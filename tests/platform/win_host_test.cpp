// How the Windows program reads its command line and where its paths start. Plain text rules,
// tested on every host; the Windows program itself runs in tests/windows/smoke.sh.
#include <gtest/gtest.h>

#include "platform/win_host.h"

namespace {

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct TailCase {
    const char* name;
    const char* commandLine;
    const char* tail;
};

class CommandTail : public testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, SkipsTheProgramAndJoinsTheArguments) {
    EXPECT_EQ(qx::tailOfCommandLine(GetParam().commandLine), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTail,
    testing::Values(TailCase{"NoArguments", "qorvex.exe", ""},
                    TailCase{"QuotedProgramWithSpaces", "\"C:\\Program Files\\qorvex.exe\" BLOCKS.003", "BLOCKS.003"},
                    TailCase{"DroppedFileIsOneQuotedArgument", "\"C:\\Q\\qorvex.exe\" \"C:\\Users\\José\\My Game\\BLOCKS.003\"",
                             "C:\\Users\\José\\My Game\\BLOCKS.003"},
                    TailCase{"SeveralArgumentsJoinedByOneBlank", "qorvex.exe  PANEL\\AMMO \t 0.BMP", "PANEL\\AMMO 0.BMP"},
                    TailCase{"QuotedFolderKeepsItsTrailingBackslash", "qorvex.exe \"C:\\My Game\\BLOCKS03\\\"",
                             "C:\\My Game\\BLOCKS03\\"},
                    TailCase{"QuotesInsideAnArgument", "qorvex.exe C:\\\"My Game\"\\BLOCKS.003", "C:\\My Game\\BLOCKS.003"},
                    TailCase{"UncPath", "qorvex.exe \\\\SERVER\\SHARE\\BLOCKS.003", "\\\\SERVER\\SHARE\\BLOCKS.003"}),
    [](const testing::TestParamInfo<TailCase>& p) { return std::string(p.param.name); });

// The rest is what follows the root, with its slashes and letter case as given.
struct RootCase {
    const char* name;
    const char* path;
    const char* root;
    const char* rest;
};

class WindowsPathRoot : public testing::TestWithParam<RootCase> {};

TEST_P(WindowsPathRoot, SplitsTheRootFromTheRest) {
    qx::WinPathRoot r = qx::windowsPathRoot(GetParam().path);
    EXPECT_EQ(r.root, GetParam().root);
    EXPECT_EQ(r.rest, GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPathRoot,
    testing::Values(RootCase{"Relative", "GAME\\BLOCKS.003", "", "GAME\\BLOCKS.003"},
                    RootCase{"DriveLetter", "C:\\USERS\\JOSé\\BLOCKS.003", "C:\\", "USERS\\JOSé\\BLOCKS.003"},
                    RootCase{"DriveLetterWithSlash", "d:/game/blocks.003", "d:\\", "game/blocks.003"},
                    RootCase{"DriveRelative", "C:BLOCKS.003", "C:", "BLOCKS.003"},
                    RootCase{"RootOfTheCurrentDrive", "\\GAME\\BLOCKS.003", "\\", "GAME\\BLOCKS.003"},
                    RootCase{"Unc", "\\\\SERVER\\SHARE\\GAME\\BLOCKS.003", "\\\\SERVER\\SHARE\\", "GAME\\BLOCKS.003"},
                    RootCase{"UncWithSlashes", "//server/share/blocks.003", "\\\\server\\share\\", "blocks.003"},
                    RootCase{"UncShareOnly", "\\\\SERVER\\SHARE", "\\\\SERVER\\SHARE\\", ""},
                    RootCase{"LongPathPrefix", "\\\\?\\C:\\GAME\\BLOCKS.003", "\\\\?\\C:\\", "GAME\\BLOCKS.003"}),
    [](const testing::TestParamInfo<RootCase>& p) { return std::string(p.param.name); });

// Windows names of 255 UTF-16 units at most, paths below 260 (MAX_PATH): checked by the program, since
// Windows reports some longer ones as missing files.
TEST(WindowsNameTooLong, CountsUtf16UnitsOfEachNameAndTheWholePath) {
    // Five units, which count towards the whole path: with 250 more it is 255, inside both limits.
    const std::string root = "C:\\G\\";
    EXPECT_FALSE(qx::windowsNameTooLong(root + std::string(250, 'A')));
    EXPECT_TRUE(qx::windowsNameTooLong(root + std::string(256, 'A'))) << "a name of 256 units";
    EXPECT_FALSE(qx::windowsNameTooLong(root + std::string(125, 'A') + "\\" + std::string(125, 'B'))) << "256 in all";
    // 5 + 125 + 1 + 129 = 260. Both names are short enough, so the path limit alone refuses it.
    EXPECT_TRUE(qx::windowsNameTooLong(root + std::string(125, 'A') + "\\" + std::string(129, 'B'))) << "260 in all";
    std::string accents;
    for (int i = 0; i < 255; ++i) accents += "\xC3\xA9";  // 255 units of two UTF-8 bytes each
    // 3 + 255 = 258 units pass, though the name takes 510 bytes: counting bytes would refuse it.
    EXPECT_FALSE(qx::windowsNameTooLong("C:\\" + accents));
    std::string clefs;
    for (int i = 0; i < 128; ++i) clefs += "\xF0\x9D\x84\x9E";  // each two UTF-16 units: 256 in all
    // The path is 3 + 256 = 259 units, still below 260, so it is the name limit that refuses it.
    // Counting characters would see only 128 and let it through.
    EXPECT_TRUE(qx::windowsNameTooLong("C:\\" + clefs));
}

}  // namespace
