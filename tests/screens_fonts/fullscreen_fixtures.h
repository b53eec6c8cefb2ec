#pragma once
// Menu, level loading image and movie files built byte by byte for the full-screen picture tests,
// without the code under test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

namespace qxtest::fullscreen {

using qxtest::Bytes;
using qxtest::cat;
using qxtest::le16;
using qxtest::le32;

// A picture whose pixels depend on their place and the seed. No two neighbours in a row are equal and
// no pixel is 0, so every row encodes to literal groups only: the blocks an import must write can be
// built here without the encoder.
inline Bytes picture(int width, int height, int seed) { return qxtest::placePixels(width, height, seed); }

// A game palette without two equal neighbouring bytes (so its block is literal groups only).
inline Bytes palette(int seed) {
    Bytes p(768);
    for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<uint8_t>((k + static_cast<size_t>(seed) * 5) % 61);
    return p;
}

// Literal groups of the bytes, no final pair.
inline Bytes literalGroups(const Bytes& b, size_t from, size_t to) {
    Bytes codes;
    for (size_t i = from; i < to; i += 127) {
        const size_t take = std::min<size_t>(127, to - i);
        codes.push_back(static_cast<uint8_t>(take));
        codes.insert(codes.end(), b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(i + take));
    }
    return codes;
}

// A block of pieces made of literal groups only, each piece by itself, the last with the final pair.
inline Bytes literalPieceBlock(const std::vector<Bytes>& pieces) {
    Bytes codes;
    for (size_t p = 0; p < pieces.size(); ++p) {
        const Bytes& piece = pieces[p];
        const bool last = p + 1 == pieces.size();
        const Bytes groups = literalGroups(piece, 0, last ? piece.size() - 1 : piece.size());
        codes.insert(codes.end(), groups.begin(), groups.end());
        if (last) codes.insert(codes.end(), {0, piece.back()});
    }
    return cat({le16(static_cast<uint32_t>(codes.size())), codes});
}

// The rows of a top-down picture as pieces, the first led by the given bytes.
inline std::vector<Bytes> rowPieces(const Bytes& px, int width, int height, const Bytes& lead = {}) {
    std::vector<Bytes> rows;
    for (int y = 0; y < height; ++y) {
        Bytes row = y == 0 ? lead : Bytes{};
        row.insert(row.end(), px.begin() + y * width, px.begin() + (y + 1) * width);
        rows.push_back(row);
    }
    return rows;
}

// Runs a drop that must be refused, with an older game file of that name beside it: the run ends with
// status 1, the older file stays byte for byte and no file is added or removed. Returns the console text.
inline std::string runRefused(qxtest::Harness& h, const std::string& drop, const std::string& keyboard,
                              const std::string& older) {
    const Bytes olderBytes = qxtest::text("the older file " + older);
    h.dir.write(older, olderBytes);
    const std::vector<std::string> before = h.dir.files();
    EXPECT_EQ(h.run(drop, keyboard), 1) << drop;
    EXPECT_EQ(h.dir.read(older), olderBytes) << older;
    EXPECT_EQ(h.dir.files(), before) << "no partial or scratch file";
    return h.output();
}

// ---- Menu ----

struct MenuPictures {
    bool second = false;  // the second main screens
    int boxes = 6;
};
inline Bytes screenPicture(int seed) { return picture(320, 200, seed); }
inline Bytes boxPicture(int box) { return picture(134, 110, 100 + box); }
// Palette seeds: 1 main screens, 2 second main screens, 3 difficulty screen, 4 episode boxes.
// Picture seeds: SCR1 1, SCR2 2, XMSSCR1 3, XMSSCR2 4, DIFF 5; box k 100 + k.

// MENU.000 as the import writes it for these pictures: every row a literal piece.
inline Bytes menuFile(const MenuPictures& m) {
    auto image = [](const Bytes& px, int w, int h) { return literalPieceBlock(rowPieces(px, w, h)); };
    Bytes f = cat({qxtest::literalBlock(palette(1)), image(screenPicture(1), 320, 200), image(screenPicture(2), 320, 200)});
    if (m.second)
        f = cat({f, qxtest::literalBlock(palette(2)), image(screenPicture(3), 320, 200), image(screenPicture(4), 320, 200)});
    f = cat({f, qxtest::literalBlock(palette(3)), image(screenPicture(5), 320, 200), qxtest::literalBlock(palette(4))});
    for (int k = 1; k <= m.boxes; ++k) f = cat({f, image(boxPicture(k), 134, 110)});
    return f;
}

inline std::string boxName(int k) { return std::string("EP") + (k < 10 ? "0" : "") + std::to_string(k) + ".BMP"; }

// The BMPs of a MENU folder, as name and bytes, in the writer's layout.
inline std::vector<std::pair<std::string, Bytes>> menuBitmaps(const MenuPictures& m) {
    std::vector<std::pair<std::string, Bytes>> out = {
        {"SCR1.BMP", qxtest::bmp8(320, 200, qxtest::tableFor(palette(1)), screenPicture(1))},
        {"SCR2.BMP", qxtest::bmp8(320, 200, qxtest::tableFor(palette(1)), screenPicture(2))},
    };
    if (m.second) {
        out.push_back({"XMSSCR1.BMP", qxtest::bmp8(320, 200, qxtest::tableFor(palette(2)), screenPicture(3))});
        out.push_back({"XMSSCR2.BMP", qxtest::bmp8(320, 200, qxtest::tableFor(palette(2)), screenPicture(4))});
    }
    out.push_back({"DIFF.BMP", qxtest::bmp8(320, 200, qxtest::tableFor(palette(3)), screenPicture(5))});
    for (int k = 1; k <= m.boxes; ++k)
        out.push_back({boxName(k), qxtest::bmp8(134, 110, qxtest::tableFor(palette(4)), boxPicture(k))});
    return out;
}

// ---- Level loading image ----

inline Bytes planetPicture() { return picture(64, 55, 7); }
inline Bytes planetFile(const std::string& name, size_t extra = 0) {
    Bytes f =
        cat({qxtest::text("  "), Bytes{static_cast<uint8_t>(name.size())}, qxtest::text(name), palette(5), planetPicture()});
    f.resize(f.size() + extra, 0);
    return f;
}

// ---- Movie ----

// A movie file from its pages and objects, tables filled in: pages from offset 25 + 4 * pages, the
// graphics section after them, objects after the object table.
inline Bytes movieFile(const std::vector<Bytes>& pages, const std::vector<Bytes>& objects, uint16_t count = 7) {
    const uint32_t firstPage = 25 + 4 * static_cast<uint32_t>(pages.size());
    uint32_t at = firstPage;
    Bytes table;
    for (const Bytes& p : pages) {
        table = cat({table, le32(at)});
        at += static_cast<uint32_t>(p.size());
    }
    const uint32_t graphics = at;
    Bytes f =
        cat({qxtest::text("Vorlack Quembrisol"), Bytes{0x1A}, le32(graphics), le16(static_cast<uint32_t>(pages.size())), table});
    for (const Bytes& p : pages) f = cat({f, p});
    f = cat({f, le16(count)});
    at = graphics + 2 + 4 * static_cast<uint32_t>(objects.size());
    for (const Bytes& o : objects) {
        f = cat({f, le32(at)});
        at += static_cast<uint32_t>(o.size());
    }
    for (const Bytes& o : objects) f = cat({f, o});
    return f;
}

// An image object: a literal block of width, height and the pixels.
inline Bytes imageObject(int width, int height, const Bytes& px) {
    return qxtest::literalBlock(cat({le16(static_cast<uint32_t>(width)), le16(static_cast<uint32_t>(height)), px}));
}
// An animated screen object: "AN", 778 bytes of anything, the stream's length and the stream, then what
// follows it (later frames, not read).
inline Bytes animatedObject(const Bytes& stream, const Bytes& after = {}) {
    Bytes filler(778);
    for (size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<uint8_t>(i * 3);
    return cat({qxtest::text("AN"), filler, le16(static_cast<uint32_t>(stream.size())), stream, after});
}

// The grey table an image gets before any palette: entry i = i, i, i.
inline Bytes greyTable() {
    Bytes t(1024, 0);
    for (size_t i = 0; i < 256; ++i) t[4 * i] = t[4 * i + 1] = t[4 * i + 2] = static_cast<uint8_t>(i);
    return t;
}

}  // namespace qxtest::fullscreen
