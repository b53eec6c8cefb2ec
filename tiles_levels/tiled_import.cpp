// A Tiled map back into a level: segment B from the layers "tiles" and "high bits", segment D from
// the collision shapes of the tile sheet's tileset, every other byte of the level as it was.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "codecs/rle.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "tiles_levels/level.h"
#include "tiles_levels/tiled_map.h"

namespace qx {

namespace {

constexpr int kTilesetSlot = 4;
constexpr int kMaskBits = 8;  // mask bits per tile row and rows per tile, 4 x 4 pixels each

enum class Role { Tiles, Variant, Numbers, Other };

// A tileset's part by its name, or, renamed in Tiled, by the image the export gave it.
Role roleOf(const MapTileset& ts) {
    if (startsWith(ts.name, "BLOCKS")) return Role::Tiles;
    if (ts.name == kVariantTileset) return Role::Variant;
    if (ts.name == kNumbersTileset) return Role::Numbers;
    const std::string image = upperCase(ts.image);
    if (image.size() == 12 && startsWith(image, "BLOCKS") && lastChars(image, 4) == ".BMP") return Role::Tiles;
    if (image.size() == 12 && startsWith(image, "VARIAN") && lastChars(image, 4) == ".BMP") return Role::Variant;
    if (image == "NUMBERS.BMP") return Role::Numbers;
    return Role::Other;
}

[[noreturn]] void fail(const std::string& message) { throw MapError(message); }

// Where a cell stands, for a message: worked out only when there is one to give.
struct CellWhere {
    const char* layer;
    size_t i;
    std::string operator()() const {
        return std::string("layer \"") + layer + "\" cell (" + std::to_string(i % kMapColumns) + ", " +
               std::to_string(i / kMapColumns) + ")";
    }
};

// The tilesets by firstgid; a gid belongs to the one with the largest firstgid not above it.
struct Gids {
    struct Set {
        int64_t first;
        const MapTileset* ts;
        Role role;
    };
    std::vector<Set> byFirst;  // ascending firstgid

    explicit Gids(const TiledMap& map) {
        std::map<Role, std::string> seen;
        std::map<int64_t, const MapTileset*> sets;
        for (const MapTileset& ts : map.tilesets) {
            if (ts.firstGid < 1) fail("tileset \"" + ts.name + "\" has a firstgid below 1");
            if (!sets.emplace(ts.firstGid, &ts).second) fail("two tilesets start at gid " + std::to_string(ts.firstGid));
            const Role r = roleOf(ts);
            if (r != Role::Other && !seen.emplace(r, ts.name).second)
                fail("two tilesets, \"" + seen[r] + "\" and \"" + ts.name + "\", take the same part");
        }
        for (const auto& [first, ts] : sets) byFirst.push_back(Set{first, ts, roleOf(*ts)});
    }
    struct Found {
        const MapTileset* ts;
        int64_t local;  // the tile within it
        Role role;
    };
    // The tileset and the tile within it of a gid other than 0.
    Found find(uint32_t gid, const CellWhere& where) const {
        auto it =
            std::upper_bound(byFirst.begin(), byFirst.end(), int64_t{gid}, [](int64_t g, const Set& s) { return g < s.first; });
        if (it == byFirst.begin()) fail(where() + ": gid " + std::to_string(gid) + " is in no tileset");
        --it;
        const int64_t local = gid - it->first;
        if (it->ts->tileCount > 0 && local >= it->ts->tileCount)
            fail(where() + ": gid " + std::to_string(gid) + " is in no tileset");
        if (it->role == Role::Other)
            fail(where() + " shows a tile of tileset \"" + it->ts->name + "\", which is not one the level export writes");
        if (local > 255) fail(where() + " shows tile " + std::to_string(local) + ": a cell holds tile numbers 0 to 255 only");
        return {it->ts, local, it->role};
    }
};

const MapLayer* layerNamed(const TiledMap& map, const char* name) {
    const MapLayer* found = nullptr;
    for (const MapLayer& l : map.tileLayers)
        if (l.name == name) {
            if (found) fail(std::string("the map has two layers named \"") + name + "\"");
            found = &l;
        }
    return found;
}

void checkCellGid(uint32_t gid, const CellWhere& where) {
    if (gid & kGidFlags) fail(where() + " is flipped or rotated: the game cannot flip tiles");
}

// Segment B: each cell word from the two layers, stored column by column.
Bytes tileMapOf(const TiledMap& map, const Gids& gids) {
    const MapLayer* tiles = layerNamed(map, kTilesLayer);
    const MapLayer* high = layerNamed(map, kHighBitsLayer);
    if (!tiles) fail("the map has no layer \"tiles\"");
    Bytes cells(static_cast<size_t>(kTileMapBytes), 0);
    for (size_t i = 0; i < tiles->gids.size(); ++i) {
        const CellWhere where{kTilesLayer, i};
        const uint32_t g = tiles->gids[i];
        checkCellGid(g, where);
        uint8_t low = 0, highByte = 0;
        bool tileShown = false;  // a tile or its variant: the high layer then holds bits 0 to 6
        if (g != 0) {
            const auto [ts, local, r] = gids.find(g, where);
            low = static_cast<uint8_t>(local);
            tileShown = (r == Role::Tiles && local != 0) || r == Role::Variant;
            if (r == Role::Variant) highByte = 0x80;
        }
        if (high && high->gids[i] != 0) {
            const CellWhere at{kHighBitsLayer, i};
            checkCellGid(high->gids[i], at);
            const auto [ts, value, role] = gids.find(high->gids[i], at);
            if (role != Role::Numbers) fail(at() + " must hold a tile of \"cell values\"");
            if (tileShown && value > 0x7F)
                fail(at() + ": the value " + std::to_string(value) +
                     " cannot be stored beside a tile, which leaves bits 0 to 6 (use the variant tile for bit 7): "
                     "erase the cell on the \"high bits\" layer, or give it a value of 0 to 127");
            highByte = static_cast<uint8_t>(highByte | value);
        }
        const size_t at = 2 * (static_cast<size_t>(kMapRows) * (i % kMapColumns) + i / kMapColumns);
        cells[at] = low;
        cells[at + 1] = highByte;
    }
    return cells;
}

// A shape's rotation as its cosine and sine, worked out once for all the points it is asked about.
struct Turn {
    double c, sn;
    explicit Turn(const MapShape& s) {
        const double a = s.rotation * std::numbers::pi / 180;
        c = std::cos(a);
        sn = std::sin(a);
    }
};

// Whether a point of the tile lies inside a shape, the shape's rotation undone first.
bool isInside(const MapShape& s, const Turn& turn, double px, double py) {
    const double c = turn.c, sn = turn.sn;
    const double dx = px - s.x, dy = py - s.y;
    const double x = dx * c + dy * sn, y = -dx * sn + dy * c;
    switch (s.kind) {
    case MapShape::Kind::Rectangle: return x >= 0 && x < s.width && y >= 0 && y < s.height;
    case MapShape::Kind::Ellipse: {
        const double rx = s.width / 2, ry = s.height / 2;
        if (rx <= 0 || ry <= 0) return false;
        const double ex = (x - rx) / rx, ey = (y - ry) / ry;
        return ex * ex + ey * ey < 1;
    }
    case MapShape::Kind::Polygon: {
        bool in = false;
        const auto& p = s.points;
        for (size_t i = 0, j = p.size() ? p.size() - 1 : 0; i < p.size(); j = i++)
            if ((p[i].second > y) != (p[j].second > y) &&
                x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) + p[i].first)
                in = !in;
        return in;
    }
    case MapShape::Kind::Other: return false;
    }
    return false;
}

// A hidden shape sets no mask bits; a typed one ("oneway") is solid like any other. Both are named.
bool countsAsSolid(const MapShape& s, const std::string& tile, std::vector<std::string>& notes) {
    if (!s.visible) {
        notes.push_back(tile + ": a hidden shape ignored, only the shapes shown set mask bits.");
        return false;
    }
    if (!s.type.empty())
        notes.push_back(tile + ": a shape of type \"" + s.type + "\" counted as solid, the mask has one kind of block only.");
    return true;
}

// Segment D from the collision shapes of the "BLOCKS" tileset, or nothing when none of its tiles has
// a collision group. Shapes that give no mask bits are named in notes.
std::optional<Bytes> tileMaskOf(const TiledMap& map, std::vector<std::string>& notes) {
    const auto hasGroup = [](const MapTile& t) { return t.hasGroup; };
    const MapTileset* blocks = nullptr;
    for (const MapTileset& ts : map.tilesets) {
        if (roleOf(ts) == Role::Tiles) {
            blocks = &ts;
            continue;
        }
        const bool shapes = std::any_of(ts.tiles.begin(), ts.tiles.end(), [](const MapTile& t) { return !t.shapes.empty(); });
        if (shapes)
            notes.push_back("Collision shapes of tileset \"" + ts.name +
                            "\" ignored: the mask comes from the tile sheet's tileset.");
    }
    if (!blocks || std::none_of(blocks->tiles.begin(), blocks->tiles.end(), hasGroup)) {
        notes.push_back("No tile has a collision group: the level's mask is kept as it is.");
        return std::nullopt;
    }
    Bytes mask(static_cast<size_t>(kTileMaskBytes), 0);
    for (const MapTile& t : blocks->tiles) {
        const std::string tile = "Tile " + std::to_string(t.id) + " of " + blocks->name;
        if (t.id < 0 || t.id >= kMaskTiles) {
            if (!t.shapes.empty()) notes.push_back(tile + ": collision shapes ignored, only tiles 0 to 239 have a mask.");
            continue;
        }
        for (const MapShape& s : t.shapes) {
            if (s.kind == MapShape::Kind::Other) {
                notes.push_back(tile + ": a " + s.other + " ignored, only rectangles, polygons and ellipses set mask bits.");
                continue;
            }
            if (!countsAsSolid(s, tile, notes)) continue;
            uint8_t* rows = mask.data() + kMaskBits * t.id;
            if (s.kind == MapShape::Kind::Rectangle && s.rotation == 0) {
                // Unturned, a rectangle holds the points whose column and row each lie within it: the
                // bits of its columns, set in each of its rows.
                uint8_t columns = 0;
                for (int b = 0; b < kMaskBits; ++b)
                    if (const double x = 4.0 * b + 2 - s.x; x >= 0 && x < s.width)
                        columns = static_cast<uint8_t>(columns | (0x80 >> b));
                for (int r = 0; r < kMaskBits; ++r)
                    if (const double y = 4.0 * r + 2 - s.y; y >= 0 && y < s.height)
                        rows[r] = static_cast<uint8_t>(rows[r] | columns);
                continue;
            }
            const Turn turn(s);
            for (int r = 0; r < kMaskBits; ++r)
                for (int b = 0; b < kMaskBits; ++b)
                    if (isInside(s, turn, 4.0 * b + 2, 4.0 * r + 2)) rows[r] = static_cast<uint8_t>(rows[r] | (0x80 >> b));
        }
    }
    return mask;
}

// The layers the game does not read, in one line.
std::optional<std::string> ignoredLayers(const TiledMap& map) {
    std::string names;
    auto add = [&](const std::string& n) { names += (names.empty() ? "\"" : ", \"") + n + "\""; };
    for (const MapLayer& l : map.tileLayers)
        if (l.name != kTilesLayer && l.name != kHighBitsLayer) add(l.name);
    for (const std::string& n : map.otherLayers) add(n);
    if (names.empty()) return std::nullopt;
    return "Layers ignored: " + names + ".";
}

struct NewParts {
    Bytes cells;
    std::optional<Bytes> mask;
    std::vector<std::string> notes;
    std::optional<std::string> level, tileset;  // what the map says it is: its level, its tileset
    std::string maskFile;                       // the tileset file the mask comes from, "" when embedded
    std::optional<std::string> maskFileLevel;   // the level that file says it belongs to
};

// A number of pixels as a message shows it: whole numbers without a point.
std::string pixelsText(double v) {
    if (v == static_cast<double>(static_cast<int64_t>(v))) return std::to_string(static_cast<int64_t>(v));
    std::string t = std::to_string(v);
    while (t.back() == '0') t.pop_back();
    return t;
}

// The lines for what the import reads nowhere: tile properties, and the offset of a layer it reads.
void notesOnIgnored(const TiledMap& map, std::vector<std::string>& notes) {
    for (const MapTileset& ts : map.tilesets) {
        std::map<std::string, std::pair<int64_t, int64_t>> seen;  // property: first tile, tiles
        std::vector<std::string> order;
        for (const MapTile& t : ts.tiles)
            for (const MapProperty& p : t.properties) {
                auto [it, added] = seen.emplace(p.name, std::pair<int64_t, int64_t>{t.id, 0});
                if (added) order.push_back(p.name);
                ++it->second.second;
            }
        for (const std::string& name : order) {
            const auto [first, count] = seen[name];
            notes.push_back("Tile property \"" + name + "\" of tileset \"" + ts.name + "\" ignored (tile " +
                            std::to_string(first) + (count > 1 ? " and " + std::to_string(count - 1) + " more" : std::string()) +
                            "): only collision shapes set mask bits.");
        }
    }
    for (const MapLayer& l : map.tileLayers)
        if ((l.name == kTilesLayer || l.name == kHighBitsLayer) && (l.offsetX != 0 || l.offsetY != 0))
            notes.push_back("Layer \"" + l.name + "\" is offset by " + pixelsText(l.offsetX) + ", " + pixelsText(l.offsetY) +
                            " pixels, which the import ignores: each cell stays in its column and row.");
}

// What the map says of itself: its level and tileset, and where its collision comes from.
void mapIdentity(const TiledMap& map, NewParts& p) {
    p.level = propertyValue(map.properties, kLevelProperty);
    if (p.level && !isPlainName(*p.level)) p.level.reset();  // it names a file to open: a plain name only
    p.tileset = propertyValue(map.properties, kTilesetProperty);
    for (const MapTileset& ts : map.tilesets)
        if (roleOf(ts) == Role::Tiles && !ts.source.empty()) {
            p.maskFile = ts.source;
            p.maskFileLevel = propertyValue(ts.properties, kLevelProperty);
        }
}

NewParts partsOf(const TiledMap& map) {
    if (map.orientation != "orthogonal") fail("the map is " + map.orientation + ", not orthogonal");
    // An infinite map's layers are read from their chunks, which lie inside the level's cells.
    if (!map.infinite && (map.width != kMapColumns || map.height != kMapRows))
        fail("the map is " + std::to_string(map.width) + " x " + std::to_string(map.height) + " cells, not 256 x 64");
    if (map.tileWidth != kMapTileSide || map.tileHeight != kMapTileSide)
        fail("the map's tiles are " + std::to_string(map.tileWidth) + " x " + std::to_string(map.tileHeight) +
             " pixels, not 32 x 32");
    for (const MapLayer& l : map.tileLayers)
        if ((l.name == kTilesLayer || l.name == kHighBitsLayer) && (l.width != kMapColumns || l.height != kMapRows))
            fail("layer \"" + l.name + "\" is " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                 " cells, not 256 x 64");
    NewParts p;
    p.cells = tileMapOf(map, Gids(map));
    p.mask = tileMaskOf(map, p.notes);
    notesOnIgnored(map, p.notes);
    if (auto line = ignoredLayers(map)) p.notes.insert(p.notes.begin(), *line);
    mapIdentity(map, p);
    return p;
}

bool sameName(const std::string& a, const std::string& b) { return upperCase(trimBlanks(a)) == upperCase(trimBlanks(b)); }

// A map made with another tileset than the level's own is imported only when the user says so.
void confirmTileset(RunState& st, const NewParts& parts, const std::string& level) {
    const size_t dot = level.rfind('.');
    if (!parts.tileset || dot == std::string::npos) return;
    const std::string own = "BLOCKS" + level.substr(dot);
    if (sameName(own, *parts.tileset)) return;
    st.con.line(upperCase(level) + " is drawn with " + upperCase(own) + ", but this map was made with " + *parts.tileset + ".");
    const std::string answer = st.con.ask("Import it anyway, Y/N");
    if (answer != "y" && answer != "Y") endProgram(kEndError);
}

// The line for a mask read from a tileset file that is not the level's own: every map using the
// file gives its level that mask.
std::optional<std::string> sharedMaskNote(const NewParts& parts, const std::string& level) {
    if (parts.maskFile.empty() || !parts.mask || (parts.maskFileLevel && sameName(*parts.maskFileLevel, level)))
        return std::nullopt;
    return "The mask comes from tileset file \"" + parts.maskFile + "\", which is not " + upperCase(level) + "'s own (" +
           (parts.maskFileLevel ? "it is " + *parts.maskFileLevel + "'s" : std::string("it names no level")) +
           "): each level whose map uses that file gets this mask; embed the tileset to keep a level's own.";
}

// The level question's answer must name a level file (LEVEL, a digit, a dot, three digits, in any
// case and any folder): any other file, the tileset or the map itself, is refused by its name.
void checkLevelName(RunState& st, const std::string& level) {
    const std::string name = upperCase(level.substr(level.find_last_of("\\/") + 1));
    auto digit = [&](size_t i) { return name[i] >= '0' && name[i] <= '9'; };
    if (name.size() == 10 && startsWith(name, "LEVEL") && digit(5) && name[6] == '.' && digit(7) && digit(8) && digit(9)) return;
    stopConversion(st, OpenFiles::Drop,
                   {shownName(level) + " is not a level file: a map is imported into a level, such as LEVEL1.004."},
                   "Please check and try again");
}

bool isAbsolute(const std::string& p) { return !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() > 1 && p[1] == ':')); }

}  // namespace

// With room for one byte more: the XML parser ends the text with a 0, which then moves nothing.
Bytes mapFileBytes(RunState& st, int slot, const std::string& name) {
    st.openExisting(slot, name);
    ByteFile& f = st.slot(slot);
    Bytes all;
    all.reserve(static_cast<size_t>(f.length()) + 1);
    all.resize(static_cast<size_t>(f.length()));
    f.read(0, all.data(), f.length());
    st.close(slot);
    return all;
}

MapFileLoader mapFileLoader(RunState& st, const std::string& folder) {
    return [&st, folder](const std::string& source) -> std::optional<Bytes> {
        const std::string name = isAbsolute(source) ? source : folder + source;
        if (!st.hasContent(name)) return std::nullopt;
        if (auto n = st.existingLength(name); n && *n > kMaxMapFileBytes)
            fail("tileset file \"" + source + "\" is larger than " + kMaxMapFileText);
        return mapFileBytes(st, kTilesetSlot, name);
    };
}

void importLevelMap(RunState& st) {
    st.closeAll();
    // The whole map is read and checked before the level is looked at.
    auto refuse = [&](const std::string& why) {
        stopConversion(st, OpenFiles::Drop, {"Cannot import " + st.FileName + ": " + why + "."}, "Please check and try again");
    };
    auto tooLarge = [&](const std::string& name) {
        auto n = st.existingLength(name);
        return n && *n > kMaxMapFileBytes;
    };
    if (tooLarge(st.InputPath)) refuse(std::string("the map file is larger than ") + kMaxMapFileText);
    Bytes text = mapFileBytes(st, kGameSlot, st.InputPath);
    const MapFileLoader load = mapFileLoader(st, st.WorkDir);
    NewParts parts;
    try {
        parts = partsOf(readTiledMap(std::move(text), load));
    } catch (const MapError& e) {
        refuse(e.what());
    }

    std::string level = parts.level ? *parts.level : "LEVEL" + midChars(st.FileName, 5, 1) + ".0" + midChars(st.FileName, 6, 2);
    st.con.line("Please enter level to import map into (E.g LEVEL1.004);");
    st.con.line("if none then the default " + level + " will be used.");
    std::string answer = st.con.ask("");
    if (!answer.empty()) level = answer;
    checkLevelName(st, level);
    if (!st.hasContent(level)) stopConversion(st, OpenFiles::Drop, {}, "File not found!");
    confirmTileset(st, parts, level);

    st.con.line("Importing level map...");
    for (const std::string& note : parts.notes) st.con.line(note);
    if (auto line = sharedMaskNote(parts, level)) st.con.line(*line);
    // The older level is read while the new one is written beside it; it is replaced at the end.
    st.openExisting(kGameSlot, level);
    ByteFile& older = st.slot(kGameSlot);
    ByteFile& out = st.createGameOutput(level, kOutSlot);
    appendRange(older, 0, kTileMapOffset, out);  // A
    appendTileMapBlock(st, out, parts.cells);
    st.ReadPos = kTileMapOffset + 1;
    skipRleBlock(st);  // the older B
    int64_t from = st.ReadPos - 1;
    skipRleBlock(st);  // C
    appendRange(older, from, st.ReadPos - 1, out);
    from = st.ReadPos - 1;
    skipRleBlock(st);  // the older D
    if (parts.mask)
        out.append(encodeRle(*parts.mask));
    else
        appendRange(older, from, st.ReadPos - 1, out);
    appendRange(older, st.ReadPos - 1, older.length(), out);  // E to Q and what follows
    st.closeAll();
}

}  // namespace qx
