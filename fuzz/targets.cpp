#include "fuzz/targets.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "codecs/bmp_reader.h"
#include "codecs/bmp_writer.h"
#include "codecs/rle.h"
#include "codecs/wav.h"
#include "driver/batch.h"
#include "driver/batch_plan.h"
#include "driver/routes.h"
#include "driver/router.h"
#include "platform/failure.h"
#include "run/state.h"
#include "run/text.h"
#include "tests/support/fixtures.h"

namespace qxfuzz {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---- inputs ---------------------------------------------------------------------------------------

// The input cut at every "|||" into pieces: several files from one input.
std::vector<Bytes> pieces(const uint8_t* data, size_t size, size_t most) {
    static const uint8_t kCut[] = {'|', '|', '|'};
    std::vector<Bytes> out;
    out.reserve(most);
    const uint8_t *at = data, *end = data + size;
    while (out.size() + 1 < most) {
        const uint8_t* cut = std::search(at, end, kCut, kCut + 3);
        if (cut == end) break;
        out.emplace_back(at, cut);
        at = cut + 3;
    }
    out.emplace_back(at, end);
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

// A 6-bit game palette of grey levels and its BMP colour table.
Bytes greyPalette() {
    Bytes p(768);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i / 3 % 64);
    return p;
}
Bytes greyTable() {
    Bytes t(1024, 0);
    for (size_t i = 0; i < 256; ++i) t[4 * i] = t[4 * i + 1] = t[4 * i + 2] = static_cast<uint8_t>(i / 4 * 4);
    return t;
}

// A valid 8-bit bitmap of the size in the writer's form, pixels varying with their place.
Bytes picture(int64_t width, int64_t height) {
    Bytes px(static_cast<size_t>(width * height));
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 / 5);
    return qx::bmp8Bytes(width, height, greyTable(), px);
}

// The input cut or padded to exactly n bytes; the padding repeats the input (zeros for an empty one).
Bytes sized(const uint8_t* d, size_t n, size_t want) {
    Bytes b(want, 0);
    for (size_t i = 0; i < want && n > 0; ++i) b[i] = d[i % n];
    return b;
}

// A bonus tile file of one value per block: sky, grey palette, tiles and filler.
Bytes smallBonusTiles() {
    Bytes t;
    for (const Bytes& b : {runBlock(3, 832 * 32), runBlock(20, 768), runBlock(9, 64000)}) t.insert(t.end(), b.begin(), b.end());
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
    // Removed when the process ends normally (registered after `base` is made, so it runs first).
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code ec;
                                          fs::remove_all(base, ec);
                                      }) == 0;
    (void)removedAtExit;
    return base;
}

Bytes readHost(const fs::path& p) {
    std::ifstream f(p, std::ios::binary | std::ios::ate);
    if (!f) return {};
    Bytes b(static_cast<size_t>(f.tellg()));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return b;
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
    // For triage: QORVEX_FUZZ_SHOW=1 prints what each run showed and how it ended.
    static const bool show = std::getenv("QORVEX_FUZZ_SHOW") != nullptr;
    if (show) std::fprintf(stderr, "%s---- %s ended with %d\n", out.str().c_str(), r.tail.c_str(), status);

    if (status != 0 && status != 1) return "exit status " + std::to_string(status);
    for (const auto& e : fs::directory_iterator(base))
        if (e.path().filename() != "run") return "a file outside the run's folder: " + e.path().filename().string();
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().filename().string().rfind("~qx", 0) == 0) return "a staged file left: " + e.path().string();
        // Every folder the inputs stand in holds a file: an empty one is a folder the failed run made.
        if (status == 1 && e.is_directory() && fs::is_empty(e.path())) return "an empty folder left: " + e.path().string();
    }
    if (status == 1)
        for (const std::string& name : r.older)
            if (readHost(dir / name) != r.files.at(name)) return "the older " + name + " changed by a failed import";
    return "";
}

// ---- targets --------------------------------------------------------------------------------------

// ---- the manifest and the batch planner ------------------------------------------------------------

std::string asciiUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Whether a name of a path could reach outside the mod folder or a device on some host: empty, a
// climb, a separator or drive colon, a control byte, or a device name (CON, AUX.BMP, "NUL .TXT":
// Windows drops the blanks before the extension).
bool unsafePart(const std::string& part) {
    if (part.empty() || part.find("..") != std::string::npos || part.find_first_not_of('.') == std::string::npos) return true;
    for (char c : part) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || c == '\\' || c == ':') return true;
    }
    std::string stem = asciiUpper(part.substr(0, part.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' && stem[3] <= '9';
}

// A path of the mod folder as its reader promises it: the checker of the program says so, and no
// name of it is unsafe on any host.
bool safeModPath(const std::string& path) {
    if (!qx::isModPath(path) || path.front() == '/') return false;
    for (size_t start = 0;;) {
        const size_t cut = path.find('/', start);
        if (unsafePart(path.substr(start, cut == std::string::npos ? std::string::npos : cut - start))) return false;
        if (cut == std::string::npos) return true;
        start = cut + 1;
    }
}

bool sameEntries(const std::vector<qx::ManifestEntry>& a, const std::vector<qx::ManifestEntry>& b) {
    auto sameSource = [](const qx::ManifestSource& x, const qx::ManifestSource& y) {
        return x.size == y.size && x.checksum == y.checksum && x.path == y.path;
    };
    auto sameImport = [&](const qx::ManifestImport& x, const qx::ManifestImport& y) {
        return x.whole == y.whole && x.drop == y.drop &&
               std::equal(x.sources.begin(), x.sources.end(), y.sources.begin(), y.sources.end(), sameSource);
    };
    auto sameEntry = [&](const qx::ManifestEntry& x, const qx::ManifestEntry& y) {
        return x.game == y.game && std::equal(x.imports.begin(), x.imports.end(), y.imports.begin(), y.imports.end(), sameImport);
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameEntry);
}

std::string manifestBroken(const std::string& text) {
    const auto entries = qx::parseManifest(text);
    if (!entries) return "";
    for (const qx::ManifestEntry& e : *entries) {
        if (!qx::isPlainName(e.game) || unsafePart(e.game)) return "a game file that is no plain name: " + e.game;
        for (const qx::ManifestImport& imp : e.imports) {
            if (!safeModPath(imp.drop)) return "a dropped path outside the mod folder: " + imp.drop;
            for (const qx::ManifestSource& src : imp.sources) {
                if (!safeModPath(src.path)) return "a source outside the mod folder: " + src.path;
                if (src.size < 0) return "a source of a negative size";
            }
        }
    }
    const std::string written = qx::formatManifest(*entries);
    const auto back = qx::parseManifest(written);
    if (!back || !sameEntries(*back, *entries)) return "a manifest written back reads differently";
    if (qx::formatManifest(*back) != written) return "a manifest read back is written differently";
    return "";
}

// The input's lines cut at '\n' only (a name may hold any other byte).
std::vector<std::string> inputLines(const Bytes& b) {
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t c : b) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A game folder's listing, a line a file: its name, a blank and its length (a large file when the
// line ends in no number). A folder holds a name once: a name again is left out.
std::vector<qx::GameFolderFile> listingOf(const Bytes& b) {
    std::vector<qx::GameFolderFile> files;
    for (const std::string& line : inputLines(b)) {
        qx::GameFolderFile f{line, 70000};
        const size_t blank = line.rfind(' ');
        uint64_t length = 0;
        if (blank != std::string::npos) {
            const char *from = line.data() + blank + 1, *to = line.data() + line.size();
            const auto got = std::from_chars(from, to, length);
            if (got.ec == std::errc() && got.ptr == to && from != to) {
                f.name = line.substr(0, blank);
                f.length = static_cast<int64_t>(std::min<uint64_t>(length, uint64_t{1} << 40));
            }
        }
        if (std::none_of(files.begin(), files.end(), [&](const qx::GameFolderFile& g) { return g.name == f.name; }))
            files.push_back(f);
    }
    return files;
}

bool bitOf(const Bytes& b, size_t i) { return i / 8 < b.size() && (b[i / 8] >> (i % 8) & 1) != 0; }

std::string numberOf(const std::string& game) { return asciiUpper(game.size() > 4 ? game.substr(game.size() - 4) : game); }

// An export plan's waits: a job waits for a job of the same number of the route its kind names (one
// when there is one), never for itself, and no waits go round in a ring.
std::string waitsBroken(const std::vector<qx::Job>& jobs) {
    for (size_t i = 0; i < jobs.size(); ++i) {
        const qx::Job& j = jobs[i];
        bool waitable = false;
        for (const qx::Job& k : jobs)
            waitable |= j.kind->after && k.route == *j.kind->after && numberOf(k.game) == numberOf(j.game);
        if (j.after < 0) {
            if (waitable) return j.game + ": " + j.what + " waits for nothing, though its kind names a job there";
            continue;
        }
        if (static_cast<size_t>(j.after) >= jobs.size() || static_cast<size_t>(j.after) == i)
            return j.game + ": " + j.what + " waits for job " + std::to_string(j.after);
        const qx::Job& a = jobs[static_cast<size_t>(j.after)];
        if (!j.kind->after || a.route != *j.kind->after || numberOf(a.game) != numberOf(j.game))
            return j.game + ": " + j.what + " waits for " + a.game + ": " + a.what;
        size_t steps = 0;
        for (int at = j.after; at >= 0 && steps <= jobs.size(); at = jobs[static_cast<size_t>(at)].after) ++steps;
        if (steps > jobs.size()) return j.game + ": " + j.what + " waits in a ring";
    }
    return "";
}

// Every export job is one of its game file's route row, that file is in the listing, and it is no
// companion file; a game file's jobs are all its row's, in order, or none; a note is for a listed
// file that has no job.
std::string exportPlanBroken(const std::vector<qx::GameFolderFile>& files, const qx::BatchPlan& plan) {
    auto listed = [&](const std::string& name) {
        return std::any_of(files.begin(), files.end(), [&](const qx::GameFolderFile& f) { return f.name == name; });
    };
    for (size_t i = 0; i < plan.jobs.size();) {
        const qx::Job& j = plan.jobs[i];
        if (!listed(j.game)) return "a job for a file not in the folder: " + j.game;
        const qx::RouteRow& row = qx::routeRow(j.route);
        if (row.route != j.route || row.exportJobs.empty()) return j.game + ": a job of a route without export jobs";
        if (row.companionOnly && asciiUpper(j.game) == row.companionOnly) return "a job for the companion file " + j.game;
        if (asciiUpper(j.game) == "FONT.PAL") return "a job for FONT.PAL";
        for (const qx::ExportJob& kind : row.exportJobs) {
            if (i >= plan.jobs.size()) return j.game + ": its jobs are not all its route row's";
            const qx::Job& k = plan.jobs[i];
            if (k.game != j.game || k.route != j.route || k.kind != &kind || k.what != kind.what)
                return j.game + ": its jobs are not its route row's, in order";
            ++i;
        }
    }
    for (const qx::Note& n : plan.notes) {
        if (!listed(n.game)) return "a note for a file not in the folder: " + n.game;
        for (const qx::Job& j : plan.jobs)
            if (j.game == n.game) return n.game + ": both a job and a note";
    }
    return waitsBroken(plan.jobs);
}

// After the shared outputs are refused: the kept jobs are the plan's in its order, a note for each
// one refused, no two game files share an output (in any case, on any host), and the waits still hold.
std::string sharedOutputsBroken(const qx::BatchPlan& before, const std::vector<std::string>& outputs,
                                const qx::BatchPlan& after) {
    if (after.notes.size() < before.notes.size() ||
        after.jobs.size() + after.notes.size() - before.notes.size() != before.jobs.size())
        return "jobs refused without a note, or notes without a job";
    std::map<std::string, std::string> owner;
    size_t from = 0;
    for (const qx::Job& j : after.jobs) {
        while (from < before.jobs.size() && (before.jobs[from].game != j.game || before.jobs[from].kind != j.kind)) ++from;
        if (from == before.jobs.size()) return j.game + ": " + j.what + " kept out of the plan's order, or made up";
        // Windows drops the dots and blanks that end a name: "BONUS." is the folder BONUS there.
        std::string out = from < outputs.size() ? asciiUpper(outputs[from]) : "";
        while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
        ++from;
        if (out.empty()) continue;
        auto [it, first] = owner.emplace(out, j.game);
        if (!first && it->second != j.game) return j.game + " and " + it->second + " both write " + out;
    }
    return waitsBroken(after.jobs);
}

// A build plan of a manifest: each job takes an import of its own entry, at most one a entry, a
// part import only on a game file that stands there and changed; an entry without a job has a note.
std::string buildPlanBroken(const std::vector<qx::ManifestEntry>& entries, const Bytes& presentBits, const Bytes& changedBits) {
    std::map<const qx::ManifestImport*, std::pair<size_t, size_t>> where;  // an import -> its entry, its number overall
    for (size_t e = 0; e < entries.size(); ++e)
        for (const qx::ManifestImport& imp : entries[e].imports) where.emplace(&imp, std::make_pair(e, where.size()));
    bool strange = false;
    auto present = [&](const std::string& game) {
        for (size_t e = 0; e < entries.size(); ++e)
            if (entries[e].game == game) return bitOf(presentBits, 1 + e);
        strange = true;
        return false;
    };
    // Each import's state from two bits (changed, missing); the game file changed outside a build
    // from the bit after the present ones.
    auto state = [&](const qx::ManifestImport& imp) {
        auto it = where.find(&imp);
        if (it == where.end()) return (strange = true), qx::SourceState::AsBuilt;
        if (bitOf(changedBits, 2 * it->second.second + 1)) return qx::SourceState::Missing;
        return bitOf(changedBits, 2 * it->second.second) ? qx::SourceState::Changed : qx::SourceState::AsBuilt;
    };
    auto facts = [&](const qx::ManifestEntry& e) {
        qx::EntryFacts f;
        f.present = present(e.game);
        for (size_t k = 0; k < entries.size(); ++k)
            if (entries[k].game == e.game) f.changedOutside = bitOf(presentBits, 1 + entries.size() + k);
        for (const qx::ManifestImport& imp : e.imports) {
            f.imports.push_back(state(imp));
            if (f.imports.back() == qx::SourceState::Missing && f.missing.empty()) f.missing = imp.drop;
        }
        return f;
    };
    auto changed = [&](const qx::ManifestImport& imp) { return state(imp) == qx::SourceState::Changed; };
    const bool force = bitOf(presentBits, 0);
    const qx::BatchPlan plan = qx::planBuildAll(entries, facts, force);
    if (strange) return "the planner asked about a game file or an import not in the manifest";
    std::vector<bool> taken(entries.size(), false);
    for (const qx::Job& j : plan.jobs) {
        auto it = where.find(j.import);
        if (it == where.end()) return j.game + ": a build job whose import is not the manifest's";
        const size_t e = it->second.first;
        if (entries[e].game != j.game || j.drop != j.import->drop) return j.game + ": a build job of another entry's import";
        if (taken[e]) return j.game + ": two build jobs for one entry";
        taken[e] = true;
        if (!j.import->whole && !(present(j.game) && changed(*j.import)))
            return j.game + ": a part import on a game file missing or unchanged";
    }
    if (plan.jobs.size() + plan.notes.size() != entries.size()) return "an entry without a job or a note, or one with both";
    return "";
}

// The build plan by times over the manifest's drops: at most one job a game file, from one of its
// sources, a note for each of the others.
std::string timePlanBroken(const std::vector<qx::ManifestEntry>& entries, const Bytes& presentBits, const Bytes& changedBits) {
    std::map<std::string, std::vector<std::string>> sources;
    std::map<std::string, size_t> firstEntry;
    for (size_t e = 0; e < entries.size(); ++e) {
        firstEntry.emplace(entries[e].game, e);
        for (const qx::ManifestImport& imp : entries[e].imports) sources[entries[e].game].push_back(imp.drop);
    }
    auto gameTime = [&](const std::string& game) -> std::optional<int64_t> {
        auto it = firstEntry.find(game);
        if (it == firstEntry.end() || !bitOf(presentBits, 1 + it->second)) return std::nullopt;
        return 10;
    };
    auto sourceTime = [&](const std::string& src) { return static_cast<int64_t>(bitOf(changedBits, src.size()) ? 20 : 5); };
    const qx::BatchPlan plan = qx::planBuildByTime(sources, gameTime, sourceTime, bitOf(presentBits, 0));
    std::map<std::string, int> jobs;
    for (const qx::Job& j : plan.jobs) {
        auto it = sources.find(j.game);
        if (it == sources.end() || std::find(it->second.begin(), it->second.end(), j.drop) == it->second.end())
            return j.game + ": rebuilt from " + j.drop + ", which is not its source";
        if (++jobs[j.game] > 1) return j.game + ": rebuilt twice";
    }
    if (plan.jobs.size() + plan.notes.size() != sources.size()) return "a game file without a job or a note";
    return "";
}

// The planner on one input cut into a game folder's listing, a manifest, the bits saying which game
// files stand there (bit 0: --force) and which imports changed, and the first output of each export
// job; every plan keeps what it promises.
std::string batchPlanBroken(const uint8_t* d, size_t n) {
    const auto p = pieces(d, n, 5);
    const std::vector<qx::GameFolderFile> files = listingOf(p[0]);
    qx::BatchPlan plan = qx::planExportAll(files);
    if (std::string broken = exportPlanBroken(files, plan); !broken.empty()) return broken;
    const qx::BatchPlan before = plan;
    std::vector<std::string> outputs = inputLines(p[4]);
    qx::refuseSharedOutputs(plan, outputs);
    if (std::string broken = sharedOutputsBroken(before, outputs, plan); !broken.empty()) return broken;
    const auto entries = qx::parseManifest(std::string(p[1].begin(), p[1].end()));
    if (!entries) return "";
    if (std::string broken = buildPlanBroken(*entries, p[2], p[3]); !broken.empty()) return broken;
    return timePlanBroken(*entries, p[2], p[3]);
}

using Maker = std::function<std::string(const uint8_t*, size_t)>;

std::string checkRun(const Run& r) { return check(r); }

// An older game file beside the run, which an import that fails must leave as it was.
void keepOlder(Run& r, const std::string& name) {
    r.files[name] = {'o', 'l', 'd'};
    r.older.push_back(name);
}

// A target whose input is one game file, dropped on the program by its name, with fixed files beside
// it, the answers typed, and (when named) an older file the run makes again.
Maker oneFile(const std::string& name, const std::string& keyboard, const std::map<std::string, Bytes>& beside = {},
              const std::string& older = "") {
    return [=](const uint8_t* d, size_t n) {
        Run r;
        r.files = beside;
        r.files[name] = Bytes(d, d + n);
        if (!older.empty()) keepOlder(r, older);
        r.tail = name;
        r.keyboard = keyboard;
        return checkRun(r);
    };
}

// A target whose input is cut into the files of a folder the run is dropped on: the first `always`
// pieces are written even when empty, the others only when they hold something. An older game file
// beside the folder stays as it was when the import fails.
Maker folderOf(const std::vector<std::string>& names, size_t always, const std::string& older, const std::string& tail,
               const std::string& keyboard) {
    return [=](const uint8_t* d, size_t n) {
        auto p = pieces(d, n, names.size());
        Run r;
        for (size_t k = 0; k < names.size(); ++k)
            if (k < always || !p[k].empty()) r.files[names[k]] = p[k];
        keepOlder(r, older);
        r.tail = tail;
        r.keyboard = keyboard;
        return checkRun(r);
    };
}

// The 17 segment files of a level folder.
std::vector<std::string> segmentNames() {
    std::vector<std::string> names;
    for (int s = 0; s < 17; ++s) names.push_back(std::string("LEVEL000/SEG000 ") + static_cast<char>('A' + s) + ".BIN");
    return names;
}

// A reference sound bank of 20 sounds R0 ... R19, sound i of i + 3 sample bytes.
Bytes referenceBank() {
    Bytes b = {'S', 'F', 'X', 0x1A}, table;
    for (int i = 0; i < 20; ++i) {
        const uint32_t at = static_cast<uint32_t>(b.size());
        for (int k = 0; k < i + 3; ++k) b.push_back(static_cast<uint8_t>(k * 7 + i * 31));
        Bytes rec(18, 0);
        const std::string name = "R" + std::to_string(i);
        std::copy(name.begin(), name.end(), rec.begin());
        for (int k = 0; k < 4; ++k) rec[static_cast<size_t>(12 + k)] = static_cast<uint8_t>(at >> (8 * k));
        rec[16] = static_cast<uint8_t>(i + 3);
        table.insert(table.end(), rec.begin(), rec.end());
    }
    const uint32_t tableAt = static_cast<uint32_t>(b.size());
    b.insert(b.end(), table.begin(), table.end());
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(tableAt >> (8 * k)));
    return b;
}

const std::map<std::string, Maker>& targets() {
    static const std::map<std::string, Maker> t = {
        // The decoder on any codes gives what the plain reference decoder gives, chunks included, and
        // fails where it fails; what the encoder makes of any bytes decodes back to them.
        {"rle_block",
         [](const uint8_t* d, size_t n) -> std::string {
             std::optional<qx::DecodedBlock> got, want;
             try {
                 got = qx::decodeRle(d, n);
             } catch (const qx::RunError&) {
             }
             try {
                 want = qxtest::referenceRleDecode(d, n);
             } catch (const std::out_of_range&) {
             }
             if (got.has_value() != want.has_value())
                 return got ? "decoded codes the reference refuses" : "refused codes the reference decodes";
             if (got && got->out != want->out) return "decoded bytes differ from the reference decoder's";
             if (got && (got->chunks != want->chunks || got->remainder != want->remainder))
                 return "chunks differ from the reference decoder's";
             const Bytes in(d, d + std::min<size_t>(n, 20000));
             const Bytes codes = qx::encodeRleCodes(in.data(), in.size());
             const Bytes back = qx::decodeRle(codes.data(), codes.size()).out;
             if (!in.empty() && back != in) return "encoded bytes decode to something else";
             return "";
         }},
        // A mod folder's manifest: every path it yields is a plain path of the mod folder, and what it
        // yields is written back and read again to the same entries.
        {"manifest", [](const uint8_t* d, size_t n) { return manifestBroken(std::string(reinterpret_cast<const char*>(d), n)); }},
        // The batch planner on a game folder's listing and a manifest cut from the input (batchPlanBroken).
        {"batch_plan", batchPlanBroken},
        // Blocks back to back decoded in stream mode into a file of their own, as the segments export does.
        {"rle_stream", oneFile("LEVEL0.000", "3\n\n")},
        {"bmp_reader",
         [](const uint8_t* d, size_t n) -> std::string {
             auto f = qx::ByteFile::memory(Bytes(d, d + n));
             const auto form = qx::bmp8InWriterForm(*f);
             if (!form) return "";
             auto g = qx::ByteFile::memory(*form);
             const int64_t w = static_cast<int32_t>(g->u32At(qx::kBmpWidthField)),
                           h = static_cast<int32_t>(g->u32At(qx::kBmpHeightField));
             if (w <= 0 || h <= 0 || g->length() != 1078 + (w + 3) / 4 * 4 * h) return "the writer's form has the wrong size";
             return "";
         }},
        {"tileset_export", oneFile("BLOCKS.003", "")},
        {"tileset_import",
         folderOf({"BLOCKS03/BLOCKS03.BMP", "BLOCKS03/BACK1-03.BMP", "BLOCKS03/BACK2-03.BMP"}, 1, "BLOCKS.003", "BLOCKS03", "")},
        // The level menu's four choices on any level file, with a small tileset beside it.
        {"level_menu",
         [](const uint8_t* d, size_t n) {
             Run r;
             const int choice = n > 0 ? 1 + d[0] % 4 : 1;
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
        // A Tiled map (TMX or JSON) and a tileset file beside it cut from the input, imported into a
        // level of run blocks.
        {"map_import",
         [](const uint8_t* d, size_t n) {
             auto p = pieces(d, n, 2);
             Run r;
             r.files["LEVEL312.TMX"] = p[0];
             if (!p[1].empty()) r.files["SET.TSX"] = p[1];
             Bytes level(39, 0);
             for (int s = 1; s < 17; ++s) {
                 static const std::map<int, size_t> raw = {{9, 598}, {11, 4}, {14, 25}, {16, 19}};
                 auto it = raw.find(s);
                 const Bytes part = it != raw.end() ? Bytes(it->second, static_cast<uint8_t>(s))
                                                    : runBlock(static_cast<uint8_t>(s), s == 1   ? 32768
                                                                                        : s == 3 ? 1920
                                                                                                 : 40);
                 level.insert(level.end(), part.begin(), part.end());
             }
             r.files["LEVEL3.012"] = level;
             r.older = {"LEVEL3.012"};
             r.tail = "LEVEL312.TMX";
             r.keyboard = "\n\n";
             return checkRun(r);
         }},
        // The level built from 17 segment files cut from the input.
        {"level_build", folderOf(segmentNames(), 17, "LEVEL0.000", "LEVEL000", "\n")},
        {"sprite_export", oneFile("SPRITES.003", "Y\n\n", {{"BLOCKS.003", smallTileset()}})},
        // The offset list and a few bitmaps cut from the input.
        {"sprite_import",
         folderOf({"SPRIT003/SLIST003.TXT", "SPRIT003/SP03-000.BMP", "SPRIT003/SP03-001.BMP", "SPRIT003/SP03-002.BMP"}, 1,
                  "SPRITES.003", "SPRIT003", "\n")},
        // ---- sounds and music ----
        // The WAV layer on any bytes: where it finds the samples lies in the file, and a sound short
        // enough for a bank converts to exactly the sample count it reports.
        {"wav_reader",
         [](const uint8_t* d, size_t n) -> std::string {
             auto f = qx::ByteFile::memory(Bytes(d, d + n));
             const qx::WavLayout w = qx::readWavLayout(*f);
             if (w.problem != qx::WavProblem::None) return "";
             if (w.dataOffset < 12 || w.dataLength < 0 || w.dataOffset + w.dataLength > static_cast<int64_t>(n))
                 return "the data chunk lies outside the file";
             const int64_t count = qx::bankSampleCount(w);
             if (count < 0) return "a negative sample count";
             if (count <= 0xFFFF && static_cast<int64_t>(qx::toBankSamples(*f, w).size()) != count)
                 return "the samples differ from their count";
             return "";
         }},
        {"sound_export", oneFile("SOUNDS.001", "Y\n\n")},
        // The list, four WAVs and the reference bank cut from the input (a fixed reference when the
        // last piece is empty); the older banks stay as they were when the import fails.
        {"sound_import",
         [](const uint8_t* d, size_t n) {
             auto p = pieces(d, n, 6);
             Run r;
             r.files["SOUND002/SNDLIST.TXT"] = p[0];
             for (int k = 0; k < 4; ++k)
                 if (!p[k + 1].empty()) r.files["SOUND002/SOUND" + std::to_string(k) + ".WAV"] = p[k + 1];
             r.files["SOUNDS.000"] = p[5].empty() ? referenceBank() : p[5];
             r.files["SOUNDS.002"] = {'o', 'l', 'd'};
             r.older = {"SOUNDS.000", "SOUNDS.002"};
             r.tail = "SOUND002";
             r.keyboard = "\n\n\n\n\n\n\n\n";
             return checkRun(r);
         }},
        {"s3m_to_psm", oneFile("SONG.S3M", "\n", {}, "SONG.PSM")},
        {"psm_to_s3m", oneFile("SONG.PSM", "\n", {}, "SONG.S3M")},
        // ---- screens and fonts ----
        // The font file and its palette file (a fixed one when the second piece is empty).
        {"font_export",
         [](const uint8_t* d, size_t n) {
             auto p = pieces(d, n, 2);
             Run r;
             r.files["FONTBIG.0FN"] = p[0];
             r.files["FONT.PAL"] = p[1].empty() ? qx::encodeRle(greyPalette()) : p[1];
             r.tail = "FONTBIG.0FN";
             r.keyboard = "\n\n";
             return checkRun(r);
         }},
        // The list and three character bitmaps.
        {"font_import", folderOf({"FONTBIG/LIST.TXT", "FONTBIG/CHAR001.BMP", "FONTBIG/CHAR002.BMP", "FONTBIG/CHAR003.BMP"}, 1,
                                 "FONTBIG.0FN", "FONTBIG", "\n\n")},
        // The in-level font and the tileset it takes its palette from.
        {"level_font_export", oneFile("FONTS.000", "\n\n", {{"BLOCKS.000", qx::encodeRle(greyPalette())}})},
        // Three letter bitmaps (an empty piece ends the list there).
        {"level_font_import",
         [](const uint8_t* d, size_t n) {
             auto p = pieces(d, n, 3);
             Run r;
             for (int k = 0; k < 3 && !p[static_cast<size_t>(k)].empty(); ++k)
                 r.files["FONTS/LETR00" + std::to_string(k + 1) + ".BMP"] = p[static_cast<size_t>(k)];
             keepOlder(r, "FONTS.000");
             r.tail = "FONTS";
             r.keyboard = "\n\n";
             return checkRun(r);
         }},
        {"panel_export", oneFile("PANEL.000", "\n\n", {{"BLOCKS.000", qx::encodeRle(greyPalette())}})},
        // One of the seven pictures from the input, chosen by its first byte (0 the panel, 1 to 6 the
        // ammo pictures), the others valid fixed ones; the second byte picks the picture dropped.
        {"panel_import",
         [](const uint8_t* d, size_t n) {
             static const Bytes panel = picture(320, 55), ammo = picture(64, 31);
             auto name = [](uint8_t k) {
                 return k % 7 == 0 ? std::string("PANEL.BMP") : "AMMO " + std::to_string(k % 7 - 1) + ".BMP";
             };
             const uint8_t a = n > 0 ? d[0] : 0, b = n > 1 ? d[1] : 0;
             Run r;
             for (uint8_t k = 0; k < 7; ++k) r.files["PANEL/" + name(k)] = k == 0 ? panel : ammo;
             const Bytes given(d + std::min<size_t>(n, 2), d + n);
             if (given.empty()) {
                 r.files.erase("PANEL/" + name(a));
             } else {
                 r.files["PANEL/" + name(a)] = given;
             }
             keepOlder(r, "PANEL.000");
             r.tail = "PANEL/" + name(b);
             r.keyboard = "\n\n";
             return checkRun(r);
         }},
        {"menu_export", oneFile("MENU.000", "\n\n")},
        // Two of the menu's pictures from the input, chosen by its first two bytes, the others valid
        // fixed ones (the second main screens and the sixth box only when the third byte says so).
        {"menu_import",
         [](const uint8_t* d, size_t n) {
             static const std::vector<std::string> names = {"SCR1.BMP", "SCR2.BMP", "XMSSCR1.BMP", "XMSSCR2.BMP", "DIFF.BMP",
                                                            "EP01.BMP", "EP02.BMP", "EP03.BMP",    "EP04.BMP",    "EP05.BMP",
                                                            "EP06.BMP", "EP07.BMP", "EP12.BMP"};
             static const Bytes screen = picture(320, 200), box = picture(134, 110);
             const uint8_t a = n > 0 ? d[0] : 0, b = n > 1 ? d[1] : 1, extras = n > 2 ? d[2] : 0;
             auto p = pieces(d + std::min<size_t>(n, 3), n - std::min<size_t>(n, 3), 2);
             Run r;
             for (const char* s : {"SCR1.BMP", "SCR2.BMP", "DIFF.BMP"}) r.files[std::string("MENU/") + s] = screen;
             if (extras & 1) r.files["MENU/XMSSCR1.BMP"] = r.files["MENU/XMSSCR2.BMP"] = screen;
             for (int k = 1; k <= ((extras & 2) ? 6 : 5); ++k) r.files["MENU/EP0" + std::to_string(k) + ".BMP"] = box;
             r.files["MENU/" + names[a % names.size()]] = p[0];
             if (b % names.size() != a % names.size()) r.files["MENU/" + names[b % names.size()]] = p[1];
             keepOlder(r, "MENU.000");
             r.tail = "MENU";
             r.keyboard = "\n\n";
             return checkRun(r);
         }},
        {"planet_export", oneFile("PLANET.003", "\n\n")},
        // The bitmap, then the planet's name as typed.
        {"planet_import",
         [](const uint8_t* d, size_t n) {
             auto p = pieces(d, n, 2);
             Run r;
             r.files["PLANET03.BMP"] = p[0];
             keepOlder(r, "PLANET.003");
             r.tail = "PLANET03.BMP";
             r.keyboard = std::string(p[1].begin(), p[1].end()) + "\n\n";
             return checkRun(r);
         }},
        {"movie_export", oneFile("INTRO.0SC", "\n\n")},
        // Only a bitmap of the full-screen length goes to the simple movie: the input is cut or padded to it.
        {"simple_movie",
         [](const uint8_t* d, size_t n) {
             Run r;
             r.files["TITLE.BMP"] = sized(d, n, 65078);
             keepOlder(r, "TITLE.0SC");
             r.tail = "TITLE.BMP";
             r.keyboard = "\n\n";
             return checkRun(r);
         }},
        // ---- bonus levels ----
        {"bonus_tiles_export", oneFile("BONUSY.000", "\n\n")},
        // The sky and the tile sheet; an empty piece stands for a valid fixed picture.
        {"bonus_tiles_import",
         [](const uint8_t* d, size_t n) {
             static const Bytes sky = picture(832, 32), sheet = picture(320, 192);
             auto p = pieces(d, n, 2);
             Run r;
             r.files["BONUSY/SKY-BOY.BMP"] = p[0].empty() ? sky : p[0];
             r.files["BONUSY/TILE-BOY.BMP"] = p[1].empty() ? sheet : p[1];
             keepOlder(r, "BONUSY.000");
             r.tail = "BONUSY";
             r.keyboard = "\n\n";
             return checkRun(r);
         }},
        // ---- tools ----
        // The high-score file (none when empty) and the answers typed, cut from the input.
        {"high_scores",
         [](const uint8_t* d, size_t n) {
             auto p = pieces(d, n, 2);
             Run r;
             if (!p[0].empty()) r.files["HISCORES"] = p[0];
             r.tail = "HISCORES";
             r.keyboard = std::string(p[1].begin(), p[1].end());
             return checkRun(r);
         }},
        // Any answers to the palette maker's seven questions.
        {"palette_maker",
         [](const uint8_t* d, size_t n) {
             Run r;
             r.tail = "MAKEPAL";
             r.keyboard = std::string(d, d + n);
             return checkRun(r);
         }},
        {"bonus_sprites_export", oneFile("BONUS.000", "\n\n", {{"BONUSY.000", smallBonusTiles()}})},
        // Sprite 1 (masked), sprite 47 (linear, after placeholders) and glyph 1 cut from the input.
        {"bonus_sprites_import",
         [](const uint8_t* d, size_t n) {
             auto p = pieces(d, n, 3);
             Run r;
             r.files["BONUS/3DSPR-01.BMP"] = p[0];
             for (int k = 2; k <= 46; ++k)
                 r.files["BONUS/3DSPR-" + std::to_string(k / 10) + std::to_string(k % 10) + ".TXT"] = {'-'};
             if (!p[1].empty()) r.files["BONUS/3DSPR-47.BMP"] = p[1];
             if (!p[2].empty()) r.files["BONUS/3DFNT-01.BMP"] = p[2];
             keepOlder(r, "BONUS.000");
             r.tail = "BONUS";
             r.keyboard = "\n";
             return checkRun(r);
         }},
        {"bonus_map", oneFile("BONUSMAP.012", "BONUSY.000\n\n", {{"BONUSY.000", smallBonusTiles()}})},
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
