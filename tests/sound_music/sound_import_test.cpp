// Sound bank import: a fixture folder to exact bank bytes, round trips, the reference look-up, every
// refusal leaving the older bank as it was, and WAV files saved by sox.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/sound_music/sound_fixtures.h"
#include "tests/support/tools.h"

namespace {

using namespace qxtest::sound;
using qxtest::Harness;

// The reference SOUNDS.000: 20 sounds R0..R19 whose samples stand in the file, sound i of i + 3 bytes.
std::vector<Entry> referenceEntries() {
    // Offsets run on without gaps: R0 stands at 4 with 3 bytes, R1 at 7 with 4, R2 at 11 with 5,
    // R3 at 16 with 6 and R14 at 137 with 17. The tests below negate these numbers for sounds that
    // have no samples of their own.
    std::vector<Entry> e;
    // The first sample follows the three letters SFX and the 0x1A byte that bank() puts ahead of
    // the samples.
    int32_t at = 4;
    for (int i = 0; i < 20; ++i) {
        e.push_back({"R" + std::to_string(i), at, static_cast<uint16_t>(i + 3)});
        at += i + 3;
    }
    return e;
}

// Gives the 250 sample bytes that referenceEntries() describes. Both loops use the length i + 3 in
// the same order and have to change together, or the table would point into the wrong sounds.
Bytes referenceSamples() {
    Bytes s;
    for (int i = 0; i < 20; ++i) s = cat({s, ramp(static_cast<size_t>(i + 3), i)});
    return s;
}

// The signature is in upper case here, while the banks the import builds are expected to start
// with sfx. The reference must be accepted all the same.
Bytes reference() { return bank("SFX", referenceSamples(), referenceEntries()); }

// A folder SOUND002 with the list and WAVs; the reference in the current directory.
void writeFolder(const qxtest::TempDir& dir, const std::string& list, const std::vector<std::pair<int, Bytes>>& wavs) {
    // The folder is always SOUND002, even where a test's list names another bank, because the
    // first line of the list decides which file is built. SOUNDS.000 is not written here; a test
    // that needs it has to write it itself.
    dir.writeText("SOUND002/SNDLIST.TXT", list);
    // The key is the number in the WAV's name, not its place in the vector, so a test can leave
    // gaps: keys 0, 2 and 3 write no SOUND1.WAV.
    for (const auto& [k, wav] : wavs) dir.write("SOUND002/SOUND" + std::to_string(k) + ".WAV", wav);
}

// One bank with four kinds of entry: a sound with samples, a reference to R3, a WAV with no
// samples at all, and a name that fills its 12 bytes without a closing 0.
TEST(SoundImport, BuildsTheBankFromAFixtureFolder) {
    Harness h;
    h.dir.write("SOUNDS.000", reference());
    // R3 has no "*", so SOUND1.WAV is neither needed nor written, yet the line still uses up
    // number 1 and EMPTY belongs to SOUND2.WAV.
    writeFolder(h.dir,
                "SOUNDS.002\r\n"
                "  0 :(*) <JUMP>\r\n"
                "  1 :( ) <R3>\r\n"
                "  2 :(*) <EMPTY>\r\n"
                "  3 :(*) <TWELVECHARSX>\r\n",
                {{0, exportWav(ramp(5, 1))}, {2, exportWav({})}, {3, exportWav(ramp(3, 2))}});
    ASSERT_EQ(h.run("SOUND002"), 0);
    EXPECT_EQ(h.output(), "Importing sounds...\r\n");
    const Entry r3 = referenceEntries()[3];
    // JUMP takes bytes 4 to 8. EMPTY adds nothing, so it and TWELVECHARSX share offset 9. R3
    // carries the reference's offset 16 negated, with the reference's length 6, and puts no
    // samples in the bank.
    EXPECT_EQ(h.dir.read("SOUNDS.002"),
              bank("sfx", cat({ramp(5, 1), ramp(3, 2)}),
                   {{"JUMP", 4, 5}, {"R3", -r3.offset, r3.length}, {"EMPTY", 9, 0}, {"TWELVECHARSX", 9, 3}}));
    for (const std::string& f : h.dir.files()) EXPECT_EQ(f.find("~qx"), std::string::npos) << "a staged file left: " << f;
}

// A dropped file stands for the folder it lies in. The second form also mixes a backslash with
// lower case, so the path has to be matched to SOUND002 without regard to case.
TEST(SoundImport, TheListOrAnyWavStandsForTheFolder) {
    for (const char* drop : {"SOUND002/SNDLIST.TXT", "sound002\\sound0.wav", "SOUND002/"}) {
        Harness h;
        h.dir.write("SOUNDS.000", reference());
        writeFolder(h.dir, "SOUNDS.002\r\n  0 :(*) <JUMP>\r\n", {{0, exportWav(ramp(5, 1))}});
        ASSERT_EQ(h.run(drop), 0) << drop;
        EXPECT_EQ(h.dir.read("SOUNDS.002"), bank("sfx", ramp(5, 1), {{"JUMP", 4, 5}})) << drop;
    }
}

// Seventeen lines without "*": the first 15 take the negated reference offset, the later ones 346 less.
// A name missing from the reference is matched to sound 15 (R14) after the two messages.
TEST(SoundImport, ReferenceLookUpWithThe346Rule) {
    // The numbers are padded to three columns, as in "  9" and " 10", so the brackets stand in the
    // same place on each line. Only number 2 has a name the reference lacks.
    std::string list = "SOUNDS.002\r\n";
    for (int k = 0; k < 17; ++k)
        list += (k < 10 ? "  " : " ") + std::to_string(k) + " :( ) <" + (k == 2 ? "NOPE" : "R" + std::to_string(k)) + ">\r\n";
    Harness h;
    h.dir.write("SOUNDS.000", reference());
    writeFolder(h.dir, list, {});
    // The empty line answers the "? " that follows the message about NOPE; after it the import
    // goes on and still ends with status 0.
    ASSERT_EQ(h.run("SOUND002", "\n"), 0);
    // The message prints the whole 12-byte name field, so the four letters of NOPE are followed by
    // eight 0 bytes. They are added as a counted string because a 0 inside a plain literal would
    // end the text there.
    EXPECT_EQ(h.output(), std::string("Importing sounds...\r\nI cannot find a reference for soundNOPE") + std::string(8, '\0') +
                              "\r\nI am therefore matching it to sound 15.? ");
    const std::vector<Entry> ref = referenceEntries();
    std::vector<Entry> expected;
    // The 346 depends on the line's number, not on the entry it matched. Number 14 still gives
    // -137, number 15 gives -154 - 346 = -500 and number 16 gives -172 - 346 = -518. NOPE at
    // number 2 takes R14's offset and length, -137 and 17, but keeps its own name.
    for (int k = 0; k < 17; ++k) {
        const Entry& r = ref[static_cast<size_t>(k == 2 ? 14 : k)];
        expected.push_back({k == 2 ? "NOPE" : r.name, -r.offset - (k > 14 ? 346 : 0), r.length});
    }
    // No line has a "*", so the bank holds no samples and its table starts right after the
    // signature, at offset 4.
    EXPECT_EQ(h.dir.read("SOUNDS.002"), bank("sfx", {}, expected));
}

// Names are compared at record starts only: "XY" with ten 0 bytes stands inside a record of the
// reference, 6 bytes in, but is no record's name.
TEST(SoundImport, ReferenceNamesMatchAtRecordStartsOnly) {
    std::vector<Entry> entries = referenceEntries();
    // The offset and length must be 0 here. After ZZZZZZXY come 4 name bytes, 4 offset bytes and 2
    // length bytes, which make the ten 0 bytes. A search moving byte by byte would then find the
    // padded name XY at byte 6.
    entries[0] = {"ZZZZZZXY", 0, 0};
    Harness h;
    h.dir.write("SOUNDS.000", bank("SFX", referenceSamples(), entries));
    writeFolder(h.dir, "SOUNDS.002\r\n  0 :( ) <XY>\r\n", {});
    ASSERT_EQ(h.run("SOUND002", "\n"), 0);
    EXPECT_NE(h.output().find("I cannot find a reference for soundXY"), std::string::npos);
    // The fallback entry proves the miss: XY gets R14's offset, negated to -137, and its length
    // 17. A false match inside the first record would have given other values.
    EXPECT_EQ(h.dir.read("SOUNDS.002"), bank("sfx", {}, {{"XY", -entries[14].offset, entries[14].length}}));
}

// SOUNDS.000 in the order the import writes it: exported and imported again, it comes back byte for
// byte; its entries without samples are copied from the older file.
TEST(SoundRoundTrip, SoundsZeroComesBackByteForByte) {
    // The third sound is longer than 32767 bytes, so its length comes back right only if the
    // 16-bit field is read as unsigned.
    const Bytes a = ramp(700, 1), b = ramp(1500, 2), c = ramp(40000, 3);
    // Each offset is 4 plus the samples before it: 704 after JUMP, 2204 after BIG. EMPTY shares
    // 704 with BIG because it has no bytes. FAR and FAR2 point below 0, and their values follow no
    // reference rule, so they can come only from the older file.
    const Bytes file = bank(
        "sfx", cat({a, b, c}),
        {{"JUMP", 4, 700}, {"FAR", -123456, 999}, {"EMPTY", 704, 0}, {"BIG", 704, 1500}, {"LONG", 2204, 40000}, {"FAR2", -5, 0}});
    Harness h;
    h.dir.write("SOUNDS.000", file);
    ASSERT_EQ(h.run("SOUNDS.000"), 0);
    EXPECT_EQ(h.dir.readText("SOUND000/SNDLIST.TXT").substr(0, 12), "SOUNDS.000\r\n");
    // SOUNDS.000 has to stay in place for this second run, since the folder alone does not hold
    // the offsets of FAR and FAR2.
    ASSERT_EQ(h.run("SOUND000"), 0);
    // Only the import's own line is expected, although the same harness has run the export before.
    // No question or message may appear for the copied entries.
    EXPECT_EQ(h.output(), "Importing sounds...\r\n");
    EXPECT_EQ(h.dir.read("SOUNDS.000"), file);
}

// Another bank, whose entries without samples follow the reference rule, comes back whole.
TEST(SoundRoundTrip, AnotherBankComesBackWithTheReference) {
    const std::vector<Entry> ref = referenceEntries();
    std::vector<Entry> entries;
    Bytes samples;
    // Every third sound has samples of its own, 1, 301, 601, 901, 1201 and 1501 bytes long; the
    // others refer to the reference. Numbers 14, 16 and 17 put references on both sides of the
    // point where the 346 sets in.
    for (int k = 0; k < 18; ++k) {
        if (k % 3 == 0) {
            const Bytes s = ramp(static_cast<size_t>(100 * k + 1), k);
            // The offset is taken from the size of samples before this sound is added, so the
            // append has to come after. OWN0 stands at 4, OWN3 at 5 and OWN6 at 306.
            entries.push_back(
                {"OWN" + std::to_string(k), static_cast<int32_t>(4 + samples.size()), static_cast<uint16_t>(s.size())});
            samples = cat({samples, s});
        } else {
            const Entry& r = ref[static_cast<size_t>(k)];
            // These values must follow the import's own rule, or the trip could not come back
            // whole: number 16 becomes -172 - 346 = -518, and number 14 stays at -137.
            entries.push_back({r.name, -r.offset - (k > 14 ? 346 : 0), r.length});
        }
    }
    const Bytes file = bank("sfx", samples, entries);
    Harness h;
    h.dir.write("SOUNDS.000", reference());
    h.dir.write("SOUNDS.005", file);
    ASSERT_EQ(h.run("SOUNDS.005"), 0);
    // With the original gone, the file read at the end can only have been built from the folder
    // SOUND005 and the reference.
    std::filesystem::remove(h.dir.at("SOUNDS.005"));
    ASSERT_EQ(h.run("SOUND005"), 0);
    EXPECT_EQ(h.dir.read("SOUNDS.005"), file);
}

struct ListFormCase {
    // It also becomes the test's name in GoogleTest, which takes only letters, digits and
    // underscores there and wants each name once in the suite.
    const char* name;
    const char* list;
};

// Holds no state of its own; each test makes its own Harness, so the cases cannot affect one
// another.
class SoundListForms : public testing::TestWithParam<ListFormCase> {};

// Line ends, a byte-order mark, blanks around the bank's name, lines that do not count, and a ">"
// before the "<" all give the same bank.
TEST_P(SoundListForms, GiveTheSameBank) {
    Harness h;
    h.dir.write("SOUNDS.000", reference());
    // Both WAVs are the same in each case. A line wrongly counted or skipped would pair HOP with
    // another number and change the bank or stop the import.
    writeFolder(h.dir, GetParam().list, {{0, exportWav(ramp(5, 1))}, {1, exportWav(ramp(4, 2))}});
    ASSERT_EQ(h.run("SOUND002"), 0) << h.output();
    const Entry r3 = referenceEntries()[3];
    // JUMP takes 4 to 8, HOP 9 to 12, and R3 refers to offset 16 with length 6. The names are
    // expected in upper case even when the list has them in lower case.
    EXPECT_EQ(h.dir.read("SOUNDS.002"),
              bank("sfx", cat({ramp(5, 1), ramp(4, 2)}), {{"JUMP", 4, 5}, {"HOP", 9, 4}, {"R3", -r3.offset, r3.length}}));
}

// The Lf case also leaves out the last line end, so R3 must count without one. In CloseBeforeOpen
// a ">" replaces the first blank, which keeps the columns as they were, and the name ends at the
// first ">" after the "<", so the later "x>" adds nothing to R3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoundListForms,
    testing::Values(ListFormCase{"CrLf", "SOUNDS.002\r\n  0 :(*) <JUMP>\r\n  1 :(*) <HOP>\r\n  2 :( ) <R3>\r\n"},
                    ListFormCase{"Lf", "SOUNDS.002\n  0 :(*) <JUMP>\n  1 :(*) <HOP>\n  2 :( ) <R3>"},
                    ListFormCase{"Cr", "SOUNDS.002\r  0 :(*) <JUMP>\r  1 :(*) <HOP>\r  2 :( ) <R3>\r"},
                    ListFormCase{"ByteOrderMarkAndBlanks",
                                 "\xEF\xBB\xBF  SOUNDS.002 \t\r\n  0 :(*) <JUMP>\r\n  1 :(*) <HOP>\r\n  2 :( ) <R3>\r\n"},
                    ListFormCase{"LowerCaseLines", "sounds.002\r\n  0 :(*) <jump>\r\n  1 :(*) <hop>\r\n  2 :( ) <r3>\r\n"},
                    // Short lines, lines without a name in brackets, and a ">" with no "<" before it
                    // do not count, so SOUND1.WAV still belongs to HOP.
                    ListFormCase{"UncountedLines",
                                 "SOUNDS.002\r\n\r\n<A>\r\n  0 :(*) <JUMP>\r\nno name on this line (*)\r\n"
                                 "a long line > with < only\r\n  1 :(*) <HOP>\r\n  2 :( ) <R3>\r\n"},
                    ListFormCase{"CloseBeforeOpen", "SOUNDS.002\r\n> 0 :(*) <JUMP>\r\n  1 :(*) <HOP>\r\n> 2 :( ) <R3> x>\r\n"}),
    [](const testing::TestParamInfo<ListFormCase>& p) { return std::string(p.param.name); });

// Every refusal ends with status 1 and leaves the older bank byte for byte, with no partial file.
struct RefusalCase {
    const char* name;
    // In SelfCopyWithoutOlderBank the list names SOUNDS.000 instead, and this file is a bystander.
    // It holds a sound KEEP, which must not be found there.
    std::string bankName;  // the file the list would build
    std::string list;
    std::vector<std::pair<int, Bytes>> wavs;
    // When false, SOUNDS.000 is not written at all, so the import finds neither a reference nor an
    // older bank of that name.
    bool withReference;
    // The complete output, progress line included, compared byte for byte. It ends in the "? " of
    // the closing prompt.
    std::string output;
};

class SoundImportRefusal : public testing::TestWithParam<RefusalCase> {};

// Takes the list of files and the older bank's bytes before the run and compares both afterwards,
// so a changed bank, a new bank and a leftover file would each fail.
TEST_P(SoundImportRefusal, LeavesTheOlderBank) {
    const RefusalCase& c = GetParam();
    // Differs from reference() in samples and table, so the bank and the reference cannot be
    // mistaken for each other in the last check.
    const Bytes older = bank("SFX", ramp(9, 9), {{"R0", 4, 9}, {"KEEP", -7, 3}});
    Harness h;
    if (c.withReference) h.dir.write("SOUNDS.000", reference());
    // When the list rebuilds SOUNDS.000 and the reference is present, the reference is itself the
    // older bank. Writing older over it would remove the R1 that the self-copy case needs.
    if (c.bankName != "SOUNDS.000" || !c.withReference) h.dir.write(c.bankName, older);
    writeFolder(h.dir, c.list, c.wavs);
    const std::vector<std::string> before = h.dir.files();
    EXPECT_EQ(h.run("SOUND002"), 1);
    EXPECT_EQ(h.output(), c.output);
    EXPECT_EQ(h.dir.files(), before);
    // The same condition as for the setup above; the two have to change together, or the check
    // would compare against bytes that were never written.
    if (c.bankName != "SOUNDS.000" || !c.withReference) {
        EXPECT_EQ(h.dir.read(c.bankName), older);
    } else {
        EXPECT_EQ(h.dir.read("SOUNDS.000"), reference());
    }
}

// A well-formed file with a data chunk whose format tag, 7 for mu-law, is the one thing that sets
// it apart from PCM, so the refusal must come from the tag.
const Bytes kMuLawWav = qxtest::wav::riff(
    {qxtest::wav::chunk("fmt ", qxtest::wav::fmtBody(7, 1, 8000, 8)), qxtest::wav::chunk("data", Bytes(8, 0xFF))});
// The format is plain 16-bit PCM, so the lack of a data chunk is the only cause for refusal.
const Bytes kNoDataWav = qxtest::wav::riff({qxtest::wav::chunk("fmt ", qxtest::wav::fmtBody(1, 1, 22050, 16))});
const std::string kImporting = "Importing sounds...\r\n";
// Built from kImporting, so it must stay below it: such objects are initialised in the order they
// are defined in the file. Five cases share it, three with a path before the bank's name and two
// without a name in the first line.
const std::string kNotPlain =
    kImporting + "The first line of SNDLIST.TXT must name the sound bank to build, such as SOUNDS.000!\r\n? ";

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundImportRefusal,
    testing::Values(
        RefusalCase{"MissingWav",
                    "SOUNDS.002",
                    "SOUNDS.002\r\n  0 :(*) <JUMP>\r\n  1 :(*) <HOP>\r\n",
                    {{0, exportWav(ramp(5, 1))}},
                    true,
                    kImporting + "File error!\r\nFile SOUND002\\SOUND1.WAV does not exist!\r\n? "},
        RefusalCase{"EmptyWav",
                    "SOUNDS.002",
                    "SOUNDS.002\r\n  0 :(*) <JUMP>\r\n",
                    {{0, {}}},
                    true,
                    kImporting + "File error!\r\nFile SOUND002\\SOUND0.WAV does not exist!\r\n? "},
        RefusalCase{"MuLawWav",
                    "SOUNDS.002",
                    "SOUNDS.002\r\n  0 :(*) <JUMP>\r\n  1 :(*) <HOP>\r\n",
                    {{0, exportWav(ramp(5, 1))}, {1, kMuLawWav}},
                    true,
                    kImporting + "SOUND1.WAV is not a PCM WAV file!\r\n? "},
        RefusalCase{"WavWithoutData",
                    "SOUNDS.002",
                    "SOUNDS.002\r\n  0 :(*) <JUMP>\r\n",
                    {{0, kNoDataWav}},
                    true,
                    kImporting + "SOUND0.WAV has no sound data!\r\n? "},
        RefusalCase{"WavCutShort",
                    "SOUNDS.002",
                    "SOUNDS.002\r\n  0 :(*) <JUMP>\r\n",
                    {{0, cat({qxtest::wav::riff({qxtest::wav::chunk("fmt ", qxtest::wav::fmtBody(1, 1, 11025, 8))}), text("data"),
                              le32(5000), Bytes(3000, 128)})}},
                    true,
                    kImporting + "SOUND0.WAV is cut short: its sound data claims 5000 bytes, the file holds 3000!\r\n? "},
        RefusalCase{"WavTooLong",
                    "SOUNDS.002",
                    "SOUNDS.002\r\n  0 :(*) <JUMP>\r\n",
                    {{0, qxtest::wav::pcmWav(1, 11025, 8, Bytes(65536, 128))}},
                    true,
                    kImporting + "SOUND0.WAV is too long! A sound holds at most 65535 samples (5.9 seconds).\r\n? "},
        // The limit holds for the length at 11025: 262141 frames at 44100 give 65536 samples.
        RefusalCase{"WavTooLongAt44100",
                    "SOUNDS.002",
                    "SOUNDS.002\r\n  0 :(*) <JUMP>\r\n",
                    {{0, qxtest::wav::pcmWav(1, 44100, 8, Bytes(262141, 128))}},
                    true,
                    kImporting + "SOUND0.WAV is too long! A sound holds at most 65535 samples (5.9 seconds).\r\n? "},
        RefusalCase{"NameLongerThan12",
                    "SOUNDS.002",
                    "SOUNDS.002\r\n  0 :( ) <R1>\r\n  1 :( ) <ABCDEFGHIJKLM>\r\n",
                    {},
                    true,
                    kImporting + "Line 3 of SNDLIST.TXT: the name ABCDEFGHIJKLM is longer than 12 characters!\r\n? "},
        RefusalCase{"MissingReference",
                    "SOUNDS.002",
                    "SOUNDS.002\r\n  0 :( ) <R1>\r\n",
                    {},
                    false,
                    kImporting + "I require SOUNDS.000 to use as a sound reference! Please place it in\r\nmy directory!? "},
        RefusalCase{"ParentDirectory", "SOUNDS.002", "..\\SOUNDS.002\r\n  0 :( ) <R1>\r\n", {}, true, kNotPlain},
        RefusalCase{"DrivePath", "SOUNDS.002", "C:\\GAME\\SOUNDS.002\r\n  0 :( ) <R1>\r\n", {}, true, kNotPlain},
        RefusalCase{"SubFolder", "SOUNDS.002", "SOUND002/SOUNDS.002\r\n  0 :( ) <R1>\r\n", {}, true, kNotPlain},
        RefusalCase{"ListWithoutBankName", "SOUNDS.002", "  0 :( ) <R1>\r\n", {}, true, kNotPlain},
        RefusalCase{"BlankFirstLine", "SOUNDS.002", " \t \r\n  0 :( ) <R1>\r\n", {}, true, kNotPlain},
        // Rebuilding SOUNDS.000 itself: a line without "*" must name an older entry without samples.
        RefusalCase{"SelfCopyOfSoundWithSamples",
                    "SOUNDS.000",
                    "SOUNDS.000\r\n  0 :( ) <R1>\r\n",
                    {},
                    true,
                    kImporting +
                        "Line 2 of SNDLIST.TXT: the sound R1 has its samples in SOUNDS.000, so it needs its WAV file and "
                        "a * on its line!\r\n? "},
        RefusalCase{"SelfCopyOfUnknownSound",
                    "SOUNDS.000",
                    "SOUNDS.000\r\n  0 :( ) <NOPE>\r\n",
                    {},
                    true,
                    kImporting + "Line 2 of SNDLIST.TXT: SOUNDS.000 has no sound NOPE to copy!\r\n? "},
        RefusalCase{"SelfCopyWithoutOlderBank",
                    "SOUNDS.009",
                    "SOUNDS.000\r\n  0 :( ) <KEEP>\r\n",
                    {},
                    false,
                    kImporting + "Line 2 of SNDLIST.TXT: SOUNDS.000 has no sound KEEP to copy!\r\n? "}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// The WAV leads the import to its folder, but the names and the bank to build come only from the
// list, so nothing can be built without it.
TEST(SoundImport, AWavWithoutItsListIsAnError) {
    Harness h;
    h.dir.write("SOUNDS.000", reference());
    h.dir.write("SOUND002/SOUND0.WAV", exportWav(ramp(5, 1)));
    EXPECT_EQ(h.run("SOUND002/SOUND0.WAV"), 1);
    EXPECT_EQ(h.output(), "Importing sounds...\r\nUnknown error! Operation terminated.\r\nNo sound list\r\n? ");
    // The names are in sorted order, as files() returns them. No SOUNDS.002 appears, and the WAV
    // and the reference are still there.
    EXPECT_EQ(h.dir.files(), (std::vector<std::string>{"SOUND002/SOUND0.WAV", "SOUNDS.000"}));
}

// The partner of the two too-long refusals: 65535 is the largest value of the 16-bit length, and
// one sample more is refused.
TEST(SoundImport, ASoundOf65535SamplesFitsTheLengthField) {
    Harness h;
    h.dir.write("SOUNDS.000", reference());
    // At 44100, 262140 frames held four by four are 65535 samples.
    writeFolder(
        h.dir, "SOUNDS.002\r\n  0 :(*) <FULL>\r\n  1 :(*) <FAST>\r\n",
        {{0, qxtest::wav::pcmWav(1, 11025, 8, Bytes(65535, 0x90))}, {1, qxtest::wav::pcmWav(1, 44100, 8, Bytes(262140, 0x70))}});
    ASSERT_EQ(h.run("SOUND002"), 0);
    // Unsigned WAV samples become signed by taking off 128: 0x90 gives 0x10 and 0x70 gives 0xF0,
    // which is -16. Each sound keeps one level throughout, so joining four frames into one leaves
    // the value as it is. FAST starts at 65539, past what 16 bits hold, which the 32-bit offset
    // allows.
    EXPECT_EQ(h.dir.read("SOUNDS.002"),
              bank("sfx", cat({Bytes(65535, 0x10), Bytes(65535, 0xF0)}), {{"FULL", 4, 65535}, {"FAST", 4 + 65535, 65535}}));
}

// The list names sounds.000 although the folder is SOUND002, so the older file is both the source
// of the copies and the file replaced. R0 is not in the list and drops out. KEEP keeps -7 and 3
// unchanged, and NEW takes SOUND1.WAV because KEEP has used up number 0.
TEST(SoundImport, SelfRebuildCopiesEntriesWithoutSamples) {
    Harness h;
    h.dir.write("SOUNDS.000", bank("SFX", ramp(9, 9), {{"R0", 4, 9}, {"KEEP", -7, 3}}));
    writeFolder(h.dir, "sounds.000\r\n  0 :( ) <KEEP>\r\n  1 :(*) <NEW>\r\n", {{1, exportWav(ramp(2, 3))}});
    ASSERT_EQ(h.run("SOUND002"), 0);
    EXPECT_EQ(h.dir.read("SOUNDS.000"), bank("sfx", ramp(2, 3), {{"KEEP", -7, 3}, {"NEW", 4, 2}}));
}

// WAV files saved by sox in a folder: each entry holds sox's own conversion within a step on average,
// and none is silent: a sound only on the right channel, float files, 8 to 24 bits, 8 to 48 kHz.
TEST(SoundImport, WavsSavedBySox) {
    QX_REQUIRE_TOOL(qxtest::kSox);
    struct Form {
        const char* options;
        const char* effects;  // after the synth
    };
    const Form forms[] = {{"-b 16 -c 2 -r 44100", ""},
                          {"-b 8 -c 1 -r 8000", ""},
                          {"-b 24 -c 2 -r 48000", ""},
                          {"-b 16 -c 2 -r 44100", "remix 0 1"},  // left silent, the sound on the right
                          {"-b 32 -e floating-point -c 2 -r 48000", ""},
                          {"-b 64 -e floating-point -c 1 -r 22050", ""}};
    const size_t n = std::size(forms);
    Harness h;
    h.dir.write("SOUNDS.000", reference());
    std::string list = "SOUNDS.002\r\n";
    // Two blanks suit one-digit numbers only; from ten forms on, the columns would shift.
    for (size_t k = 0; k < n; ++k) list += "  " + std::to_string(k) + " :(*) <S" + std::to_string(k) + ">\r\n";
    h.dir.writeText("SOUND002/SNDLIST.TXT", list);
    std::vector<Bytes> expected;
    for (size_t k = 0; k < n; ++k) {
        const std::string wav = h.dir.at("SOUND002/SOUND" + std::to_string(k) + ".WAV");
        // The option -D turns sox's dither off, so the same samples come out on each run. The path
        // is in single quotes for the shell.
        ASSERT_EQ(qxtest::shell(std::string("sox -D -n ") + forms[k].options + " '" + wav + "' synth 0.3 sine 440 vol 0.8 " +
                                forms[k].effects + " 2>/dev/null"),
                  0);
        // Sox turns the same WAV into the bank's sample form, signed 8-bit mono at 11025. ref.raw
        // is written over on each turn, so it has to be read before the next one.
        ASSERT_EQ(qxtest::shell("sox -D '" + wav + "' -t raw -e signed -b 8 -c 1 -r 11025 '" + h.dir.at("ref.raw") + "'"), 0);
        expected.push_back(h.dir.read("ref.raw"));
    }
    ASSERT_EQ(h.run("SOUND002"), 0);
    const Bytes built = h.dir.read("SOUNDS.002");
    // The last four bytes of a bank hold the offset of its table.
    const size_t tableAt = qxtest::readLe32(built, built.size() - 4);
    for (size_t k = 0; k < n; ++k) {
        // A record is 18 bytes: name at 0, offset at 12, length at 16. For k = 2 the offset is
        // read at tableAt + 48. The four-byte read of the length takes in two bytes that follow,
        // which the mask removes; for the last record these belong to the closing table offset, so
        // the read stays inside the file.
        const size_t offset = qxtest::readLe32(built, tableAt + 18 * k + 12),
                     length = qxtest::readLe32(built, tableAt + 18 * k + 16) & 0xFFFF;
        // Must stop the test rather than just note a failure, because the loop below indexes built
        // with these values. A negative offset would show up here as a huge number.
        ASSERT_LE(offset + length, tableAt);
        // 0.3 seconds at 11025 are 3307.5 samples, so either rounding is accepted. The casts keep
        // a difference of -1 from wrapping round in size_t.
        EXPECT_LE(std::abs(static_cast<long>(length) - static_cast<long>(expected[k].size())), 1) << k;
        double total = 0;
        int peak = 0;
        const size_t m = std::min(length, expected[k].size());
        for (size_t i = 0; i < m; ++i) {
            // The bytes have to be read as signed: -1 and 0 are one step apart, but as unsigned
            // bytes they would be 255 apart.
            total += std::abs(static_cast<int8_t>(built[offset + i]) - static_cast<int8_t>(expected[k][i]));
            peak = std::max(peak, std::abs(static_cast<int>(static_cast<int8_t>(built[offset + i]))));
        }
        // If there were no samples to compare, 0 / 0 would give a NaN, which also fails this
        // check.
        EXPECT_LE(total / static_cast<double>(m), 1.0) << k;
        // Full level 0.8 is 102 steps; the right channel alone, averaged with silence, half of that.
        EXPECT_GE(peak, k == 3 ? 50 : 100) << k;
    }
}

}  // namespace
