#pragma once
// The in-level font "FONTS.000": the letters the game draws during play (little-endian, no compression).
//
// LevelFontFile
//   0    2    K: number of letters, signed
//   2         K LevelFontLetter records back to back
//
// LevelFontLetter
//   0    2    W4: width in groups of 4 pixels, signed
//   2    2    H: height in pixels, signed
//   4    2    W4 * H, the size of one plane (written by the import, not read by the export)
//   6    2    0 (written by the import, not read by the export)
//   8         planes 0 to 3 in plane-major order, W4 * H bytes each: byte k of plane p is the pixel
//             at column 4 * (k mod W4) + p of row k div W4, rows from the top
//
// The export writes FONTS\LETRnnn.BMP per letter (nnn from 001, more digits from 1000 on); the import
// reads LETR001.BMP onwards, at most 100 of them, until the first missing one.
#include <cstdint>
#include <string>

#include "codecs/bmp_reader.h"

namespace qx {

class RunState;

inline constexpr int64_t kLevelFontCountOffset = 0;
inline constexpr int64_t kLevelFontLettersOffset = 2;
inline constexpr int64_t kLevelLetterHeaderSize = 8;
inline constexpr int kLevelFontImportLetters = 100;      // the most letters an import reads
inline constexpr int64_t kLevelLetterMaxPixels = 32767;  // width * height, and height, an import takes
inline constexpr BitmapBounds kLetterBounds{kLevelLetterMaxPixels, kLevelLetterMaxPixels, kLevelLetterMaxPixels};
inline constexpr char kLevelFontFolder[] = "FONTS";
inline constexpr char kLevelFontFile[] = "FONTS.000";

// "LETR" + the letter number in three digits (all its digits from 1000 on) + ".BMP".
std::string levelLetterName(int64_t letter);

void exportLevelFont(RunState& st);
void importLevelFont(RunState& st);

}  // namespace qx
