#pragma once
// Every route of the program as one row of one table (driver/routes.cpp), in the order the first
// match wins. A row says which inputs it takes, what it runs, whether a dropped bitmap reaches its
// converter in the writer's form, and which dropped folder stands for it. Adding a route is adding a
// Route value, a row and the converter it names.
#include <cstdint>
#include <span>
#include <string>

#include "codecs/bmp_reader.h"
#include "driver/paths.h"
#include "driver/router.h"

namespace qx {

using Converter = void (*)(RunState&);

// What the router does with a dropped `.BMP` before the route's converter runs.
enum class DroppedBitmap {
    AsStored,      // left as the router opened it: the converter opens its bitmaps itself, or reads none
    InWriterForm,  // slot 1 holds the bitmap in the writer's form (openBitmap), whatever editor saved it
};

struct RouteRow {
    Route route;
    // Whether a split path whose game file has this length takes the row; nullptr for the rows
    // reached only by a command word.
    bool (*matches)(const PathState& p, int64_t gameLength);
    Converter run;
    const char* what;  // what the route does, in a few words
    DroppedBitmap bitmap;
    // The file inside a dropped folder of this name that stands for the folder ("" when the folder is
    // not this route's); nullptr for a route no folder stands for.
    std::string (*folderFile)(const std::string& folder, const std::string& workDir, const HasContent& hasContent);
};

// The whole table, in order.
std::span<const RouteRow> routeTable();
// The row of a route.
const RouteRow& routeRow(Route route);
// The largest picture the route's import takes: what a dropped bitmap is checked against before it
// is expanded into the writer's form.
BitmapBounds droppedBitmapBounds(Route route);

}  // namespace qx
