// In-level font export and import: FONTS.000 to one bitmap per letter in FONTS, and back. The export
// checks every letter against the file's length before drawing it; the import stages FONTS.000, so a
// refused bitmap leaves the older file as it was.
#include <cstring>
#include <string>
#include <vector>

#include "codecs/bmp_reader.h"
#include "codecs/colour_map.h"
#include "codecs/bmp_writer.h"
#include "codecs/palette.h"
#include "codecs/planar.h"
#include "platform/failure.h"
#include "run/le.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "screens_fonts/infont.h"

namespace qx {

namespace {

// Stops the export at a letter that cannot be drawn; the letters already written stay.
[[noreturn]] void stopAtLetter(RunState& st, int64_t letter, const char* reason) {
    stopConversion(
        st, OpenFiles::Close,
        {"Error in font letter" + Console::number(static_cast<double>(letter)) + "(" + levelLetterName(letter) + ")!", reason});
}

// The record of the letter bitmap open in slot 1, appended to the font.
void appendLetter(RunState& st, Bytes& font, int64_t letter, const std::string& name) {
    checkBmp8(st, name);
    ByteFile& bmp = st.slot(kGameSlot);
    const int64_t width = static_cast<int32_t>(bmp.u32At(kBmpWidthField));
    if (width % 4 > 0) {
        stopConversion(st, OpenFiles::Drop, {"Font letter " + levelLetterName(letter) + " is not divisible by 4!"},
                       "Please use only images divisible by 4!");
    }
    const int64_t height = static_cast<int32_t>(bmp.u32At(kBmpHeightField));
    if (width < 0 || height < 0 || height > kLevelLetterMaxPixels || width * height > kLevelLetterMaxPixels)
        failConversion("font letter " + name + " size out of range");
    const int64_t pixels = width * height;
    if (!bmp.holds(kBmpHeaderSize, pixels)) failConversion("font letter bitmap " + name + " shorter than its pixels");

    // The rows follow the colour table bottom row first; the width is a multiple of 4, so unpadded.
    const Bytes fileRows = bmp.read(kBmpHeaderSize, pixels);
    Bytes rows(fileRows.size());
    for (int64_t y = 0; y < height && width > 0; ++y)
        std::memcpy(rows.data() + y * width, fileRows.data() + (height - 1 - y) * width, static_cast<size_t>(width));

    const int64_t planeSize = width / 4 * height;
    appendU16(font, static_cast<uint32_t>(width / 4));
    appendU16(font, static_cast<uint32_t>(height));
    appendU16(font, static_cast<uint32_t>(planeSize));
    appendU16(font, 0);
    appendPlaneMajor(font, rows.data(), pixels);
}

}  // namespace

std::string levelLetterName(int64_t letter) { return "LETR" + zeroPadded(letter, 3) + ".BMP"; }

void exportLevelFont(RunState& st) {
    askPaletteFile(st, "BLOCKS.000", 0, "blocks");
    st.con.line("Extracting in-level font...");
    st.WorkDir = kLevelFontFolder;
    st.enterWorkDir();
    writePaletteFiles(st, kLevelFontFolder);

    ByteFile& f = st.slot(kGameSlot);
    const int64_t count = f.s16At(kLevelFontCountOffset);
    int64_t cursor = kLevelFontLettersOffset;
    for (int64_t letter = 1; letter <= count; ++letter) {
        // A letter must lie wholly inside the file, so a count larger than the file holds stops here.
        if (!f.holds(cursor, kLevelLetterHeaderSize)) stopAtLetter(st, letter, "Its header reaches past the end of the file!");
        const int64_t groupWidth = f.s16At(cursor), height = f.s16At(cursor + 2);
        if (groupWidth < 0 || height < 0) stopAtLetter(st, letter, "Its width or height is below 0!");
        const int64_t planeSize = groupWidth * height;
        if (!f.holds(cursor, kLevelLetterHeaderSize + 4 * planeSize))
            stopAtLetter(st, letter, "Its pixels reach past the end of the file!");
        const Bytes planes = f.read(cursor + kLevelLetterHeaderSize, 4 * planeSize);
        writeBmpPicture(st, levelLetterName(letter), 4 * groupWidth, height, fromPlaneMajor(planes.data(), planeSize, planeSize));
        cursor += kLevelLetterHeaderSize + 4 * planeSize;
    }
    st.closeAll();
}

void importLevelFont(RunState& st) {
    // The letters are drawn with the palette file the export asked for.
    const SetPalette game = askSetPalette(st, "BLOCKS.000", 0, "blocks");
    st.con.line("Importing in-level font...");
    Bytes font;
    appendU16(font, 0);  // the count, set when the list of bitmaps has ended
    BitmapSet set;
    for (int64_t n = 1; n <= kLevelFontImportLetters; ++n)
        if (!set.add(st, st.WorkDir + levelLetterName(n))) break;  // the first missing bitmap ends the list
    const ColourTarget target = setTarget(st, game, set.tables(), "the font's letters");
    const int64_t letters = static_cast<int64_t>(set.size());
    for (int64_t i = 0; i < letters; ++i) {
        set.open(st, static_cast<size_t>(i), kLetterBounds, target);
        appendLetter(st, font, i + 1, set.name(static_cast<size_t>(i)));
        st.close(kGameSlot);
    }
    putU16(font.data() + kLevelFontCountOffset, static_cast<uint32_t>(letters));
    st.createGameOutput(kLevelFontFile, kOutSlot).write(0, font);
    st.closeAll();
}

}  // namespace qx
