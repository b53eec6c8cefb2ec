// The level cut into its 17 segment files (blocks decoded), and the level built again from them.
#include <algorithm>
#include <utility>

#include "codecs/rle.h"
#include "run/state.h"
#include "run/file_errors.h"
#include "run/text.h"
#include "tiles_levels/level.h"

namespace qx {

namespace {

constexpr int kMapPieces = 8;
constexpr int64_t kMapPieceBytes = kTileMapBytes / kMapPieces;  // 4096: no code spans a piece boundary

}  // namespace

void appendTileMapBlock(RunState& st, ByteFile& out, Bytes map) {
    // The map in eight pieces behind a reserved length word; a short map is padded with 0.
    map.resize(static_cast<size_t>(kTileMapBytes), 0);
    const int64_t lengthWord = beginPieceBlock(st, out);
    for (int p = 0; p < kMapPieces; ++p) {
        st.RleIn.assign(map.begin() + p * kMapPieceBytes, map.begin() + (p + 1) * kMapPieceBytes);
        encodeRlePiece(st, p + 1 < kMapPieces ? PieceMode::NotLast : PieceMode::Last);
        out.append(st.RleIn);
    }
    endPieceBlock(out, lengthWord);
}

void exportLevelSegments(RunState& st) {
    st.con.line("Extracting level segments");
    const std::string& name = st.FileName;
    const std::string stem = "SEG" + midChars(name, 5, 1) + lastChars(name, 2) + " ";  // LEVEL3.012: "SEG312 "
    st.WorkDir = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0) + lastChars(name, 2);
    st.enterWorkDir();

    st.ReadPos = 1;
    for (const LevelSegment& seg : kLevelLayout) {
        ByteFile& out = st.createAndOpen(stem + seg.letter + ".BIN", kSpillSlot);
        if (seg.rawLength > 0) {
            out.write(0, st.slot(kGameSlot).read(st.ReadPos - 1, seg.rawLength));
            st.ReadPos += seg.rawLength;
        } else {
            st.Spill.stream = true;  // every decoded byte goes into the segment file
            decodeRleBlock(st);
        }
        st.close(kSpillSlot);
    }
    st.closeAll();
}

void buildLevelFile(RunState& st) {
    st.closeAll();
    st.con.line("Building LEVEL0.000...");
    const std::string level = "LEVEL" + midChars(st.FileName, 3, 1) + ".0" + midChars(st.FileName, 4, 2);
    const std::string set = st.WorkDir + st.FileName.substr(0, std::min<size_t>(7, st.FileName.size()));
    auto segmentName = [&](const LevelSegment& seg) { return set + seg.letter + ".BIN"; };

    // All 17 files are there before the level is touched, so a stopped build keeps the older level.
    for (const LevelSegment& seg : kLevelLayout) {
        if (!st.hasContent(segmentName(seg))) reportMissingFile(st, level, segmentName(seg));
    }

    ByteFile& out = st.createGameOutput(level, kOutSlot);
    for (const LevelSegment& seg : kLevelLayout) {
        st.openExisting(kGameSlot, segmentName(seg));
        Bytes content = st.slot(kGameSlot).read(0, st.slot(kGameSlot).length());
        st.close(kGameSlot);
        if (seg.rawLength > 0) {
            out.append(content);
        } else if (seg.letter != 'B') {
            out.append(encodeRle(content));
        } else {
            appendTileMapBlock(st, out, std::move(content));
        }
    }
    st.closeAll();
}

}  // namespace qx
