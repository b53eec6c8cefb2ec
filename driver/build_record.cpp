/*
 * Writes the record of past builds as text, reads it back, and works out a file's current size,
 * time and checksum. stateText and readState are the two halves of one line format shared by game
 * and source lines, so a change to one needs the same change in the other. Reading is strict: one
 * malformed line rejects the whole record.
 */
#include "driver/build_record.h"

#include <cstdio>
#include <sstream>

#include "driver/manifest.h"
#include "platform/host_dir.h"
#include "run/text.h"

namespace qx {

namespace {

std::string stateText(const FileState& s) {
    // Sixteen hex digits and the closing zero.
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(s.checksum));
    return std::to_string(s.size) + " " + std::to_string(s.modified) + " " + sum;
}

// SIZE TIME CHECKSUM NAME: the state and the name (the rest of the line after one blank).
bool readState(const std::string& text, FileState& s, std::string& name) {
    std::istringstream in(text);
    std::string sum;
    // Exactly 16 lower-case hex digits are accepted, so the stoull below can neither fail nor
    // overflow.
    if (!(in >> s.size >> s.modified >> sum) || s.size < 0 || sum.size() != 16 ||
        sum.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    s.checksum = std::stoull(sum, nullptr, 16);
    // Takes the rest of the line with its leading blank, so a name with blanks inside survives: "
    // MY FILE.DAT" gives "MY FILE.DAT".
    std::getline(in, name);
    if (name.empty() || name[0] != ' ') return false;
    name = name.substr(1);
    return true;
}

}  // namespace

std::optional<FileState> fileStateNow(const std::string& host, const FileState* known, int64_t limit) {
    const HostEntry e = hostEntry(host);
    if (e.kind != EntryKind::File) return std::nullopt;
    if (known && known->size == e.size && known->modified == e.modified) return *known;
    // A piece at a time: a large source is never held whole.
    FileState s{0, e.modified, kChecksumStart};
    bool missing = false;
    const std::string refusal = readRegularFileInPieces(
        host, limit,
        [&](const char* data, size_t n) {
            // The size is summed from the pieces read, not taken from the entry, so that size and
            // checksum describe the same bytes.
            s.size += static_cast<int64_t>(n);
            s.checksum = sourceChecksum(s.checksum, data, n);
        },
        missing);
    if (missing || !refusal.empty()) return std::nullopt;
    return s;
}

std::string formatBuildRecord(const BuildRecord& record) {
    std::string s = "QORVEX build 1\n";
    for (const auto& [game, built] : record) {
        s += "game " + stateText(built.game) + " " + game + "\n";
        for (const auto& [path, state] : built.sources) s += "source " + stateText(state) + " " + path + "\n";
    }
    return s;
}

std::optional<BuildRecord> parseBuildRecord(const std::string& text) {
    const std::vector<std::string> lines = listLines(Bytes(text.begin(), text.end()));
    if (lines.empty() || lines.front() != "QORVEX build 1") return std::nullopt;
    BuildRecord record;
    RecordedBuild* current = nullptr;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty()) continue;
        FileState state;
        std::string name;
        if (startsWith(l, "game ")) {
            if (!readState(l.substr(5), state, name) || !isPlainName(name)) return std::nullopt;
            // The pointer stays valid as more games are added, since a std::map does not move its
            // entries. While it is null, a source line is refused.
            current = &record[upperCase(name)];
            current->game = state;
        } else if (startsWith(l, "source ") && current) {
            if (!readState(l.substr(7), state, name) || !isModPath(name)) return std::nullopt;
            current->sources[name] = state;
        } else {
            return std::nullopt;
        }
    }
    return record;
}

}  // namespace qx
