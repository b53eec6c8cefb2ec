#pragma once
// The modules saved by real trackers that the music tests read: Debian's pachi-data, unpacked by
// `scripts/setup test` (never fetched by a test). Empty, with the test failed, when missing.
#include <string>

#include "tests/support/real_inputs.h"

namespace qxtest {

inline std::string realModule(const std::string& name) { return realInput("pachi-data", "usr/share/pachi/music/" + name); }

}  // namespace qxtest
