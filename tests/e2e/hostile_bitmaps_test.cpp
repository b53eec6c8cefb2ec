// A small bitmap that claims a huge picture, run through the real binary under a memory limit: the
// route that reads no pixels does not convert it, and the imports refuse it before allocating it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using qxtest::Bytes;
using qxtest::cat;
using qxtest::le16;
using qxtest::le32;

// An RLE8 bitmap with a 124-byte header claiming 32768 x 32768 pixels (1 GB), its 8 MB of codes
// runs of 255 pixels: as many pixels as the codes could ever produce.
Bytes craftedRle8() {
    const uint32_t side = 32768;
    Bytes codes;
    codes.reserve(8u << 20);
    while (codes.size() < (8u << 20) - 2) codes.insert(codes.end(), {255, 7});
    codes.insert(codes.end(), {0, 1});
    Bytes info = cat({le32(124), le32(side), le32(side), le16(1), le16(8), le32(1), le32(static_cast<uint32_t>(codes.size())),
                      le32(2835), le32(2835), le32(256), le32(0)});
    info.resize(124, 0);
    const uint32_t dataOffset = 14 + 124 + 1024;
    return cat({qxtest::text("BM"), le32(static_cast<uint32_t>(dataOffset + codes.size())), le32(0), le32(dataOffset), info,
                Bytes(1024, 0), codes});
}

struct Measured {
    int status;
    long peakKb;
    std::string output;
};

// Runs the binary in dir with an address-space limit (not under the sanitizers, which reserve
// terabytes of shadow memory) and measures its peak resident memory.
Measured runMeasured(const qxtest::TempDir& dir, const std::string& args) {
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit = "";
#else
    const std::string limit = "ulimit -v 262144; ";  // 256 MB
#endif
    const std::string command = limit + "exec '" + qxtest::binaryPath() + "' " + args + " < /dev/null > .console 2>&1";
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Measured m{WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss, dir.readText(".console")};
    std::remove(dir.at(".console").c_str());
    return m;
}

TEST(HugeBitmap, CostsNoMoreThanAFewTimesItsSize) {
    const Bytes crafted = craftedRle8();
    struct Case {
        const char* name;
        const char* file;
        const char* args;
        std::string output;
    };
    const std::string tooLarge = "is 32768x32768: larger than this import takes (at most ";
    // What the binary itself takes (much more under the sanitizers), on a tiny bitmap.
    long baselineKb = 0;
    {
        qxtest::TempDir dir;
        dir.write("SMALL.BMP", qxtest::bmp8(4, 4, Bytes(1024, 0), Bytes(16, 0)));
        baselineKb = runMeasured(dir, "SMALL.BMP").peakKb;
    }
    const std::vector<Case> cases = {
        {"a route that reads no pixels", "BIG.BMP", "BIG.BMP", "Unknown bitmap!\r\nPlease try another graphic!? "},
        {"the tile sheet import", "BLOCKS03/BLOCKS03.BMP", "BLOCKS03",
         "Importing level tiles...\r\nBitmap BLOCKS03\\BLOCKS03.BMP " + tooLarge + "320x52428)!\r\nPlease check and try again? "},
        {"the mask import", "LMASK000.BMP", "LMASK000.BMP",
         "Bitmap LMASK000.BMP " + tooLarge + "320x768)!\r\nPlease check and try again? "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qxtest::TempDir dir;
        dir.write(c.file, crafted);
        dir.write("BLOCKS.003", qxtest::text("older tileset"));
        dir.write("LEVEL0.000", qxtest::text("older level"));
        const Measured m = runMeasured(dir, c.args);
        EXPECT_EQ(m.status, 1);
        EXPECT_EQ(m.output, c.output);
        EXPECT_LT(m.peakKb - baselineKb, 3 * 8 * 1024) << "more than a few times the file's 8 MB";
        EXPECT_EQ(dir.read("BLOCKS.003"), qxtest::text("older tileset"));
        EXPECT_EQ(dir.read("LEVEL0.000"), qxtest::text("older level"));
    }
}

// Every import that reads bitmaps, with the bitmap it opens first (or the one named) and what it
// rebuilds. The folders hold nothing else: each case fails at that bitmap.
struct BitmapImport {
    const char* name;
    const char* bitmap;  // written at this path
    int32_t width, height;
    const char* drop;
    const char* keyboard;
    const char* gameFile;  // the older file that must stay
};

const std::vector<BitmapImport>& bitmapImports() {
    static const std::vector<BitmapImport> all = {
        {"tile sheet", "BLOCKS03/BLOCKS03.BMP", 320, 192, "BLOCKS03", "", "BLOCKS.003"},
        {"gradient", "BLOCKS03/BACK1-03.BMP", 32, 256, "BLOCKS03", "", "BLOCKS.003"},
        {"sprite", "SPRIT003/SP03-000.BMP", 8, 4, "SPRIT003", "", "SPRITES.003"},
        {"font character", "FONTMN2/CHAR001.BMP", 8, 8, "FONTMN2", "", "FONTMN2.0FN"},
        {"in-level font letter", "FONTS/LETR001.BMP", 8, 8, "FONTS", "", "FONTS.000"},
        {"menu screen", "MENU/SCR1.BMP", 320, 200, "MENU", "", "MENU.000"},
        {"episode box", "MENU/EP01.BMP", 134, 110, "MENU/EP01.BMP", "", "MENU.000"},
        {"panel", "PANEL/PANEL.BMP", 320, 55, "PANEL", "", "PANEL.000"},
        {"ammo picture", "PANEL/AMMO 0.BMP", 64, 31, "PANEL/AMMO 0.BMP", "", "PANEL.000"},
        {"level loading image", "PLANET03.BMP", 64, 55, "PLANET03.BMP", "MARS\n", "PLANET.003"},
        {"simple movie picture", "TITLE.BMP", 320, 200, "TITLE.BMP", "", "TITLE.0SC"},
        {"bonus sky", "BONUSY/SKY-BOY.BMP", 832, 32, "BONUSY", "", "BONUSY.000"},
        {"bonus tile sheet", "BONUSY/TILE-BOY.BMP", 320, 192, "BONUSY/TILE-BOY.BMP", "", "BONUSY.000"},
        {"bonus 3D sprite", "BONUS/3DSPR-01.BMP", 8, 6, "BONUS", "", "BONUS.000"},
        {"bonus 3D glyph", "BONUS/3DFNT-01.BMP", 8, 6, "BONUS/3DFNT-01.BMP", "", "BONUS.000"},
        {"level mask", "LMASK000.BMP", 320, 768, "LMASK000.BMP", "\n", "LEVEL0.000"},
    };
    return all;
}

// The pictures a case needs before its own: the sky before the sheet, the panel before the ammo.
void writeCompanions(const qxtest::TempDir& dir, const BitmapImport& c) {
    const Bytes table = qxtest::tableFor(qxtest::testVgaPalette(2));
    auto picture = [&](int32_t w, int32_t h) {
        return qxtest::bmp8(w, h, table, Bytes(static_cast<size_t>(w) * static_cast<size_t>(h), 3));
    };
    const std::string name = c.bitmap;
    if (name == "BONUSY/TILE-BOY.BMP") dir.write("BONUSY/SKY-BOY.BMP", picture(832, 32));
    if (name == "PANEL/AMMO 0.BMP") dir.write("PANEL/PANEL.BMP", picture(320, 55));
    if (name == "BLOCKS03/BACK1-03.BMP") dir.write("BLOCKS03/BLOCKS03.BMP", picture(320, 192));
    if (name == "BONUS/3DFNT-01.BMP") dir.write("BONUS/3DSPR-01.TXT", qxtest::text("placeholder"));
    if (name == "MENU/EP01.BMP")
        for (const char* screen : {"MENU/SCR1.BMP", "MENU/SCR2.BMP", "MENU/DIFF.BMP"}) dir.write(screen, picture(320, 200));
    if (name == "SPRIT003/SP03-000.BMP") dir.writeText("SPRIT003/SLIST003.TXT", " 1 : 0 , 0 \r\n");
    if (name == "FONTMN2/CHAR001.BMP") dir.writeText("FONTMN2/LIST.TXT", "Spacing between font letters: 1 \r\n");
}

// A bitmap in the writer's layout that lost its last byte is refused as cut short by every import,
// by name, and the older game file stays.
TEST(CutBitmap, EveryImportRefusesAWritersLayoutBitmapOneByteShort) {
    const Bytes table = qxtest::tableFor(qxtest::testVgaPalette(2));
    for (const BitmapImport& c : bitmapImports()) {
        SCOPED_TRACE(c.name);
        qxtest::Harness h;
        writeCompanions(h.dir, c);
        Bytes bmp =
            qxtest::bmp8(c.width, c.height, table, Bytes(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), 3));
        bmp.pop_back();
        h.dir.write(c.bitmap, bmp);
        const Bytes older = qxtest::text("the older game file");
        h.dir.write(c.gameFile, older);
        EXPECT_EQ(h.run(c.drop, c.keyboard), 1);
        std::string shown = c.bitmap;
        std::replace(shown.begin(), shown.end(), '/', '\\');
        EXPECT_NE(h.output().find("Bitmap " + shown + " is cut short: the file does not hold its whole picture!"),
                  std::string::npos)
            << h.output();
        EXPECT_EQ(h.dir.read(c.gameFile), older);
    }
}

// A 1 KB RLE8 bitmap claiming 8192 x 2048 (16 MB) is refused by every import before it is expanded:
// its peak memory stays near the binary's own.
TEST(HugeBitmap, EveryImportRefusesASmallRle8ClaimBeforeExpandingIt) {
    Bytes codes;
    for (int i = 0; i < 8; ++i) codes.insert(codes.end(), {255, 7});
    codes.insert(codes.end(), {0, 1});
    const uint32_t dataOffset = 14 + 40 + 1024;
    const Bytes rle = cat({qxtest::text("BM"), le32(static_cast<uint32_t>(dataOffset + codes.size())), le32(0), le32(dataOffset),
                           le32(40), le32(8192), le32(2048), le16(1), le16(8), le32(1), le32(static_cast<uint32_t>(codes.size())),
                           le32(0), le32(0), le32(0), le32(0), Bytes(1024, 0), codes});
    ASSERT_LT(rle.size(), 1200u);
    long baselineKb = 0;
    {
        qxtest::TempDir dir;
        dir.write("SMALL.BMP", qxtest::bmp8(4, 4, Bytes(1024, 0), Bytes(16, 0)));
        baselineKb = runMeasured(dir, "SMALL.BMP").peakKb;
    }
    for (const BitmapImport& c : bitmapImports()) {
        SCOPED_TRACE(c.name);
        qxtest::TempDir dir;
        writeCompanions(dir, c);
        dir.write(c.bitmap, rle);
        const Bytes older = qxtest::text("the older game file");
        dir.write(c.gameFile, older);
        const Measured m = runMeasured(dir, std::string("'") + c.drop + "'");
        EXPECT_EQ(m.status, 1) << m.output;
        // The simple movie takes a bitmap by the length of a 320 x 200 picture: this one goes to the
        // route that reads no pixels.
        // A gradient may have any size (only the export's 256 rows are read row by row): its codes
        // end long before the picture they claim.
        const char* refusal = std::string(c.name) == "simple movie picture" ? "Unknown bitmap!"
                              : std::string(c.name) == "gradient"           ? "is cut short"
                                                                            : "is 8192x2048: larger than this import takes";
        EXPECT_NE(m.output.find(refusal), std::string::npos) << m.output;
        std::cout << "[ peak     ] " << c.name << ": " << m.peakKb - baselineKb << " KB above the binary's own" << std::endl;
        EXPECT_LT(m.peakKb - baselineKb, 8 * 1024)
            << "the 16 MB picture was expanded";  // half of it: the sanitizers add a few MB
        EXPECT_EQ(dir.read(c.gameFile), older);
    }
}

}  // namespace
