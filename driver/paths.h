#pragma once
// Splitting the input path, and the file that stands for a dropped directory.
#include <string>

#include "run/state.h"
#include "run/text.h"

namespace qx {

// The command tail as the program takes it: upper-cased, '/' read as '\', trailing separators dropped.
std::string normaliseTail(const std::string& tail);

// Fills FileName and WorkDir, mapping a dropped directory to its file. False when the name left is
// shorter than 5 characters: the program then ends silently.
bool splitPath(PathState& p);
void mapDroppedDirectory(PathState& p);

}  // namespace qx
