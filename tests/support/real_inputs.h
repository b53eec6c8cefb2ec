#pragma once
// Real files made by other programs, from the Debian packages listed in scripts/real-inputs.txt.
// `scripts/setup test` unpacks each package into build/real-inputs/<package>/ before the tests run;
// no test downloads anything. A test that needs a package adds it to that list.
#include <string>

namespace qxtest {

// The path of relPath (a file or a folder) inside the unpacked package, e.g.
// realInput("pachi-data", "usr/share/pachi/music"). When it is missing the test fails, saying to run
// `scripts/setup test`, and the result is empty: the caller returns on an empty path.
std::string realInput(const std::string& package, const std::string& relPath);

}  // namespace qxtest
