#pragma once
// Pictures read by colour: a picture's pixels put onto the palette its game file is drawn with. A
// colour is compared in the game's 6 bits a channel (a table value div 4), as the game shows it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/byte_file.h"

namespace qx {

// A 6-bit colour packed as red << 12 | green << 6 | blue.
using Colour = uint32_t;
inline constexpr Colour kColourCount = Colour{1} << 18;
inline Colour packColour(uint32_t red6, uint32_t green6, uint32_t blue6) { return red6 << 12 | green6 << 6 | blue6; }

// Entry e of a 768-byte game palette (red, green, blue, 0 to 63 each).
inline Colour paletteColour(const Bytes& palette, size_t e) {
    return packColour(palette[3 * e] & 63, palette[3 * e + 1] & 63, palette[3 * e + 2] & 63);
}
// A 768-byte game palette from a BMP colour table of blue, green, red, 0 entries (values div 4).
Bytes paletteFromTable(const uint8_t* table, size_t entries = 256);
// A game palette of the given colours in that order, the entries after them black.
Bytes paletteOfColours(const std::vector<Colour>& colours);

// The palette most of a set's pictures were saved with; the first of as common ones. Nothing for an
// empty set.
std::optional<Bytes> commonPalette(const std::vector<Bytes>& palettes);

// Where a colour lands in a palette: the lowest entry of that colour.
class ColourIndex {
public:
    explicit ColourIndex(const Bytes& palette);
    int lowest(Colour c) const { return lowest_[c]; }

private:
    std::vector<int16_t> lowest_;  // -1: not in the palette
};

// Pixels whose colour the palette lacks: how many, and the first one from the top left.
struct ColourFault {
    int64_t pixels = 0;
    int64_t x = 0, y = 0;
    int entry = -1;     // mapRows: the first such pixel's entry of its own table
    Colour colour = 0;  // the first such pixel's colour
};

// The entry of the palette nearest the colour (the least sum of squared channel differences; the
// lowest of as near ones).
size_t closestEntry(const Bytes& palette, Colour c);
// The colour a 6-bit colour shows in a BMP table, "r,g,b" with each channel * 4.
std::string colourText(Colour c);

// For a picture of entries of `own` drawn with `target`: entry i stays i when the target's entry i
// has that colour, else it becomes the target's lowest entry of the colour, else -1.
std::array<int16_t, 256> entryMap(const Bytes& own, const Bytes& target);
// Whether the map leaves every entry as it is.
bool isIdentity(const std::array<int16_t, 256>& map);

// Which entries the pixels of a picture in the writer's layout use.
std::array<bool, 256> usedEntries(const uint8_t* pixels, int64_t width, int64_t rows, int64_t stride);
// Whether every colour of a table is in `older`: the entries the pixels use and every other that is
// not black (the entries an editor pads a short table with). Such a table is the older palette's
// colours in another order, or some of them.
bool coloursWithin(const Bytes& own, const std::array<bool, 256>& used, const Bytes& older);

// Maps the pixel rows of a picture in the writer's layout (rows bottom-up, `stride` bytes apart,
// starting at `pixels`) through the entry map; the padding bytes stay. A fault when any pixel's
// colour is not in the palette (the pixels are then left half mapped).
std::optional<ColourFault> mapRows(uint8_t* pixels, int64_t width, int64_t rows, int64_t stride,
                                   const std::array<int16_t, 256>& map);

}  // namespace qx
