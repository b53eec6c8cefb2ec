#pragma once
// Fuzz targets: each drives one reader of the program in-process on a folder of its own (in memory
// under /dev/shm where there is one) and checks the promises every run keeps: exit status 0 or 1, no
// file written outside the run's folder, no staged file left, and an older game file untouched by an
// import that failed. Used by the libFuzzer programs and by the regression tests of the ordinary suite.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxfuzz {

// The names of every target.
std::vector<std::string> targetNames();
// Runs the target on one input; an empty text when every promise held, else the broken one.
std::string runTarget(const std::string& name, const uint8_t* data, size_t size);

}  // namespace qxfuzz
