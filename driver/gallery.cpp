#include "driver/gallery.h"

#include <algorithm>
#include <set>

#include "driver/batch.h"
#include "driver/batch_report.h"
#include "driver/gallery_page.h"
#include "platform/failure.h"
#include "platform/host_dir.h"
#include "platform/host_path.h"
#include "run/state.h"
#include "run/text.h"
#include "tiles_levels/tiled_map.h"

namespace qx {

namespace {

constexpr int64_t kMaxTextBytes = int64_t{1} << 20;  // a list, the manifest or the log read, at most
constexpr int64_t kMaxLogBytes = int64_t{64} << 20;

std::optional<std::string> readText(const std::string& host, int64_t limit) {
    WholeFile file = readRegularFile(host, limit);
    if (file.missing || !file.refusal.empty()) return std::nullopt;
    return std::move(file.bytes);
}

// Every file below the folder, '/' separated, sorted; links are not followed, the page's own files
// and the manifest and log left out.
std::vector<GalleryFile> listModFolder(const std::string& rootHost) {
    std::vector<GalleryFile> files;
    for (auto& [path, host] : listHostTree(rootHost)) {
        GalleryFile f;
        f.path = std::move(path);
        if (f.path.empty() || f.path.front() == '.') continue;
        const std::string upper = upperCase(f.path);
        if (upper == kGalleryName || upper == kManifestName || upper == kBatchLogName) continue;
        f.host = std::move(host);
        files.push_back(std::move(f));
    }
    std::sort(files.begin(), files.end(), [](const GalleryFile& a, const GalleryFile& b) { return a.path < b.path; });
    return files;
}

std::string topEntry(const std::string& path) { return path.substr(0, path.find('/')); }
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The top-level files an export writes that the manifest does not name (exports no import reads
// back): the level image, the bonus map image, the movie's folder.
std::vector<std::string> exportOnlyNames(const std::string& game) {
    const std::string g = upperCase(game);
    const size_t dot = g.find('.');
    const std::string stem = g.substr(0, dot), ext2 = lastChars(g, 2);
    std::vector<std::string> names{stem};
    if (startsWith(g, "LEVEL") && g.size() > 5) names.push_back("LEVEL" + g.substr(5, 1) + ext2 + ".BMP");
    if (startsWith(g, "BONUSMAP")) names.push_back("BMAP" + ext2 + ".BMP");
    return names;
}

// The game file each top-level entry of the mod folder stands for: from the manifest's imports, then
// from the names of the exports that have none.
std::map<std::string, std::string> ownersOf(const std::vector<ManifestEntry>& manifest, const std::vector<LoggedJob>& log,
                                            const std::set<std::string>& tops) {
    std::map<std::string, std::string> owner;  // upper-cased top entry -> game file
    for (const ManifestEntry& e : manifest)
        for (const ManifestImport& imp : e.imports) owner.emplace(upperCase(topEntry(imp.drop)), e.game);
    std::set<std::string> games;
    for (const ManifestEntry& e : manifest) games.insert(e.game);
    for (const LoggedJob& j : log) games.insert(j.game);
    for (const std::string& g : games)
        for (const std::string& name : exportOnlyNames(g))
            if (tops.count(name)) owner.emplace(name, g);
    return owner;
}

// The files of the folder grouped by the game file they stand for (a top-level entry of its own when
// none is known), with the statuses of the game file's jobs.
std::vector<GallerySection> groupSections(std::vector<GalleryFile> files, const std::vector<ManifestEntry>& manifest,
                                          const std::vector<LoggedJob>& log) {
    std::set<std::string> tops;
    for (const GalleryFile& f : files) tops.insert(upperCase(topEntry(f.path)));
    const std::map<std::string, std::string> owner = ownersOf(manifest, log, tops);
    std::map<std::string, GallerySection> byKey;
    for (GalleryFile& f : files) {
        const std::string top = topEntry(f.path);
        auto o = owner.find(upperCase(top));
        const bool known = o != owner.end();
        GallerySection& s = byKey[known ? o->second : top];
        s.title = known ? o->second : top;
        s.files.push_back(std::move(f));
    }
    for (const LoggedJob& j : log) {
        auto s = byKey.find(j.game);
        if (s == byKey.end()) continue;
        if (std::find(s->second.kinds.begin(), s->second.kinds.end(), j.what) == s->second.kinds.end())
            s->second.kinds.push_back(j.what);
    }
    std::vector<GallerySection> sections;
    for (auto& [key, s] : byKey) sections.push_back(std::move(s));
    return sections;
}

// A level's cells as the mask overlay draws them: per cell the tile whose mask it shows, as two hex
// digits ("ff": none), from the tile layer of its Tiled map.
std::string maskCells(const std::string& mapText, int64_t maskTiles) {
    TiledMap map = readTiledMap(Bytes(mapText.begin(), mapText.end()), [](const std::string&) { return std::nullopt; });
    const MapLayer* tiles = nullptr;
    for (const MapLayer& l : map.tileLayers)
        if (l.name == kTilesLayer) tiles = &l;
    if (!tiles || map.tilesets.empty()) return {};
    const MapTileset& base = map.tilesets.front();
    const MapTileset* variant = nullptr;
    for (const MapTileset& t : map.tilesets)
        if (t.name == kVariantTileset) variant = &t;
    static const char kHex[] = "0123456789abcdef";
    std::string cells;
    cells.reserve(tiles->gids.size() * 2);
    for (uint32_t raw : tiles->gids) {
        const int64_t gid = raw & ~kGidFlags;
        int64_t t = -1;
        if (gid >= base.firstGid && gid < base.firstGid + base.tileCount) t = gid - base.firstGid;
        if (variant && gid >= variant->firstGid && gid < variant->firstGid + variant->tileCount) t = gid - variant->firstGid;
        if (t < 0 || t >= maskTiles || t > 254) t = 255;
        cells += kHex[t >> 4];
        cells += kHex[t & 15];
    }
    return cells;
}

// What the page needs of each file: a picture's size and palette, a module's facts, a level's cells.
void examineFiles(GallerySection& s) {
    for (GalleryFile& f : s.files) {
        const std::string ext = upperCase(lastChars(f.path, 4));
        if (ext == ".BMP") {
            auto file = ByteFile::host(f.host, HostFile::Mode::Read);
            f.bmp = bmpFacts(*file);
        } else if (ext == ".S3M") {
            auto file = ByteFile::host(f.host, HostFile::Mode::Read);
            f.s3m = s3mFacts(*file);
        } else if (ext == ".TXT" || ext == ".BIN") {
            const std::string name = upperCase(baseName(f.path));
            const bool palette = startsWith(name, "PAL") && ext == ".BIN";
            if (palette || startsWith(name, "SLIST") || name == "LIST.TXT") f.text = readText(f.host, kMaxTextBytes);
        }
    }
    for (GalleryFile& f : s.files) {
        const std::string name = upperCase(baseName(f.path));
        if (!startsWith(name, "LEVEL") || lastChars(name, 4) != ".TMX") continue;
        const GalleryFile* mask = s.find("LMASK" + name.substr(5, 3) + ".BMP");
        if (!mask || !mask->bmp) continue;
        auto text = readText(f.host, kMaxMapFileBytes);
        try {
            if (text) f.maskCells = maskCells(*text, mask->bmp->width / kMapTileSide * (mask->bmp->height / kMapTileSide));
        } catch (const MapError& e) {
            f.note = std::string("its map cannot be read: ") + e.what();
        }
    }
}

// The page of the folder the run's file system is in.
std::string galleryOfCurrentFolder(RunState& st, const std::string& shown) {
    const std::string root = st.fs.cwd();
    std::vector<ManifestEntry> manifest;
    if (auto text = readText(root + "/" + kManifestName, kMaxLogBytes))
        manifest = parseManifest(*text).value_or(std::vector<ManifestEntry>{});
    std::vector<LoggedJob> log;
    if (auto text = readText(root + "/" + kBatchLogName, kMaxLogBytes)) log = parseBatchLog(*text);
    std::vector<GallerySection> sections = groupSections(listModFolder(root), manifest, log);
    for (GallerySection& s : sections) examineFiles(s);
    return galleryPage(shown, sections, log);
}

void writePage(RunState& st, const std::string& page) {
    ByteFile& out = st.createAndOpen(kGalleryName, kOutSlot, Replace::Always);  // made from the folder, never edited
    out.write(0, reinterpret_cast<const uint8_t*>(page.data()), static_cast<int64_t>(page.size()));
    st.close(kOutSlot);
}

}  // namespace

const GalleryFile* GallerySection::find(const std::string& upperName) const {
    for (const GalleryFile& f : files)
        if (upperCase(baseName(f.path)) == upperName) return &f;
    return nullptr;
}

std::optional<std::string> galleryTail(const std::string& tail) {
    if (tail == "--gallery") return std::string();
    if (!startsWith(tail, "--gallery ")) return std::nullopt;
    return trimBlanks(tail.substr(10));
}

void writeGallery(RunState& st, const std::string& modFolder) {
    if (modFolder.empty()) {
        st.con.line("qorvex: --gallery needs a mod folder (see --help)");
        endProgram(kEndError);
    }
    if (!st.fs.changeDirectory(modFolder)) {
        st.con.line("No mod folder " + modFolder);
        endProgram(kEndError);
    }
    writePage(st, galleryOfCurrentFolder(st, modFolder));
    st.con.line("Wrote " + modFolder + (modFolder.back() == '/' || modFolder.back() == '\\' ? "" : "/") + kGalleryName);
}

int writeGalleryHere(Platform& platform) {
    RunState st(platform);
    try {
        writePage(st, galleryOfCurrentFolder(st, "."));
        st.finish(true);
    } catch (const RunError& e) {
        st.finish(false);
        platform.console.write(std::string("The gallery ") + kGalleryName + " could not be written: " + e.what() + "\r\n");
        return 1;
    } catch (const ProgramEnd& end) {  // a report of the output layer (a read-only INDEX.HTML), said already
        st.finish(false);
        return end.status == kEndNormal ? 1 : end.status;
    }
    return 0;
}

}  // namespace qx
