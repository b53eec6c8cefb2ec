#pragma once
// High-score files built byte by byte for the tests, independent of the editor and the converters.
#include <string>

#include "tests/support/harness.h"

namespace qxtest::scores {

using qxtest::Bytes;

// A record as the game stores it: length byte, 7 name bytes (padding given), 4 score bytes.
inline Bytes record(const std::string& name, int32_t score, const std::string& padding = "") {
    Bytes field = qxtest::text(name + padding);
    field.resize(7, 0);
    return qxtest::cat({Bytes{static_cast<uint8_t>(name.size())}, field, qxtest::le32(static_cast<uint32_t>(score))});
}

// Ten records: empty names, a negative score, a name of 7 letters and one followed by older letters.
inline Bytes fixtureFile() {
    return qxtest::cat({record("", -5), record("ZED", 100), record("ABCD", 12345), record("KEEN", 999998, "XYZ"), record("A", 7),
                        record("", 0), record("", 0), record("MAXIMUM", 1), record("", 0), record("NINE", 9)});
}

}  // namespace qxtest::scores
