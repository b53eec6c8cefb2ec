// Level segments export and level building: the 17 files, the level built again from them, the map
// in eight pieces, and a build that stops at a missing segment.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/harness.h"
#include "tests/tiles_levels/level_fixture.h"

namespace {

using qxtest::Harness;
using qxtest::level::Bytes;
using qxtest::level::kSegments;

// The index runs from 0 to 16, so with set SEG000 index 1 gives "SEG000 B.BIN".
std::string segmentFile(const std::string& set, int s) { return set + " " + qxtest::level::letter(s) + ".BIN"; }

// Paths come out in letter order, A to Q. The tests compare whole vectors, so order counts; they
// put the level file in front of this list before comparing.
std::vector<std::string> segmentFiles(const std::string& dir, const std::string& set) {
    std::vector<std::string> out;
    for (int s = 0; s < kSegments; ++s) out.push_back(dir + "/" + segmentFile(set, s));
    return out;
}

// The two levels show how the names are derived: the digit after LEVEL is joined to the last two
// digits of the extension, so LEVEL3.012 gives folder LEVEL312 and set SEG312.
TEST(LevelSegmentsExport, WritesEachSegmentDecoded) {
    struct Case {
        const char* level;
        const char* dir;
        const char* set;
    };
    for (const Case& c : {Case{"LEVEL0.000", "LEVEL000", "SEG000"}, Case{"LEVEL3.012", "LEVEL312", "SEG312"}}) {
        qxtest::level::Level level = qxtest::level::sampleLevel();
        // The sample map is all zeros, which would hide bytes exported from the wrong offset; a
        // pattern exposes them.
        level.map() = qxtest::level::pattern(32768, 4);
        level.seg[6] = {};  // segment G decodes to nothing: an empty file
        Harness h;
        h.dir.write(c.level, level.file());
        ASSERT_EQ(h.run(c.level, "3\n"), 0) << c.level;
        EXPECT_EQ(h.output(), qxtest::level::kMenu + "Extracting level segments\r\nCreating directory " + c.dir + "...\r\n");
        for (int s = 0; s < kSegments; ++s)
            EXPECT_EQ(h.dir.read(std::string(c.dir) + "/" + segmentFile(c.set, s)), level.seg[static_cast<size_t>(s)])
                << c.level << " " << qxtest::level::letter(s);
        std::vector<std::string> files = segmentFiles(c.dir, c.set);
        files.insert(files.begin(), c.level);
        EXPECT_EQ(h.dir.files(), files) << "the bytes after Q are not exported; no scratch file";
    }
}

// Each pass exports a level and builds it again from the exported files, then compares the decoded
// segments rather than the file bytes, since the same data can be encoded in more than one way.
TEST(LevelBuild, ExportedSegmentsBuildTheLevelAgain) {
    qxtest::level::Level level = qxtest::level::sampleLevel();
    level.map() = qxtest::level::pattern(32768, 8);
    // Sets the high byte 0x80 on every third column of row 10. For x = 3 the cell starts at byte 2
    // * (64 * 3 + 10) = 404, which takes 3, and byte 405 takes 0x80.
    for (int x = 0; x < 256; x += 3) qxtest::level::setCell(level, x, 10, 0x8000 | static_cast<uint16_t>(x));
    const Bytes older = level.file();
    // Dropping the folder or any file of the set builds the level.
    for (const char* drop : {"LEVEL000", "LEVEL000\\SEG000 A.BIN", "level000/seg000 k.bin"}) {
        Harness h;
        h.dir.write("LEVEL0.000", older);
        ASSERT_EQ(h.run("LEVEL0.000", "3\n"), 0);
        ASSERT_EQ(h.run(drop), 0) << drop;
        // The export's lines are absent here although the same harness ran it: the output covers
        // the latest run alone.
        EXPECT_EQ(h.output(), "Building LEVEL0.000...\r\n") << drop;
        const Bytes built = h.dir.read("LEVEL0.000");
        qxtest::level::Parsed p = qxtest::level::parseLevel(built);
        for (int s = 0; s < kSegments; ++s)
            EXPECT_EQ(p.level.seg[static_cast<size_t>(s)], level.seg[static_cast<size_t>(s)])
                << drop << " " << qxtest::level::letter(s);
        EXPECT_TRUE(p.level.after.empty()) << "bytes after Q are dropped";
        EXPECT_NE(built, older) << "the blocks are encoded again, not copied";
        std::vector<std::string> files = segmentFiles("LEVEL000", "SEG000");
        files.insert(files.begin(), "LEVEL0.000");
        EXPECT_EQ(h.dir.files(), files) << drop;
    }
}

// The code bytes of a block, as (offset in the decoded output where each code starts, code length).
std::vector<std::pair<size_t, size_t>> codeSpans(const Bytes& codes) {
    // A code byte of 1 to 128 is followed by that many literal bytes, and 129 to 255 repeats the
    // next byte k - 128 times. Code 0 is followed by one last byte and ends the block, hence its
    // length of 1. For example, 0xFF 0x41 stands for 127 bytes of 0x41 and moves the read position
    // by 2.
    std::vector<std::pair<size_t, size_t>> spans;
    size_t out = 0, i = 0;
    while (i < codes.size()) {
        uint8_t k = codes[i];
        size_t n = k == 0 ? 1 : k <= 128 ? k : static_cast<size_t>(k - 128);
        spans.emplace_back(out, n);
        out += n;
        if (k == 0) break;
        i += k <= 128 ? 1u + k : 2u;
    }
    return spans;
}

// The map's 32768 bytes are eight pieces of 4096, each encoded by itself, so no code may cross a
// multiple of 4096. The pieces still form one block: only the last ends with code 0.
TEST(LevelBuild, EncodesTheMapInEightPieces) {
    Bytes run4096 = {};  // 4096 equal bytes as a piece that is not the last: runs of 127 and 32
    for (int k = 0; k < 32; ++k) run4096.insert(run4096.end(), {0xFF, 0x41});
    // Copied before the closing run is added, because the two kinds of piece end differently. Both
    // start with 32 * 127 = 4064 bytes; 0xA0 adds 32 to make 4096, while 0x9F adds 31 and the
    // final pair supplies the last byte.
    Bytes lastPiece = run4096;
    run4096.insert(run4096.end(), {0xA0, 0x41});
    lastPiece.insert(lastPiece.end(), {0x9F, 0x41, 0x00, 0x41});  // a run of 4095 and the final pair
    Bytes oneRun;
    for (int p = 0; p < 7; ++p) oneRun.insert(oneRun.end(), run4096.begin(), run4096.end());
    oneRun.insert(oneRun.end(), lastPiece.begin(), lastPiece.end());

    Bytes mixed = qxtest::level::pattern(32768, 6);
    // Of these 300 bytes 96 lie before the boundary and 204 after it. The second run straddles the
    // start of the last piece, 7 * 4096 = 28672, with 72 bytes before and 28 after.
    for (size_t i = 4000; i < 4300; ++i) mixed[i] = 9;    // a run across offset 4096
    for (size_t i = 28600; i < 28700; ++i) mixed[i] = 9;  // and across 28672
    Bytes shortMap = qxtest::level::pattern(100, 2), padded = shortMap;
    padded.resize(32768, 0);

    struct Case {
        const char* what;
        Bytes map;      // the segment B file
        Bytes decoded;  // segment B of the built level
        Bytes codes;    // its exact codes, when given
    };
    for (const Case& c :
         {Case{"one long run", Bytes(32768, 0x41), Bytes(32768, 0x41), oneRun},
          Case{"runs across piece boundaries", mixed, mixed, {}}, Case{"short map padded with zeros", shortMap, padded, {}},
          Case{"longer map cut", qxtest::level::pattern(40000, 1), qxtest::level::pattern(32768, 1), {}}}) {
        qxtest::level::Level level = qxtest::level::sampleLevel();
        Harness h;
        for (int s = 0; s < kSegments; ++s)
            h.dir.write("LEVEL000/" + segmentFile("SEG000", s), level.seg[static_cast<size_t>(s)]);
        // Must follow the loop, which has just written the sample map under the same name.
        h.dir.write("LEVEL000/" + segmentFile("SEG000", 1), c.map);
        ASSERT_EQ(h.run("LEVEL000"), 0) << c.what;
        const Bytes built = h.dir.read("LEVEL0.000");
        qxtest::level::Parsed p = qxtest::level::parseLevel(built);
        EXPECT_EQ(p.level.map(), c.decoded) << c.what;
        // Segment A is 39 raw bytes, so block B starts at offset 39 with its two-byte
        // little-endian length, and its codes start at 41.
        const size_t length = built[39] | static_cast<size_t>(built[40]) << 8;
        const Bytes codes(built.begin() + 41, built.begin() + 41 + static_cast<std::ptrdiff_t>(length));
        if (!c.codes.empty()) {
            EXPECT_EQ(codes, c.codes) << c.what;
        }
        // The first and last byte a code produces must fall in the same piece. A run of 100 from
        // offset 4000 would end at 4099 and fail, with 4096 reported as the crossed boundary.
        for (auto [start, n] : codeSpans(codes))
            EXPECT_EQ(start / 4096, (start + n - 1) / 4096)
                << c.what << ": a code spans offset " << (start + n - 1) / 4096 * 4096;
        // Starts at C because the level object still holds the sample map, not the one the build
        // was given.
        for (int s = 2; s < kSegments; ++s)
            EXPECT_EQ(p.level.seg[static_cast<size_t>(s)], level.seg[static_cast<size_t>(s)]) << c.what;
    }
}

// An empty segment file is refused with the same message as an absent one. The cases take a block
// near the start, one in the middle and the raw segment at the end, so a build that had already
// written some segments would show up as a changed level or an extra file.
TEST(LevelBuild, MissingSegmentKeepsTheOlderLevel) {
    const Bytes older = qxtest::level::sampleLevel().file();
    struct Case {
        const char* what;
        int segment;
        bool empty;  // present but empty
    };
    for (const Case& c :
         {Case{"K missing", 10, false}, Case{"K empty", 10, true}, Case{"Q missing", 16, false}, Case{"B empty", 1, true}}) {
        qxtest::level::Level level = qxtest::level::sampleLevel();
        Harness h;
        h.dir.write("LEVEL0.000", older);
        for (int s = 0; s < kSegments; ++s)
            h.dir.write("LEVEL000/" + segmentFile("SEG000", s), level.seg[static_cast<size_t>(s)]);
        const std::string name = segmentFile("SEG000", c.segment);
        std::filesystem::remove(h.dir.at("LEVEL000/" + name));
        if (c.empty) h.dir.write("LEVEL000/" + name, {});
        // Taken after the segment is removed or emptied, so it is the exact state the failed build
        // has to leave behind.
        const std::vector<std::string> files = h.dir.files();
        // The newline answers the closing "try again" question; the run then ends with status 1.
        EXPECT_EQ(h.run("LEVEL000", "\n"), 1) << c.what;
        EXPECT_EQ(h.output(),
                  "Building LEVEL0.000...\r\nThe file LEVEL000\\" + name + " does not exist!\r\nPlease check and try again? ")
            << c.what;
        EXPECT_EQ(h.dir.read("LEVEL0.000"), older) << c.what;
        EXPECT_EQ(h.dir.files(), files) << c.what << ": no partial level, no scratch file";
    }
}

}  // namespace
