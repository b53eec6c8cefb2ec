/*
 * Gives the fixed date when one is set, else the local date, undoing tm's 1900 and zero-based
 * month offsets.
 */
#include "platform/clock.h"

#include <ctime>

namespace qx {

CalendarDate Clock::today() const {
    if (fixed) return *fixed;
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace qx
