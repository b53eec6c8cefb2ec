// The gallery page INDEX.HTML: names from outside escaped, the log's failures listed, an S3M module's
// facts, and the page of a whole exported game in a real browser (tests/driver/gallery_browser.py).
#include "driver/gallery.h"

#include <gtest/gtest.h>

#include "run/byte_file.h"
#include "tests/support/harness.h"
#include "tests/support/real_inputs.h"
#include "tests/support/tools.h"

namespace {

using qxtest::Bytes;

// Gives a valid 8-bit BMP whose 32 pixels all use entry 7. The table has four bytes an entry and
// rounds each grey down to a multiple of 4, so entry 7 shows as grey 4.
Bytes grey8x4() {
    Bytes table;
    for (int i = 0; i < 256; ++i) table.insert(table.end(), {uint8_t(i & ~3), uint8_t(i & ~3), uint8_t(i & ~3), 0});
    return qxtest::bmp8(8, 4, table, Bytes(32, 7));
}

TEST(Gallery, NamesFromTheFolderAndTheLogAreEscaped) {
    qxtest::Harness h;
    // Holds characters that matter in HTML text, in a quoted attribute or in an address, so the
    // one name tests both kinds of escaping.
    const std::string odd = "<b>&\"x'#%?.BMP";
    h.dir.write("MOD/" + odd, grey8x4());
    // The log has both shapes of job: one with a heading, output and a closing status line, and
    // one skipped in its heading alone. Each carries a tag in its name, and the first also has one
    // in its failure text.
    h.dir.writeText("MOD/QORVEX.LOG",
                    "==== <i>.000 (sprites): qorvex /g/<i>.000\r\nSome text\r\n==== failed: bad <thing> (0.01 s)\r\n\r\n"
                    "==== <s>.000 (level): skipped: not a plain file name\r\n");
    ASSERT_EQ(h.run("--gallery MOD"), 0) << h.output();
    const std::string page = h.dir.readText("MOD/INDEX.HTML");
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    EXPECT_EQ(page.find("<s>"), std::string::npos);
    // As text, only the HTML characters become entities; #, % and ? stay as they are.
    EXPECT_NE(page.find("&lt;b&gt;&amp;&quot;x&#39;#%?.BMP"), std::string::npos);
    // As an address the same name is percent-encoded instead. The % itself must become %25, or a
    // browser would decode it together with what follows, and a bare # or ? would end the path.
    EXPECT_NE(page.find("src=\"%3Cb%3E%26%22x%27%23%25%3F.BMP\""), std::string::npos);
    EXPECT_NE(page.find("&lt;i&gt;.000 (sprites): failed: bad &lt;thing&gt;"), std::string::npos);
    EXPECT_NE(page.find("&lt;s&gt;.000 (level): skipped: not a plain file name"), std::string::npos);
    EXPECT_EQ(page.find("://"), std::string::npos) << "the page names nothing outside the folder";
}

TEST(Gallery, AMissingFolderIsSaidAndNothingIsWritten) {
    qxtest::Harness h;
    EXPECT_EQ(h.run("--gallery NOPE"), 1);
    EXPECT_NE(h.output().find("No mod folder NOPE"), std::string::npos) << h.output();
    // The option without a folder fails too; the check below covers both runs, so neither may
    // leave a file behind.
    EXPECT_EQ(h.run("--gallery"), 1);
    EXPECT_TRUE(h.dir.files().empty());
}

TEST(Gallery, TheLogGivesEachJobItsStatus) {
    // Each status loses only its closing time: "failed: crashed (signal 6) (1.00 s)" must keep
    // "(signal 6)", and the quoted question keeps its own parentheses. The last job has no closing
    // line, so its status comes from the heading.
    const std::string log =
        "==== BLOCKS.000 (tileset): qorvex /g/BLOCKS.000\r\nCreating directory BLOCKS00...\r\n==== ok (0.00 s)\r\n\r\n"
        "==== SPRITES.001 (sprites): qorvex /g/SPRITES.001\r\n==== skipped: no answer to \"Which (tileset)?\" (0.02 s)\r\n\r\n"
        "==== LEVEL1.000 (level image): qorvex /g/LEVEL1.000\r\n==== failed: crashed (signal 6) (1.00 s)\r\n\r\n"
        "==== odd name.000 (tileset): skipped: not a plain file name\r\n";
    const std::vector<qx::LoggedJob> jobs = qx::parseBatchLog(log);
    // Must stop the test on a mismatch, since the loop below indexes the expected rows by job
    // number.
    ASSERT_EQ(jobs.size(), 4u);
    const std::vector<std::vector<std::string>> expected = {
        {"BLOCKS.000", "tileset", "ok"},
        {"SPRITES.001", "sprites", "skipped: no answer to \"Which (tileset)?\""},
        {"LEVEL1.000", "level image", "failed: crashed (signal 6)"},
        {"odd name.000", "tileset", "skipped: not a plain file name"},
    };
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ((std::vector<std::string>{jobs[i].game, jobs[i].what, jobs[i].status}), expected[i]) << i;
}

// A module header written field by field: title, 3 orders (one a marker), 2 instruments, 5 patterns.
TEST(Gallery, AnS3mModuleGivesItsTitleLengthPatternsAndSamples) {
    Bytes m(96, 0);
    const std::string title = "Deep Caves";
    std::copy(title.begin(), title.end(), m.begin());
    m[28] = 0x1A, m[29] = 16;
    // Low bytes of the 16-bit little-endian counts of orders, instruments and patterns; the zero
    // fill supplies the high bytes.
    m[32] = 3, m[34] = 2, m[36] = 5;
    std::copy_n("SCRM", 4, m.begin() + 44);
    m.insert(m.end(), {0, 254, 1, 0});  // orders, then a pad byte to the instrument pointers at 99
    // Cuts the fourth byte again, as the pointers follow the three orders directly: 96 + 3 = 99.
    m.resize(99);
    // Pointers count units of 16 bytes, low byte first: 7 * 16 = 112 and 12 * 16 = 192.
    m.insert(m.end(), {7, 0, 12, 0});  // instrument headers at 112 and 192
    // Leaves room for two 80-byte headers, 112 to 191 and 192 to 271; a sample's name starts 48
    // bytes into its header.
    m.resize(272, 0);
    std::copy_n("kick", 4, m.begin() + 112 + 48);
    std::copy_n("snare drum", 10, m.begin() + 192 + 48);
    auto file = qx::ByteFile::memory(m);
    auto facts = qx::s3mFacts(*file);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->title, "Deep Caves");
    // Three orders are stored, but the marker 254 is not counted.
    EXPECT_EQ(facts->orders, 2);
    EXPECT_EQ(facts->patterns, 5);
    EXPECT_EQ(facts->samples, (std::vector<std::string>{"kick", "snare drum"}));
    // Spoils one letter of the signature at 44, which alone must make the facts come back empty.
    m[44] = 'X';
    auto notModule = qx::ByteFile::memory(m);
    EXPECT_FALSE(qx::s3mFacts(*notModule));
}

// A whole synthetic game exported, its page written by --gallery and opened from disk in Chromium.
TEST(GalleryBrowser, TheExportedGamesPageOpensFromDiskAndShowsEveryFile) {
    QX_REQUIRE_TOOL(qxtest::kChromium);
    QX_REQUIRE_TOOL(qxtest::kSelenium);
    QX_REQUIRE_TOOL(qxtest::kPillow);
    qxtest::TempDir root;
    ASSERT_EQ(qxtest::shell("/usr/bin/python3 '" QORVEX_SOURCE_DIR "/bench/make_whole_game.py' --scale 0.1 '" + root.at("GAME") +
                            "' && mkdir '" + root.at("MOD") + "'"),
              0);
    const std::string bin = "'" + qxtest::binaryPath() + "'";
    // Runs inside MOD so that the exports land there, with empty input so that a question cannot
    // hang the test.
    ASSERT_EQ(qxtest::shell("cd '" + root.at("MOD") + "' && " + bin + " --export-all ../GAME >/dev/null </dev/null"), 0);
    // A name that must be escaped in the page's addresses still shows its picture.
    root.write("MOD/odd #1 %20 ?&.BMP", root.read("MOD/SPRIT000/SP00-001.BMP"));
    // A tracker's module beside the exports: the page gives its facts.
    const std::string module = qxtest::realInput("pachi-data", "usr/share/pachi/music/stage1.s3m");
    // Has to come after the export and before --gallery, which lists what the folder holds when it
    // runs.
    ASSERT_EQ(qxtest::shell("cp '" + module + "' '" + root.at("MOD/STAGE1.S3M") + "'"), 0);
    ASSERT_EQ(qxtest::shell("cd '" + root.path() + "' && " + bin + " --gallery MOD >/dev/null </dev/null"), 0);
    const std::string page = root.readText("MOD/INDEX.HTML");
    EXPECT_NE(page.find("<h3>STAGE1.S3M</h3><dl><dt>Title</dt>"), std::string::npos);
    // The script's exit status carries the browser's verdict, so anything but 0 fails the test.
    EXPECT_EQ(qxtest::shell("/usr/bin/python3 '" QORVEX_SOURCE_DIR "/tests/driver/gallery_browser.py' '" + root.at("MOD") + "'"),
              0);
}

}  // namespace
