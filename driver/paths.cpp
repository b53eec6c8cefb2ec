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
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void setWorkDir(PathState& p) {
    if (p.InputPath.size() > p.FileName.size()) p.WorkDir = p.InputPath.substr(0, p.InputPath.size() - p.FileName.size());
}
}  // namespace

void mapDroppedDirectory(PathState& p, const HasContent& hasContent) {
    p.WorkDir = (!p.InputPath.empty() && p.InputPath.back() == '\\') ? p.InputPath : p.InputPath + "\\";
    const std::string d = p.FileName;
    if (d == "FONTS")
        p.FileName = "LETR001.BMP";
    else if (d == "BONUS")
        // The first sprite slot may be empty: then its placeholder text stands for the folder.
        p.FileName = hasContent && !hasContent(p.WorkDir + "3DSPR-01.BMP") ? "3DSPR-01.TXT" : "3DSPR-01.BMP";
    else if (startsWith(d, "BLO"))
        p.FileName = d + ".BMP";
    else if (startsWith(d, "CDB") || startsWith(d, "BON"))
        p.FileName = "SKY-" + d.substr(0, 2) + lastChars(d, 1) + ".BMP";
    else if (startsWith(d, "SPR"))
        p.FileName = "SLIST" + lastChars(d, 3) + ".TXT";
    else if (startsWith(d, "MAI"))
        p.FileName = "MC00-000.BMP";
    else if (startsWith(d, "MEN"))
        p.FileName = "SCR1.BMP";
    else if (startsWith(d, "FON"))
        p.FileName = "LIST.TXT";
    else if (startsWith(d, "PAN"))
        p.FileName = "PANEL.BMP";
    else if (startsWith(d, "SOU"))
        p.FileName = "SNDLIST.TXT";
    else if (startsWith(d, "LEV"))
        // The segments export writes LEVELdxx\SEGdxx A.BIN ... Q.BIN; the first one starts the builder.
        p.FileName = "SEG" + (d.size() > 5 ? d.substr(5, 3) : std::string()) + " A.BIN";
    p.InputPath = p.WorkDir + p.FileName;
}

bool splitPath(PathState& p, const HasContent& hasContent) {
    size_t slash = p.InputPath.rfind('\\');
    p.FileName = slash == std::string::npos ? p.InputPath : p.InputPath.substr(slash + 1);
    setWorkDir(p);
    if (p.FileName == "FONT2" || p.FileName == "FONTBIG" || p.FileName == "FONTINY" || p.FileName == "FONTMN1" ||
        p.FileName == "FONTMN2")
        p.FontName = p.FileName;
    if (p.InputPath.size() < 4 || p.InputPath[p.InputPath.size() - 4] != '.') mapDroppedDirectory(p, hasContent);
    if (p.FileName.size() < 5) return false;
    setWorkDir(p);
    return true;
}

}  // namespace qx
