#pragma once
// The outside tools the tests check our files with. A test that needs one fails, naming the Debian
// package, when it is missing: a green run means every check ran. Only a build configured with
// -DQORVEX_ALLOW_MISSING_TOOLS=ON skips such tests instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qxtest {

struct Tool {
    const char* name;
    const char* check;    // a shell command that succeeds when the tool is there
    const char* package;  // the Debian package that brings it (listed in scripts/packages-test.txt)
};

inline const Tool kImageMagick{"ImageMagick", "test -x /usr/bin/convert", "imagemagick"};
inline const Tool kPillow{"Pillow", "/usr/bin/python3 -c 'import PIL'", "python3-pil"};
inline const Tool kSox{"sox", "test -x /usr/bin/sox", "sox"};
inline const Tool kNetpbm{"netpbm", "test -x /usr/bin/ppmtobmp", "netpbm"};
inline const Tool kGraphicsMagick{"GraphicsMagick", "test -x /usr/bin/gm", "graphicsmagick"};
inline const Tool kGimp{"GIMP", "test -x /usr/bin/gimp", "gimp"};
// The browser the pages we write are opened in, and what drives it.
inline const Tool kChromium{"Chromium and its driver", "test -x /usr/bin/chromium && test -x /usr/bin/chromedriver",
                            "chromium chromium-driver"};
inline const Tool kSelenium{"Selenium", "/usr/bin/python3 -c 'import selenium'", "python3-selenium"};

// Runs GIMP's batch mode on Script-Fu expressions (each its own -b), without a display, with its own
// settings folder (palettes/ in it is where it loads palettes from); true when GIMP ended normally.
bool runGimp(const std::string& settingsFolder, const std::vector<std::string>& expressions);

bool haveTool(const Tool& tool);
// Opens the BMP `from` with ImageMagick or Pillow and saves it as the BMP `to` the tool's own way, as
// an editor would; true when the tool succeeded.
bool resaveBmp(const Tool& tool, const std::string& from, const std::string& to);
bool missingToolsSkip();
std::string missingToolMessage(const Tool& tool);

}  // namespace qxtest

// In a test body: fails (or, when allowed, skips) the test when the tool is missing.
#define QX_REQUIRE_TOOL(tool)                                                                 \
    do {                                                                                      \
        if (!qxtest::haveTool(tool)) {                                                        \
            if (qxtest::missingToolsSkip()) GTEST_SKIP() << qxtest::missingToolMessage(tool); \
            FAIL() << qxtest::missingToolMessage(tool);                                       \
        }                                                                                     \
    } while (0)
