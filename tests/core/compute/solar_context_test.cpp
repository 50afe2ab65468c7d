#include "core/compute/solar_context.h"
#include "core/compute/compute_scheduler.h"
#include "core/compute/solar_commands.h"
#include "core/compute/solar_drag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ov::compute {
namespace {

const SystemResources kMachine{8, 16ull << 30, 8ull << 30};

bool sameClock(const CivilTime& a, const CivilTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.utcOffsetHours == b.utcOffsetHours;
}

TEST(SolarContext, DaysSinceJ2000) {
    const struct {
        CivilTime time;
        double days;
    } cases[] = {
        {{2000, 1, 1, 12, 0, 0, 0.0}, 0.0},
        {{2026, 1, 1, 12, 0, 0, 9.0}, 9496.625},
        {{2024, 6, 21, 12, 0, 0, 9.0}, 8937.625},
        {{2024, 2, 29, 0, 0, 0, 0.0}, 8824.5},
        {{1999, 12, 31, 23, 59, 60, -0.5}, -11.5 / 24},  // 00:30 UTC on 1 January
        {{1600, 3, 1, 0, 0, 0, 0.0}, 2305507.5 - 2451545.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(SolarContext::daysSinceJ2000Utc(c.time), c.days, 1e-9) << c.days;
    // Half an hour more offset is the same clock half an hour earlier.
    EXPECT_NEAR(SolarContext::daysSinceJ2000Utc({2026, 1, 1, 12, 0, 0, 9.5}), 9496.625 - 0.5 / 24, 1e-9);
}

TEST(SolarContext, DefaultContextAndCurrentSun) {
    const SolarContext context;
    EXPECT_EQ(context.latitude, 37.5665);
    EXPECT_EQ(context.longitude, 126.978);
    EXPECT_EQ(context.northOffset, 0.0);
    EXPECT_TRUE(sameClock(context.time, {2026, 1, 1, 12, 0, 0, 9.0}));
    ComputeScheduler scheduler(PerformanceMode::AUTO, kMachine);
    const SolarComputeResult sun = context.current(scheduler);
    EXPECT_NEAR(sun.azimuth, 170.6744, 1e-4);
    EXPECT_NEAR(sun.elevation, 28.8567, 1e-4);
}

TEST(SolarContext, StudyCarriesAcrossDaysMonthsAndYears) {
    ComputeScheduler scheduler(PerformanceMode::AUTO, kMachine);
    SolarContext context;
    context.northOffset = 15.0;
    const auto sunAt = [&](const CivilTime& t) {
        SolarContext c = context;
        c.time = t;
        return c.current(scheduler);
    };
    const struct {
        CivilTime start;
        std::int32_t step;
        std::vector<CivilTime> expected;
    } cases[] = {
        {{2024, 6, 21, 23, 30, 0, 9.0},
         60,
         {{2024, 6, 21, 23, 30, 0, 9.0}, {2024, 6, 22, 0, 30, 0, 9.0}, {2024, 6, 22, 1, 30, 0, 9.0}}},
        {{2025, 12, 31, 23, 30, 15, -3.5}, 45, {{2025, 12, 31, 23, 30, 15, -3.5}, {2026, 1, 1, 0, 15, 15, -3.5}}},
        {{2024, 3, 1, 0, 30, 0, 0.0},
         -40,
         {{2024, 3, 1, 0, 30, 0, 0.0}, {2024, 2, 29, 23, 50, 0, 0.0}, {2024, 2, 29, 23, 10, 0, 0.0}}},
        {{2023, 2, 28, 12, 0, 0, 1.0}, 1440, {{2023, 2, 28, 12, 0, 0, 1.0}, {2023, 3, 1, 12, 0, 0, 1.0}}},
    };
    for (const auto& c : cases) {
        const auto results = context.study(c.start, c.step, static_cast<std::uint32_t>(c.expected.size()), scheduler);
        ASSERT_EQ(results.size(), c.expected.size());
        for (std::size_t k = 0; k < results.size(); ++k) {
            const SolarComputeResult want = sunAt(c.expected[k]);
            EXPECT_EQ(results[k].azimuth, want.azimuth) << c.start.year << " step " << k;
            EXPECT_EQ(results[k].elevation, want.elevation) << c.start.year << " step " << k;
        }
    }
    EXPECT_TRUE(context.study(context.time, 60, 0, scheduler).empty());
}

TEST(SolarContext, CivilMinuteArithmetic) {
    EXPECT_TRUE(sameClock(addCivilMinutes({2024, 2, 28, 23, 30, 7, 2.0}, 60), {2024, 2, 29, 0, 30, 7, 2.0}));
    EXPECT_TRUE(sameClock(addCivilMinutes({2100, 2, 28, 23, 30, 0, 0}, 60), {2100, 3, 1, 0, 30, 0, 0}));
    EXPECT_TRUE(sameClock(addCivilMinutes({2000, 2, 28, 23, 30, 0, 0}, 60), {2000, 2, 29, 0, 30, 0, 0}));
    // 400 Gregorian years are exactly 146,097 days.
    EXPECT_TRUE(sameClock(addCivilMinutes({2024, 5, 6, 7, 8, 0, 0}, 146097ll * 1440), {2424, 5, 6, 7, 8, 0, 0}));
    EXPECT_TRUE(sameClock(addCivilMinutes({2024, 5, 6, 7, 8, 0, 0}, -146097ll * 1440), {1624, 5, 6, 7, 8, 0, 0}));
    // Fields outside their ranges are carried, not rejected.
    EXPECT_TRUE(sameClock(addCivilMinutes({2024, 13, 1, 0, 0, 0, 0}, 0), {2025, 1, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(sameClock(addCivilMinutes({2024, 4, 31, 25, 0, 0, 0}, 0), {2024, 5, 2, 1, 0, 0, 0}));
    // Extreme steps neither overflow nor leave the 32-bit year range.
    const CivilTime far = addCivilMinutes({2024, 1, 1, 0, 0, 0, 0}, INT64_MAX);
    EXPECT_EQ(far.year, INT32_MAX);
    EXPECT_EQ(addCivilMinutes({2024, 1, 1, 0, 0, 0, 0}, INT64_MIN).year, INT32_MIN);
}

// The local minute of a SUNTIME line, or -1.
int minuteOfLine(const std::string& line) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    if (std::sscanf(line.c_str(), "SUNTIME %d-%d-%d %d:%d", &y, &mo, &d, &h, &mi) != 5) return -1;
    return h * 60 + mi;
}

TEST(SolarDrag, FindsTheMinuteOfAWantedElevation) {
    ComputeScheduler scheduler(PerformanceMode::AUTO, kMachine);
    SolarContext context;  // Seoul, 2026-01-01 12:00 +9: the sun culminates near 29 degrees
    const auto elevationAt = [&](int minute) {
        SolarContext c = context;
        c.time.hour = minute / 60;
        c.time.minute = minute % 60;
        return c.current(scheduler).elevation;
    };

    for (const double target : {10.0, 20.0, -30.0}) {
        for (const int hour : {8, 15}) {
            context.time.hour = hour;
            const std::optional<std::string> line = ui_common::solar_drag::elevationCommand(context, scheduler, target);
            ASSERT_TRUE(line.has_value()) << target;
            EXPECT_EQ(line->substr(0, 19), "SUNTIME 2026-01-01 ");
            EXPECT_EQ(line->substr(line->size() - 2), " 9");
            const int m = minuteOfLine(*line);
            ASSERT_GE(m, 0) << *line;
            // The minute found is the nearest one: both neighbours are further from the target.
            const double miss = std::abs(elevationAt(m) - target);
            EXPECT_LT(miss, 0.25) << *line;
            EXPECT_LE(miss, std::abs(elevationAt(std::max(m - 1, 0)) - target)) << *line;
            EXPECT_LE(miss, std::abs(elevationAt(std::min(m + 1, 1439)) - target)) << *line;
        }
    }
    context.time.hour = 12;
    using ui_common::solar_drag::elevationCommand;
    EXPECT_FALSE(elevationCommand(context, scheduler, 95.0));
    EXPECT_FALSE(elevationCommand(context, scheduler, -90.5));
    EXPECT_FALSE(elevationCommand(context, scheduler, NAN));
    EXPECT_FALSE(elevationCommand(context, scheduler, INFINITY));
    EXPECT_FALSE(elevationCommand(context, scheduler, 31.0));  // more than a degree above the day's highest sun
    // Within a degree of the highest sun: the minute of culmination.
    const std::optional<std::string> top = elevationCommand(context, scheduler, 29.5);
    ASSERT_TRUE(top.has_value());
    const int culmination = minuteOfLine(*top);
    EXPECT_GT(elevationAt(culmination), elevationAt(culmination - 30));
    EXPECT_GT(elevationAt(culmination), elevationAt(culmination + 30));
}

}  // namespace
}  // namespace ov::compute
