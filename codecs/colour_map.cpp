/*
 * Puts pixels drawn with one 256-entry palette onto another by comparing colours packed from three
 * 6-bit channels. entryMap pairs the entries of the two palettes and mapRows applies that map to
 * the pixels in place, while usedEntries and coloursWithin tell beforehand whether the other
 * palette has the colours. The functions keep no state and work on the bytes handed to them.
 */
#include "codecs/colour_map.h"

#include <map>

namespace qx {

Bytes paletteFromTable(const uint8_t* table, size_t entries) {
    Bytes palette(768, 0);
    for (size_t e = 0; e < entries && e < 256; ++e) {
        // The table stores blue first, so byte 2 of an entry is red. 255 / 4 gives 63, which keeps
        // the result within 6 bits.
        palette[3 * e + 0] = table[4 * e + 2] / 4;  // red
        palette[3 * e + 1] = table[4 * e + 1] / 4;  // green
        palette[3 * e + 2] = table[4 * e + 0] / 4;  // blue
    }
    return palette;
}

Bytes paletteOfColours(const std::vector<Colour>& colours) {
    Bytes palette(768, 0);
    for (size_t e = 0; e < colours.size() && e < 256; ++e) {
        palette[3 * e + 0] = static_cast<uint8_t>(colours[e] >> 12 & 63);
        palette[3 * e + 1] = static_cast<uint8_t>(colours[e] >> 6 & 63);
        palette[3 * e + 2] = static_cast<uint8_t>(colours[e] & 63);
    }
    return palette;
}

std::optional<Bytes> commonPalette(const std::vector<Bytes>& palettes) {
    std::map<Bytes, int> uses;
    for (const Bytes& p : palettes) ++uses[p];
    const Bytes* common = nullptr;
    // The counts are complete before this pass, and the strict > keeps the earlier palette on a
    // tie.
    for (const Bytes& p : palettes)
        if (!common || uses[p] > uses[*common]) common = &p;
    if (!common) return std::nullopt;
    return *common;
}

ColourIndex::ColourIndex(const Bytes& palette) : lowest_(kColourCount, -1) {
    // Going from entry 255 down to 0 lets the lower one overwrite: a colour at entries 9 and 3
    // ends up as 3.
    for (size_t e = 256; e-- > 0;) lowest_[paletteColour(palette, e)] = static_cast<int16_t>(e);
}

std::array<int16_t, 256> entryMap(const Bytes& own, const Bytes& target) {
    std::array<int16_t, 256> map{};
    for (size_t i = 0; i < 256; ++i) {
        const Colour c = paletteColour(own, i);
        map[i] = -1;
        // The same index wins over a lower one: with black at target entries 0 and 7, a black own
        // entry 7 stays 7.
        if (paletteColour(target, i) == c) {
            map[i] = static_cast<int16_t>(i);
            continue;
        }
        for (size_t j = 0; j < 256; ++j)
            if (paletteColour(target, j) == c) {
                map[i] = static_cast<int16_t>(j);
                break;
            }
    }
    return map;
}

bool isIdentity(const std::array<int16_t, 256>& map) {
    for (size_t i = 0; i < 256; ++i)
        if (map[i] != static_cast<int16_t>(i)) return false;
    return true;
}

std::optional<ColourFault> mapRows(uint8_t* pixels, int64_t width, int64_t rows, int64_t stride,
                                   const std::array<int16_t, 256>& map) {
    ColourFault fault;
    for (int64_t y = 0; y < rows; ++y) {  // y from the top: the last row of the file
        // With 3 rows, y = 0 lies at 2 * stride and y = 2 at the start of the buffer.
        uint8_t* row = pixels + (rows - 1 - y) * stride;
        for (int64_t x = 0; x < width; ++x) {
            const int16_t to = map[row[x]];
            // A pixel without a target entry keeps its own number. The position is noted for the
            // first one alone, and colour is not filled in here.
            if (to >= 0) {
                row[x] = static_cast<uint8_t>(to);
            } else if (fault.pixels++ == 0) {
                fault.x = x;
                fault.y = y;
                fault.entry = row[x];
            }
        }
    }
    if (fault.pixels > 0) return fault;
    return std::nullopt;
}

size_t closestEntry(const Bytes& palette, Colour c) {
    size_t best = 0;
    int64_t bestDistance = -1;
    for (size_t e = 0; e < 256; ++e) {
        const Colour p = paletteColour(palette, e);
        int64_t d = 0;
        for (int shift : {12, 6, 0}) {
            const int64_t diff = static_cast<int64_t>(p >> shift & 63) - static_cast<int64_t>(c >> shift & 63);
            d += diff * diff;
        }
        // -1 means nothing compared yet; the strict < keeps the lowest of equally near entries.
        if (bestDistance < 0 || d < bestDistance) best = e, bestDistance = d;
    }
    return best;
}

std::string colourText(Colour c) {
    // Full brightness reads 252, since 63 * 4 = 252.
    return std::to_string((c >> 12 & 63) * 4) + "," + std::to_string((c >> 6 & 63) * 4) + "," + std::to_string((c & 63) * 4);
}

std::array<bool, 256> usedEntries(const uint8_t* pixels, int64_t width, int64_t rows, int64_t stride) {
    std::array<bool, 256> used{};
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < width; ++x) used[pixels[y * stride + x]] = true;
    return used;
}

bool coloursWithin(const Bytes& own, const std::array<bool, 256>& used, const Bytes& older) {
    const ColourIndex index(older);
    for (size_t e = 0; e < 256; ++e) {
        const Colour c = paletteColour(own, e);
        // An unused black entry passes even when the older palette has no black, but a used one
        // must be found there.
        if ((used[e] || c != 0) && index.lowest(c) < 0) return false;
    }
    return true;
}

}  // namespace qx
