#include "codecs/wav.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "run/le.h"

namespace qx {

namespace {

inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kFormatExtensible = 0xFFFE;
inline constexpr int64_t kFmtPlainSize = 16;
inline constexpr int64_t kFmtExtensibleSize = 40;
inline constexpr int64_t kFmtSubFormatOffset = 24;
// KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00aa00389b71, as stored.
inline constexpr std::array<uint8_t, 16> kPcmSubFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool isId(const Bytes& b, size_t at, const char* id) { return b.size() >= at + 4 && std::memcmp(b.data() + at, id, 4) == 0; }

// The format of a "fmt " body, or nothing when it is not integer PCM the reader can take.
bool readFormat(const Bytes& body, WavFormat& f) {
    if (static_cast<int64_t>(body.size()) < kFmtPlainSize) return false;
    const uint16_t tag = getU16(body.data());
    f.channels = getU16(body.data() + 2);
    f.rate = getU32(body.data() + 4);
    f.bytesPerFrame = getU16(body.data() + 12);
    f.bitsPerSample = getU16(body.data() + 14);
    bool pcm = tag == kFormatPcm;
    if (tag == kFormatExtensible && static_cast<int64_t>(body.size()) >= kFmtExtensibleSize)
        pcm = std::equal(kPcmSubFormat.begin(), kPcmSubFormat.end(), body.begin() + kFmtSubFormatOffset);
    const int sampleBytes = (f.bitsPerSample + 7) / 8;
    return pcm && f.channels > 0 && f.rate > 0 && f.bitsPerSample > 0 && f.bitsPerSample <= 32 &&
           f.bytesPerFrame >= f.channels * sampleBytes;
}

}  // namespace

WavLayout readWavLayout(ByteFile& file) {
    WavLayout w;
    const int64_t length = file.length();
    const Bytes head = file.read(0, 12);
    if (length < 12 || !isId(head, 0, "RIFF") || !isId(head, 8, "WAVE")) {
        w.problem = WavProblem::NotPcm;
        return w;
    }
    bool haveFormat = false, haveData = false;
    for (int64_t at = 12; at + 8 <= length;) {
        const Bytes chunk = file.read(at, 8);
        const int64_t size = getU32(chunk.data() + 4);
        const int64_t body = at + 8;
        const int64_t held = std::min(size, length - body);
        if (!haveFormat && isId(chunk, 0, "fmt ")) {
            haveFormat = true;
            if (!readFormat(file.read(body, std::min<int64_t>(held, kFmtExtensibleSize)), w.format)) {
                w.problem = WavProblem::NotPcm;
                return w;
            }
        } else if (!haveData && isId(chunk, 0, "data")) {
            haveData = true;
            w.dataOffset = body;
            w.dataLength = held;
        }
        at = body + size + (size & 1);
    }
    if (!haveFormat)
        w.problem = WavProblem::NotPcm;
    else if (!haveData)
        w.problem = WavProblem::NoData;
    return w;
}

int64_t bankSampleCount(const WavLayout& wav) {
    if (wav.problem != WavProblem::None) return 0;
    const int64_t frames = wav.dataLength / wav.format.bytesPerFrame;
    return (frames * kBankRate + wav.format.rate - 1) / wav.format.rate;
}

Bytes toBankSamples(ByteFile& file, const WavLayout& wav) {
    const int64_t count = bankSampleCount(wav);
    const WavFormat& f = wav.format;
    const int64_t frames = wav.dataLength / f.bytesPerFrame;
    const Bytes data = file.read(wav.dataOffset, frames * f.bytesPerFrame);
    const int sampleBytes = (f.bitsPerSample + 7) / 8;
    // The first channel's sample of a frame as a signed 16-bit value.
    auto sample = [&](int64_t frame) -> int64_t {
        const uint8_t* p = data.data() + frame * f.bytesPerFrame;
        if (sampleBytes == 1) return (static_cast<int64_t>(p[0]) - 128) * 256;
        return static_cast<int64_t>(static_cast<int8_t>(p[sampleBytes - 1])) * 256 + p[sampleBytes - 2];
    };
    Bytes out(static_cast<size_t>(count));
    for (int64_t j = 0; j < count; ++j) {
        // Source position j * rate / 11025: frame i and the fraction r / 11025 towards the next one.
        const int64_t pos = j * f.rate, i = pos / kBankRate, r = pos % kBankRate;
        const int64_t a = sample(i), b = r > 0 && i + 1 < frames ? sample(i + 1) : a;
        const int64_t weighted = a * (kBankRate - r) + b * r;  // the value times 11025
        constexpr int64_t kScale = int64_t{kBankRate} * 256;   // and its high byte
        const int64_t high = weighted >= 0 ? weighted / kScale : -((-weighted + kScale - 1) / kScale);
        out[static_cast<size_t>(j)] = static_cast<uint8_t>(high);
    }
    return out;
}

Bytes wavHeader(const WavFormat& format, uint32_t dataBytes) {
    Bytes h;
    h.reserve(kWavHeaderSize);
    auto id = [&](const char* s) { h.insert(h.end(), s, s + 4); };
    id("RIFF");
    appendU32(h, dataBytes + 36);  // what follows this field
    id("WAVE");
    id("fmt ");
    appendU32(h, 16);                                  // fmt body size
    appendU16(h, kFormatPcm);                          // format
    appendU16(h, format.channels);                     // channels
    appendU32(h, format.rate);                         // frames per second
    appendU32(h, format.rate * format.bytesPerFrame);  // bytes per second
    appendU16(h, format.bytesPerFrame);                // bytes per frame
    appendU16(h, format.bitsPerSample);                // bits per sample
    id("data");
    appendU32(h, dataBytes);  // data size
    return h;
}

}  // namespace qx
