// A small bitmap that claims a huge picture, run through the real binary under a memory limit: the
// route that reads no pixels does not convert it, and the imports refuse it before allocating it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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
         "Bitmap BLOCKS03\\BLOCKS03.BMP " + tooLarge + "320x52428)!\r\nPlease check and try again? "},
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

}  // namespace
