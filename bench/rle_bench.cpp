// The run-length codec on a 64 KB block of mixed runs and literal stretches, the kind of content the
// game's pictures hold. Decode reports bytes of output per second, encode bytes of input per second.
#include <benchmark/benchmark.h>

#include <random>

#include "codecs/rle.h"

namespace {

// 65536 bytes of literal stretches of 1 to maxLiteral varied bytes alternating with runs of 2 to
// maxRun equal bytes. Arg 0: picture-like (stretches up to 40, runs up to 200); arg 1: short
// stretches and runs (up to 8 each), the hardest case for both directions.
qx::Bytes mixedBlock(int kind) {
    const size_t maxLiteral = kind == 0 ? 40 : 8, maxRun = kind == 0 ? 200 : 8;
    std::mt19937 rng(1234);
    qx::Bytes b;
    b.reserve(65536);
    while (b.size() < 65536) {
        uint8_t prev = b.empty() ? 0 : b.back();
        for (size_t n = 1 + rng() % maxLiteral; n > 0 && b.size() < 65536; --n) {
            uint8_t v = static_cast<uint8_t>(rng());
            if (v == prev) ++v;  // keep the stretch free of accidental runs
            b.push_back(prev = v);
        }
        const uint8_t v = static_cast<uint8_t>(prev + 1);
        for (size_t n = 2 + rng() % (maxRun - 1); n > 0 && b.size() < 65536; --n) b.push_back(v);
    }
    return b;
}

void BM_DecodeRle(benchmark::State& state) {
    const qx::Bytes input = mixedBlock(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_DecodeRle)->Arg(0)->Arg(1);

void BM_EncodeRle(benchmark::State& state) {
    const qx::Bytes input = mixedBlock(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        qx::Bytes codes = qx::encodeRleCodes(input.data(), input.size());
        benchmark::DoNotOptimize(codes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_EncodeRle)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
