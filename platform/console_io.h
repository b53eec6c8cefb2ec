#pragma once
// The console streams: bytes out, lines in, and whether the output is a terminal (for clearing).
#include <istream>
#include <ostream>
#include <string>

namespace qx {

struct ConsoleIo {
    std::istream* in;
    std::ostream* out;
    bool terminal = false;
    bool unread = false;  // output was shown since the last line was read

    void write(const std::string& bytes) {
        out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out->flush();
        if (!bytes.empty()) unread = true;
    }
    // One line of input without its line end; false at the end of input.
    bool readLine(std::string& line);
    // An ANSI clear on a terminal (a Windows console clears through its own calls), nothing otherwise.
    void clearScreen();
};

}  // namespace qx
