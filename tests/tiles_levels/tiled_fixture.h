#pragma once
// Tiled, the map editor, as the independent reader and writer of the map tests: its rasterizer, its
// command-line re-save, and its JSON read back with nlohmann-json (not with the code under test).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/harness.h"
#include "tests/support/tools.h"
#include "tests/tiles_levels/level_fixture.h"

namespace qxtest::tiled {

using qxtest::level::Bytes;

inline const qxtest::Tool kTiled{"Tiled", "test -x /usr/bin/tiled && test -x /usr/bin/tmxrasterizer", "tiled"};

// Runs a Tiled program headless inside the folder; true when it succeeded.
inline bool tiled(const qxtest::TempDir& dir, const std::string& args) {
    return qxtest::shell("cd '" + dir.path() + "' && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" + dir.path() + "' " + args +
                         " >/dev/null 2>&1") == 0;
}

// Tiled's own save of a map in another format (json or tmx), optionally with the tilesets embedded.
inline bool resave(const qxtest::TempDir& dir, const std::string& from, const std::string& to, bool embed = false) {
    return tiled(dir, std::string("tiled --export-map ") + (embed ? "--embed-tilesets " : "") + "'" + from + "' '" + to + "'");
}

// The map as Tiled reads it, saved as JSON by Tiled and parsed here.
inline nlohmann::json tiledJson(const qxtest::TempDir& dir, const std::string& map) {
    EXPECT_TRUE(resave(dir, map, "READBACK.JSON", true)) << "Tiled could not read " << map;
    if (!dir.exists("READBACK.JSON")) return nlohmann::json::object();
    return nlohmann::json::parse(dir.readText("READBACK.JSON"));
}

// Runs a small Python program (Pillow, zlib, base64: independent of the code under test) in the folder.
inline bool python(const qxtest::TempDir& dir, const std::string& program) {
    dir.writeText("script.py", program);
    return qxtest::shell("cd '" + dir.path() + "' && /usr/bin/python3 script.py") == 0;
}

// A level whose cells all name real tiles of a 240-tile tileset, every tile used; with variants, the
// cells whose tile is not 0 have bit 7 of the high byte set in a pattern.
inline qxtest::level::Level realTileLevel(bool variants) {
    qxtest::level::Level level = qxtest::level::sampleLevel();
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 64; ++y) {
            const int tile = (x + 256 * y) % 240;
            const bool variant = variants && (x + y) % 3 == 0;
            qxtest::level::setCell(level, x, y, static_cast<uint16_t>(tile | (variant ? 0x8000 : 0)));
        }
    return level;
}

}  // namespace qxtest::tiled

namespace qxtest::tiled {

// A Python program (base64, zlib, gzip from Python's library, zstd from the zstd program) that rewrites
// every CSV <data> of a TMX in another of Tiled's layer formats: xml, csv, base64, zlib, gzip, zstd.
inline const char* const kReformat = R"(
import base64, gzip, re, struct, subprocess, sys, zlib
src, dst, fmt = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(src).read()
def redo(m):
    gids = [int(v) for v in m.group(1).replace('\n', '').split(',') if v.strip()]
    if fmt == 'csv':
        return '<data encoding="csv">\n' + ','.join(map(str, gids)) + '\n</data>'
    if fmt == 'xml':
        return '<data>\n' + ''.join('<tile/>' if g == 0 else '<tile gid="%d"/>' % g for g in gids) + '\n</data>'
    raw = struct.pack('<%dI' % len(gids), *gids)
    comp = ''
    if fmt == 'zlib': raw, comp = zlib.compress(raw), ' compression="zlib"'
    if fmt == 'gzip': raw, comp = gzip.compress(raw), ' compression="gzip"'
    if fmt == 'zstd':
        raw = subprocess.run(['zstd', '-q', '-c'], input=raw, stdout=subprocess.PIPE, check=True).stdout
        comp = ' compression="zstd"'
    return '<data encoding="base64"%s>\n   %s\n  </data>' % (comp, base64.b64encode(raw).decode())
text = re.sub(r'<data encoding="csv">(.*?)</data>', redo, text, flags=re.S)
open(dst, 'w').write(text)
)";

// Rewrites the TMX `from` as `to` in the layer format; true when it worked.
inline bool reformat(const qxtest::TempDir& dir, const std::string& from, const std::string& to, const std::string& format) {
    dir.writeText("reformat.py", kReformat);
    return qxtest::shell("cd '" + dir.path() + "' && /usr/bin/python3 reformat.py '" + from + "' '" + to + "' " + format) == 0;
}

// A folder with the level and a tileset of `groups` groups, the map exported from it (menu choice 4).
inline void exportMap(Harness& h, const level::Level& lv, int groups = 1) {
    h.dir.write("LEVEL3.012", lv.file());
    h.dir.write("BLOCKS.012", level::tilesetFile(groups));
    ASSERT_EQ(h.run("LEVEL3.012", "4\n"), 0) << h.output();
}

// Every segment of a level file, and what follows them, as the level holds them.
inline void expectSameSegments(const level::Bytes& got, const level::Level& want) {
    const level::Parsed p = level::parseLevel(got);
    for (int s = 0; s < level::kSegments; ++s)
        EXPECT_EQ(p.level.seg[static_cast<size_t>(s)], want.seg[static_cast<size_t>(s)]) << "segment " << level::letter(s);
    EXPECT_EQ(p.level.after, want.after);
}

}  // namespace qxtest::tiled
