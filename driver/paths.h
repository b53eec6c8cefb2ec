#pragma once
// Splitting the input path, and the file that stands for a dropped directory.
#include <functional>
#include <string>

#include "run/state.h"
#include "run/text.h"

namespace qx {

// The command tail as the program takes it: upper-cased, '/' read as '\', trailing separators dropped.
std::string normaliseTail(const std::string& tail);

// Whether a file (a DOS path) is there with content; the mapping asks it where a folder's first file
// may be of two kinds.
using HasContent = std::function<bool(const std::string&)>;

// Fills FileName and WorkDir, mapping a dropped directory to its file. False when the name left is
// shorter than 5 characters: the program then ends silently.
bool splitPath(PathState& p, const HasContent& hasContent = {});
void mapDroppedDirectory(PathState& p, const HasContent& hasContent = {});

}  // namespace qx
