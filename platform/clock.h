#pragma once
// The system date, or a date fixed in advance (a run whose output must not depend on the day).
#include <optional>

namespace qx {

struct CalendarDate {
    int year;   // e.g. 2026
    int month;  // 1 to 12
    int day;    // 1 to 31
};

struct Clock {
    std::optional<CalendarDate> fixed;  // when set, today() gives this date
    CalendarDate today() const;
};

}  // namespace qx
