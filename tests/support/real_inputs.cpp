/*
 * Resolves a package's file or folder below a root fixed at build time.
 */
#include "tests/support/real_inputs.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qxtest {

std::string realInput(const std::string& package, const std::string& relPath) {
    const std::string path = std::string(QORVEX_REAL_INPUTS_DIR) + "/" + package + "/" + relPath;
    if (std::filesystem::exists(path)) return path;
    // Records the failure without leaving the function, so the empty path still reaches the
    // caller.
    ADD_FAILURE() << "missing real input " << path << " (from the Debian package " << package
                  << ", listed in scripts/real-inputs.txt): run scripts/setup test";
    return "";
}

}  // namespace qxtest
