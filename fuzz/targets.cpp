#include "fuzz/targets.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "codecs/bmp_reader.h"
#include "codecs/rle.h"
#include "driver/router.h"
#include "platform/failure.h"
#include "run/state.h"

namespace qxfuzz {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---- inputs ---------------------------------------------------------------------------------------

// The input cut at every "|||" into pieces: several files from one input.
std::vector<Bytes> pieces(const uint8_t* data, size_t size, size_t most) {
    std::vector<Bytes> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (i + 2 < size && data[i] == '|' && data[i + 1] == '|' && data[i + 2] == '|' && out.size() < most) {
            out.emplace_back();
            i += 2;
            continue;
        }
        out.back().push_back(data[i]);
    }
    out.resize(most);
    return out;
}

// A block of count bytes of one value, made of run codes and the final pair.
Bytes runBlock(uint8_t value, size_t count) {
    Bytes codes;
    size_t left = count - 1;
    for (; left >= 127; left -= 127) codes.insert(codes.end(), {255, value});
    if (left > 0) codes.insert(codes.end(), {static_cast<uint8_t>(128 + left), value});
    codes.insert(codes.end(), {0, value});
    Bytes block = {static_cast<uint8_t>(codes.size()), static_cast<uint8_t>(codes.size() >> 8)};
    block.insert(block.end(), codes.begin(), codes.end());
    return block;
}

// A tileset of one group: palettes of grey levels, tiles of one colour each.
Bytes smallTileset() {
    Bytes t;
    for (int p = 0; p < 3; ++p) {
        Bytes b = runBlock(static_cast<uint8_t>(10 * p + 5), 768);
        t.insert(t.end(), b.begin(), b.end());
    }
    t.insert(t.end(), {'o', 'k'});
    for (int k = 0; k < 60; ++k) {
        Bytes b = runBlock(static_cast<uint8_t>(k * 4), 1024);
        t.insert(t.end(), b.begin(), b.end());
    }
    return t;
}

// ---- one run --------------------------------------------------------------------------------------

struct Run {
    std::map<std::string, Bytes> files;  // relative host paths and their contents, written before the run
    std::string tail;
    std::string keyboard;
    std::vector<std::string> older;  // game files an import may replace only at a normal end
};

std::string baseFolder() {
    static const std::string base = [] {
        const char* set = std::getenv("QORVEX_FUZZ_DIR");
        fs::path root = set ? fs::path(set) : fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path b = root / ("qorvex-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(b);
        return b.string();
    }();
    return base;
}

Bytes readHost(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string check(const Run& r) {
    const fs::path base = baseFolder(), dir = base / "run";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    for (const auto& [name, content] : r.files) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    std::istringstream in(r.keyboard);
    std::ostringstream out;
    qx::Platform platform{qx::HostFs(dir.string()), qx::ConsoleIo{&in, &out, false}, qx::Clock{}};
    const int status = qx::runProgram(platform, r.tail);

    if (status != 0 && status != 1) return "exit status " + std::to_string(status);
    for (const auto& e : fs::directory_iterator(base))
        if (e.path().filename() != "run") return "a file outside the run's folder: " + e.path().filename().string();
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().string().find(".qorvex-new") != std::string::npos) return "a staged file left: " + e.path().string();
    if (status == 1)
        for (const std::string& name : r.older)
            if (readHost(dir / name) != r.files.at(name)) return "the older " + name + " changed by a failed import";
    return "";
}

// ---- targets --------------------------------------------------------------------------------------

using Maker = std::function<std::string(const uint8_t*, size_t)>;

std::string checkRun(Run r) { return check(r); }

const std::map<std::string, Maker>& targets() {
    static const std::map<std::string, Maker> t = {
        // The decoder on any codes; what the encoder makes of any bytes decodes back to them.
        {"rle_block",
         [](const uint8_t* d, size_t n) -> std::string {
             try {
                 qx::decodeRle(d, n);
             } catch (const qx::RunError&) {
             }
             const Bytes in(d, d + std::min<size_t>(n, 20000));
             const Bytes codes = qx::encodeRleCodes(in.data(), in.size());
             const Bytes back = qx::decodeRle(codes.data(), codes.size()).out;
             if (!in.empty() && back != in) return "encoded bytes decode to something else";
             return "";
         }},
        // Blocks back to back decoded in stream mode into a file of their own, as the segments export does.
        {"rle_stream",
         [](const uint8_t* d, size_t n) {
             Run r;
             r.files["LEVEL0.000"] = Bytes(d, d + n);
             r.tail = "LEVEL0.000";
             r.keyboard = "3\n\n";
             return checkRun(r);
         }},
        {"bmp_reader",
         [](const uint8_t* d, size_t n) -> std::string {
             auto f = qx::ByteFile::memory(Bytes(d, d + n));
             const auto form = qx::bmp8InWriterForm(*f);
             if (!form) return "";
             auto g = qx::ByteFile::memory(*form);
             const int64_t w = static_cast<int32_t>(g->u32At(18)), h = static_cast<int32_t>(g->u32At(22));
             if (w <= 0 || h <= 0 || g->length() != 1078 + (w + 3) / 4 * 4 * h) return "the writer's form has the wrong size";
             return "";
         }},
        {"tileset_export",
         [](const uint8_t* d, size_t n) {
             Run r;
             r.files["BLOCKS.003"] = Bytes(d, d + n);
             r.tail = "BLOCKS.003";
             return checkRun(r);
         }},
        {"tileset_import",
         [](const uint8_t* d, size_t n) {
             auto p = pieces(d, n, 3);
             Run r;
             r.files["BLOCKS03/BLOCKS03.BMP"] = p[0];
             if (!p[1].empty()) r.files["BLOCKS03/BACK1-03.BMP"] = p[1];
             if (!p[2].empty()) r.files["BLOCKS03/BACK2-03.BMP"] = p[2];
             r.files["BLOCKS.003"] = {'o', 'l', 'd'};
             r.older = {"BLOCKS.003"};
             r.tail = "BLOCKS03";
             return checkRun(r);
         }},
        // The level menu's three choices on any level file, with a small tileset beside it.
        {"level_menu",
         [](const uint8_t* d, size_t n) {
             Run r;
             const int choice = n > 0 ? 1 + d[0] % 3 : 1;
             r.files["LEVEL0.000"] = n > 0 ? Bytes(d + 1, d + n) : Bytes{};
             r.files["BLOCKS.000"] = smallTileset();
             r.tail = "LEVEL0.000";
             r.keyboard = std::to_string(choice) + "\n\n";
             return checkRun(r);
         }},
        {"mask_import",
         [](const uint8_t* d, size_t n) {
             auto p = pieces(d, n, 2);
             Run r;
             r.files["LMASK000.BMP"] = p[0];
             r.files["LEVEL0.000"] = p[1].empty() ? Bytes(200, 0) : p[1];
             r.older = {"LEVEL0.000"};
             r.tail = "LMASK000.BMP";
             r.keyboard = "\n\n";
             return checkRun(r);
         }},
        // The level built from 17 segment files cut from the input.
        {"level_build",
         [](const uint8_t* d, size_t n) {
             auto p = pieces(d, n, 17);
             Run r;
             for (int s = 0; s < 17; ++s) r.files[std::string("LEVEL000/SEG000 ") + static_cast<char>('A' + s) + ".BIN"] = p[s];
             r.files["LEVEL0.000"] = {'o', 'l', 'd'};
             r.older = {"LEVEL0.000"};
             r.tail = "LEVEL000";
             r.keyboard = "\n";
             return checkRun(r);
         }},
        {"sprite_export",
         [](const uint8_t* d, size_t n) {
             Run r;
             r.files["SPRITES.003"] = Bytes(d, d + n);
             r.files["BLOCKS.003"] = smallTileset();
             r.tail = "SPRITES.003";
             r.keyboard = "Y\n\n";
             return checkRun(r);
         }},
        // The offset list and a few bitmaps cut from the input.
        {"sprite_import",
         [](const uint8_t* d, size_t n) {
             auto p = pieces(d, n, 4);
             Run r;
             r.files["SPRIT003/SLIST003.TXT"] = p[0];
             for (int k = 1; k < 4; ++k)
                 if (!p[k].empty()) r.files["SPRIT003/SP03-00" + std::to_string(k - 1) + ".BMP"] = p[k];
             r.files["SPRITES.003"] = {'o', 'l', 'd'};
             r.older = {"SPRITES.003"};
             r.tail = "SPRIT003";
             r.keyboard = "\n";
             return checkRun(r);
         }},
    };
    return t;
}

}  // namespace

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (const auto& [name, maker] : targets()) names.push_back(name);
    return names;
}

std::string runTarget(const std::string& name, const uint8_t* data, size_t size) {
    auto t = targets().find(name);
    if (t == targets().end()) return "no target " + name;
    return t->second(data, size);
}

}  // namespace qxfuzz
