#pragma once
// Every route of the program as one row of one table (driver/routes.cpp), in the order the first
// match wins. A row says which inputs it takes, what it runs, which dropped folder stands for it, and
// what the whole-game commands do with it. A dropped bitmap reaches its converter as stored: each
// import opens its pictures itself (openBitmap) after its first console lines, within its own bounds. Adding a route is adding a Route value, a row and the
// converter it names.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "codecs/bmp_reader.h"
#include "driver/paths.h"
#include "driver/router.h"

namespace qx {

using Converter = void (*)(RunState&);

// How --export-all's job finds the way back to the game file in what the export wrote.
enum class Rebuild {
    None,    // an export only (the level image, the bonus map image, the movie)
    Folder,  // the folder the export wrote is dropped back
    File,    // the one file the export wrote is dropped back
};

// One job of --export-all: a run of the route on a game file with the answers given.
struct ExportJob {
    // Its standard input: the default answer of every question it asks. An empty line takes a
    // palette file's default name; a question without a default gets no line, so the job ends at it
    // as skipped.
    const char* answers = "";
    const char* what = "";  // the job's name in the report
    Rebuild rebuild = Rebuild::None;
    bool whole = true;  // the rebuild makes the whole game file (not only a part of it)
    // The job waits for the export of the game file of this route with the same extension (the
    // level map reads its tileset's export folder).
    std::optional<Route> after{};
    // A word the job's command line starts with, before the game file (a route reached by it).
    const char* option = nullptr;
};

// Whether --build-all drops a folder or file of the mod folder on the route to rebuild a game file.
enum class BuildAll { No, Rebuilds };

// The file inside a dropped folder of a name that stands for the folder ("" when the folder is not
// the route's).
using FolderFile = std::string (*)(const std::string& folder, const std::string& workDir, const HasContent& hasContent);

// One route. A row names only the fields it needs; the others keep these defaults.
struct RouteRow {
    Route route;
    // Whether a split path whose game file has this length takes the row; nullptr for the rows
    // reached only by a command word.
    bool (*matches)(const PathState& p, int64_t gameLength) = nullptr;
    Converter run = nullptr;
    const char* what = "";            // what the route does, in a few words
    FolderFile folderFile = nullptr;  // nullptr for a route no folder stands for
    BuildAll buildAll = BuildAll::No;
    // The jobs --export-all runs for a game file of the route, in order; none for most rows.
    std::span<const ExportJob> exportJobs{};
    // A game file of this name that takes the row is only read by other exports (a palette file):
    // --export-all runs no job of it.
    const char* companionOnly = nullptr;
    // The one game file of a row reached by a command word that --export-all gives the row's jobs
    // (HISCORES, whose name is the editor's command word).
    const char* gameFileName = nullptr;
    // The command word, before a path, that reaches the row (nullptr: routed by the path).
    const char* commandWord = nullptr;
};

// The whole table, in order.
std::span<const RouteRow> routeTable();
// The row of a route.
const RouteRow& routeRow(Route route);

}  // namespace qx
