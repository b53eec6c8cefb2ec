/*
 * Reads game palettes from files, turns them into BMP colour tables and writes them out for
 * editors. An export asks for a file and makes its palette the current BmpPalette. An import asks
 * the same question through askSetPalette, and setTarget then chooses between that palette and the
 * commonest table of the pictures. keepPaletteOrder renumbers a picture to match the palette a
 * game file already holds. Reading goes through slot 6 and writing through slot 5, so neither may
 * hold another open file when these functions are called.
 */
#include "codecs/palette.h"

#include <algorithm>

#include "codecs/bmp.h"
#include "codecs/bmp_reader.h"
#include "codecs/colour_map.h"
#include "codecs/rle.h"
#include "platform/failure.h"
#include "run/file_errors.h"
#include "run/state.h"

namespace qx {

namespace {

constexpr int kPaletteSlot = 6;     // a palette file being read
constexpr int kPaletteOutSlot = 5;  // a palette file being written

// Reads the first 768 bytes without a length check, so callers test the size first. The limit
// matters because channels are later multiplied by 4 into a byte: 63 gives 252, but 64 would give
// 256 and wrap to 0.
void checkPaletteValues(const Bytes& palette, const std::string& from) {
    for (size_t i = 0; i < static_cast<size_t>(kVgaPaletteSize); ++i)
        if (palette[i] > 63) failConversion(from.empty() ? "palette value above 63" : "palette value above 63 in " + from);
}

}  // namespace

void buildBmpPalette(RunState& st, const std::string& from) {
    if (st.RleOut.size() < static_cast<size_t>(kVgaPaletteSize)) stopConversion(st, OpenFiles::Drop, {}, "Palette length error!");
    checkPaletteValues(st.RleOut, from);
    Bytes table(static_cast<size_t>(kBmpTableSize));
    for (size_t e = 0; e < 256; ++e) {
        const uint8_t* rgb = st.RleOut.data() + 3 * e;
        table[4 * e + 0] = static_cast<uint8_t>(rgb[2] * 4);
        table[4 * e + 1] = static_cast<uint8_t>(rgb[1] * 4);
        table[4 * e + 2] = static_cast<uint8_t>(rgb[0] * 4);
        table[4 * e + 3] = 0;
    }
    // What follows the palette in the block stays for the caller: of 1000 decoded bytes, 232
    // remain.
    st.RleOut.erase(st.RleOut.begin(), st.RleOut.begin() + kVgaPaletteSize);
    st.BmpPalette = std::move(table);
}

std::string askPaletteName(RunState& st, const std::string& defaultName, const std::string& description) {
    // Closing comes before the question, which is why askPaletteFile has to open the input again
    // afterwards.
    st.closeAll();
    st.con.line("Please input name of " + description + " file to use for palette;");
    st.con.line("If none, " + defaultName + " will be used instead.");
    std::string name = st.con.ask("");
    return name.empty() ? defaultName : name;
}

void askPaletteFile(RunState& st, const std::string& defaultName, int blocksToSkip, const std::string& description) {
    const std::string name = askPaletteName(st, defaultName, description);
    // This stop and the next cover the cases in which readPaletteFile gives nothing, so the result
    // dereferenced below holds a palette.
    if (!st.hasContent(name)) stopConversion(st, OpenFiles::Close, {}, "File not found!");
    if (isEditorPalette(st, name))
        stopConversion(st, OpenFiles::Close, {"File " + name + " is a palette for editors, not a game file!"}, "");
    // RleOut is replaced by exactly 768 bytes, and buildBmpPalette takes them all out again, so it
    // ends up empty.
    st.RleOut = *readPaletteFile(st, name, blocksToSkip);
    buildBmpPalette(st, name);
    st.closeAll();
    openBitmap(st, kGameSlot, st.InputPath);
    // ReadPos counts from 1, so this is the first byte of the reopened input.
    st.ReadPos = 1;
}

bool isEditorPalette(RunState& st, const std::string& name) {
    if (!st.openExisting(kPaletteSlot, name)) return false;
    // 12 bytes are enough for the longer marker, "GIMP Palette"; rfind from position 0 matches at
    // the start of the text only.
    const Bytes head = st.slot(kPaletteSlot).read(0, 12);
    st.close(kPaletteSlot);
    const std::string text(head.begin(), head.end());
    return text.rfind("JASC-PAL", 0) == 0 || text.rfind("GIMP Palette", 0) == 0;
}

std::optional<Bytes> readPaletteFile(RunState& st, const std::string& name, int blocksToSkip) {
    if (!st.hasContent(name) || isEditorPalette(st, name)) return std::nullopt;
    // isEditorPalette has used slot 6 for the same file and closed it, so it is opened afresh
    // here.
    st.openExisting(kPaletteSlot, name);
    ByteFile& f = st.slot(kPaletteSlot);
    Bytes palette;
    // The length alone decides: exactly 768 bytes are taken as raw values, while any other size is
    // walked as length-prefixed blocks.
    if (f.length() == kVgaPaletteSize) {
        palette = f.read(0, kVgaPaletteSize);
    } else {
        int64_t at = 0;  // the blocks before it are stepped over by their length words
        // A length word does not count its own 2 bytes: if the first block has 10 code bytes, the
        // next word is at offset 12.
        for (int i = 0; i < blocksToSkip; ++i) at += 2 + f.u16At(at);
        const Bytes codes = f.read(at + 2, f.u16At(at));
        try {
            palette = decodeRle(codes.data(), codes.size()).out;
        } catch (const RunError& e) {
            // A decoding failure does not name the file, so it is raised again with the name
            // added; other kinds of failure pass through unchanged.
            if (e.kind() != FailureKind::Other) throw;
            failConversion(std::string(e.what()) + " in " + name);
        }
    }
    st.close(kPaletteSlot);
    if (palette.size() < static_cast<size_t>(kVgaPaletteSize)) stopConversion(st, OpenFiles::Drop, {}, "Palette length error!");
    // A block may decode to more than a palette, and the surplus is cut off here, unlike in
    // olderPalette, which refuses such a block.
    palette.resize(static_cast<size_t>(kVgaPaletteSize));
    checkPaletteValues(palette, name);
    return palette;
}

std::optional<Bytes> olderPalette(RunState& st, const std::string& name, int blocksToSkip, int64_t from) {
    if (!st.hasContent(name) || isEditorPalette(st, name)) return std::nullopt;
    st.openExisting(kPaletteSlot, name);
    ByteFile& f = st.slot(kPaletteSlot);
    int64_t at = from;
    for (int i = 0; i < blocksToSkip; ++i) at += 2 + f.u16At(at);
    const Bytes codes = f.read(at + 2, f.u16At(at));
    // Closed before decoding, so that each way out below leaves slot 6 free.
    st.close(kPaletteSlot);
    try {
        Bytes palette = decodeRle(codes.data(), codes.size()).out;
        // A wrong size, a value above 63 or codes that do not decode give nothing instead of
        // stopping the run, because this palette is a preference and not a requirement.
        if (palette.size() != static_cast<size_t>(kVgaPaletteSize)) return std::nullopt;
        if (std::any_of(palette.begin(), palette.end(), [](uint8_t v) { return v > 63; })) return std::nullopt;
        return palette;
    } catch (const RunError& e) {
        if (e.kind() != FailureKind::Other) throw;
        return std::nullopt;
    }
}

std::optional<Bytes> olderRawPalette(RunState& st, const std::string& name, int64_t at) {
    if (!st.openExisting(kPaletteSlot, name)) return std::nullopt;
    ByteFile& f = st.slot(kPaletteSlot);
    std::optional<Bytes> palette;
    // The range is tested before reading, and the slot is closed whether or not the palette was
    // there.
    if (at >= 0 && f.holds(at, kVgaPaletteSize)) palette = f.read(at, kVgaPaletteSize);
    st.close(kPaletteSlot);
    if (palette && std::any_of(palette->begin(), palette->end(), [](uint8_t v) { return v > 63; })) return std::nullopt;
    return palette;
}

SetPalette askSetPalette(RunState& st, const std::string& defaultName, int blocksToSkip, const std::string& description) {
    SetPalette p;
    p.file = askPaletteName(st, defaultName, description);
    p.palette = readPaletteFile(st, p.file, blocksToSkip);
    return p;
}

ColourTarget setTarget(RunState& st, const SetPalette& game, const std::vector<Bytes>& tables, const std::string& pictures) {
    if (game.palette) return ColourTarget::of(game.palette, "the palette of " + game.file);
    // An editor's file and a missing one both arrive here as an empty palette, so the file is
    // looked at again to word the message.
    const bool editors = isEditorPalette(st, game.file);
    st.con.line((editors ? game.file + " is a palette for editors, not a game file" : "No palette file " + game.file) + ": " +
                pictures + " are read against the colour table most of them have.");
    return ColourTarget::of(commonPalette(tables), "the palette " + pictures + " share");
}

PaletteOrder keepPaletteOrder(RunState& st, int slot, const std::optional<Bytes>& older) {
    ByteFile& f = st.slot(slot);
    if (!older || !writersForm(f)) return PaletteOrder::NoOlder;
    // The sizes are read as signed, so a stored 0xFFFFFFFF becomes -1 and is turned away below
    // along with zero.
    const int64_t width = static_cast<int32_t>(f.u32At(kBmpWidthField));
    const int64_t rows = static_cast<int32_t>(f.u32At(kBmpHeightField));
    const int64_t stride = bmpStride(width), length = kBmpHeaderSize + stride * rows;
    if (width <= 0 || rows <= 0 || !f.holds(0, length)) return PaletteOrder::NoOlder;
    // The work is done on a copy. Returning Changed therefore leaves the picture in the slot as it
    // was, even if mapRows had already renumbered some pixels.
    Bytes form = f.read(0, length);
    const Bytes own = paletteFromTable(form.data() + kBmpPaletteOffset);
    // Compared after the division by 4, so table values 252 and 255 count as equal; the picture
    // then keeps its table bytes untouched.
    if (own == *older) return PaletteOrder::Kept;
    uint8_t* pixels = form.data() + kBmpHeaderSize;
    if (!coloursWithin(own, usedEntries(pixels, width, rows, stride), *older)) return PaletteOrder::Changed;
    // mapRows returns a value only for a fault, so a result here means that some pixel found no
    // entry.
    if (mapRows(pixels, width, rows, stride, entryMap(own, *older))) return PaletteOrder::Changed;
    // The pixels now carry the older palette's numbers, so the table has to follow or they would
    // show other colours. Red, green, blue goes back to blue, green, red, times 4.
    for (size_t e = 0; e < 256; ++e) {
        uint8_t* entry = form.data() + kBmpPaletteOffset + 4 * e;
        entry[0] = static_cast<uint8_t>((*older)[3 * e + 2] * 4);
        entry[1] = static_cast<uint8_t>((*older)[3 * e + 1] * 4);
        entry[2] = static_cast<uint8_t>((*older)[3 * e + 0] * 4);
        entry[3] = 0;
    }
    // The rewritten picture takes the slot's place in memory, so later readers of the slot get the
    // new numbering.
    st.putInSlot(slot, ByteFile::memory(std::move(form)));
    return PaletteOrder::Kept;
}

void notePaletteChange(RunState& st, const std::string& gameFile, const std::vector<std::string>& drawnWith) {
    std::string present;
    for (const std::string& name : drawnWith)
        if (st.hasContent(name)) present += (present.empty() ? "" : ", ") + name;
    if (!present.empty()) st.con.line("The palette of " + gameFile + " changes; " + present + " draw with it too.");
}

void writePaletteFiles(RunState& st, const std::string& stem) {
    const Bytes& table = st.BmpPalette;
    std::string gimp = "GIMP Palette\nName: " + stem + "\nColumns: 16\n#\n";
    std::string jasc = "JASC-PAL\r\n0100\r\n256\r\n";
    for (size_t e = 0; e < 256; ++e) {
        const std::string r = std::to_string(table[4 * e + 2]), g = std::to_string(table[4 * e + 1]),
                          b = std::to_string(table[4 * e + 0]);
        // A byte has at most 3 digits, so the subtraction cannot go below 0; 8 becomes two spaces
        // and "8".
        auto padded = [](const std::string& v) { return std::string(3 - v.size(), ' ') + v; };
        gimp += padded(r) + " " + padded(g) + " " + padded(b) + "\tIndex " + std::to_string(e) + "\n";
        jasc += r + " " + g + " " + b + "\r\n";
    }
    // The pairs hold pointers to spare copying the texts. Slot 5 is closed at the end of each pass
    // because the next file is opened in it.
    for (const auto& [name, text] : {std::pair{stem + ".GPL", &gimp}, std::pair{stem + ".PAL", &jasc}}) {
        ByteFile& out = st.createAndOpen(name, kPaletteOutSlot);
        out.write(0, reinterpret_cast<const uint8_t*>(text->data()), static_cast<int64_t>(text->size()));
        st.close(kPaletteOutSlot);
    }
}

}  // namespace qx
