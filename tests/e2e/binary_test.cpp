// The real binary, run in a temporary folder as a user would: drop a file, drop the folder back.
#include <gtest/gtest.h>

#include "codecs/rle.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace {

using qxtest::Bytes;

struct Result {
    int status;
    std::string output;
};

Result runBinary(const qxtest::TempDir& dir, const std::string& args, const std::string& keyboard = "") {
    dir.writeText(".keyboard", keyboard);
    int status =
        qxtest::shell("cd '" + dir.path() + "' && '" + qxtest::binaryPath() + "' " + args + " < .keyboard > .console 2>&1");
    Result r{status, dir.readText(".console")};
    std::remove(dir.at(".keyboard").c_str());
    std::remove(dir.at(".console").c_str());
    return r;
}

Bytes smallTileset() {
    return qxtest::tilesetFile(
        1, [](int, int t) { return qxtest::placePixels(32, 32, t); }, qxtest::tilesetTail(1));
}

TEST(Binary, ExportsAndImportsATilesetAsAUserWould) {
    qxtest::TempDir dir;
    dir.write("game/blocks.003", smallTileset());  // lower-case on the host, found all the same
    Result exported = runBinary(dir, "game/BLOCKS.003");
    EXPECT_EQ(exported.status, 0);
    EXPECT_EQ(exported.output, "Creating directory BLOCKS03...\r\nExtracting 60  tiles...\r\n");
    Bytes sheet = dir.read("BLOCKS03/BLOCKS03.BMP");
    ASSERT_EQ(sheet.size(), 1078u + 320 * 192);

    // Edit one pixel of the sheet (top-left corner: the last row of the file), drop the folder back
    // with a trailing separator as a shell's completion adds it.
    sheet[1078 + 320 * 191] = 200;
    dir.write("BLOCKS03/BLOCKS03.BMP", sheet);
    Result imported = runBinary(dir, "BLOCKS03/");
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(imported.output, "Importing level tiles...\r\n");
    ASSERT_TRUE(dir.exists("BLOCKS.003"));

    // The rebuilt tileset exports the edited sheet.
    Result again = runBinary(dir, "BLOCKS.003");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, "Extracting 60  tiles...\r\n");
    EXPECT_EQ(dir.read("BLOCKS03/BLOCKS03.BMP"), sheet);
}

TEST(Binary, ReportsBadInputWithItsStatus) {
    qxtest::TempDir dir;
    dir.write("WHAT.XYZ", Bytes(50, 1));
    EXPECT_EQ(runBinary(dir, "WHAT.XYZ", "\n").status, 1);
    Result missing = runBinary(dir, "BLOCKS.009", "\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "File error!\r\nFile BLOCKS.009 does not exist!\r\n? ");
    EXPECT_FALSE(dir.exists("BLOCKS.009"));
    // No input at all: the help text, an empty answer at the end of input, a silent end.
    Result help = runBinary(dir, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("You can DRAG-AND-DROP", 0), 0u);
}

}  // namespace
