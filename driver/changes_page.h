#pragma once
// The changes page of a build: CHANGES.HTML in the game folder, what each rebuilt game file changed,
// so a modder sees it before starting the game. Each game file's older copy and its rebuild are
// exported by this program (child runs, as --export-all runs them) into a folder of their own; the
// pictures whose pixels differ are kept in CHANGES/GAME/before/... and CHANGES/GAME/after/... and
// shown side by side (lazy, scaled without smoothing), a level's changed cells are listed and shown
// cut out of its image, and the other exported files that changed are named with their sizes. The
// page fetches nothing but its own folder's pictures and has no script.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/byte_file.h"

namespace qx {

inline constexpr const char* kChangesPageName = "CHANGES.HTML";
inline constexpr const char* kChangesFolderName = "CHANGES";

// One game file a build replaced.
struct RebuiltGameFile {
    std::string game;       // its name in the current folder (the game folder)
    std::string olderHost;  // a copy of it as it was before the build (host path); empty: it was missing
    std::string newHost;    // the rebuilt file (host path)
};

// Writes CHANGES.HTML and its folder CHANGES into the current folder (the game folder), replacing the
// older page and folder; the exports are runs of program (this program's own file unless given). The
// new folder is made aside (CHANGES.NEW) and put in place only when complete. A CHANGES that is no
// folder of an older page (no CHANGES.HTML beside it) is left alone. 0, or 1 after printing why the
// page could not be written.
int writeChangesPage(Platform& platform, const std::vector<RebuiltGameFile>& rebuilt);
int writeChangesPage(Platform& platform, const std::vector<RebuiltGameFile>& rebuilt, const std::string& program);

// ---- The pieces of the page, for the tests ----------------------------------------------------------

// Whether two BMP files show different pictures: another size, or a pixel of another colour (so a
// colour table in another order with the pixels renumbered to match shows the same). Files of the
// same bytes show the same; a file that is not an 8-bit BMP in the writer's form differs from any
// other bytes.
bool picturesDiffer(ByteFile& a, ByteFile& b);

// A cell of a level's tile map (tiles_levels/level.h) that a rebuild changed: its column and row and
// its 16-bit word before and after (low byte the tile, bit 15 the variant).
struct CellChange {
    int x = 0, y = 0;
    uint16_t before = 0, after = 0;
};
// The cells whose words differ between two level files, column by column; nothing when either file's
// tile map cannot be read.
std::optional<std::vector<CellChange>> changedCells(const Bytes& olderLevel, const Bytes& newLevel);

}  // namespace qx
