// Sound bank export: exact WAV files (header, every sample byte 8 times), the list with the bank's
// name first, signatures, names without a 0 byte, long entries, and a table outside the file.
#include <gtest/gtest.h>

#include "tests/sound_music/sound_fixtures.h"

namespace {

using namespace qxtest::sound;
using qxtest::Harness;

// Twelve entries: samples, none, an empty sound, a 12-character name, a 40000-byte sound, and
// numbers from 10 on. Sample bytes stand in another order than the table's.
struct ExportBank {
    // The whole bank as it is written to disk, before a test alters any byte.
    Bytes file;
    std::vector<Bytes> sounds;  // by entry; empty for an entry without samples
};

// The signature has to be three characters long: with the 0x1A after it the samples begin at byte
// 4, and the offsets below are counted from there.
ExportBank exportBank(const std::string& signature) {
    ExportBank b;
    const Bytes jump = ramp(300, 1), twelve = ramp(5, 2), longOne = ramp(40000, 3), ten = ramp(2, 4), nine = ramp(1, 5);
    // The offsets in the table follow from this order. The 5 bytes of twelve come first, so jump
    // stands at 4 + 5 = 9, longOne at 9 + 300 = 309, nine at 40309 and ten at 40310.
    const Bytes samples = cat({twelve, jump, longOne, nine, ten});
    const int32_t at = 4;
    // The sign of the offset, not the length, tells whether an entry has samples: GONE and ELEVEN
    // have lengths but no samples, while EMPTY has length 0 at a valid offset and still counts as
    // a sound.
    const std::vector<Entry> entries = {{"JUMP", at + 5, 300},
                                        {"GONE", -1000, 55},
                                        {"EMPTY", at, 0},
                                        {"TWELVECHARSX", at, 5},
                                        {"LONG", at + 305, 40000},
                                        {"S5", -1, 0},
                                        {"S6", -2, 7},
                                        {"S7", -3, 8},
                                        {"S8", -4, 9},
                                        {"S9", at + 40305, 1},
                                        {"TEN", at + 40306, 2},
                                        {"ELEVEN", -70000, 65535}};
    b.file = bank(signature, samples, entries);
    // GONE and EMPTY both hold an empty value here, so this list alone cannot tell them apart; the
    // test names the entries that get a WAV.
    b.sounds = {jump, {}, {}, twelve, longOne, {}, {}, {}, {}, nine, ten, {}};
    return b;
}

// The star marks an offset of 0 or more. Numbers are padded to three places, and the 12-character
// name ends at its field's end without running into the offset bytes.
const char* const kExportList =
    "SOUNDS.001\r\n"
    "  0 :(*) <JUMP>\r\n"
    "  1 :( ) <GONE>\r\n"
    "  2 :(*) <EMPTY>\r\n"
    "  3 :(*) <TWELVECHARSX>\r\n"
    "  4 :(*) <LONG>\r\n"
    "  5 :( ) <S5>\r\n"
    "  6 :( ) <S6>\r\n"
    "  7 :( ) <S7>\r\n"
    "  8 :( ) <S8>\r\n"
    "  9 :(*) <S9>\r\n"
    " 10 :(*) <TEN>\r\n"
    " 11 :( ) <ELEVEN>\r\n";

TEST(SoundExport, WritesEverySoundAndTheListExactly) {
    const ExportBank b = exportBank("SFX");
    Harness h;
    h.dir.write("SOUNDS.001", b.file);
    ASSERT_EQ(h.run("SOUNDS.001"), 0);
    EXPECT_EQ(h.output(), "Creating directory SOUND001...\r\nExporting 12  sounds...\r\n");
    EXPECT_EQ(h.dir.readText("SOUND001/SNDLIST.TXT"), kExportList);
    // The comparison is exact and in character order, so SOUND10 comes before SOUND2. WAVs keep
    // their entry's number, which leaves gaps for the entries without samples.
    const std::vector<std::string> files = {"SOUND001/SNDLIST.TXT", "SOUND001/SOUND0.WAV", "SOUND001/SOUND10.WAV",
                                            "SOUND001/SOUND2.WAV",  "SOUND001/SOUND3.WAV", "SOUND001/SOUND4.WAV",
                                            "SOUND001/SOUND9.WAV",  "SOUNDS.001"};
    EXPECT_EQ(h.dir.files(), files);
    for (int i : {0, 2, 3, 4, 9, 10})
        EXPECT_EQ(h.dir.read("SOUND001/SOUND" + std::to_string(i) + ".WAV"), exportWav(b.sounds[static_cast<size_t>(i)])) << i;
    // The empty sound: a header with the sizes 36 and 0.
    EXPECT_EQ(h.dir.read("SOUND001/SOUND2.WAV"), cat({text("RIFF"), le32(36), text("WAVEfmt "), le32(16), le16(1), le16(2),
                                                      le32(22050), le32(88200), le16(4), le16(16), text("data"), le32(0)}));
    // 40000 samples, read unsigned: 320000 data bytes.
    EXPECT_EQ(h.dir.read("SOUND001/SOUND4.WAV").size(), 44u + 320000u);
}

struct SignatureCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* signature;
    // What is typed at the question; an empty string gives no answer, which counts as declining.
    const char* keyboard;
    bool exported;
    const char* output;
};

class SoundExportSignature : public testing::TestWithParam<SignatureCase> {};

// No line end follows the question, and typed input is not part of the output, so after a yes the
// next message continues on the same line.
const char* const kQuestion = "This file does not appear to be a sounds file!\r\nContinue anyway? (Y/N)? ";
const char* const kExported = "Creating directory SOUND001...\r\nExporting 12  sounds...\r\n";

TEST_P(SoundExportSignature, AsksOnlyWithoutTheSignature) {
    const SignatureCase& c = GetParam();
    Harness h;
    h.dir.write("SOUNDS.001", exportBank(c.signature).file);
    EXPECT_EQ(h.run("SOUNDS.001", c.keyboard), c.exported ? 0 : 1);  // declining converts nothing
    EXPECT_EQ(h.output(), c.output);
    EXPECT_EQ(h.dir.exists("SOUND001/SNDLIST.TXT"), c.exported);
    if (!c.exported) {
        EXPECT_EQ(h.dir.files(), std::vector<std::string>{"SOUNDS.001"});
    }
}

// The accepted answer spells out both messages in one literal, because kQuestion and kExported are
// pointers and cannot be joined with +.
INSTANTIATE_TEST_SUITE_P(Cases, SoundExportSignature,
                         testing::Values(SignatureCase{"LowerCase", "sfx", "", true, kExported},
                                         SignatureCase{"MixedCase", "SfX", "", true, kExported},
                                         SignatureCase{"OtherAnsweredYes", "XYZ", "y\n", true,
                                                       "This file does not appear to be a sounds file!\r\nContinue anyway? "
                                                       "(Y/N)? Creating directory SOUND001...\r\nExporting 12  sounds...\r\n"},
                                         SignatureCase{"OtherAnsweredNo", "XYZ", "n\n", false, kQuestion},
                                         SignatureCase{"OtherNoAnswer", "XYZ", "", false, kQuestion}),
                         [](const testing::TestParamInfo<SignatureCase>& p) { return std::string(p.param.name); });

TEST(SoundExport, ATableBeyondTheEndIsAnError) {
    Bytes file = exportBank("SFX").file;
    const size_t n = file.size();
    // The offset is the last four bytes, lowest first. It was 4 + 40308 = 40312, whose upper two
    // bytes are 0, so this makes it 65535, while the file has only 40312 + 12 * 18 + 4 = 40532
    // bytes.
    file[n - 4] = 0xFF, file[n - 3] = 0xFF;  // the table offset far beyond the file
    Harness h;
    h.dir.write("SOUNDS.001", file);
    EXPECT_EQ(h.run("SOUNDS.001"), 1);
    EXPECT_EQ(h.output(), "Unknown error! Operation terminated.\r\nSound table beyond the end of the bank\r\n? ");
    // The table is checked before the folder is made, so a bad bank leaves nothing behind.
    EXPECT_EQ(h.dir.files(), std::vector<std::string>{"SOUNDS.001"});
}

}  // namespace
