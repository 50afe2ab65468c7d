/*
 * Parses sun-study commands, checks their arguments and writes accepted values into the context or
 * the shadow flag. The execute function picks a handler by the first token, and the handlers
 * finish their checks before the first assignment, so a refused command leaves no partial update.
 * The builders print lines in the form the handlers read, and shiftLocalMinutes keeps to the same
 * calendar limits as SUNTIME.
 */
#include "core/compute/solar_commands.h"

#include "core/compute/compute_scheduler.h"
#include "core/geometry/number_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

namespace ov::solar {

namespace {

using compute::CivilTime;
using compute::SolarContext;

CommandOutcome refuse(std::string message) { return {false, false, std::move(message)}; }
// Reports a change even when the new value equals the old one.
CommandOutcome applied(std::string message) { return {true, true, std::move(message)}; }

// The month is tested before the day, so daysInMonth is called only with months 1 to 12.
bool withinCalendar(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute) {
    return year >= 1600 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= compute::daysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

// NaN fails the first comparison and so counts as outside.
bool withinUtcOffset(double hours) { return hours >= -14.0 && hours <= 14.0; }

// A token with a NUL would end early for scanf and pass as a shorter date.
bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

bool readDate(const std::string& token, int& year, int& month, int& day) {
    // The fixed length and dash positions demand padded fields: 2024-3-05 has nine characters and
    // is refused.
    if (token.size() != 10 || token[4] != '-' || token[7] != '-' || hasNul(token)) return false;
    char rest = 0;
    // The extra %c detects trailing characters. For 2024-03-5x it takes the x, the count becomes 4
    // and the date is refused.
    return std::sscanf(token.c_str(), "%d-%d-%d%c", &year, &month, &day, &rest) == 3;
}

bool readClock(const std::string& token, int& hour, int& minute) {
    if (token.size() != 5 || token[2] != ':' || hasNul(token)) return false;
    char rest = 0;
    // The same guard as for dates: 12:5x fills three fields instead of two and is refused.
    return std::sscanf(token.c_str(), "%d:%d%c", &hour, &minute, &rest) == 2;
}

CommandOutcome sunLocation(const std::vector<std::string>& tokens, SolarContext& context) {
    if (tokens.size() != 3) return refuse("SUNLOCATION latitude longitude");
    const auto [latOk, latitude] = finiteNumber(tokens[1]);
    const auto [lonOk, longitude] = finiteNumber(tokens[2]);
    // The limits themselves are allowed, and both numbers are checked before either is stored.
    if (!latOk || !lonOk || latitude < -90.0 || latitude > 90.0 || longitude < -180.0 || longitude > 180.0)
        return refuse("Invalid latitude/longitude");
    context.latitude = latitude;
    context.longitude = longitude;
    return applied("Sun location updated");
}

CommandOutcome sunTime(const std::vector<std::string>& tokens, SolarContext& context) {
    if (tokens.size() != 3 && tokens.size() != 4) return refuse("SUNTIME YYYY-MM-DD HH:MM [UTC-offset]");
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (!readDate(tokens[1], year, month, day) || !readClock(tokens[2], hour, minute))
        return refuse("Invalid SUNTIME format");
    // Without a fourth token the context's present offset carries over, and it goes through the
    // same range check as a typed one.
    double offset = context.time.utcOffsetHours;
    if (tokens.size() == 4) {
        const auto [ok, value] = finiteNumber(tokens[3]);
        if (!ok) return refuse("Invalid UTC offset");
        offset = value;
    }
    // Reading only proved the shape of the text; this rejects values such as month 13 or hour 24.
    if (!withinCalendar(year, month, day, hour, minute) || !withinUtcOffset(offset))
        return refuse("Invalid calendar date, time or UTC offset");
    // The command has no field for seconds, so they are reset to zero.
    context.time = CivilTime{year, month, day, hour, minute, 0, offset};
    return applied("Sun time updated");
}

CommandOutcome setNorth(const std::vector<std::string>& tokens, SolarContext& context) {
    if (tokens.size() != 2) return refuse("SETNORTH angle-degrees");
    const auto [ok, angle] = finiteNumber(tokens[1]);
    if (!ok || angle < -360.0 || angle > 360.0) return refuse("Invalid drawing north offset (-360..360)");
    // The angle is stored as typed, without reduction to one turn, so 360 stays 360.
    context.northOffset = angle;
    return applied("Drawing north offset updated");
}

CommandOutcome shadowSwitch(const std::vector<std::string>& tokens, bool& shadow) {
    static const char* const kUsage = "SHADOW [ON|OFF]";
    if (tokens.size() > 2) return refuse(kUsage);
    // With no argument the command toggles. The new state is held apart until the argument is
    // accepted, so a bad word leaves the flag alone.
    bool next = !shadow;
    if (tokens.size() == 2) {
        const std::string word = upper(tokens[1]);
        if (word == "ON" || word == "1") {
            next = true;
        } else if (word == "OFF" || word == "0") {
            next = false;
        } else {
            return refuse(kUsage);
        }
    }
    shadow = next;
    return applied(std::string("SHADOW state ") + (next ? "ON" : "OFF") + " (no shadow geometry or occlusion solver)");
}

CommandOutcome sunStatus(const std::vector<std::string>& tokens, const SolarContext& context,
                         compute::ComputeScheduler& scheduler) {
    if (tokens.size() != 1) return refuse("SUNSTATUS takes no arguments");
    const compute::SolarComputeResult sun = context.current(scheduler);
    std::string text = formatText("Sun azimuth %.2f deg, elevation %.2f deg", sun.azimuth, sun.elevation);
    if (sun.elevation < 0.0) text += " (below horizon)";
    text += " | ";
    text += scheduler.backendSummary();
    // Succeeds without reporting a change, because the context is only read.
    return {true, false, std::move(text)};
}

}  // namespace

// Unlike execute, this does not fold case: "shadow" gives false here, though execute would accept
// it as a first token.
bool isCommand(std::string_view word) {
    return word == "SHADOW" || word == "SUNTIME" || word == "SHADOWS" || word == "SETNORTH" || word == "SUNSTATUS" ||
           word == "SUNLOCATION";
}

std::string upper(std::string text) {
    // The unsigned cast is needed because toupper is undefined for negative values other than EOF,
    // which bytes above 127 become where char is signed.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::pair<bool, double> finiteNumber(const std::string& text) {
    const std::optional<double> value = parseCadNumber(text);
    // Parsed text can still yield an infinity or NaN, which would slip through range tests written
    // as "less than" or "greater than".
    if (!value || !std::isfinite(*value)) return {false, 0.0};
    return {true, *value};
}

CommandOutcome execute(const std::vector<std::string>& tokens, compute::SolarContext& context,
                       compute::ComputeScheduler& scheduler, bool& shadow) {
    if (tokens.empty()) return refuse("Empty solar command");
    const std::string word = upper(tokens[0]);
    if (word == "SUNLOCATION") return sunLocation(tokens, context);
    if (word == "SUNTIME") return sunTime(tokens, context);
    if (word == "SETNORTH") return setNorth(tokens, context);
    if (word == "SHADOW" || word == "SHADOWS") return shadowSwitch(tokens, shadow);
    if (word == "SUNSTATUS") return sunStatus(tokens, context, scheduler);
    return refuse("Unknown solar command");
}

// Twelve significant digits are kept, and whole angles print without a fraction: 30.0 becomes
// SETNORTH 30.
std::string northCommand(double degrees) { return formatText("SETNORTH %.12g", degrees); }

std::string locationCommand(const compute::SolarLocation& location) {
    return formatText("SUNLOCATION %.12g %.12g", location.latitude, location.longitude);
}

std::string timeCommand(const compute::CivilTime& time) {
    // The zero padding is what readDate and readClock require: 5 March 2024 at 7:04 with offset 9
    // becomes SUNTIME 2024-03-05 07:04 9. Seconds are not written, so running the line sets them
    // to zero.
    return formatText("SUNTIME %04d-%02d-%02d %02d:%02d %.10g", time.year, time.month, time.day, time.hour, time.minute,
                      time.utcOffsetHours);
}

compute::CivilTime shiftLocalMinutes(compute::CivilTime time, std::int32_t minutes) {
    // Seconds and a finite offset are checked here too, since this time may come from somewhere
    // other than SUNTIME.
    const bool valid = withinCalendar(time.year, time.month, time.day, time.hour, time.minute) && time.second >= 0 &&
                       time.second <= 59 && std::isfinite(time.utcOffsetHours) && withinUtcOffset(time.utcOffsetHours);
    if (!valid) return time;
    const compute::CivilTime moved = compute::addCivilMinutes(time, minutes);
    // A valid start can still leave the range: 9999-12-31 23:59 plus one minute falls in year
    // 10000, so the original time is returned.
    if (moved.year < 1600 || moved.year > 9999) return time;
    return moved;
}

}  // namespace ov::solar
