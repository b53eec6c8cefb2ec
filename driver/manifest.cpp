/*
 * Turns manifest entries into lines of text and back, and computes the checksums those lines
 * carry. Nesting is held by line order alone: an import belongs to the latest game line, a source
 * to the latest import. Parsing is all or nothing, so one bad line or path rejects the whole text.
 */
#include "driver/manifest.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "run/text.h"

namespace qx {

// The cast keeps bytes from 0x80 up from sign-extending into the high bits of the sum. Passing
// each result in as the next sum gives the same value as one call over the joined pieces; n of 0
// returns sum unchanged.
uint64_t sourceChecksum(uint64_t sum, const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) sum = (sum ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ull;
    return sum;
}

uint64_t sourceChecksum(const std::string& bytes) { return sourceChecksum(kChecksumStart, bytes.data(), bytes.size()); }

std::string formatManifest(const std::vector<ManifestEntry>& entries) {
    std::string s = "QORVEX manifest 1\n";
    for (const ManifestEntry& e : entries) {
        s += "game " + e.game + "\n";
        for (const ManifestImport& imp : e.imports) {
            s += std::string("import ") + (imp.whole ? "whole " : "part ") + imp.drop + "\n";
            for (const ManifestSource& src : imp.sources) {
                // Sixteen digits and the terminator. The zero padding matters, since parseManifest
                // refuses a sum of any other length: 255 is written 00000000000000ff.
                char sum[17];
                std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(src.checksum));
                s += "source " + std::to_string(src.size) + " " + sum + " " + src.path + "\n";
            }
        }
        for (const ManifestSource& only : e.exportOnly) {
            char sum[17];
            std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(only.checksum));
            s += "only " + std::to_string(only.size) + " " + sum + " " + only.path + "\n";
        }
    }
    return s;
}

// Checks each part between slashes, so "/A", "A//B" and "A/" all fail on an empty part.
bool isModPath(const std::string& path) {
    if (path.empty()) return false;
    size_t start = 0;
    for (;;) {
        const size_t cut = path.find('/', start);
        std::string part = path.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        // The name as written is checked for a device too: "AUX .BMP" is AUX on Windows.
        if (isDeviceName(part)) return false;
        // Blanks become underscores only in this copy: "SEG105 A.BIN" is tested as "SEG105_A.BIN".
        // A blank or underscore at either end of a part is refused.
        std::replace(part.begin(), part.end(), ' ', '_');
        if (part.empty() || part.front() == '_' || part.back() == '_' || !isPlainName(part)) return false;
        if (cut == std::string::npos) return true;
        start = cut + 1;
    }
}

namespace {

// The rest of a line after its first word and one blank.
std::string afterWord(std::istringstream& in) {
    // The stream still stands at the blank after the word. Only that one is dropped, so blanks
    // inside a path survive; substr(1) on an empty rest would throw.
    std::string rest;
    std::getline(in, rest);
    return rest.empty() ? rest : rest.substr(1);
}

}  // namespace

std::optional<std::vector<ManifestEntry>> parseManifest(const std::string& text) {
    const std::vector<std::string> lines = listLines(Bytes(text.begin(), text.end()));
    if (lines.empty() || lines.front() != "QORVEX manifest 1") return std::nullopt;
    std::vector<ManifestEntry> entries;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty()) continue;
        if (startsWith(l, "game ")) {
            const std::string name = l.substr(5);
            if (!isPlainName(name)) return std::nullopt;
            entries.push_back({name, {}, {}});
        } else if (startsWith(l, "import ") && !entries.empty()) {
            std::istringstream in(l.substr(7));
            std::string kind;
            in >> kind;
            const std::string drop = afterWord(in);
            if ((kind != "whole" && kind != "part") || !isModPath(drop)) return std::nullopt;
            entries.back().imports.push_back({kind == "whole", drop, {}});
        } else if ((startsWith(l, "source ") && !entries.empty() && !entries.back().imports.empty()) ||
                   (startsWith(l, "only ") && !entries.empty())) {
            const bool only = startsWith(l, "only ");
            std::istringstream in(l.substr(only ? 5 : 7));
            ManifestSource s;
            std::string sum;
            // Checked before stoull, which would throw on non-digits or take a sign; 16 hex digits
            // always fit 64 bits.
            if (!(in >> s.size >> sum) || s.size < 0 || sum.size() != 16 ||
                sum.find_first_not_of("0123456789abcdef") != std::string::npos)
                return std::nullopt;
            s.checksum = std::stoull(sum, nullptr, 16);
            s.path = afterWord(in);
            if (!isModPath(s.path)) return std::nullopt;
            if (only)
                entries.back().exportOnly.push_back(std::move(s));
            else
                entries.back().imports.back().sources.push_back(std::move(s));
        } else {
            return std::nullopt;
        }
    }
    // A header with no entries gives an empty list, not nullopt.
    return entries;
}

}  // namespace qx
