// The batch planner as a table: a game folder's listing (or a manifest and what changed) in, the
// jobs and the notes out, each written as "GAME: what" with "(after GAME: what)" for a job that
// waits.
#include <gtest/gtest.h>

#include <set>

#include "driver/batch_plan.h"

namespace {

// Turns a plan into lines that one vector comparison can check: the jobs in plan order, then the
// notes, so in an expected list a note never stands before a job even when its game file comes
// earlier in the input. Notes carry " = " and their status, which keeps them apart from jobs. The
// tests below compare whole lists, so an extra job, a lost note or a changed order fails as well.
std::vector<std::string> shown(const qx::BatchPlan& plan) {
    std::vector<std::string> out;
    for (const qx::Job& j : plan.jobs) {
        std::string s = j.game + ": " + j.what;
        // The wait is an index into plan.jobs, and a negative one means no wait. 0 is a real
        // index, hence >= and not >. Writing out the job it points to, rather than the number,
        // makes a wrong index show as a wrong name: in the first case below LEVEL1.003's map holds
        // 1, BLOCKS.003's tileset, while 0 would print BLOCKS.002.
        if (j.after >= 0) {
            const qx::Job& a = plan.jobs[static_cast<size_t>(j.after)];
            s += " (after " + a.game + ": " + a.what + ")";
        }
        out.push_back(s);
    }
    for (const qx::Note& n : plan.notes) out.push_back(n.game + ": " + n.what + " = " + n.status);
    return out;
}

// Runs planExportAll on listings held in memory; a file is just a name and a size here, so no game
// folder is needed. A file that gets neither job nor note is checked by its absence from the
// expected list.
TEST(ExportAllPlan, EveryGameFileGetsItsRowsJobsInTheFoldersOrder) {
    struct Case {
        const char* name;
        std::vector<qx::GameFolderFile> files;
        std::vector<std::string> plan;
    };
    // Shared by several cases, so that the level is the same file with and without its tileset and
    // only the listing around it differs.
    const qx::GameFolderFile blocks3{"BLOCKS.003", 9000}, level3{"LEVEL1.003", 20000}, sprites3{"SPRITES.003", 4000};
    // A level gives four jobs, and only the map job may wait; image, mask and segments can start
    // at once. The number after the dot pairs level and tileset, so BLOCKS.002 is passed over for
    // LEVEL1.003. Being left out has two forms: BLOCKS.004 with 9 bytes vanishes silently, whereas
    // LEVEL1.0;3 leaves a note with the reason.
    const Case cases[] = {
        {"a level waits for its own number's tileset for its map only",
         {{"BLOCKS.002", 9000}, blocks3, level3},
         {"BLOCKS.002: tileset", "BLOCKS.003: tileset", "LEVEL1.003: level image", "LEVEL1.003: level mask",
          "LEVEL1.003: level segments", "LEVEL1.003: level map (after BLOCKS.003: tileset)"}},
        {"a level without its tileset waits for nothing",
         {level3},
         {"LEVEL1.003: level image", "LEVEL1.003: level mask", "LEVEL1.003: level segments", "LEVEL1.003: level map"}},
        {"companion files, imports' files and files too short get no job",
         {{"FONT.PAL", 768}, {"font.pal", 768}, {"BLOCKS03.BMP", 5000}, {"NOTES.TXT", 50}, {"BLOCKS.004", 9}, sprites3},
         {"SPRITES.003: sprites"}},
        {"the fonts' palette is a companion, the in-level font is not",
         {{"FONTS.000", 3000}, {"FONT.PAL", 768}},
         {"FONTS.000: in-level font"}},
        {"the high scores and the music get their text and S3M; an S3M is a source, no game file",
         {{"HISCORES", 300}, {"SONG.PSM", 4000}, {"SONG.S3M", 4000}, {"MAKEPAL", 300}},
         {"HISCORES: high scores", "SONG.PSM: music"}},
        {"a name that is no plain file name is left out, said why",
         {{"LEVEL1.0;3", 20000}, {"PANEL.0 0", 2000}},
         {"LEVEL1.0;3: level = skipped: not a plain file name", "PANEL.0 0: status panel = skipped: not a plain file name"}},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(qx::planExportAll(c.files)), c.plan) << c.name;
}

TEST(BuildAllPlan, TheImportChangedSinceTheLastBuildRebuildsAndTheRestIsUpToDate) {
    using qx::ManifestEntry;
    using qx::SourceState;
    // Each import is a flag for whether it makes the whole game file, the drop's name and its
    // sources. The sources stay empty because the planner learns their state from the facts
    // callback. LEVEL1.003 mixes parts with a whole import and LEVEL1.004 has a part only, which
    // decides what can be done when the game file is missing or the build is forced.
    const std::vector<ManifestEntry> entries = {
        {"BLOCKS.003", {{true, "BLOCKS03", {}}}},
        {"LEVEL1.003", {{false, "LMASK103.BMP", {}}, {true, "LEVEL103", {}}, {false, "LEVEL103.TMX", {}}}},
        {"SPRITES.003", {{true, "SPRIT003", {}}}},
        {"LEVEL1.004", {{false, "LMASK104.BMP", {}}}},
    };
    struct Case {
        const char* name;
        std::set<std::string> missingGames;  // game files not in the current folder
        std::set<std::string> changed;       // drops whose sources changed since the last build
        std::set<std::string> byHand;        // game files changed since the last build, not by it
        std::string missingSource;           // of SPRITES.003
        bool force;
        std::vector<std::string> plan;
    };
    // One changed import gives a job from that import, and two in one game file are refused,
    // unless the game file itself changed outside the build, which counts as settled. A missing or
    // forced game file needs a whole import: LEVEL1.003 comes from LEVEL103 even though
    // LMASK103.BMP is the one that changed. The refusal names the drops in manifest order; the set
    // would give LEVEL103.TMX first.
    const Case cases[] = {
        {"nothing changed",
         {},
         {},
         {},
         "",
         false,
         {"BLOCKS.003: rebuild = up to date", "LEVEL1.003: rebuild = up to date", "SPRITES.003: rebuild = up to date",
          "LEVEL1.004: rebuild = up to date"}},
        {"one source each",
         {},
         {"SPRIT003", "LMASK103.BMP"},
         {},
         "",
         false,
         {"LEVEL1.003: from LMASK103.BMP", "SPRITES.003: from SPRIT003", "BLOCKS.003: rebuild = up to date",
          "LEVEL1.004: rebuild = up to date"}},
        {"two sources of one level since the same build",
         {},
         {"LMASK103.BMP", "LEVEL103.TMX"},
         {},
         "",
         false,
         {"BLOCKS.003: rebuild = up to date",
          "LEVEL1.003: rebuild = refused: more than one source changed since the last build: LMASK103.BMP, LEVEL103.TMX; "
          "rebuild it by dropping the one you mean",
          "SPRITES.003: rebuild = up to date", "LEVEL1.004: rebuild = up to date"}},
        {"the same two after the level was rebuilt by hand",
         {},
         {"LMASK103.BMP", "LEVEL103.TMX"},
         {"LEVEL1.003"},
         "",
         false,
         {"BLOCKS.003: rebuild = up to date",
          "LEVEL1.003: rebuild = up to date: rebuilt by hand since; its sources are taken as they stand",
          "SPRITES.003: rebuild = up to date", "LEVEL1.004: rebuild = up to date"}},
        {"a game file changed by hand with one source changed follows the source",
         {},
         {"BLOCKS03"},
         {"BLOCKS.003"},
         "",
         false,
         {"BLOCKS.003: from BLOCKS03", "LEVEL1.003: rebuild = up to date", "SPRITES.003: rebuild = up to date",
          "LEVEL1.004: rebuild = up to date"}},
        {"a missing game file from its whole import; a part cannot make it",
         {"LEVEL1.003", "LEVEL1.004"},
         {"LMASK103.BMP"},
         {},
         "",
         false,
         {"LEVEL1.003: from LEVEL103", "BLOCKS.003: rebuild = up to date", "SPRITES.003: rebuild = up to date",
          "LEVEL1.004: rebuild = skipped: no source makes the whole file"}},
        {"a missing source stops its game file",
         {},
         {"SPRIT003"},
         {},
         "SPRIT003/SP03-007.BMP",
         false,
         {"BLOCKS.003: rebuild = up to date", "LEVEL1.003: rebuild = up to date",
          "SPRITES.003: rebuild = refused: SPRIT003/SP03-007.BMP is missing (put it back, or --force rebuilds without it)",
          "LEVEL1.004: rebuild = up to date"}},
        {"forced, a missing source too",
         {},
         {},
         {},
         "SPRIT003/SP03-007.BMP",
         true,
         {"BLOCKS.003: from BLOCKS03", "LEVEL1.003: from LEVEL103", "SPRITES.003: from SPRIT003",
          "LEVEL1.004: rebuild = skipped: no source makes the whole file"}},
    };
    for (const Case& c : cases) {
        // Plays the part of the disk: answers for one manifest entry from the case's sets. It
        // refers to the loop's current case, so it is made anew for each.
        auto facts = [&](const ManifestEntry& e) {
            qx::EntryFacts f;
            f.present = c.missingGames.count(e.game) == 0;
            f.changedOutside = c.byHand.count(e.game) == 1;
            // One state is pushed per import, in the entry's order, which is what ties a state to
            // its import.
            for (const qx::ManifestImport& imp : e.imports) {
                const bool missing = e.game == "SPRITES.003" && !c.missingSource.empty();
                // Missing is tested before Changed. In the case where SPRIT003 is both, the
                // planner therefore sees only Missing and has to refuse rather than rebuild.
                f.imports.push_back(missing                     ? SourceState::Missing
                                    : c.changed.count(imp.drop) ? SourceState::Changed
                                                                : SourceState::AsBuilt);
                if (missing) f.missing = c.missingSource;
            }
            return f;
        };
        EXPECT_EQ(shown(qx::planBuildAll(entries, facts, c.force)), c.plan) << c.name;
    }
}

// Checks the plan made from file times alone. A game file at 100 with a source at 50 is unchanged,
// one with a source at 150 is rebuilt from it, and one that does not exist is built whatever its
// source's time.
TEST(BuildAllPlan, WithoutAManifestTheSourceNewerThanItsGameFile) {
    const std::map<std::string, std::vector<std::string>> sources = {
        {"BLOCKS.003", {"BLOCKS03"}}, {"LEVEL1.003", {"LEVEL103", "LMASK103.BMP"}}, {"PANEL.000", {"PANEL"}}};
    // Game files and sources share one table. PANEL.000 is left out on purpose, so that its
    // source's time of 10 has nothing to be compared with.
    std::map<std::string, int64_t> times = {{"BLOCKS.003", 100}, {"LEVEL1.003", 100},  {"BLOCKS03", 50},
                                            {"LEVEL103", 150},   {"LMASK103.BMP", 50}, {"PANEL", 10}};
    // The count comes first because times[g] would insert a missing name with time 0, and the file
    // would then seem to exist. Both callbacks hold the table by reference, so a later change to
    // it reaches the second plan.
    auto gameTime = [&](const std::string& g) -> std::optional<int64_t> {
        if (!times.count(g)) return std::nullopt;  // PANEL.000 is missing
        return times[g];
    };
    auto sourceTime = [&](const std::string& s) { return times.at(s); };
    EXPECT_EQ(
        shown(qx::planBuildByTime(sources, gameTime, sourceTime, false)),
        (std::vector<std::string>{"LEVEL1.003: from LEVEL103", "PANEL.000: from PANEL", "BLOCKS.003: rebuild = unchanged"}));
    // Now both sources of LEVEL1.003, at 150 and 200, are newer than its 100. The newest does not
    // win: the plan refuses, and force does not lift that. Force does rebuild BLOCKS.003, whose
    // source at 50 is older.
    times["LMASK103.BMP"] = 200;
    EXPECT_EQ(shown(qx::planBuildByTime(sources, gameTime, sourceTime, true)),
              (std::vector<std::string>{"BLOCKS.003: from BLOCKS03", "PANEL.000: from PANEL",
                                        "LEVEL1.003: rebuild = refused: more than one source changed: LEVEL103, LMASK103.BMP"}));
}

}  // namespace
