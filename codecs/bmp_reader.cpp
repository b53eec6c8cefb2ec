#include "codecs/bmp_reader.h"

#include "codecs/bmp_writer.h"
#include "codecs/colour_map.h"

#include <algorithm>
#include <cstring>

#include "run/file_errors.h"
#include "run/span.h"
#include "run/state.h"
#include "platform/failure.h"

namespace qx {

void refuseNot256Colour(RunState& st, const std::string& why) {
    st.con.line("Bitmap is not 256 color!");
    st.con.line("Please convert it to 8 bit format!");
    st.con.line(why);
    endProgram(kEndError);
}

bool is256Colour(ByteFile& f) {
    if (f.byteAt(kBmpDataOffsetField + 1) != (kBmpHeaderSize >> 8)) return false;
    // A BMP that openBitmap left as it was is no 8-bit picture it could read: another depth or
    // compression, or a colour table shorter than its header declares.
    if (f.byteAt(0) == 'B' && f.byteAt(1) == 'M') return writersForm(f);
    return true;
}

void requireBmp8(RunState& st, ByteFile& bmp, const std::string& name) {
    if (!is256Colour(bmp)) refuseNot256Colour(st, "Bitmap " + name + " is of a depth or compression this import cannot read.");
}

void checkBmp8(RunState& st, const std::string& name, int slot) {
    ByteFile& f = st.slot(slot);
    requireBmp8(st, f, name);
    Bytes table = f.read(kBmpPaletteOffset, 1030);
    st.RleIn.resize(kVgaPaletteSize);
    for (size_t e = 0; e < 256; ++e) {
        st.RleIn[3 * e + 0] = table[4 * e + 2] / 4;  // red
        st.RleIn[3 * e + 1] = table[4 * e + 1] / 4;  // green
        st.RleIn[3 * e + 2] = table[4 * e + 0] / 4;  // blue
    }
}

Bytes readBmpRowsTopDown(ByteFile& bmp, int64_t width, int64_t height, int64_t rowBytes) {
    // A file the reader does not take as a BMP reaches here with the sizes its header fields give:
    // nothing larger than the largest picture the program writes is made of it.
    if (width < 0 || height < 0 || width * height > kMaxBitmapPixels)
        failConversion("bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels: larger than any picture the program reads");
    // No pixels: nothing to read, and a height of two billion rows would take seconds to step through.
    if (width == 0 || height == 0) return {};
    if (rowBytes < 0) rowBytes = bmpStride(width);
    Bytes rows(static_cast<size_t>(std::max<int64_t>(0, width * height)));
    const int64_t length = bmp.length();
    for (int64_t y = 0; y < height; ++y) {  // image row y + 1 from the top starts (y + 1) rows before the end
        const int64_t at = length - (y + 1) * rowBytes;
        if (at >= 0) {
            bmp.read(at, rows.data() + y * width, width);
        } else if (at + width > 0) {
            bmp.read(0, rows.data() + y * width - at, width + at);  // the part of a row the file still holds
        }
    }
    return rows;
}

namespace {

// What the reader takes from a BMP's file and information headers.
struct BmpHeader {
    int64_t dataOffset = 0, infoSize = 0;
    int64_t width = 0, height = 0;  // height below 0: rows stored top row first
    int64_t bpp = 0, compression = 0;
    int64_t colours = 0, entrySize = 4;  // colour table entries declared, bytes per entry
    uint32_t masks[3] = {0, 0, 0};       // red, green, blue of a 16- or 32-bit picture
    int64_t rows() const { return height < 0 ? -height : height; }
    int64_t tableOffset() const { return kBmpFileHeaderSize + infoSize; }
    bool indexed() const { return bpp <= 8; }
    int64_t fileStride() const { return (width * bpp + 31) / 32 * 4; }
};

constexpr int64_t kRle8 = 1;
constexpr int64_t kBitfields = 3;
constexpr int64_t kMaskFields = kBmpFileHeaderSize + kBmpInfoHeaderSize;  // 54: red, green, blue masks

// Step 1: the headers, or nothing when the file is no BMP with a header the reader knows.
std::optional<BmpHeader> readHeader(ByteFile& f) {
    if (f.length() < kBmpFileHeaderSize + kBmpCoreHeaderSize || f.byteAt(0) != 'B' || f.byteAt(1) != 'M') return std::nullopt;
    BmpHeader h;
    h.dataOffset = f.u32At(kBmpDataOffsetField);
    h.infoSize = f.u32At(kBmpInfoSizeField);
    if (h.infoSize == kBmpCoreHeaderSize) {  // the old core header: 16-bit sizes, 3-byte colour entries
        h.width = f.u16At(kBmpCoreWidthField);
        h.height = f.s16At(kBmpCoreHeightField);
        h.bpp = f.u16At(kBmpCoreBitsField);
        h.entrySize = 3;
    } else if (h.infoSize >= kBmpInfoHeaderSize && h.infoSize <= 256) {
        h.width = static_cast<int32_t>(f.u32At(kBmpWidthField));
        h.height = static_cast<int32_t>(f.u32At(kBmpHeightField));
        h.bpp = f.u16At(kBmpBitsField);
        h.compression = f.u32At(kBmpCompressionField);
        h.colours = f.u32At(kBmpColoursUsedField);
    } else {
        return std::nullopt;
    }
    if (h.bpp <= 8) {
        const int64_t most = int64_t{1} << std::clamp<int64_t>(h.bpp, 1, 8);
        if (h.colours <= 0 || h.colours > most) h.colours = most;  // none declared: all of them
    } else {
        h.colours = 0;  // a table beside direct colours is no palette of the picture
    }
    if (h.compression == kBitfields) {
        for (int c = 0; c < 3; ++c) h.masks[c] = f.u32At(kMaskFields + 4 * c);
    } else if (h.bpp == 16) {
        h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
    } else if (h.bpp == 32) {
        h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
    }
    return h;
}

// Step 2: whether the header describes a picture the reader can take: 1, 4 or 8 bits of entries of
// a colour table that stands whole before the pixels (8-bit ones uncompressed or RLE8, always
// bottom-up), or 24 bits, or 16 and 32 bits with their colour masks. A gap before the pixels is allowed.
bool isReadable(const BmpHeader& h) {
    switch (h.bpp) {
    case 1:
    case 4:
        if (h.compression != 0) return false;
        break;
    case 8:
        if (h.compression != 0 && h.compression != kRle8) return false;
        if (h.compression == kRle8 && h.height < 0) return false;
        break;
    case 24:
        if (h.compression != 0) return false;
        break;
    case 16:
    case 32:
        if (h.infoSize == kBmpCoreHeaderSize || (h.compression != 0 && h.compression != kBitfields)) return false;
        if (h.masks[0] == 0 || h.masks[1] == 0 || h.masks[2] == 0) return false;
        if (h.compression == kBitfields && h.infoSize == kBmpInfoHeaderSize) return h.dataOffset >= kMaskFields + 12;
        break;
    default: return false;
    }
    return h.dataOffset >= h.tableOffset() + h.colours * h.entrySize;
}

// The writer's headers, whatever the sizes they give.
bool hasWritersHeaders(const BmpHeader& h) {
    return h.infoSize == kBmpInfoHeaderSize && h.compression == 0 && h.dataOffset == kBmpHeaderSize && h.bpp == 8;
}
bool isWritersLayout(const BmpHeader& h) { return hasWritersHeaders(h) && h.height > 0; }

// The least a run of RLE8 codes needs to reach its last row: an end of line per row, or a delta of
// 4 bytes for up to 255 rows.
int64_t leastRle8Codes(int64_t rows) { return 2 + 4 * ((rows - 1) / 255); }

std::string boundsText(const BitmapBounds& b) {
    const std::string sides = std::to_string(b.maxWidth) + "x" + std::to_string(b.maxHeight);
    if (b.maxWidth * b.maxHeight <= b.maxPixels) return sides;
    const std::string pixels = std::to_string(b.maxPixels) + " pixels";
    return b.maxWidth < b.maxPixels || b.maxHeight < b.maxPixels ? pixels + ", " + sides : pixels;
}

constexpr const char* kCutShort = "is cut short: the file does not hold its whole picture";

// Step 3: why the file cannot give its whole picture within the bounds, or nothing. The size is
// checked before anything is expanded.
std::optional<std::string> pictureFault(ByteFile& f, const BmpHeader& h, const BitmapBounds& bounds) {
    if (h.width > bounds.maxWidth || h.rows() > bounds.maxHeight || h.width * h.rows() > bounds.maxPixels)
        return "is " + std::to_string(h.width) + "x" + std::to_string(h.rows()) + ": larger than this import takes (at most " +
               boundsText(bounds) + ")";
    const int64_t codes = f.length() - h.dataOffset;
    const bool fits = h.compression == kRle8 ? codes >= leastRle8Codes(h.rows()) : codes >= h.fileStride() * h.rows();
    if (!fits) return std::string(kCutShort);
    return std::nullopt;
}

// Step 4: the writer's header and colour table for the picture, pixels all 0.
Bytes startWritersForm(ByteFile& f, const BmpHeader& h) {
    Bytes table(static_cast<size_t>(kBmpTableSize), 0);  // entries past the declared ones are black
    for (int64_t e = 0; e < h.colours; ++e) f.read(h.tableOffset() + e * h.entrySize, table.data() + 4 * e, 3);
    return bmp8Bytes(h.width, h.rows(), table, Bytes());
}

// The file row that holds picture row k as the writer stores it (0: the bottom row).
int64_t storedRow(const BmpHeader& h, int64_t k) { return h.height < 0 ? h.rows() - 1 - k : k; }

// Step 5a: uncompressed rows of entries, each into its place bottom-up; 1- and 4-bit entries are
// spread to a byte each.
void copyRows(ByteFile& f, const BmpHeader& h, Bytes& out) {
    const int64_t stride = bmpStride(h.width), rows = h.rows(), fileStride = h.fileStride();
    Bytes row;
    for (int64_t k = 0; k < rows; ++k) {  // k: row as the file stores it
        uint8_t* to = out.data() + kBmpHeaderSize + storedRow(h, k) * stride;
        if (h.bpp == 8) {
            f.read(h.dataOffset + k * fileStride, to, h.width);
            continue;
        }
        row = f.read(h.dataOffset + k * fileStride, fileStride);
        for (int64_t x = 0; x < h.width; ++x) {
            const int64_t bit = x * h.bpp;
            to[x] = static_cast<uint8_t>(row[static_cast<size_t>(bit / 8)] >> (8 - h.bpp - bit % 8) & ((1 << h.bpp) - 1));
        }
    }
}

// Step 5b: RLE8 codes, straight into the rows; pixels outside the picture are dropped. False when
// the codes end before the picture does (no end of bitmap and rows still to come).
bool decodeRle8(ByteFile& f, const BmpHeader& h, Bytes& out) {
    const int64_t width = h.width, rows = h.rows(), stride = bmpStride(width);
    Span c(f, h.dataOffset, f.length());
    int64_t x = 0, row = 0;  // row 0: the bottom row, the first the file stores
    // How many of n pixels from the cursor land inside the picture, and where the first goes.
    auto inside = [&](int64_t n) { return row < rows && x < width ? std::min(n, width - x) : int64_t{0}; };
    auto at = [&] { return out.data() + kBmpHeaderSize + row * stride + x; };
    while (row < rows) {
        if (!c.has(2)) return false;
        const uint8_t n = c.u8(), v = c.u8();
        if (n > 0) {  // a run of n pixels
            if (const int64_t k = inside(n); k > 0) std::memset(at(), v, static_cast<size_t>(k));
            x += n;
        } else if (v == 0) {  // end of line
            x = 0;
            ++row;
        } else if (v == 1) {  // end of bitmap
            return true;
        } else if (v == 2) {  // delta: right and up
            if (!c.has(2)) return false;
            x += c.u8();
            row += c.u8();
        } else {  // v literal pixels, padded to a whole word
            if (!c.has(v)) return false;
            const int64_t k = inside(v);
            uint8_t* to = k > 0 ? at() : nullptr;
            for (int64_t i = 0; i < k; ++i) to[i] = c.u8();
            c.skip(v - k + (v & 1));
            x += v;
        }
    }
    return true;
}

// A channel of a direct colour as a 6-bit value: scaled to 8 bits, then div 4 like a table value.
uint32_t channel6(uint32_t pixel, uint32_t mask) {
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const uint64_t most = mask >> shift;
    const uint64_t v = (pixel & mask) >> shift;
    return static_cast<uint32_t>((v * 255 + most / 2) / most / 4);
}

// Step 5c: the 6-bit colour of every pixel of a 16-, 24- or 32-bit picture, rows bottom-up.
std::vector<Colour> directColours(ByteFile& f, const BmpHeader& h) {
    const int64_t rows = h.rows(), width = h.width, bytes = h.bpp / 8, fileStride = h.fileStride();
    std::vector<Colour> colours(static_cast<size_t>(width * rows));
    Bytes row;
    for (int64_t k = 0; k < rows; ++k) {
        row = f.read(h.dataOffset + k * fileStride, fileStride);
        Colour* to = colours.data() + storedRow(h, k) * width;
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t* p = row.data() + x * bytes;
            if (bytes == 3) {
                to[x] = packColour(p[2] / 4u, p[1] / 4u, p[0] / 4u);
                continue;
            }
            uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8;
            if (bytes == 4) v |= static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
            to[x] = packColour(channel6(v, h.masks[0]), channel6(v, h.masks[1]), channel6(v, h.masks[2]));
        }
    }
    return colours;
}

enum class Verdict { Raw, WritersForm, Convert };

// A file already in the writer's layout is read as it stands, one that is no BMP the reader takes or
// has no pixels is left for the importers' checks (which refuse it); the others are converted.
Verdict verdictFor(const std::optional<BmpHeader>& h) {
    if (!h || !isReadable(*h) || h->width <= 0 || h->height == 0) return Verdict::Raw;
    return isWritersLayout(*h) ? Verdict::WritersForm : Verdict::Convert;
}

// An indexed picture in the writer's form, or nothing when the codes run out before it ends.
std::optional<Bytes> convertIndexed(ByteFile& f, const BmpHeader& h) {
    Bytes out = startWritersForm(f, h);
    if (h.compression == kRle8) {
        if (!decodeRle8(f, h, out)) return std::nullopt;
    } else {
        copyRows(f, h, out);
    }
    return out;
}

[[noreturn]] void refuseBitmap(RunState& st, const std::string& name, const std::string& fault) {
    stopConversion(st, OpenFiles::Drop, {"Bitmap " + name + " " + fault + "!"}, "Please check and try again");
}

// A refusal's first line starts a line of its own.
void openLine(RunState& st, const ColourTarget& target) {
    if (target.lineOpen) st.con.line();
}

[[noreturn]] void refuseColours(RunState& st, const std::string& name, const ColourTarget& target, const ColourFault& fault) {
    openLine(st, target);
    const size_t near = closestEntry(target.palette, fault.colour);
    stopConversion(
        st, OpenFiles::Drop,
        {"Bitmap " + name + " has colours that are not in " + target.source + "!",
         std::to_string(fault.pixels) + (fault.pixels == 1 ? " pixel is" : " pixels are") + " of such colours, the first at x " +
             std::to_string(fault.x) + ", y " + std::to_string(fault.y) + " (from the top left).",
         "Its colour is " + colourText(fault.colour) + "; the nearest the palette has is entry " + std::to_string(near) + ", " +
             colourText(paletteColour(target.palette, near)) + "."},
        "Please check and try again");
}

// The colour table of a picture in the writer's form as a game palette.
Bytes writersPalette(const Bytes& form) { return paletteFromTable(form.data() + kBmpPaletteOffset); }

void putPalette(Bytes& form, const Bytes& palette) {
    for (size_t e = 0; e < 256; ++e) {
        uint8_t* entry = form.data() + kBmpPaletteOffset + 4 * e;
        entry[0] = static_cast<uint8_t>(palette[3 * e + 2] * 4);
        entry[1] = static_cast<uint8_t>(palette[3 * e + 1] * 4);
        entry[2] = static_cast<uint8_t>(palette[3 * e + 0] * 4);
        entry[3] = 0;
    }
}

// An indexed picture in the writer's form put onto the target's palette (in place). False when it
// was left as it was: it is drawn with its own palette, or its entries already are the target's.
bool mapIndexed(RunState& st, const std::string& name, Bytes& form, int64_t width, int64_t rows, const ColourTarget& target) {
    if (target.kind == ColourTarget::Own) return false;
    if (target.kind == ColourTarget::NoPalette) {
        openLine(st, target);
        refuseNot256Colour(st, "Bitmap " + name + ": no picture of its set is 8-bit to give the set's palette.");
    }
    const Bytes own = writersPalette(form);
    if (own == target.palette) return false;  // the export's own table: nothing to do
    const auto map = entryMap(own, target.palette);
    if (isIdentity(map)) return false;
    if (auto fault = mapRows(form.data() + kBmpHeaderSize, width, rows, bmpStride(width), map)) {
        fault->colour = paletteColour(own, static_cast<size_t>(fault->entry));
        refuseColours(st, name, target, *fault);
    }
    putPalette(form, target.palette);
    return true;
}

// A 16-, 24- or 32-bit picture in the writer's form: entries of the target's palette, or of the
// picture's own colours (in the order of their values) when the target is its own palette.
Bytes convertDirect(RunState& st, const std::string& name, ByteFile& f, const BmpHeader& h, const ColourTarget& target) {
    if (target.kind == ColourTarget::NoPalette) {
        openLine(st, target);
        refuseNot256Colour(st, "Bitmap " + name + " has no colour table, and no picture of its set is 8-bit to give one.");
    }
    const std::vector<Colour> colours = directColours(f, h);
    Bytes palette = target.palette;
    if (target.kind == ColourTarget::Own) {
        std::vector<uint8_t> seen(kColourCount, 0);
        for (Colour c : colours) seen[c] = 1;
        std::vector<Colour> distinct;
        for (Colour c = 0; c < kColourCount; ++c)
            if (seen[c] && distinct.size() <= 256) distinct.push_back(c);
        if (distinct.size() > 256) {
            openLine(st, target);
            refuseNot256Colour(st, "Bitmap " + name + " has more than 256 colours.");
        }
        palette = paletteOfColours(distinct);
    }
    const ColourIndex index(palette);
    Bytes form = bmp8Bytes(h.width, h.rows(), Bytes(static_cast<size_t>(kBmpTableSize), 0), Bytes());
    putPalette(form, palette);
    const int64_t width = h.width, rows = h.rows(), stride = bmpStride(width);
    ColourFault fault;
    for (int64_t y = 0; y < rows; ++y) {  // y from the top
        const int64_t k = rows - 1 - y;
        const Colour* from = colours.data() + k * width;
        uint8_t* to = form.data() + kBmpHeaderSize + k * stride;
        for (int64_t x = 0; x < width; ++x) {
            const int e = index.lowest(from[x]);
            if (e >= 0) {
                to[x] = static_cast<uint8_t>(e);
            } else if (fault.pixels++ == 0) {
                fault.x = x;
                fault.y = y;
                fault.colour = from[x];
            }
        }
    }
    if (fault.pixels > 0) refuseColours(st, name, target, fault);
    return form;
}

}  // namespace

bool writersForm(ByteFile& f) {
    const auto h = readHeader(f);
    return h && hasWritersHeaders(*h);
}

ColourTarget ColourTarget::of(const std::optional<Bytes>& palette, std::string source) {
    ColourTarget t;
    t.kind = palette ? Mapped : NoPalette;
    if (palette) t.palette = *palette;
    t.source = std::move(source);
    return t;
}

bool openBitmap(RunState& st, int slot, const std::string& name, const BitmapBounds& bounds, const ColourTarget& target) {
    if (!st.openExisting(slot, name)) return false;
    readBitmapInSlot(st, slot, name, bounds, target);
    return true;
}

void readBitmapInSlot(RunState& st, int slot, const std::string& name, const BitmapBounds& bounds, const ColourTarget& target) {
    ByteFile& f = st.slot(slot);
    const auto h = readHeader(f);
    const Verdict verdict = verdictFor(h);
    if (verdict == Verdict::Raw) return;
    if (verdict == Verdict::WritersForm) {
        // Already laid out as the importers read it: only a file cut short is refused here.
        const int64_t length = kBmpHeaderSize + bmpStride(h->width) * h->rows();
        if (!f.holds(0, length)) {
            openLine(st, target);
            refuseBitmap(st, name, kCutShort);
        }
        f.endAt(length);  // bytes after the last row are no pixels
        if (target.kind == ColourTarget::Own) return;
        if (target.kind == ColourTarget::Mapped &&
            paletteFromTable(f.read(kBmpPaletteOffset, kBmpTableSize).data()) == target.palette)
            return;
        Bytes form = f.read(0, length);
        if (mapIndexed(st, name, form, h->width, h->rows(), target)) st.putInSlot(slot, ByteFile::memory(std::move(form)));
        return;
    }
    if (auto fault = pictureFault(f, *h, bounds)) {
        openLine(st, target);
        refuseBitmap(st, name, *fault);
    }
    if (!h->indexed()) {
        Bytes form = convertDirect(st, name, f, *h, target);
        st.putInSlot(slot, ByteFile::memory(std::move(form)));
        return;
    }
    std::optional<Bytes> picture = convertIndexed(f, *h);
    if (!picture) {
        openLine(st, target);
        refuseBitmap(st, name, "is cut short: its pixel codes end before its picture");
    }
    mapIndexed(st, name, *picture, h->width, h->rows(), target);
    st.putInSlot(slot, ByteFile::memory(std::move(*picture)));
    return;
}

std::optional<Bytes> bitmapPaletteOf(ByteFile& f) {
    const auto h = readHeader(f);
    if (verdictFor(h) == Verdict::Raw || h->bpp != 8) return std::nullopt;
    const Bytes raw = f.read(h->tableOffset(), h->colours * h->entrySize);
    Bytes table(static_cast<size_t>(kBmpTableSize), 0);
    for (int64_t e = 0; e < h->colours; ++e) std::copy_n(raw.begin() + e * h->entrySize, 3, table.begin() + 4 * e);
    return paletteFromTable(table.data());
}

std::optional<Bytes> bitmapPalette(RunState& st, const std::string& name) {
    if (!st.openExisting(kGameSlot, name)) return std::nullopt;
    std::optional<Bytes> palette = bitmapPaletteOf(st.slot(kGameSlot));
    st.close(kGameSlot);
    return palette;
}

bool BitmapSet::add(RunState& st, const std::string& name) {
    if (!st.openExisting(kGameSlot, name)) return false;
    ByteFile& f = st.slot(kGameSlot);
    const int64_t length = f.length();
    if (length == 0) {  // an empty file counts as missing
        st.close(kGameSlot);
        return false;
    }
    Member m{name, nullptr};
    if (length <= kKeptFileBytes && keptBytes_ + length <= kKeptSetBytes) {
        m.kept = ByteFile::memory(f.read(0, length));
        keptBytes_ += length;
    }
    if (auto table = bitmapPaletteOf(m.kept ? *m.kept : f)) tables_.push_back(std::move(*table));
    st.close(kGameSlot);
    members_.push_back(std::move(m));
    return true;
}

void BitmapSet::open(RunState& st, size_t i, const BitmapBounds& bounds, const ColourTarget& target) {
    Member& m = members_[i];
    if (!m.kept) {
        openBitmap(st, kGameSlot, m.name, bounds, target);
        return;
    }
    st.putInSlot(kGameSlot, std::move(m.kept));
    keptBytes_ -= st.slot(kGameSlot).length();
    readBitmapInSlot(st, kGameSlot, m.name, bounds, target);
}

int64_t bitmapLengthInWriterForm(ByteFile& f) {
    const auto h = readHeader(f);
    if (verdictFor(h) == Verdict::Raw) return f.length();
    return kBmpHeaderSize + bmpStride(h->width) * h->rows();
}

std::optional<Bytes> bmp8InWriterForm(ByteFile& f) {
    const auto h = readHeader(f);
    if (verdictFor(h) != Verdict::Convert || h->bpp != 8 || pictureFault(f, *h, BitmapBounds{})) return std::nullopt;
    return convertIndexed(f, *h);
}

}  // namespace qx
