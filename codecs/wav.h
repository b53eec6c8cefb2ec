#pragma once
// WAV files: RIFF chunks walked wherever they stand, PCM and float sample data taken down to the sound
// bank's form (one signed byte per sample, mono, 11025 per second), and the plain 44-byte PCM header.
//
// RIFF file
//   0   4   "RIFF"
//   4   4   size of what follows (not trusted: the file's own length bounds the walk)
//   8   4   "WAVE"
//   12      chunks: 4-byte id, 4-byte size, body, one pad byte after an odd size
// "fmt " chunk body
//   0   2   format: 1 integer PCM, 3 float, 0xFFFE extensible (its sub-format GUID at 24 decides)
//   2   2   channels
//   4   4   frames per second
//   8   4   bytes per second
//   12  2   bytes per frame
//   14  2   bits per sample (integer: 8 or fewer unsigned, more signed, least significant byte first;
//           float: 32 or 64, IEEE, least significant byte first, full scale at -1 and 1)
//   16  2   extensible only: size of the extension (22)
//   18  2   valid bits, 20 4 channel mask, 24 16 sub-format GUID
// "data" chunk body: the frames, channel by channel
#include <cstdint>
#include <string>
#include <vector>

#include "run/byte_file.h"

namespace qx {

inline constexpr uint32_t kBankRate = 11025;   // sample bytes per second in a sound bank
inline constexpr int64_t kWavHeaderSize = 44;  // the plain header the writer makes

struct WavFormat {
    uint16_t channels = 0;
    uint32_t rate = 0;  // frames per second
    uint16_t bytesPerFrame = 0;
    uint16_t bitsPerSample = 0;  // bits of one sample's container
    bool floating = false;       // IEEE float samples (32 or 64 bits), else integers
};

enum class WavProblem {
    None,
    NotPcm,  // not a RIFF WAVE file, no usable "fmt " chunk, or an encoding other than PCM or float
    NoData,  // no "data" chunk
    // A "data" chunk that claims more than the file holds: a file cut short (a size of
    // kWavUnknownLength or more is a streaming writer's mark, taken as data up to the file's end).
    CutShort,
};

// The data size a writer that could not go back to its header gives (sox writing to a pipe:
// 0x7FFFF000; others 0xFFFFFFFF), and any larger one: no sound of a bank is near it.
inline constexpr int64_t kWavUnknownLength = 0x7FFFF000;

// Where a WAV's format says its samples are.
struct WavLayout {
    WavProblem problem = WavProblem::None;
    WavFormat format;
    int64_t dataOffset = 0;
    int64_t dataLength = 0;   // as much of the data chunk as the file holds
    int64_t dataClaimed = 0;  // the data chunk's own size
};

WavLayout readWavLayout(ByteFile& file);
// How many bank samples the data gives at 11025 per second.
int64_t bankSampleCount(const WavLayout& wav);
// The sound as the bank will hold it, before it is cut to bytes: the channels mixed (their average),
// in 16-bit units (full scale -32768 to 32768), at 11025 per second, bankSampleCount values. A rate of
// 11025 is taken as it is, and so is a sound at n times 11025 that holds each value for n frames (the
// export's form); any other rate goes through a band-limited resampler.
std::vector<float> toBankSignal(ByteFile& file, const WavLayout& wav);
// toBankSignal cut to bytes: of each value its most significant byte (the floor of value / 256),
// signed, clipped to -128 ... 127; 8-bit (unsigned) samples thus come back with the top bit flipped.
Bytes toBankSamples(ByteFile& file, const WavLayout& wav);

// The 44-byte header of a PCM file with one "fmt " and one "data" chunk of dataBytes.
Bytes wavHeader(const WavFormat& format, uint32_t dataBytes);

}  // namespace qx
