#pragma once
// Host paths as the program holds them (UTF-8 text) and as the file system takes them, so names
// such as "José" work on every host.
#include <filesystem>
#include <string>

namespace qx {

inline std::filesystem::path toHostPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string fromHostPath(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace qx
