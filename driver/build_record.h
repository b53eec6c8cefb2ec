#pragma once
// What each game file was last built from, kept by --build-all in the game folder (QORVEX.BLD): the
// game file as the build left it, and every source its imports read, as that build found them. The
// next build compares the mod folder with this, not with the export: a source put back as exported
// is a change, a second build with nothing changed rebuilds nothing. A size and time as recorded
// spare reading the file. A text of lines:
//   QORVEX build 1
//   game SIZE TIME CHECKSUM NAME      the game file (TIME: nanoseconds since 1970, as the host keeps it)
//   source SIZE TIME CHECKSUM PATH    a source, its path relative to the mod folder
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qx {

inline constexpr const char* kBuildRecordName = "QORVEX.BLD";

struct FileState {
    int64_t size = 0;
    int64_t modified = 0;
    uint64_t checksum = 0;
};
struct RecordedBuild {
    FileState game;
    std::map<std::string, FileState> sources;  // by path in the mod folder
};
// By the game file's name, upper-cased.
using BuildRecord = std::map<std::string, RecordedBuild>;

std::string formatBuildRecord(const BuildRecord& record);

// The state of a regular file now (read at most `limit` bytes for its checksum); a size and time as
// `known` gives spare the read. Nothing when no regular file stands there within the limit.
std::optional<FileState> fileStateNow(const std::string& host, const FileState* known, int64_t limit);
// Nothing when the text is no build record, or names a path outside the mod folder.
std::optional<BuildRecord> parseBuildRecord(const std::string& text);

}  // namespace qx
