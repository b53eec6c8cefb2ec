#pragma once
// Game palettes (768 bytes of 6-bit red, green, blue) as BMP colour tables; the files a palette is read
// from and the question that picks one; the palette an import reads a set of pictures that store none
// against; a picture that gives its game file's palette keeping that palette's order; and the palette
// files editors load, written beside an export's pictures.
#include <optional>
#include <string>
#include <vector>

#include "codecs/bmp_reader.h"
#include "run/byte_file.h"

namespace qx {

class RunState;

// The first 768 bytes of RleOut become the current BmpPalette and leave RleOut. `from` names the file
// the palette came from in the failure of a value above 63.
void buildBmpPalette(RunState& st, const std::string& from = "");
// Asks which file to take the palette from and makes its palette current; reopens InputPath in slot 1.
void askPaletteFile(RunState& st, const std::string& defaultName, int blocksToSkip, const std::string& description);
// The palette question of an export: its two lines and the answer, the default for an empty one.
std::string askPaletteName(RunState& st, const std::string& defaultName, const std::string& description);

// Whether the file is a palette text an editor loads (GIMP's or JASC's), which is never a game palette.
bool isEditorPalette(RunState& st, const std::string& name);
// The palette a file gives: its bytes when it is 768 bytes long, else the block after `blocksToSkip`
// blocks of it (a game file such as BLOCKS.000). Nothing for a missing or empty file or an editor's
// palette. A block shorter than a palette stops the run ("Palette length error!"); a value above 63
// or codes that do not decode fail naming the file. Slot 6 is used and closed.
std::optional<Bytes> readPaletteFile(RunState& st, const std::string& name, int blocksToSkip);
// The palette an older game file holds, which a run only prefers: the block after `blocksToSkip`
// blocks from offset `from` when it decodes to exactly a palette; nothing for a missing file or one
// whose palette cannot be read.
std::optional<Bytes> olderPalette(RunState& st, const std::string& name, int blocksToSkip, int64_t from = 0);
// A palette as it stands in a file, `at` bytes in; nothing when the file does not hold it or a value
// lies above 63.
std::optional<Bytes> olderRawPalette(RunState& st, const std::string& name, int64_t at);

// The palette file an import's set of pictures is drawn with in the game, as its export found it.
struct SetPalette {
    std::string file;              // the file asked for (found or not)
    std::optional<Bytes> palette;  // its palette, when it is at hand
};
// The export's palette question, asked by the import: the palette of the file named, if there is one.
SetPalette askSetPalette(RunState& st, const std::string& defaultName, int blocksToSkip, const std::string& description);
// The palette a set of pictures that store none is read against: the game's, when found; else the
// table most of the set's 8-bit pictures have (`tables`), said in a line naming `pictures`; else
// NoPalette.
ColourTarget setTarget(RunState& st, const SetPalette& game, const std::vector<Bytes>& tables, const std::string& pictures);

// A picture that gives its game file's palette, open in the slot in the writer's form, against
// `older`, the palette that game file holds now: when every colour of its table is one of the older
// palette's (another order, or some of them), its pixels are put onto the older entries and its table
// becomes the older palette.
enum class PaletteOrder { Kept, Changed, NoOlder };
PaletteOrder keepPaletteOrder(RunState& st, int slot, const std::optional<Bytes>& older);
// After a palette changed: one line naming the game files of the current folder (of `drawnWith`)
// that draw with it too; nothing when none is there.
void notePaletteChange(RunState& st, const std::string& gameFile, const std::vector<std::string>& drawnWith);

// The current colour table as the palette files editors load, in the current folder: stem.GPL (a
// GIMP palette, which Krita and Inkscape read too) and stem.PAL (a JASC palette: GrafX2, Aseprite,
// Paint Shop Pro). Each colour is the table's value. Slot 5 is used and closed.
void writePaletteFiles(RunState& st, const std::string& stem);

}  // namespace qx
