// Writes the seed corpus of every fuzz target into the folder given (fuzz/corpus): game files built by
// the test fixtures, and the files the program's own exports make of them.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

#include "tests/bonus/bonus_fixtures.h"
#include "tests/screens_fonts/fullscreen_fixtures.h"
#include "tests/sound_music/s3m_fixture.h"
#include "tests/sound_music/sound_fixtures.h"
#include "tests/sprites/sprite_fixtures.h"
#include "tests/support/harness.h"
#include "tests/support/wav_fixtures.h"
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

    // WAV files and sound banks.
    {
        using namespace wavfix;
        seed("wav_reader", "pcm8_mono", pcmWav(1, 11025, 8, Bytes{0, 64, 128, 192, 255, 7, 9}));
        seed("wav_reader", "pcm16_stereo", exportWav(soundfix::ramp(40, 1)));
        seed("wav_reader", "extensible24_chunk_first",
             riff({chunk("LIST", qxtest::text("odd")), chunk("fmt ", fmtExtensible(2, 44100, 24, 1)),
                   chunk("data", soundfix::ramp(60, 2))}));
        seed("wav_reader", "pcm12_data_before_fmt",
             riff({chunk("data", s16({-32768, 32767, 5, -5, 1000, -1000})), chunk("fmt ", fmtBody(1, 1, 8000, 12))}));
        // Floats beyond full scale and a NaN, at a rate the resampler lowers; and extensible float.
        const float floats[] = {0.5f, -1.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(), -0.25f, 1.0f, 0.0f, -1.0f};
        Bytes floatData(sizeof floats);
        std::memcpy(floatData.data(), floats, sizeof floats);
        seed("wav_reader", "float32_stereo_44100", riff({chunk("fmt ", fmtBody(3, 2, 44100, 32)), chunk("data", floatData)}));
        seed("wav_reader", "extensible_float32_mono_8000",
             riff({chunk("fmt ", fmtExtensible(1, 8000, 32, 3)), chunk("data", floatData)}));
    }
    {
        using namespace soundfix;
        const Bytes bankFile = bank("SFX", cat({ramp(40, 1), ramp(7, 2)}),
                                    {{"JUMP", 4, 40}, {"R3", -22, 6}, {"EMPTY", 44, 0}, {"TWELVECHARSX", 44, 7}});
        seed("sound_export", "five_entries", bankFile);
        seed("sound_export", "lower_case_signature", bank("sfx", ramp(5, 4), {{"A", 4, 5}, {"GONE", -70000, 65535}}));
        qxtest::Harness h;
        h.dir.write("SOUNDS.002", bankFile);
        h.run("SOUNDS.002");
        seed("sound_import", "exported",
             joined({h.dir.read("SOUND002/SNDLIST.TXT"),
                     h.dir.read("SOUND002/SOUND0.WAV"),
                     {},
                     h.dir.read("SOUND002/SOUND2.WAV"),
                     h.dir.read("SOUND002/SOUND3.WAV"),
                     {}}));
        seed("sound_import", "unknown_reference_name",
             joined({qxtest::text("SOUNDS.004\r\n  0 :(*) <R0>\r\n  1 :( ) <NOSUCH>\r\n  2 :( ) <R19>\r\n"),
                     wavfix::pcmWav(1, 22050, 16, wavfix::s16({1, 2, 3, -4})),
                     {},
                     {},
                     {},
                     {}}));
    }
    {
        qxtest::S3mModule m;
        m.orders = {0, 1, 254, 1, 255};
        m.patterns = {qxtest::packPattern({{0, 0, 0x41, 1, 50, 1, 4}, {3, 2, 0x32, 2}, {9, 1, 254, 0}}),
                      qxtest::packPattern({{63, 3, -1, 0, 10}})};
        qxtest::S3mInstrument one, two, adlib;
        one.data = Bytes(10, 140);
        one.name = "one";
        two.data = Bytes(64, 100);
        two.flags = 1 | 4;
        two.loopStart = 2;
        two.loopEnd = 30;
        two.name = "two";
        adlib.type = 2;
        m.instruments = {one, two, adlib};
        seed("s3m_to_psm", "two_patterns", qxtest::buildS3m(m));
        m.sampleFormat = 1;
        m.instruments[0].flags = 2;
        seed("s3m_to_psm", "signed_stereo", qxtest::buildS3m(m));
    }

    // Fonts: a file with present, absent and empty glyphs, and its export.
    {
        auto glyph = [](int w, int h, int s) {
            const Bytes g = cat({qxtest::le16(static_cast<uint32_t>(w)), qxtest::le16(static_cast<uint32_t>(h)),
                                 levelfx::pattern(static_cast<size_t>(w * h), s)});
            return cat({qxtest::le16(static_cast<uint32_t>(g.size())), qxtest::literalBlock(g)});
        };
        const Bytes font = cat({qxtest::text("Vorlack Quembrisol"), Bytes{0x1A, 2, 12, 0, 0}, glyph(3, 2, 1), qxtest::le16(0),
                                glyph(5, 3, 2), glyph(4, 0, 3)});
        const Bytes palette = qxtest::literalBlock(qxtest::testVgaPalette(3));
        seed("font_export", "four_records", font);
        seed("font_export", "with_palette", joined({font, palette}));
        qxtest::Harness h;
        h.dir.write("FONT.PAL", palette);
        h.dir.write("FONTBIG.0FN", font);
        h.run("FONTBIG.0FN", "\n");
        seed("font_import", "exported",
             joined({h.dir.read("FONTBIG/LIST.TXT"), h.dir.read("FONTBIG/CHAR001.BMP"), {}, h.dir.read("FONTBIG/CHAR003.BMP")}));
    }

    // In-level font and status panel: game files of literal-only blocks and letters, and their exports.
    {
        const Bytes blocks = qxtest::literalBlock(qxtest::testVgaPalette(4));
        auto letter = [](int w4, int h, int s) {
            return cat({qxtest::le16(static_cast<uint32_t>(w4)), qxtest::le16(static_cast<uint32_t>(h)),
                        qxtest::le16(static_cast<uint32_t>(w4 * h)), qxtest::le16(0), levelfx::pattern(static_cast<size_t>(4 * w4 * h), s)});
        };
        const Bytes fonts = cat({qxtest::le16(3), letter(2, 8, 1), letter(1, 3, 2), letter(0, 0, 3)});
        seed("level_font_export", "three_letters", fonts);
        qxtest::Harness h;
        h.dir.write("BLOCKS.000", blocks);
        h.dir.write("FONTS.000", fonts);
        h.run("FONTS.000", "\n");
        seed("level_font_import", "exported",
             joined({h.dir.read("FONTS/LETR001.BMP"), h.dir.read("FONTS/LETR002.BMP"), h.dir.read("FONTS/LETR003.BMP")}));

        const Bytes panel = qxtest::literalBlock(cat({levelfx::pattern(320 * 55 + 6 * 1984, 5), Bytes(132 * 127 + 4, 31)}));
        seed("panel_export", "whole_block", panel);
        seed("panel_export", "short_block", qxtest::literalBlock(levelfx::pattern(5000, 6)));
        h.dir.write("PANEL.000", panel);
        h.run("PANEL.000", "\n");
        seed("panel_import", "panel", cat({Bytes{0, 3}, h.dir.read("PANEL/PANEL.BMP")}));
        seed("panel_import", "ammo_2", cat({Bytes{3, 0}, h.dir.read("PANEL/AMMO 2.BMP")}));
        seed("panel_import", "ammo_4_missing", Bytes{5, 1});
    }

    // Menu, level loading image and movies.
    {
        const Bytes menu = fullscreenfx::menuFile({false, 5});
        seed("menu_export", "five_boxes", menu);
        qxtest::Harness h;
        h.dir.write("MENU.000", menu);
        h.run("MENU.000");
        // The first bytes choose the pictures the pieces stand for (0 SCR1, 5 EP01, 2 XMSSCR1, 9 EP05).
        seed("menu_import", "scr1_ep01",
             cat({Bytes{0, 5, 0}, joined({h.dir.read("MENU/SCR1.BMP"), h.dir.read("MENU/EP01.BMP")})}));
        seed("menu_import", "second_screens_ep05",
             cat({Bytes{2, 9, 3}, joined({h.dir.read("MENU/SCR2.BMP"), h.dir.read("MENU/EP05.BMP")})}));
    }
    {
        const Bytes planet = fullscreenfx::planetFile("MARS");
        seed("planet_export", "mars", planet);
        qxtest::Harness h;
        h.dir.write("PLANET.003", planet);
        h.run("PLANET.003");
        seed("planet_import", "exported", joined({h.dir.read("PLANET03.BMP"), qxtest::text("Mars")}));
    }
    {
        using fullscreenfx::palette;
        using fullscreenfx::picture;
        const Bytes stream = {3, 1, 2, 3, 4, 70, 9, 130, 127, 20, 0, 6, 255, 40, 0, 2, 5, 6, 7};
        seed("movie_export", "page_palette_image_animation",
             fullscreenfx::movieFile({qxtest::text("P]QE"), qxtest::text("PAGE TWO")},
                                     {qxtest::literalBlock(palette(2)), fullscreenfx::imageObject(12, 5, picture(12, 5, 1)),
                                      fullscreenfx::animatedObject(stream)}));
        const Bytes screen = qxtest::bmp8(320, 200, qxtest::tableFor(palette(3)), picture(320, 200, 4));
        seed("simple_movie", "screen", screen);
        seed("simple_movie", "header_and_table", Bytes(screen.begin(), screen.begin() + 1078 + 320));
    }

    // Bonus tiles.
    {
        const Bytes bonus = bonusfx::tileFile(1);
        seed("bonus_tiles_export", "tile_file", bonus);
        qxtest::Harness h;
        h.dir.write("BONUSY.000", bonus);
        h.run("BONUSY.000");
        seed("bonus_tiles_import", "exported", joined({h.dir.read("BONUSY/SKY-BOY.BMP"), h.dir.read("BONUSY/TILE-BOY.BMP")}));
        seed("bonus_tiles_import", "fixed_pictures", {});
    }

    // The tools: a high-score file with answers, and answers to the palette maker.
    {
        Bytes scores(120, 0);
        scores[12] = 3;
        scores[13] = 'Z', scores[14] = 'E', scores[15] = 'D', scores[20] = 100;
        seed("high_scores", "edit_one", joined({scores, qxtest::text("1\nbob\n999\n2.6\nann\n-5\n10\n")}));
    }
    seed("palette_maker", "sixteen", qxtest::text("40\n20\n10\n10\n20\n40\n16\n"));
    // Bonus 3D sprites and glyphs, and the bonus map.
    const Bytes bonusTiles = bonusfx::tileFile(1);
    // Sprite 1 masked (one group of two missing), sprite 2 an empty slot, one glyph 6 wide.
    const Bytes bonusSprites = cat({qxtest::le16(3), qxtest::le16(2), qxtest::le16(1), qxtest::le16(2), qxtest::le16(1),
                                    qxtest::le16(2), Bytes{15, 0, 1, 2, 3, 4}, qxtest::le16(0), qxtest::le16(1), qxtest::le16(0),
                                    qxtest::le16(0), qxtest::le16(6), qxtest::le16(1), qxtest::le32(2), Bytes{1, 2, 3, 4, 5, 6, 0, 0}});
    seed("bonus_sprites_export", "three_records", bonusSprites);
    {
        qxtest::Harness h;
        h.dir.write("BONUS.000", bonusSprites);
        h.dir.write("BONUSY.000", bonusTiles);
        h.run("BONUS.000", "\n");
        seed("bonus_sprites_import", "exported", joined({h.dir.read("BONUS/3DSPR-01.BMP"), h.dir.read("BONUS/3DSPR-01.BMP"),
                                                         h.dir.read("BONUS/3DFNT-01.BMP")}));
    }
    Bytes mapHead(2694, 0);
    mapHead[90] = 6;
    for (size_t i = 0; i < 6; ++i) mapHead[91 + i] = static_cast<uint8_t>("BONUSY"[i]);
    seed("bonus_map", "short_map", cat({mapHead, qxtest::literalBlock(levelfx::pattern(300, 5))}));
    return 0;
}
