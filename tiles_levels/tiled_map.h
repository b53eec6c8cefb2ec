#pragma once
// A level as a map of the level editor Tiled, and such a map read back.
//
// The map the export writes, LEVELdxx.TMX in the current folder (LEVEL3.012 gives LEVEL312.TMX):
//   orthogonal, 256 x 64 cells of 32 x 32 pixels, finite, tilesets embedded, layer data as CSV
//   tileset "BLOCKSxx"    the tile sheet BLOCKSxx\BLOCKSxx.BMP, gid 1 + t for tile t (t < N, the
//                         tileset file's tile count); tiles 0 to 239 carry the mask bits (segment D)
//                         as collision rectangles on the 4-pixel grid, one per run of set bits
//   tileset "variant"     BLOCKSxx\VARIANxx.BMP, the same tiles with colour 127 shown as 31,
//                         gid 1 + N + t
//   tileset "cell values" BLOCKSxx\NUMBERS.BMP, 256 tiles showing 0 to 255, gid 1 + 2N + v
//   layer "tiles"         what the game shows: tile t (1 to N - 1), its variant when bit 7 of the
//                         high byte is set, tile 0 itself, the number tile of t for t >= N
//   layer "high bits"     hidden: the number tile of what "tiles" does not show of the high byte
//                         (bits 0 to 6 beside a tile or variant, the whole byte beside tile 0 or a
//                         number tile); empty where that is 0
// The import reads such a map as Tiled saves it: TMX or JSON, tilesets embedded or in .tsx/.tsj
// files, layers in groups, layer data as XML tiles, CSV or base64 (plain, zlib, gzip, zstd where
// the build has it). Tiles are found by gid through each tileset's firstgid.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "run/byte_file.h"

namespace qx {

class RunState;

inline constexpr int kMapTileSide = 32;
inline constexpr int kNumberTiles = 256;  // the "cell values" tileset: one tile per byte value
inline constexpr int kNumberColumns = 16;
inline constexpr uint32_t kGidFlags = 0xF0000000u;  // Tiled's flip and rotation bits of a gid
inline constexpr int kMaxGroupDepth = 64;           // layer groups nested deeper are refused
// The largest map or tileset file read (a full 256 x 64 level whose every tile carries its collision,
// saved by Tiled as JSON with a property on each shape, is about 6 MB): a file is read whole, so a
// larger one would cost its size before it could be refused.
inline constexpr int64_t kMaxMapFileBytes = int64_t{12} << 20;
inline constexpr const char* kMaxMapFileText = "12 MB";

inline const char* const kTilesLayer = "tiles";
inline const char* const kHighBitsLayer = "high bits";
inline const char* const kVariantTileset = "variant";
inline const char* const kNumbersTileset = "cell values";
inline const char* const kProjectFileName = "QORVEX.tiled-project";  // Tiled's project, beside the map

// Why a map cannot be read: the message names what is wrong and where.
struct MapError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A custom property of the map, a layer, a tileset or a tile: its value as text.
struct MapProperty {
    std::string name, value;
};

// A collision shape of one tile, in the tile's pixels (origin its top-left corner).
struct MapShape {
    enum class Kind { Rectangle, Ellipse, Polygon, Other };
    Kind kind = Kind::Rectangle;
    std::string other;  // what an Other shape is ("point", "polyline", "text", "tile object", ...)
    double x = 0, y = 0, width = 0, height = 0, rotation = 0;  // rotation in degrees about (x, y)
    std::vector<std::pair<double, double>> points;             // a polygon's, relative to (x, y)
    bool visible = true;
    std::string type;  // its type ("class" from Tiled 1.9), "" when it has none
};

struct MapTile {
    int64_t id = 0;
    bool hasGroup = false;  // it has a collision object group, even an empty one
    std::vector<MapShape> shapes;
    std::vector<MapProperty> properties;
};

struct MapTileset {
    std::string name;
    int64_t firstGid = 0;
    int64_t tileCount = 0;
    std::vector<MapTile> tiles;  // the tiles with a collision group or properties
    std::string image;           // its image's file name, without folders ("BLOCKS12.BMP")
    std::string source;          // the tileset file it was read from, "" when embedded
    std::vector<MapProperty> properties;
};

// A tile layer: width x height gids, the top row first, left to right. Only the first layer named
// "tiles" and the first named "high bits" hold their gids, and they are 256 x 64 cells (an infinite
// map's chunks placed where they stand, the cells between them 0); any other keeps its name and size.
struct MapLayer {
    std::string name;
    int64_t width = 0, height = 0;
    std::vector<uint32_t> gids;
    double offsetX = 0, offsetY = 0;  // the layer's own drawing offset in pixels
};

struct TiledMap {
    std::string orientation;
    int64_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
    bool infinite = false;
    std::vector<MapTileset> tilesets;
    std::vector<MapLayer> tileLayers;      // every tile layer, groups walked in file order
    std::vector<std::string> otherLayers;  // object, image and other layers, by name
    std::vector<MapProperty> properties;
};

// The map properties the export writes: which level the map is, and the tileset it was drawn with.
inline const char* const kLevelProperty = "level";
inline const char* const kTilesetProperty = "tileset";

// The value of the property of that name, if there is one.
std::optional<std::string> propertyValue(const std::vector<MapProperty>& properties, const std::string& name);
// The level a Tiled map names in its "level" property (TMX or JSON text); nothing for a text that is
// no Tiled map or names no level. The router's test for a map under a name it does not know.
std::optional<std::string> levelNamedByMap(Bytes text);

// Reads a file beside the map (an external tileset), by its name relative to the map; nothing when
// it is missing.
using MapFileLoader = std::function<std::optional<Bytes>(const std::string& source)>;

// The map in TMX (first non-blank byte '<') or JSON; a MapError for anything broken, for a NUL byte,
// and for a document that would take more than a small multiple of its text to parse. The text is
// handed over: the XML parser works in it.
TiledMap readTiledMap(Bytes text, const MapFileLoader& load);

// A rectangle of a tile's mask, in 4 x 4 blocks: x, y its top left block.
struct MaskRect {
    int x, y, width, height;
    bool operator==(const MaskRect&) const = default;
};
// A tile's 8 mask rows as rectangles, one per solid area: the map export's collision shapes.
std::vector<MaskRect> maskRectangles(const uint8_t* rows);

// Where each of the map's three tilesets starts, and how many tiles of the sheet a cell may show.
struct MapGidBase {
    int64_t tiles, sheet, variant, numbers;
};
// The gids of the layers "tiles" (what the game shows) and "high bits" (the rest of the high byte) for
// segment B's cells, the top row first.
void mapCellGids(const Bytes& cells, const MapGidBase& base, std::vector<uint32_t>& shown, std::vector<uint32_t>& high);

// What a re-export writes into the map that is there.
struct MapMerge {
    const Bytes& cells;  // segment B
    const Bytes& mask;   // segment D
    std::string level, tileset;
    int64_t sheetTiles;
};
// The older map's text with the layers "tiles" and "high bits" (in their own formats), the sheet
// tileset's collision and the map's "level" and "tileset" properties rewritten; every other layer,
// object, property and tileset kept. A MapError (its text "it ...") for a map it cannot merge into.
std::string mergeLevelMap(Bytes older, const MapMerge& merge, const MapFileLoader& load, std::vector<std::string>& notes);
// Refuses, before it is parsed, XML text that holds a NUL byte (the parser's end), is nested deeper
// than the XML parser takes or would take more than its bound (a MapError naming it `what`).
void checkMapXmlText(std::string_view text, const std::string& what);

// A map or tileset file whole (at most kMaxMapFileBytes is the caller's check), through the slot.
Bytes mapFileBytes(RunState& st, int slot, const std::string& name);
// The loader of the files a map in the folder (a prefix: "" or ending in a separator) names.
MapFileLoader mapFileLoader(RunState& st, const std::string& folder);

// Level menu choice 4: the level as a Tiled map, with the tile sheet and its variant and the number
// tiles in the tileset's export folder.
void exportLevelMap(RunState& st);
// A Tiled map (.TMX, .TMJ, .JSON) back into a level: new tile map and mask, every other byte kept.
void importLevelMap(RunState& st);

}  // namespace qx
