#pragma once
// The Router: which converter one input path goes to. Classification is a pure function of the path
// state and the game file's length; running the chosen converter is a separate step.
#include <cstdint>
#include <optional>
#include <string>

#include "run/state.h"

namespace qx {

enum class Route {
    HighScoreEditor,
    PaletteMaker,
    SequelFile,
    MissingFile,
    // Routing table.
    BonusSpritesExport,
    BonusMapExport,
    S3mToPsm,
    MovieExport,
    FontFileExport,
    SoundImport,
    LoadingImageExport,
    TilesetExport,
    BonusTilesExport,
    SpriteExport,
    MenuExport,
    InLevelFontExport,
    PanelExport,
    SoundExport,
    LevelMenu,
    LevelBuild,
    UnknownFiletype,
    // Import table (".BMP" and ".TXT").
    TilesetImport,
    TilesetImportFromGradient,
    LoadingImageImport,
    BonusTilesImport,
    SpriteImport,
    MenuImport,
    FontFileImport,
    InLevelFontImport,
    PanelImport,
    BonusSpritesImport,
    LevelMaskImport,
    SimpleMovie,
    UnknownBitmap,
};

// The command words, tested on the upper-cased tail before anything else.
std::optional<Route> commandWordRoute(const std::string& upperTail);
// FileExt and FilePrefix from FileName, padded with blanks to 4 and 3 characters.
void setExtAndPrefix(PathState& p);
// The route for a split path whose game file has the given length.
Route classify(const PathState& p, int64_t gameLength);

// A whole run: path, routing, one converter, the end. Returns the exit status.
int runProgram(Platform& platform, const std::string& tail);

}  // namespace qx
