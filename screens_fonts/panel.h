#pragma once
// The status panel "PANEL.000" (the level display): exactly one RLE block. Its decoded bytes:
//   0                    320 * 55   the panel picture, rows from the top, 320 bytes each
//   17600 + 1984 * a     1984       ammo picture a (0 to 5), 64 x 31 in row-planar order: per row from the
//                                   top, planes 0 to 3 of 16 bytes each; row pixel x at 16 * (x mod 4) + x div 4
//   17600 + 6 * 1984     132*127+4  tail, not shown; the import writes it as bytes of 31
// The import encodes each panel row and each ammo picture as a piece of its own, then the tail as the
// fixed codes below.
//
// The export writes PANEL\AMMO 0.BMP ... AMMO 5.BMP (64 x 31) and PANEL.BMP (320 x 55); the import reads
// them back.
#include <cstdint>
#include <string>

namespace qx {

class RunState;

inline constexpr int64_t kPanelWidth = 320;
inline constexpr int64_t kPanelHeight = 55;
inline constexpr int64_t kAmmoWidth = 64;
inline constexpr int64_t kAmmoHeight = 31;
inline constexpr int kAmmoPictures = 6;
inline constexpr int64_t kAmmoBytes = kAmmoWidth * kAmmoHeight;     // 1984
inline constexpr int64_t kAmmoOffset = kPanelWidth * kPanelHeight;  // 17600: ammo picture 0
inline constexpr uint8_t kPanelTailByte = 31;
inline constexpr int kPanelTailRuns = 132;  // the tail's codes: 132 runs of 127, 3 literal bytes, the final pair

inline constexpr char kPanelFolder[] = "PANEL";
inline constexpr char kPanelFile[] = "PANEL.000";
inline constexpr char kPanelPicture[] = "PANEL.BMP";

// "AMMO " + the picture's digit + ".BMP".
std::string ammoPictureName(int picture);

void exportPanelFile(RunState& st);
void importPanelFile(RunState& st);

}  // namespace qx
