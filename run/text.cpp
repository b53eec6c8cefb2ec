/*
 * These functions keep no state between calls. The name checks are layered: isPlainName starts
 * from isLocalName, which ends with isDeviceName, so a plain name has passed all three. List text
 * goes from listLines to listNumber to roundedListValue, which answers nothing for a value out of
 * range, whereas roundToInt32 stops the conversion.
 */
#include "run/text.h"

#include <cmath>
#include <cstdlib>

#include "platform/failure.h"

namespace qx {

std::string upperCase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string lastChars(const std::string& s, size_t n) { return s.size() <= n ? s : s.substr(s.size() - n); }

// substr throws when the start lies past the end, so such a start gives an empty string instead.
std::string midChars(const std::string& s, size_t from, size_t n) { return from < s.size() ? s.substr(from, n) : std::string(); }

std::string trimBlanks(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool isDeviceName(std::string_view name) {
    // The stem ends at the first dot, so "nul.tar.gz" is tested as NUL; without a dot, substr
    // takes the whole name.
    const std::string stem = upperCase(std::string(name.substr(0, name.find('.'))));
    const std::string base = trimBlanks(stem);  // Windows drops blanks before the extension too
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (startsWith(base, "COM") || startsWith(base, "LPT")) && base[3] >= '1' && base[3] <= '9';
}

bool isLocalName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name.find_first_not_of('.') == std::string_view::npos) return false;
    for (char c : name) {
        // Where char is signed, bytes from 128 are negative and would count as control bytes
        // without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || c == '/' || c == '\\' || c == ':') return false;
    }
    return !isDeviceName(name);
}

std::string shownName(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return s;
}

bool isPlainName(std::string_view name) {
    if (!isLocalName(name) || name.find("..") != std::string_view::npos) return false;
    constexpr std::string_view kOthers = "!#$%&'()-@^_`{}~.";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && u < 128 && kOthers.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::string zeroPadded(int64_t n, size_t digits) {
    std::string s = std::to_string(n);
    if (s.size() < digits) s.insert(0, digits - s.size(), '0');
    return s;
}

int64_t roundHalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

int32_t roundToInt32(double v) {
    const double r = std::nearbyint(v);
    // The negated test also refuses NaN, for which both comparisons are false.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) failConversion("a number that does not round to a 32-bit integer");
    return static_cast<int32_t>(r);
}

std::vector<std::string> listLines(const Bytes& content) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = start;
        while (end < content.size() && content[end] != '\r' && content[end] != '\n') ++end;
        lines.emplace_back(content.begin() + static_cast<std::ptrdiff_t>(start),
                           content.begin() + static_cast<std::ptrdiff_t>(end));
        start = end + 1;
        // CR LF counts as one line end: "a\r\n\r\nb" gives "a", "" and "b". A line end closing the
        // text adds no empty line.
        if (end + 1 < content.size() && content[end] == '\r' && content[end + 1] == '\n') ++start;
    }
    return lines;
}

float listNumber(std::string_view s) {
    std::string t;
    bool digits = false, point = false, exponent = false;
    for (char c : s) {
        // Blanks inside a number vanish too, so "1 2" reads as 12.
        if (c == ' ' || c == '\t') continue;
        const bool digit = c >= '0' && c <= '9';
        if (digit) {
            t += c;
            digits = true;
        } else if ((c == '+' || c == '-') && (t.empty() || t.back() == 'E')) {
            t += c;
        } else if (c == '.' && !point && !exponent) {
            t += c;
            point = true;
        } else if ((c == 'E' || c == 'e' || c == 'D' || c == 'd') && digits && !exponent) {
            // strtod does not know the D exponent, so "1D3" is handed on as "1E3", which is 1000.
            t += 'E';
            exponent = true;
        } else {
            break;
        }
    }
    return static_cast<float>(std::strtod(t.c_str(), nullptr));  // stops before a bare exponent
}

std::optional<int64_t> roundedListValue(float v) {
    // NaN and infinities fail this test too, so the rounding always gets a value that fits.
    if (!(std::fabs(v) < 1e9f)) return std::nullopt;
    return roundHalfEven(v);
}

}  // namespace qx
