// Font import: LIST.TXT and CHAR001.BMP to CHAR120.BMP become a font file of 120 records. The file is
// built in memory and staged, so a refused list line or bitmap leaves the older font file as it was.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/bmp_reader.h"
#include "codecs/colour_map.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "platform/failure.h"
#include "run/le.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "screens_fonts/font.h"

namespace qx {

namespace {

// The font's name: the dropped font folder's, else the name of the folder the list is read from.
std::optional<std::string> fontFileName(const RunState& st) {
    if (!st.FontName.empty()) return st.FontName;
    std::string folder = st.WorkDir;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    folder = folder.substr(folder.rfind('\\') == std::string::npos ? 0 : folder.rfind('\\') + 1);
    if (folder.find(':') != std::string::npos || !isPlainName(folder)) return std::nullopt;
    return folder;
}

// A spacing is the number after "rs:" (letters) or "es:" (lines) where that text does not start the
// line; a later line overrides an earlier one.
void readSpacings(const std::string& name, const Bytes& list, uint8_t& letterSpacing, uint8_t& lineSpacing) {
    int64_t number = 0;
    for (const std::string& line : listLines(list)) {
        ++number;
        uint8_t* spacing = &letterSpacing;
        size_t at = line.find("rs:");
        if (at == std::string::npos || at == 0) {
            spacing = &lineSpacing;
            at = line.find("es:");
            if (at == std::string::npos || at == 0) continue;
        }
        const std::optional<int64_t> value = roundedListValue(listNumber(std::string_view(line).substr(at + 3)));
        if (!value || *value < 0 || *value > 255)
            failConversion(name + " line " + std::to_string(number) + ": a spacing outside 0 to 255");
        *spacing = static_cast<uint8_t>(*value);
    }
}

// The glyph's block; codes past the 16-bit length fail naming the character's bitmap.
Bytes encodeNamed(const Bytes& glyph, const std::string& name) {
    try {
        return encodeRle(glyph);
    } catch (const RunError& e) {
        if (e.kind() != FailureKind::Other) throw;
        failConversion(std::string(e.what()) + " for " + name);
    }
}

// The record of the bitmap open in slot 1: the glyph length, then the glyph's block.
void appendCharacter(RunState& st, Bytes& font, const std::string& name) {
    checkBmp8(st, name);
    ByteFile& bmp = st.slot(kGameSlot);
    const int64_t width = static_cast<int32_t>(bmp.u32At(kBmpWidthField));
    const int64_t height = static_cast<int32_t>(bmp.u32At(kBmpHeightField));
    if (width < 0 || width > kGlyphMaxSide || height > kGlyphMaxSide)
        failConversion("font character " + name + " size out of range");
    const int64_t rows = height > 0 ? height : 0;  // no rows: the glyph is its size header only
    if (kGlyphHeaderSize + width * rows > kGlyphMaxLength) failConversion("font character " + name + " larger than its record");
    if (!bmp.holds(0, rows * bmpStride(width))) failConversion("font character bitmap " + name + " shorter than its pixels");

    Bytes glyph;
    appendU16(glyph, static_cast<uint32_t>(width) & 0xFFFF);
    appendU16(glyph, static_cast<uint32_t>(height) & 0xFFFF);
    const Bytes pixels = readBmpRowsTopDown(bmp, width, rows);
    glyph.insert(glyph.end(), pixels.begin(), pixels.end());
    const Bytes block = encodeNamed(glyph, name);
    appendU16(font, static_cast<uint32_t>(glyph.size()));
    font.insert(font.end(), block.begin(), block.end());
}

}  // namespace

void importFontFile(RunState& st) {
    // The characters are drawn with the palette file the export asked for.
    const SetPalette game = askSetPalette(st, "FONT.PAL", 0, "palette\\blocks");
    st.con.line("Importing font...");
    const std::optional<std::string> name = fontFileName(st);
    if (!name) {
        stopConversion(st, OpenFiles::Drop,
                       {"Cannot tell the font's name from here!", "Please drop the font's folder (such as FONTBIG) instead."});
    }

    const std::string listName = st.WorkDir + kFontListName;
    if (!st.openExisting(kGameSlot, listName)) failConversion("no font list " + listName);
    const Bytes list = st.slot(kGameSlot).read(0, st.slot(kGameSlot).length());
    st.close(kGameSlot);
    uint8_t letterSpacing = 0, lineSpacing = 0;
    readSpacings(listName, list, letterSpacing, lineSpacing);

    Bytes font(static_cast<size_t>(kFontRecordsOffset), 0);  // the signature, its end, the spacings, 0
    std::copy_n(kFontSignature, sizeof kFontSignature - 1, font.begin());
    font[sizeof kFontSignature - 1] = kFontSignatureEnd;
    font[kFontLetterSpacingOffset] = letterSpacing;
    font[kFontLineSpacingOffset] = lineSpacing;
    BitmapSet glyphs;
    std::vector<bool> present;
    for (int64_t record = 1; record <= kFontImportRecords; ++record)
        present.push_back(glyphs.add(st, st.WorkDir + fontCharacterName(record)));
    const ColourTarget target = setTarget(st, game, glyphs.tables(), "the font's characters");
    size_t next = 0;
    for (const bool here : present) {
        if (!here) {
            appendU16(font, 0);  // an absent character
            continue;
        }
        glyphs.open(st, next, kGlyphBounds, target);
        appendCharacter(st, font, glyphs.name(next++));
        st.close(kGameSlot);
    }

    st.createGameOutput(*name + ".0FN", kOutSlot).write(0, font);
    st.closeAll();
}

}  // namespace qx
