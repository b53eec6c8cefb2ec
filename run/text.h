#pragma once
// Small text helpers every converter uses: DOS-style upper-casing and substrings, rounding, and the
// rules for reading numbers and lines out of the program's text lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/byte_file.h"

namespace qx {

std::string upperCase(std::string s);                               // ASCII letters only
std::string lastChars(const std::string& s, size_t n);              // the last n characters (all when shorter)
std::string midChars(const std::string& s, size_t from, size_t n);  // n characters from a 0-based place, or fewer
inline bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string trimBlanks(const std::string& s);  // leading and trailing blanks and tabs dropped
// A name of a file or folder in the current directory, as every output name derived from a dropped
// name, a list or a file must be: 1 to kMaxNameLength bytes, not only dots ("." and ".." climb out),
// no separator, drive colon or control byte, and no device name of any host (isDeviceName).
inline constexpr size_t kMaxNameLength = 255;  // the longest name the hosts take
bool isLocalName(std::string_view name);
// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, in any letter case, with any extension: names
// that Windows takes for its devices wherever they stand.
bool isDeviceName(std::string_view name);
// A name taken from a file that may stand for a file in the current directory: a local name of
// letters, digits, the other characters a DOS name may hold (! # $ % & ' ( ) - @ ^ _ ` { } ~, bytes
// from 128) and dots; no blank, no "..".
bool isPlainName(std::string_view name);
// The name as a report shows it: control bytes as '?'.
std::string shownName(std::string_view name);
// The digits of n (0 or more) with leading zeros up to `digits` characters; more digits are all kept
// (zeroPadded(7, 3) is "007", zeroPadded(1000, 3) is "1000"). For numbers inside file names.
std::string zeroPadded(int64_t n, size_t digits);

// Rounds to the nearest integer, halves to even.
int64_t roundHalfEven(double v);
// As roundHalfEven for a typed number that must become a 32-bit integer; beyond that range a
// conversion failure.
int32_t roundToInt32(double v);

// The lines of a text list: split at CR LF, CR or LF; the line ends are not part of the lines.
std::vector<std::string> listLines(const Bytes& content);

// The number at the start of a text as a list is read: blanks are skipped wherever they stand; a sign,
// digits with one point and an exponent are taken up to the first character that cannot continue them.
// A text without a number reads as 0.
float listNumber(std::string_view s);
// A list value rounded halves to even, or nothing when it lies far outside every offset and count.
std::optional<int64_t> roundedListValue(float v);

}  // namespace qx
