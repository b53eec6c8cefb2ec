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

inline constexpr int64_t kMinGameFileLength = 10;
inline constexpr int64_t kScreenBitmapLength = 1078 + 320 * 200;

// ---- What a row matches on ------------------------------------------------------------------------

bool prefixIs(const PathState& p, std::initializer_list<const char*> prefixes) {
    for (const char* pre : prefixes)
        if (p.FilePrefix == pre) return true;
    return false;
}
// Two letters and a digit: "SP0" to "SP9".
bool prefixInDigitRange(const PathState& p, const char* two) {
    const std::string& pre = p.FilePrefix;
    return pre[0] == two[0] && pre[1] == two[1] && pre[2] >= '0' && pre[2] <= '9';
}
// The files an import takes: bitmaps and text lists.
bool importFile(const PathState& p) { return p.FileExt == ".BMP" || p.FileExt == ".TXT"; }
// A game file that exports: neither an import's file nor one of the extensions matched before.
bool gameFile(const PathState& p) { return !importFile(p); }

// ---- The converters the router answers itself -----------------------------------------------------

void rejectSequelFile(RunState& st) {
    st.con.print("I cannot believe I have to say this but:\n\n\r\n");
    st.con.line("I AM A VORN QUILLABY *1* APPLICATION!");
    st.con.print("Hence my name, QORVEX.\n\r\n");
    st.con.pauseThenEnd("Error code 45: Located between seat and screen.", kEndError);
}

void reportMissingGameFile(RunState& st) { reportFileError(st, FileError::DoesNotExist); }

void refuseUnknownFiletype(RunState& st) {
    st.con.line("Unknown filetype!");
    st.con.pauseThenEnd("Please try something else", kEndError);
}

void refuseUnknownBitmap(RunState& st) {
    st.con.line("Unknown bitmap!");
    st.con.pauseThenEnd("Please try another graphic!", kEndError);
}

// The level file's menu: its choices are the level's exports.
void levelMenu(RunState& st) {
    static constexpr Converter kChoices[] = {exportLevelImage, exportLevelMask, exportLevelSegments, exportLevelMap};
    st.ReadPos = 40;
    st.con.print("Level file loaded. Extract:\n(1) Level image,\n(2) Level mask\r\n(3) Level segments\r\n");
    const double choice = st.con.askNumber("(4) Tiled map");
    for (size_t i = 0; i < std::size(kChoices); ++i)
        if (choice == static_cast<double>(i + 1)) return kChoices[i](st);
    st.con.pauseThenEnd("Invalid choice", kEndError);
}

// A gradient image, BACKi-dd.BMP, stands for the sheet BLOCKSdd.BMP in the same folder.
void importTilesetFromGradient(RunState& st) {
    const std::string& p = st.InputPath;
    std::string dd = p.size() >= 6 ? p.substr(p.size() - 6, 2) : std::string();
    st.InputPath = (p.size() >= 12 ? p.substr(0, p.size() - 12) : std::string()) + "BLOCKS" + dd + ".BMP";
    st.close(kGameSlot);
    if (!openBitmap(st, kGameSlot, st.InputPath)) reportFileError(st, FileError::DoesNotExist);
    importTileset(st);
}

// ---- The files that stand for dropped folders -----------------------------------------------------

using Folder = const std::string&;
using Dir = const std::string&;
using Has = const HasContent&;

std::string tilesetFolder(Folder d, Dir, Has) { return startsWith(d, "BLO") ? d + ".BMP" : ""; }
std::string bonusTilesFolder(Folder d, Dir, Has) {
    return startsWith(d, "CDB") || startsWith(d, "BON") ? "SKY-" + d.substr(0, 2) + lastChars(d, 1) + ".BMP" : "";
}
std::string spriteFolder(Folder d, Dir, Has) {
    if (startsWith(d, "SPR")) return "SLIST" + lastChars(d, 3) + ".TXT";
    if (startsWith(d, "MAI")) return "MC00-000.BMP";
    return "";
}
std::string menuFolder(Folder d, Dir, Has) { return startsWith(d, "MEN") ? "SCR1.BMP" : ""; }
std::string fontFolder(Folder d, Dir, Has) { return startsWith(d, "FON") ? "LIST.TXT" : ""; }
std::string levelFontFolder(Folder d, Dir, Has) { return d == "FONTS" ? "LETR001.BMP" : ""; }
std::string panelFolder(Folder d, Dir, Has) { return startsWith(d, "PAN") ? "PANEL.BMP" : ""; }
// The first sprite slot may be empty: then its placeholder text stands for the folder.
std::string bonusSpritesFolder(Folder d, Dir workDir, Has hasContent) {
    if (d != "BONUS") return "";
    return hasContent && !hasContent(workDir + "3DSPR-01.BMP") ? "3DSPR-01.TXT" : "3DSPR-01.BMP";
}
std::string soundFolder(Folder d, Dir, Has) { return startsWith(d, "SOU") ? "SNDLIST.TXT" : ""; }
// The segments export writes LEVELdxx\SEGdxx A.BIN ... Q.BIN; the first one starts the builder.
std::string levelFolder(Folder d, Dir, Has) {
    return startsWith(d, "LEV") ? "SEG" + (d.size() > 5 ? d.substr(5, 3) : std::string()) + " A.BIN" : "";
}

constexpr auto kAsStored = DroppedBitmap::AsStored;
constexpr auto kWriterForm = DroppedBitmap::InWriterForm;
constexpr auto kNoBuild = BuildAll::No;
constexpr auto kBuilds = BuildAll::Rebuilds;
using P = const PathState&;

// The bounds of a row that reads no dropped bitmap in the writer's form.
constexpr BitmapBounds kNoBounds{0, 0, 0};
constexpr BitmapBounds sides(int64_t w, int64_t h) { return BitmapBounds{w, h, w * h}; }
// Either picture of the bonus tiles: the sky (its width) or the tile sheet (its height and pixels).
constexpr BitmapBounds kBonusTilesBounds{kSkyWidth, kBonusSheetHeight, sides(kBonusSheetWidth, kBonusSheetHeight).maxPixels};
// The row of a route --export-all runs no job of.
constexpr ExportJob kNoJob{nullptr, nullptr, Rebuild::None, false};

// The first row that matches wins. Rows whose matches cannot overlap may stand in any order among
// themselves, except that a folder name is given to the rows in this order too (FONTS before FON...,
// BONUS before BON...).
// One row a route, laid out as a table: route, match, converter, text; the dropped bitmap's form
// and bounds, the folder rule; whether --build-all drops on it, the --export-all job.
// clang-format off
const RouteRow kRoutes[] = {
    // Reached by their command words only.
    {Route::HighScoreEditor, nullptr, editHighScores, "The high-score editor",
     kAsStored, kNoBounds, nullptr, kNoBuild, kNoJob},
    {Route::PaletteMaker, nullptr, makeGradientPalette, "The palette gradient maker",
     kAsStored, kNoBounds, nullptr, kNoBuild, kNoJob},
    // Refused whatever their length, even when missing.
    {Route::SequelFile, [](P p, int64_t) { return p.FileExt.compare(0, 3, ".V2") == 0; }, rejectSequelFile,
     "The sequel's files refused", kAsStored, kNoBounds, nullptr, kNoBuild, kNoJob},
    {Route::MissingFile, [](P, int64_t n) { return n < kMinGameFileLength; }, reportMissingGameFile,
     "A missing or empty file reported", kAsStored, kNoBounds, nullptr, kNoBuild, kNoJob},
    {Route::BonusSpritesExport, [](P p, int64_t) { return p.FileName == "BONUS.000"; }, exportBonusSprites,
     "The bonus 3D sprites export", kAsStored, kNoBounds, nullptr, kNoBuild,
     {"\n", "bonus 3D sprites", Rebuild::Folder, true}},
    {Route::BonusMapExport, [](P p, int64_t) { return startsWith(p.FileName, "BONUSMAP"); }, exportBonusMap,
     "The bonus map image export", kAsStored, kNoBounds, nullptr, kNoBuild, {"", "bonus map image", Rebuild::None, true}},
    {Route::S3mToPsm, [](P p, int64_t) { return p.FileExt == ".S3M"; }, convertS3mToPsm, "The S3M to PSM conversion",
     kAsStored, kNoBounds, nullptr, kNoBuild, kNoJob},
    {Route::PsmToS3m, [](P p, int64_t) { return p.FileExt == ".PSM"; }, convertPsmToS3m, "The PSM to S3M conversion",
     kAsStored, kNoBounds, nullptr, kNoBuild, kNoJob},
    {Route::MovieExport, [](P p, int64_t) { return p.FileExt == ".0SC"; }, exportMovieFile, "The movie export",
     kAsStored, kNoBounds, nullptr, kNoBuild, {"", "movie", Rebuild::None, true}},
    // The imports: bitmaps and text lists by their first three letters.
    {Route::TilesetImport, [](P p, int64_t) { return importFile(p) && prefixIs(p, {"BLO"}); }, importTileset,
     "The tileset import", kWriterForm, kSheetBounds, tilesetFolder, kBuilds, kNoJob},
    {Route::TilesetImportFromGradient, [](P p, int64_t) { return importFile(p) && prefixIs(p, {"BAC"}); },
     importTilesetFromGradient, "The tileset import from a gradient image", kAsStored, kNoBounds, nullptr, kNoBuild, kNoJob},
    {Route::LoadingImageImport, [](P p, int64_t) { return importFile(p) && prefixIs(p, {"PLA"}); }, importPlanet,
     "The level loading image import", kWriterForm, sides(kPlanetWidth, kPlanetHeight), nullptr, kBuilds, kNoJob},
    {Route::BonusSpritesImport, [](P p, int64_t) { return importFile(p) && prefixIs(p, {"3DF", "3DS"}); },
     importBonusSprites, "The bonus 3D sprites import", kWriterForm, kBonusRecordBounds, bonusSpritesFolder, kBuilds, kNoJob},
    {Route::BonusTilesImport, [](P p, int64_t) { return importFile(p) && prefixIs(p, {"TIL", "SKY"}); },
     importBonusTiles, "The bonus tiles import", kWriterForm, kBonusTilesBounds, bonusTilesFolder, kBuilds, kNoJob},
    {Route::SpriteImport,
     [](P p, int64_t) {
         return importFile(p) && (prefixIs(p, {"SLI"}) || prefixInDigitRange(p, "SP") || prefixInDigitRange(p, "MC"));
     },
     importSprites, "The sprite import", kAsStored, kNoBounds, spriteFolder, kBuilds, kNoJob},
    {Route::MenuImport, [](P p, int64_t) { return importFile(p) && prefixIs(p, {"DIF", "EP0", "SCR", "XMS"}); },
     importMenuFile, "The menu import", kWriterForm, sides(kScreenWidth, kScreenHeight), menuFolder, kBuilds, kNoJob},
    {Route::InLevelFontImport, [](P p, int64_t) { return importFile(p) && prefixIs(p, {"LET"}); }, importLevelFont,
     "The in-level font import", kWriterForm, kLetterBounds, levelFontFolder, kBuilds, kNoJob},
    {Route::FontFileImport, [](P p, int64_t) { return importFile(p) && prefixIs(p, {"LIS", "CHA"}); }, importFontFile,
     "The font file import", kWriterForm, kGlyphBounds, fontFolder, kBuilds, kNoJob},
    {Route::PanelImport, [](P p, int64_t) { return importFile(p) && prefixIs(p, {"AMM", "PAN"}); }, importPanelFile,
     "The status panel import", kWriterForm, sides(kPanelWidth, kPanelHeight), panelFolder, kBuilds, kNoJob},
    {Route::SoundImport, [](P p, int64_t) { return p.FileExt == ".WAV" || (importFile(p) && prefixIs(p, {"SND"})); },
     importSoundBank, "The sound bank import", kAsStored, kNoBounds, soundFolder, kBuilds, kNoJob},
    {Route::LevelMaskImport, [](P p, int64_t) { return importFile(p) && prefixIs(p, {"LMA"}); }, importLevelMask,
     "The level mask import", kAsStored, kNoBounds, nullptr, kBuilds, kNoJob},
    {Route::SimpleMovie, [](P p, int64_t n) { return importFile(p) && n == kScreenBitmapLength; }, createSimpleMovie,
     "The simple movie creation", kWriterForm, sides(kScreenWidth, kScreenHeight), nullptr, kNoBuild, kNoJob},
    {Route::UnknownBitmap, [](P p, int64_t) { return importFile(p); }, refuseUnknownBitmap, "An unknown bitmap refused",
     kAsStored, kNoBounds, nullptr, kNoBuild, kNoJob},
    // The exports: game files by their extension, then by their first three letters.
    {Route::FontFileExport, [](P p, int64_t) { return p.FileExt == ".0FN"; }, exportFontFile, "The font file export",
     kAsStored, kNoBounds, nullptr, kNoBuild, {"\n", "font", Rebuild::Folder, true}},
    {Route::LoadingImageExport, [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"PLA"}); }, exportPlanet,
     "The level loading image export", kAsStored, kNoBounds, nullptr, kNoBuild, {"", "loading image", Rebuild::File, true}},
    {Route::TilesetExport, [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"BLO"}); }, exportTileset,
     "The tileset export", kAsStored, kNoBounds, nullptr, kNoBuild, {"", "tileset", Rebuild::Folder, true}},
    {Route::BonusTilesExport, [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"BON", "CDB"}); }, exportBonusTiles,
     "The bonus tiles export", kAsStored, kNoBounds, nullptr, kNoBuild, {"", "bonus tiles", Rebuild::Folder, true}},
    {Route::SpriteExport, [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"MAI", "SPR"}); }, exportSprites,
     "The sprite export", kAsStored, kNoBounds, nullptr, kNoBuild, {"", "sprites", Rebuild::Folder, true}},
    {Route::MenuExport, [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"MEN"}); }, exportMenuFile,
     "The menu export", kAsStored, kNoBounds, nullptr, kNoBuild, {"", "menu", Rebuild::Folder, true}},
    {Route::InLevelFontExport, [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"FON"}); }, exportLevelFont,
     "The in-level font export", kAsStored, kNoBounds, nullptr, kNoBuild, {"\n", "in-level font", Rebuild::Folder, true}},
    {Route::PanelExport, [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"PAN"}); }, exportPanelFile,
     "The status panel export", kAsStored, kNoBounds, nullptr, kNoBuild, {"\n", "status panel", Rebuild::Folder, true}},
    {Route::SoundExport, [](P p, int64_t) { return isSoundBankName(p.FileName); }, exportSoundBank,
     "The sound bank export", kAsStored, kNoBounds, nullptr, kNoBuild, {"", "sound bank", Rebuild::Folder, true}},
    {Route::LevelMapImport,
     [](P p, int64_t) {
         return prefixIs(p, {"LEV"}) && (p.FileExt == ".TMX" || p.FileExt == ".TMJ" || p.FileExt == "JSON");
     },
     importLevelMap, "The level import from a Tiled map", kAsStored, kNoBounds, nullptr, kBuilds, kNoJob},
    // --export-all runs the level menu's choices, one job each (driver/batch.cpp).
    {Route::LevelMenu, [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"LEV"}); }, levelMenu,
     "The level menu", kAsStored, kNoBounds, nullptr, kNoBuild, kNoJob},
    {Route::LevelBuild, [](P p, int64_t) { return gameFile(p) && prefixIs(p, {"SEG"}); }, buildLevelFile,
     "The level building from segments", kAsStored, kNoBounds, levelFolder, kBuilds, kNoJob},
    {Route::UnknownFiletype, [](P, int64_t) { return true; }, refuseUnknownFiletype, "An unknown file refused",
     kAsStored, kNoBounds, nullptr, kNoBuild, kNoJob},
};
// clang-format on

}  // namespace

std::span<const RouteRow> routeTable() { return kRoutes; }

const RouteRow& routeRow(Route route) {
    for (const RouteRow& row : kRoutes)
        if (row.route == route) return row;
    failConversion("no route row");  // not reached: the table test checks every route has its row
}

Route classify(const PathState& p, int64_t gameLength) {
    for (const RouteRow& row : kRoutes)
        if (row.matches && row.matches(p, gameLength)) return row.route;
    return Route::UnknownFiletype;  // not reached: the last row takes everything
}

void mapDroppedDirectory(PathState& p, const HasContent& hasContent) {
    p.WorkDir = (!p.InputPath.empty() && p.InputPath.back() == '\\') ? p.InputPath : p.InputPath + "\\";
    for (const RouteRow& row : kRoutes) {
        if (!row.folderFile) continue;
        std::string file = row.folderFile(p.FileName, p.WorkDir, hasContent);
        if (!file.empty()) {
            p.FileName = file;
            break;
        }
    }
    p.InputPath = p.WorkDir + p.FileName;
}

}  // namespace qx
