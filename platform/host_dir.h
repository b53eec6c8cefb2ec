#pragma once
// Folders and whole files on the host for the whole-game commands: a folder's entries as they stand
// (links not followed), a regular file read whole within a bound, a whole file written aside and
// renamed over its name, and the path questions a batch asks (relative, within).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

class HostFs;

// What stands at a name, the link itself when it is one.
enum class EntryKind { Missing, File, Folder, Link, Other };
struct HostEntry {
    EntryKind kind = EntryKind::Missing;
    int64_t size = 0;      // a file's length
    int64_t modified = 0;  // its modification time, in nanoseconds since 1970
};
struct FolderEntry {
    std::string name;
    HostEntry entry;
};

// What stands at a host path, without following a final link.
HostEntry hostEntry(const std::string& host);
// Whether a host path names a folder (a link to one counts: the user named it).
bool isHostFolder(const std::string& host);
// A folder's entries, sorted by name; nothing when there is no such folder. followLinks: an entry
// that is a link shows what it links to.
std::optional<std::vector<FolderEntry>> listHostFolder(const std::string& host, bool followLinks = false);
// Every regular file anywhere below a folder, as paths relative to it ('/' separated), with their
// host paths; links are neither listed nor entered. Unsorted.
std::vector<std::pair<std::string, std::string>> listHostTree(const std::string& host);
// The newest modification time of a file, or of the files anywhere below a folder (links not
// entered); 0 when there is nothing.
int64_t newestModified(const std::string& host);

// A whole file read: its bytes, or why it was not read.
struct WholeFile {
    bool missing = false;  // nothing stands at the name
    std::string refusal;   // not empty: why it was not read ("is a link", "is larger than 4 MB", ...)
    std::string bytes;
};
// A regular file, at most maxBytes long, never through a final link and never waiting on a pipe or
// device.
WholeFile readRegularFile(const std::string& host, int64_t maxBytes);
// The same file passed to `piece` a piece at a time instead of kept whole (a checksum of a large
// file without holding it); the refusal as readRegularFile gives it, empty when it was read.
std::string readRegularFileInPieces(const std::string& host, int64_t maxBytes,
                                    const std::function<void(const char* data, size_t n)>& piece, bool& missing);
// Writes bytes as the whole file at host: made aside under a staged name, every write and the close
// checked, then renamed over the name. A name held by anything but a regular file (a link, a
// folder, a device) is refused first. A failure (a RunError naming the file) leaves the older file.
void writeWholeFile(HostFs& fs, const std::string& host, const std::string& bytes);
// Why a name cannot be written by writeWholeFile, or empty when it can.
std::string refusalToReplace(const std::string& host);

// host relative to base, '/' separated; empty when it has no such form.
std::string relativeHostPath(const std::string& base, const std::string& host);
// Whether inner is folder or lies inside it (both as the host resolves them).
bool hostPathWithin(const std::string& inner, const std::string& folder);
// dir and name joined as the host joins them.
std::string joinHostPath(const std::string& dir, const std::string& name);

}  // namespace qx
