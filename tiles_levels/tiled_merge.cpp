// A level's map merged into the map that is already there: the tile layers, the high bits and the
// tile collision rewritten from the level, everything else of the designer's kept (RapidXML).
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>
#include <zlib.h>
#ifdef QORVEX_HAVE_ZSTD
#include <zstd.h>
#endif

#include "run/text.h"
#include "tiles_levels/level.h"
#include "tiles_levels/tiled_map.h"

namespace qx {

namespace {

using XmlDoc = rapidxml::xml_document<char>;
using XmlNode = rapidxml::xml_node<char>;

[[noreturn]] void fail(const std::string& message) { throw MapError(message); }

// A missing attribute and an empty one both come back as an empty view, so callers that must tell
// them apart ask first_attribute themselves. The view points into the document's memory and lasts
// no longer than that.
std::string_view attrOf(const XmlNode* n, const char* name) {
    const auto* a = n->first_attribute(name);
    return a ? std::string_view(a->value(), a->value_size()) : std::string_view();
}

// The whole text must be a number: "12" passes, while "3.5", " 12" and "+12" are refused because
// from_chars stops early or does not start. A missing attribute reads as "" and is refused too, so
// callers test for optional attributes before they ask.
int64_t attrNumber(const XmlNode* n, const char* name) {
    const std::string text(attrOf(n, name));
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return v;
    fail(std::string("its ") + n->name() + " " + name + " \"" + text.substr(0, 20) + "\" is no whole number");
}

bool named(const XmlNode* n, std::string_view name) { return std::string_view(n->name(), n->name_size()) == name; }

// Strings the document keeps: RapidXML points into them, by their sizes.
const char* kept(XmlDoc& doc, std::string_view s) { return doc.allocate_string(s.data(), s.size()); }

// Changes the attribute in its place when the element has it, so the order of the others is kept;
// otherwise it goes to the end. The value is copied into the document, so callers may pass
// temporaries such as std::to_string results.
void setAttr(XmlDoc& doc, XmlNode* n, const char* name, std::string_view value) {
    if (auto* a = n->first_attribute(name)) {
        a->value(kept(doc, value), value.size());
        return;
    }
    n->append_attribute(doc.allocate_attribute(kept(doc, name), kept(doc, value), std::strlen(name), value.size()));
}

XmlNode* element(XmlDoc& doc, const char* name) {
    // The node belongs to the document's memory pool but hangs nowhere until the caller appends
    // it, and it is never freed on its own.
    return doc.allocate_node(rapidxml::node_element, kept(doc, name), nullptr, std::strlen(name), 0);
}

// The map's property of that name set to the value; the other properties stay as they are.
void setProperty(XmlDoc& doc, XmlNode* map, const char* name, const std::string& value) {
    XmlNode* list = map->first_node("properties");
    if (!list) {
        list = element(doc, "properties");
        // Placed as the map's first child, ahead of the tilesets and layers.
        map->prepend_node(list);
    }
    // Only the value of the first match changes; its other attributes stay.
    for (XmlNode* p = list->first_node("property"); p; p = p->next_sibling("property"))
        if (attrOf(p, "name") == name) return setAttr(doc, p, "value", value);
    XmlNode* p = element(doc, "property");
    setAttr(doc, p, "name", name);
    setAttr(doc, p, "value", value);
    list->append_node(p);
}

// ---- Layer data in the layer's own format ----------------------------------------------------------

std::string base64(const Bytes& in) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    for (size_t i = 0; i < in.size(); i += 3) {
        // Three bytes make one 24-bit number, cut into four 6-bit letters; bytes past the end
        // count as 0 and their letters become '='. The single byte 0x01 gives 0x010000, so the
        // letters are 0 and 16, and the text is "AQ==".
        const uint32_t b =
            static_cast<uint32_t>(in[i]) << 16 | (i + 1 < in.size() ? in[i + 1] << 8 : 0) | (i + 2 < in.size() ? in[i + 2] : 0);
        out += kAlphabet[b >> 18];
        out += kAlphabet[(b >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(b >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kAlphabet[b & 63] : '=';
    }
    return out;
}

// zlib data, or gzip with a gzip header.
Bytes deflated(const Bytes& in, bool gzip) {
    z_stream z{};
    // The window bits choose the wrapper: 15 is the largest window with a zlib header, and 16 more
    // asks for a gzip header instead.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("the layer data cannot be compressed");
    // Room for the worst case, so that the one deflate call below can finish the stream; there is
    // no loop to hand it more output.
    Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 32);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // Cut to what was written. The stream is ended before rc is tested, so its memory is released
    // on failure as well.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) fail("the layer data cannot be compressed");
    return out;
}

Bytes zstdCompressed(const Bytes& in) {
#ifdef QORVEX_HAVE_ZSTD
    Bytes out(ZSTD_compressBound(in.size()));
    const size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 19);
    // ZSTD_compress returns either a size or an error code in the same number, so it must be
    // tested before it is used as a length.
    if (ZSTD_isError(n)) fail("the layer data cannot be compressed");
    out.resize(n);
    return out;
#else
    (void)in;
    fail("a layer is compressed with zstd, which this build cannot write: save the map with another layer format");
#endif
}

// The <data> element's content replaced by the cells, in its encoding and compression.
void rewriteData(XmlDoc& doc, XmlNode* data, const std::vector<uint32_t>& gids, const std::string& layer) {
    // These views stay valid through the clearing below, which removes child nodes and the value
    // but no attributes.
    const std::string_view encoding = attrOf(data, "encoding"), compression = attrOf(data, "compression");
    data->remove_all_nodes();
    // The parser stores an element's first text in the element itself as well as in a data node,
    // so removing the nodes alone would leave the old cells as its value.
    data->value("", 0);
    if (encoding.empty()) {  // XML tiles
        for (uint32_t g : gids) {
            XmlNode* t = element(doc, "tile");
            // An empty cell is a <tile> without a gid; the element is still needed, because a
            // cell's place is known only by counting.
            if (g != 0) setAttr(doc, t, "gid", std::to_string(g));
            data->append_node(t);
        }
        return;
    }
    std::string text;
    if (encoding == "csv") {
        if (!compression.empty()) fail("layer \"" + layer + "\": CSV layer data cannot be compressed");
        // Each map row starts on a new line, and a comma follows each cell but the last: the comma
        // after cell 255 is followed by a line break and cell 256. A comma after the last cell
        // would announce one cell too many.
        for (size_t i = 0; i < gids.size(); ++i) {
            if (i % kMapColumns == 0) text += '\n';
            text += std::to_string(gids[i]);
            text += i + 1 < gids.size() ? ',' : '\n';
        }
    } else if (encoding == "base64") {
        Bytes raw;
        raw.reserve(4 * gids.size());
        // Four bytes per cell, the lowest first, whatever the machine's own byte order: gid 258
        // (0x102) becomes 02 01 00 00. The top byte carries Tiled's flip bits.
        for (uint32_t g : gids)
            for (int k = 0; k < 4; ++k) raw.push_back(static_cast<uint8_t>(g >> (8 * k)));
        if (compression == "zlib" || compression == "gzip")
            raw = deflated(raw, compression == "gzip");
        else if (compression == "zstd")
            raw = zstdCompressed(raw);
        else if (!compression.empty())
            fail("layer \"" + layer + "\": unknown layer data compression \"" + std::string(compression) + "\"");
        // The line breaks and spaces only lay out the file; base64Bytes in the reader skips
        // blanks.
        text = "\n   " + base64(raw) + "\n  ";
    } else {
        fail("layer \"" + layer + "\": unknown layer data encoding \"" + std::string(encoding) + "\"");
    }
    // The text is copied into the document, since the node holds only a pointer and this string
    // ends with the function.
    data->append_node(doc.allocate_node(rapidxml::node_data, nullptr, kept(doc, text), 0, text.size()));
}

// ---- The parts the export owns ---------------------------------------------------------------------

void findLayers(XmlNode* parent, const char* name, std::vector<XmlNode*>& found) {
    // Walks the groups as well, because a designer may have moved a layer into one. The recursion
    // is bounded by the nesting limit that checkMapXmlText applies before the map is parsed.
    for (XmlNode* n = parent->first_node(); n; n = n->next_sibling()) {
        if (named(n, "layer") && attrOf(n, "name") == name) found.push_back(n);
        if (named(n, "group")) findLayers(n, name, found);
    }
}

// The layer of that name, rewritten; a new one at the top of the map when it is missing.
void mergeLayer(XmlDoc& doc, XmlNode* map, const char* name, const std::vector<uint32_t>& gids, bool visible) {
    std::vector<XmlNode*> found;
    findLayers(map, name, found);
    // With two candidates there is no telling which one holds the level, so neither is touched.
    if (found.size() > 1) fail(std::string("it has two layers named \"") + name + "\"");
    XmlNode* layer = found.empty() ? nullptr : found[0];
    if (!layer) {
        // The map's counter gives the new layer's id and moves on: "5" makes layer 5 and leaves
        // "6". A map without the counter starts at 1000.
        const int64_t id = map->first_attribute("nextlayerid") ? attrNumber(map, "nextlayerid") : 1000;
        setAttr(doc, map, "nextlayerid", std::to_string(id + 1));
        layer = element(doc, "layer");
        setAttr(doc, layer, "id", std::to_string(id));
        setAttr(doc, layer, "name", name);
        setAttr(doc, layer, "width", std::to_string(kMapColumns));
        setAttr(doc, layer, "height", std::to_string(kMapRows));
        // Visibility is set only on a new layer; one that exists stays shown or hidden as the
        // designer left it.
        if (!visible) setAttr(doc, layer, "visible", "0");
        XmlNode* data = element(doc, "data");
        // rewriteData reads this attribute back to choose the format, so it must be set before the
        // cells are written.
        setAttr(doc, data, "encoding", "csv");
        layer->append_node(data);
        map->append_node(layer);
    }
    // A new layer passes with the sizes just set. An older one must match, as its cells are
    // replaced in full and its width and height are left alone.
    if (attrNumber(layer, "width") != kMapColumns || attrNumber(layer, "height") != kMapRows)
        fail(std::string("its layer \"") + name + "\" is not 256 x 64 cells");
    XmlNode* data = layer->first_node("data");
    if (!data) fail(std::string("its layer \"") + name + "\" has no data");
    rewriteData(doc, data, gids, name);
}

// The sheet tileset's collision: every group of tiles 0 to 239 replaced by the level's mask; a
// tile's other parts (properties, animation) and tiles 240 and up kept.
void mergeCollision(XmlDoc& doc, XmlNode* tileset, const Bytes& mask) {
    // The <tile> element still standing for each mask tile, or null where one must be made.
    std::vector<XmlNode*> byId(kMaskTiles, nullptr);
    for (XmlNode* t = tileset->first_node("tile"); t;) {
        // Taken before the element may be removed, since a removed node no longer leads to its
        // sibling.
        XmlNode* next = t->next_sibling("tile");
        const int64_t id = attrNumber(t, "id");
        if (id >= 0 && id < kMaskTiles) {
            while (XmlNode* g = t->first_node("objectgroup")) t->remove_node(g);
            byId[static_cast<size_t>(id)] = t;
            // A tile left with nothing but its id said only that it had collision, so it goes. The
            // first attribute is there for certain, because attrNumber has just read "id".
            if (!t->first_node() && !t->first_attribute()->next_attribute()) {
                tileset->remove_node(t);
                byId[static_cast<size_t>(id)] = nullptr;
            }
        }
        t = next;
    }
    for (int id = 0; id < kMaskTiles; ++id) {
        // Eight mask bytes per tile, so tile 3 starts at byte 24, and the mask must hold 8 *
        // kMaskTiles bytes.
        const std::vector<MaskRect> rects = maskRectangles(mask.data() + 8 * id);
        // A tile with no solid area gets no group; its older one is already gone, so collision
        // cleared in the level is cleared in the map too.
        if (rects.empty()) continue;
        XmlNode* tile = byId[static_cast<size_t>(id)];
        if (!tile) {
            tile = element(doc, "tile");
            setAttr(doc, tile, "id", std::to_string(id));
            tileset->append_node(tile);
        }
        XmlNode* group = element(doc, "objectgroup");
        setAttr(doc, group, "draworder", "index");
        int objectId = 0;
        for (const MaskRect& r : rects) {
            XmlNode* o = element(doc, "object");
            setAttr(doc, o, "id", std::to_string(++objectId));
            // Mask blocks become pixels, 4 to a block: a rectangle at block (2, 0), 6 wide and 3
            // high, is written as x 8, y 0, width 24, height 12. Object ids count from 1 again in
            // each tile.
            setAttr(doc, o, "x", std::to_string(4 * r.x));
            setAttr(doc, o, "y", std::to_string(4 * r.y));
            setAttr(doc, o, "width", std::to_string(4 * r.width));
            setAttr(doc, o, "height", std::to_string(4 * r.height));
            group->append_node(o);
        }
        tile->append_node(group);
    }
}

// The map's three tilesets of the export, found by name (in the map or in a tileset file).
struct OwnTilesets {
    XmlNode* sheet = nullptr;  // null when it is in a tileset file
    std::string sheetFile;
    // A first gid of 0 means the tileset was not found, since gid 0 is the empty cell. A
    // sheetCount of 0 means that no tile count is given.
    int64_t sheetFirst = 0, sheetCount = 0, variantFirst = 0, numbersFirst = 0;
};

// An external tileset has its name and tile count in its own file and only a "source" in the map.
// So each file the map names is loaded, the designer's own tilesets included, and a missing or
// broken one stops the merge.
std::string tilesetName(const XmlNode* ts, const MapFileLoader& load, int64_t& count) {
    count = ts->first_attribute("tilecount") ? attrNumber(ts, "tilecount") : 0;
    const std::string source(attrOf(ts, "source"));
    if (source.empty()) return std::string(attrOf(ts, "name"));
    std::optional<Bytes> bytes = load(source);
    if (!bytes) fail("its tileset file \"" + source + "\" is missing");
    checkMapXmlText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                    "its tileset file \"" + source + "\"");
    // The parser needs a NUL at the end. It is added after the check above, which refuses text
    // that holds one.
    bytes->push_back('\0');
    XmlDoc file;
    try {
        // Leaves the bytes as they are and sets no string ends, so names and values here must be
        // read by their sizes. A JSON tileset file does not start with '<' and is refused as
        // broken XML.
        file.parse<rapidxml::parse_non_destructive>(reinterpret_cast<char*>(bytes->data()));
    } catch (const rapidxml::parse_error&) {
        fail("its tileset file \"" + source + "\" is broken XML");
    }
    const XmlNode* inner = file.first_node("tileset");
    if (!inner) fail("its tileset file \"" + source + "\" holds no tileset");
    count = inner->first_attribute("tilecount") ? attrNumber(inner, "tilecount") : 0;
    // Copied out, because the parsed document and its bytes end with this function.
    return std::string(attrOf(inner, "name"));
}

OwnTilesets ownTilesets(XmlNode* map, const MapFileLoader& load) {
    OwnTilesets own;
    for (XmlNode* ts = map->first_node("tileset"); ts; ts = ts->next_sibling("tileset")) {
        int64_t count = 0;
        const std::string name = tilesetName(ts, load, count);
        const int64_t first = attrNumber(ts, "firstgid");
        // Matched by its beginning, as the number after it varies from tileset to tileset. When
        // several match, the last one counts.
        if (startsWith(name, "BLOCKS")) {
            own.sheetFirst = first;
            own.sheetCount = count;
            own.sheet = attrOf(ts, "source").empty() ? ts : nullptr;
            own.sheetFile = std::string(attrOf(ts, "source"));
        } else if (name == kVariantTileset) {
            own.variantFirst = first;
        } else if (name == kNumbersTileset) {
            own.numbersFirst = first;
        }
    }
    if (own.sheetFirst < 1 || own.variantFirst < 1 || own.numbersFirst < 1)
        fail("it lacks one of the tilesets \"BLOCKS..\", \"variant\" and \"cell values\" the export writes");
    return own;
}

void checkLevelShape(const XmlNode* map) {
    // A missing size attribute raises attrNumber's own message instead of the one below;
    // "infinite" may be missing, which means finite.
    if (attrOf(map, "orientation") != "orthogonal" || attrNumber(map, "width") != kMapColumns ||
        attrNumber(map, "height") != kMapRows || attrNumber(map, "tilewidth") != kMapTileSide ||
        attrNumber(map, "tileheight") != kMapTileSide || (map->first_attribute("infinite") && attrNumber(map, "infinite") != 0))
        fail("it is not an orthogonal, finite map of 256 x 64 cells of 32 x 32 pixels");
}

}  // namespace

std::string mergeLevelMap(Bytes older, const MapMerge& m, const MapFileLoader& load, std::vector<std::string>& notes) {
    checkMapXmlText(std::string_view(reinterpret_cast<const char*>(older.data()), older.size()), "it");
    // Must come before the parse: the document points into these bytes, and growing them later
    // could move them.
    older.push_back('\0');
    XmlDoc doc;
    try {
        // Declaration, comments, doctype and processing instructions are dropped by the parser
        // unless asked for, and would then be lost from the text printed at the end.
        doc.parse<rapidxml::parse_declaration_node | rapidxml::parse_comment_nodes | rapidxml::parse_doctype_node |
                  rapidxml::parse_pi_nodes | rapidxml::parse_validate_closing_tags>(reinterpret_cast<char*>(older.data()));
    } catch (const rapidxml::parse_error& e) {
        fail(std::string("it is broken XML (") + e.what() + ")");
    }
    XmlNode* map = doc.first_node("map");
    if (!map) fail("it has no <map> element");
    // The shape and the tilesets are checked before the first change. A later failure also throws
    // before text is returned, so the caller never gets a half-merged map.
    checkLevelShape(map);
    const OwnTilesets own = ownTilesets(map, load);
    // The number of tiles a cell may show directly is the smallest of three: the level's sheet,
    // the map's tile count and the gap up to the variant's first gid. With 300, 280 and first gids
    // 1 and 257 it is 256; a higher tile would land on a variant's gid.
    int64_t tiles = m.sheetTiles;
    if (own.sheetCount > 0) tiles = std::min(tiles, own.sheetCount);
    if (own.variantFirst > own.sheetFirst) tiles = std::min(tiles, own.variantFirst - own.sheetFirst);
    std::vector<uint32_t> shown, high;
    // The first gids are the older map's own, so the new cells fit its tilesets even where the
    // designer's additions have changed their order or spacing.
    mapCellGids(m.cells, {tiles, own.sheetFirst, own.variantFirst, own.numbersFirst}, shown, high);
    mergeLayer(doc, map, kTilesLayer, shown, true);
    mergeLayer(doc, map, kHighBitsLayer, high, false);
    if (own.sheet)
        mergeCollision(doc, own.sheet, m.mask);
    else
        notes.push_back("The tile collision is in tileset file \"" + own.sheetFile +
                        "\", which the export leaves as it is: this level's mask is not written into the map.");
    setProperty(doc, map, kLevelProperty, m.level);
    setProperty(doc, map, kTilesetProperty, m.tileset);
    std::string out;
    // Prints the whole tree again with indentation, so spacing between elements may differ from
    // the older text though the content is kept.
    rapidxml::print(std::back_inserter(out), doc, 0);
    return out;
}

}  // namespace qx
