#pragma once
// S3M modules, as the music conversion reads them (S3M to PSM) and writes them (PSM to S3M).
// Little-endian; a parapointer counts 16-byte units from the start of the module.
//
//   0     96    the header (S3mHeader)
//   96    O     order list: pattern numbers, 254 a marker ("+++"), 255 the end ("---")
//   96+O  2I    instrument parapointers, then 2P pattern parapointers
//   then  32    the default panning of each channel, when the header's panning byte is 252
// Instrument header (S3mInstrument), 80 bytes at 16 * its parapointer; its sample data at 16 * the
// data parapointer: bytes, unsigned or signed as the header's sample format says; 16-bit samples as
// two bytes, low first; a stereo sample's left channel, then its right.
// Pattern, at 16 * its parapointer (0: an empty pattern): a 2-byte packed length (counting itself),
// then 64 packed rows; per row, entries led by a byte b (0 ends the row): b & 31 the channel, 32 a
// note and an instrument byte follow, 64 a volume byte, 128 a command and a parameter byte, in that
// order.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace qx {

// Both structs are the bytes as they stand in the file: every field at its natural alignment, so
// there is no padding, on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the S3M structs are read and written as they stand");

struct S3mHeader {
    char title[28];               // 0   song title, NUL-padded
    uint8_t endOfText;            // 28  0x1A
    uint8_t fileType;             // 29  16: a module
    uint8_t reserved1[2];         // 30
    int16_t orderCount;           // 32  O
    int16_t instrumentCount;      // 34  I
    int16_t patternCount;         // 36  P
    uint16_t flags;               // 38  old tracker options; 0
    uint16_t version;             // 40  the tracker that saved it: 0x1320 is Scream Tracker 3.20
    uint16_t sampleFormat;        // 42  1 signed, 2 unsigned
    char signature[4];            // 44  "SCRM"
    uint8_t globalVolume;         // 48  0 to 64 (trackers before 3.20 left 0 for full)
    uint8_t speed;                // 49  initial speed
    uint8_t tempo;                // 50  initial tempo
    uint8_t masterVolume;         // 51  bit 7 stereo; the rest the level, 48 full (a mono module at 8/11 of it)
    uint8_t ultraClickRemoval;    // 52  Gravis channels kept for click removal
    uint8_t panningTable;         // 53  252: the default panning follows the parapointers
    uint8_t reserved2[8];         // 54
    uint16_t special;             // 62  parapointer to extra data; 0
    uint8_t channelSettings[32];  // 64  255 unused, 128 disabled, else a channel: 0-7 left, 8-15 right, 16+ Adlib
};
static_assert(sizeof(S3mHeader) == 96 && offsetof(S3mHeader, orderCount) == 32 && offsetof(S3mHeader, signature) == 44 &&
              offsetof(S3mHeader, channelSettings) == 64);

struct S3mInstrument {
    uint8_t type;          // 0   1 a sample; 0 empty, 2 and up Adlib
    char fileName[12];     // 1   DOS file name, NUL-padded
    uint8_t dataHigh;      // 13  high byte of the data parapointer ...
    uint16_t dataLow;      // 14  ... and its low 16 bits
    uint32_t length;       // 16  in samples (read as signed)
    uint32_t loopStart;    // 20  in samples
    uint32_t loopEnd;      // 24  the first sample after the loop
    uint8_t volume;        // 28  0 to 64
    uint8_t reserved1;     // 29
    uint8_t packing;       // 30  0 unpacked
    uint8_t flags;         // 31  1 loop, 2 stereo, 4 16-bit
    uint32_t c2Speed;      // 32  samples per second of the note C-4
    uint8_t reserved2[4];  // 36
    uint16_t gusAddress;   // 40  the sample memory address the tracker gave it; 1 for a used sample
    uint8_t internal[6];   // 42  the tracker's own, while playing
    char name[28];         // 48  NUL-padded
    char signature[4];     // 76  "SCRS"
};
static_assert(sizeof(S3mInstrument) == 80 && offsetof(S3mInstrument, length) == 16 && offsetof(S3mInstrument, gusAddress) == 40 &&
              offsetof(S3mInstrument, name) == 48);

inline constexpr int64_t kS3mHeaderSize = sizeof(S3mHeader);  // the order list follows
inline constexpr int64_t kS3mInstrumentSize = sizeof(S3mInstrument);
inline constexpr int64_t kS3mParagraph = 16;  // the unit of a parapointer
inline constexpr int kS3mChannelSlots = 32;
inline constexpr int kS3mRows = 64;  // every pattern's
inline constexpr uint8_t kS3mPanningTablePresent = 252;
inline constexpr uint16_t kS3mSignedSamples = 1, kS3mUnsignedSamples = 2;
inline constexpr uint8_t kS3mTypeSample = 1;
inline constexpr uint8_t kS3mFlagLoop = 1, kS3mFlag16Bit = 4;
inline constexpr uint8_t kS3mChannelUnused = 255, kS3mChannelDisabled = 128;
inline constexpr uint8_t kS3mOrderMarker = 254, kS3mOrderEnd = 255;
// The packed entries: the lead byte's channel and what follows it; note bytes.
inline constexpr uint8_t kS3mEntryChannel = 31, kS3mEntryNote = 32, kS3mEntryVolume = 64, kS3mEntryCommand = 128;
inline constexpr uint8_t kS3mNoNote = 255, kS3mNoteCut = 254;
// The most packed bytes 64 rows can hold: 32 channels of 6-byte entries and the row end each.
inline constexpr int64_t kS3mMaxPackedPattern = kS3mRows * (kS3mChannelSlots * 6 + 1);

}  // namespace qx
