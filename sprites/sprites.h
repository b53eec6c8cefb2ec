#pragma once
// Sprite files: "MAINCHAR.000" and "SPRITES.ddd" (little-endian throughout).
//
// SpriteFile
//   0          2      spriteCount: 0..255 in the low byte; 00 01 stands for 256 (a full set of slots)
//   2          count  hOffsets: one byte per slot (absent in MAINCHAR.000)
//   2 + count  count  vOffsets: one byte per slot (absent in MAINCHAR.000)
//   then              spriteCount records back to back, slot 0 first; bytes after them are not read
//
// SpriteRecord
//   0   2   groupWidth: pixel width / 4, signed; -1 (FF FF) is an empty slot, 2 bytes long
//   2   2   height: rows, signed
//   4   2   groupCount G: 4-pixel groups, groupWidth * height
//   6   2   typeWord: 0 in a plain record; not examined in a masked one
//   8   2   dataGroups N: -1 (FF FF) in a plain record, else the groups that carry pixels
//   10      plain:  planes 0..3, G bytes each                                  (10 + 4G bytes)
//           masked: R words (R = 4G / width, about height; skipped), G mask bytes,
//                   then planes 0..3, N bytes each                             (10 + 2R + G + 4N)
// Pixels run row by row from the top-left in groups of 4; plane k holds pixel k of each group. In a
// masked record a group whose mask byte is 0 has no data and shows as colour 254.
//
// SpriteOffsetList "SLISTddd.TXT" (CR LF lines): two title lines, "Number of sprites:" with the count
// as a number item, an empty line, then " n : h , v " per slot with n = slot + 1.
//
// The export writes one bitmap per filled slot, "SPdd-sss.BMP" ("MCdd-sss.BMP" for MAI... files),
// and the list, into SPRITddd (MAINCHAR for MAINCHAR.000). The import reads them back into a file
// of plain records, always 256 of them.
#include <cstdint>
#include <string>

namespace qx {

class RunState;

inline constexpr int64_t kSpriteCountOffset = 0;
inline constexpr int64_t kSpriteTablesOffset = 2;
inline constexpr int64_t kSpriteHeaderSize = 10;
inline constexpr int kSpriteSlots = 256;           // records an import always writes
inline constexpr int kSpriteMinCount = 231;        // below this the export warns; SPRITES imports raise to it
inline constexpr int kOffsetTableEntries = 300;    // sprite numbers the import's offset table holds
inline constexpr uint16_t kSpriteNone = 0xFFFF;    // groupWidth of an empty slot, dataGroups of a plain record
inline constexpr uint8_t kNoDataColour = 254;      // pixels of masked groups without data
inline constexpr int64_t kMaxSpriteWidth = 32764;  // the widest multiple of 4 a signed 16-bit width holds

// The 10-byte record header.
struct SpriteRecordHeader {
    int16_t groupWidth;
    int16_t height;
    uint16_t groupCount;
    uint16_t typeWord;
    uint16_t dataGroups;
};

// A slot's bitmap name: the set ("SP03", "MC00"), "-", the slot in three digits, ".BMP".
std::string spriteBitmapName(const std::string& set, int64_t slot);

void exportSprites(RunState& st);
void importSprites(RunState& st);

}  // namespace qx
