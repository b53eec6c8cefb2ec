#include "codecs/wav.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define QX_WAV_AVX2 1
#else
#define QX_WAV_AVX2 0
#endif

#include "run/le.h"
#include "run/span.h"

namespace qx {

namespace {

inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kFormatFloat = 3;
inline constexpr uint16_t kFormatExtensible = 0xFFFE;
inline constexpr int64_t kFmtPlainSize = 16;
inline constexpr int64_t kFmtExtensibleSize = 40;
inline constexpr int64_t kFmtSubFormatOffset = 24;
// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00aa00389b71 as stored; the float sub-format
// differs only in its first byte (3).
inline constexpr std::array<uint8_t, 16> kPcmSubFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The format of a "fmt " body, or nothing when it is not integer PCM or float the reader can take.
bool readFormat(const Bytes& body, WavFormat& f) {
    if (static_cast<int64_t>(body.size()) < kFmtPlainSize) return false;
    uint16_t tag = getU16(body.data());
    f.channels = getU16(body.data() + 2);
    f.rate = getU32(body.data() + 4);
    f.bytesPerFrame = getU16(body.data() + 12);
    f.bitsPerSample = getU16(body.data() + 14);
    if (tag == kFormatExtensible && static_cast<int64_t>(body.size()) >= kFmtExtensibleSize) {
        const uint8_t* guid = body.data() + kFmtSubFormatOffset;
        if (std::equal(kPcmSubFormat.begin() + 1, kPcmSubFormat.end(), guid + 1) && guid[0] == kFormatPcm) tag = kFormatPcm;
        if (std::equal(kPcmSubFormat.begin() + 1, kPcmSubFormat.end(), guid + 1) && guid[0] == kFormatFloat) tag = kFormatFloat;
    }
    f.floating = tag == kFormatFloat;
    const bool depth = f.floating ? f.bitsPerSample == 32 || f.bitsPerSample == 64
                                  : tag == kFormatPcm && f.bitsPerSample > 0 && f.bitsPerSample <= 32;
    const int sampleBytes = (f.bitsPerSample + 7) / 8;
    return depth && f.channels > 0 && f.rate > 0 && f.bytesPerFrame >= f.channels * sampleBytes;
}

// ---- the mix: every frame's channels averaged, in 16-bit units ----

// A sample: integers as 32-bit values from their top bytes (up to 4 of them), unsigned 8-bit ones
// centred on 128, 65536 to a 16-bit step; floats in 16-bit units, clipped to -1 ... 1 (what plays),
// a NaN as silence.
template <int bytes>
struct IntegerSample {
    static constexpr double kUnit = 65536;
    int64_t operator()(const uint8_t* p) const {
        uint32_t u = 0;
        for (int b = 0; b < bytes; ++b) u |= static_cast<uint32_t>(p[b]) << (8 * (b + 4 - bytes));
        if (bytes == 1) u ^= 0x80000000u;
        return static_cast<int32_t>(u);
    }
};
template <typename T>
struct FloatSample {
    static constexpr double kUnit = 1;
    double operator()(const uint8_t* p) const {
        T v;
        std::memcpy(&v, p, sizeof v);  // IEEE, least significant byte first, as on every host we build for
        if (!(v == v)) return 0;
        return static_cast<double>(std::clamp<T>(v, -1, 1)) * 32768;
    }
};

// Frames `group` at a time averaged, each average handed to put(g, value) in order: the channels of a
// frame, and for a rate far above any audio (group > 1) that many neighbouring frames too. The frames
// are read a piece at a time, so that a long sound is never held whole as it is read.
// `channels` is 1 or 2 for the common files, known when compiled; 0 for any other count.
inline constexpr int64_t kMixPieceBytes = 1 << 16;

template <int channels, typename Read, typename Put>
void mixInto(const Read& read, ByteFile& file, int64_t offset, const WavFormat& f, int64_t frames, int64_t group, Put& put) {
    const int step = (f.bitsPerSample + 7) / 8, count = channels ? channels : f.channels;
    const double scale = 1 / (Read::kUnit * static_cast<double>(count) * static_cast<double>(group));
    const int64_t groups = (frames + group - 1) / group;
    const int64_t groupBytes = group * f.bytesPerFrame;
    const int64_t perPiece = std::max<int64_t>(1, kMixPieceBytes / groupBytes);
    Bytes piece;
    for (int64_t first = 0; first < groups; first += perPiece) {
        const int64_t upTo = std::min(groups, first + perPiece);
        const int64_t pieceFrames = std::min(frames, upTo * group) - first * group;
        piece.resize(static_cast<size_t>(pieceFrames * f.bytesPerFrame));
        file.read(offset + first * groupBytes, piece.data(), pieceFrames * f.bytesPerFrame);
        const uint8_t* data = piece.data() - first * groupBytes;  // indexed by the frame's number
        for (int64_t g = first; g < upTo; ++g) {
            decltype(read(data)) sum = 0;
            const int64_t last = std::min(frames, (g + 1) * group);
            for (int64_t i = g * group; i < last; ++i) {
                const uint8_t* p = data + i * f.bytesPerFrame;
                for (int c = 0; c < count; ++c) sum += read(p + c * step);
            }
            put(g, static_cast<float>(static_cast<double>(sum) * scale));
        }
    }
}

template <typename Read, typename Put>
void mixWith(const Read& read, ByteFile& file, int64_t offset, const WavFormat& f, int64_t frames, int64_t group, Put& put) {
    if (f.channels == 1) return mixInto<1>(read, file, offset, f, frames, group, put);
    if (f.channels == 2) return mixInto<2>(read, file, offset, f, frames, group, put);
    mixInto<0>(read, file, offset, f, frames, group, put);
}

// The frames of the data at offset mixed, frames / group values handed to put in order.
template <typename Put>
void mix(ByteFile& file, int64_t offset, const WavFormat& f, int64_t frames, int64_t group, Put& put) {
    if (f.floating && f.bitsPerSample == 64) return mixWith(FloatSample<double>{}, file, offset, f, frames, group, put);
    if (f.floating) return mixWith(FloatSample<float>{}, file, offset, f, frames, group, put);
    switch ((f.bitsPerSample + 7) / 8) {
    case 1: return mixWith(IntegerSample<1>{}, file, offset, f, frames, group, put);
    case 2: return mixWith(IntegerSample<2>{}, file, offset, f, frames, group, put);
    case 3: return mixWith(IntegerSample<3>{}, file, offset, f, frames, group, put);
    default: return mixWith(IntegerSample<4>{}, file, offset, f, frames, group, put);
    }
}

// The mix of 16-bit mono or stereo frames, the most common WAV, in whole numbers: the mix above gives
// each frame the value s / 2, s the sum of the two samples (a mono sample counted twice), and its
// weighted-sum input s / 4 rounded, halves away from 0 (no clipping: s / 4 reaches 16383.5 at most);
// so does this, without the floating point.
bool isMix16(const WavFormat& f) { return !f.floating && (f.bitsPerSample + 7) / 8 == 2 && (f.channels == 1 || f.channels == 2); }

int32_t sum16(const uint8_t* p, int64_t second) {
    return static_cast<int16_t>(getU16(p)) + static_cast<int16_t>(getU16(p + second));
}

// s / 4 rounded, halves away from 0: (s + 2) / 4 rounded down, one less first when s is negative.
int16_t quarterRounded(int32_t sum) { return static_cast<int16_t>((sum + 2 + (sum >> 31)) >> 2); }

// n frames of `stride` bytes, the second sample `second` bytes after the first; stride and second
// known when compiled for the packed mono and stereo files, so the loop takes many frames at once.
template <int64_t kStride, int64_t kSecond>
void mixFrames16(const uint8_t* p, int64_t n, int64_t stride, int64_t second, int16_t* to) {
    if constexpr (kStride > 0) stride = kStride, second = kSecond;
    for (int64_t i = 0; i < n; ++i) to[i] = quarterRounded(sum16(p + i * stride, second));
}

void mix16(ByteFile& file, int64_t offset, const WavFormat& f, int64_t frames, int16_t* to) {
    const int64_t stride = f.bytesPerFrame, second = f.channels == 2 ? 2 : 0;
    const int64_t perPiece = std::max<int64_t>(1, kMixPieceBytes / stride);
    Bytes piece;
    for (int64_t first = 0; first < frames; first += perPiece) {
        const int64_t n = std::min(frames - first, perPiece);
        piece.resize(static_cast<size_t>(n * stride));
        file.read(offset + first * stride, piece.data(), n * stride);
        if (stride == 4 && second == 2)
            mixFrames16<4, 2>(piece.data(), n, stride, second, to + first);
        else if (stride == 2 && second == 0)
            mixFrames16<2, 0>(piece.data(), n, stride, second, to + first);
        else
            mixFrames16<0, 0>(piece.data(), n, stride, second, to + first);
    }
}

// Pairs of frames, as mixFrames16 takes them: the first of each pair's value into out, and whether
// any pair's two differ (not 0).
template <int64_t kStride, int64_t kSecond>
int32_t heldPairs16(const uint8_t* p, int64_t pairs, int64_t stride, int64_t second, float* out) {
    if constexpr (kStride > 0) stride = kStride, second = kSecond;
    int32_t differ = 0;
    for (int64_t k = 0; k < pairs; ++k) {
        const int32_t a = sum16(p + 2 * k * stride, second), b = sum16(p + (2 * k + 1) * stride, second);
        differ |= a ^ b;
        out[k] = static_cast<float>(a) * 0.5f;
    }
    return differ;
}

// Whether 16-bit mono or stereo frames at n x 11025 hold each mixed value for n frames (the export
// writes its sounds so, 2 frames per sample). Their every n-th value goes to put a piece at a time as
// it is found; a sound that turns out not to hold has them written over by the resampler.
template <typename Put>
bool heldValues16(ByteFile& file, int64_t offset, const WavFormat& f, int64_t frames, Put& put) {
    const int64_t stride = f.bytesPerFrame, second = f.channels == 2 ? 2 : 0;
    const int64_t held = f.rate / kBankRate;
    const int64_t perPiece = std::max<int64_t>(1, kMixPieceBytes / stride);
    Bytes piece;
    const std::unique_ptr<float[]> values(new float[static_cast<size_t>(perPiece)]);  // one piece's
    int64_t j = 0;                                                                    // the next value's place
    int32_t nth = 0;
    int64_t since = 0;  // frames since the last n-th one
    for (int64_t first = 0; first < frames; first += perPiece) {
        const int64_t n = std::min(frames - first, perPiece);
        piece.resize(static_cast<size_t>(n * stride));
        file.read(offset + first * stride, piece.data(), n * stride);
        const uint8_t* p = piece.data();
        int64_t m = 0;  // values of this piece
        if (held == 2 && since == 0 && n % 2 == 0) {
            // The export's form, pairs of equal frames: many at once, without a branch per frame.
            m = n / 2;
            int32_t differ = 0;
            if (stride == 4 && second == 2)
                differ = heldPairs16<4, 2>(p, m, stride, second, values.get());
            else if (stride == 2 && second == 0)
                differ = heldPairs16<2, 0>(p, m, stride, second, values.get());
            else
                differ = heldPairs16<0, 0>(p, m, stride, second, values.get());
            if (differ != 0) return false;
        } else {
            for (int64_t i = 0; i < n; ++i, p += stride) {
                const int32_t sum = sum16(p, second);
                if (since == 0) {
                    nth = sum;
                    values[static_cast<size_t>(m++)] = static_cast<float>(sum) * 0.5f;
                } else if (sum != nth) {
                    return false;
                }
                if (++since == held) since = 0;
            }
        }
        put.run(j, values.get(), m);
        j += m;
    }
    return true;
}

// ---- the resampler ----
// A windowed sinc: output sample j is the sum of the input around time j * rate / 11025 weighted by
// sinc(c x) * kaiser(x / Z), x the distance in periods of the lower of the two rates. The cut-off c
// sits at 95.5 % of the lower rate's half (5265 Hz at 11025) and the window reaches Z = 64 such periods
// either side: flat to 5.1 kHz, 60 dB down (more than a byte shows) from about 5.5 kHz, so what lies
// above the half does not fold back. The weights of each output phase are tabled once and scaled to
// sum to 1, so a steady value stays steady.

inline constexpr double kCutOff = 0.955;
inline constexpr int kZeroCrossings = 64;
inline constexpr double kKaiserBeta = 6.0;
inline constexpr int kKernelSteps = 256;       // table points per period of the lower rate
inline constexpr int64_t kMaxRatio = 64;       // beyond 64 x 11025 frames are first averaged in groups
inline constexpr int64_t kPhaseBudget = 2048;  // output phases tabled, divided by the rate ratio
inline constexpr int32_t kUnity = 1 << 15;     // a weight of 1

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 64 && term > 1e-12 * sum; ++k) {
        term *= x * x / (4.0 * k * k);
        sum += term;
    }
    return sum;
}

// The kernel at x, |x| below Z.
double kernel(double x) {
    const double pi = 3.14159265358979323846;
    const double u = x / kZeroCrossings, a = pi * kCutOff * x;
    const double sinc = a == 0 ? 1.0 : std::sin(a) / a;
    return sinc * besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - u * u))) / besselI0(kKaiserBeta);
}

// The kernel at x = 0, 1 / kKernelSteps, ... Z (and one point beyond, 0), built once, for the rates
// whose many phases would take longer to work out one by one.
const std::vector<float>& kernelTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(kZeroCrossings * kKernelSteps + 2, 0.0f);
        for (int i = 0; i <= kZeroCrossings * kKernelSteps; ++i)
            t[static_cast<size_t>(i)] = static_cast<float>(kernel(static_cast<double>(i) / kKernelSteps));
        return t;
    }();
    return table;
}

// The kernel at x: worked out, or read from the table between its two nearest points.
double kernelAt(const std::vector<float>* table, double x) {
    const double at = std::fabs(x) * kKernelSteps;
    if (at >= kZeroCrossings * kKernelSteps) return 0.0;
    if (!table) return kernel(x);
    const auto i = static_cast<size_t>(at);
    const double frac = at - static_cast<double>(i);
    return (*table)[i] + ((*table)[i + 1] - (*table)[i]) * frac;
}

// 16-bit weights on 15-bit samples summed in 32 bits, n a multiple of 16; on x86 with the multiply-add
// of eight pairs at once (sixteen where the processor has AVX2), which the compilers do not find
// themselves. The sum stays below 2^31 in any order, so every form gives the same value: samples reach
// 2^14, and the weights of a phase, whose sum is 2^15, are less than 2.8 x 2^15 in size all together.
int32_t weightedSumPlain(const int16_t* weights, const int16_t* samples, size_t n) {
#if defined(__SSE2__)
    __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
    for (size_t k = 0; k < n; k += 16) {
        const auto* w = reinterpret_cast<const __m128i*>(weights + k);
        const auto* x = reinterpret_cast<const __m128i*>(samples + k);
        s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_loadu_si128(w), _mm_loadu_si128(x)));
        s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_loadu_si128(w + 1), _mm_loadu_si128(x + 1)));
    }
    int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi32(s0, s1));
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    int32_t sum = 0;
    for (size_t k = 0; k < n; ++k) sum += weights[k] * samples[k];
    return sum;
#endif
}

// Four such sums at once, out[m] of weights[m] and samples[m]: four chains that do not wait on one
// another.
void weightedSums4Plain(const int16_t* const* weights, const int16_t* const* samples, size_t n, int32_t* out) {
    for (int m = 0; m < 4; ++m) out[m] = weightedSumPlain(weights[m], samples[m], n);
}

#if QX_WAV_AVX2
__attribute__((target("avx2"))) void weightedSums4Avx2(const int16_t* const* weights, const int16_t* const* samples, size_t n,
                                                       int32_t* out) {
    __m256i s[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    if (weights[0] == weights[1] && weights[0] == weights[2] && weights[0] == weights[3]) {
        // One phase for all four (a whole-number ratio of rates): its weights loaded once.
        for (size_t k = 0; k < n; k += 16) {
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights[0] + k));
            for (int m = 0; m < 4; ++m)
                s[m] = _mm256_add_epi32(
                    s[m], _mm256_madd_epi16(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples[m] + k))));
        }
    } else {
        for (size_t k = 0; k < n; k += 16)
            for (int m = 0; m < 4; ++m)
                s[m] = _mm256_add_epi32(s[m],
                                        _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights[m] + k)),
                                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples[m] + k))));
    }
    // Lanes summed across the four: (s0 s1 s2 s3) pairwise, then the two halves.
    const __m256i a = _mm256_hadd_epi32(s[0], s[1]), b = _mm256_hadd_epi32(s[2], s[3]);
    const __m256i c = _mm256_hadd_epi32(a, b);
    const __m128i d = _mm_add_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), d);
}
#endif

#if QX_WAV_AVX2
// Whether the processor has AVX2 and the system saves its registers, asked when first needed (the
// compiler's own check would ask at every start of the program).
bool hasAvx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));  // the register state the system saves
    if ((lo & 6) != 6) return false;                  // XMM and YMM
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}
#endif

using WeightedSums4 = void (*)(const int16_t* const*, const int16_t* const*, size_t, int32_t*);
WeightedSums4 weightedSums4ForThisProcessor() {
#if QX_WAV_AVX2
    if (hasAvx2()) return weightedSums4Avx2;
#endif
    return weightedSums4Plain;
}

// The signal from an input of num / den frames per output sample, output j standing at input frame
// (j * num - shift) / den, at `count` outputs. Every output is the weighted sum of one tabled phase
// with the input, which is padded with K zeros before it; the weights are in units of 2^-15, the input
// in units of 2 (15 bits).
struct Resampler {
    int64_t num, den, shift;    // reduced
    int64_t phases;             // tabled fractions of an input frame
    int64_t half;               // taps either side of the output's position (K)
    size_t taps;                // 2K rounded up to a multiple of 16
    std::vector<int16_t> rows;  // phases x taps

    Resampler(int64_t numerator, int64_t denominator, int64_t shiftBy) {
        const int64_t g = std::gcd(std::gcd(numerator, denominator), shiftBy);
        num = numerator / g;
        den = denominator / g;
        shift = shiftBy / g;
        const double ratio = static_cast<double>(num) / static_cast<double>(den);
        const double perLower = std::min(1.0, 1.0 / ratio);  // x per input frame
        half = static_cast<int64_t>(kZeroCrossings / perLower) + 2;
        taps = static_cast<size_t>((2 * half + 15) / 16 * 16);
        phases = std::min<int64_t>(den, std::max<int64_t>(1, kPhaseBudget / static_cast<int64_t>(std::ceil(ratio))));
        rows.assign(static_cast<size_t>(phases) * taps, 0);
        const std::vector<float>* table =
            phases * 2 * half > kZeroCrossings * kKernelSteps ? &kernelTable() : nullptr;  // one phase of 44.1 kHz: worked out
        std::vector<double> weights(static_cast<size_t>(2 * half));
        for (int64_t q = 0; q < phases; ++q) {
            const double fraction = static_cast<double>(q) / static_cast<double>(phases);
            double sum = 0;
            for (int64_t k = 0; k < 2 * half; ++k) {
                weights[static_cast<size_t>(k)] = kernelAt(table, (fraction + static_cast<double>(half - 1 - k)) * perLower);
                sum += weights[static_cast<size_t>(k)];
            }
            // Rounded to 2^-15 with each rounding error carried into the next weight: every weight
            // within 2^-15 of its own, the errors alternating so that smooth sounds do not see them,
            // and the weights summing to exactly 1, so that a steady value stays exactly that value
            // (what rounding leaves over in the end goes to the largest weight).
            int16_t* row = rows.data() + static_cast<size_t>(q) * taps;
            double carry = 0;
            int32_t total = 0;
            size_t largest = 0;
            for (size_t k = 0; k < weights.size(); ++k) {
                const double want = weights[k] / sum * kUnity + carry;
                row[k] = static_cast<int16_t>(std::lround(want));
                carry = want - row[k];
                total += row[k];
                if (std::abs(row[k]) > std::abs(row[largest])) largest = k;
            }
            row[largest] = static_cast<int16_t>(row[largest] + (kUnity - total));
        }
    }

    // Input frame i and phase q of output j: the position (j * num - shift) / den, its fraction
    // rounded to a tabled phase (shift < den, so i is -1 at the lowest).
    void position(int64_t j, int64_t& i, int64_t& q) const {
        const int64_t at = j * num - shift + den;
        i = at / den - 1;
        const int64_t r = at % den;
        q = phases == den ? r : (r * phases + den / 2) / den;
        if (q == phases) {
            ++i;
            q = 0;
        }
    }

    // How many input values, padding included, the outputs reach.
    int64_t reach(int64_t count) const {
        if (count == 0) return 0;
        int64_t i = 0, q = 0;
        position(count - 1, i, q);
        return i + 1 + static_cast<int64_t>(taps);
    }

    // The count outputs handed to put(j, value) in order.
    template <typename Put>
    void run(const std::vector<int16_t>& padded, int64_t count, Put& put) const {
        static const WeightedSums4 weightedSums4 = weightedSums4ForThisProcessor();
        // position(j) stepped along: the numerator j * num - shift + den grows by num, its quotient
        // by num / den and its remainder by num % den, carried at den.
        const int64_t whole = num / den, part = num % den;
        int64_t i = (den - shift) / den - 1, r = (den - shift) % den;
        const int16_t* weights[4];
        const int16_t* samples[4];
        int32_t sums[4];
        for (int64_t j = 0; j < count; j += 4) {
            const int m = static_cast<int>(std::min<int64_t>(4, count - j));
            for (int n = 0; n < m; ++n) {
                int64_t at = i, q = phases == den ? r : (r * phases + den / 2) / den;
                if (q == phases) {
                    ++at;
                    q = 0;
                }
                // Tap k weighs input frame at - K + 1 + k, which stands at at + 1 + k in the padded input.
                weights[n] = rows.data() + static_cast<size_t>(q) * taps;
                samples[n] = padded.data() + at + 1;
                i += whole;
                r += part;
                if (r >= den) {
                    r -= den;
                    ++i;
                }
            }
            for (int n = m; n < 4; ++n) {  // past the last output: its neighbour's sum again, not kept
                weights[n] = weights[m - 1];
                samples[n] = samples[m - 1];
            }
            weightedSums4(weights, samples, taps, sums);
            for (int n = 0; n < m; ++n) put(j + n, static_cast<float>(sums[n] * (2.0 / kUnity)));
        }
    }
};

}  // namespace

WavLayout readWavLayout(ByteFile& file) {
    WavLayout w;
    Span c(file, 0, file.length());
    const std::string riff = c.text(4);
    c.skip(4);  // the RIFF size: not trusted
    if (!file.holds(0, 12) || riff != "RIFF" || c.text(4) != "WAVE") {
        w.problem = WavProblem::NotPcm;
        return w;
    }
    bool haveFormat = false, haveData = false;
    while (c.has(8)) {
        const std::string id = c.text(4);
        const int64_t size = c.u32();
        Span body = c.take(std::min(size, c.left()));
        c.skip(size - body.left() + (size & 1));
        if (!haveFormat && id == "fmt ") {
            haveFormat = true;
            if (!readFormat(body.bytes(std::min(body.left(), kFmtExtensibleSize)), w.format)) {
                w.problem = WavProblem::NotPcm;
                return w;
            }
        } else if (!haveData && id == "data") {
            haveData = true;
            w.dataOffset = body.pos();
            w.dataLength = body.left();
            w.dataClaimed = size;
        }
    }
    if (!haveFormat)
        w.problem = WavProblem::NotPcm;
    else if (!haveData)
        w.problem = WavProblem::NoData;
    else if (w.dataClaimed > w.dataLength && w.dataClaimed < kWavUnknownLength)
        w.problem = WavProblem::CutShort;
    return w;
}

int64_t bankSampleCount(const WavLayout& wav) {
    if (wav.problem != WavProblem::None) return 0;
    const int64_t frames = wav.dataLength / wav.format.bytesPerFrame;
    return (frames * kBankRate + wav.format.rate - 1) / wav.format.rate;
}

namespace {

// toBankSignal's values, count of them, handed to put (ToFloats or ToBytes) in order.
template <typename Put>
void bankSignal(ByteFile& file, const WavLayout& wav, int64_t count, Put& put) {
    const WavFormat& f = wav.format;
    const int64_t frames = wav.dataLength / f.bytesPerFrame;
    const int64_t rate = f.rate;
    if (rate == kBankRate) {
        mix(file, wav.dataOffset, f, frames, 1, put);
        return;
    }
    const int64_t group = rate > kMaxRatio * kBankRate ? (rate + kMaxRatio * kBankRate - 1) / (kMaxRatio * kBankRate) : 1;
    // At n x 11025 a sound that holds each value for n frames is that sound at 11025: every n-th value.
    const int64_t held = group == 1 && rate % kBankRate == 0 ? rate / kBankRate : 0;
    if (held && isMix16(f) && heldValues16(file, wav.dataOffset, f, frames, put)) return;
    std::vector<float> everyNth;
    if (held) everyNth.reserve(static_cast<size_t>(count));
    const int64_t mixed = (frames + group - 1) / group;
    // A group's average stands (group - 1) / 2 frames after its first frame.
    const Resampler resampler(2 * rate, 2 * int64_t{kBankRate} * group, int64_t{kBankRate} * (group - 1));
    // The mix to the nearest two 16-bit steps (a 128th of a bank step) for the weighted sums.
    const int64_t pad = resampler.half;
    std::vector<int16_t> padded(static_cast<size_t>(std::max(pad + mixed, resampler.reach(count))), 0);
    int16_t* to = padded.data() + pad;
    if (group == 1 && isMix16(f)) {
        mix16(file, wav.dataOffset, f, frames, to);
    } else {
        bool holds = held != 0;
        int64_t sinceNth = 0;  // frames since the last n-th one
        auto toPadded = [&](int64_t i, float m) {
            const float v = std::clamp(m * 0.5f, -16384.0f, 16383.5f);
            to[i] = static_cast<int16_t>(v < 0 ? v - 0.5f : v + 0.5f);  // halves away from 0
            if (!holds) return;
            if (sinceNth == 0)
                everyNth.push_back(m);
            else if (m != everyNth.back())
                holds = false;
            if (++sinceNth == held) sinceNth = 0;
        };
        mix(file, wav.dataOffset, f, frames, group, toPadded);
        if (holds) return put.run(0, everyNth.data(), static_cast<int64_t>(everyNth.size()));
    }
    resampler.run(padded, count, put);
}

// Where bankSignal's values go: one at a time, or a run of them at once.
struct ToFloats {
    float* to;
    void operator()(int64_t j, float v) const { to[j] = v; }
    void run(int64_t j, const float* v, int64_t n) const { std::copy_n(v, n, to + j); }
};

struct ToBytes {
    uint8_t* to;
    // The floor of value / 256 within -128 ... 127: truncated towards 0, one less below 0 when a
    // fraction was cut (cheaper than a call of floor), then held within the range (values reach
    // 512 at most, far inside an int). Without branches on floats: which way a sound's values go
    // cannot be guessed, and a run of them goes many at once.
    static uint8_t byteOf(float value) {
        const float v = value * (1.0f / 256);
        int high = static_cast<int>(v);
        high -= static_cast<int>(static_cast<float>(high) > v);
        high = high < -128 ? -128 : high;
        high = high > 127 ? 127 : high;
        return static_cast<uint8_t>(high);
    }
    void operator()(int64_t j, float v) const { to[j] = byteOf(v); }
    void run(int64_t j, const float* v, int64_t n) const {
        uint8_t* __restrict o = to + j;
        for (int64_t i = 0; i < n; ++i) o[i] = byteOf(v[i]);
    }
};

}  // namespace

std::vector<float> toBankSignal(ByteFile& file, const WavLayout& wav) {
    const int64_t count = bankSampleCount(wav);
    if (count == 0) return {};
    std::vector<float> out(static_cast<size_t>(count));
    ToFloats put{out.data()};
    bankSignal(file, wav, count, put);
    return out;
}

Bytes toBankSamples(ByteFile& file, const WavLayout& wav) {
    const int64_t count = bankSampleCount(wav);
    if (count == 0) return {};
    Bytes out(static_cast<size_t>(count));
    ToBytes put{out.data()};
    bankSignal(file, wav, count, put);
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
