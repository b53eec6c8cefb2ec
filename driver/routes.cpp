/*
 * Decides which converter a path goes to and holds the small converters that need no module of
 * their own. The data is one constant table, scanned from the top: classify returns the route of
 * the first row whose test accepts the split path and length, and routeRow turns a route back into
 * its row, whose run pointer does the work. A dropped folder passes through mapDroppedDirectory
 * first, which swaps it for a file inside it so that the ordinary name tests can route it. Nothing
 * here changes the table, so the state passed along is the caller's PathState or RunState. Row
 * order is part of the logic, because broad tests stand below the narrow ones they would otherwise
 * swallow.
 */
#include "driver/routes.h"

#include "bonus/bonus_map.h"
#include "bonus/bonus_sprites.h"
#include "bonus/bonus_tiles.h"
#include "codecs/bmp_reader.h"
#include "run/file_errors.h"
#include "screens_fonts/font.h"
#include "screens_fonts/infont.h"
#include "screens_fonts/menu.h"
#include "screens_fonts/movie.h"
#include "screens_fonts/panel.h"
#include "screens_fonts/planet.h"
#include "sound_music/psm.h"
#include "sound_music/sound_bank.h"
#include "sprites/sprites.h"
#include "tiles_levels/level.h"
#include "tiles_levels/tiled_map.h"
#include "tiles_levels/tileset.h"
#include "tools/high_scores.h"
#include "tools/palette_maker.h"

namespace qx {

namespace {

// The length of an uncompressed 8-bit BMP of 320 by 200: 14 + 40 bytes of headers, 256 * 4 bytes
// of colour table and 64000 pixels, 65078 in all. The simple movie row compares for equality, so
// one byte more or less sends the file on to the next row.
inline constexpr int64_t kScreenBitmapLength = 1078 + 320 * 200;

// ---- What a row matches on ------------------------------------------------------------------------

bool prefixIs(const PathState& p, std::initializer_list<const char*> prefixes) {
    // The whole prefix is compared, not its start, so each literal must be exactly three
    // upper-case characters to match a FilePrefix padded to three. A two-letter literal would
    // match nothing.
    for (const char* pre : prefixes)
        if (p.FilePrefix == pre) return true;
    return false;
}
// Two letters and a digit: "SP0" to "SP9".
bool prefixInDigitRange(const PathState& p, const char* two) {
    // The three characters are read without a size check, so FilePrefix must already have been
    // padded to three.
    const std::string& pre = p.FilePrefix;
    // "SP03-000.BMP" has the prefix "SP0" and passes, while "SPRITES.BMP" has "SPR" and fails on
    // the third character.
    return pre[0] == two[0] && pre[1] == two[1] && pre[2] >= '0' && pre[2] <= '9';
}
// The files an import takes: bitmaps and text lists.
bool importFile(const PathState& p) { return p.FileExt == ".BMP" || p.FileExt == ".TXT"; }
// A game file that exports: neither an import's file nor one of the extensions matched before.
bool gameFile(const PathState& p) { return !importFile(p); }

// ---- The converters the router answers itself -----------------------------------------------------

void rejectSequelFile(RunState& st) {
    stopConversion(
        st, OpenFiles::Drop,
        {"I cannot believe I have to say this but:\n\n", "I AM A VORN QUILLABY *1* APPLICATION!", "Hence my name, QORVEX.\n"},
        "Error code 45: Located between seat and screen.");
}

// Reached for lengths 0 to 9, so a file that is there but holds only a few bytes is reported in
// the same words as one that is absent.
void reportMissingGameFile(RunState& st) { reportFileError(st, FileError::DoesNotExist); }

// The converter of the table's last row. Bitmaps and text lists do not get this far, because the
// unknown bitmap row above takes whatever is left of them.
void refuseUnknownFiletype(RunState& st) {
    stopConversion(st, OpenFiles::Drop, {"Unknown filetype!"}, "Please try something else");
}

// Despite the wording this also answers a .TXT file whose name fits no import, since both
// extensions pass importFile.
void refuseUnknownBitmap(RunState& st) {
    stopConversion(st, OpenFiles::Drop, {"Unknown bitmap!"}, "Please try another graphic!");
}

// A gradient image, BACKi-dd.BMP, stands for the sheet BLOCKSdd.BMP in the same folder.
void importTilesetFromGradient(RunState& st) {
    // This is a reference to the path being rewritten, not a copy. It must not be read as the
    // gradient's path once InputPath has been assigned below.
    const std::string& p = st.InputPath;
    // The two digits stand just before the four characters of the extension: the last six of
    // "BACK1-03.BMP" are "03.BMP", which gives "03". They are copied out, so they outlive the
    // change of InputPath.
    std::string dd = p.size() >= 6 ? p.substr(p.size() - 6, 2) : std::string();
    // Cutting 12 characters removes a name of exactly the form BACKi-dd.BMP and leaves the folder
    // with its separator: "BLOCKS03\BACK1-03.BMP" becomes "BLOCKS03\BLOCKS03.BMP". A change to the
    // length of that name form has to be carried into both counts here.
    st.InputPath = (p.size() >= 12 ? p.substr(0, p.size() - 12) : std::string()) + "BLOCKS" + dd + ".BMP";
    // The slot belongs to the gradient image that was routed, and InputPath now names another
    // file, so it is released before the import starts.
    st.close(kGameSlot);
    // Routing measured only the gradient image, so the sheet's own presence has to be tested here.
    if (!st.hasContent(st.InputPath)) reportFileError(st, FileError::DoesNotExist);
    importTileset(st);
}

// ---- The files that stand for dropped folders -----------------------------------------------------

using Folder = const std::string&;
using Dir = const std::string&;
using Has = const HasContent&;

// Like its neighbours it returns a bare file name, to be joined to the folder by the caller, and
// an empty string to let later rows try. The name returned must itself match the row's import
// test: "BLOCKS03" gives "BLOCKS03.BMP", whose prefix is "BLO".
std::string tilesetFolder(Folder d, Dir, Has) { return startsWith(d, "BLO") ? d + ".BMP" : ""; }
// The first two letters and the last one are joined: "BONUSY" gives "SKY-BOY.BMP". The folder
// named just "BONUS" also begins with "BON", but the bonus sprites row stands earlier and claims
// it.
std::string bonusTilesFolder(Folder d, Dir, Has) {
    return startsWith(d, "CDB") || startsWith(d, "BON") ? "SKY-" + d.substr(0, 2) + lastChars(d, 1) + ".BMP" : "";
}
// Two kinds of folder lead to the one sprite import. "SPRIT003" gives its offset list
// "SLIST003.TXT", carrying the number over, while a MAI folder gives a fixed first bitmap.
std::string spriteFolder(Folder d, Dir, Has) {
    if (startsWith(d, "SPR")) return "SLIST" + lastChars(d, 3) + ".TXT";
    if (startsWith(d, "MAI")) return "MC00-000.BMP";
    return "";
}
std::string menuFolder(Folder d, Dir, Has) { return startsWith(d, "MEN") ? "SCR1.BMP" : ""; }
std::string fontFolder(Folder d, Dir, Has) { return startsWith(d, "FON") ? "LIST.TXT" : ""; }
// An exact comparison, unlike the font test above: "FONTS" is the in-level font, and "FONTBIG"
// must fall through to the row for font files.
std::string levelFontFolder(Folder d, Dir, Has) { return d == "FONTS" ? "LETR001.BMP" : ""; }
std::string panelFolder(Folder d, Dir, Has) { return startsWith(d, "PAN") ? "PANEL.BMP" : ""; }
// The first sprite slot may be empty: then its placeholder text stands for the folder.
std::string bonusSpritesFolder(Folder d, Dir workDir, Has hasContent) {
    // Only the exact name counts, so that "BONUSY" goes on to the bonus tiles.
    if (d != "BONUS") return "";
    // An empty hasContent function is allowed and must not be called. The bitmap is then assumed
    // to be there.
    return hasContent && !hasContent(workDir + "3DSPR-01.BMP") ? "3DSPR-01.TXT" : "3DSPR-01.BMP";
}
std::string soundFolder(Folder d, Dir, Has) { return startsWith(d, "SOU") ? "SNDLIST.TXT" : ""; }
// The segments export writes LEVELdxx\SEGdxx A.BIN ... Q.BIN; the first one starts the builder.
std::string levelFolder(Folder d, Dir, Has) {
    // "LEVEL000" gives "SEG000 A.BIN", taking up to three characters after the first five. A name
    // of five characters or fewer has no number to take and gives "SEG A.BIN"; the size test keeps
    // substr from throwing on the shortest ones.
    return startsWith(d, "LEV") ? "SEG" + (d.size() > 5 ? d.substr(5, 3) : std::string()) + " A.BIN" : "";
}

constexpr auto kBuilds = BuildAll::Rebuilds;
using P = const PathState&;

// The --export-all jobs of the export routes: one each, the level menu's four choices.
constexpr ExportJob kBonusSpritesJobs[] = {{.answers = "\n", .what = "bonus 3D sprites", .rebuild = Rebuild::Folder}};
constexpr ExportJob kBonusMapJobs[] = {{.what = "bonus map image"}};
constexpr ExportJob kMovieJobs[] = {{.what = "movie"}};
constexpr ExportJob kFontJobs[] = {{.answers = "\n", .what = "font", .rebuild = Rebuild::Folder}};
constexpr ExportJob kLoadingImageJobs[] = {{.what = "loading image", .rebuild = Rebuild::File}};
constexpr ExportJob kTilesetJobs[] = {{.what = "tileset", .rebuild = Rebuild::Folder}};
constexpr ExportJob kBonusTilesJobs[] = {{.what = "bonus tiles", .rebuild = Rebuild::Folder}};
constexpr ExportJob kSpriteJobs[] = {{.what = "sprites", .rebuild = Rebuild::Folder}};
constexpr ExportJob kMenuJobs[] = {{.what = "menu", .rebuild = Rebuild::Folder}};
constexpr ExportJob kInLevelFontJobs[] = {{.answers = "\n", .what = "in-level font", .rebuild = Rebuild::Folder}};
constexpr ExportJob kPanelJobs[] = {{.answers = "\n", .what = "status panel", .rebuild = Rebuild::Folder}};
constexpr ExportJob kSoundJobs[] = {{.what = "sound bank", .rebuild = Rebuild::Folder}};
// The single file written is an .S3M, and dropping it back takes the S3M to PSM row, which is
// marked for rebuilding.
constexpr ExportJob kMusicJobs[] = {{.what = "music", .rebuild = Rebuild::File}};
// The option has to be the same word as the commandWord of the high scores export row. That row
// has no path test, so the file name alone would not reach it.
constexpr ExportJob kHighScoresJobs[] = {{.what = "high scores", .rebuild = Rebuild::File, .option = "--text"}};
// The level menu's choices, in the menu's order: the answer n runs kLevelChoices[n - 1].
constexpr ExportJob kLevelJobs[] = {
    {.answers = "1\n", .what = "level image", .whole = false},
    {.answers = "2\n", .what = "level mask", .rebuild = Rebuild::File, .whole = false},
    {.answers = "3\n", .what = "level segments", .rebuild = Rebuild::Folder},
    {.answers = "4\n", .what = "level map", .rebuild = Rebuild::File, .whole = false, .after = Route::TilesetExport},
};

// The level file's menu: its choices are the level's exports, in the order of kLevelJobs.
constexpr Converter kLevelChoices[] = {exportLevelImage, exportLevelMask, exportLevelSegments, exportLevelMap};
// This checks the counts only. If two entries change places in one array, the other must change
// with it, or a job would type the answer that belongs to a different export.
static_assert(std::size(kLevelChoices) == std::size(kLevelJobs), "one --export-all job per level menu choice");

void levelMenu(RunState& st) {
    // Set before the question, so whichever export is chosen begins with the same read position.
    st.ReadPos = 40;
    st.con.print("Level file loaded. Extract:\n(1) Level image,\n(2) Level mask\r\n(3) Level segments\r\n");
    // The fourth choice is printed as the prompt itself, which is why the text above stops at
    // three.
    const double choice = st.con.askNumber("(4) Tiled map");
    // The answer is compared as a floating-point number and never used as an index, so 0, 7 or 2.5
    // matches nothing and ends at the refusal below. An answer of 2 matches at i = 1 and runs the
    // mask export.
    for (size_t i = 0; i < std::size(kLevelChoices); ++i)
        if (choice == static_cast<double>(i + 1)) return kLevelChoices[i](st);
    stopConversion(st, OpenFiles::Drop, {}, "Invalid choice");
}

// The first row that matches wins. Rows whose matches cannot overlap may stand in any order among
// themselves, except that a folder name is given to the rows in this order too (FONTS before FON...,
// BONUS before BON...).
// clang-format off
const RouteRow kRoutes[] = {
    // Reached by their command words only.
    {.route = Route::HighScoreEditor, .run = editHighScores, .what = "The high-score editor"},
    {.route = Route::HighScoresExport, .run = exportHighScores, .what = "The high scores as text",
     .exportJobs = kHighScoresJobs, .gameFileName = "HISCORES", .commandWord = "--text"},
    {.route = Route::PaletteMaker, .run = makeGradientPalette, .what = "The palette gradient maker"},
    // Refused whatever their length, even when missing.
    {.route = Route::SequelFile, .matches = [](P p, int64_t) { return p.FileExt.compare(0, 3, ".V2") == 0; },
     .run = rejectSequelFile, .what = "The sequel's files refused"},
    {.route = Route::MissingFile, .matches = [](P, int64_t n) { return n < kMinGameFileLength; },
     .run = reportMissingGameFile, .what = "A missing or empty file reported"},
    {.route = Route::BonusSpritesExport, .matches = [](P p, int64_t) { return p.FileName == "BONUS.000"; },
     .run = exportBonusSprites, .what = "The bonus 3D sprites export", .exportJobs = kBonusSpritesJobs},
    {.route = Route::BonusMapExport, .matches = [](P p, int64_t) { return startsWith(p.FileName, "BONUSMAP"); },
     .run = exportBonusMap, .what = "The bonus map image export", .exportJobs = kBonusMapJobs},
    {.route = Route::S3mToPsm, .matches = [](P p, int64_t) { return p.FileExt == ".S3M"; },
     .run = convertS3mToPsm, .what = "The S3M to PSM conversion", .buildAll = kBuilds},
    {.route = Route::PsmToS3m, .matches = [](P p, int64_t) { return p.FileExt == ".PSM"; },
     .run = convertPsmToS3m, .what = "The PSM to S3M conversion", .exportJobs = kMusicJobs},
    {.route = Route::MovieExport, .matches = [](P p, int64_t) { return p.FileExt == ".0SC"; },
     .run = exportMovieFile, .what = "The movie export", .exportJobs = kMovieJobs},
    // The imports: bitmaps and text lists by their first three letters (the high scores' text by name).
    {.route = Route::HighScoresImport, .matches = [](P p, int64_t) { return p.FileName == "HISCORES.TXT"; },
     .run = importHighScores, .what = "The high scores from their text", .buildAll = kBuilds},
    {.route = Route::TilesetImport, .matches = [](P p, int64_t) { return importFile(p) && prefixIs(p, {"BLO"}); },
     .run = importTileset, .what = "The tileset import",
     .folderFile = tilesetFolder, .buildAll = kBuilds},
    {.route = Route::TilesetImportFromGradient, .matches = [](P p, int64_t) { return importFile(p) && prefixIs(p, {"BAC"}); },
     .run = importTilesetFromGradient, .what = "The tileset import from a gradient image"},
    {.route = Route::LoadingImageImport, .matches = [](P p, int64_t) { return importFile(p) && prefixIs(p, {"PLA"}); },
     .run = importPlanet, .what = "The level loading image import", .buildAll = kBuilds},
    {.route = Route::BonusSpritesImport, .matches = [](P p, int64_t) { return importFile(p) && prefixIs(p, {"3DF", "3DS"}); },
     .run = importBonusSprites, .what = "The bonus 3D sprites import", .folderFile = bonusSpritesFolder, .buildAll = kBuilds},
    {.route = Route::BonusTilesImport, .matches = [](P p, int64_t) { return importFile(p) && prefixIs(p, {"TIL", "SKY"}); },
     .run = importBonusTiles, .what = "The bonus tiles import",
     .folderFile = bonusTilesFolder, .buildAll = kBuilds},
    {.route = Route::SpriteImport,
     .matches = [](P p, int64_t) {
         // The digit tests keep this row narrow: "SP03-001.BMP" and "MC00-000.BMP" are sprites,
         // while a bitmap beginning with "SPR" or "MCA" is left to later rows.
         return importFile(p) && (prefixIs(p, {"SLI"}) || prefixInDigitRange(p, "SP") || prefixInDigitRange(p, "MC"));
     },
     .run = importSprites, .what = "The sprite import", .folderFile = spriteFolder, .buildAll = kBuilds},
    {.route = Route::MenuImport, .matches = [](P p, int64_t) { return importFile(p) && prefixIs(p, {"DIF", "EP0", "SCR", "XMS"}); },
     .run = importMenuFile, .what = "The menu import", .folderFile = menuFolder, .buildAll = kBuilds},
    {.route = Route::InLevelFontImport, .matches = [](P p, int64_t) { return importFile(p) && prefixIs(p, {"LET"}); },
     .run = importLevelFont, .what = "The in-level font import",
     .folderFile = levelFontFolder, .buildAll = kBuilds},
    {.route = Route::FontFileImport, .matches = [](P p, int64_t) { return importFile(p) && prefixIs(p, {"LIS", "CHA"}); },
     .run = importFontFile, .what = "The font file import",
     .folderFile = fontFolder, .buildAll = kBuilds},
    {.route = Route::PanelImport, .matches = [](P p, int64_t) { return importFile(p) && prefixIs(p, {"AMM", "PAN"}); },
     .run = importPanelFile, .what = "The status panel import", .folderFile = panelFolder, .buildAll = kBuilds},
    {.route = Route::SoundImport, .matches = [](P p, int64_t) { return p.FileExt == ".WAV" || (importFile(p) && prefixIs(p, {"SND"})); },
     .run = importSoundBank, .what = "The sound bank import", .folderFile = soundFolder, .buildAll = kBuilds},
    {.route = Route::LevelMaskImport, .matches = [](P p, int64_t) { return importFile(p) && prefixIs(p, {"LMA"}); },
     .run = importLevelMask, .what = "The level mask import", .buildAll = kBuilds},
    {.route = Route::SimpleMovie, .matches = [](P p, int64_t n) { return importFile(p) && n == kScreenBitmapLength; },
     .run = createSimpleMovie, .what = "The simple movie creation"},
    {.route = Route::UnknownBitmap, .matches = [](P p, int64_t) { return importFile(p); },
     .run = refuseUnknownBitmap, .what = "An unknown bitmap refused"},
    // The exports: game files by their extension, then by their first three letters.
    {.route = Route::FontFileExport, .matches = [](P p, int64_t) { return p.FileExt == ".0FN"; },
     .run = exportFontFile, .what = "The font file export", .exportJobs = kFontJobs},
    {.route = Route::LoadingImageExport, .matches = [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"PLA"}); },
     .run = exportPlanet, .what = "The level loading image export", .exportJobs = kLoadingImageJobs},
    {.route = Route::TilesetExport, .matches = [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"BLO"}); },
     .run = exportTileset, .what = "The tileset export", .exportJobs = kTilesetJobs},
    {.route = Route::BonusTilesExport, .matches = [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"BON", "CDB"}); },
     .run = exportBonusTiles, .what = "The bonus tiles export", .exportJobs = kBonusTilesJobs},
    {.route = Route::SpriteExport, .matches = [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"MAI", "SPR"}); },
     .run = exportSprites, .what = "The sprite export", .exportJobs = kSpriteJobs},
    {.route = Route::MenuExport, .matches = [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"MEN"}); },
     .run = exportMenuFile, .what = "The menu export", .exportJobs = kMenuJobs},
    // The fonts' palette file is read by the font exports; its name alone would take this row.
    {.route = Route::InLevelFontExport, .matches = [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"FON"}); },
     .run = exportLevelFont, .what = "The in-level font export", .exportJobs = kInLevelFontJobs, .companionOnly = "FONT.PAL"},
    {.route = Route::PanelExport, .matches = [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"PAN"}); },
     .run = exportPanelFile, .what = "The status panel export", .exportJobs = kPanelJobs},
    {.route = Route::SoundExport, .matches = [](P p, int64_t) { return isSoundBankName(p.FileName); },
     .run = exportSoundBank, .what = "The sound bank export", .exportJobs = kSoundJobs},
    {.route = Route::LevelMapImport,
     .matches = [](P p, int64_t) {
         // FileExt holds four characters, so the longer extension appears here without its dot.
         // The row has to stay above the level menu, whose test takes any LEV name that is not a
         // bitmap or text list, Tiled maps included.
         return prefixIs(p, {"LEV"}) && (p.FileExt == ".TMX" || p.FileExt == ".TMJ" || p.FileExt == "JSON");
     },
     .run = importLevelMap, .what = "The level import from a Tiled map", .buildAll = kBuilds},
    {.route = Route::LevelMenu, .matches = [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"LEV"}); },
     .run = levelMenu, .what = "The level menu", .exportJobs = kLevelJobs},
    {.route = Route::LevelBuild, .matches = [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"SEG"}); },
     .run = buildLevelFile, .what = "The level building from segments", .folderFile = levelFolder, .buildAll = kBuilds},
    {.route = Route::UnknownFiletype, .matches = [](P, int64_t) { return true; },
     .run = refuseUnknownFiletype, .what = "An unknown file refused"},
};
// clang-format on

}  // namespace

// The span views the constant table itself, so it and pointers to its rows stay valid while the
// program runs.
std::span<const RouteRow> routeTable() { return kRoutes; }

// Finds the row by its route value, not by position, so the order of the enum and of the table may
// differ. The reference points into the table and does not expire.
const RouteRow& routeRow(Route route) {
    for (const RouteRow& row : kRoutes)
        if (row.route == route) return row;
    failConversion("no route row");  // not reached: the table test checks every route has its row
}

// FileExt and FilePrefix must be set beforehand, as the tests read them. With a length of 65078,
// "TITLE.BMP" becomes a simple movie but "PLANET03.BMP" a loading image, because the PLA row comes
// first; at another length of 10 or more, "TITLE.BMP" is an unknown bitmap. At length 9 both are
// missing files.
Route classify(const PathState& p, int64_t gameLength) {
    // Rows reached by a command word have a null test and are passed over here, so a path cannot
    // select them.
    for (const RouteRow& row : kRoutes)
        if (row.matches && row.matches(p, gameLength)) return row.route;
    return Route::UnknownFiletype;  // not reached: the last row takes everything
}

// On entry FileName holds the folder's own name. FileExt and FilePrefix are not touched, so they
// must be set again from the new FileName before the path is classified.
void mapDroppedDirectory(PathState& p, const HasContent& hasContent) {
    // WorkDir must end in a backslash, since names are appended to it directly both here and in
    // the bonus sprites test. One already there is not doubled.
    p.WorkDir = (!p.InputPath.empty() && p.InputPath.back() == '\\') ? p.InputPath : p.InputPath + "\\";
    for (const RouteRow& row : kRoutes) {
        if (!row.folderFile) continue;
        std::string file = row.folderFile(p.FileName, p.WorkDir, hasContent);
        if (!file.empty()) {
            // The first row with an answer ends the search, because FileName no longer holds the
            // folder's name that the other rows would test.
            p.FileName = file;
            break;
        }
    }
    // "BLOCKS03" ends as "BLOCKS03\BLOCKS03.BMP". When no row claims the folder, FileName is
    // unchanged and the path becomes the folder's name inside itself: "STUFF" gives "STUFF\STUFF".
    p.InputPath = p.WorkDir + p.FileName;
}

}  // namespace qx
