#include "core/compute/solar_commands.h"

#include "core/compute/compute_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace ov::solar {
namespace {

using compute::CivilTime;
using compute::SolarContext;

const compute::SystemResources kMachine{8, 16ull << 30, 8ull << 30};

std::vector<std::string> tokens(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

bool sameState(const SolarContext& a, const SolarContext& b) {
    return a.latitude == b.latitude && a.longitude == b.longitude && a.northOffset == b.northOffset &&
           a.time.year == b.time.year && a.time.month == b.time.month && a.time.day == b.time.day &&
           a.time.hour == b.time.hour && a.time.minute == b.time.minute && a.time.second == b.time.second &&
           a.time.utcOffsetHours == b.time.utcOffsetHours;
}

struct Step {
    const char* line;
    bool ok;
    bool changed;
    const char* message;
};

class SolarCommandsTest : public ::testing::Test {
protected:
    // Runs the lines in order on one context; a refusal must leave the context and the flag untouched.
    void run(std::initializer_list<Step> steps) {
        for (const Step& s : steps) {
            const SolarContext before = context;
            const bool shadowBefore = shadow;
            const CommandOutcome out = execute(tokens(s.line), context, scheduler, shadow);
            EXPECT_EQ(out.ok, s.ok) << s.line;
            EXPECT_EQ(out.changed, s.changed) << s.line;
            EXPECT_EQ(out.message, s.message) << s.line;
            if (!out.changed) {
                EXPECT_TRUE(sameState(context, before)) << s.line;
                EXPECT_EQ(shadow, shadowBefore) << s.line;
            }
        }
    }

    SolarContext context;
    compute::ComputeScheduler scheduler{compute::PerformanceMode::AUTO, kMachine};
    bool shadow = false;
};

TEST_F(SolarCommandsTest, WordsAndStatus) {
    run({
        {"", false, false, "Empty solar command"},
        {"SUNRISE", false, false, "Unknown solar command"},
        {"SUNSTATUSX", false, false, "Unknown solar command"},
        {"sunstatus", true, false, "Sun azimuth 170.67 deg, elevation 28.86 deg | CPU deterministic fallback"},
        {"SUNSTATUS now", false, false, "SUNSTATUS takes no arguments"},
    });
}

TEST_F(SolarCommandsTest, SunLocation) {
    run({
        {"SUNLOCATION", false, false, "SUNLOCATION latitude longitude"},
        {"SUNLOCATION 10", false, false, "SUNLOCATION latitude longitude"},
        {"SUNLOCATION 1 2 3", false, false, "SUNLOCATION latitude longitude"},
        {"SUNLOCATION 91 0", false, false, "Invalid latitude/longitude"},
        {"SUNLOCATION 0 180.5", false, false, "Invalid latitude/longitude"},
        {"SUNLOCATION 1e400 0", false, false, "Invalid latitude/longitude"},
        {"SUNLOCATION nan 0", false, false, "Invalid latitude/longitude"},
        {"SUNLOCATION 0 -inf", false, false, "Invalid latitude/longitude"},
        {"SUNLOCATION 10,5 0", false, false, "Invalid latitude/longitude"},
        {"SUNLOCATION 10deg 0", false, false, "Invalid latitude/longitude"},
        {"SUNLOCATION 90 -180", true, true, "Sun location updated"},
    });
    EXPECT_EQ(context.latitude, 90.0);
    EXPECT_EQ(context.longitude, -180.0);
    run({{"sunlocation -33.8688 0x1.2p4", true, true, "Sun location updated"}});
    EXPECT_EQ(context.latitude, -33.8688);
    EXPECT_EQ(context.longitude, 18.0);
}

TEST_F(SolarCommandsTest, SunTime) {
    run({
        {"SUNTIME", false, false, "SUNTIME YYYY-MM-DD HH:MM [UTC-offset]"},
        {"SUNTIME 2024-06-21", false, false, "SUNTIME YYYY-MM-DD HH:MM [UTC-offset]"},
        {"SUNTIME 2024-06-21 09:30 9 extra", false, false, "SUNTIME YYYY-MM-DD HH:MM [UTC-offset]"},
        {"SUNTIME 2024-6-21 09:30", false, false, "Invalid SUNTIME format"},
        {"SUNTIME 2024-06-21 9:30", false, false, "Invalid SUNTIME format"},
        {"SUNTIME 2024/06/21 09:30", false, false, "Invalid SUNTIME format"},
        {"SUNTIME 2024-06-2x 09:30", false, false, "Invalid SUNTIME format"},
        {"SUNTIME 2024-06-21 09:30x", false, false, "Invalid SUNTIME format"},
        {"SUNTIME 2024-06-21 09.30", false, false, "Invalid SUNTIME format"},
        {"SUNTIME 2024-06-21 09:30 nine", false, false, "Invalid UTC offset"},
        {"SUNTIME 2024-06-21 09:30 inf", false, false, "Invalid UTC offset"},
        {"SUNTIME 2024-06-21 09:30 15", false, false, "Invalid calendar date, time or UTC offset"},
        {"SUNTIME 2024-06-21 09:30 -14.5", false, false, "Invalid calendar date, time or UTC offset"},
        {"SUNTIME 2023-02-29 10:00", false, false, "Invalid calendar date, time or UTC offset"},
        {"SUNTIME 1900-02-29 10:00", false, false, "Invalid calendar date, time or UTC offset"},
        {"SUNTIME 1599-12-31 10:00", false, false, "Invalid calendar date, time or UTC offset"},
        {"SUNTIME 2024-13-01 10:00", false, false, "Invalid calendar date, time or UTC offset"},
        {"SUNTIME 2024-04-31 10:00", false, false, "Invalid calendar date, time or UTC offset"},
        {"SUNTIME 2024-06-00 10:00", false, false, "Invalid calendar date, time or UTC offset"},
        {"SUNTIME 2024-06-21 24:00", false, false, "Invalid calendar date, time or UTC offset"},
        {"SUNTIME 2024-06-21 12:60", false, false, "Invalid calendar date, time or UTC offset"},
        {"SUNTIME 2024-06-21 12:-5", false, false, "Invalid calendar date, time or UTC offset"},
        {"SUNTIME 2024-02-29 10:00 +9.5", true, true, "Sun time updated"},
    });
    EXPECT_EQ(context.time.utcOffsetHours, 9.5);
    run({{"suntime 2024-06-21 09:30", true, true, "Sun time updated"}});
    EXPECT_EQ(context.time.year, 2024);
    EXPECT_EQ(context.time.month, 6);
    EXPECT_EQ(context.time.day, 21);
    EXPECT_EQ(context.time.hour, 9);
    EXPECT_EQ(context.time.minute, 30);
    EXPECT_EQ(context.time.second, 0);
    EXPECT_EQ(context.time.utcOffsetHours, 9.5);  // kept from before
    run({
        {"SUNTIME 2000-02-29 00:00 -14", true, true, "Sun time updated"},
        {"SUNTIME 9999-12-31 23:59 14", true, true, "Sun time updated"},
    });
    // A date token that hides a NUL is not a shorter date.
    const SolarContext before = context;
    const CommandOutcome nul =
        execute({"SUNTIME", std::string("2024-06-2\0", 10), "09:30"}, context, scheduler, shadow);
    EXPECT_EQ(nul.message, "Invalid SUNTIME format");
    EXPECT_TRUE(sameState(context, before));
}

TEST_F(SolarCommandsTest, NorthAndShadow) {
    run({
        {"SETNORTH", false, false, "SETNORTH angle-degrees"},
        {"SETNORTH 1 2", false, false, "SETNORTH angle-degrees"},
        {"SETNORTH 360.5", false, false, "Invalid drawing north offset (-360..360)"},
        {"SETNORTH -360.001", false, false, "Invalid drawing north offset (-360..360)"},
        {"SETNORTH abc", false, false, "Invalid drawing north offset (-360..360)"},
        {"SETNORTH nan", false, false, "Invalid drawing north offset (-360..360)"},
        {"SETNORTH 360", true, true, "Drawing north offset updated"},
        {"SETNORTH -360", true, true, "Drawing north offset updated"},
        {"setnorth 12.5", true, true, "Drawing north offset updated"},
    });
    EXPECT_EQ(context.northOffset, 12.5);

    run({
        {"SHADOW", true, true, "SHADOW state ON (no shadow geometry or occlusion solver)"},
        {"SHADOWS", true, true, "SHADOW state OFF (no shadow geometry or occlusion solver)"},
        {"SHADOW on", true, true, "SHADOW state ON (no shadow geometry or occlusion solver)"},
        {"SHADOW On", true, true, "SHADOW state ON (no shadow geometry or occlusion solver)"},
        {"shadow 0", true, true, "SHADOW state OFF (no shadow geometry or occlusion solver)"},
        {"SHADOW 1", true, true, "SHADOW state ON (no shadow geometry or occlusion solver)"},
        {"SHADOW yes", false, false, "SHADOW [ON|OFF]"},
        {"SHADOW ON OFF", false, false, "SHADOW [ON|OFF]"},
        {"SHADOWS off", true, true, "SHADOW state OFF (no shadow geometry or occlusion solver)"},
    });
    EXPECT_FALSE(shadow);
}

TEST_F(SolarCommandsTest, StatusFollowsTheContext) {
    run({
        {"SUNLOCATION 51.4779 -0.0015", true, true, "Sun location updated"},
        {"SUNTIME 2024-06-21 09:30 9.5", true, true, "Sun time updated"},  // midnight UTC at Greenwich
        {"SETNORTH 12.5", true, true, "Drawing north offset updated"},
        {"SUNSTATUS", true, false,
         "Sun azimuth 347.07 deg, elevation -15.09 deg (below horizon) | CPU deterministic fallback"},
    });
}

TEST(SolarCommandWords, Recognised) {
    for (const char* w : {"SHADOW", "SUNTIME", "SHADOWS", "SETNORTH", "SUNSTATUS", "SUNLOCATION"})
        EXPECT_TRUE(isCommand(w)) << w;
    for (const char* w : {"suntime", "Shadow", "SUN", "SHADOWSX", "SUNLOCATION ", ""}) EXPECT_FALSE(isCommand(w)) << w;
    EXPECT_EQ(upper("suNtime 2024-06-21 é"), "SUNTIME 2024-06-21 é");
}

TEST(SolarCommandWords, FiniteNumbers) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"2.5", true, 2.5},    {" 7", true, 7},     {"7 ", false, 0},    {"1,5", false, 0},       {"", true, 0},
        {"-1e3", true, -1000}, {"0x1p4", true, 16}, {"inf", false, 0},   {"-INFINITY", false, 0}, {"nan", false, 0},
        {"1e400", false, 0},   {"+.5", true, 0.5},  {"12abc", false, 0},
    };
    for (const auto& c : cases) {
        const auto [ok, value] = finiteNumber(c.text);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(SolarCommandLines, Builders) {
    EXPECT_EQ(timeCommand({2026, 1, 1, 12, 0, 0, 9.0}), "SUNTIME 2026-01-01 12:00 9");
    EXPECT_EQ(timeCommand({2024, 2, 9, 7, 5, 59, -3.5}), "SUNTIME 2024-02-09 07:05 -3.5");
    EXPECT_EQ(timeCommand({800, 1, 1, 0, 0, 0, 5.75}), "SUNTIME 0800-01-01 00:00 5.75");
    EXPECT_EQ(timeCommand({2024, 1, 1, 0, 0, 0, 1.0 / 3}), "SUNTIME 2024-01-01 00:00 0.3333333333");
    EXPECT_EQ(northCommand(12.5), "SETNORTH 12.5");
    EXPECT_EQ(northCommand(-0.1), "SETNORTH -0.1");
    EXPECT_EQ(northCommand(1.0 / 3), "SETNORTH 0.333333333333");
    EXPECT_EQ(northCommand(1e-20), "SETNORTH 1e-20");
    EXPECT_EQ(locationCommand({37.5665, 126.978}), "SUNLOCATION 37.5665 126.978");
    EXPECT_EQ(locationCommand({-33.86881234567, 151}), "SUNLOCATION -33.8688123457 151");
}

TEST(SolarCommandLines, BuiltLinesRunBack) {
    SolarContext context;
    compute::ComputeScheduler scheduler(compute::PerformanceMode::AUTO, kMachine);
    bool shadow = false;
    const CivilTime t{2031, 10, 5, 6, 45, 0, -9.5};
    EXPECT_TRUE(execute(tokens(timeCommand(t)), context, scheduler, shadow).ok);
    EXPECT_TRUE(execute(tokens(locationCommand({-12.25, 44.5})), context, scheduler, shadow).ok);
    EXPECT_TRUE(execute(tokens(northCommand(-45.125)), context, scheduler, shadow).ok);
    SolarContext expected;
    expected.time = t;
    expected.latitude = -12.25;
    expected.longitude = 44.5;
    expected.northOffset = -45.125;
    EXPECT_TRUE(sameState(context, expected));
}

TEST(SolarCommandLines, ShiftLocalMinutes) {
    const struct {
        CivilTime in;
        std::int32_t minutes;
        CivilTime out;
    } cases[] = {
        {{2024, 2, 28, 23, 30, 0, 9}, 60, {2024, 2, 29, 0, 30, 0, 9}},
        {{2024, 3, 1, 0, 10, 0, 9}, -20, {2024, 2, 29, 23, 50, 0, 9}},
        {{2024, 12, 31, 23, 0, 30, -2.5}, 1440, {2025, 1, 1, 23, 0, 30, -2.5}},
        {{2024, 6, 21, 12, 0, 0, 0}, INT32_MAX, {6107, 7, 15, 14, 7, 0, 0}},
        // Unchanged: results outside 1600..9999 and invalid inputs.
        {{9999, 12, 31, 23, 0, 0, 9}, 120, {9999, 12, 31, 23, 0, 0, 9}},
        {{1600, 1, 1, 0, 10, 0, 9}, -20, {1600, 1, 1, 0, 10, 0, 9}},
        {{2024, 6, 21, 12, 0, 0, 0}, INT32_MIN, {2024, 6, 21, 12, 0, 0, 0}},
        {{2024, 4, 31, 10, 0, 0, 9}, 60, {2024, 4, 31, 10, 0, 0, 9}},
        {{2024, 4, 1, 10, 0, 60, 9}, 60, {2024, 4, 1, 10, 0, 60, 9}},
        {{2024, 4, 1, 10, 0, 0, 14.5}, 60, {2024, 4, 1, 10, 0, 0, 14.5}},
        {{2024, 4, 1, 24, 0, 0, 0}, 60, {2024, 4, 1, 24, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const CivilTime r = shiftLocalMinutes(c.in, c.minutes);
        EXPECT_EQ(timeCommand(r), timeCommand(c.out)) << timeCommand(c.in) << " by " << c.minutes;
        EXPECT_EQ(r.second, c.out.second);
    }
    const CivilTime nanOffset{2024, 4, 1, 10, 0, 0, NAN};
    EXPECT_EQ(shiftLocalMinutes(nanOffset, 60).hour, 10);
}

}  // namespace
}  // namespace ov::solar
