// The level as a Tiled map: the tile map in two layers, the mask as the tiles' collision shapes.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "codecs/bmp_reader.h"
#include "codecs/bmp_writer.h"
#include "codecs/rle.h"
#include "platform/failure.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "tiles_levels/level.h"
#include "tiles_levels/tiled_map.h"
#include "tiles_levels/tileset.h"

namespace qx {

namespace {

constexpr int kSheetSlot = 4;
constexpr int kMaskBlock = 4;  // pixels per mask bit, each way

// The picture of a tile sheet, its rows top first, and its colour table.
struct Sheet {
    int64_t width = 0, height = 0;
    Bytes table;
    Bytes rows;
};

// The tile sheet as it stands in the folder: 8-bit, 320 pixels wide, whole rows of tiles.
Sheet readSheet(RunState& st, const std::string& name) {
    // The variant and number images are drawn in the sheet's own entries: only an 8-bit sheet has them.
    if (st.openExisting(kSheetSlot, name) && !bitmapPaletteOf(st.slot(kSheetSlot)))
        refuseNot256Colour(st, "Bitmap " + name + " is no 8-bit picture: the map is drawn in its colour entries.");
    st.close(kSheetSlot);
    openBitmap(st, kSheetSlot, name);
    ByteFile& bmp = st.slot(kSheetSlot);
    requireBmp8(st, bmp, name);
    Sheet s;
    s.width = static_cast<int32_t>(bmp.u32At(kBmpWidthField));
    s.height = static_cast<int32_t>(bmp.u32At(kBmpHeightField));
    if (s.width != kSheetWidth || s.height < kTileSide || s.height % kTileSide != 0) {
        stopConversion(st, OpenFiles::Drop,
                       {"The tile sheet " + name + " must be 320 pixels wide and a whole number of 32-pixel rows high!"},
                       "Please check and try again");
    }
    s.table = bmp.read(kBmpPaletteOffset, kBmpTableSize);
    s.rows = readBmpRowsTopDown(bmp, s.width, s.height);
    st.close(kSheetSlot);
    return s;
}

// Digits 0 to 9 in a 3 x 5 font, one row of three bits per entry, bit 2 the left column.
constexpr std::array<std::array<uint8_t, 5>, 10> kDigits = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 3, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 2, 2},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};

// The "cell values" tiles: 16 x 16 tiles of 32 x 32, tile v showing v in white on black inside a
// grey frame. Colour 0 black, 1 white, 2 grey.
Bytes numberRows() {
    constexpr int kWidth = kNumberColumns * kMapTileSide;
    constexpr int kScale = 2;  // font pixels per picture pixel, each way
    Bytes rows(static_cast<size_t>(kWidth) * kWidth, 0);
    auto put = [&](int x, int y, uint8_t c) { rows[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] = c; };
    for (int v = 0; v < kNumberTiles; ++v) {
        const int left = kMapTileSide * (v % kNumberColumns), top = kMapTileSide * (v / kNumberColumns);
        for (int i = 0; i < kMapTileSide; ++i) {
            put(left + i, top, 2);
            put(left + i, top + kMapTileSide - 1, 2);
            put(left, top + i, 2);
            put(left + kMapTileSide - 1, top + i, 2);
        }
        const std::string text = std::to_string(v);
        const int textWidth = static_cast<int>(text.size()) * 4 * kScale - kScale;
        const int x0 = left + (kMapTileSide - textWidth) / 2, y0 = top + (kMapTileSide - 5 * kScale) / 2;
        for (size_t k = 0; k < text.size(); ++k)
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 3; ++c)
                    if (kDigits[static_cast<size_t>(text[k] - '0')][static_cast<size_t>(r)] & (4 >> c))
                        for (int dy = 0; dy < kScale; ++dy)
                            for (int dx = 0; dx < kScale; ++dx)
                                put(x0 + (4 * static_cast<int>(k) + c) * kScale + dx, y0 + r * kScale + dy, 1);
    }
    return rows;
}

Bytes numberTable() {
    Bytes table(static_cast<size_t>(kBmpTableSize), 0);
    std::fill_n(table.begin() + 4, 3, uint8_t{255});  // colour 1: white
    std::fill_n(table.begin() + 8, 3, uint8_t{128});  // colour 2: grey
    return table;
}

// The map's text is appended to one string, a line at a time: it runs to hundreds of kilobytes. A
// line is made in a buffer of its own (an object's element, a row of a layer's cells), then appended.
class Line {
public:
    Line& text(std::string_view t) {
        room(t.size());
        std::memcpy(end_, t.data(), t.size());
        end_ += t.size();
        return *this;
    }
    Line& number(int64_t v) {
        room(20);
        end_ = std::to_chars(end_, end_ + 20, v).ptr;
        return *this;
    }
    // name="v", after a blank.
    Line& attr(const char* name, int64_t v) { return text(" ").text(name).text("=\"").number(v).text("\""); }
    void appendTo(std::string& out) {
        out.append(buf_, static_cast<size_t>(end_ - buf_));
        end_ = buf_;
    }

private:
    void room(size_t n) {
        if (static_cast<size_t>(buf_ + sizeof buf_ - end_) < n) failConversion("map line too long");
    }
    char buf_[4096];
    char* end_ = buf_;
};

void appendAttr(std::string& out, const char* name, int64_t v) {
    Line l;
    l.attr(name, v).appendTo(out);
}

// Text for an attribute value: the XML marks escaped.
std::string xmlText(std::string_view t) {
    std::string out;
    for (char c : t) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A <properties> element at the given indent: Tiled's custom properties, shown in its Properties view.
void appendProperties(std::string& out, const std::string& indent, std::initializer_list<MapProperty> properties) {
    out += indent + "<properties>\n";
    for (const MapProperty& p : properties)
        out += indent + " <property name=\"" + xmlText(p.name) + "\" value=\"" + xmlText(p.value) + "\"/>\n";
    out += indent + "</properties>\n";
}

// What each part of the map is, for the designer who opens it: the "about" property of each.
const char* const kAboutProperty = "about";
const char* const kAboutMap =
    "A level of the game as a map. The import rebuilds the level the property \"level\" names (its tile map and "
    "tile mask) from the layers \"tiles\" and \"high bits\" and from the collision shapes of the tile sheet's "
    "tileset; it ignores your other layers, objects and properties, and a re-export keeps them.";
const char* const kAboutTilesLayer =
    "What the game shows, one tile per cell: a tile of the sheet, its variant (bit 7 of the cell's high byte), "
    "or a \"cell values\" number tile for a tile number the sheet has no tile for. An empty cell is tile 0. The "
    "import reads every cell; flipped or rotated tiles are refused.";
const char* const kAboutHighBitsLayer =
    "The rest of each cell's high byte, which the game keeps but does not draw, as a \"cell values\" number "
    "tile: 0 to 127 beside a tile or variant, 0 to 255 beside tile 0 or a number tile; empty is 0. Half "
    "transparent, so the level shows through. Erase a cell here to clear its value.";
const char* const kAboutSheet =
    "The level's tile sheet: tile t is tile t of the game's tileset. The collision shapes of tiles 0 to 239 "
    "are this level's tile mask (4 x 4 pixel blocks; a block is solid when its centre lies inside a "
    "rectangle, ellipse or polygon). The import reads them for the level of the property \"level\" only.";
const char* const kAboutVariant =
    "The sheet's tiles with colour 127 shown as colour 31, as the game draws a cell whose high byte has bit 7 "
    "set. Painting a variant tile sets that bit; its collision shapes are not read.";
const char* const kAboutNumbers =
    "Tiles showing 0 to 255. On \"tiles\": a tile number the sheet has no tile for. On \"high bits\": the "
    "value of the cell's other high bits.";

// tileElements appends the tileset's <tile> elements, if it has any.
template <typename TileElements>
void appendTileset(std::string& out, int64_t firstGid, const std::string& name, int64_t tiles, int64_t columns,
                   const std::string& image, int64_t width, int64_t height, std::initializer_list<MapProperty> properties,
                   const TileElements& tileElements) {
    out += " <tileset";
    appendAttr(out, "firstgid", firstGid);
    out += " name=\"" + name + "\" tilewidth=\"32\" tileheight=\"32\"";
    appendAttr(out, "tilecount", tiles);
    appendAttr(out, "columns", columns);
    out += ">\n";
    appendProperties(out, "  ", properties);
    out += "  <image source=\"" + image + "\"";
    appendAttr(out, "width", width);
    appendAttr(out, "height", height);
    out += "/>\n";
    tileElements(out);
    out += " </tileset>\n";
}

}  // namespace

// A tile's mask as rectangles in mask blocks: each run of set bits in a row, taken down through the
// rows below that have the same run (with clear bits or the tile's edge on both sides), is one
// rectangle. A solid tile is one rectangle; no two overlap.
std::vector<MaskRect> maskRectangles(const uint8_t* rows) {
    auto isRun = [](uint8_t bits, int c, int end) {
        const unsigned run = (0xFFu >> c) & ~(0xFFu >> end) & 0xFFu;
        const bool leftClear = c == 0 || !(bits & (0x80 >> (c - 1))), rightClear = end == 8 || !(bits & (0x80 >> end));
        return (bits & run) == run && leftClear && rightClear;
    };
    std::vector<MaskRect> out;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8;) {
            if (!(rows[r] & (0x80 >> c))) {
                ++c;
                continue;
            }
            int end = c;
            while (end < 8 && (rows[r] & (0x80 >> end))) ++end;
            if (r == 0 || !isRun(rows[r - 1], c, end)) {  // else the rectangle above takes this row
                int bottom = r + 1;
                while (bottom < 8 && isRun(rows[bottom], c, end)) ++bottom;
                out.push_back({c, r, end - c, bottom - r});
            }
            c = end;
        }
    return out;
}

namespace {

// The collision shapes of tiles 0 to 239, one rectangle per solid area of a tile (maskRectangles).
void appendCollisionElements(std::string& out, const Bytes& mask) {
    for (int t = 0; t < kMaskTiles; ++t) {
        const std::vector<MaskRect> rects = maskRectangles(mask.data() + 8 * t);
        if (rects.empty()) continue;
        out += "  <tile";
        appendAttr(out, "id", t);
        out += ">\n   <objectgroup draworder=\"index\">\n";
        int id = 0;
        for (const MaskRect& m : rects) {
            Line line;
            line.text("    <object").attr("id", ++id).attr("x", kMaskBlock * m.x).attr("y", kMaskBlock * m.y);
            line.attr("width", kMaskBlock * m.width).attr("height", kMaskBlock * m.height).text("/>\n").appendTo(out);
        }
        out += "   </objectgroup>\n  </tile>\n";
    }
}

// The cells of a layer as CSV, a map row a line, as Tiled writes them.
void appendCsvCells(std::string& out, const std::vector<uint32_t>& gids) {
    Line row;
    for (int y = 0; y < kMapRows; ++y) {
        for (int x = 0; x < kMapColumns; ++x) {
            row.number(gids[static_cast<size_t>(kMapColumns * y + x)]);
            if (x + 1 < kMapColumns || y + 1 < kMapRows) row.text(",");
        }
        row.text("\n").appendTo(out);
    }
}

// The high-bits layer is hidden and half transparent: turned on, it shows its numbers over the level.
void appendCsvLayer(std::string& out, int id, const char* name, const std::vector<uint32_t>& gids, bool visible,
                    const char* about) {
    out += " <layer";
    appendAttr(out, "id", id);
    out += " name=\"";
    out += name;
    out += '"';
    appendAttr(out, "width", kMapColumns);
    appendAttr(out, "height", kMapRows);
    out += visible ? "" : " visible=\"0\" opacity=\"0.5\"";
    out += ">\n";
    appendProperties(out, "  ", {{kAboutProperty, about}});
    out += "  <data encoding=\"csv\">\n";
    appendCsvCells(out, gids);
    out += "</data>\n </layer>\n";
}

}  // namespace

void mapCellGids(const Bytes& cells, const MapGidBase& base, std::vector<uint32_t>& shown, std::vector<uint32_t>& high) {
    const int64_t tiles = base.tiles, variantGid = base.variant, numberGid = base.numbers;
    shown.assign(static_cast<size_t>(kMapColumns * kMapRows), 0);
    high.assign(shown.size(), 0);
    for (int x = 0; x < kMapColumns; ++x)
        for (int y = 0; y < kMapRows; ++y) {
            const size_t at = 2 * (static_cast<size_t>(kMapRows) * x + y);
            const uint8_t tile = cells[at], hi = cells[at + 1];
            const size_t i = static_cast<size_t>(kMapColumns * y + x);
            uint8_t rest = hi;
            if (tile == 0) {
                shown[i] = static_cast<uint32_t>(base.sheet);
            } else if (tile < tiles) {
                shown[i] = static_cast<uint32_t>(((hi & 0x80) ? variantGid : base.sheet) + tile);
                rest = hi & 0x7F;
            } else {
                shown[i] = static_cast<uint32_t>(numberGid + tile);
            }
            high[i] = rest ? static_cast<uint32_t>(numberGid + rest) : 0;
        }
}

namespace {

// What the map is made of: the level, its tileset, the images' paths relative to the map.
struct MapNames {
    std::string level, tileset, folder, sheet, variant, numbers;
    int64_t sheetTiles, sheetHeight;  // the sheet's tiles: 10 a row, as many rows as it has
};

// The map as the export writes it when there is none to merge with.
std::string freshMap(const MapNames& n, const Bytes& cells, const Bytes& mask) {
    const MapGidBase base{n.sheetTiles, 1, 1 + n.sheetTiles, 1 + 2 * n.sheetTiles};
    std::vector<uint32_t> shown, high;
    mapCellGids(cells, base, shown, high);
    std::string tmx;
    tmx.reserve(kMaskTiles * 2048 + 8 * shown.size() + 8192);
    tmx +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" orientation=\"orthogonal\" renderorder=\"right-down\"";
    appendAttr(tmx, "width", kMapColumns);
    appendAttr(tmx, "height", kMapRows);
    tmx += " tilewidth=\"32\" tileheight=\"32\" infinite=\"0\" nextlayerid=\"3\" nextobjectid=\"1\">\n";
    appendProperties(tmx, " ", {{kAboutProperty, kAboutMap}, {kLevelProperty, n.level}, {kTilesetProperty, n.tileset}});
    appendTileset(tmx, base.sheet, n.folder, n.sheetTiles, 10, n.sheet, kSheetWidth, n.sheetHeight,
                  {{kAboutProperty, kAboutSheet}, {kLevelProperty, n.level}},
                  [&](std::string& o) { appendCollisionElements(o, mask); });
    appendTileset(tmx, base.variant, kVariantTileset, n.sheetTiles, 10, n.variant, kSheetWidth, n.sheetHeight,
                  {{kAboutProperty, kAboutVariant}}, [](std::string&) {});
    appendTileset(tmx, base.numbers, kNumbersTileset, kNumberTiles, kNumberColumns, n.numbers, kNumberColumns * kMapTileSide,
                  kNumberColumns * kMapTileSide, {{kAboutProperty, kAboutNumbers}}, [](std::string&) {});
    appendCsvLayer(tmx, 1, kTilesLayer, shown, true, kAboutTilesLayer);
    appendCsvLayer(tmx, 2, kHighBitsLayer, high, false, kAboutHighBitsLayer);
    tmx += "</map>\n";
    return tmx;
}

// The map that is there with the level's parts rewritten, or the run ends before anything is written:
// a designer's map is never replaced.
std::string mergedMap(RunState& st, const std::string& mapName, const MapNames& n, const Bytes& cells, const Bytes& mask) {
    st.con.line(mapName +
                " is there: its layers \"tiles\" and \"high bits\" and the tile collision are written again, "
                "everything else in it is kept.");
    std::vector<std::string> notes;
    std::string text;
    try {
        if (auto length = st.existingLength(mapName); length && *length > kMaxMapFileBytes)
            throw MapError(std::string("it is larger than ") + kMaxMapFileText);
        text = mergeLevelMap(mapFileBytes(st, kOutSlot, mapName), MapMerge{cells, mask, n.level, n.tileset, n.sheetTiles},
                             mapFileLoader(st, ""), notes);
    } catch (const MapError& e) {
        stopConversion(
            st, OpenFiles::Drop,
            {mapName + " cannot be merged: " + e.what() + ".", "Move it away to export the map again; nothing was written."},
            "Please check and try again");
    }
    for (const std::string& note : notes) st.con.line(note);
    return text;
}

// Tiled's project file, with the command that rebuilds the level from the map Tiled shows (Tiled puts
// the map's path, quoted, for %mapfile and runs it in the map's folder). Nothing in it comes from a
// game file.
const char* const kProjectFile = R"({
    "automappingRulesFile": "",
    "commands": [
        {
            "arguments": "--defaults %mapfile",
            "command": "qorvex",
            "enabled": true,
            "name": "Rebuild the level from this map",
            "saveBeforeExecute": true,
            "shortcut": "F5",
            "showOutput": true,
            "workingDirectory": "%mappath"
        }
    ],
    "extensionsPath": "extensions",
    "folders": [
        "."
    ],
    "objectTypesFile": "",
    "propertyTypes": [
    ]
}
)";

// The project file beside the map, written once: one that is there may hold the designer's own
// commands and folders.
// Into the folder `where` names ("" or "..\\"), beside the map.
void writeProjectFile(RunState& st, const std::string& where) {
    if (st.exists(where + kProjectFileName)) return;
    ByteFile& out = st.createAndOpen(where + kProjectFileName, kOutSlot);
    out.append(reinterpret_cast<const uint8_t*>(kProjectFile), static_cast<int64_t>(std::strlen(kProjectFile)));
    st.close(kOutSlot);
}

}  // namespace

void exportLevelMap(RunState& st) {
    st.con.line("Extracting level map...");
    // Segments B and D of the level in slot 1 (ReadPos at B).
    Bytes cells = decodeBlockAtReadPos(st).out;
    cells.resize(static_cast<size_t>(kTileMapBytes), 0);
    skipRleBlock(st);  // C
    Bytes mask = decodeBlockAtReadPos(st).out;
    mask.resize(static_cast<size_t>(kTileMaskBytes), 0);
    st.closeAll();

    const std::string level = st.FileName;
    const std::string tilesetName = openLevelTileset(st);
    const int64_t tiles = kTilesPerGroup * countTileGroups(st);
    st.ReadPos = 1;
    if (tiles == 0) {
        stopConversion(st, OpenFiles::Drop, {tilesetName + " holds no tiles!"}, "Please check and try again");
    }
    const std::string dd = lastChars(tilesetName, 2);
    const std::string folder = "BLOCKS" + dd;
    const std::string sheetName = "BLOCKS" + dd + ".BMP", variantName = "VARIAN" + dd + ".BMP", numbersName = "NUMBERS.BMP";
    // A sheet already in the folder is the user's and stays as it is; the map and the variant use it.
    const bool haveSheet = st.hasContent(folder + "\\" + sheetName);
    Sheet sheet;
    if (haveSheet) sheet = readSheet(st, folder + "\\" + sheetName);
    const int64_t sheetHeight = haveSheet ? sheet.height : kGroupRows * (tiles / kTilesPerGroup);

    MapNames names{level,
                   trimBlanks(tilesetName),
                   folder,
                   folder + "/" + sheetName,
                   folder + "/" + variantName,
                   folder + "/" + numbersName,
                   kSheetWidth / kMapTileSide * (sheetHeight / kMapTileSide),
                   sheetHeight};
    const std::string mapName = st.FileName.substr(0, 6) + midChars(st.FileExt, 2, 2) + ".TMX";
    const std::string tmx = st.exists(mapName) ? mergedMap(st, mapName, names, cells, mask) : freshMap(names, cells, mask);
    // A batch's planning run notes the map as what this export writes, not the folder it shares with
    // the tileset's export.
    if (st.planOnly) st.createAndOpen(mapName, kOutSlot);

    // The tileset export's files when the folder lacks the sheet; it leaves the run inside the folder.
    if (!haveSheet) {
        st.FileExt = lastChars(tilesetName, 4);
        exportTileset(st);
        sheet = readSheet(st, sheetName);
    } else {
        st.closeAll();
        st.WorkDir = folder;
        st.enterWorkDir();
    }
    Bytes variant = std::move(sheet.rows);                              // the sheet's rows are not needed again
    for (uint8_t& b : variant) b = b == kVariantFrom ? kVariantTo : b;  // a select, which compilers do many at once
    st.BmpPalette = sheet.table;
    writeBmpPicture(st, variantName, sheet.width, sheet.height, variant);
    st.BmpPalette = numberTable();
    writeBmpPicture(st, numbersName, kNumberColumns * kMapTileSide, kNumberColumns * kMapTileSide, numberRows());
    st.closeAll();
    // The map last, beside the folder: a folder that cannot be written leaves the older map as it was.
    // A merged map keeps the designer's parts; the map it replaces is kept beside it as .BAK.
    ByteFile& out = st.createAndOpen("..\\" + mapName, kOutSlot, Replace::KeepingBackup);
    out.append(reinterpret_cast<const uint8_t*>(tmx.data()), static_cast<int64_t>(tmx.size()));
    st.close(kOutSlot);
    writeProjectFile(st, "..\\");
}

}  // namespace qx
