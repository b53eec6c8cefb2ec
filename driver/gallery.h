#pragma once
// The gallery page of a mod folder: INDEX.HTML, one page that shows what --export-all wrote, as it
// stands. A section per game file: its pictures as the exported BMPs themselves (lazy, scaled without
// smoothing), a set of numbered pictures (sprites, font characters, in-level font letters, bonus
// sprites) as one contact sheet with slot numbers and offsets, a level's image with its mask over it
// on a toggle and a link to its Tiled map, a tile sheet with tile numbers, each sound as a player, an
// S3M module's title, length, patterns and samples, every palette as a swatch. Files that failed or
// were skipped are listed with their reason from QORVEX.LOG. The page fetches nothing but the mod
// folder's own files and runs only its own script, so it works opened from disk.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/byte_file.h"

namespace qx {

class RunState;

inline constexpr const char* kGalleryName = "INDEX.HTML";

// --gallery MOD: the command word and its folder; nothing when the tail is no gallery command.
std::optional<std::string> galleryTail(const std::string& tail);

// Writes INDEX.HTML into the folder (a path relative to the run's current folder, '/' or '\'
// separated) through the run's output layer: staged, and named when the run ends normally. Prints
// what it wrote; a folder that is not there is said and ends the run with status 1.
void writeGallery(RunState& st, const std::string& modFolder);

// The same for the current folder, as a run of its own: the end of --export-all. 0, or 1 after
// printing why the page could not be written.
int writeGalleryHere(Platform& platform);

// ---- The pieces of the page, for the tests ----------------------------------------------------------

// Text for HTML, in an element or a quoted attribute.
std::string htmlEscaped(const std::string& text);
// A relative '/' path as a URL path: every byte but letters, digits, '-', '.', '_', '~' and '/'
// percent-encoded, so a name with '#', '?' or '%' still names its file.
std::string urlPath(const std::string& path);

// One job or note of QORVEX.LOG: the game file, the job, and how it ended ("ok", "failed: ...").
struct LoggedJob {
    std::string game, what, status;
};
std::vector<LoggedJob> parseBatchLog(const std::string& text);

// The header of a BMP: its size, and the colour table as a game palette when it is 8-bit.
struct BmpFacts {
    int64_t width = 0, height = 0;
    std::optional<Bytes> palette;  // 768 bytes of 6-bit values
};
std::optional<BmpFacts> bmpFacts(ByteFile& file);

// What the page shows of an S3M module.
struct S3mFacts {
    std::string title;
    int orders = 0;    // the song's length: the orders before the end mark, markers left out
    int patterns = 0;  // the patterns the file holds
    std::vector<std::string> samples;
};
std::optional<S3mFacts> s3mFacts(ByteFile& file);

}  // namespace qx
