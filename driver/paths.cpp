/*
 * Normalises the dropped path and splits it into folder and file name, letting a dropped folder be
 * replaced by the file that stands for it.
 */
#include "driver/paths.h"

namespace qx {

std::string normaliseTail(const std::string& tail) {
    std::string s = upperCase(tail);
    for (char& c : s)
        if (c == '/') c = '\\';
    while (s.size() > 1 && s.back() == '\\') s.pop_back();
    return s;
}

namespace {

void setWorkDir(PathState& p) {
    // The folder keeps its trailing separator: C:\MOD\A.BMP gives C:\MOD\. A bare name leaves
    // WorkDir unchanged.
    if (p.InputPath.size() > p.FileName.size()) p.WorkDir = p.InputPath.substr(0, p.InputPath.size() - p.FileName.size());
}
}  // namespace

bool splitPath(PathState& p, const HasContent& hasContent) {
    size_t slash = p.InputPath.rfind('\\');
    p.FileName = slash == std::string::npos ? p.InputPath : p.InputPath.substr(slash + 1);
    setWorkDir(p);
    if (p.FileName == "FONT2" || p.FileName == "FONTBIG" || p.FileName == "FONTINY" || p.FileName == "FONTMN1" ||
        p.FileName == "FONTMN2")
        p.FontName = p.FileName;
    // A Tiled JSON map has a five-letter extension; standing as a file, it is no dropped folder.
    const bool jsonFile = lastChars(p.InputPath, 5) == ".JSON" && hasContent && hasContent(p.InputPath);
    // No dot fourth from the end means a folder: BLOCKS03 is mapped, BLOCKS.003 is not.
    if ((p.InputPath.size() < 4 || p.InputPath[p.InputPath.size() - 4] != '.') && !jsonFile) mapDroppedDirectory(p, hasContent);
    if (p.FileName.size() < 5) return false;
    setWorkDir(p);
    return true;
}

}  // namespace qx
