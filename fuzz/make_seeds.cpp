// Writes the seed corpus of every fuzz target into the folder given (fuzz/corpus): game files built by
// the test fixtures, and the files the program's own exports make of them.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tests/sprites/sprite_fixtures.h"
#include "tests/support/harness.h"
#include "tests/tiles_levels/level_fixture.h"

namespace {

namespace fs = std::filesystem;
using qxtest::Bytes;
using qxtest::cat;

fs::path out;

void seed(const std::string& target, const std::string& name, const Bytes& content) {
    fs::create_directories(out / target);
    std::ofstream(out / target / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

const Bytes kCut = qxtest::text("|||");

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes j;
    for (const Bytes& p : parts) j = j.empty() && &p == parts.begin() ? p : cat({j, kCut, p});
    return j;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qorvex_fuzz_seeds CORPUS-FOLDER\n";
        return 2;
    }
    out = argv[1];

    // Run-length codes and blocks.
    const Bytes block = qxtest::literalBlock(levelfx::pattern(300, 1));
    seed("rle_block", "literal", Bytes(block.begin() + 2, block.end()));
    seed("rle_block", "runs", Bytes{255, 7, 130, 9, 3, 1, 2, 3, 0, 4});

    // Bitmaps.
    const Bytes table = qxtest::tableFor(qxtest::testVgaPalette(2));
    seed("bmp_reader", "writer_134x3", qxtest::bmp8(134, 3, table, levelfx::pattern(134 * 3, 3)));

    // Tilesets, exported and imported.
    const Bytes tiles = levelfx::tilesetFile(1);
    seed("tileset_export", "one_group", tiles);
    {
        qxtest::Harness h;
        h.dir.write("BLOCKS.003", tiles);
        h.run("BLOCKS.003");
        seed("tileset_import", "exported",
             joined({h.dir.read("BLOCKS03/BLOCKS03.BMP"), h.dir.read("BLOCKS03/BACK1-03.BMP"),
                     h.dir.read("BLOCKS03/BACK2-03.BMP")}));
    }

    // Levels: the menu's choices, the mask and the segments.
    levelfx::Level level = levelfx::sampleLevel();
    levelfx::setCell(level, 3, 4, 0x8001);
    const Bytes levelFile = level.file();
    seed("rle_stream", "level", levelFile);
    for (uint8_t choice = 0; choice < 3; ++choice)
        seed("level_menu", "choice" + std::to_string(choice + 1), cat({{choice}, levelFile}));
    {
        qxtest::Harness h;
        h.dir.write("LEVEL0.000", levelFile);
        h.dir.write("BLOCKS.000", tiles);
        h.run("LEVEL0.000", "2\n");
        seed("mask_import", "exported", joined({h.dir.read("LMASK000.BMP"), levelFile}));
        h.run("LEVEL0.000", "3\n");
        Bytes segments;
        for (int s = 0; s < levelfx::kSegments; ++s) {
            const Bytes piece = h.dir.read(std::string("LEVEL000/SEG000 ") + levelfx::letter(s) + ".BIN");
            segments = s == 0 ? piece : cat({segments, kCut, piece});
        }
        seed("level_build", "exported", segments);
    }

    // Sprites.
    using namespace spritefx;
    const Bytes sprites =
        spriteFile(4, {12, 0, 255, 9}, {34, 7, 1, 200},
                   {plainRecord(16, 2, picture(16, 2, 1)), kEmpty, maskedRecord(8, 3, picture(8, 3, 2), {1, 0, 0, 7, 255, 0}),
                    maskedRecord(4, 2, Bytes(8, 9), {0, 0})});
    seed("sprite_export", "four_slots", sprites);
    {
        qxtest::Harness h;
        h.dir.write("BLOCKS.003", tileset(3));
        h.dir.write("SPRITES.003", sprites);
        h.run("SPRITES.003", "y\n");
        seed("sprite_import", "exported",
             joined({h.dir.read("SPRIT003/SLIST003.TXT"), h.dir.read("SPRIT003/SP03-000.BMP"),
                     h.dir.read("SPRIT003/SP03-002.BMP")}));
    }
    return 0;
}
