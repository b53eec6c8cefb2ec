#include "platform/console_io.h"

namespace qx {

bool ConsoleIo::readLine(std::string& line) {
    line.clear();
    if (!in || !std::getline(*in, line)) {
        line.clear();
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace qx
