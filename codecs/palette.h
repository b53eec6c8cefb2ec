#pragma once
// Game palettes (768 bytes of 6-bit red, green, blue) as BMP colour tables, and the question that picks
// the file an export takes its palette from.
#include <string>

namespace qx {

class RunState;

// The first 768 bytes of RleOut become the current BmpPalette and leave RleOut.
void buildBmpPalette(RunState& st);
// Asks which file to take the palette from and makes its palette current; reopens InputPath in slot 1.
void askPaletteFile(RunState& st, const std::string& defaultName, int blocksToSkip, const std::string& description);

}  // namespace qx
