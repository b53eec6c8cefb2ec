/*
 * Reads input lines and clears the terminal; readLine resets the unread flag that write sets.
 */
#include "platform/console_io.h"

#include "platform/win_host.h"

namespace qx {

bool ConsoleIo::readLine(std::string& line) {
    line.clear();
    unread = false;
    if (!in || !std::getline(*in, line)) {
        line.clear();
        return false;
    }
    // getline drops only the '\n', so "ab\r\n" arrives as "ab\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void ConsoleIo::clearScreen() {
    if (!terminal) return;
#ifdef _WIN32
    out->flush();
    clearWindowsConsole();
#else
    // Going through write also flushes and sets unread.
    write("\x1b[2J\x1b[H");
#endif
}

}  // namespace qx
