// The run-length codec on the blocks the program handles (768-byte palettes, 1 KB tiles, 4 KB map
// pieces, the 32 KB map) and on 64 KB blocks, for every kind of content, the worst cases of each
// direction included. Decode reports bytes of output per second, encode bytes of input per second.
// Floors: decode 1 GB/s, encode 300 MB/s on every kind and size.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "codecs/rle.h"

namespace {

enum Kind {
    kPicture,     // varied stretches up to 40 bytes and runs up to 200, as drawn pictures hold
    kShortMix,    // varied stretches and runs of 1 to 8 bytes each
    kSinglePair,  // one byte, then a pair, alternating: the most codes per decoded byte
    kPairs,       // runs of exactly two: the most codes per encoded byte
    kNoise,       // no two neighbours equal: literal groups only
    kOneRun,      // one byte throughout: runs of 127
    kKinds
};
const char* const kKindNames[kKinds] = {"picture", "short-mix", "single-pair", "pairs", "noise", "one-run"};
const int64_t kSizes[] = {768, 1024, 4096, 32768, 65536};

// The next byte different from prev.
uint8_t other(std::mt19937& rng, uint8_t prev) {
    uint8_t v = static_cast<uint8_t>(rng());
    return v == prev ? static_cast<uint8_t>(v + 1) : v;
}

qx::Bytes content(int kind, size_t size) {
    std::mt19937 rng(1234);
    qx::Bytes b;
    b.reserve(size + 256);
    uint8_t prev = 0;
    auto stretch = [&](size_t n) {
        for (; n > 0; --n) b.push_back(prev = other(rng, prev));
    };
    auto run = [&](size_t n) {
        prev = other(rng, prev);
        b.insert(b.end(), n, prev);
    };
    while (b.size() < size) {
        switch (kind) {
        case kPicture: stretch(1 + rng() % 40), run(2 + rng() % 199); break;
        case kShortMix: stretch(1 + rng() % 8), run(2 + rng() % 7); break;
        case kSinglePair: stretch(1), run(2); break;
        case kPairs: run(2); break;
        case kNoise: stretch(64); break;
        default: b.assign(size, 0x55); break;
        }
    }
    b.resize(size);
    return b;
}

void decode(benchmark::State& state, int kind, size_t size) {
    const qx::Bytes input = content(kind, size);
    const qx::Bytes codes = qx::encodeRleCodes(input.data(), input.size());
    if (qx::decodeRle(codes.data(), codes.size()).out != input) {
        state.SkipWithError("decode(encode(x)) != x");
        return;
    }
    for (auto _ : state) {
        qx::DecodedBlock d = qx::decodeRle(codes.data(), codes.size());
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
    state.counters["codes"] = static_cast<double>(codes.size());
}

void encode(benchmark::State& state, int kind, size_t size) {
    const qx::Bytes input = content(kind, size);
    for (auto _ : state) {
        qx::Bytes codes = qx::encodeRleCodes(input.data(), input.size());
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

// Decode/<kind>/<size> and Encode/<kind>/<size> for every pair.
const bool registered = [] {
    for (int kind = 0; kind < kKinds; ++kind)
        for (int64_t size : kSizes) {
            const std::string tail = std::string("/") + kKindNames[kind] + "/" + std::to_string(size);
            benchmark::RegisterBenchmark(("Decode" + tail).c_str(), decode, kind, static_cast<size_t>(size));
            benchmark::RegisterBenchmark(("Encode" + tail).c_str(), encode, kind, static_cast<size_t>(size));
        }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
