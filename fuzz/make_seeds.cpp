// Writes the seed corpus of every fuzz target into the folder given (fuzz/corpus): game files built by
// the test fixtures, and the files the program's own exports make of them.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

#include <zlib.h>

#include "tests/bonus/bonus_fixtures.h"
#include "tests/screens_fonts/fullscreen_fixtures.h"
#include "tests/sound_music/psm_fixture.h"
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

// The corpus root. main sets it before the first call of seed, which builds its paths from it.
fs::path out;

// One seed is one file, named by target and then by seed. A folder that already exists is fine,
// and a file of the same name is emptied first, so a second run replaces the corpus instead of
// adding to it.
void seed(const std::string& target, const std::string& name, const Bytes& content) {
    fs::create_directories(out / target);
    std::ofstream(out / target / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// The mark between the pieces of a seed that stands for several files.
const Bytes kCut = qxtest::text("|||");

// The first piece goes in without a mark. The address test matters when that piece is empty: at
// the second piece j is still empty, but a mark is added all the same. So n pieces give n - 1
// marks, and an empty piece keeps its place: {A, {}, B} becomes A, mark, mark, B.
Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes j;
    for (const Bytes& p : parts) j = j.empty() && &p == parts.begin() ? p : cat({j, kCut, p});
    return j;
}

// A bitmap of the writer's form saved as an editor saves true colour: 24 bits (blue, green, red) with
// a 40-byte header, or 32 bits with colour masks after a 124-byte header.
Bytes trueColour(const Bytes& writers, int bits) {
    // Reads a little-endian field of the bitmap header. The top byte is widened to unsigned before
    // its shift, as a byte of 128 or more would not fit a signed int at bit 24.
    auto u32 = [&](size_t at) {
        return static_cast<int32_t>(writers[at] | writers[at + 1] << 8 | writers[at + 2] << 16 |
                                    static_cast<uint32_t>(writers[at + 3]) << 24);
    };
    // Offsets 18 and 22 are the width and height of a BMP header. The height must be positive, the
    // form of bottom-up rows; a negative one would give no rows at all.
    const int32_t width = u32(18), height = u32(22);
    // BMP rows are padded to a multiple of 4 bytes, and the padding differs between the two
    // depths. A width of 134 reads rows of 136 bytes and writes 24-bit rows of 404 bytes (402 of
    // pixels and 2 of padding).
    const int32_t stride = (width + 3) / 4 * 4, outStride = (width * bits / 8 + 3) / 4 * 4;
    Bytes rows;
    // Rows are copied in the order they are stored, so the picture keeps its orientation.
    for (int32_t k = 0; k < height; ++k) {
        Bytes row;
        for (int32_t x = 0; x < width; ++x) {
            // The pixels start at 1078: 14 bytes of file header, 40 of info header and 256 table
            // entries of 4 bytes. The table itself starts at 54, so pixel value e has its colour
            // at 54 + 4 * e.
            const size_t e = writers[static_cast<size_t>(1078 + k * stride + x)];
            const uint8_t* c = writers.data() + 54 + 4 * e;  // blue, green, red
            if (bits == 24)
                row.insert(row.end(), {c[0], c[1], c[2]});
            else
                row.insert(row.end(), {c[2], c[1], c[0], 255});  // red, green, blue, alpha under the masks below
        }
        // Adds the row's padding. 32-bit rows are a multiple of 4 already and stay as they are.
        row.resize(static_cast<size_t>(outStride), 0);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    // The pixel offset is 54 for 24 bits and 138 for 32 bits; the header built below has to end
    // exactly there.
    const uint32_t info = bits == 24 ? 40 : 124, offset = 14 + info;
    // These fields come to 54 bytes, 14 of file header and 40 of info header. Compression 0 is
    // plain pixels and 3 says that colour masks describe them.
    Bytes header = cat({qxtest::text("BM"), qxtest::le32(static_cast<uint32_t>(offset + rows.size())), qxtest::le32(0),
                        qxtest::le32(offset), qxtest::le32(info), qxtest::le32(static_cast<uint32_t>(width)),
                        qxtest::le32(static_cast<uint32_t>(height)), qxtest::le16(1), qxtest::le16(static_cast<uint32_t>(bits)),
                        qxtest::le32(bits == 24 ? 0 : 3), qxtest::le32(static_cast<uint32_t>(rows.size())), qxtest::le32(0),
                        qxtest::le32(0), qxtest::le32(0), qxtest::le32(0)});
    // The masks follow the first 40 bytes of the info header, at offset 54. Red takes the lowest
    // byte, so the order of the masks and the order of the bytes written in the pixel loop must
    // change together.
    if (bits == 32)
        header = cat({header, qxtest::le32(0xFF), qxtest::le32(0xFF00), qxtest::le32(0xFF0000), qxtest::le32(0xFF000000)});
    // Fills the rest of the 124-byte header with zeros, from 70 bytes up to 138. The 24-bit header
    // has its 54 bytes already.
    header.resize(offset, 0);
    return cat({header, rows});
}

}  // namespace

// Export targets get a game file as the fixtures build it. For the import targets a Harness writes
// that file, runs the program on it, and the files the export wrote are read back and joined into
// one seed. Each block has its own Harness, so the files of one block do not mix with those of
// another.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qorvex_fuzz_seeds CORPUS-FOLDER\n";
        return 2;
    }
    out = argv[1];

    // Run-length codes and blocks.
    const Bytes block = qxtest::literalBlock(qxtest::level::pattern(300, 1));
    seed("rle_block", "literal", Bytes(block.begin() + 2, block.end()));
    seed("rle_block", "runs", Bytes{255, 7, 130, 9, 3, 1, 2, 3, 0, 4});

    // Bitmaps.
    const Bytes table = qxtest::tableFor(qxtest::testVgaPalette(2));
    // 134 is no multiple of 4, so rows carry padding both here and in the true-colour form of the
    // same picture below.
    seed("bmp_reader", "writer_134x3", qxtest::bmp8(134, 3, table, qxtest::level::pattern(134 * 3, 3)));
    seed("bmp_reader", "true_colour_134x3", trueColour(qxtest::bmp8(134, 3, table, qxtest::level::pattern(134 * 3, 3)), 24));

    // Tilesets, exported and imported.
    const Bytes tiles = qxtest::level::tilesetFile(1);
    seed("tileset_export", "one_group", tiles);
    {
        qxtest::Harness h;
        // The name does the routing: the letters BLO with an extension other than .BMP or .TXT
        // pick the tileset export.
        h.dir.write("BLOCKS.003", tiles);
        h.run("BLOCKS.003");
        seed("tileset_import", "exported",
             joined({h.dir.read("BLOCKS03/BLOCKS03.BMP"), h.dir.read("BLOCKS03/BACK1-03.BMP"),
                     h.dir.read("BLOCKS03/BACK2-03.BMP")}));
    }

    // Levels: the menu's choices, the mask and the segments.
    qxtest::level::Level level = qxtest::level::sampleLevel();
    // Set before level.file() is taken, so this cell, with its top bit set, is in levelFile and in
    // the exports made from it.
    qxtest::level::setCell(level, 3, 4, 0x8001);
    const Bytes levelFile = level.file();
    seed("rle_stream", "level", levelFile);
    // The seed's first byte counts the choices from 0 while the menu counts from 1: choice1 starts
    // with byte 0. The fourth choice is seeded with the Tiled maps below.
    for (uint8_t choice = 0; choice < 3; ++choice)
        seed("level_menu", "choice" + std::to_string(choice + 1), cat({{choice}, levelFile}));
    {
        qxtest::Harness h;
        h.dir.write("LEVEL0.000", levelFile);
        h.dir.write("BLOCKS.000", tiles);
        // The second argument answers the level menu: 2 runs exportLevelMask, and the 3 of the
        // next run exportLevelSegments.
        h.run("LEVEL0.000", "2\n");
        seed("mask_import", "exported", joined({h.dir.read("LMASK000.BMP"), levelFile}));
        h.run("LEVEL0.000", "3\n");
        Bytes segments;
        for (int s = 0; s < qxtest::level::kSegments; ++s) {
            const Bytes piece = h.dir.read(std::string("LEVEL000/SEG000 ") + qxtest::level::letter(s) + ".BIN");
            // Builds what joined would, for a number of pieces known only from kSegments. The test
            // is on s, so even an empty first segment would be followed by a mark.
            segments = s == 0 ? piece : cat({segments, kCut, piece});
        }
        seed("level_build", "exported", segments);
    }

    // Tiled maps: the export's TMX, its layers as base64 + zlib, its first tileset in a file of its
    // own, and a small JSON map with layers in a group and every kind of collision shape.
    {
        qxtest::Harness h;
        // A copy, so the cell and mask set here stay out of level.
        qxtest::level::Level withMask = level;
        qxtest::level::setCell(withMask, 200, 63, 0x7F3C);
        withMask.mask() = Bytes(1920, 0);  // a few tiles with collision rectangles keep the seeds small
        // The six bytes run from the first to the last of the 1920. The sum is cut to a byte: b =
        // 1000 gives 90 + 1000 = 1090, stored as 66.
        for (size_t b : {0, 9, 24, 25, 1000, 1919}) withMask.mask()[b] = static_cast<uint8_t>(0x5A + b);
        h.dir.write("LEVEL3.012", withMask.file());
        h.dir.write("BLOCKS.012", tiles);
        h.run("LEVEL3.012", "4\n");
        const std::string tmx = h.dir.readText("LEVEL312.TMX");
        // Byte 3 is the menu's choice 4. It goes before levelFile, the same level as in the first
        // three choices, not the one with the small mask.
        seed("level_menu", "choice4", cat({{3}, levelFile}));
        seed("map_import", "exported", qxtest::text(tmx));
        // base64 + zlib: the 16384 gids of each layer as little-endian words, compressed.
        std::string zlibTmx = tmx;
        // Visits the CSV layers one by one. The end of the loop body moves at forward, since the
        // search starts again from there.
        for (size_t at = 0; (at = zlibTmx.find("<data encoding=\"csv\">", at)) != std::string::npos;) {
            const size_t end = zlibTmx.find("</data>", at);
            Bytes words;
            // The opening tag is 21 characters long, so 22 also steps over the character after it.
            // The text ends just before the closing tag.
            std::string csv = zlibTmx.substr(at + 22, end - at - 22);
            for (size_t i = 0; i < csv.size();) {
                // stoul skips leading line breaks and stops at the comma, which the find below
                // then steps over. In "1,70" it reads 1, moves to position 2 and reads 70. A
                // number has to follow each comma, as stoul throws when it finds no digits.
                const uint32_t g = static_cast<uint32_t>(std::stoul(csv.substr(i)));
                // One gid is 4 bytes with the lowest first: 70 becomes 70, 0, 0, 0. A whole layer
                // is 65536 bytes.
                words.insert(words.end(), {static_cast<uint8_t>(g), static_cast<uint8_t>(g >> 8), static_cast<uint8_t>(g >> 16),
                                           static_cast<uint8_t>(g >> 24)});
                i = csv.find(',', i);
                if (i == std::string::npos) break;
                ++i;
            }
            // compressBound gives the room needed in the worst case. compress then sets packedSize
            // to the bytes it really wrote, and the buffer is cut to that, or the base64 text
            // would carry unused bytes.
            Bytes packed(compressBound(static_cast<uLong>(words.size())));
            uLongf packedSize = static_cast<uLongf>(packed.size());
            compress(packed.data(), &packedSize, words.data(), static_cast<uLong>(words.size()));
            packed.resize(packedSize);
            static const char* k64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            std::string text;
            for (size_t i = 0; i < packed.size(); i += 3) {
                // Three bytes make 24 bits, written as four digits of 6 bits. Bytes past the end
                // count as 0 and their digits become "=": a lone last byte 0x41 gives 0x410000 and
                // the text "QQ==".
                const uint32_t v = static_cast<uint32_t>(packed[i]) << 16 | (i + 1 < packed.size() ? packed[i + 1] << 8 : 0) |
                                   (i + 2 < packed.size() ? packed[i + 2] : 0);
                text += k64[v >> 18 & 63];
                text += k64[v >> 12 & 63];
                text += i + 1 < packed.size() ? k64[v >> 6 & 63] : '=';
                text += i + 2 < packed.size() ? k64[v & 63] : '=';
            }
            // Replaces the tag and its numbers but leaves the closing tag. The value of end
            // belongs to the text before this change and must not be used after it.
            zlibTmx.replace(at, end - at, "<data encoding=\"base64\" compression=\"zlib\">" + text);
            // Moves past the start of the new tag, which is 43 characters long and no longer
            // matches the search.
            at += 40;
        }
        seed("map_import", "zlib", qxtest::text(zlibTmx));
        // The 10 is the length of the closing tag, so the range covers the first tileset whole.
        const size_t from = tmx.find("<tileset firstgid=\"1\""), to = tmx.find("</tileset>") + 10;
        const std::string tileset = "<?xml version=\"1.0\"?>\n" + tmx.substr(from, to - from);
        // The replacement is done on a copy of tmx. The map keeps only a reference with the first
        // gid, and the tileset cut out above follows as the second piece.
        seed("map_import", "external_tileset",
             joined({qxtest::text(std::string(tmx).replace(from, to - from, "<tileset firstgid=\"1\" source=\"SET.TSX\"/>")),
                     qxtest::text(tileset)}));
        // With this first value and the 16383 added by the loop, each layer has the 256 * 64
        // values that its width and height in the JSON call for.
        std::string cells = "1";
        std::string zeros = "0";
        for (int i = 1; i < 256 * 64; ++i) {
            // The first gids in the JSON are 1, 61 and 121, so 70 is tile 9 of the second tileset,
            // and 130 in the other layer is tile 9 of the third. Both layers thus reach beyond the
            // first tileset.
            cells += i % 97 == 0 ? ",70" : ",1";
            zeros += i % 89 == 0 ? ",130" : ",0";
        }
        const std::string json = R"({"orientation":"orthogonal","width":256,"height":64,"tilewidth":32,"tileheight":32,
"infinite":false,"tilesets":[
{"firstgid":1,"name":"BLOCKS12","tilecount":60,"tiles":[{"id":3,"objectgroup":{"objects":[
 {"x":0,"y":0,"width":8,"height":4},{"x":8,"y":8,"width":16,"height":8,"ellipse":true},
 {"x":0,"y":16,"polygon":[{"x":0,"y":0},{"x":16,"y":0},{"x":0,"y":16}]},{"x":4,"y":4,"point":true},
 {"x":20,"y":2,"width":6,"height":6,"rotation":45}]}}]},
{"firstgid":61,"name":"variant","tilecount":60},{"firstgid":121,"name":"cell values","tilecount":256}],
"layers":[{"type":"group","name":"level","layers":[
 {"type":"tilelayer","name":"tiles","width":256,"height":64,"data":[)" +
                                 cells + R"(]},
 {"type":"tilelayer","name":"high bits","width":256,"height":64,"data":[)" +
                                 zeros + R"(]}]},
 {"type":"objectgroup","name":"notes","objects":[]}]})";
        seed("map_import", "json_group", qxtest::text(json));
    }

    // Sprites.
    using namespace qxtest::sprites;
    const Bytes sprites =
        spriteFile(4, {12, 0, 255, 9}, {34, 7, 1, 200},
                   {plainRecord(16, 2, picture(16, 2, 1)), kEmpty, maskedRecord(8, 3, picture(8, 3, 2), {1, 0, 0, 7, 255, 0}),
                    maskedRecord(4, 2, Bytes(8, 9), {0, 0})});
    // Plain, empty and masked records are mixed, so the slots differ in form as well as in size.
    seed("sprite_export", "four_slots", sprites);
    {
        qxtest::Harness h;
        h.dir.write("BLOCKS.003", tileset(3));
        h.dir.write("SPRITES.003", sprites);
        h.run("SPRITES.003", "y\n");
        // The list comes first, then the bitmaps numbered 000 and 002. Slot 1 is the empty record,
        // so no bitmap of it is read.
        seed("sprite_import", "exported",
             joined({h.dir.read("SPRIT003/SLIST003.TXT"), h.dir.read("SPRIT003/SP03-000.BMP"),
                     h.dir.read("SPRIT003/SP03-002.BMP")}));
        // Only the second bitmap changes to 32 bits, so one import meets both an indexed and a
        // true-colour picture.
        seed("sprite_import", "exported_one_true_colour",
             joined({h.dir.read("SPRIT003/SLIST003.TXT"), h.dir.read("SPRIT003/SP03-000.BMP"),
                     trueColour(h.dir.read("SPRIT003/SP03-002.BMP"), 32)}));
    }

    // WAV files and sound banks.
    {
        using namespace qxtest::wav;
        // Seven 8-bit samples give an odd data length, where RIFF calls for a pad byte.
        seed("wav_reader", "pcm8_mono", pcmWav(1, 11025, 8, Bytes{0, 64, 128, 192, 255, 7, 9}));
        seed("wav_reader", "pcm16_stereo", exportWav(qxtest::sound::ramp(40, 1)));
        // The 3-byte LIST chunk has to be skipped, with its odd length, before the format is
        // known. The 60 bytes are 10 stereo frames of 24 bits.
        seed("wav_reader", "extensible24_chunk_first",
             riff({chunk("LIST", qxtest::text("odd")), chunk("fmt ", fmtExtensible(2, 44100, 24, 1)),
                   chunk("data", qxtest::sound::ramp(60, 2))}));
        // The samples come before the format that describes them, so they cannot be decoded as
        // they are met. They also reach both ends of a 16-bit word although the format says 12
        // bits.
        seed("wav_reader", "pcm12_data_before_fmt",
             riff({chunk("data", s16({-32768, 32767, 5, -5, 1000, -1000})), chunk("fmt ", fmtBody(1, 1, 8000, 12))}));
        // Floats beyond full scale and a NaN, at a rate the resampler lowers; and extensible float.
        const float floats[] = {0.5f, -1.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(), -0.25f, 1.0f, 0.0f, -1.0f};
        // The floats are copied as raw bytes, 32 in all: four stereo frames in the first seed
        // below, and eight mono frames in the second. Format code 3 is floating point in both.
        Bytes floatData(sizeof floats);
        std::memcpy(floatData.data(), floats, sizeof floats);
        seed("wav_reader", "float32_stereo_44100", riff({chunk("fmt ", fmtBody(3, 2, 44100, 32)), chunk("data", floatData)}));
        seed("wav_reader", "extensible_float32_mono_8000",
             riff({chunk("fmt ", fmtExtensible(1, 8000, 32, 3)), chunk("data", floatData)}));
    }
    {
        using namespace qxtest::sound;
        // An entry gives a name, an offset and a length. JUMP takes 4 to 44, and TWELVECHARSX the
        // 7 bytes from 44 on; EMPTY has length 0 at the same offset, and R3 has a negative offset.
        const Bytes bankFile = bank("SFX", cat({ramp(40, 1), ramp(7, 2)}),
                                    {{"JUMP", 4, 40}, {"R3", -22, 6}, {"EMPTY", 44, 0}, {"TWELVECHARSX", 44, 7}});
        seed("sound_export", "five_entries", bankFile);
        // The second entry takes an offset far below 0 and the largest 16-bit length.
        seed("sound_export", "lower_case_signature", bank("sfx", ramp(5, 4), {{"A", 4, 5}, {"GONE", -70000, 65535}}));
        qxtest::Harness h;
        h.dir.write("SOUNDS.002", bankFile);
        h.run("SOUNDS.002");
        // After the list, a piece's position is its sound number, so the empty pieces hold the
        // places of sounds 1 and 4.
        seed("sound_import", "exported",
             joined({h.dir.read("SOUND002/SNDLIST.TXT"),
                     h.dir.read("SOUND002/SOUND0.WAV"),
                     {},
                     h.dir.read("SOUND002/SOUND2.WAV"),
                     h.dir.read("SOUND002/SOUND3.WAV"),
                     {}}));
        // A hand-written list, in which only sound 0 gets a WAV. The three empty pieces after it
        // keep the count the same as in the seed above.
        seed("sound_import", "unknown_reference_name",
             joined({qxtest::text("SOUNDS.004\r\n  0 :(*) <R0>\r\n  1 :( ) <NOSUCH>\r\n  2 :( ) <R19>\r\n"),
                     qxtest::wav::pcmWav(1, 22050, 16, qxtest::wav::s16({1, 2, 3, -4})),
                     {},
                     {},
                     {},
                     {}}));
    }
    {
        qxtest::S3mModule m;
        // In an S3M order list 254 is a marker to be skipped and 255 ends the song, so pattern 1
        // is played twice.
        m.orders = {0, 1, 254, 1, 255};
        // Note 254 is a note cut, and row 63 of the second pattern is the last of the 64 rows of
        // an S3M pattern.
        m.patterns = {qxtest::packPattern({{0, 0, 0x41, 1, 50, 1, 4}, {3, 2, 0x32, 2}, {9, 1, 254, 0}}),
                      qxtest::packPattern({{63, 3, -1, 0, 10}})};
        qxtest::S3mInstrument one, two, adlib;
        one.data = Bytes(10, 140);
        one.name = "one";
        two.data = Bytes(64, 100);
        // The flags are loop (1) and 16-bit (4). The 64 bytes are 32 samples, so the loop from 2
        // to 30 stays inside them.
        two.flags = 1 | 4;
        two.loopStart = 2;
        two.loopEnd = 30;
        two.name = "two";
        adlib.type = 2;
        // The instruments are copied into the module, so later changes go through m.instruments
        // and not through one or two.
        m.instruments = {one, two, adlib};
        seed("s3m_to_psm", "two_patterns", qxtest::buildS3m(m));
        // Sample format 1 is signed, and flag 2 makes the first instrument stereo. The module
        // keeps both settings for the first PSM below.
        m.sampleFormat = 1;
        m.instruments[0].flags = 2;
        seed("s3m_to_psm", "signed_stereo", qxtest::buildS3m(m));
        // The PSM reader: PSMs the conversion wrote, and one laid out as the game's own files are.
        for (const char* name : {"signed_stereo", "two_patterns"}) {
            qxtest::Harness h;
            h.dir.write("SONG.S3M", qxtest::buildS3m(m));
            h.run("SONG.S3M");
            seed("psm_to_s3m", name, h.dir.read("SONG.PSM"));
            // Turns the module to unsigned (2) and mono after the first pass, so the order of the
            // two names in the loop must match the order of these states.
            m.sampleFormat = 2;
            m.instruments[0].flags = 0;
        }
        qxtest::PsmSong song;
        song.channels = 2;
        song.orders = {qxtest::psmId(1), qxtest::psmId(0)};
        song.channelOps = {13, 0, 0, 4, 13, 1, 0, 2, 14, 0, 200};
        // Only rows 0 and 9 hold data, and the other 38 stay empty. The song plays P1 before P0,
        // the order in which the patterns are stored too.
        std::vector<Bytes> rows(40);
        rows[0] = {0xF0, 0, 0x41, 0, 60, 41, 0, 3, 0};
        rows[9] = {0x40, 1, 2, 0x10, 1, 51, 4, 0};
        seed("psm_to_s3m", "game_layout",
             qxtest::psmFile("seed", {qxtest::psmPattern("P1  ", rows), qxtest::psmPattern("P0  ", {Bytes{0x80, 0, 0x30}}),
                                      qxtest::psmSong(song), qxtest::psmSample(0, Bytes(30, 90), "x", 63, 5, 20, true)}));
    }

    // Fonts: a file with present, absent and empty glyphs, and its export.
    {
        // A glyph record is the unpacked size and then the packed block, whose content is width,
        // height and pixels. A glyph of 3 by 2 has size 4 + 6 = 10; one of height 0 has size 4 and
        // no pixels.
        auto glyph = [](int w, int h, int s) {
            const Bytes g = cat({qxtest::le16(static_cast<uint32_t>(w)), qxtest::le16(static_cast<uint32_t>(h)),
                                 qxtest::level::pattern(static_cast<size_t>(w * h), s)});
            return cat({qxtest::le16(static_cast<uint32_t>(g.size())), qxtest::literalBlock(g)});
        };
        // The second record is a bare size of 0, an absent glyph, unlike the last one, which is
        // there but has no pixels.
        const Bytes font = cat({qxtest::text("Vorlack Quembrisol"), Bytes{0x1A, 2, 12, 0, 0}, glyph(3, 2, 1), qxtest::le16(0),
                                glyph(5, 3, 2), glyph(4, 0, 3)});
        const Bytes palette = qxtest::literalBlock(qxtest::testVgaPalette(3));
        seed("font_export", "four_records", font);
        seed("font_export", "with_palette", joined({font, palette}));
        qxtest::Harness h;
        h.dir.write("FONT.PAL", palette);
        // The extension .0FN is matched ahead of the letters FON, so this goes to the font file
        // export and not to the in-level font export.
        h.dir.write("FONTBIG.0FN", font);
        h.run("FONTBIG.0FN", "\n");
        // The empty piece holds the place of the absent second glyph, so CHAR003 stays third.
        seed("font_import", "exported",
             joined({h.dir.read("FONTBIG/LIST.TXT"), h.dir.read("FONTBIG/CHAR001.BMP"), {}, h.dir.read("FONTBIG/CHAR003.BMP")}));
    }

    // In-level font and status panel: game files of literal-only blocks and letters, and their exports.
    {
        const Bytes blocks = qxtest::literalBlock(qxtest::testVgaPalette(4));
        // The width is given in units of 4 pixels: letter(2, 8, 1) writes 2, 8, 16 and 0, then 4 *
        // 16 = 64 bytes. A letter of 0 by 0 is the header alone.
        auto letter = [](int w4, int h, int s) {
            return cat({qxtest::le16(static_cast<uint32_t>(w4)), qxtest::le16(static_cast<uint32_t>(h)),
                        qxtest::le16(static_cast<uint32_t>(w4 * h)), qxtest::le16(0),
                        qxtest::level::pattern(static_cast<size_t>(4 * w4 * h), s)});
        };
        const Bytes fonts = cat({qxtest::le16(3), letter(2, 8, 1), letter(1, 3, 2), letter(0, 0, 3)});
        seed("level_font_export", "three_letters", fonts);
        qxtest::Harness h;
        h.dir.write("BLOCKS.000", blocks);
        h.dir.write("FONTS.000", fonts);
        h.run("FONTS.000", "\n");
        seed("level_font_import", "exported",
             joined({h.dir.read("FONTS/LETR001.BMP"), h.dir.read("FONTS/LETR002.BMP"), h.dir.read("FONTS/LETR003.BMP")}));

        const Bytes panel = qxtest::literalBlock(cat({qxtest::level::pattern(320 * 55 + 6 * 1984, 5), Bytes(132 * 127 + 4, 31)}));
        seed("panel_export", "whole_block", panel);
        // 5000 bytes end within the first 320 * 55 = 17600 bytes of the panel's data.
        seed("panel_export", "short_block", qxtest::literalBlock(qxtest::level::pattern(5000, 6)));
        // The same Harness goes on, so the BLOCKS.000 written for the font is still in the folder
        // for this run.
        h.dir.write("PANEL.000", panel);
        h.run("PANEL.000", "\n");
        seed("panel_import", "panel", cat({Bytes{0, 3}, h.dir.read("PANEL/PANEL.BMP")}));
        seed("panel_import", "ammo_2", cat({Bytes{3, 0}, h.dir.read("PANEL/AMMO 2.BMP")}));
        // The two leading bytes stand alone here, with no bitmap after them.
        seed("panel_import", "ammo_4_missing", Bytes{5, 1});
    }

    // Menu, level loading image and movies.
    {
        const Bytes menu = qxtest::fullscreen::menuFile({false, 5});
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
        const Bytes planet = qxtest::fullscreen::planetFile("MARS");
        seed("planet_export", "mars", planet);
        qxtest::Harness h;
        h.dir.write("PLANET.003", planet);
        h.run("PLANET.003");
        seed("planet_import", "exported", joined({h.dir.read("PLANET03.BMP"), qxtest::text("Mars")}));
        // The same exported picture in both true-colour forms; the name piece stays the same.
        seed("planet_import", "exported_24_bit", joined({trueColour(h.dir.read("PLANET03.BMP"), 24), qxtest::text("Mars")}));
        seed("planet_import", "exported_32_bit", joined({trueColour(h.dir.read("PLANET03.BMP"), 32), qxtest::text("Mars")}));
    }
    {
        using qxtest::fullscreen::palette;
        using qxtest::fullscreen::picture;
        const Bytes stream = {3, 1, 2, 3, 4, 70, 9, 130, 127, 20, 0, 6, 255, 40, 0, 2, 5, 6, 7};
        // The sizes given to imageObject and picture must agree: 12 by 5 needs 60 pixels.
        seed("movie_export", "page_palette_image_animation",
             qxtest::fullscreen::movieFile(
                 {qxtest::text("P]QE"), qxtest::text("PAGE TWO")},
                 {qxtest::literalBlock(palette(2)), qxtest::fullscreen::imageObject(12, 5, picture(12, 5, 1)),
                  qxtest::fullscreen::animatedObject(stream)}));
        // 320 is a multiple of 4, so the file is exactly 1078 + 64000 = 65078 bytes, the length by
        // which the router knows a bitmap for a simple movie.
        const Bytes screen = qxtest::bmp8(320, 200, qxtest::tableFor(palette(3)), picture(320, 200, 4));
        seed("simple_movie", "screen", screen);
        // Keeps the header, the table and one row of the 200, 1398 bytes in all.
        seed("simple_movie", "header_and_table", Bytes(screen.begin(), screen.begin() + 1078 + 320));
    }

    // Bonus tiles.
    {
        const Bytes bonus = qxtest::bonus::tileFile(1);
        seed("bonus_tiles_export", "tile_file", bonus);
        qxtest::Harness h;
        // Only the exact name BONUS.000 is the 3D sprites file; BONUSY.000 falls to the letters
        // BON, the bonus tiles export.
        h.dir.write("BONUSY.000", bonus);
        h.run("BONUSY.000");
        seed("bonus_tiles_import", "exported", joined({h.dir.read("BONUSY/SKY-BOY.BMP"), h.dir.read("BONUSY/TILE-BOY.BMP")}));
        // A seed with no bytes at all.
        seed("bonus_tiles_import", "fixed_pictures", {});
    }

    // The tools: a high-score file with answers, and answers to the palette maker.
    {
        Bytes scores(120, 0);
        scores[12] = 3;
        // The letters follow the 3 at offset 12. The answers joined below take one line each and
        // include a fraction and a negative number.
        scores[13] = 'Z', scores[14] = 'E', scores[15] = 'D', scores[20] = 100;
        seed("high_scores", "edit_one", joined({scores, qxtest::text("1\nbob\n999\n2.6\nann\n-5\n10\n")}));
    }
    // Seven answers, one a line: two triples, the second being the first reversed, and the 16 that
    // gives the seed its name.
    seed("palette_maker", "sixteen", qxtest::text("40\n20\n10\n10\n20\n40\n16\n"));
    // Bonus 3D sprites and glyphs, and the bonus map.
    const Bytes bonusTiles = qxtest::bonus::tileFile(1);
    // Sprite 1 masked (one group of two missing), sprite 2 an empty slot, one glyph 6 wide.
    const Bytes bonusSprites =
        cat({qxtest::le16(3), qxtest::le16(2), qxtest::le16(1), qxtest::le16(2), qxtest::le16(1), qxtest::le16(2),
             Bytes{15, 0, 1, 2, 3, 4}, qxtest::le16(0), qxtest::le16(1), qxtest::le16(0), qxtest::le16(0), qxtest::le16(6),
             qxtest::le16(1), qxtest::le32(2), Bytes{1, 2, 3, 4, 5, 6, 0, 0}});
    seed("bonus_sprites_export", "three_records", bonusSprites);
    {
        qxtest::Harness h;
        h.dir.write("BONUS.000", bonusSprites);
        h.dir.write("BONUSY.000", bonusTiles);
        h.run("BONUS.000", "\n");
        // The bitmap of sprite 1 fills the first two pieces, as slot 2 is empty in the game file;
        // the glyph comes third.
        seed("bonus_sprites_import", "exported",
             joined({h.dir.read("BONUS/3DSPR-01.BMP"), h.dir.read("BONUS/3DSPR-01.BMP"), h.dir.read("BONUS/3DFNT-01.BMP")}));
    }
    Bytes mapHead(2694, 0);
    // The 6 is the length of the name copied to offsets 91 to 96 below, without a closing zero.
    // Both must change together.
    mapHead[90] = 6;
    for (size_t i = 0; i < 6; ++i) mapHead[91 + i] = static_cast<uint8_t>("BONUSY"[i]);
    seed("bonus_map", "short_map", cat({mapHead, qxtest::literalBlock(qxtest::level::pattern(300, 5))}));
    // A source line is a number, 16 hexadecimal digits and a path. The path comes last because it
    // may hold a blank, as in "SEG105 A.BIN".
    seed("manifest", "level_and_tileset",
         qxtest::text("QORVEX manifest 1\ngame LEVEL1.005\nimport part LMASK105.BMP\n"
                      "source 246838 0123456789abcdef LMASK105.BMP\nimport whole LEVEL105\n"
                      "source 39 00000000000000a1 LEVEL105/SEG105 A.BIN\ngame BLOCKS.005\nimport whole BLOCKS05\n"
                      "source 9270 ffffffffffffffff BLOCKS05/BACK1-05.BMP\n"));
    return 0;
}
