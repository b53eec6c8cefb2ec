// Tileset export and import: the level palette and the two background palettes become the sheet's
// colour table and the gradient images BACK1-dd.BMP and BACK2-dd.BMP; the tile groups become the
// 320-pixel-wide sheet BLOCKSdd.BMP, a band of 192 rows (6 rows of 10 tiles) per group. The import
// cuts the sheet back into tiles from its bottom band up and stages the rebuilt file.
#include "tiles_levels/tileset.h"

#include <algorithm>

#include "codecs/bmp.h"
#include "codecs/bmp_reader.h"
#include "codecs/bmp_writer.h"
#include "codecs/colour_map.h"
#include "codecs/palette.h"
#include "codecs/rle.h"
#include "platform/failure.h"
#include "run/file_errors.h"
#include "run/state.h"
#include "run/text.h"

namespace qx {

namespace {

std::string gradientStem(int i, const std::string& dd) { return "BACK" + std::to_string(i) + "-" + dd; }
std::string gradientName(int i, const std::string& dd) { return gradientStem(i, dd) + ".BMP"; }

// The next block of the tileset decoded; codes that cannot be decoded fail naming the file.
void decodeTilesetBlock(RunState& st) {
    try {
        decodeRleBlock(st);
    } catch (const RunError& e) {
        if (e.kind() != FailureKind::Other) throw;
        failConversion(std::string(e.what()) + " in " + st.FileName);
    }
}

}  // namespace

bool isGroupMark(ByteFile& f, int64_t pos) { return f.byteAt(pos - 1) == 'o' && f.byteAt(pos) == 'k'; }

int64_t countTileGroups(RunState& st) {
    ByteFile& f = st.slot(kGameSlot);
    const int64_t length = f.length();
    int64_t groups = 0;
    while (st.ReadPos < length - 32) {
        if (isGroupMark(f, st.ReadPos)) {
            ++groups;
            st.ReadPos += 2;
        }
        // A block length, read unsigned like every other block length.
        st.ReadPos += 2 + static_cast<int64_t>(f.u16At(st.ReadPos - 1));
    }
    // A crafted file of marks and empty lengths counts more groups than it holds; the count, and
    // the sheet and lines it drives, grow no further than the file.
    return std::min(groups, length / kMinGroupBytes);
}

void exportTileset(RunState& st) {
    const std::string dd = st.FileExt.substr(2, 2);
    const int64_t groups = countTileGroups(st);
    st.WorkDir = "BLOCKS" + dd;
    st.enterWorkDir();
    st.refuseNamesTaken({gradientName(1, dd), gradientName(2, dd), "BLOCKS" + dd + ".BMP"});
    st.con.line("Extracting" + Console::number(static_cast<double>(kTilesPerGroup * groups)) + " tiles...");

    st.ReadPos = 1;
    decodeTilesetBlock(st);
    Bytes levelPalette = st.RleOut;

    // The gradients: image row y shows colour y across its 32 pixels.
    Bytes gradient(static_cast<size_t>(kGradientWidth * kGradientHeight));
    for (int y = 0; y < kGradientHeight; ++y)
        std::fill_n(gradient.begin() + y * kGradientWidth, kGradientWidth, static_cast<uint8_t>(y));
    for (int i = 1; i <= 2; ++i) {
        decodeTilesetBlock(st);
        buildBmpPalette(st, st.FileName);
        writeBmpPicture(st, gradientName(i, dd), kGradientWidth, kGradientHeight, gradient);
        writePaletteFiles(st, gradientStem(i, dd));
    }

    st.RleOut = levelPalette;
    buildBmpPalette(st, st.FileName);
    writePaletteFiles(st, "BLOCKS" + dd);
    createBmp8(st, kSheetWidth, kGroupRows * groups, "BLOCKS" + dd + ".BMP");
    ByteFile& sheet = st.slot(kOutSlot);
    ByteFile& game = st.slot(kGameSlot);
    const int64_t sheetLength = sheet.length();
    const int64_t length = game.length();

    // One group's band of 192 rows is built in memory, then written as one piece.
    Bytes band(static_cast<size_t>(kSheetWidth * kGroupRows));
    int64_t drawn = 0;
    while (st.ReadPos < length && drawn < groups) {
        bool ok = isGroupMark(game, st.ReadPos);
        st.ReadPos += 2;
        if (!ok) continue;
        std::fill(band.begin(), band.end(), 0);
        for (int k = 0; k < kTilesPerGroup; ++k) {
            decodeTilesetBlock(st);
            const int x = kTileSide * (k % 10), y = kTileSide * (k / 10);  // y from the top of the band
            for (int r = 0; r < kTileSide; ++r) {
                int64_t from = static_cast<int64_t>(r) * kTileSide;
                int64_t have = std::min<int64_t>(kTileSide, static_cast<int64_t>(st.RleOut.size()) - from);
                if (have <= 0) break;
                // The band is stored bottom-up like the file.
                std::copy_n(st.RleOut.begin() + from, have, band.begin() + (kGroupRows - 1 - (y + r)) * kSheetWidth + x);
            }
        }
        // Group g covers sheet rows 192g to 192g + 191 from the top.
        sheet.write(sheetLength - (drawn + 1) * static_cast<int64_t>(band.size()), band);
        ++drawn;
    }
    st.closeAll();
}

namespace {

// The gradients are read in a slot of their own, so the sheet stays open in slot 1.
constexpr int kGradientSlot = 4;

// The game files drawn with the level palette of BLOCKS.0dd besides the tiles.
std::vector<std::string> levelPaletteUsers(const std::string& dd) {
    std::vector<std::string> users{"SPRITES.0" + dd};
    if (dd == "00") users.insert(users.end(), {"MAINCHAR.000", "PANEL.000", "FONTS.000"});
    return users;
}

// The background palette a gradient shows: entry y is the colour of row y's pixels (the colour most
// of them show, the first to reach that count), so painting a row and editing the table both count.
// A picture of another height than the export's 256 rows gives its colour table, as it always did,
// or the older background palette when the table only reorders its colours or leaves some out.
Bytes gradientPalette(RunState& st, const std::string& name, const std::optional<Bytes>& older) {
    openBitmap(st, kGradientSlot, name);
    checkBmp8(st, name, kGradientSlot);
    const Bytes table = st.RleIn;
    ByteFile& bmp = st.slot(kGradientSlot);
    const int64_t width = static_cast<int32_t>(bmp.u32At(kBmpWidthField));
    const int64_t height = static_cast<int32_t>(bmp.u32At(kBmpHeightField));
    if (height != kGradientHeight || width < 1) {
        const Bytes rows = readBmpRowsTopDown(bmp, std::max<int64_t>(width, 0), std::max<int64_t>(height, 0));
        st.close(kGradientSlot);
        const bool within =
            older && width > 0 && height > 0 && coloursWithin(table, usedEntries(rows.data(), width, height, width), *older);
        return within ? *older : table;
    }
    const Bytes rows = readBmpRowsTopDown(bmp, width, height);
    st.close(kGradientSlot);
    Bytes palette(static_cast<size_t>(kVgaPaletteSize));
    for (int64_t y = 0; y < height; ++y) {
        int counts[256] = {};
        uint8_t most = rows[static_cast<size_t>(y * width)];
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t e = rows[static_cast<size_t>(y * width + x)];
            if (++counts[e] > counts[most]) most = e;
        }
        std::copy_n(table.begin() + 3 * most, 3, palette.begin() + 3 * y);
    }
    return palette;
}

}  // namespace

void importTileset(RunState& st) {
    st.con.line("Importing level tiles...");
    const std::string& path = st.InputPath;
    const std::string dd = path.size() >= 6 ? path.substr(path.size() - 6, 2) : std::string();

    // The sheet in slot 1 in the writer's form, where it stays. Its colours only reordered (or some
    // left out), it keeps the order of the level palette there now.
    openBitmap(st, kGameSlot, path, kSheetBounds);
    const std::string game = "BLOCKS.0" + dd;
    const PaletteOrder order = keepPaletteOrder(st, kGameSlot, olderPalette(st, game, 0));
    checkBmp8(st, path);
    const Bytes levelPalette = st.RleIn;
    ByteFile& sheetFile = st.slot(kGameSlot);
    const int64_t width = static_cast<int32_t>(sheetFile.u32At(kBmpWidthField));
    const int64_t height = static_cast<int32_t>(sheetFile.u32At(kBmpHeightField));
    if (width != kSheetWidth || height < kTileSide) {
        stopConversion(st, OpenFiles::Drop,
                       {"The tile sheet must be 320 pixels wide and at least 32 rows high!",
                        "Bitmap " + path + " is " + std::to_string(width) + "x" + std::to_string(height) + "."});
    }

    Bytes background[2];
    for (int i = 1; i <= 2; ++i) {
        std::string name = st.WorkDir + gradientName(i, dd);
        if (st.hasContent(name)) {
            background[i - 1] = gradientPalette(st, name, olderPalette(st, game, i));
        } else {
            st.con.line("Couldn't find " + name + " using default palette...");
            background[i - 1] = Bytes(static_cast<size_t>(kVgaPaletteSize), 32);
        }
    }

    if (order == PaletteOrder::Changed) notePaletteChange(st, game, levelPaletteUsers(dd));
    ByteFile& out = st.createGameOutput(game, kOutSlot);
    out.append(encodeRle(levelPalette));
    out.append(encodeRle(background[0]));
    out.append(encodeRle(background[1]));

    ByteFile& sheet = st.slot(kGameSlot);
    constexpr int64_t kBand = kSheetWidth * kTileSide;  // 32 rows of 320 bytes
    int64_t bandPos = sheet.length() - kBand + 1;
    int64_t groups = 0;
    Bytes tile(kTileBytes);
    Bytes bands;  // a group's six bands, read from the file in one piece
    do {
        out.append(reinterpret_cast<const uint8_t*>("ok"), 2);
        int64_t at[6];  // where each band starts, bottom band first; the top band is read again when the sheet ends
        for (int64_t& a : at) {
            a = bandPos - 1;
            if (bandPos > kBand) bandPos -= kBand;
        }
        bands.resize(static_cast<size_t>(at[0] + kBand - at[5]));
        sheet.read(at[5], bands.data(), static_cast<int64_t>(bands.size()));
        for (const int64_t a : at) {
            const uint8_t* band = bands.data() + (a - at[5]);
            for (int c = 0; c < 10; ++c) {
                for (int h = 0; h < kTileSide; ++h)  // tile row h is file row 31 - h of the band
                    std::copy_n(band + (kTileSide - 1 - h) * kSheetWidth + kTileSide * c, kTileSide,
                                tile.begin() + h * kTileSide);
                out.append(encodeRle(tile));
            }
        }
        ++groups;
    } while (bandPos > kBand);
    out.append(Bytes(static_cast<size_t>(8 - 2 * std::min<int64_t>(groups, 4)), ' '));
    st.closeAll();
}

}  // namespace qx
