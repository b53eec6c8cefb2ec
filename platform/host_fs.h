#pragma once
// DOS-style names on the host file system. The program keeps its own current directory; a DOS path
// ('\' or '/' separated, any case) is resolved against it, each existing component found
// case-insensitively, missing components spelled as the program spells them.
#include <cstdint>
#include <optional>
#include <string>

namespace qx {

class HostFs {
public:
    explicit HostFs(std::string hostCwd);  // an absolute host directory

    std::string resolve(const std::string& dosPath) const;                // host path for a DOS path
    std::optional<int64_t> fileLength(const std::string& dosPath) const;  // nullopt: no such file
    bool isDirectory(const std::string& dosPath) const;
    bool removeFile(const std::string& dosPath);                              // true when a file was removed
    void makeDirectory(const std::string& dosPath);                           // throws RunError when it cannot be made
    bool changeDirectory(const std::string& dosPath);                         // false when the directory does not exist
    void renameFile(const std::string& fromHost, const std::string& toHost);  // host paths
    void removeHostFile(const std::string& hostPath);
    const std::string& cwd() const { return cwd_; }

private:
    std::string cwd_;  // UTF-8
};

}  // namespace qx
