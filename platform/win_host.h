#pragma once
// Windows as the host: how its command line and its paths are read. The text rules are plain
// functions, built on every host so they can be tested anywhere; the calls into Windows itself exist
// only in the Windows build.
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace qx {

// The command tail from a whole Windows command line (UTF-8): the program name skipped, the
// arguments split at blanks outside double quotes, the quotes dropped, joined by single blanks.
// Backslashes are always plain characters, since no file name holds a double quote: a dropped
// "C:\My Game\BLOCKS03\" keeps its trailing backslash.
std::string tailOfCommandLine(const std::string& commandLine);
// The same arguments one by one.
std::vector<std::string> argsOfCommandLine(const std::string& commandLine);

// Where a DOS path starts on Windows. root is "" (relative to the current directory), "\" (the
// root of the current drive), "C:" (relative on drive C), "C:\" or "\\SERVER\SHARE\"; rest is the
// remainder of the path after the root.
struct WinPathRoot {
    std::string root;
    std::string rest;
};
WinPathRoot windowsPathRoot(const std::string& dosPath);

// Whether Windows refuses a host path (UTF-8) as too long: a name of more than 255 UTF-16 units, or
// a whole path of 260 or more (MAX_PATH). Windows itself reports some of these as a missing file.
bool windowsNameTooLong(const std::string& hostPath);

#ifdef _WIN32
std::wstring wideFromUtf8(const std::string& s);
std::string utf8FromWide(const std::wstring& s);

// The process's command tail, read as Unicode, and its arguments one by one.
std::string windowsCommandTail();
std::vector<std::string> windowsCommandArgs();

// The standard streams in binary mode, so CR LF goes out unchanged; a console window is read and
// written as Unicode through the console's own calls.
struct WinStreams {
    std::istream* in;
    std::ostream* out;
    bool console;  // the output is a console window
};
WinStreams windowsStreams();

// Whether the console window is this process's alone: no other program (a command prompt) shares it.
// Input must be a console too.
bool ownsWindowsConsole();

// Blanks the console window and puts the cursor home; false when the output is no console.
bool clearWindowsConsole();

// Renames a file over an existing one.
bool replaceWindowsFile(const std::string& fromHost, const std::string& toHost);
#endif

}  // namespace qx
