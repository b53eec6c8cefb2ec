#include "driver/router.h"

#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "codecs/bmp_reader.h"
#include "driver/batch.h"
#include "driver/gallery.h"
#include "driver/manifest.h"
#include "driver/paths.h"
#include "driver/routes.h"
#include "platform/process.h"
#include "run/file_errors.h"
#include "run/text.h"
#include "tiles_levels/tiled_map.h"

namespace qx {

namespace {

void printHelp(Console& con) {
    con.line("You can DRAG-AND-DROP a file or directory onto QORVEX");
    con.line("to import\\export, which is quick and easy. Or you can");
    con.line("manually type in filenames here if you like DOS. Press");
    con.line("enter to exit or:");
}

// --help: the help text and how to use the program.
void printUsage(Console& con) {
    printHelp(con);
    con.line();
    con.line(kUsageLine);
    con.line("  PATH       a game file (BLOCKS.003), an exported file (BLOCKS03.BMP) or the");
    con.line("             folder an export wrote (BLOCKS03); several words make one path");
    con.line("  no PATH    asks \"File to open:\"; an empty answer exits");
    con.line("  HISCORES   the high-score editor      MAKEPAL, SKY   the palette maker");
    con.line("  --help     this text                  --version      the version");
    con.line("  --text HISCORES    the high scores as HISCORES.TXT");
    con.line("  --defaults PATH    as PATH, every question answered by its default");
    con.line("Exports write a folder named after the input into the current folder; imports");
    con.line("write the rebuilt game file into the current folder. Exit status: 0 for a");
    con.line("normal end, 1 after an error report, 2 for an option it does not take.");
    con.line();
    con.line("A whole mod:");
    con.line("  --export-all GAME  in a mod folder: every game file of the folder GAME that");
    con.line("             has an export, exported as its drop would be, every question");
    con.line("             answered by its default (a level: its image, mask, segments, map);");
    con.line("             companion files the current folder lacks are read from GAME,");
    con.line("             which is never written; the manifest QORVEX.MAN records the export");
    con.line("  --build-all MOD    in the game folder: every game file whose sources in MOD");
    con.line("             changed since it was last built (or that is missing) rebuilt;");
    con.line("             a level with two sources changed since the same build is refused;");
    con.line("             without a manifest a source newer than its game file counts");
    con.line("  --force    with --build-all: rebuild every game file of the manifest; with");
    con.line("             --export-all: replace edited files, each kept as NAME.BAK");
    con.line("  --dry-run  with --build-all: say what would be rebuilt, write nothing");
    con.line("  -j N       N jobs at once (default: the number of cores, at most 64)");
    con.line("  --time-limit S     stop a job still running after S seconds (default 300)");
    con.line("Both end with a table of the jobs and write every job's console text into");
    con.line("QORVEX.LOG in the current folder. Exit status 0 when every job ended normally.");
    con.line("  --gallery MOD      writes MOD/INDEX.HTML, a page that shows the mod folder's");
    con.line("             pictures, sounds, levels and palettes, opened from disk in a browser");
}

// A word that starts with '-' and is none of the options: a mistyped option, refused before it can
// be taken for a file name.
void refuseUnknownOption(RunState& st, const std::string& tail) {
    if (tail.empty() || tail[0] != '-') return;
    st.con.line("qorvex: unknown option " + shownName(tail.substr(0, tail.find(' '))) + " (see --help)");
    st.con.line(kUsageLine);
    endProgram(kEndUsage);
}

std::string lastPart(const std::string& dosPath) { return dosPath.substr(dosPath.find_last_of('\\') + 1); }

// A dropped mod folder is told where it belongs, with the drop's pause, so the window stays open to
// be read.
void refuseModFolder(RunState& st) {
    if (!st.hasContent(st.InputPath + "\\" + kManifestName)) return;
    const std::string name = shownName(lastPart(st.InputPath));
    stopConversion(
        st, OpenFiles::Drop,
        {name + " is a mod folder: run qorvex --build-all " + name + " in the game folder to rebuild its game files."});
}

// A path whose name is too short for any game file, said with the drop's pause.
[[noreturn]] void refuseNoGameFile(RunState& st) {
    stopConversion(st, OpenFiles::Drop,
                   {shownName(lastPart(st.InputPath)) + " is not a game file, nor a file or folder an export wrote."});
}

}  // namespace

const RouteRow* chooseRoute(RunState& st, const std::string& tail) {
    // The two options, on every host; any other tail is a path.
    if (tail == "--help") return printUsage(st.con), nullptr;
    if (tail == "--version") return st.con.line("QORVEX " QORVEX_VERSION), nullptr;
    if (auto mod = galleryTail(tail)) return writeGallery(st, *mod), nullptr;
    for (const RouteRow& row : routeTable()) {
        const std::string word = row.commandWord ? std::string(row.commandWord) + " " : std::string();
        if (!word.empty() && startsWith(tail, word)) {
            st.InputPath = normaliseTail(tail.substr(word.size()));
            return &row;
        }
    }
    refuseUnknownOption(st, tail);
    st.ReadPos = 1;
    st.InputPath = normaliseTail(tail);
    if (auto word = commandWordRoute(st.InputPath)) return &routeRow(*word);
    if (st.InputPath.size() < 4) {
        printHelp(st.con);
        st.InputPath = normaliseTail(st.con.ask("File to open:"));
        if (st.InputPath.size() < 4) endProgram(kEndNormal);
    }
    refuseModFolder(st);
    // A bitmap is routed by the length its headers give; its converter reads its pixels itself, after
    // its first console lines, so a picture the reader refuses is refused where the route says so.
    auto route = routePath(
        st, [&st](const std::string& name) { return st.hasContent(name); },
        [&st](const PathState& p) -> int64_t {
            auto existing = st.existingLength(p.InputPath);
            if (!existing || *existing < kMinGameFileLength) return 0;
            st.openExisting(kGameSlot, p.InputPath);
            return p.FileExt == ".BMP" ? bitmapLengthInWriterForm(st.slot(kGameSlot)) : st.slot(kGameSlot).length();
        });
    if (!route) refuseNoGameFile(st);
    // A Tiled map under a name of its own: the level it names in its properties takes it.
    if (*route == Route::UnknownFiletype && (st.FileExt == ".TMX" || st.FileExt == ".TMJ" || st.FileExt == "JSON") &&
        st.isOpen(kGameSlot) && st.slot(kGameSlot).length() <= kMaxMapFileBytes &&
        levelNamedByMap(st.slot(kGameSlot).read(0, st.slot(kGameSlot).length())))
        route = Route::LevelMapImport;
    return &routeRow(*route);
}

std::optional<Route> commandWordRoute(const std::string& t) {
    if (lastChars(t, 8) == "HISCORES") return Route::HighScoreEditor;
    if (t == "MAKEPAL" || t == "SKY") return Route::PaletteMaker;
    return std::nullopt;
}

void setExtAndPrefix(PathState& p) {
    p.FileExt = lastChars(p.FileName, 4);
    p.FileExt.resize(4, ' ');
    p.FilePrefix = upperCase(p.FileName.substr(0, 3));
    p.FilePrefix.resize(3, ' ');
}

std::optional<Route> routePath(PathState& p, const HasContent& hasContent, const LengthOf& lengthOf) {
    if (!splitPath(p, hasContent)) return std::nullopt;
    setExtAndPrefix(p);
    // The sequel's files are refused unopened, whatever their length.
    const int64_t length = p.FileExt.compare(0, 3, ".V2") == 0 ? 0 : lengthOf(p);
    return classify(p, length);
}

namespace {

// The path, its route, its converter.
void route(RunState& st, const std::string& tail) {
    if (const RouteRow* row = chooseRoute(st, tail)) row->run(st);
}

// Runs one step of the run inside the one place that reports failures; returns the exit status.
template <typename Step>
int guarded(RunState& st, Step step) {
    try {
        try {
            step();
        } catch (const RunError& e) {
            onRunError(st, e);
        } catch (const std::bad_alloc&) {  // reported like any other failure, not a crash
            onRunError(st, RunError(FailureKind::Other, "not enough memory"));
        }
    } catch (const ProgramEnd& end) {
        return end.status;
    }
    return kEndNormal;
}

}  // namespace

namespace {

// What a batch job tells its batch on the error stream: the files it created, and a question that
// found no answer (the job then ends as skipped).
int reportJob(const RunState& st, int status) {
    for (const std::string& host : st.created) std::cerr << "created " << host << "\n";
    for (const std::string& host : st.keptEdits) std::cerr << "kept " << host << "\n";
    if (!st.plannedOutput.empty()) std::cerr << "planned " << st.plannedOutput << "\n";
    if (status == kEndPlanned) return status;
    if (status == kEndNormal || st.con.unansweredQuestion().empty()) return status;
    std::cerr << "unanswered " << st.con.unansweredQuestion() << "\n";
    return kEndSkipped;
}

}  // namespace

namespace {

// The word before a path that answers every question of the run with its default, as an input
// that has ended would: for programs that start this one and never close its input (Tiled's Commands).
constexpr const char* kDefaultsWord = "--defaults ";

// One run on one path.
int runSingle(Platform& platform, std::string tail) {
    std::istringstream noAnswers;
    std::istream* keyboard = platform.console.in;
    if (startsWith(tail, kDefaultsWord)) {
        tail = tail.substr(std::string(kDefaultsWord).size());
        platform.console.in = &noAnswers;
    }
    struct Restore {
        ConsoleIo& console;
        std::istream* in;
        ~Restore() { console.in = in; }
    } restore{platform.console, keyboard};
    const bool job = environmentValue(kJobVariable).has_value();
    RunState st(platform);
    if (job) st.companionDir = environmentValue(kCompanionVariable).value_or("");
    st.batchJob = job;
    if (job) st.planOnly = environmentValue(kPlanVariable).has_value();
    if (job) st.expectedGameFile = environmentValue(kTargetVariable).value_or("");
    int status = guarded(st, [&] { route(st, tail); });
    // A normal end keeps the rebuilt files; a close or rename that fails there is reported like
    // any other failure.
    if (status == kEndNormal) status = guarded(st, [&] { st.finish(true); });
    st.finish(false);
    return job ? reportJob(st, status) : status;
}

}  // namespace

int runProgram(Platform& platform, const std::string& tail) {
    if (auto batch = parseBatchTail(tail)) return runBatch(platform, *batch);
    return runSingle(platform, tail);
}

int runProgram(Platform& platform, const std::vector<std::string>& args) {
    if (auto batch = parseBatchArgs(args)) return runBatch(platform, *batch);
    std::string tail;
    for (size_t i = 0; i < args.size(); ++i) tail += (i > 0 ? " " : "") + args[i];
    return runSingle(platform, tail);
}

}  // namespace qx
