#pragma once
// DOS-style names on the host file system. The program keeps its own current directory; a DOS path
// ('\' or '/' separated, any case) is resolved against it, each existing component found
// case-insensitively, missing components spelled as the program spells them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/host_file.h"

namespace qx {

class HostFs {
public:
    explicit HostFs(std::string hostCwd);  // an absolute host directory

    std::string resolve(const std::string& dosPath) const;                    // host path for a DOS path
    std::optional<int64_t> fileLength(const std::string& dosPath) const;      // nullopt: no such file
    bool removeFile(const std::string& dosPath);                              // true when a file was removed
    std::string makeDirectory(const std::string& dosPath);                    // its host path; RunError when it cannot be made
    bool changeDirectory(const std::string& dosPath);                         // false when the directory does not exist
    void renameFile(const std::string& fromHost, const std::string& toHost);  // host paths
    void removeHostFile(const std::string& hostPath);
    void removeEmptyFolder(const std::string& hostPath);  // left alone when anything is in it
    // A new file beside finalHost under a short staged name of its own (HostFile::createStaged), to be
    // renamed over finalHost when complete; a final name the host cannot take is refused first.
    // mayBeUnnamed: while the folder's kept listing has nothing under that name, where the host can,
    // a file with no name at all (HostFile::createUnnamed), for placeUnnamed when complete.
    std::unique_ptr<HostFile> createStaged(const std::string& finalHost, bool mayBeUnnamed = false);
    // Closes an unnamed file under finalHost: linked there, or, when a file has come to stand there,
    // linked under a staged name beside it and renamed over it. A failure leaves nothing behind.
    void placeUnnamed(HostFile& file, const std::string& finalHost);
    // Whether a file stands at the host path marked read-only (no write permission at all).
    bool isReadOnly(const std::string& hostPath) const;
    // The length of a plain file standing at the host path; nothing for no file, a link, a folder or
    // a device. A name the kept listing of its folder lacks costs no look at the host.
    std::optional<int64_t> plainFileLength(const std::string& hostPath) const;
    // A file the program has just made at that host path (from resolve), so that the folder's
    // listing need not be read again.
    void noteCreated(const std::string& hostPath);
    const std::string& cwd() const { return cwd_; }

private:
    // A folder's names, read once and kept; the program's own changes update it in place, and a name
    // it lacks has it read again when the folder's modification time has moved since, other than by
    // the program itself.
    struct Listing {
        std::filesystem::file_time_type modified;
        std::map<std::string, std::set<std::string>> byUpper;  // upper-cased name -> the names spelt so
        // When the program has changed the folder since modified was read: a time after its last
        // change. A folder time no later than that is the program's own doing, so the folder is not
        // looked at after every change, only at the next look.
        std::optional<std::filesystem::file_time_type> ownChangesBy;
    };
    std::string findEntry(const std::string& dirHost, const std::string& name) const;
    // The kept listing (read when there is none, or when verify finds the folder changed); nullptr
    // when there is no such folder.
    Listing* listing(const std::string& dirHost, bool verify) const;
    void noteChanged(const std::string& hostPath, bool exists);

    std::string cwd_;                                            // UTF-8
    mutable std::unordered_map<std::string, Listing> listings_;  // by the folder's host path
};

}  // namespace qx
