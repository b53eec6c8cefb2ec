// What every output goes through, whatever the route: names that stay in the current folder, links
// replaced and never written through, read-only files kept, and layouts that would write far more
// than their input refused before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "platform/platform.h"
#include "driver/router.h"
#include "tests/screens_fonts/fullscreen_fixtures.h"
#include "tests/sound_music/sound_fixtures.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
using qxtest::Bytes;
using qxtest::cat;
using qxtest::Harness;
using qxtest::le16;
using qxtest::le32;

// A run of the program in the folder GAME of dir, so that a name climbing out would reach dir itself.
int runInGame(const qxtest::TempDir& dir, const std::string& tail, std::string& output, const std::string& keyboard = "\n") {
    std::istringstream in(keyboard);
    std::ostringstream out;
    qx::Platform platform{qx::HostFs(dir.at("GAME")), qx::ConsoleIo{&in, &out, false}, qx::Clock{}};
    const int status = qx::runProgram(platform, tail);
    output = out.str();
    return status;
}

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// ---- Names -----------------------------------------------------------------------------------------

struct DroppedNameCase {
    const char* name;
    std::string file;   // the game file dropped, in GAME
    std::string shown;  // the folder name the refusal shows
};

class DroppedNameForAFolder : public testing::TestWithParam<DroppedNameCase> {};

// The font and movie exports name their folder after the dropped file less its last four characters.
TEST_P(DroppedNameForAFolder, IsRefusedBeforeAnythingIsWritten) {
    const DroppedNameCase& c = GetParam();
    qxtest::TempDir dir;
    dir.write("GAME/" + c.file, Bytes(100, 0));
    dir.write("GAME/FONT.PAL", Bytes(768, 0));
    dir.write("LIST.TXT", qxtest::text("a file of the parent folder"));
    const std::vector<std::string> before = dir.files();
    std::string output;
    EXPECT_EQ(runInGame(dir, c.file, output), 1);
    EXPECT_TRUE(endsWith(output, "The name " + c.shown + " cannot be used for a folder!\r\n? ")) << output;
    EXPECT_EQ(dir.files(), before) << "nothing written, in GAME or above it";
    EXPECT_EQ(dir.readText("LIST.TXT"), "a file of the parent folder");
}

INSTANTIATE_TEST_SUITE_P(Cases, DroppedNameForAFolder,
                         testing::Values(DroppedNameCase{"FontIntoTheParentFolder", "...0FN", ".."},
                                         DroppedNameCase{"FontIntoTheCurrentFolder", "..0FN", "."},
                                         DroppedNameCase{"MovieIntoTheParentFolder", "...0SC", ".."},
                                         DroppedNameCase{"MovieIntoTheCurrentFolder", "..0SC", "."},
                                         DroppedNameCase{"FontWithAControlByte", "FONT\x01.0FN", "FONT?"},
                                         DroppedNameCase{"MovieWithAnEscape", "M\x1B[2J.0SC", "M?[2J"},
                                         DroppedNameCase{"FontNamedAfterADevice", "CON.0FN", "CON"},
                                         DroppedNameCase{"MovieNamedAfterADevice", "lpt1.0SC", "LPT1"}),
                         [](const testing::TestParamInfo<DroppedNameCase>& p) { return std::string(p.param.name); });

// A game file an import names after the dropped file: a control byte in that name stops the run
// before anything is written.
TEST(DroppedNameForAFile, WithAControlByteIsRefused) {
    Harness h;
    const std::string name = "Z\x07\x1B[2J.BMP";
    h.dir.write(name, qxtest::bmp8(320, 200, qxtest::tableFor(qxtest::testVgaPalette(2)), Bytes(64000, 7)));
    EXPECT_EQ(h.run(name, "\n"), 1);
    EXPECT_EQ(h.output(), "Creating simple movie file...\r\nThe name Z??[2J.0SC cannot be used for a file!\r\n? ");
    EXPECT_EQ(h.dir.files(), std::vector<std::string>{name});
}

// A name of 251 characters and its four-character extension: the longest the host takes, staged
// under a short name of its own.
TEST(LongNames, AGameFileOf255CharactersIsWritten) {
    Harness h;
    const std::string stem(251, 'Z');
    const Bytes px(320 * 200, 7);
    h.dir.write(stem + ".BMP", qxtest::bmp8(320, 200, qxtest::tableFor(qxtest::testVgaPalette(2)), px));
    ASSERT_EQ(h.run(stem + ".BMP", "\n"), 0) << h.output();
    EXPECT_TRUE(h.dir.exists(stem + ".0SC"));
    EXPECT_EQ(h.dir.files().size(), 2u);
}

// ---- Links -------------------------------------------------------------------------------------------

// An export into a folder where links stand for its files: each link is replaced by the file, and
// what the links pointed at stays as it was.
TEST(PlantedLinks, AnExportReplacesThemAndNeverWritesThroughThem) {
    Harness h;
    const Bytes samples = qxtest::sound::ramp(10, 1);
    h.dir.write("SOUNDS.001", qxtest::sound::bank("SFX", samples, {{"A", 4, 10}}));
    h.dir.writeText("OUTSIDE.TXT", "outside");
    fs::create_directory(h.dir.at("SOUND001"));
    fs::create_symlink("../OUTSIDE.TXT", h.dir.at("SOUND001/SNDLIST.TXT"));
    fs::create_symlink("../OUTSIDE.TXT", h.dir.at("SOUND001/SOUND0.WAV"));
    ASSERT_EQ(h.run("SOUNDS.001"), 0) << h.output();
    EXPECT_EQ(h.dir.readText("OUTSIDE.TXT"), "outside");
    for (const char* file : {"SOUND001/SNDLIST.TXT", "SOUND001/SOUND0.WAV"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(h.dir.at(file)))) << file << " is no link now";
    EXPECT_EQ(h.dir.readText("SOUND001/SNDLIST.TXT"), "SOUNDS.001\r\n  0 :(*) <A>\r\n");
    EXPECT_EQ(h.dir.read("SOUND001/SOUND0.WAV").size(), 44u + 80u);
}

// ---- Read-only files ---------------------------------------------------------------------------------

void makeReadOnly(const std::string& path) { ::chmod(path.c_str(), 0444); }
bool isReadOnly(const std::string& path) { return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none; }

TEST(ReadOnly, AGameFileMarkedSoIsNotReplaced) {
    Harness h;
    h.dir.write("ZMOVIE.BMP", qxtest::bmp8(320, 200, qxtest::tableFor(qxtest::testVgaPalette(1)), Bytes(64000, 3)));
    h.dir.writeText("ZMOVIE.0SC", "the older movie");
    makeReadOnly(h.dir.at("ZMOVIE.0SC"));
    EXPECT_EQ(h.run("ZMOVIE.BMP", "\n"), 1);
    EXPECT_EQ(h.output(), "Creating simple movie file...\r\nFile ZMOVIE.0SC is read-only!\r\n? ");
    EXPECT_EQ(h.dir.readText("ZMOVIE.0SC"), "the older movie");
    EXPECT_TRUE(isReadOnly(h.dir.at("ZMOVIE.0SC"))) << "the mark stays";
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"ZMOVIE.0SC", "ZMOVIE.BMP"}));
}

TEST(ReadOnly, AnExportsFileMarkedSoIsNotReplaced) {
    Harness h;
    h.dir.write("SOUNDS.001", qxtest::sound::bank("SFX", qxtest::sound::ramp(10, 1), {{"A", 4, 10}}));
    h.dir.writeText("SOUND001/SOUND0.WAV", "the older sound");
    makeReadOnly(h.dir.at("SOUND001/SOUND0.WAV"));
    EXPECT_EQ(h.run("SOUNDS.001"), 1);
    EXPECT_EQ(h.output(), "Exporting 1  sounds...\r\nFile SOUND0.WAV is read-only!\r\n? ");
    EXPECT_EQ(h.dir.readText("SOUND001/SOUND0.WAV"), "the older sound");
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"SOUND001/SOUND0.WAV", "SOUNDS.001"}));
}

// ---- The sound list's first line ------------------------------------------------------------------

class SoundListBankName : public testing::TestWithParam<const char*> {};

// Only a sound bank's name: no device name, no other game file of the folder.
TEST_P(SoundListBankName, RefusesANameThatIsNoSoundBank) {
    Harness h;
    const Bytes hiscores(120, 9);
    h.dir.write("HISCORES", hiscores);
    h.dir.write("SOUNDS.000", qxtest::sound::bank("sfx", {}, {}));
    h.dir.writeText("SOUND000/SNDLIST.TXT", std::string(GetParam()) + "\r\n  0 :( ) <A>\r\n");
    const std::vector<std::string> before = h.dir.files();
    EXPECT_EQ(h.run("SOUND000"), 1);
    EXPECT_EQ(
        h.output(),
        "Importing sounds...\r\nThe first line of SNDLIST.TXT must name the sound bank to build, such as SOUNDS.000!\r\n? ");
    EXPECT_EQ(h.dir.files(), before);
    EXPECT_EQ(h.dir.read("HISCORES"), hiscores);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundListBankName,
                         testing::Values("CON", "nul.000", "COM1", "LPT9.TXT", "HISCORES", "SOUNDS.BMP", "SOUND\x01.000"),
                         [](const testing::TestParamInfo<const char*>& p) { return qxtest::caseName(p.param); });

// A bank whose name holds a blank: the export's first line names it, and the import takes that line.
TEST(SoundListBankName, TheExportWritesAFirstLineItsImportTakes) {
    const Bytes file = qxtest::sound::bank("sfx", qxtest::sound::ramp(300, 4), {{"JUMP", 4, 300}});
    Harness h;
    h.dir.write("SOUNDS.000", file);
    h.dir.write("SOUNDS 1.000", file);
    ASSERT_EQ(h.run("SOUNDS 1.000"), 0);
    EXPECT_EQ(h.dir.readText("SOUND000/SNDLIST.TXT"), "SOUNDS 1.000\r\n  0 :(*) <JUMP>\r\n");
    fs::remove(h.dir.at("SOUNDS 1.000"));
    ASSERT_EQ(h.run("SOUND000"), 0) << h.output();
    EXPECT_EQ(h.dir.read("SOUNDS 1.000"), file);
}

// ---- The output bound ----------------------------------------------------------------------------

// 20000 entries on one range of 65535 samples: 425 KB that would export 10.5 GB of WAVs.
TEST(OutputBound, ASoundBankOfEntriesOnOneRangeIsRefused) {
    std::vector<qxtest::sound::Entry> entries(20000, qxtest::sound::Entry{"S", 4, 65535});
    const Bytes file = qxtest::sound::bank("SFX", Bytes(65535, 1), entries);
    Harness h;
    h.dir.write("SOUNDS.001", file);
    EXPECT_EQ(h.run("SOUNDS.001"), 1);
    const int64_t wavs = 20000 * (44 + 8 * int64_t{65535});  // header and every sample byte 8 times
    EXPECT_EQ(h.output(), "This file would make at least " + std::to_string(wavs) + " bytes of output from " +
                              std::to_string(file.size()) +
                              "!\r\nNothing was written: a conversion may make at most 1 GiB, and at most 64 times its "
                              "input's size from data used more than once.\r\n? ");
    EXPECT_EQ(h.dir.files(), std::vector<std::string>{"SOUNDS.001"});
}

// Entries past the end of the bank read as silence: as good as one range used again.
TEST(OutputBound, SoundEntriesPastTheEndCountAsRepeats) {
    std::vector<qxtest::sound::Entry> entries;
    for (int32_t k = 0; k < 2000; ++k) entries.push_back({"S", 1000000 + 65535 * k, 65535});
    Harness h;
    h.dir.write("SOUNDS.001", qxtest::sound::bank("SFX", Bytes(16, 1), entries));
    EXPECT_EQ(h.run("SOUNDS.001"), 1);
    EXPECT_EQ(h.output().substr(0, 30), "This file would make at least ");
    EXPECT_EQ(h.dir.files(), std::vector<std::string>{"SOUNDS.001"});
}

// A movie whose object table is 20000 entries on one picture: 145 KB that would write 1.3 GB of BMPs.
Bytes movieOfOnePicture(uint32_t entries) {
    const uint32_t graphics = 25;
    const uint32_t picture = graphics + 2 + 4 * entries;
    Bytes f = cat({qxtest::text("Vorlack Quembrisol"), Bytes{0x1A}, le32(graphics), le16(0), le16(7)});
    for (uint32_t k = 0; k < entries; ++k) f = cat({f, le32(picture)});
    return cat({f, qxtest::fullscreen::imageObject(320, 200, qxtest::fullscreen::picture(320, 200, 3))});
}

TEST(OutputBound, AMovieOfObjectsOnOnePictureIsRefused) {
    const Bytes file = movieOfOnePicture(20000);
    Harness h;
    h.dir.write("INTRO.0SC", file);
    EXPECT_EQ(h.run("INTRO.0SC", "\n"), 1);
    const int64_t repeats = 19999 * int64_t{1078 + 320 * 200};
    EXPECT_EQ(h.output(), "Reading movie...\r\nThis file would make at least " + std::to_string(repeats) +
                              " bytes of output from " + std::to_string(file.size()) +
                              "!\r\nNothing was written: a conversion may make at most 1 GiB, and at most 64 times its "
                              "input's size from data used more than once.\r\n? ");
    EXPECT_EQ(h.dir.files(), std::vector<std::string>{"INTRO.0SC"});
}

TEST(OutputBound, AFewObjectsOnOnePictureStillExport) {
    Harness h;
    h.dir.write("INTRO.0SC", movieOfOnePicture(3));
    ASSERT_EQ(h.run("INTRO.0SC", "\n"), 0) << h.output();
    EXPECT_EQ(h.dir.read("INTRO/SCRN000.BMP"), h.dir.read("INTRO/SCRN002.BMP"));
    EXPECT_EQ(h.dir.files().size(), 4u);
}

}  // namespace
