#pragma once
// The Router: which converter one input path goes to. Classification is a pure function of the path
// state and the game file's length; running the chosen converter is a separate step.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/paths.h"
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
    PsmToS3m,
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
    LevelMapImport,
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

// The one line that says how the program is run, shown with a command line it does not take.
inline constexpr const char* kUsageLine =
    "Usage: qorvex [PATH] | --export-all GAME | --build-all MOD | --gallery MOD | --help | --version";

// A game file shorter than this counts as missing (its route reports it so).
inline constexpr int64_t kMinGameFileLength = 10;

// The command words, tested on the upper-cased tail before anything else.
std::optional<Route> commandWordRoute(const std::string& upperTail);
// FileExt and FilePrefix from FileName, padded with blanks to 4 and 3 characters.
void setExtAndPrefix(PathState& p);
// The route for a split path whose game file has the given length: the first row of the route
// table (driver/routes.h) that matches.
Route classify(const PathState& p, int64_t gameLength);

// A game file's length as routing takes it (a bitmap's in the writer's form; 0 when it is missing).
using LengthOf = std::function<int64_t(const PathState& p)>;
// The route of an input path (normalised, at least 4 characters): the path split into p, then
// classified with the length lengthOf gives for the split path. Nothing when the name left is too
// short, where the run ends silently.
std::optional<Route> routePath(PathState& p, const HasContent& hasContent, const LengthOf& lengthOf);

struct RouteRow;
// Everything a run does before its converter: the options and command words, the prompt for a short
// tail, the path's route with the game file open in slot 1 (a dropped bitmap in the writer's form
// when the route takes it so). The row to run, or nullptr when the run is done (--help, --version).
const RouteRow* chooseRoute(RunState& st, const std::string& tail);

// A whole run: path, routing, one converter, the end. Returns the exit status.
int runProgram(Platform& platform, const std::string& tail);
// The same from the arguments one by one: a batch command's options are words of their own, and
// one argument is one path whatever blanks it holds.
int runProgram(Platform& platform, const std::vector<std::string>& args);

}  // namespace qx
