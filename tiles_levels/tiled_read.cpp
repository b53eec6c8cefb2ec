// Reading a Tiled map, TMX (RapidXML) or JSON (nlohmann-json), with its layer data decoded (zlib,
// gzip, zstd) into gids. Anything the map cannot give is a MapError naming what and where.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>
#include <rapidxml/rapidxml.hpp>
#include <zlib.h>
#ifdef QORVEX_HAVE_ZSTD
#include <zstd.h>
#endif

#include "tiles_levels/level.h"
#include "tiles_levels/tiled_map.h"

namespace qx {

namespace {

using Json = nlohmann::json;
using XmlNode = rapidxml::xml_node<char>;

constexpr int64_t kMaxLayerCells = int64_t{1} << 20;  // larger layers are refused before decoding
constexpr int64_t kLevelCells = int64_t{kMapColumns} * kMapRows;
constexpr int kMaxXmlDepth = 256;   // the XML parser recurses once per element
constexpr int kMaxJsonDepth = 256;  // lists and objects inside each other

// Being noreturn, it lets functions such as parseJson and the build of unzstd without zstd end in
// a call to it and need no return value.
[[noreturn]] void fail(const std::string& message) { throw MapError(message); }

std::string layerWhere(const std::string& layer) { return "layer \"" + layer + "\""; }

// ---- Numbers -----------------------------------------------------------------------------------

// The range a whole number of the map must lie in, said in the message when it does not.
struct Whole {
    int64_t lo, hi;
};
constexpr Whole kSizeRange{0, kMaxLayerCells};                    // widths, heights, tile counts
constexpr Whole kGidRange{0, 0x0FFFFFFF};                         // firstgids and tile ids: gids without flags
constexpr Whole kPositionRange{-kMaxLayerCells, kMaxLayerCells};  // chunk positions
constexpr Whole kFlagRange{0, 1};
constexpr double kMaxCoordinate = 1e12;  // a shape's pixels and degrees, either way

std::string expectedWhole(Whole r) { return "a whole number from " + std::to_string(r.lo) + " to " + std::to_string(r.hi); }
const std::string kExpectedNumber = "a number from -1000000000000 to 1000000000000";

// "layer "x": the width "1e308" is not a whole number from 0 to 1048576": the value as the map gives it.
[[noreturn]] void failNumber(const std::string& where, const char* name, std::string_view value, const std::string& expected) {
    fail(where + ": the " + name + " " + std::string(value.substr(0, 20)) + " is not " + expected);
}

bool isWhole(double v, Whole r) {
    return v >= static_cast<double>(r.lo) && v <= static_cast<double>(r.hi) && v == static_cast<double>(static_cast<int64_t>(v));
}

// ---- Layer data --------------------------------------------------------------------------------

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// from_chars takes no blanks and no sign for an unsigned number, and the whole text must be used
// up. "4294967295" is read, while "4294967296", "-1", "7x" and an empty text fail. The message
// quotes at most 20 characters, so a huge item does not flood it.
uint32_t gidNumber(std::string_view text, const std::string& where) {
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        fail(where + ": \"" + std::string(text.substr(0, 20)) + "\" is not a tile number");
    return v;
}

// At most one item more than `cells`: a layer that holds more is refused by its length.
std::vector<uint32_t> csvGids(std::string_view text, int64_t cells, const std::string& layer) {
    std::vector<uint32_t> gids;
    const std::string where = layerWhere(layer);
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && static_cast<int64_t>(gids.size()) <= cells) {
        // The common item, read in one pass: blanks, digits of a 32-bit number, blanks, then a comma
        // or the end.
        size_t j = i;
        while (j < n && isBlank(text[j])) ++j;
        const size_t digits = j;
        uint64_t v = 0;
        while (j < n && text[j] >= '0' && text[j] <= '9' && v <= UINT32_MAX) v = 10 * v + static_cast<uint64_t>(text[j++] - '0');
        const size_t digitsEnd = j;
        while (j < n && isBlank(text[j])) ++j;
        if (digitsEnd > digits && v <= UINT32_MAX && (j == n || text[j] == ',')) {
            gids.push_back(static_cast<uint32_t>(v));
            i = j + 1;
            continue;
        }
        // Anything else: the item between the commas, its blanks trimmed, as a number.
        size_t comma = text.find(',', i);
        std::string_view item = text.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
        while (!item.empty() && isBlank(item.front())) item.remove_prefix(1);
        while (!item.empty() && isBlank(item.back())) item.remove_suffix(1);
        if (!(item.empty() && comma == std::string_view::npos)) gids.push_back(gidNumber(item, where));
        if (comma == std::string_view::npos) break;
        i = comma + 1;
    }
    return gids;
}

// Six bits are shifted in per character and a byte is taken out once eight are there. For "QUI=",
// Q and U (16, 20) make 1044 in 12 bits: 1044 >> 4 is 65, and 4 stays over. With I (8) that makes
// 264 in 10 bits: 264 >> 2 is 66. The result is the two bytes "AB".
Bytes base64Bytes(std::string_view text, const std::string& layer) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0, pad = 0;
    for (char c : text) {
        if (isBlank(c)) continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        size_t v = kAlphabet.find(c);
        // Once a '=' has been seen only blanks and more '=' may follow, so a character after the
        // padding is refused like one outside the alphabet.
        if (v == std::string_view::npos || pad > 0) fail(layerWhere(layer) + ": the base64 layer data is broken");
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
            // Only the bits not yet given out are kept, at most six, so acc stays small however
            // long the text is.
            acc &= (1u << bits) - 1;
        }
    }
    // Two characters in the last group leave 4 bits over and three leave 2, but a lone one leaves
    // 6, which can make no byte. The padding is not compared with the bits left over, so "QUI"
    // reads the same as "QUI=".
    if (pad > 2 || bits >= 6) fail(layerWhere(layer) + ": the base64 layer data is broken");
    return out;
}

// zlib or gzip data (told apart by their headers), at most `limit` bytes out.
Bytes inflated(const Bytes& in, size_t limit, const std::string& layer, const std::string& kind) {
    z_stream z{};
    // 15 is the largest window, and adding 32 makes zlib detect a zlib or gzip header by itself.
    // The kind named in the map is therefore used for messages only.
    if (inflateInit2(&z, 15 + 32) != Z_OK) fail(layerWhere(layer) + ": cannot start the " + kind + " decoder");
    // The extra byte tells too much data from just enough. With a limit of 4, a stream of 5 bytes
    // ends normally but has produced 5 and is refused. A longer one fills the buffer before its
    // end, so inflate does not return Z_STREAM_END.
    Bytes out(limit + 1);
    // zlib declares its input pointer without const, but inflate only reads through it.
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const size_t produced = out.size() - z.avail_out;
    // The decoder's state is released before the result is judged, because fail throws and would
    // otherwise leave it allocated.
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced > limit) fail(layerWhere(layer) + ": the " + kind + " layer data is broken");
    out.resize(produced);
    return out;
}

Bytes unzstd(const Bytes& in, size_t limit, const std::string& layer) {
#ifdef QORVEX_HAVE_ZSTD
    Bytes out(limit + 1);
    // One call decodes it all and returns the byte count or an error code. Data that does not fit
    // the buffer of limit + 1 bytes is an error, and data that just fills it is caught by the
    // comparison with the limit.
    const size_t n = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
    if (ZSTD_isError(n) || n > limit) fail(layerWhere(layer) + ": the zstd layer data is broken");
    out.resize(n);
    return out;
#else
    (void)in;
    (void)limit;
    fail(layerWhere(layer) + " is compressed with zstd, which this build cannot read: save it with another layer format");
#endif
}

// Layer data in one of Tiled's encodings: "" (XML tiles, read elsewhere), "csv" or "base64" with
// its compression.
std::vector<uint32_t> encodedGids(const std::string& encoding, const std::string& compression, std::string_view text,
                                  int64_t cells, const std::string& layer) {
    if (encoding == "csv") {
        if (!compression.empty()) fail(layerWhere(layer) + ": CSV layer data cannot be compressed");
        return csvGids(text, cells, layer);
    }
    if (encoding != "base64") fail(layerWhere(layer) + ": unknown layer data encoding \"" + encoding + "\"");
    Bytes raw = base64Bytes(text, layer);
    const size_t limit = static_cast<size_t>(cells) * 4;
    if (compression == "zlib" || compression == "gzip")
        raw = inflated(raw, limit, layer, compression);
    else if (compression == "zstd")
        raw = unzstd(raw, limit, layer);
    else if (!compression.empty())
        fail(layerWhere(layer) + ": unknown layer data compression \"" + compression + "\"");
    if (raw.size() % 4 != 0) fail(layerWhere(layer) + ": the layer data is not a whole number of tiles");
    std::vector<uint32_t> gids(raw.size() / 4);
    for (size_t i = 0; i < gids.size(); ++i)
        gids[i] = raw[4 * i] | raw[4 * i + 1] << 8 | raw[4 * i + 2] << 16 | static_cast<uint32_t>(raw[4 * i + 3]) << 24;
    return gids;
}

// A layer the import reads is the level's size, checked before its data is decoded.
void checkLevelSize(const MapLayer& l) {
    if (l.width != kMapColumns || l.height != kMapRows)
        fail(layerWhere(l.name) + " is " + std::to_string(l.width) + " x " + std::to_string(l.height) + " cells, not " +
             std::to_string(kMapColumns) + " x " + std::to_string(kMapRows));
}

// The tile layers the import reads: the first of each name is decoded, every other tile layer is kept
// by its name and size only (its data is never looked at).
struct LayerPick {
    bool tiles = false, high = false;
    bool take(const std::string& name) {
        bool* seen = name == kTilesLayer ? &tiles : name == kHighBitsLayer ? &high : nullptr;
        if (!seen || *seen) return false;
        *seen = true;
        return true;
    }
};

// A chunk of an infinite map's layer: its place and size in cells.
struct Chunk {
    int64_t x = 0, y = 0, width = 0, height = 0;
};

std::string chunkWhere(const std::string& layer, const Chunk& c) {
    return layerWhere(layer) + ": the chunk at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")";
}

// Before a chunk is decoded: it lies inside the level, and the layer's chunks so far cover no more
// cells than the level has (chunks do not overlap).
void checkChunk(const std::string& layer, const Chunk& c, int64_t& cellsSoFar) {
    if (c.width < 1 || c.height < 1 || c.x < 0 || c.y < 0 || c.x + c.width > kMapColumns || c.y + c.height > kMapRows)
        fail(chunkWhere(layer, c) + " of " + std::to_string(c.width) + " x " + std::to_string(c.height) +
             " cells lies outside the level's " + std::to_string(kMapColumns) + " x " + std::to_string(kMapRows));
    cellsSoFar += c.width * c.height;
    if (cellsSoFar > kLevelCells) fail(layerWhere(layer) + ": its chunks overlap");
}

// A decoded chunk put in its place in the layer, which is the level's size.
void placeChunk(MapLayer& l, const Chunk& c, const std::vector<uint32_t>& gids) {
    if (static_cast<int64_t>(gids.size()) != c.width * c.height)
        fail(chunkWhere(l.name, c) + " holds " + std::to_string(gids.size()) + " cells where its " + std::to_string(c.width) +
             " x " + std::to_string(c.height) + " need " + std::to_string(c.width * c.height));
    for (int64_t r = 0; r < c.height; ++r)
        std::copy_n(gids.begin() + r * c.width, c.width, l.gids.begin() + (c.y + r) * kMapColumns + c.x);
}

// An infinite map's layer: the level's size, its cells empty but where a chunk stands.
void beginChunkedLayer(MapLayer& l) {
    l.width = kMapColumns;
    l.height = kMapRows;
    l.gids.assign(static_cast<size_t>(kLevelCells), 0);
}

// Relies on checkLayerSize having passed, so the product is known to fit. After it, gids holds
// exactly one entry per cell.
void checkLayerLength(const MapLayer& l) {
    if (static_cast<int64_t>(l.gids.size()) != l.width * l.height)
        fail(layerWhere(l.name) + " holds " + std::to_string(l.gids.size()) + " cells where its " + std::to_string(l.width) +
             " x " + std::to_string(l.height) + " need " + std::to_string(l.width * l.height));
}

// ---- The parsed document's bound --------------------------------------------------------------

// What the parsed document of a text may take: a small multiple of the text and a little more, so
// that a map costs about its own size to read whatever it holds.
int64_t parseBudget(size_t textBytes) { return 3 * static_cast<int64_t>(textBytes) + (int64_t{10} << 20); }

void checkParseCost(const std::string& what, int64_t cost, size_t textBytes, const char* kind, const char* hint) {
    const int64_t budget = parseBudget(textBytes);
    if (cost <= budget) return;
    fail(what + " is too large to read: its " + kind + " would take " + std::to_string(cost >> 20) + " MB, and a file of " +
         std::to_string(textBytes) + " bytes may take " + std::to_string(budget >> 20) + " MB" + hint);
}

// ---- TMX ---------------------------------------------------------------------------------------

std::string attrText(const XmlNode* n, const char* name, const std::string& fallback = "") {
    const auto* a = n->first_attribute(name);
    return a ? std::string(a->value(), a->value_size()) : fallback;
}

// A value of up to 12 digits, with a minus sign when it is not 0: the number it is, exactly, or
// nothing for any other text.
std::optional<double> plainInteger(const char* p, size_t size) {
    const bool minus = size > 0 && p[0] == '-';
    const size_t first = minus ? 1 : 0;
    if (size <= first || size - first > 12) return std::nullopt;
    int64_t v = 0;
    for (size_t i = first; i < size; ++i) {
        if (p[i] < '0' || p[i] > '9') return std::nullopt;
        v = 10 * v + (p[i] - '0');
    }
    // An integer has no negative zero, so "-0" goes to from_chars, which keeps the sign.
    if (minus && v == 0) return std::nullopt;  // -0
    return static_cast<double>(minus ? -v : v);
}

// The number an attribute's whole text is, or nothing.
std::optional<double> attrValue(const rapidxml::xml_attribute<char>* a) {
    if (const std::optional<double> plain = plainInteger(a->value(), a->value_size())) return plain;
    double v = 0;
    const char* end = a->value() + a->value_size();
    auto [p, ec] = std::from_chars(a->value(), end, v);
    if (ec != std::errc() || p != end) return std::nullopt;
    return v;
}

std::string quoted(const rapidxml::xml_attribute<char>* a) {
    std::string q(1, '"');
    q.append(a->value(), std::min<size_t>(a->value_size(), 20));
    q += '"';
    return q;
}

// The number an attribute gives (named `name` in a message), or the fallback when there is none.
double numberOf(const rapidxml::xml_attribute<char>* a, const char* name, const std::string& where, double fallback = 0) {
    if (!a) return fallback;
    const std::optional<double> v = attrValue(a);
    if (!v || !(*v > -kMaxCoordinate && *v < kMaxCoordinate)) failNumber(where, name, quoted(a), kExpectedNumber);
    return *v;
}

double attrNumber(const XmlNode* n, const char* name, const std::string& where, double fallback = 0) {
    return numberOf(n->first_attribute(name), name, where, fallback);
}

int64_t attrInt(const XmlNode* n, const char* name, const std::string& where, Whole range, int64_t fallback = 0) {
    const auto* a = n->first_attribute(name);
    if (!a) return fallback;
    const std::optional<double> v = attrValue(a);
    if (!v || !isWhole(*v, range)) failNumber(where, name, quoted(a), expectedWhole(range));
    return static_cast<int64_t>(*v);
}

// Sizes are compared first because names lie unterminated in the text. strcmp would run on into
// the characters that follow.
bool named(const XmlNode* n, const char* name) {
    return n->name_size() == std::strlen(name) && std::memcmp(n->name(), name, n->name_size()) == 0;
}

// The <properties> of an element: each value from its attribute, or its text when it spans lines.
std::vector<MapProperty> tmxProperties(const XmlNode* n) {
    std::vector<MapProperty> out;
    const XmlNode* list = n->first_node("properties");
    if (!list) return out;
    for (const XmlNode* p = list->first_node("property"); p; p = p->next_sibling("property")) {
        const auto* value = p->first_attribute("value");
        out.push_back({attrText(p, "name"),
                       value ? std::string(value->value(), value->value_size()) : std::string(p->value(), p->value_size())});
    }
    return out;
}

// The characters that matter inside a tag: quotes, brackets and its end.
constexpr std::array<bool, 256> kTagMarks = [] {
    std::array<bool, 256> m{};
    for (unsigned char c : {'"', '\'', '[', ']', '>', '='}) m[c] = true;
    return m;
}();

// Refuses XML nested deeper than the parser can take, or whose nodes would take more than its
// bound, before it is parsed: start tags counted against end tags outside comments, CDATA,
// declarations and quoted attribute values; each start tag a node, each '=' in it an attribute.
void checkXmlShape(std::string_view t, const std::string& what) {
    int depth = 0;
    int64_t elements = 0, attributes = 0;
    auto checkCost = [&] {
        checkParseCost(what, elements * int64_t{sizeof(XmlNode)} + attributes * int64_t{sizeof(rapidxml::xml_attribute<char>)},
                       t.size(), "XML elements", " (Tiled's CSV or base64 layer format makes fewer)");
    };
    size_t i = 0;
    auto skipPast = [&](size_t from, std::string_view end) {
        size_t at = t.find(end, from);
        return at == std::string_view::npos ? t.size() : at + end.size();
    };
    while ((i = t.find('<', i)) != std::string_view::npos) {
        if (t.compare(i, 4, "<!--") == 0) {
            i = skipPast(i + 4, "-->");
        } else if (t.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast(i + 9, "]]>");
        } else if (t.compare(i, 2, "<?") == 0) {
            i = skipPast(i + 2, "?>");
        } else if (t.compare(i, 2, "</") == 0) {
            depth = std::max(0, depth - 1);
            i += 2;
        } else {
            // A start tag or a declaration, to its '>' outside quotes and brackets.
            int brackets = 0;
            size_t j = i + 1;
            for (; j < t.size(); ++j) {
                const char c = t[j];
                if (!kTagMarks[static_cast<unsigned char>(c)]) continue;  // most of a tag
                if (c == '"' || c == '\'') {
                    j = t.find(c, j + 1);  // to the closing quote
                    if (j == std::string_view::npos) j = t.size();
                } else if (c == '[') {
                    ++brackets;
                } else if (c == ']') {
                    brackets = std::max(0, brackets - 1);
                } else if (c == '=') {
                    ++attributes;
                } else if (c == '>' && brackets == 0) {
                    break;
                }
            }
            if (j >= t.size()) break;
            if (t[i + 1] != '!') ++elements;
            if (t[i + 1] != '!' && t[j - 1] != '/' && ++depth > kMaxXmlDepth)
                fail("the XML is nested more than " + std::to_string(kMaxXmlDepth) + " elements deep");
            i = j + 1;
        }
    }
    checkCost();
}

// The parser works in the text itself, which it is handed.
struct ParsedXml {
    Bytes text;
    rapidxml::xml_document<char> doc;
    char* chars() { return reinterpret_cast<char*>(text.data()); }
};

void parseXml(ParsedXml& x, Bytes bytes, const std::string& what) {
    checkXmlShape(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), what);
    x.text = std::move(bytes);
    x.text.push_back('\0');
    try {
        // Whitespace between elements makes no nodes, and names and values are read by their sizes.
        x.doc
            .parse<rapidxml::parse_validate_closing_tags | rapidxml::parse_no_data_nodes | rapidxml::parse_no_string_terminators>(
                x.chars());
    } catch (const rapidxml::parse_error& e) {
        const size_t at = static_cast<size_t>(e.where<char>() - x.chars());
        fail(what + " is broken XML (" + e.what() + ") at byte " + std::to_string(at));
    }
}

MapShape tmxShape(const XmlNode* o, double dx, double dy, const std::string& where) {
    MapShape s;
    // The attributes in one walk, the first of each name (a map has thousands of objects).
    const rapidxml::xml_attribute<char>*x = nullptr, *y = nullptr, *width = nullptr, *height = nullptr, *rotation = nullptr;
    bool gid = false, templated = false;
    for (const auto* a = o->first_attribute(); a; a = a->next_attribute()) {
        const std::string_view n(a->name(), a->name_size());
        auto take = [&](const rapidxml::xml_attribute<char>*& slot) {
            if (!slot) slot = a;
        };
        if (n == "x")
            take(x);
        else if (n == "y")
            take(y);
        else if (n == "width")
            take(width);
        else if (n == "height")
            take(height);
        else if (n == "rotation")
            take(rotation);
        else if (n == "gid")
            gid = true;
        else if (n == "visible")
            s.visible = std::string_view(a->value(), a->value_size()) != "0";
        else if (n == "type" || n == "class")
            s.type.assign(a->value(), a->value_size());
        else if (n == "template")
            templated = true;
    }
    s.x = numberOf(x, "x", where) + dx;
    s.y = numberOf(y, "y", where) + dy;
    s.width = numberOf(width, "width", where);
    s.height = numberOf(height, "height", where);
    s.rotation = numberOf(rotation, "rotation", where);
    auto other = [&](const std::string& what) {
        s.kind = MapShape::Kind::Other;
        s.other = what;
    };
    if (gid) other("tile object");
    if (templated) other("template object");
    for (const XmlNode* c = o->first_node(); c; c = c->next_sibling()) {
        if (c->type() != rapidxml::node_element || named(c, "properties")) continue;
        if (named(c, "ellipse")) {
            s.kind = MapShape::Kind::Ellipse;
        } else if (named(c, "polygon")) {
            s.kind = MapShape::Kind::Polygon;
            const std::string all = attrText(c, "points");
            size_t i = 0;
            while (i < all.size()) {
                while (i < all.size() && isBlank(all[i])) ++i;
                if (i >= all.size()) break;
                size_t end = i;
                while (end < all.size() && !isBlank(all[end])) ++end;
                const std::string pair = all.substr(i, end - i);
                const size_t comma = pair.find(',');
                double px = 0, py = 0;
                bool ok = comma != std::string::npos;
                if (ok) {
                    auto a = std::from_chars(pair.data(), pair.data() + comma, px);
                    auto b = std::from_chars(pair.data() + comma + 1, pair.data() + pair.size(), py);
                    ok = a.ec == std::errc() && a.ptr == pair.data() + comma && b.ec == std::errc() &&
                         b.ptr == pair.data() + pair.size();
                }
                if (!ok) fail(where + ": the polygon point \"" + pair.substr(0, 30) + "\" is broken");
                s.points.emplace_back(px, py);
                i = end;
            }
        } else {
            other(std::string(c->name(), c->name_size()));
        }
    }
    return s;
}

// An image's file name without its folders.
std::string imageName(const std::string& source) { return source.substr(source.find_last_of("/\\") + 1); }

void tmxTilesetBody(const XmlNode* ts, MapTileset& set, const std::string& where) {
    set.name = attrText(ts, "name");
    if (const XmlNode* image = ts->first_node("image")) set.image = imageName(attrText(image, "source"));
    set.tileCount = attrInt(ts, "tilecount", where, kGidRange);
    set.properties = tmxProperties(ts);
    for (const XmlNode* t = ts->first_node("tile"); t; t = t->next_sibling("tile")) {
        MapTile tile;
        tile.id = attrInt(t, "id", where, kGidRange);
        tile.properties = tmxProperties(t);
        for (const XmlNode* g = t->first_node("objectgroup"); g; g = g->next_sibling("objectgroup")) {
            tile.hasGroup = true;
            const std::string at = where + " tile " + std::to_string(tile.id);
            const double dx = attrNumber(g, "offsetx", at), dy = attrNumber(g, "offsety", at);
            size_t objects = 0;  // counted first, so the shapes are made in place
            for (const XmlNode* o = g->first_node("object"); o; o = o->next_sibling("object")) ++objects;
            tile.shapes.reserve(tile.shapes.size() + objects);
            for (const XmlNode* o = g->first_node("object"); o; o = o->next_sibling("object"))
                tile.shapes.push_back(tmxShape(o, dx, dy, at));
        }
        if (tile.hasGroup || !tile.properties.empty()) set.tiles.push_back(std::move(tile));
    }
}

// Declared ahead because the TMX reader needs it, while its body also uses the JSON readers
// further down.
MapTileset externalTileset(const std::string& source, int64_t firstGid, const MapFileLoader& load);

// The cells of a <data> or <chunk>: XML tiles (at most one more than it should hold), or encoded.
std::vector<uint32_t> tmxCells(const XmlNode* data, const std::string& encoding, const std::string& compression, int64_t cells,
                               const std::string& layer) {
    if (!encoding.empty())
        return encodedGids(encoding, compression, std::string_view(data->value(), data->value_size()), cells, layer);
    std::vector<uint32_t> gids;
    for (const XmlNode* t = data->first_node("tile"); t; t = t->next_sibling("tile")) {
        if (static_cast<int64_t>(gids.size()) > cells) break;
        const auto* gid = t->first_attribute("gid");
        gids.push_back(gid ? gidNumber(std::string_view(gid->value(), gid->value_size()), layerWhere(layer)) : 0);
    }
    return gids;
}

// An infinite map's layer from its chunks, each checked before it is decoded.
void tmxChunks(const XmlNode* data, MapLayer& layer) {
    const std::string encoding = attrText(data, "encoding"), compression = attrText(data, "compression");
    const std::string_view text(data->value(), data->value_size());
    const bool cellsOutsideChunks = std::any_of(text.begin(), text.end(), [](char c) { return !isBlank(c); });
    if (!data->first_node("chunk") && (data->first_node() || cellsOutsideChunks))
        fail(layerWhere(layer.name) + " is not stored in chunks, as an infinite map's layers are");
    beginChunkedLayer(layer);
    int64_t cells = 0;
    for (const XmlNode* c = data->first_node("chunk"); c; c = c->next_sibling("chunk")) {
        const std::string where = layerWhere(layer.name) + " chunk";
        const Chunk chunk{attrInt(c, "x", where, kPositionRange), attrInt(c, "y", where, kPositionRange),
                          attrInt(c, "width", where, kSizeRange), attrInt(c, "height", where, kSizeRange)};
        checkChunk(layer.name, chunk, cells);
        placeChunk(layer, chunk, tmxCells(c, encoding, compression, chunk.width * chunk.height, layer.name));
    }
}

// A tile layer; its cells only when the import reads it (`decode`).
MapLayer tmxLayer(const XmlNode* l, bool decode, bool infinite) {
    MapLayer layer;
    layer.name = attrText(l, "name");
    const std::string where = layerWhere(layer.name);
    layer.width = attrInt(l, "width", where, kSizeRange);
    layer.height = attrInt(l, "height", where, kSizeRange);
    layer.offsetX = attrNumber(l, "offsetx", where);
    layer.offsetY = attrNumber(l, "offsety", where);
    if (!decode) return layer;
    const XmlNode* data = l->first_node("data");
    if (!data) fail(where + " has no data");
    if (infinite) {
        tmxChunks(data, layer);
        return layer;
    }
    if (data->first_node("chunk")) fail(where + " is stored in chunks, as an infinite map's layers are");
    checkLevelSize(layer);
    layer.gids = tmxCells(data, attrText(data, "encoding"), attrText(data, "compression"), kLevelCells, layer.name);
    checkLayerLength(layer);
    return layer;
}

void tmxLayers(const XmlNode* parent, TiledMap& map, LayerPick& pick, int depth) {
    if (depth > kMaxGroupDepth) fail("layer groups are nested more than " + std::to_string(kMaxGroupDepth) + " deep");
    for (const XmlNode* n = parent->first_node(); n; n = n->next_sibling()) {
        if (n->type() != rapidxml::node_element) continue;
        if (named(n, "layer"))
            map.tileLayers.push_back(tmxLayer(n, pick.take(attrText(n, "name")), map.infinite));
        else if (named(n, "group"))
            tmxLayers(n, map, pick, depth + 1);
        else if (named(n, "objectgroup") || named(n, "imagelayer"))
            map.otherLayers.push_back(attrText(n, "name"));
    }
}

MapTileset tmxTileset(const XmlNode* ts, const MapFileLoader& load) {
    const int64_t firstGid = attrInt(ts, "firstgid", "a tileset", kGidRange);
    const std::string source = attrText(ts, "source");
    if (!source.empty()) return externalTileset(source, firstGid, load);
    MapTileset set;
    set.firstGid = firstGid;
    tmxTilesetBody(ts, set, "tileset \"" + attrText(ts, "name") + "\"");
    return set;
}

TiledMap readTmx(Bytes bytes, const MapFileLoader& load) {
    ParsedXml x;
    parseXml(x, std::move(bytes), "the map");
    const XmlNode* m = x.doc.first_node("map");
    if (!m) fail("the map has no <map> element");
    TiledMap map;
    map.orientation = attrText(m, "orientation");
    map.width = attrInt(m, "width", "the map", kSizeRange);
    map.height = attrInt(m, "height", "the map", kSizeRange);
    map.tileWidth = attrInt(m, "tilewidth", "the map", kSizeRange);
    map.tileHeight = attrInt(m, "tileheight", "the map", kSizeRange);
    map.infinite = attrInt(m, "infinite", "the map", kFlagRange) != 0;
    map.properties = tmxProperties(m);
    for (const XmlNode* ts = m->first_node("tileset"); ts; ts = ts->next_sibling("tileset"))
        map.tilesets.push_back(tmxTileset(ts, load));
    LayerPick pick;
    tmxLayers(m, map, pick, 0);
    return map;
}

// ---- JSON --------------------------------------------------------------------------------------

const Json* member(const Json& j, const char* name) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
}

// The fallback stands in for a missing member only. One that is there with another type, null
// included, is an error.
std::string jsonText(const Json& j, const char* name, const std::string& where, const std::string& fallback = "") {
    const Json* v = member(j, name);
    if (!v) return fallback;
    if (!v->is_string()) fail(where + ": \"" + name + "\" must be a text");
    return v->get<std::string>();
}

// A value in a message: as it stands in the map when it is short, else what it is.
std::string shown(const Json& v) {
    if (v.is_array()) return "list";
    if (v.is_object()) return "object";
    return v.dump();
}

double jsonNumber(const Json& j, const char* name, const std::string& where, double fallback = 0) {
    const Json* v = member(j, name);
    if (!v) return fallback;
    const double d = v->is_number() ? v->get<double>() : 0;
    if (!v->is_number() || !(d > -kMaxCoordinate && d < kMaxCoordinate)) failNumber(where, name, shown(*v), kExpectedNumber);
    return d;
}

int64_t jsonInt(const Json& j, const char* name, const std::string& where, Whole range, int64_t fallback = 0) {
    const Json* v = member(j, name);
    if (!v) return fallback;
    if (!v->is_number() || !isWhole(v->get<double>(), range)) failNumber(where, name, shown(*v), expectedWhole(range));
    return static_cast<int64_t>(v->get<double>());
}

// Unlike the text and number readers it does not fail on another type: anything but a JSON true
// counts as false.
bool jsonFlag(const Json& j, const char* name) {
    const Json* v = member(j, name);
    return v && v->is_boolean() && v->get<bool>();
}

// A "properties" list: each value as text (a number or flag as JSON writes it).
std::vector<MapProperty> jsonProperties(const Json& j, const std::string& where) {
    std::vector<MapProperty> out;
    const Json* list = member(j, "properties");
    if (!list || !list->is_array()) return out;
    for (const Json& p : *list) {
        const Json* value = member(p, "value");
        out.push_back({jsonText(p, "name", where), !value ? "" : value->is_string() ? value->get<std::string>() : value->dump()});
    }
    return out;
}

// What a parsed JSON value takes, roughly and rather more than less: the value, its room in its
// list or object, a text's characters.
int64_t jsonCost(Json::parse_event_t event, const Json& parsed) {
    // A value in a list takes about 75 bytes at the peak of the list's growth (measured).
    constexpr int64_t kValue = 5 * sizeof(Json), kMember = 96, kContainer = 64;
    switch (event) {
    case Json::parse_event_t::key: return kMember + static_cast<int64_t>(parsed.get_ref<const std::string&>().size());
    case Json::parse_event_t::value:
        return kValue + (parsed.is_string() ? static_cast<int64_t>(parsed.get_ref<const std::string&>().size()) : 0);
    case Json::parse_event_t::object_start:
    case Json::parse_event_t::array_start: return kContainer;
    default: return 0;
    }
}

// The JSON text with the blanks between its tokens left out, or one blank kept where two tokens
// (or the text's start) would otherwise run together: the same document, valid exactly when the
// text is, without the indentation Tiled writes (most of a map's bytes) for the parser to step over.
// Texts are copied as they stand.
// Made in room of the text's size that is left as it comes (only what is written is touched).
struct CompactText {
    std::unique_ptr<char[]> chars;
    size_t size = 0;
};

CompactText compactJson(const Bytes& bytes) {
    auto delimiter = [](char c) { return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"'; };
    CompactText out{std::unique_ptr<char[]>(new char[bytes.size() + 1]), 0};
    const char *from = reinterpret_cast<const char*>(bytes.data()), *end = from + bytes.size();
    char *const first = out.chars.get(), *to = first;
    bool blank = false;
    constexpr uint64_t kEightBlanks = 0x2020202020202020u;
    while (from < end) {
        const char c = *from++;
        if (isBlank(c)) {
            blank = true;
            for (uint64_t eight; end - from >= 8 && (std::memcpy(&eight, from, 8), eight == kEightBlanks);) from += 8;
            continue;
        }
        if (blank && (to == first || (!delimiter(to[-1]) && !delimiter(c)))) *to++ = ' ';
        blank = false;
        *to++ = c;
        if (c != '"') continue;
        while (from < end) {  // a text, up to its closing quote, escapes and all
            const char t = *to++ = *from++;
            if (t == '"') break;
            if (t == '\\' && from < end) *to++ = *from++;
        }
    }
    out.size = static_cast<size_t>(to - first);
    return out;
}

// The JSON text parsed, refused when it nests deeper than kMaxJsonDepth or would take more than
// its bound. The compact text is parsed; a broken one is parsed again as it stands, so that the
// message names the byte of the file.
Json parseJson(const Bytes& bytes, const std::string& what) {
    int64_t cost = 0;
    const Json::parser_callback_t bound = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth > kMaxJsonDepth)
            fail(what + " is nested more than " + std::to_string(kMaxJsonDepth) + " lists and objects deep");
        cost += jsonCost(event, parsed);
        checkParseCost(what, cost, bytes.size(), "JSON values", "");
        return true;
    };
    try {
        try {
            const CompactText compact = compactJson(bytes);
            return Json::parse(compact.chars.get(), compact.chars.get() + compact.size, bound);
        } catch (const Json::parse_error&) {
            cost = 0;
            return Json::parse(bytes.begin(), bytes.end(), bound);
        }
    } catch (const Json::parse_error& e) {
        fail(what + " is broken JSON at byte " + std::to_string(e.byte));
    } catch (const Json::out_of_range&) {  // a number beyond what a double holds, such as 1e999
        fail(what + " is broken JSON: it holds a number too large to read");
    }
}

MapShape jsonShape(const Json& o, const std::string& where) {
    MapShape s;
    s.x = jsonNumber(o, "x", where);
    s.y = jsonNumber(o, "y", where);
    s.width = jsonNumber(o, "width", where);
    s.height = jsonNumber(o, "height", where);
    s.rotation = jsonNumber(o, "rotation", where);
    auto other = [&](const char* what) {
        s.kind = MapShape::Kind::Other;
        s.other = what;
    };
    if (const Json* visible = member(o, "visible"); visible && visible->is_boolean()) s.visible = visible->get<bool>();
    s.type = jsonText(o, member(o, "class") ? "class" : "type", where);
    if (jsonFlag(o, "ellipse")) s.kind = MapShape::Kind::Ellipse;
    if (const Json* poly = member(o, "polygon")) {
        if (!poly->is_array()) fail(where + ": \"polygon\" must be a list of points");
        s.kind = MapShape::Kind::Polygon;
        for (const Json& p : *poly) s.points.emplace_back(jsonNumber(p, "x", where), jsonNumber(p, "y", where));
    }
    if (jsonFlag(o, "point")) other("point");
    if (member(o, "polyline")) other("polyline");
    if (member(o, "text")) other("text");
    if (member(o, "gid")) other("tile object");
    if (member(o, "template")) other("template object");
    return s;
}

void jsonTilesetBody(const Json& ts, MapTileset& set, const std::string& where) {
    set.name = jsonText(ts, "name", where);
    set.image = imageName(jsonText(ts, "image", where));
    set.tileCount = jsonInt(ts, "tilecount", where, kGidRange);
    set.properties = jsonProperties(ts, where);
    const Json* tiles = member(ts, "tiles");
    if (!tiles || !tiles->is_array()) return;
    for (const Json& t : *tiles) {
        MapTile tile;
        tile.id = jsonInt(t, "id", where, kGidRange);
        tile.properties = jsonProperties(t, where);
        const Json* g = member(t, "objectgroup");
        if (!g) {
            if (!tile.properties.empty()) set.tiles.push_back(std::move(tile));
            continue;
        }
        tile.hasGroup = true;
        const std::string at = where + " tile " + std::to_string(tile.id);
        const double dx = jsonNumber(*g, "offsetx", at), dy = jsonNumber(*g, "offsety", at);
        if (const Json* objects = member(*g, "objects"); objects && objects->is_array())
            for (const Json& o : *objects) {
                MapShape s = jsonShape(o, at);
                s.x += dx;
                s.y += dy;
                tile.shapes.push_back(std::move(s));
            }
        set.tiles.push_back(std::move(tile));
    }
}

// The cells of a layer's or a chunk's "data": a list of tile numbers, or a text in the layer's encoding.
std::vector<uint32_t> jsonCells(const Json& holder, const Json& l, int64_t cells, const std::string& layer) {
    const std::string where = layerWhere(layer);
    const Json* data = member(holder, "data");
    if (!data) fail(where + " has no data");
    if (data->is_string())
        return encodedGids(jsonText(l, "encoding", where, "csv"), jsonText(l, "compression", where),
                           data->get_ref<const std::string&>(), cells, layer);
    if (!data->is_array()) fail(where + ": \"data\" must be a list of tile numbers or a text");
    std::vector<uint32_t> gids;
    gids.reserve(std::min<size_t>(data->size(), static_cast<size_t>(cells)));
    for (const Json& g : *data) {
        if (!g.is_number_unsigned() || g.get<uint64_t>() > 0xFFFFFFFFu) fail(where + ": a cell is not a tile number");
        gids.push_back(static_cast<uint32_t>(g.get<uint64_t>()));
    }
    return gids;
}

// An infinite map's layer from its chunks, each checked before it is decoded.
void jsonChunks(const Json& l, MapLayer& layer) {
    const Json* chunks = member(l, "chunks");
    if (!chunks || !chunks->is_array()) fail(layerWhere(layer.name) + " has no chunks, as an infinite map's layers have");
    beginChunkedLayer(layer);
    int64_t cells = 0;
    for (const Json& c : *chunks) {
        const std::string where = layerWhere(layer.name) + " chunk";
        const Chunk chunk{jsonInt(c, "x", where, kPositionRange), jsonInt(c, "y", where, kPositionRange),
                          jsonInt(c, "width", where, kSizeRange), jsonInt(c, "height", where, kSizeRange)};
        checkChunk(layer.name, chunk, cells);
        placeChunk(layer, chunk, jsonCells(c, l, chunk.width * chunk.height, layer.name));
    }
}

// A tile layer; its cells only when the import reads it (`decode`).
MapLayer jsonLayer(const Json& l, bool decode, bool infinite) {
    MapLayer layer;
    layer.name = jsonText(l, "name", "a layer");
    const std::string where = layerWhere(layer.name);
    layer.width = jsonInt(l, "width", where, kSizeRange);
    layer.height = jsonInt(l, "height", where, kSizeRange);
    layer.offsetX = jsonNumber(l, "offsetx", where);
    layer.offsetY = jsonNumber(l, "offsety", where);
    if (!decode) return layer;
    if (infinite) {
        jsonChunks(l, layer);
        return layer;
    }
    if (member(l, "chunks")) fail(where + " is stored in chunks, as an infinite map's layers are");
    checkLevelSize(layer);
    layer.gids = jsonCells(l, l, kLevelCells, layer.name);
    checkLayerLength(layer);
    return layer;
}

void jsonLayers(const Json& list, TiledMap& map, LayerPick& pick, int depth) {
    if (depth > kMaxGroupDepth) fail("layer groups are nested more than " + std::to_string(kMaxGroupDepth) + " deep");
    if (!list.is_array()) fail("\"layers\" must be a list");
    for (const Json& l : list) {
        const std::string type = jsonText(l, "type", "a layer");
        if (type == "tilelayer") {
            map.tileLayers.push_back(jsonLayer(l, pick.take(jsonText(l, "name", "a layer")), map.infinite));
        } else if (type == "group") {
            if (const Json* inner = member(l, "layers")) jsonLayers(*inner, map, pick, depth + 1);
        } else {
            map.otherLayers.push_back(jsonText(l, "name", "a layer"));
        }
    }
}

TiledMap readJson(const Bytes& bytes, const MapFileLoader& load) {
    const Json j = parseJson(bytes, "the map");
    if (!j.is_object())
        fail(std::string("the map is a JSON ") + (j.is_array() ? "list" : "value") + ", not an object as Tiled writes a map");
    TiledMap map;
    map.orientation = jsonText(j, "orientation", "the map");
    map.width = jsonInt(j, "width", "the map", kSizeRange);
    map.height = jsonInt(j, "height", "the map", kSizeRange);
    map.tileWidth = jsonInt(j, "tilewidth", "the map", kSizeRange);
    map.tileHeight = jsonInt(j, "tileheight", "the map", kSizeRange);
    map.infinite = jsonFlag(j, "infinite");
    map.properties = jsonProperties(j, "the map");
    if (const Json* sets = member(j, "tilesets")) {
        if (!sets->is_array()) fail("\"tilesets\" must be a list");
        for (const Json& ts : *sets) {
            const int64_t firstGid = jsonInt(ts, "firstgid", "a tileset", kGidRange);
            const std::string source = jsonText(ts, "source", "a tileset");
            if (!source.empty()) {
                map.tilesets.push_back(externalTileset(source, firstGid, load));
                continue;
            }
            MapTileset set;
            set.firstGid = firstGid;
            jsonTilesetBody(ts, set, "tileset \"" + jsonText(ts, "name", "a tileset") + "\"");
            map.tilesets.push_back(std::move(set));
        }
    }
    LayerPick pick;
    if (const Json* layers = member(j, "layers")) jsonLayers(*layers, map, pick, 0);
    return map;
}

// The first byte that is neither blank nor part of the mark decides. Empty or blank input gives
// false and so goes to the JSON parser, which reports it as broken.
bool looksLikeXml(const Bytes& bytes) {
    for (uint8_t b : bytes) {
        if (isBlank(static_cast<char>(b)) || b == 0xEF || b == 0xBB || b == 0xBF) continue;  // blanks, a UTF-8 mark
        return b == '<';
    }
    return false;
}

// A map or tileset file is text: a NUL byte in it (which both parsers would take as its end) is refused.
void checkText(std::string_view text, const std::string& what) {
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        fail(what + " holds a NUL byte at byte " + std::to_string(nul) + ", which no text holds");
}
void checkText(const Bytes& bytes, const std::string& what) {
    checkText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), what);
}

// A .tsx or .tsj file beside the map, told apart by its content like the map.
MapTileset externalTileset(const std::string& source, int64_t firstGid, const MapFileLoader& load) {
    const std::string where = "tileset file \"" + source + "\"";
    std::optional<Bytes> bytes = load(source);
    if (!bytes) fail(where + " is missing");
    checkText(*bytes, where);
    MapTileset set;
    set.firstGid = firstGid;
    set.source = source;
    if (looksLikeXml(*bytes)) {
        ParsedXml x;
        parseXml(x, std::move(*bytes), where);
        const XmlNode* ts = x.doc.first_node("tileset");
        if (!ts) fail(where + " has no <tileset> element");
        tmxTilesetBody(ts, set, where);
    } else {
        const Json j = parseJson(*bytes, where);
        jsonTilesetBody(j, set, where);
    }
    return set;
}

}  // namespace

void checkMapXmlText(std::string_view text, const std::string& what) {
    checkText(text, what);
    checkXmlShape(text, what);
}

std::optional<std::string> propertyValue(const std::vector<MapProperty>& properties, const std::string& name) {
    for (const MapProperty& p : properties)
        if (p.name == name) return p.value;
    return std::nullopt;
}

std::optional<std::string> levelNamedByMap(Bytes text) {
    try {
        checkText(text, "the map");
        if (looksLikeXml(text)) {
            ParsedXml x;
            parseXml(x, std::move(text), "the map");
            const XmlNode* m = x.doc.first_node("map");
            return m ? propertyValue(tmxProperties(m), kLevelProperty) : std::nullopt;
        }
        const Json j = parseJson(text, "the map");
        return j.is_object() ? propertyValue(jsonProperties(j, "the map"), kLevelProperty) : std::nullopt;
    } catch (const MapError&) {
        return std::nullopt;
    }
}

TiledMap readTiledMap(Bytes text, const MapFileLoader& load) {
    checkText(text, "the map");
    if (looksLikeXml(text)) return readTmx(std::move(text), load);
    return readJson(text, load);
}

}  // namespace qx
