/*
 * Turns a route, or a choice from the level menu, into the function that carries it out and a text
 * naming that work. Both lookups are plain switches that keep no state and start nothing
 * themselves. Each converter has the same signature and returns nothing, so it takes its input
 * from the RunState it is given. An entry may hold nullptr, so run has to be tested before it is
 * called.
 */
#include "driver/converters.h"

#include "bonus/bonus_map.h"
#include "bonus/bonus_sprites.h"
#include "bonus/bonus_tiles.h"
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
#include "tiles_levels/tileset.h"
#include "tools/high_scores.h"
#include "tools/palette_maker.h"

namespace qx {

// The texts are string literals, so an entry can be copied and kept for the whole run.
ConverterEntry converterFor(Route route) {
    switch (route) {  // no default: a new route without an entry is a compiler warning
    case Route::HighScoreEditor: return {editHighScores, "The high-score editor"};
    case Route::PaletteMaker: return {makeGradientPalette, "The palette gradient maker"};
    case Route::BonusSpritesExport: return {exportBonusSprites, "The bonus 3D sprites export"};
    case Route::BonusMapExport: return {exportBonusMap, "The bonus map image export"};
    case Route::S3mToPsm: return {convertS3mToPsm, "The S3M to PSM conversion"};
    case Route::MovieExport: return {exportMovieFile, "The movie export"};
    case Route::FontFileExport: return {exportFontFile, "The font file export"};
    case Route::SoundImport: return {importSoundBank, "The sound bank import"};
    case Route::LoadingImageExport: return {exportPlanet, "The level loading image export"};
    case Route::TilesetExport: return {exportTileset, "The tileset export"};
    case Route::BonusTilesExport: return {exportBonusTiles, "The bonus tiles export"};
    case Route::SpriteExport: return {exportSprites, "The sprite export"};
    case Route::MenuExport: return {exportMenuFile, "The menu export"};
    case Route::InLevelFontExport: return {exportLevelFont, "The in-level font export"};
    case Route::PanelExport: return {exportPanelFile, "The status panel export"};
    case Route::SoundExport: return {exportSoundBank, "The sound bank export"};
    case Route::LevelBuild: return {buildLevelFile, "The level building from segments"};
    case Route::TilesetImport: return {importTileset, "The tileset import"};
    // Shares importTileset with the route above, so the entry does not tell the two apart; the
    // function can only learn of a difference through the RunState.
    case Route::TilesetImportFromGradient: return {importTileset, "The tileset import"};
    case Route::LoadingImageImport: return {importPlanet, "The level loading image import"};
    case Route::BonusTilesImport: return {importBonusTiles, "The bonus tiles import"};
    case Route::SpriteImport: return {importSprites, "The sprite import"};
    case Route::MenuImport: return {importMenuFile, "The menu import"};
    case Route::FontFileImport: return {importFontFile, "The font file import"};
    case Route::InLevelFontImport: return {importLevelFont, "The in-level font import"};
    case Route::PanelImport: return {importPanelFile, "The status panel import"};
    case Route::BonusSpritesImport: return {importBonusSprites, "The bonus 3D sprites import"};
    case Route::LevelMaskImport: return {importLevelMask, "The level mask import"};
    case Route::SimpleMovie: return {createSimpleMovie, "The simple movie creation"};
    // Answered by the router itself, never started as a converter.
    case Route::SequelFile:
    case Route::MissingFile:
    case Route::UnknownFiletype:
    case Route::UnknownBitmap:
    // One route stands for three exports here, so no single function fits; levelMenuChoice
    // supplies it once the number is known.
    case Route::LevelMenu: return {nullptr, "This conversion"};
    }
    // Gives a defined result even for a number cast to Route that matches no enumerator; running
    // off the end would be undefined behaviour.
    return {nullptr, "This conversion"};  // not reached: every route has its case above
}

// The level menu's three choices.
ConverterEntry levelMenuChoice(int choice) {
    // Choices count from 1: 2 gives the mask export, while 0 or 4 reaches the default.
    switch (choice) {
    case 1: return {exportLevelImage, "The level image export"};
    case 2: return {exportLevelMask, "The level mask export"};
    case 3: return {exportLevelSegments, "The level segments export"};
    // The text is empty here, unlike in converterFor, so a message built from it would name
    // nothing.
    default: return {nullptr, ""};
    }
}

}  // namespace qx
