#pragma once
// WAV files: RIFF chunks walked wherever they stand, PCM sample data taken down to the sound bank's
// form (one signed byte per sample, mono, 11025 per second), and the plain 44-byte PCM header.
//
// RIFF file
//   0   4   "RIFF"
//   4   4   size of what follows (not trusted: the file's own length bounds the walk)
//   8   4   "WAVE"
//   12      chunks: 4-byte id, 4-byte size, body, one pad byte after an odd size
// "fmt " chunk body
//   0   2   format: 1 PCM, 0xFFFE extensible (its sub-format GUID at 24 decides)
//   2   2   channels
//   4   4   frames per second
//   8   4   bytes per second
//   12  2   bytes per frame
//   14  2   bits per sample (8 or fewer: unsigned; more: signed, least significant byte first)
//   16  2   extensible only: size of the extension (22)
//   18  2   valid bits, 20 4 channel mask, 24 16 sub-format GUID
// "data" chunk body: the frames, channel by channel
#include <cstdint>
#include <string>

#include "run/byte_file.h"

namespace qx {

inline constexpr uint32_t kBankRate = 11025;   // sample bytes per second in a sound bank
inline constexpr int64_t kWavHeaderSize = 44;  // the plain header the writer makes

struct WavFormat {
    uint16_t channels = 0;
    uint32_t rate = 0;  // frames per second
    uint16_t bytesPerFrame = 0;
    uint16_t bitsPerSample = 0;  // bits of one sample's container
};

enum class WavProblem {
    None,
    NotPcm,  // not a RIFF WAVE file, no usable "fmt " chunk, or an encoding other than integer PCM
    NoData,  // no "data" chunk
};

// Where a WAV's format says its samples are.
struct WavLayout {
    WavProblem problem = WavProblem::None;
    WavFormat format;
    int64_t dataOffset = 0;
    int64_t dataLength = 0;  // as much of the data chunk as the file holds
};

WavLayout readWavLayout(ByteFile& file);
// How many bank samples the data gives at 11025 per second.
int64_t bankSampleCount(const WavLayout& wav);
// The first channel at 11025 per second, linearly interpolated between the two neighbouring frames;
// of each value its most significant byte, 8-bit (unsigned) samples with the top bit flipped so that
// every depth gives signed bytes alike.
Bytes toBankSamples(ByteFile& file, const WavLayout& wav);

// The 44-byte header of a PCM file with one "fmt " and one "data" chunk of dataBytes.
Bytes wavHeader(const WavFormat& format, uint32_t dataBytes);

}  // namespace qx
