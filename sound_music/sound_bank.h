#pragma once
// Sound banks: "SOUNDS.000" and its kin (little-endian throughout).
//
// SoundBank
//   0       3       signature "SFX" in any letter case (the import writes "sfx")
//   3       1       0x1A (written by the import, not read)
//   ...             sample bytes of the entries, wherever their offsets point
//   T       18 * n  the table: n SoundEntry records back to back
//   L - 4   4       T, the table's offset (L: the file's length); n = (L - 4 - T) / 18
//
// SoundEntry
//   0   12  name, ended by the first 0 byte (all 12 bytes when there is none), padded with 0 bytes
//   12  4   data offset, signed: 0 or more is where the samples start in this file; below 0 the
//           entry has no samples in this file
//   16  2   length: sample bytes, unsigned
// Samples: one signed byte each, mono, 11025 per second.
//
// SoundList "SNDLIST.TXT" (CR LF lines): the bank's file name, then a line per entry i, e.g.
// "  3 :(*) <ABC>": a blank below 10, i as a number item, ":", "(*) " for an entry with samples or
// "( ) " without, and the name in angle brackets. Read back, lines of fewer than 10 characters and
// lines without a name in brackets do not count; the counted lines are numbered k = 0, 1, ... and a
// line with a "*" takes its samples from SOUNDk.WAV.
//
// The export writes SOUNDi.WAV for every entry with samples, 16-bit stereo at 22050 frames per second
// with every sample byte written 8 times (both bytes of four 16-bit samples), and the list, into
// SOUNDddd. The import builds the bank the list's first line names, in the current directory; entries
// without "*" come from the reference "SOUNDS.000" there.
#include <cstdint>
#include <string>
#include <string_view>

#include "run/byte_file.h"

namespace qx {

class RunState;

inline constexpr int64_t kSoundSignatureSize = 3;
inline constexpr int64_t kSoundHeaderSize = 4;  // signature and 0x1A
inline constexpr uint8_t kSoundHeaderEnd = 0x1A;
inline constexpr int64_t kSoundEntrySize = 18;
inline constexpr int64_t kSoundNameSize = 12;
inline constexpr int64_t kSoundOffsetField = 12;
inline constexpr int64_t kSoundLengthField = 16;
inline constexpr int64_t kSoundTableOffsetSize = 4;  // the last 4 bytes
inline constexpr int64_t kSoundMaxLength = 0xFFFF;
inline constexpr char kSoundListName[] = "SNDLIST.TXT";
inline constexpr char kSoundReferenceName[] = "SOUNDS.000";

struct SoundEntry {
    Bytes name;          // 12 bytes, 0-padded
    int32_t offset = 0;  // below 0: no samples in this file
    uint16_t length = 0;
};

SoundEntry soundEntryFrom(const uint8_t* record);  // 18 bytes
Bytes soundEntryBytes(const SoundEntry& e);
// The name as text: up to the first 0 byte, all 12 bytes when there is none.
std::string soundEntryName(const SoundEntry& e);
// "SOUND" + i + ".WAV".
std::string soundWavName(int64_t i);

// Whether a file name (upper case) is a sound bank's: one the router sends to the sound export. It
// starts "SOU" and its last four characters are none of the extensions other routes take first.
inline bool isSoundBankName(std::string_view name) {
    if (name.substr(0, 3) != "SOU") return false;
    const std::string_view ext = name.size() >= 4 ? name.substr(name.size() - 4) : name;
    for (std::string_view taken : {".BMP", ".TXT", ".WAV", ".0FN", ".S3M", ".0SC"})
        if (ext == taken) return false;
    return ext.substr(0, 3) != ".V2";
}

void exportSoundBank(RunState& st);
void importSoundBank(RunState& st);

}  // namespace qx
