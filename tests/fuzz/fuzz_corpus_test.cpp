// Every fuzz target on its kept corpus and on the inputs fuzzing once found faults with: the promises
// of fuzz/targets.h hold for each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/targets.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

class FuzzInputs : public testing::TestWithParam<std::string> {};

TEST_P(FuzzInputs, KeepEveryPromise) {
    int inputs = 0;
    for (const char* kept : {"corpus", "regressions"}) {
        const fs::path folder = fs::path(QORVEX_SOURCE_DIR) / "fuzz" / kept / GetParam();
        if (!fs::is_directory(folder)) continue;
        for (const auto& e : fs::directory_iterator(folder)) {
            std::ifstream f(e.path(), std::ios::binary);
            const qxtest::Bytes input((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            EXPECT_EQ(qxfuzz::runTarget(GetParam(), input.data(), input.size()), "") << e.path();
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0) << "no kept input for " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, testing::ValuesIn(qxfuzz::targetNames()),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
