// Bonus 3D sprites and glyphs: every record of BONUS.000 as a bitmap (a placeholder text for an empty
// slot), and BONUS.000 built again from them. The export checks each record against the file before it
// draws it; the import refuses a bitmap whose record fields would not hold it.
#include "bonus/bonus_sprites.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/bmp_reader.h"
#include "codecs/colour_map.h"
#include "codecs/bmp_writer.h"
#include "codecs/palette.h"
#include "codecs/planar.h"
#include "run/le.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"

namespace qx {

namespace {

constexpr char kPlaceholder[] = "This is a placeholder file. There is no sprite here.'\r\n";
constexpr int64_t kMaxField = 0xFFFF;   // an unsigned 16-bit length
constexpr int64_t kMaxSigned = 0x7FFF;  // a width or height the export reads back as positive

std::string recordName(const char* kind, int64_t number) { return std::string(kind) + "-" + zeroPadded(number, 2); }

[[noreturn]] void stopAtRecord(RunState& st, const std::string& record, const char* reason) {
    stopConversion(st, OpenFiles::Close, {"Critical error with " + record + "!", reason});
}

constexpr const char* kPastTheEnd = "Record reaches past the end of the file!";
constexpr const char* kBadSize = "Record has a height of 0 or below or a negative width!";
constexpr const char* kTooLittleData = "Record describes more pixels than its data holds!";

// Reads the bytes of a record's body, or stops when the file ends before them.
Bytes recordBytes(RunState& st, const std::string& record, int64_t at, int64_t n) {
    ByteFile& f = st.slot(kGameSlot);
    if (!f.holds(at, n)) stopAtRecord(st, record, kPastTheEnd);
    return f.read(at, n);
}

// One sprite record at `at`; returns where the next record starts.
int64_t exportSprite(RunState& st, int64_t at, int64_t number) {
    const std::string record = recordName("3DSPR", number);
    const Bytes head = recordBytes(st, record, at, kBonusRecordHeader);
    const int64_t a = static_cast<int16_t>(getU16(head.data())), height = static_cast<int16_t>(getU16(head.data() + 2));
    const int64_t planeSize = getU16(head.data() + 4), m = getU16(head.data() + 6);
    const int64_t body = at + kBonusRecordHeader;

    if (((4 * a) & 0xFFFF) == 0) {  // an empty slot
        ByteFile& text = st.createAndOpen(record + ".TXT", kOutSlot);
        text.write(0, reinterpret_cast<const uint8_t*>(kPlaceholder), static_cast<int64_t>(std::strlen(kPlaceholder)));
        st.close(kOutSlot);
        return body;
    }
    if (a < 0 || height <= 0) stopAtRecord(st, record, kBadSize);
    if (planeSize == kLinearMark) {
        if (a * height > m) stopAtRecord(st, record, kTooLittleData);
        Bytes pixels = recordBytes(st, record, body, m);
        pixels.resize(static_cast<size_t>(a * height));
        writeBmpPicture(st, record + ".BMP", a, height, pixels);
        return body + m;
    }

    // Masked: group g shows four 0 pixels, or the next byte of each plane when its mask byte is set.
    const int64_t groups = a * height;
    if (groups > m) stopAtRecord(st, record, kTooLittleData);
    const Bytes data = recordBytes(st, record, body, m + 4 * planeSize);
    const Bytes present = fromPlaneMajor(data.data() + m, planeSize, planeSize);
    Bytes pixels(static_cast<size_t>(4 * groups), 0);
    int64_t next = 0;
    for (int64_t g = 0; g < groups; ++g) {
        if (data[static_cast<size_t>(g)] == 0) continue;
        if (next >= planeSize) stopAtRecord(st, record, kTooLittleData);
        std::memcpy(pixels.data() + 4 * g, present.data() + 4 * next++, 4);
    }
    writeBmpPicture(st, record + ".BMP", 4 * a, height, pixels);
    return body + m + 4 * planeSize;
}

int64_t exportGlyph(RunState& st, int64_t at, int64_t number) {
    const std::string record = recordName("3DFNT", number);
    const Bytes head = recordBytes(st, record, at, kBonusRecordHeader);
    const int64_t width = static_cast<int16_t>(getU16(head.data())), height = static_cast<int16_t>(getU16(head.data() + 2));
    const int64_t planeSize = getU16(head.data() + 4);  // the low 16 bits of the 32-bit field
    if (width < 0 || height <= 0) stopAtRecord(st, record, kBadSize);
    const int64_t padded = bmpStride(width);
    if (padded * height > 4 * planeSize) stopAtRecord(st, record, kTooLittleData);
    const Bytes planes = recordBytes(st, record, at + kBonusRecordHeader, 4 * planeSize);
    const Bytes rows = fromPlaneMajor(planes.data(), planeSize, padded * height / 4);  // rows of Wp pixels
    Bytes pixels(static_cast<size_t>(width * height));
    for (int64_t y = 0; y < height && width > 0; ++y)
        std::memcpy(pixels.data() + y * width, rows.data() + y * padded, static_cast<size_t>(width));
    writeBmpPicture(st, record + ".BMP", width, height, pixels);
    return at + kBonusRecordHeader + 4 * planeSize;
}

constexpr const char* kTooLarge = " is too large for its record!";
constexpr const char* kNoPixels = " has no pixels!";

// The bitmap's name and what is wrong with it on a line of its own, a pause, the end: the older
// BONUS.000 stays.
[[noreturn]] void refuseBitmap(RunState& st, const std::string& name, const char* reason) {
    stopConversion(st, OpenFiles::Drop, {"", "Bitmap " + name + reason});
}

struct Picture {
    int64_t width, height;
    Bytes rows;  // rows of `stored` pixels each, top row first
};

// The bitmap, its rows `stored` wide: the width rounded up to a multiple of 4 (padding bytes as the
// file holds them) or the width itself.
Picture readBitmap(RunState& st, BitmapSet& set, size_t member, bool padded, const ColourTarget& target) {
    const std::string& name = set.name(member);
    set.open(st, member, kBonusRecordBounds, target);
    ByteFile& bmp = st.slot(kGameSlot);
    if (!is256Colour(bmp)) {  // not 8-bit: the two lines, on a line of their own
        st.con.line();
        requireBmp8(st, bmp, name);
    }
    const int64_t width = static_cast<int32_t>(bmp.u32At(kBmpWidthField));
    const int64_t height = static_cast<int32_t>(bmp.u32At(kBmpHeightField));
    if (width < 0 || height <= 0) refuseBitmap(st, name, kNoPixels);  // a width of 0 is an empty glyph or slot
    if (width > kMaxSigned || height > kMaxSigned) refuseBitmap(st, name, kTooLarge);
    const int64_t stored = padded ? bmpStride(width) : width;
    Picture p{width, height, readBmpRowsTopDown(bmp, stored, height, bmpStride(width))};
    st.close(kGameSlot);
    return p;
}

void appendMaskedSprite(RunState& st, ByteFile& out, BitmapSet& set, size_t member, const ColourTarget& target) {
    const std::string& name = set.name(member);
    const Picture p = readBitmap(st, set, member, true, target);
    const int64_t a = bmpStride(p.width) / 4, groups = a * p.height;
    if (groups > kMaxField) refuseBitmap(st, name, kTooLarge);
    Bytes mask(static_cast<size_t>(groups)), present;
    present.reserve(static_cast<size_t>(4 * groups));
    for (int64_t g = 0; g < groups; ++g) {
        const uint8_t* px = p.rows.data() + 4 * g;
        uint8_t bits = 0;
        for (int j = 0; j < 4; ++j)
            if (px[j] != 0) bits = static_cast<uint8_t>(bits | 1 << j);
        mask[static_cast<size_t>(g)] = bits;
        if (bits != 0) present.insert(present.end(), px, px + 4);
    }
    const int64_t planeSize = static_cast<int64_t>(present.size()) / 4;
    if (planeSize == kLinearMark) refuseBitmap(st, name, kTooLarge);  // would read back as the linear mark
    Bytes record;
    record.reserve(static_cast<size_t>(kBonusRecordHeader + groups) + present.size());
    appendU16(record, static_cast<uint32_t>(a));
    appendU16(record, static_cast<uint32_t>(p.height));
    appendU16(record, static_cast<uint32_t>(planeSize));
    appendU16(record, static_cast<uint32_t>(groups));
    record.insert(record.end(), mask.begin(), mask.end());
    appendPlaneMajor(record, present.data(), static_cast<int64_t>(present.size()));
    out.append(record);
}

void appendLinearSprite(RunState& st, ByteFile& out, BitmapSet& set, size_t member, const ColourTarget& target) {
    const std::string& name = set.name(member);
    const Picture p = readBitmap(st, set, member, false, target);
    if (p.width * p.height > kMaxField) refuseBitmap(st, name, kTooLarge);
    Bytes record;
    record.reserve(static_cast<size_t>(kBonusRecordHeader) + p.rows.size());
    appendU16(record, static_cast<uint32_t>(p.width));
    appendU16(record, static_cast<uint32_t>(p.height));
    appendU16(record, kLinearMark);
    appendU16(record, static_cast<uint32_t>(p.width * p.height));
    record.insert(record.end(), p.rows.begin(), p.rows.end());
    out.append(record);
}

void appendGlyph(RunState& st, ByteFile& out, BitmapSet& set, size_t member, const ColourTarget& target) {
    const std::string& name = set.name(member);
    const Picture p = readBitmap(st, set, member, true, target);
    const int64_t pixels = bmpStride(p.width) * p.height;
    if (pixels / 4 > kMaxField) refuseBitmap(st, name, kTooLarge);  // the export reads 16 bits of its plane length
    Bytes record;
    record.reserve(static_cast<size_t>(kBonusRecordHeader + pixels));
    appendU16(record, static_cast<uint32_t>(p.width));
    appendU16(record, static_cast<uint32_t>(p.height));
    appendU32(record, static_cast<uint32_t>(pixels / 4));
    appendPlaneMajor(record, p.rows.data(), pixels);
    out.append(record);
}

}  // namespace

void exportBonusSprites(RunState& st) {
    askPaletteFile(st, "BONUSY.000", 1, "bonus tile");
    st.con.line("Extracting bonus sprites...");
    st.WorkDir = "BONUS";
    st.enterWorkDir();
    writePaletteFiles(st, st.WorkDir);

    ByteFile& f = st.slot(kGameSlot);
    const int64_t records = f.s16At(0), sprites = f.s16At(2);
    int64_t at = kBonusCountsSize;
    for (int64_t n = 1; n <= sprites; ++n) at = exportSprite(st, at, n);
    for (int64_t n = 1; n <= records - sprites; ++n) at = exportGlyph(st, at, n);
    st.closeAll();
}

void importBonusSprites(RunState& st) {
    // The pictures are drawn with the palette file the export asked for.
    const SetPalette game = askSetPalette(st, "BONUSY.000", 1, "bonus tile");
    ByteFile& out = st.createGameOutput("BONUS.000", kOutSlot);
    out.write(0, Bytes(static_cast<size_t>(kBonusCountsSize), 0));  // the counts, written at the end

    // The sprites end at the first number without a file, the glyphs likewise. A sprite's member of the set, or none for an empty slot (its placeholder text).
    BitmapSet set;
    std::vector<std::optional<size_t>> spriteMembers;
    for (int n = 1; n <= kBonusNumbersPerKind; ++n) {
        const std::string base = st.WorkDir + recordName("3DSPR", n);
        if (set.add(st, base + ".BMP")) {
            spriteMembers.emplace_back(set.size() - 1);
        } else if (st.hasContent(base + ".TXT")) {
            spriteMembers.emplace_back();
        } else {
            break;
        }
    }
    const size_t firstGlyph = set.size();
    for (int n = 1; n <= kBonusNumbersPerKind; ++n)
        if (!set.add(st, st.WorkDir + recordName("3DFNT", n) + ".BMP")) break;
    ColourTarget target = setTarget(st, game, set.tables(), "the bonus sprites");
    st.con.print("Importing 3D bonus sprites...");
    target.lineOpen = true;  // the import's line goes on with the counts

    int sprites = 0;
    for (const std::optional<size_t>& member : spriteMembers) {
        ++sprites;
        if (member) {
            sprites <= kLastMaskedSprite ? appendMaskedSprite(st, out, set, *member, target)
                                         : appendLinearSprite(st, out, set, *member, target);
        } else {
            Bytes empty;
            for (uint32_t field : {0u, 1u, 0u, 0u}) appendU16(empty, field);  // A, H, P, M
            out.append(empty);
        }
    }
    st.con.print(Console::number(sprites) + "sprites...");

    int glyphs = 0;
    for (size_t member = firstGlyph; member < set.size(); ++member, ++glyphs) appendGlyph(st, out, set, member, target);

    Bytes counts;
    appendU16(counts, static_cast<uint32_t>(sprites + glyphs));
    appendU16(counts, static_cast<uint32_t>(sprites));
    out.write(0, counts);
    st.closeAll();
}

}  // namespace qx
