/*
 * Compares each rebuilt game file with its older copy by exporting both in child processes, and
 * writes an HTML page of what differs. prepareGame decides whether a file can be compared and
 * queues its exports, runExports runs them side by side, compareExports keeps only the differing
 * pictures, and compareLevels finds changed map cells. The resulting GameChanges are then turned
 * into HTML. Everything is built in a work folder, which takes the final folder's name only once
 * the page text is complete; the links already use that final name.
 */
#include "driver/changes_page.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <thread>

#include "codecs/bmp.h"
#include "codecs/bmp_reader.h"
#include "codecs/rle.h"
#include "driver/batch.h"
#include "driver/batch_plan.h"
#include "driver/gallery_page.h"
#include "driver/routes.h"
#include "platform/failure.h"
#include "platform/host_dir.h"
#include "platform/process.h"
#include "run/text.h"
#include "tiles_levels/level.h"

namespace qx {

namespace {

constexpr const char* kWorkFolderName = "CHANGES.NEW";     // the new folder, until it is complete
constexpr int64_t kMaxGameFileBytes = int64_t{256} << 20;  // a game file read to compare or copy, at most
constexpr double kExportTimeLimit = 300;                   // seconds for one export run
constexpr unsigned kMaxExportRuns = 8;                     // export runs at once, at most
constexpr size_t kMaxCellsListed = 200;                    // a level's changed cells listed and marked
constexpr int64_t kMaxCropWidth = 1200;                    // a level's cut-out, in pixels as shown

// Indexed by side throughout, 0 for the older file and 1 for the new one. The words serve as
// folder names, in the page's links and as captions, so folders and links stay in step.
const char* const kSides[2] = {"before", "after"};

// An exported file that is not the same in the older game file's export and the new one's.
struct ChangedFile {
    std::string path;                  // relative to the side's folder, '/' separated
    int64_t size[2] = {-1, -1};        // before, after; -1: that export has no such file
    std::optional<BmpFacts> facts[2];  // a picture's size, where it is kept
};

// What the page says of one rebuilt game file.
struct GameChanges {
    // Points into the caller's list of rebuilt files, which must outlive this entry.
    const RebuiltGameFile* file = nullptr;
    std::string note;  // the game file as a whole
    // Set once exports are queued for both sides; while false, the entry has only its note to
    // show.
    bool compared = false;
    bool level = false;
    std::vector<std::string> problems;  // exports that did not end normally
    std::vector<ChangedFile> pictures, others;
    int64_t samePictures = 0;
    // Nothing when a tile map could not be read, an empty list when every cell is the same; the
    // page words the two differently.
    std::optional<std::vector<CellChange>> cells;
};

// One export run of one side of a game file.
struct ExportRun {
    // Index into the list of GameChanges, which has one entry for each rebuilt file in the same
    // order.
    size_t game = 0;
    int side = 0;
    std::string what;
    ChildRun run;
    ChildEnd end;
};

std::string num(int64_t n) { return std::to_string(n); }
// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
// returned.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }
bool isBmp(const std::string& path) { return upperCase(lastChars(path, 4)) == ".BMP"; }
std::string bytesText(int64_t n) { return n == 1 ? "1 byte" : num(n) + " bytes"; }

// Removes what stands at a host path: a folder with everything in it (links removed, never
// followed), a file, a link. A RunError when anything is left.
void removeTree(HostFs& fs, const std::string& host) {
    const HostEntry e = hostEntry(host);
    if (e.kind == EntryKind::Missing) return;
    if (e.kind == EntryKind::Folder) {
        // A folder that cannot be listed is taken as empty here; if it then cannot be removed, the
        // check at the end reports it.
        for (const FolderEntry& f : listHostFolder(host).value_or(std::vector<FolderEntry>{}))
            removeTree(fs, joinHostPath(host, f.name));
        fs.removeEmptyFolder(host);
    } else {
        fs.removeHostFile(host);
    }
    // The host is asked again rather than relying on the removal calls, so whatever still stands
    // is reported by its path.
    if (hostEntry(host).kind != EntryKind::Missing) failConversion("Cannot remove " + host);
}

// Removes the folders below host that hold no file.
void pruneEmptyFolders(HostFs& fs, const std::string& host) {
    for (const FolderEntry& f : listHostFolder(host).value_or(std::vector<FolderEntry>{})) {
        if (f.entry.kind != EntryKind::Folder) continue;
        const std::string inner = joinHostPath(host, f.name);
        // Inner folders go first, so a folder that held only empty folders is empty itself by its
        // turn. The removal is tried on folders with files too and must leave those standing. The
        // host folder itself is not touched.
        pruneEmptyFolders(fs, inner);
        fs.removeEmptyFolder(inner);
    }
}

bool sameBytes(ByteFile& a, ByteFile& b) {
    if (a.length() != b.length()) return false;
    constexpr int64_t kPiece = int64_t{1} << 20;
    // Reads 1 MiB at a time, so a large file is not held whole: 2.5 MiB takes two full pieces and
    // one of half a MiB. Two empty files skip the loop and count as the same.
    for (int64_t at = 0; at < a.length(); at += kPiece) {
        const int64_t n = std::min(kPiece, a.length() - at);
        if (a.read(at, n) != b.read(at, n)) return false;
    }
    return true;
}

bool sameFiles(const std::string& a, const std::string& b) {
    auto fa = ByteFile::host(a, HostFile::Mode::Read), fb = ByteFile::host(b, HostFile::Mode::Read);
    return sameBytes(*fa, *fb);
}

// A picture in the writer's form: its size, colour table and pixels (top row first).
struct Picture {
    int64_t width = 0, height = 0;
    Bytes table, pixels;
};
std::optional<Picture> writersPicture(ByteFile& f) {
    // The height is stored as a signed number, so 0xFFFFFFFF means -1. A zero or negative height
    // is refused, as the rows are read bottom-up.
    if (!writersForm(f) || static_cast<int32_t>(f.u32At(kBmpHeightField)) <= 0) return std::nullopt;
    Picture p;
    p.width = static_cast<int32_t>(f.u32At(kBmpWidthField));
    p.height = static_cast<int32_t>(f.u32At(kBmpHeightField));
    // Makes sure the file holds the header and every padded row before any pixel is read; a file
    // cut short gives nothing.
    if (p.width <= 0 || !f.holds(kBmpHeaderSize, bmpStride(p.width) * p.height)) return std::nullopt;
    p.table = f.read(kBmpPaletteOffset, kBmpTableSize);
    p.pixels = readBmpRowsTopDown(f, p.width, p.height);
    return p;
}

// ---- Running the exports ------------------------------------------------------------------------------

void runExports(std::vector<ExportRun>& runs) {
    // The shared counter hands each index to exactly one worker, and each worker writes only the
    // end of its own run, so no lock is needed. The vector must not grow while this works.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < runs.size(); i = next++) runs[i].end = runChild(runs[i].run);
    };
    // The smallest of the three limits: 4 cores and 6 runs give 4 workers, 16 cores and 20 runs
    // give 8. With no runs no thread is started.
    const unsigned workers = static_cast<unsigned>(std::min<size_t>({coreCount(), kMaxExportRuns, runs.size()}));
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
}

std::string endText(const ChildEnd& end) {
    switch (end.how) {
    case ChildEnd::How::NotStarted: return "could not be started";
    case ChildEnd::How::TimedOut: return "took too long and was stopped";
    case ChildEnd::How::Crashed: return "crashed (signal " + num(end.status) + ")";
    case ChildEnd::How::Exited: break;
    }
    // Called only for runs that failed, so status 0 does not reach this point.
    if (end.status == kEndSkipped) return "stopped at a question it had no answer for";
    return "ended with status " + num(end.status);
}

// The path an export of one side drops: the file itself when it has the game file's name, else a
// copy under that name in a folder of its own (the route goes by the name).
std::string droppedFile(Platform& platform, const std::string& gameDos, const std::string& game, int side,
                        const std::string& host) {
    // Compared without regard to case; the copy is needed only when the older file was saved under
    // another name.
    if (upperCase(baseName(host)) == upperCase(game)) return host;
    const WholeFile copy = readRegularFile(host, kMaxGameFileBytes);
    // A failure here is not a note on one game file: it gives up the whole page, through the catch
    // in writeChangesPage.
    if (copy.missing || !copy.refusal.empty())
        failConversion("Cannot read " + host + (copy.missing ? ": not there" : ": it " + copy.refusal));
    const std::string dir = platform.fs.makeDirectory(gameDos + "/copy-" + kSides[side]);
    const std::string dropped = joinHostPath(dir, game);
    writeWholeFile(platform.fs, dropped, copy.bytes);
    return dropped;
}

// What one game file's entry says before anything is exported, and its export runs; the runs are
// added only when both files stand there and differ.
GameChanges prepareGame(Platform& platform, const RebuiltGameFile& r, size_t index, const std::string& program,
                        std::vector<ExportRun>& runs) {
    // The early returns below set the note and hand back g through the comma operator. They leave
    // compared false and add no runs, so compareAll passes over such an entry.
    GameChanges g;
    g.file = &r;
    // Checked first because the name becomes a folder below the work folder and a part of the
    // page's links.
    if (!isPlainName(r.game)) return g.note = "Not compared: not a plain file name.", g;
    const HostEntry now = hostEntry(r.newHost);
    if (now.kind != EntryKind::File) return g.note = "Not compared: the rebuilt file is not there.", g;
    if (r.olderHost.empty()) return g.note = "New: there was no older file to compare with (" + bytesText(now.size) + ").", g;
    const HostEntry older = hostEntry(r.olderHost);
    if (older.kind != EntryKind::File) return g.note = "Not compared: the copy of the older file is not there.", g;
    // The sizes are compared first, so the two files are read only when they could be the same.
    if (older.size == now.size && sameFiles(r.olderHost, r.newHost))
        return g.note = "The same " + bytesText(now.size) + " as before.", g;
    g.note = older.size == now.size ? "The same size as before (" + bytesText(now.size) + "), other bytes."
                                    : bytesText(older.size) + " before, " + bytesText(now.size) + " after.";
    BatchPlan plan = planExportAll({{r.game, now.size}});
    // These pointers lead into plan.jobs, so plan must stay alive and unchanged until the runs are
    // built below.
    std::vector<const Job*> jobs;
    for (const Job& j : plan.jobs)
        if (!j.kind->after) jobs.push_back(&j);  // an export that reads another's output is left out
    if (jobs.empty()) return g.note += " No export shows what it holds.", g;
    g.compared = true;
    // The first export left in the plan decides whether the file is treated as a level, with its
    // cells compared and its image cropped.
    g.level = jobs.front()->route == Route::LevelMenu;
    const std::string gameDos = std::string(kWorkFolderName) + "/" + r.game;
    platform.fs.makeDirectory(gameDos);
    // Both sides get the same exports in folders of their own, so a file's relative path is the
    // same on each side and can be matched later.
    for (int side = 0; side < 2; ++side) {
        const std::string dir = platform.fs.makeDirectory(gameDos + "/" + kSides[side]);
        const std::string drop = droppedFile(platform, gameDos, r.game, side, side == 0 ? r.olderHost : r.newHost);
        for (const Job* j : jobs) {
            ExportRun run{index, side, j->what, {program, {drop}, dir, {}, j->kind->answers, kExportTimeLimit}, {}};
            // The child works in its side's folder, so this process's current folder is passed to
            // it in the environment.
            run.run.env = {{kJobVariable, "1"}, {kCompanionVariable, platform.fs.cwd()}};
            runs.push_back(std::move(run));
        }
    }
    return g;
}

// ---- Comparing what the exports wrote -----------------------------------------------------------------

// Keeps the pictures that differ (and those only one side has), removes everything else, and notes
// what changed.
void compareExports(HostFs& fs, const std::string& gameHost, GameChanges& g) {
    std::map<std::string, std::string> files[2];  // relative path -> host path
    for (int side = 0; side < 2; ++side)
        for (auto& [path, host] : listHostTree(joinHostPath(gameHost, kSides[side]))) files[side][path] = host;
    // The union of both sides' paths, so files that only one export wrote are seen too. Being a
    // map, it also sorts the pictures on the page by path; the value is unused.
    std::map<std::string, bool> paths;
    for (const auto& side : files)
        for (const auto& f : side) paths[f.first] = true;
    for (const auto& [path, unused] : paths) {
        ChangedFile c;
        c.path = path;
        const std::string* host[2] = {nullptr, nullptr};
        for (int side = 0; side < 2; ++side) {
            auto it = files[side].find(path);
            if (it == files[side].end()) continue;
            host[side] = &it->second;
            c.size[side] = hostEntry(it->second).size;
        }
        // A file missing on one side counts as changed, without opening the other.
        bool differ = !host[0] || !host[1];
        if (!differ) {
            auto a = ByteFile::host(*host[0], HostFile::Mode::Read), b = ByteFile::host(*host[1], HostFile::Mode::Read);
            // Pictures are compared by the colours they show, other files byte by byte, so a
            // picture whose colour table was merely reordered is not listed as changed.
            differ = isBmp(path) ? picturesDiffer(*a, *b) : !sameBytes(*a, *b);
        }
        const bool keep = differ && isBmp(path);
        // Only changed pictures stay on disk, since the page shows them. Other changed files are
        // deleted as well and appear just as names with sizes, which were taken above while the
        // files were still there.
        for (int side = 0; side < 2; ++side) {
            if (!host[side]) continue;
            if (keep) {
                auto f = ByteFile::host(*host[side], HostFile::Mode::Read);
                c.facts[side] = bmpFacts(*f);
            } else {
                fs.removeHostFile(*host[side]);
            }
        }
        if (!differ && isBmp(path)) ++g.samePictures;
        if (differ) (keep ? g.pictures : g.others).push_back(std::move(c));
    }
    // After the removals this leaves only folders that lead to a kept picture.
    pruneEmptyFolders(fs, gameHost);
}

void compareLevels(GameChanges& g) {
    // The cells come from the game files themselves, not from the exported images. If either
    // cannot be read, cells stays unset and the page says so.
    const WholeFile older = readRegularFile(g.file->olderHost, kMaxGameFileBytes);
    const WholeFile now = readRegularFile(g.file->newHost, kMaxGameFileBytes);
    if (older.missing || now.missing || !older.refusal.empty() || !now.refusal.empty()) return;
    g.cells = changedCells(Bytes(older.bytes.begin(), older.bytes.end()), Bytes(now.bytes.begin(), now.bytes.end()));
}

// ---- The page --------------------------------------------------------------------------------------------

const char kChangesStyle[] = R"css(
header{position:static}header p{margin:.2em 0;color:#aaa}
.pair{display:block;margin:.6em 0;padding:.4em;background:#26282b}
.pair figcaption{font-size:.9em;margin-bottom:.3em}
.sides{display:flex;flex-wrap:wrap;gap:1em;align-items:flex-start}
.side{min-width:0;max-width:100%}.side img{display:block;max-width:100%;height:auto}
.side span{display:block;font-size:.8em;color:#aaa}.none{color:#aaa;font-style:italic;padding:1em}
.crop{position:relative;overflow:hidden;max-width:100%}
.side .crop img{position:absolute;max-width:none}
.crop i{position:absolute;box-sizing:border-box;border:2px solid #f0f;pointer-events:none}
.cells{border-collapse:collapse;font-size:.85em}.cells td,.cells th{padding:0 .6em;text-align:left}
.files{font-size:.9em}
)css";

struct Page {
    std::string html;
    // Appends the text as it is, so names and messages must be escaped by the caller first.
    Page& operator<<(const std::string& s) {
        html += s;
        return *this;
    }
};

std::string sourceOf(const GameChanges& g, int side, const std::string& path) {
    // Names the final folder although the files still lie in the work folder while the page is
    // built; the rename at the end makes the links true. The path is encoded for a link first,
    // then escaped for the attribute.
    return htmlEscaped(urlPath(std::string(kChangesFolderName) + "/" + g.file->game + "/" + kSides[side] + "/" + path));
}

std::string tileText(uint16_t word) {
    // The low byte is the tile and the top bit marks a variant: 0x8005 reads "tile 5 (variant)".
    // If other high bits are set, the whole high byte follows, so 0x8105 reads "tile 5 (variant),
    // high byte 129".
    return "tile " + num(word & 0xFF) + ((word & 0x8000) ? " (variant)" : "") +
           ((word & 0x7F00) ? ", high byte " + num(word >> 8) : "");
}

// The changed cells' box, a cell beyond them on each side, in map cells: x0, y0, x1, y1 (inclusive).
std::array<int, 4> cellBox(const std::vector<CellChange>& cells) {
    // Starts inside out so that the first cell sets all four edges. Cells (0, 5) and (3, 7) span
    // 0, 5, 3, 7; widened by one and held to the map this becomes 0, 4, 4, 8 where the map reaches
    // that far. The list must not be empty, which both callers check first.
    std::array<int, 4> b{kMapColumns, kMapRows, -1, -1};
    for (const CellChange& c : cells) b = {std::min(b[0], c.x), std::min(b[1], c.y), std::max(b[2], c.x), std::max(b[3], c.y)};
    return {std::max(b[0] - 1, 0), std::max(b[1] - 1, 0), std::min(b[2] + 1, kMapColumns - 1), std::min(b[3] + 1, kMapRows - 1)};
}

// The level image cut down to its changed cells (marked), when the cut-out is narrow enough to show.
bool levelCrop(Page& p, const GameChanges& g, const ChangedFile& c, int side) {
    // Returning false makes pictureSide show the whole image. The size must be that of a full
    // level image, because the crop's offsets are counted in its cells.
    if (!g.cells || g.cells->empty() || !c.facts[side] || c.facts[side]->width != kLevelImageWidth ||
        c.facts[side]->height != kLevelImageHeight)
        return false;
    const std::array<int, 4> b = cellBox(*g.cells);
    // A cell is 32 pixels and both edges are inside the box, hence the + 1: columns 4 to 8 are 5
    // cells or 160 pixels.
    const int64_t w = (b[2] - b[0] + 1) * 32, h = (b[3] - b[1] + 1) * 32;
    if (w > kMaxCropWidth) return false;
    // Doubled when that still fits: 18 columns are 576 pixels and show as 1152, 19 show at their
    // own 608, and from 38 columns (1216) the crop is refused above.
    const int s = w * 2 <= kMaxCropWidth ? 2 : 1;
    // The full image is placed in a box of the crop's size and pulled left and up by the box's
    // first cell; the style hides what sticks out. Every length takes the same factor s, or the
    // image and the marks would drift apart.
    p << "<div class=\"side\"><div class=\"crop\" style=\"width:" << num(w * s) << "px;height:" << num(h * s)
      << "px\"><img src=\"" << sourceOf(g, side, c.path) << "\" alt=\"" << htmlEscaped(c.path) << " " << kSides[side]
      << "\" loading=\"lazy\" width=\"" << num(kLevelImageWidth * s) << "\" height=\"" << num(kLevelImageHeight * s)
      << "\" style=\"left:-" << num(b[0] * 32 * s) << "px;top:-" << num(b[1] * 32 * s) << "px\">";
    for (size_t i = 0; i < g.cells->size() && i < kMaxCellsListed; ++i) {
        const CellChange& cell = (*g.cells)[i];
        // Marks are placed relative to the crop's corner: at double size a cell one column right
        // of the box's first column starts at 64px.
        p << "<i style=\"left:" << num((cell.x - b[0]) * 32 * s) << "px;top:" << num((cell.y - b[1]) * 32 * s)
          << "px;width:" << num(32 * s) << "px;height:" << num(32 * s) << "px\"></i>";
    }
    p << "</div><span>" << kSides[side] << ", columns " << num(b[0]) << " to " << num(b[2]) << ", rows " << num(b[1]) << " to "
      << num(b[3]) << "</span></div>";
    return true;
}

void pictureSide(Page& p, const GameChanges& g, const ChangedFile& c, int side) {
    // A size of -1 means this side's export did not write the file, so there is no image to link
    // to.
    if (c.size[side] < 0) {
        p << "<div class=\"side none\">none " << kSides[side] << "</div>";
        return;
    }
    if (g.level && levelCrop(p, g, c, side)) return;
    p << "<div class=\"side\"><img src=\"" << sourceOf(g, side, c.path) << "\" alt=\"" << htmlEscaped(c.path) << " "
      << kSides[side] << "\" loading=\"lazy\"";
    // With the size written out the browser keeps the room before a lazily loaded picture arrives;
    // without known facts the picture is left to its own size.
    if (const auto& f = c.facts[side]) {
        const int s = pictureScale(f->width, f->height);
        p << " width=\"" << num(f->width * s) << "\" height=\"" << num(f->height * s) << "\"";
    }
    p << "><span>" << kSides[side] << "</span></div>";
}

std::string pictureSize(const ChangedFile& c) {
    std::string t;
    for (int side = 0; side < 2; ++side)
        if (const auto& f = c.facts[side]) {
            const std::string size = num(f->width) + " x " + num(f->height);
            if (t.find(size) == std::string::npos) t += (t.empty() ? " " : " then ") + size;
        }
    return t;
}

void cellsBlock(Page& p, const GameChanges& g) {
    // The cast to void drops the stream's result so that the line can print and return at once.
    if (!g.cells) return void(p << "<p>Its tile map could not be read to compare the cells.</p>\n");
    if (g.cells->empty()) return void(p << "<p>Every cell of its tile map is as it was.</p>\n");
    const std::array<int, 4> b = cellBox(*g.cells);
    p << "<p>" << num(static_cast<int64_t>(g.cells->size())) << " cell" << (g.cells->size() == 1 ? "" : "s")
      << " of its tile map changed (columns " << num(b[0]) << " to " << num(b[2]) << ", rows " << num(b[1]) << " to " << num(b[3])
      << " with a cell around them).</p>\n<table class=\"cells\"><tr><th>Cell (column, "
         "row)</th><th>Before</th><th>After</th></tr>\n";
    // The count above covers all changed cells, but the table stops at the limit: with 250 changes
    // it lists 200 and adds "and 50 more."
    for (size_t i = 0; i < g.cells->size() && i < kMaxCellsListed; ++i) {
        const CellChange& c = (*g.cells)[i];
        p << "<tr><td>" << num(c.x) << ", " << num(c.y) << "</td><td>" << tileText(c.before) << "</td><td>" << tileText(c.after)
          << "</td></tr>\n";
    }
    p << "</table>\n";
    if (g.cells->size() > kMaxCellsListed)
        p << "<p>and " << num(static_cast<int64_t>(g.cells->size() - kMaxCellsListed)) << " more.</p>\n";
}

std::string sizesText(const ChangedFile& c) {
    // A path comes from at least one side, so the two sizes are never both -1.
    if (c.size[0] < 0) return "new, " + bytesText(c.size[1]);
    if (c.size[1] < 0) return "gone (it had " + bytesText(c.size[0]) + ")";
    if (c.size[0] == c.size[1]) return "other bytes, the same " + bytesText(c.size[0]);
    return bytesText(c.size[0]) + " before, " + bytesText(c.size[1]) + " after";
}

void gameSection(Page& p, const GameChanges& g) {
    p << "<section class=\"game\"><h2>" << htmlEscaped(g.file->game) << "</h2>\n<p>" << htmlEscaped(g.note) << "</p>\n";
    for (const std::string& problem : g.problems) p << "<p class=\"bad\">" << htmlEscaped(problem) << "</p>\n";
    // For a level the list of cells comes before the pictures. A level that was not compared skips
    // it, since unset cells would wrongly read as a map that could not be read.
    if (g.level && g.compared) cellsBlock(p, g);
    for (const ChangedFile& c : g.pictures) {
        p << "<figure class=\"pair\"><figcaption>" << htmlEscaped(c.path) << pictureSize(c)
          << "</figcaption><div class=\"sides\">";
        pictureSide(p, g, c, 0);
        pictureSide(p, g, c, 1);
        p << "</div></figure>\n";
    }
    if (!g.others.empty()) {
        p << "<p>Other files of its export that changed:</p><ul class=\"files\">\n";
        for (const ChangedFile& c : g.others) p << "<li>" << htmlEscaped(c.path) << ": " << sizesText(c) << "</li>\n";
        p << "</ul>\n";
    }
    // Left out when neither side's export held a picture, rather than reporting 0 of 0.
    if (g.compared && (!g.pictures.empty() || g.samePictures > 0)) {
        p << "<p>" << num(static_cast<int64_t>(g.pictures.size())) << " picture" << (g.pictures.size() == 1 ? "" : "s")
          << " changed, " << num(g.samePictures) << " as before.</p>\n";
    }
    p << "</section>\n";
}

std::string changesPage(const std::vector<GameChanges>& games) {
    Page p;
    p << pageStart("QORVEX: what the build changed", kChangesStyle) << "<header><h1>What the build changed</h1><p>"
      << num(static_cast<int64_t>(games.size())) << " game file" << (games.size() == 1 ? "" : "s")
      << " rebuilt. Each changed picture of their exports: before on the left, after on the right.</p></header>\n";
    if (games.empty()) p << "<p>No game file was rebuilt.</p>\n";
    // Each rebuilt file gets its section in the order the caller gave, including those that were
    // not compared, whose note says why.
    for (const GameChanges& g : games) gameSection(p, g);
    p << "</body></html>\n";
    return p.html;
}

// ---- The whole page --------------------------------------------------------------------------------------

// Why the page or its folder cannot be replaced, or empty.
std::string refusalOf(const std::string& pageHost, const std::string& folderHost) {
    // An empty result means both may be replaced; otherwise the text completes the sentence "was
    // not written: ...".
    const std::string page = refusalToReplace(pageHost);
    if (!page.empty()) return std::string(kChangesPageName) + " " + page;
    const EntryKind folder = hostEntry(folderHost).kind;
    if (folder == EntryKind::Missing) return {};
    if (folder != EntryKind::Folder)
        return std::string("something that is no folder stands under the name ") + kChangesFolderName;
    // The old folder is later removed with everything in it, so it is taken for an older page's
    // only if the page stands beside it. A folder of that name alone may be the user's own.
    if (hostEntry(pageHost).kind != EntryKind::File)
        return std::string("a folder ") + kChangesFolderName + " with no " + kChangesPageName + " beside it is no older page's";
    return {};
}

std::vector<GameChanges> compareAll(Platform& platform, const std::vector<RebuiltGameFile>& rebuilt, const std::string& program,
                                    const std::string& workHost) {
    std::vector<ExportRun> runs;
    std::vector<GameChanges> games;
    // Every game adds exactly one entry, so i is also its index in games. All runs are gathered
    // before any starts, which keeps the vector fixed while the workers use it.
    for (size_t i = 0; i < rebuilt.size(); ++i) games.push_back(prepareGame(platform, rebuilt[i], i, program, runs));
    runExports(runs);
    for (const ExportRun& r : runs) {
        // A failed export adds a problem to its game, but the comparison still goes on with
        // whatever files it wrote.
        const bool ok = r.end.how == ChildEnd::How::Exited && r.end.status == 0;
        if (!ok)
            games[r.game].problems.push_back(std::string("The export of the ") + (r.side ? "new" : "older") + " file (" + r.what +
                                             ") " + endText(r.end) + ".");
    }
    for (GameChanges& g : games) {
        if (!g.compared) continue;
        const std::string gameHost = joinHostPath(workHost, g.file->game);
        // The renamed copies were needed only as input to the exports. They go now that the runs
        // have ended, so that they do not end up in the page's folder.
        for (const char* side : kSides) removeTree(platform.fs, joinHostPath(gameHost, std::string("copy-") + side));
        compareExports(platform.fs, gameHost, g);
        if (g.level) compareLevels(g);
    }
    return games;
}

}  // namespace

bool picturesDiffer(ByteFile& a, ByteFile& b) {
    // Files with the same bytes need no decoding. When the bytes differ and either file is not in
    // the writer's form, the pictures count as different.
    if (sameBytes(a, b)) return false;
    const std::optional<Picture> pa = writersPicture(a), pb = writersPicture(b);
    if (!pa || !pb || pa->width != pb->width || pa->height != pb->height) return true;
    for (size_t i = 0; i < pa->pixels.size(); ++i) {
        // A colour table entry has 4 bytes, so pixel value 3 looks up bytes 12 to 14. Colours are
        // compared instead of indexes, and the unused fourth byte is ignored.
        const uint8_t* ca = pa->table.data() + 4 * size_t{pa->pixels[i]};
        const uint8_t* cb = pb->table.data() + 4 * size_t{pb->pixels[i]};
        if (ca[0] != cb[0] || ca[1] != cb[1] || ca[2] != cb[2]) return true;
    }
    return false;
}

std::optional<std::vector<CellChange>> changedCells(const Bytes& olderLevel, const Bytes& newLevel) {
    auto tileMap = [](const Bytes& level) -> std::optional<Bytes> {
        // The map starts with a two-byte length, which must be there before it is read; this also
        // keeps the subtraction below from wrapping.
        if (level.size() < static_cast<size_t>(kTileMapOffset) + 2) return std::nullopt;
        const size_t at = static_cast<size_t>(kTileMapOffset);
        // Low byte first: 0x34 followed by 0x12 gives 0x1234, the number of coded bytes that
        // follow.
        const size_t codes = level[at] | size_t{level[at + 1]} << 8;
        if (level.size() - at - 2 < codes) return std::nullopt;
        try {
            Bytes map = decodeRle(level.data() + at + 2, codes).out;
            // Brought to one fixed size, a short map filled with zeros and a long one cut, so the
            // loops below can index both maps without further checks.
            map.resize(static_cast<size_t>(kTileMapBytes), 0);
            return map;
        } catch (const RunError&) {
            return std::nullopt;
        }
    };
    const std::optional<Bytes> a = tileMap(olderLevel), b = tileMap(newLevel);
    if (!a || !b) return std::nullopt;
    std::vector<CellChange> cells;
    for (int x = 0; x < kMapColumns; ++x)
        for (int y = 0; y < kMapRows; ++y) {
            // The map is stored column by column, two bytes a cell: cell (1, 2) starts at byte 2 *
            // (kMapRows + 2). The changes are therefore listed by column, then row.
            const size_t word = 2 * (static_cast<size_t>(kMapRows) * x + y);
            const uint16_t before = static_cast<uint16_t>((*a)[word] | (*a)[word + 1] << 8);
            const uint16_t after = static_cast<uint16_t>((*b)[word] | (*b)[word + 1] << 8);
            if (before != after) cells.push_back({x, y, before, after});
        }
    return cells;
}

int writeChangesPage(Platform& platform, const std::vector<RebuiltGameFile>& rebuilt) {
    return writeChangesPage(platform, rebuilt, ownProgramPath());
}

// Returns 0 when the page is written, or 1 after saying on the console why not. The program given
// is the one each export run starts.
int writeChangesPage(Platform& platform, const std::vector<RebuiltGameFile>& rebuilt, const std::string& program) {
    const std::string pageHost = platform.fs.resolve(kChangesPageName), folderHost = platform.fs.resolve(kChangesFolderName);
    const std::string workHost = platform.fs.resolve(kWorkFolderName);
    const std::string refusal = refusalOf(pageHost, folderHost);
    if (!refusal.empty()) {
        platform.console.write(std::string("The changes page ") + kChangesPageName + " was not written: " + refusal + ".\r\n");
        return 1;
    }
    try {
        // Clears what an interrupted earlier run may have left, so that old files are not taken
        // for exports of this one.
        removeTree(platform.fs, workHost);
        platform.fs.makeDirectory(kWorkFolderName);
        const std::vector<GameChanges> games = compareAll(platform, rebuilt, program, workHost);
        const std::string page = changesPage(games);
        // The older page's folder is touched only now, with all exports compared and the page text
        // ready, so a failure before this point leaves the older page as it was. The old folder
        // must go first to free the name for the rename.
        removeTree(platform.fs, folderHost);
        platform.fs.renameFile(workHost, folderHost);
        writeWholeFile(platform.fs, pageHost, page);
    } catch (const RunError& e) {
        try {
            // Tried separately so that a second failure here does not replace the message of the
            // first.
            removeTree(platform.fs, workHost);
        } catch (const RunError&) {  // what is left of it is said below with the first failure
        }
        platform.console.write(std::string("The changes page ") + kChangesPageName + " could not be written: " + e.what() +
                               "\r\n");
        return 1;
    }
    return 0;
}

}  // namespace qx
