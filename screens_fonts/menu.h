#pragma once
// The menu file "MENU.000": RLE blocks back to back, no header.
//   main screens          palette, SCR1, SCR2          320 x 200 each (64000 bytes, top row first)
//   second main screens   palette, XMSSCR1, XMSSCR2    optional: both or none
//   difficulty screen     palette, DIFF                320 x 200
//   episode boxes         palette, then 1 to 12 boxes  134 x 110 each (14740 bytes, top row first)
// A palette (768 bytes) serves the pictures of its group. Nothing says whether the second main screens
// are there: without them the sixth block is the episode boxes' palette, 768 bytes decoded. Each image
// row is encoded by itself as a piece of its block.
// The export writes MENU\SCR1.BMP, SCR2.BMP, XMSSCR1.BMP, XMSSCR2.BMP, DIFF.BMP, EP01.BMP ... EP12.BMP;
// the import reads them back from the dropped folder (boxes 1 to 5 and every screen must be there).
#include <cstdint>
#include <string>

namespace qx {

class RunState;

inline constexpr int64_t kScreenWidth = 320;
inline constexpr int64_t kScreenHeight = 200;
inline constexpr int64_t kBoxWidth = 134;
inline constexpr int64_t kBoxHeight = 110;
inline constexpr int kMaxBoxes = 12;
inline constexpr int kRequiredBoxes = 5;           // boxes from 6 on may be missing: the list ends there
inline constexpr int64_t kSecondScreensProbe = 6;  // the block that tells whether the second screens are there
inline constexpr char kMenuFile[] = "MENU.000";

// "EP01.BMP" ... "EP12.BMP".
std::string episodeBoxName(int box);

void exportMenuFile(RunState& st);
void importMenuFile(RunState& st);

}  // namespace qx
