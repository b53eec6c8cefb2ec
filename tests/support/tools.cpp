#include "tests/support/tools.h"

#include "tests/support/harness.h"

namespace qxtest {

bool haveTool(const Tool& tool) { return shell(std::string(tool.check) + " >/dev/null 2>&1") == 0; }

bool missingToolsSkip() {
#ifdef QORVEX_ALLOW_MISSING_TOOLS
    return true;
#else
    return false;
#endif
}

std::string missingToolMessage(const Tool& tool) {
    return std::string(tool.name) + " is missing: install the Debian package '" + tool.package + "' (scripts/setup test)";
}

}  // namespace qxtest
