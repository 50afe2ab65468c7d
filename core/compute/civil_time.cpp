/*
 * Converts between calendar dates and day counts, and shifts a civil time by minutes. Day 0 is
 * 1970-01-01 and earlier dates are negative. addCivilMinutes goes through daysFromCivil and back
 * through civilFromDays, so the two must stay inverses and share the same March-based year and day
 * offset.
 */
#include "core/compute/civil_time.h"

#include <algorithm>
#include <limits>

namespace ov::compute {

namespace {

// Rounds toward negative infinity where plain division rounds toward zero: -1 by 1440 gives -1,
// not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// b > 0.
std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

}  // namespace

std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // The year starts in March, which puts the leap day last. 1970-01-01 becomes month 10 of 1969,
    // so era 4, year 369, day 306, and the sum comes to 0.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, dayOfYear - (153 * mp + 2) / 5 + 1};
}

bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(std::int64_t year, int month) {
    static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before the table lookup, which month 0 or 13 would overrun.
    if (month < 1 || month > 12) return 0;
    if (month == 2 && isLeapYear(year)) return 29;
    return kLengths[month - 1];
}

CivilTime addCivilMinutes(const CivilTime& time, std::int64_t minutes) {
    // Split first so no sum can overflow 64 bits.
    std::int64_t dayShift = floorDiv(minutes, 1440);
    // For -20 minutes at 00:10 the day shift is -1 and the clock 10 + 1420 = 1430, so 23:50 the
    // day before.
    const std::int64_t clock = std::int64_t{time.hour} * 60 + time.minute + floorMod(minutes, 1440);
    dayShift += floorDiv(clock, 1440);
    const std::int64_t minuteOfDay = floorMod(clock, 1440);

    // An out-of-range month carries into the year: month 13 is January of the next year, month 0
    // December of the one before.
    const std::int64_t monthIndex = std::int64_t{time.month} - 1;
    const std::int64_t year = time.year + floorDiv(monthIndex, 12);
    const std::int64_t month = floorMod(monthIndex, 12) + 1;
    // Counting the day from the first of the month lets it spill over, so 31 April becomes 1 May.
    const CivilDate date = civilFromDays(daysFromCivil(year, month, 1) + (std::int64_t{time.day} - 1) + dayShift);

    CivilTime out = time;
    out.year = static_cast<std::int32_t>(std::clamp<std::int64_t>(date.year, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    out.month = static_cast<std::int32_t>(date.month);
    out.day = static_cast<std::int32_t>(date.day);
    out.hour = static_cast<std::int32_t>(minuteOfDay / 60);
    out.minute = static_cast<std::int32_t>(minuteOfDay % 60);
    return out;
}

}  // namespace ov::compute
