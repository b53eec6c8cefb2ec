#pragma once
// Font files "*.0FN": the menu and message fonts (little-endian throughout).
//
// FontFile
//   0    18   signature "Vorlack Quembrisol" (no terminator)
//   18   1    0x1A
//   19   1    LetterSpacing, 0..255
//   20   1    LineSpacing, 0..255
//   21   2    0
//   23        character records back to back, record 1 first, to the end of the file:
//             absent:  a 16-bit 0
//             present: a 16-bit glyph length L (not 0), then one RLE block that decodes to the glyph
//
// FontGlyph (the decoded block)
//   0    2    width in pixels, signed
//   2    2    height in pixels, signed
//   4         width * height pixels, top row first, no padding
//
// FontList "LIST.TXT" (CR LF lines): "Vorn 1 font file list:", an empty line,
// "Spacing between font letters:" and "Spacing between font lines:", each with its value as a number
// item. The export writes it and CHARnnn.BMP per present record into a folder named after the font;
// the import reads them back into a font file of 120 records.
#include <cstdint>
#include <string>

#include "codecs/bmp_reader.h"

namespace qx {

class RunState;

inline constexpr char kFontSignature[] = "Vorlack Quembrisol";
inline constexpr uint8_t kFontSignatureEnd = 0x1A;
inline constexpr int64_t kFontLetterSpacingOffset = 19;
inline constexpr int64_t kFontLineSpacingOffset = 20;
inline constexpr int64_t kFontRecordsOffset = 23;
inline constexpr int kFontExportRecords = 255;  // the most records an export reads
inline constexpr int kFontImportRecords = 120;  // the records an import always writes
inline constexpr int64_t kGlyphHeaderSize = 4;
inline constexpr int64_t kGlyphMaxSide = 32767;    // a glyph side must fit its signed 16-bit field
inline constexpr int64_t kGlyphMaxLength = 65535;  // the 16-bit glyph length L
// The largest character picture an import takes: its pixels and size words fit the length L.
inline constexpr BitmapBounds kGlyphBounds{kGlyphMaxSide, kGlyphMaxSide, kGlyphMaxLength - kGlyphHeaderSize};

inline constexpr char kFontListName[] = "LIST.TXT";
inline constexpr char kFontListTitle[] = "Vorn 1 font file list:";
inline constexpr char kLetterSpacingText[] = "Spacing between font letters:";
inline constexpr char kLineSpacingText[] = "Spacing between font lines:";

// "CHAR" + the record number in three digits + ".BMP".
std::string fontCharacterName(int64_t record);

void exportFontFile(RunState& st);
void importFontFile(RunState& st);

}  // namespace qx
