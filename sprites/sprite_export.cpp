// Sprite export: one bitmap per filled slot, coloured with the level palette of the matching tileset,
// and the offset list. Every record is checked against the file's length before it is drawn.
#include <algorithm>
#include <cstdio>
#include <string>

#include "codecs/bmp_writer.h"
#include "codecs/planar.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"
#include "platform/failure.h"
#include "sprites/sprites.h"

namespace qx {

namespace {

// The tileset whose first block gives the palette: BLOCKS + the sprite file's extension, or
// BLOCKS.<answer> while the answers are three characters long.
std::string findTileset(RunState& st) {
    std::string name = "BLOCKS" + st.FileExt;
    for (;;) {
        if (st.hasContent(name)) break;
        std::string answer = st.con.ask("File " + name + " not found! Please enter blocks extension to use (e.g '000')");
        if (answer.size() != 3) endProgram(kEndError);  // given up: nothing converted
        name = "BLOCKS." + answer;
    }
    return name;
}

// The count: the low byte, except that 00 01 is a full set of 256 slots.
int64_t spriteCount(ByteFile& f) {
    const uint8_t low = f.byteAt(kSpriteCountOffset), high = f.byteAt(kSpriteCountOffset + 1);
    return low == 0 && high == 1 ? kSpriteSlots : low;
}

void writeOffsetList(RunState& st, const std::string& name, int64_t count, const Bytes& h, const Bytes& v) {
    std::string text =
        "Vorn Quillaby 1 Sprite offset list\r\n"
        "Fomrat: [Sprite number] : [H off] , [V off]\r\n"
        "Number of sprites:" +
        Console::number(static_cast<double>(count)) + "\r\n\r\n";
    for (int64_t i = 0; i < count; ++i)
        text += Console::number(static_cast<double>(i + 1)) + ":" + Console::number(h[static_cast<size_t>(i)]) + "," +
                Console::number(v[static_cast<size_t>(i)]) + "\r\n";
    ByteFile& list = st.createAndOpen(name, kOutSlot);
    list.write(0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()));
    st.close(kOutSlot);
}

[[noreturn]] void stopAtSlot(RunState& st, int64_t slot, const char* reason) {
    stopConversion(st, OpenFiles::Close,
                   {"Critical error with sprite" + Console::number(static_cast<double>(slot)) + "!", reason});
}

// The pixels of one record, top row first, or the reason it cannot be drawn.
struct Drawn {
    Bytes pixels;
    const char* fault = nullptr;
};

Drawn drawPlain(const Bytes& body, int64_t groups, int64_t G) { return Drawn{fromPlaneMajor(body.data(), G, groups)}; }

Drawn drawMasked(const Bytes& body, int64_t groups, int64_t G, int64_t R, int64_t N) {
    Drawn d;
    const uint8_t* mask = body.data() + 2 * R;
    // Group g takes the next data group when its mask byte is set; the record may not set more
    // than it has data groups.
    int64_t carrying = 0;
    for (int64_t g = 0; g < groups; ++g) carrying += mask[g] != 0;
    if (carrying > N) {
        d.fault = "Sprite describes more pixels than its data holds!";
        return d;
    }
    d.pixels.assign(static_cast<size_t>(4 * groups), kNoDataColour);
    if (carrying == 0) return d;
    const uint8_t* p0 = mask + G;  // plane k of data group j at p0[k * N + j]
    uint8_t* out = d.pixels.data();
    int64_t j = 0;
    // Masks, not a branch: set and unset groups alternate unpredictably.
    for (int64_t g = 0; g < groups; ++g, out += 4) {
        const int set = mask[g] != 0;
        const auto keep = static_cast<uint8_t>(-set);  // 0xFF for a set group
        const auto none = static_cast<uint8_t>(kNoDataColour & ~keep);
        const int64_t at = std::min(j, N - 1);  // in bounds once every data group is taken
        out[0] = static_cast<uint8_t>((p0[at] & keep) | none);
        out[1] = static_cast<uint8_t>((p0[N + at] & keep) | none);
        out[2] = static_cast<uint8_t>((p0[2 * N + at] & keep) | none);
        out[3] = static_cast<uint8_t>((p0[3 * N + at] & keep) | none);
        j += set;
    }
    return d;
}

// Step 1: the palette, from the first block of the tileset; every file is closed afterwards.
void loadTilesetPalette(RunState& st) {
    const std::string tileset = findTileset(st);
    st.RleOut = *readPaletteFile(st, tileset, 0);
    buildBmpPalette(st, tileset);
    st.closeAll();
}

// What the names of one sprite file's outputs are made of.
struct SpriteSetNames {
    bool mainchar;    // MAINCHAR.000: no offset tables, no list
    std::string ddd;  // the extension's last three characters, for the folder and the list
    std::string set;  // the bitmaps' stem, "SP03" or "MC00"
};

// Step 2: the sprite file open as the game file and its output folder entered (made when missing).
SpriteSetNames enterOutputFolder(RunState& st) {
    SpriteSetNames n;
    n.mainchar = st.FileName == "MAINCHAR.000";
    n.ddd = lastChars(st.FileExt, 3);
    n.set = (st.FilePrefix == "MAI" ? "MC" : "SP") + lastChars(st.FileExt, 2);
    if (!st.openExisting(kGameSlot, st.InputPath)) failConversion("sprite file vanished");
    st.WorkDir = n.mainchar ? "MAINCHAR" : st.FileName.substr(0, st.FileName.size() >= 6 ? st.FileName.size() - 6 : 0) + n.ddd;
    st.enterWorkDir();
    return n;
}

// Step 3: the slot count, confirmed by the user when it is too low for a sprite file.
int64_t confirmedCount(RunState& st, ByteFile& f) {
    const int64_t count = spriteCount(f);
    if (count < kSpriteMinCount) {
        st.con.line("Sprite count error! File may not be a sprite file!");
        std::string answer = st.con.ask("Continue anyway, Y/N");
        if (answer != "y" && answer != "Y") endProgram(kEndError);
    }
    return count;
}

// Step 5: the record of slot i at the cursor drawn into its bitmap; returns the cursor after it.
// An empty slot is two bytes and no bitmap; a record that cannot be drawn stops the export.
int64_t exportSlot(RunState& st, ByteFile& f, const SpriteSetNames& names, int64_t i, int64_t cursor) {
    if (f.holds(cursor, 2) && f.u16At(cursor) == kSpriteNone) return cursor + 2;
    if (!f.holds(cursor, kSpriteHeaderSize)) stopAtSlot(st, i, "Sprite record reaches past the end of the file!");
    const SpriteRecordHeader r{f.s16At(cursor), f.s16At(cursor + 2), f.u16At(cursor + 4), f.u16At(cursor + 6),
                               f.u16At(cursor + 8)};
    if (r.groupWidth <= 0) stopAtSlot(st, i, "Sprite width is 0 or below!");
    const int64_t width = 4 * static_cast<int64_t>(r.groupWidth), height = r.height;
    if (width > kMaxSpriteWidth || height < 0) stopAtSlot(st, i, "Sprite size is out of range!");
    // The picture may not show more groups than the record counts; this also bounds the bitmap.
    const int64_t G = r.groupCount, groups = static_cast<int64_t>(r.groupWidth) * height;
    if (groups > G) stopAtSlot(st, i, "Sprite describes more pixels than its data holds!");
    const std::string name = spriteBitmapName(names.set, i);
    const bool plain = r.dataGroups == kSpriteNone;
    if (plain && r.typeWord != 0) {
        createBmp8(st, width, height, name);  // left with its header and colour table only
        stopAtSlot(st, i, "Sprite compression type unrecognized!");
    }

    const int64_t N = plain ? 0 : r.dataGroups;
    const int64_t R = roundHalfEven(static_cast<float>(4 * G) / static_cast<float>(width));
    const int64_t bodyLength = plain ? 4 * G : 2 * R + G + 4 * N;
    if (!f.holds(cursor, kSpriteHeaderSize + bodyLength)) stopAtSlot(st, i, "Sprite record reaches past the end of the file!");
    const Bytes body = f.read(cursor + kSpriteHeaderSize, bodyLength);
    const Drawn d = plain ? drawPlain(body, groups, G) : drawMasked(body, groups, G, R, N);
    if (d.fault) stopAtSlot(st, i, d.fault);
    writeBmpPicture(st, name, width, height, d.pixels);
    return cursor + kSpriteHeaderSize + bodyLength;
}

}  // namespace

std::string spriteBitmapName(const std::string& set, int64_t slot) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(slot));
    return set + "-" + digits + ".BMP";
}

void exportSprites(RunState& st) {
    st.con.line("Exporting sprite graphics...");
    st.closeAll();
    loadTilesetPalette(st);
    const SpriteSetNames names = enterOutputFolder(st);
    ByteFile& f = st.slot(kGameSlot);
    const int64_t count = confirmedCount(st, f);
    writePaletteFiles(st, names.set);

    // Step 4: the offset list, from the two tables before the records (none for MAINCHAR.000).
    int64_t cursor = kSpriteTablesOffset;
    if (!names.mainchar) {
        writeOffsetList(st, "SLIST" + names.ddd + ".TXT", count, f.read(kSpriteTablesOffset, count),
                        f.read(kSpriteTablesOffset + count, count));
        cursor += 2 * count;
    }
    for (int64_t i = 0; i < count; ++i) cursor = exportSlot(st, f, names, i, cursor);
    st.closeAll();
}

}  // namespace qx
