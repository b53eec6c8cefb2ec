/*
 * Builds shell command lines for outside programs and takes exit status 0 as success; the last two
 * functions supply the skip choice and message for a tool whose check fails.
 */
#include "tests/support/tools.h"

#include "tests/support/harness.h"

namespace qxtest {

bool haveTool(const Tool& tool) { return shell(std::string(tool.check) + " >/dev/null 2>&1") == 0; }

bool resaveBmp(const Tool& tool, const std::string& from, const std::string& to) {
    const std::string files = " '" + from + "' '" + to + "'";
    // Tools are told apart by address, so a copy of kImageMagick would take the Pillow path below.
    if (&tool == &kImageMagick) return shell("/usr/bin/convert" + files) == 0;
    return shell("/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])\"" +
                 files) == 0;
}

bool runGimp(const std::string& settingsFolder, const std::vector<std::string>& expressions) {
    std::string command = "mkdir -p '" + settingsFolder + "/palettes' '" + settingsFolder + "/gradients' && GIMP2_DIRECTORY='" +
                          settingsFolder + "' timeout 300 /usr/bin/gimp -i -n -f";
    // Single quotes keep each expression one argument, so an expression must not contain a single
    // quote itself.
    for (const std::string& e : expressions) command += " -b '" + e + "'";
    // The quit goes last; without it GIMP would stay open until the timeout ends it.
    return shell(command + " -b '(gimp-quit 0)' >'" + settingsFolder + "/gimp.log' 2>&1") == 0;
}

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
