// Font export: LIST.TXT with the two spacings and one bitmap per present character, in a folder named
// after the font. Every glyph is checked against what its block decodes to before it is drawn.
#include <string>

#include "codecs/bmp_writer.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "run/le.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "screens_fonts/font.h"

namespace qx {

namespace {

void writeFontList(RunState& st, uint8_t letterSpacing, uint8_t lineSpacing) {
    const std::string text = std::string(kFontListTitle) + "\r\n\r\n" + kLetterSpacingText + Console::number(letterSpacing) +
                             "\r\n" + kLineSpacingText + Console::number(lineSpacing) + "\r\n";
    ByteFile& list = st.createAndOpen(kFontListName, kOutSlot);
    list.write(0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()));
    st.close(kOutSlot);
}

// Stops the export at a glyph that cannot be drawn; the images already written stay.
[[noreturn]] void stopAtCharacter(RunState& st, int64_t record, const char* reason) {
    stopConversion(
        st, OpenFiles::Close,
        {"Error in font character" + Console::number(static_cast<double>(record)) + "(" + fontCharacterName(record) + ")!",
         reason});
}

}  // namespace

std::string fontCharacterName(int64_t record) { return "CHAR" + zeroPadded(record, 3) + ".BMP"; }

void exportFontFile(RunState& st) {
    askPaletteFile(st, "FONT.PAL", 0, "palette\\blocks");
    st.con.line("Exporting font...");
    st.WorkDir = st.FileName.substr(0, st.FileName.size() - 4);  // FONTBIG.0FN: FONTBIG
    st.enterWorkDir();
    writePaletteFiles(st, st.WorkDir);

    ByteFile& font = st.slot(kGameSlot);
    writeFontList(st, font.byteAt(kFontLetterSpacingOffset), font.byteAt(kFontLineSpacingOffset));

    const int64_t length = font.length();
    int64_t cursor = kFontRecordsOffset;
    for (int64_t record = 1; record <= kFontExportRecords && cursor < length; ++record) {
        const uint16_t glyphLength = font.u16At(cursor);
        cursor += 2;
        if (glyphLength == 0) continue;  // an absent character
        st.ReadPos = cursor + 1;
        // The whole glyph stays in memory, however large, so nothing goes to a spill file.
        const DecodedBlock glyph = decodeBlockAtReadPos(st);
        cursor = st.ReadPos - 1;

        const int64_t decoded = static_cast<int64_t>(glyph.out.size());
        if (decoded < kGlyphHeaderSize) stopAtCharacter(st, record, "Its data is too short to hold its size!");
        const int64_t width = static_cast<int16_t>(getU16(glyph.out.data()));
        const int64_t height = static_cast<int16_t>(getU16(glyph.out.data() + 2));
        if (width < 0 || height < 0) stopAtCharacter(st, record, "Its width or height is below 0!");
        if (width * height > decoded - kGlyphHeaderSize)
            stopAtCharacter(st, record, "It describes more pixels than its data holds!");
        const Bytes pixels(glyph.out.begin() + kGlyphHeaderSize, glyph.out.begin() + kGlyphHeaderSize + width * height);
        writeBmpPicture(st, fontCharacterName(record), width, height, pixels);
    }
    st.closeAll();
}

}  // namespace qx
