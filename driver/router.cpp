#include "driver/router.h"
#include "codecs/bmp_reader.h"

#include "driver/converters.h"
#include "run/file_errors.h"
#include "driver/paths.h"

namespace qx {

namespace {

inline constexpr int64_t kMinGameFileLength = 10;
inline constexpr int64_t kScreenBitmapLength = 1078 + 320 * 200;

bool inDigitRange(const std::string& prefix, const char* two) {
    return prefix[0] == two[0] && prefix[1] == two[1] && prefix[2] >= '0' && prefix[2] <= '9';
}

Route classifyImport(const std::string& pre, int64_t gameLength) {
    if (pre == "BLO") return Route::TilesetImport;
    if (pre == "BAC") return Route::TilesetImportFromGradient;
    if (pre == "PLA") return Route::LoadingImageImport;
    if (pre == "TIL" || pre == "SKY") return Route::BonusTilesImport;
    if (pre == "SLI" || inDigitRange(pre, "SP") || inDigitRange(pre, "MC")) return Route::SpriteImport;
    if (pre == "DIF" || pre == "EP0" || pre == "SCR" || pre == "XMS") return Route::MenuImport;
    if (pre == "LIS" || pre == "CHA") return Route::FontFileImport;
    if (pre == "LET") return Route::InLevelFontImport;
    if (pre == "AMM" || pre == "PAN") return Route::PanelImport;
    if (pre == "3DF" || pre == "3DS") return Route::BonusSpritesImport;
    if (pre == "SND") return Route::SoundImport;
    if (pre == "LMA") return Route::LevelMaskImport;
    if (gameLength == kScreenBitmapLength) return Route::SimpleMovie;
    return Route::UnknownBitmap;
}

// The import routes whose converter takes the bitmap's pixels from slot 1 as the router opened it;
// the others open their bitmaps themselves, or read none.
bool readsBitmapInSlot1(Route r) {
    switch (r) {
    case Route::TilesetImport:
    case Route::LoadingImageImport:
    case Route::BonusTilesImport:
    case Route::MenuImport:
    case Route::FontFileImport:
    case Route::InLevelFontImport:
    case Route::PanelImport:
    case Route::BonusSpritesImport:
    case Route::SimpleMovie: return true;
    default: return false;
    }
}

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
    con.line("Usage: qorvex [PATH]");
    con.line("  PATH       a game file (BLOCKS.003), an exported file (BLOCKS03.BMP) or the");
    con.line("             folder an export wrote (BLOCKS03); several words make one path");
    con.line("  no PATH    asks \"File to open:\"; an empty answer exits");
    con.line("  HISCORES   the high-score editor      MAKEPAL, SKY   the palette maker");
    con.line("  --help     this text                  --version      the version");
    con.line("Exports write a folder named after the input into the current folder; imports");
    con.line("write the rebuilt game file into the current folder. Exit status: 0 for a");
    con.line("normal end, 1 after an error report.");
}

[[noreturn]] void rejectSequelFile(Console& con) {
    con.print("I cannot believe I have to say this but:\n\n\r\n");
    con.line("I AM A VORN QUILLABY *1* APPLICATION!");
    con.print("Hence my name, QORVEX.\n\r\n");
    con.pauseThenEnd("Error code 45: Located between seat and screen.", kEndError);
}

[[noreturn]] void notBuiltYet(RunState& st, const char* what) {
    st.con.line(std::string(what) + " is not built yet.");
    endProgram(kEndError);
}

void runConverter(RunState& st, const ConverterEntry& entry) {
    if (!entry.run) notBuiltYet(st, entry.what);
    entry.run(st);
}

void levelMenu(RunState& st) {
    st.ReadPos = 40;
    st.con.print("Level file loaded. Extract:\n(1) Level image,\n(2) Level mask\r\n");
    double choice = st.con.askNumber("(3) Level segments");
    if (choice == 1 || choice == 2 || choice == 3)
        runConverter(st, levelMenuChoice(static_cast<int>(choice)));
    else
        st.con.pauseThenEnd("Invalid choice", kEndError);
}

// Part of the gradient image's name, BACKi-dd.BMP, becomes the sheet's, BLOCKSdd.BMP, in the same folder.
void switchToSheet(RunState& st) {
    const std::string& p = st.InputPath;
    std::string dd = p.size() >= 6 ? p.substr(p.size() - 6, 2) : std::string();
    st.InputPath = (p.size() >= 12 ? p.substr(0, p.size() - 12) : std::string()) + "BLOCKS" + dd + ".BMP";
    st.close(kGameSlot);
    if (!openBitmap(st, kGameSlot, st.InputPath)) reportFileError(st, FileError::DoesNotExist);
}

void route(RunState& st, const std::string& tail) {
    // The two options, on every host; any other tail is a path.
    if (tail == "--help") return printUsage(st.con);
    if (tail == "--version") return st.con.line("QORVEX " QORVEX_VERSION);
    st.ReadPos = 1;
    st.InputPath = normaliseTail(tail);
    if (auto word = commandWordRoute(st.InputPath)) {
        runConverter(st, converterFor(*word));
        return;
    }
    if (st.InputPath.size() < 4) {
        printHelp(st.con);
        st.InputPath = normaliseTail(st.con.ask("File to open:"));
        if (st.InputPath.size() < 4) endProgram(kEndNormal);
    }
    if (!splitPath(st, [&st](const std::string& name) { return st.hasContent(name); })) endProgram(kEndNormal);
    setExtAndPrefix(st);

    // A bitmap is routed by the length its headers give; its pixels are read only on a route that
    // takes them from slot 1.
    const bool bitmap = st.FileExt == ".BMP";
    int64_t length = 0;
    if (st.FileExt.compare(0, 3, ".V2") != 0) {
        auto existing = st.existingLength(st.InputPath);
        if (existing && *existing >= kMinGameFileLength) {
            st.openExisting(kGameSlot, st.InputPath);
            length = bitmap ? bitmapLengthInWriterForm(st.slot(kGameSlot)) : st.slot(kGameSlot).length();
        }
    }
    const Route r = classify(st, length);
    if (bitmap && readsBitmapInSlot1(r)) openBitmap(st, kGameSlot, st.InputPath);
    // The routes the router answers itself; every other route has a converter.
    if (r == Route::SequelFile) rejectSequelFile(st.con);
    if (r == Route::MissingFile) reportFileError(st, FileError::DoesNotExist);
    if (r == Route::UnknownFiletype) {
        st.con.line("Unknown filetype!");
        st.con.pauseThenEnd("Please try something else", kEndError);
    }
    if (r == Route::UnknownBitmap) {
        st.con.line("Unknown bitmap!");
        st.con.pauseThenEnd("Please try another graphic!", kEndError);
    }
    if (r == Route::LevelMenu) {
        levelMenu(st);
        return;
    }
    if (r == Route::TilesetImportFromGradient) switchToSheet(st);
    runConverter(st, converterFor(r));
}

}  // namespace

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

Route classify(const PathState& p, int64_t gameLength) {
    if (p.FileExt.compare(0, 3, ".V2") == 0) return Route::SequelFile;
    if (gameLength < kMinGameFileLength) return Route::MissingFile;
    const std::string& ext = p.FileExt;
    const std::string& pre = p.FilePrefix;
    if (p.FileName == "BONUS.000") return Route::BonusSpritesExport;
    if (p.FileName.compare(0, 8, "BONUSMAP") == 0) return Route::BonusMapExport;
    if (ext == ".S3M") return Route::S3mToPsm;
    if (ext == ".0SC") return Route::MovieExport;
    if (ext == ".BMP" || ext == ".TXT") return classifyImport(pre, gameLength);
    if (ext == ".0FN") return Route::FontFileExport;
    if (ext == ".WAV") return Route::SoundImport;
    if (pre == "PLA") return Route::LoadingImageExport;
    if (pre == "BLO") return Route::TilesetExport;
    if (pre == "BON" || pre == "CDB") return Route::BonusTilesExport;
    if (pre == "MAI" || pre == "SPR") return Route::SpriteExport;
    if (pre == "MEN") return Route::MenuExport;
    if (pre == "FON") return Route::InLevelFontExport;
    if (pre == "PAN") return Route::PanelExport;
    if (pre == "SOU") return Route::SoundExport;
    if (pre == "LEV") return Route::LevelMenu;
    if (pre == "SEG") return Route::LevelBuild;
    return Route::UnknownFiletype;
}

namespace {

// Runs one step of the run inside the one place that reports failures; returns the exit status.
template <typename Step>
int guarded(RunState& st, Step step) {
    try {
        try {
            step();
        } catch (const RunError& e) {
            onRunError(st, e);
        }
    } catch (const ProgramEnd& end) {
        return end.status;
    }
    return kEndNormal;
}

}  // namespace

int runProgram(Platform& platform, const std::string& tail) {
    RunState st(platform);
    int status = guarded(st, [&] { route(st, tail); });
    // A normal end keeps the rebuilt files; a close or rename that fails there is reported like
    // any other failure.
    if (status == kEndNormal) status = guarded(st, [&] { st.finish(true); });
    st.finish(false);
    return status;
}

}  // namespace qx
