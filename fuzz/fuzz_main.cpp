// The libFuzzer program: the environment variable QORVEX_FUZZ_TARGET picks the target (fuzz/targets.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/targets.h"

namespace {
// Set once by LLVMFuzzerInitialize and read for each input after it, so the environment is looked
// up only at the start.
std::string target;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* name = std::getenv("QORVEX_FUZZ_TARGET");
    target = name ? name : "";
    // A probe without data: rfind at position 0 tests only whether the reply begins with "no
    // target", which marks an unknown name.
    if (qxfuzz::runTarget(target, nullptr, 0).rfind("no target", 0) == 0) {
        std::fprintf(stderr, "Set QORVEX_FUZZ_TARGET to one of:");
        for (const std::string& t : qxfuzz::targetNames()) std::fprintf(stderr, " %s", t.c_str());
        std::fprintf(stderr, "\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty reply means the input passed; any text is the broken rule, and abort makes
    // libFuzzer keep the input as a crash.
    const std::string broken = qxfuzz::runTarget(target, data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "qorvex fuzz target %s: %s\n", target.c_str(), broken.c_str());
        std::abort();
    }
    return 0;
}
