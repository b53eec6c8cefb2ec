#pragma once
// The manifest --export-all writes into the mod folder, QORVEX.MAN: for every game file an export
// stands for, the ways to rebuild it (the path --build-all drops) and the sources each reads, with
// their sizes and checksums. A text of lines:
//   QORVEX manifest 1
//   game NAME                      a game file, as the game folder spells it
//   import whole|part DROP         a path of the mod folder an import takes; part: it patches the file
//   source SIZE CHECKSUM PATH      a file that import reads (16 hex digits, 64-bit FNV-1a)
//   only SIZE CHECKSUM PATH        a file the export wrote that no import reads back (a movie frame,
//                                  the level image): an edit of it is said to be of no use
// Every path is relative to the mod folder, '/' separated, each part a plain name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx {

inline constexpr const char* kManifestName = "QORVEX.MAN";
// The largest manifest read back: a line a source, far more sources than a game's export writes.
inline constexpr int64_t kManifestLimit = int64_t{8} << 20;

struct ManifestSource {
    int64_t size = 0;
    uint64_t checksum = 0;
    std::string path;  // relative to the mod folder, '/' separated
};
// One way to rebuild a game file: the path dropped (a folder or a file of the mod folder) and the
// files the import reads back.
struct ManifestImport {
    bool whole = true;  // builds the whole game file (a level's mask import only patches one)
    std::string drop;
    std::vector<ManifestSource> sources;
};
struct ManifestEntry {
    std::string game;  // the game file's name
    std::vector<ManifestImport> imports;
    std::vector<ManifestSource> exportOnly = {};  // written by its exports, read back by none
};

std::string formatManifest(const std::vector<ManifestEntry>& entries);
// The entries of a manifest; nothing when the text is no manifest or names a path outside the mod
// folder (every part of a path must be a plain name).
std::optional<std::vector<ManifestEntry>> parseManifest(const std::string& text);
// The checksum the manifest keeps (64-bit FNV-1a), of a text or taken a piece at a time.
uint64_t sourceChecksum(const std::string& bytes);
inline constexpr uint64_t kChecksumStart = 0xcbf29ce484222325ull;
uint64_t sourceChecksum(uint64_t sum, const char* data, size_t n);
// A path of the mod folder: plain names separated by '/'; inside a name the blank of the segment
// files' names ("SEG105 A.BIN") is taken too.
bool isModPath(const std::string& path);

}  // namespace qx
