#pragma once
// Local civil date and time with its UTC offset, and minute arithmetic in the proleptic Gregorian calendar.

#include <cstdint>

namespace ov::compute {

struct CivilTime {
    std::int32_t year = 2000;
    std::int32_t month = 1;  // 1-12
    std::int32_t day = 1;
    std::int32_t hour = 0;  // 0-23
    std::int32_t minute = 0;
    std::int32_t second = 0;
    double utcOffsetHours = 0.0;  // local = UTC + offset; fractions allowed
};

struct CivilDate {
    std::int64_t year;
    std::int64_t month;  // 1-12
    std::int64_t day;
};

// Days since 1970-01-01 of a date with month 1-12 (day may run past the month), and back.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d);
CivilDate civilFromDays(std::int64_t days);

bool isLeapYear(std::int64_t year);
// 0 for a month outside 1-12.
int daysInMonth(std::int64_t year, int month);

// The time moved by whole minutes, carried into days, months and years; seconds and UTC offset are kept.
// Out-of-range fields are carried the same way (a month 13 is January of the next year). Years that would
// leave the 32-bit range stop at its ends.
CivilTime addCivilMinutes(const CivilTime& time, std::int64_t minutes);

}  // namespace ov::compute
