#pragma once
// Splitting the input path, and the file that stands for a dropped directory.
#include <string>

#include "codecs/state.h"

namespace qx {

// The command tail as the program takes it: upper-cased, '/' read as '\', trailing separators dropped.
std::string normaliseTail(const std::string& tail);

// Fills FileName and WorkDir, mapping a dropped directory to its file. False when the name left is
// shorter than 5 characters: the program then ends silently.
bool splitPath(PathState& p);
void mapDroppedDirectory(PathState& p);

std::string upperCase(std::string s);
std::string lastChars(const std::string& s, size_t n);  // the last n characters (all when shorter)
std::string midChars(const std::string& s, size_t from, size_t n);  // n characters from a 0-based place, or fewer

}  // namespace qx
