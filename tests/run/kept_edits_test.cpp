// An export over files that differ from what it writes now (a modder's edits): kept aside until the
// run's end, which asks once; No keeps the edits, Yes keeps each as NAME.BAK. A batch job never asks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>

#include "run/state.h"
#include "tests/sound_music/sound_fixtures.h"
#include "tests/support/harness.h"

namespace {

using qxtest::Bytes;
using qxtest::Harness;

// A bank of three sounds; its export writes SOUND001/SOUND0.WAV to SOUND2.WAV and SNDLIST.TXT.
Bytes threeSounds() {
    // The ranges adjoin without overlap: 10 samples each from 4, 14 and 24, which together use the
    // 30 samples of the ramp.
    return qxtest::sound::bank("SFX", qxtest::sound::ramp(30, 1), {{"A", 4, 10}, {"B", 14, 10}, {"C", 24, 10}});
}

// In sorted order, because the tests compare this list directly with what the folder listing
// gives. The bank itself is in it, as an export leaves it in place.
const std::vector<std::string> kExported = {"SOUND001/SNDLIST.TXT", "SOUND001/SOUND0.WAV", "SOUND001/SOUND1.WAV",
                                            "SOUND001/SOUND2.WAV", "SOUNDS.001"};

// No line end follows the question, so in the expected outputs the closing message comes right
// after it on the same line.
const char* const kQuestion = "Replace them, keeping each older file as NAME.BAK, Y/N? ";

// A folder exported once, with the list and the second sound then edited.
struct EditedExport {
    // The folder lives in the harness, so a later run through h sees the edits made by the
    // constructor.
    Harness h;
    // The second sound and the list as the first export wrote them, read before the edits: what a
    // replaced file must hold again.
    Bytes wav1;
    std::string list;
    EditedExport() {
        h.dir.write("SOUNDS.001", threeSounds());
        // An ASSERT returns from its function and cannot be used in a constructor, so a failed
        // export is only recorded here and the setup goes on.
        EXPECT_EQ(h.run("SOUNDS.001"), 0) << h.output();
        wav1 = h.dir.read("SOUND001/SOUND1.WAV");
        list = h.dir.readText("SOUND001/SNDLIST.TXT");
        h.dir.writeText("SOUND001/SNDLIST.TXT", "SOUNDS.001\r\n  0 :(*) <EDITED>\r\n");
        // Differs in length as well as content: a sound of 10 samples exports as 44 + 8 * 10 = 124
        // bytes.
        h.dir.write("SOUND001/SOUND1.WAV", Bytes(44, 7));
    }
};

// Sets an environment variable for one test.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = ::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    // A variable that was absent is removed again rather than left empty, so later tests find the
    // environment as it was.
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept: the name must outlive this object, as a literal or constant does.
    const char* name_;
    std::optional<std::string> old_;
};

struct AnswerCase {
    // Becomes the last part of the test's name, so letters, digits and underscores only.
    const char* name;
    std::string keyboard;
    bool replaced;
};

// The parameterized cases register as Answers/ExportOverEdits, apart from the plain tests below
// that use the same suite name.
class ExportOverEdits : public testing::TestWithParam<AnswerCase> {};

TEST_P(ExportOverEdits, AsksOnceAndKeepsTheEditsUnlessYes) {
    const AnswerCase& c = GetParam();
    EditedExport e;
    // Planted so that both outcomes show: Yes must overwrite this backup, No must leave it alone.
    e.h.dir.writeText("SOUND001/SOUND1.WAV.BAK", "an older backup");
    ASSERT_EQ(e.h.run("SOUNDS.001", c.keyboard), 0) << e.h.output();
    // The sounds come before the list here, unlike in the sorted kExported.
    const std::string shown = "SOUND001/SOUND1.WAV, SOUND001/SNDLIST.TXT";  // in the order written
    const std::string after = c.replaced ? "Replaced; each older file is kept beside it as NAME.BAK.\r\n"
                                         : "Kept as they were, not replaced: " + shown + ".\r\n";
    EXPECT_EQ(e.h.output(),
              "Exporting 3  sounds...\r\nFiles that differ from what this export writes: " + shown + ".\r\n" + kQuestion + after);
    std::vector<std::string> files = kExported;
    // Expected with either answer, since the test planted it; the list's backup exists only after
    // Yes.
    files.push_back("SOUND001/SOUND1.WAV.BAK");
    if (c.replaced) files.push_back("SOUND001/SNDLIST.TXT.BAK");
    // The appended names belong in the middle: SOUND1.WAV.BAK sorts between SOUND1.WAV and
    // SOUND2.WAV.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(e.h.dir.files(), files) << "no staged file left";
    if (c.replaced) {
        EXPECT_EQ(e.h.dir.read("SOUND001/SOUND1.WAV"), e.wav1);
        EXPECT_EQ(e.h.dir.read("SOUND001/SOUND1.WAV.BAK"), Bytes(44, 7)) << "the older .BAK replaced";
        EXPECT_EQ(e.h.dir.readText("SOUND001/SNDLIST.TXT"), e.list);
        EXPECT_EQ(e.h.dir.readText("SOUND001/SNDLIST.TXT.BAK"), "SOUNDS.001\r\n  0 :(*) <EDITED>\r\n");
    } else {
        EXPECT_EQ(e.h.dir.read("SOUND001/SOUND1.WAV"), Bytes(44, 7));
        EXPECT_EQ(e.h.dir.readText("SOUND001/SNDLIST.TXT"), "SOUNDS.001\r\n  0 :(*) <EDITED>\r\n");
        EXPECT_EQ(e.h.dir.readText("SOUND001/SOUND1.WAV.BAK"), "an older backup");
    }
}

// An empty line and the end of input both count as No, so only an explicit answer replaces
// anything. The Yes case also shows that a small y is taken.
INSTANTIATE_TEST_SUITE_P(Answers, ExportOverEdits,
                         testing::Values(AnswerCase{"No", "N\n", false}, AnswerCase{"JustEnter", "\n", false},
                                         AnswerCase{"InputEnded", "", false}, AnswerCase{"Yes", "y\n", true}),
                         [](const testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

// The files not edited are written again as ever; same bytes ask nothing.
TEST(ExportOverEdits, AnExportAsItWasAsksNothing) {
    Harness h;
    h.dir.write("SOUNDS.001", threeSounds());
    ASSERT_EQ(h.run("SOUNDS.001"), 0);
    const Bytes wav0 = h.dir.read("SOUND001/SOUND0.WAV");
    ASSERT_EQ(h.run("SOUNDS.001"), 0);
    // The output is that of the second run alone: no list of files, no question, no closing
    // message.
    EXPECT_EQ(h.output(), "Exporting 3  sounds...\r\n");
    EXPECT_EQ(h.dir.files(), kExported);
    EXPECT_EQ(h.dir.read("SOUND001/SOUND0.WAV"), wav0);
}

// The question names a few files, then how many more.
TEST(ExportOverEdits, ManyFilesAreNamedAFewThenCounted) {
    std::vector<qxtest::sound::Entry> entries;
    // Eight sounds of one sample each, at 4 to 11.
    for (int k = 0; k < 8; ++k) entries.push_back({"S", 4 + k, 1});
    Harness h;
    h.dir.write("SOUNDS.001", qxtest::sound::bank("SFX", qxtest::sound::ramp(12, 2), entries));
    ASSERT_EQ(h.run("SOUNDS.001"), 0);
    // Three bytes can match no exported sound, which has a 44-byte header. The list stays
    // unedited, so exactly eight files differ.
    for (int k = 0; k < 8; ++k) h.dir.write("SOUND001/SOUND" + std::to_string(k) + ".WAV", Bytes(3, 1));
    ASSERT_EQ(h.run("SOUNDS.001", "N\n"), 0);
    // Five names and "3 more" make the eight; the closing message then names all of them, so the
    // user learns every file that was kept.
    EXPECT_EQ(h.output(),
              "Exporting 8  sounds...\r\nFiles that differ from what this export writes: SOUND001/SOUND0.WAV, "
              "SOUND001/SOUND1.WAV, SOUND001/SOUND2.WAV, SOUND001/SOUND3.WAV, SOUND001/SOUND4.WAV and 3 more.\r\n" +
                  std::string(kQuestion) +
                  "Kept as they were, not replaced: SOUND001/SOUND0.WAV, SOUND001/SOUND1.WAV, SOUND001/SOUND2.WAV, "
                  "SOUND001/SOUND3.WAV, SOUND001/SOUND4.WAV, SOUND001/SOUND5.WAV, SOUND001/SOUND6.WAV, "
                  "SOUND001/SOUND7.WAV.\r\n");
    for (int k = 0; k < 8; ++k) EXPECT_EQ(h.dir.read("SOUND001/SOUND" + std::to_string(k) + ".WAV"), Bytes(3, 1));
}

struct JobCase {
    const char* name;
    const char* replaceEdits;  // the variable's value, nullptr for none
    bool replaced;
};

class ExportOverEditsInABatchJob : public testing::TestWithParam<JobCase> {};

// No question, whatever the keyboard holds: the variable decides.
TEST_P(ExportOverEditsInABatchJob, AsksNothingAndFollowsTheVariable) {
    const JobCase& c = GetParam();
    EditedExport e;
    ScopedVariable job(qx::kBatchJobVariable, "1");
    // Optional, so that the variable is set only for cases that give a value, yet stays set until
    // the test ends.
    std::optional<ScopedVariable> replace;
    if (c.replaceEdits) replace.emplace(qx::kReplaceEditsVariable, c.replaceEdits);
    // The waiting Y would replace the files if it were read, so the Absent and Zero cases fail
    // should a question be asked.
    ASSERT_EQ(e.h.run("SOUNDS.001", "Y\nY\n"), 0) << e.h.output();
    EXPECT_EQ(e.h.output(), std::string("Exporting 3  sounds...\r\n") +
                                (c.replaced ? "Replaced; each older file is kept beside it as NAME.BAK.\r\n"
                                            : "Kept as they were, not replaced: SOUND001/SOUND1.WAV, SOUND001/SNDLIST.TXT.\r\n"));
    EXPECT_EQ(e.h.dir.read("SOUND001/SOUND1.WAV"), c.replaced ? e.wav1 : Bytes(44, 7));
    // No backup is planted here, so one exists only if this run made it.
    EXPECT_EQ(e.h.dir.exists("SOUND001/SOUND1.WAV.BAK"), c.replaced);
}

// A value of 0 acts like no variable at all.
INSTANTIATE_TEST_SUITE_P(Variable, ExportOverEditsInABatchJob,
                         testing::Values(JobCase{"Absent", nullptr, false}, JobCase{"Zero", "0", false},
                                         JobCase{"One", "1", true}),
                         [](const testing::TestParamInfo<JobCase>& p) { return std::string(p.param.name); });

// What a run writes twice is its own: the second replaces the first without a question; the files
// kept are not reported as created.
TEST(ExportOverEdits, AFileWrittenTwiceByOneRunIsItsOwn) {
    Harness h;
    h.dir.writeText("EDITED.TXT", "the modder's");
    // With an empty keyboard, the question finish asks meets the end of input, which counts as No.
    qx::RunState& st = h.state("");
    for (const char* text : {"first", "second"}) {
        st.createAndOpen("OWN.TXT", qx::kOutSlot).write(0, qxtest::text(text));
        st.close(qx::kOutSlot);
    }
    st.createAndOpen("EDITED.TXT", qx::kOutSlot).write(0, qxtest::text("new"));
    st.close(qx::kOutSlot);
    st.finish(true);
    EXPECT_EQ(h.dir.readText("OWN.TXT"), "second");
    EXPECT_EQ(h.dir.readText("EDITED.TXT"), "the modder's");
    // Listed once although written twice.
    EXPECT_EQ(st.created, std::vector<std::string>{h.dir.at("OWN.TXT")});
    EXPECT_EQ(st.keptEdits, std::vector<std::string>{h.dir.at("EDITED.TXT")});
    EXPECT_EQ(h.stateOutput(), "Files that differ from what this export writes: EDITED.TXT.\r\n" + std::string(kQuestion) +
                                   "Kept as they were, not replaced: EDITED.TXT.\r\n");
}

// An error end keeps every older file and leaves no staged file.
TEST(ExportOverEdits, AnErrorEndAsksNothing) {
    Harness h;
    h.dir.writeText("EDITED.TXT", "the modder's");
    // A Y is ready, so a question asked by mistake would replace the file and fail the checks
    // below.
    qx::RunState& st = h.state("Y\n");
    st.createAndOpen("EDITED.TXT", qx::kOutSlot).write(0, qxtest::text("new"));
    st.close(qx::kOutSlot);
    st.finish(false);
    // The single name rules out a staged file and a .BAK alike.
    EXPECT_EQ(h.dir.files(), std::vector<std::string>{"EDITED.TXT"});
    EXPECT_EQ(h.dir.readText("EDITED.TXT"), "the modder's");
    EXPECT_EQ(h.stateOutput(), "");
}

}  // namespace
