#include "core/compute/solar_position.h"
#include "core/compute/solar_context.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ov::compute {
namespace {

double daysAt(int year, int month, int day, int hour, int minute, double utcOffset) {
    return SolarContext::daysSinceJ2000Utc({year, month, day, hour, minute, 0, utcOffset});
}

// The almanac model is good to about 0.01 degree; the references are given to two decimals.
constexpr double kReferenceTolerance = 0.02;

// Sun positions from the NOAA solar calculator's algorithm (its spreadsheet's azimuth and the elevation
// before the refraction correction, since this model leaves refraction out), for local clock times.
TEST(SolarPosition, AgreesWithNoaaReferenceFigures) {
    const struct {
        const char* place;
        double latitude, longitude;
        int year, month, day, hour, minute;
        double utcOffset;
        double azimuth, elevation;
    } cases[] = {
        {"Boulder, CO", 40.0, -105.0, 2010, 6, 21, 12, 0, -6, 137.17, 68.92},
        {"Greenwich", 51.4779, -0.0015, 2024, 3, 20, 12, 0, 0, 177.66, 38.65},
        {"Sydney", -33.8688, 151.2093, 2023, 12, 22, 15, 0, 11, 282.31, 60.49},
        {"Seoul", 37.5665, 126.978, 2026, 1, 1, 12, 0, 9, 170.67, 28.85},
        {"Quito", -0.1807, -78.4678, 2025, 9, 23, 9, 0, -5, 90.27, 43.46},
        {"Anchorage", 61.2181, -149.9003, 2022, 11, 15, 14, 30, -9, 205.17, 7.35},
        {"Cape Town", -33.9249, 18.4241, 2021, 7, 1, 8, 15, 2, 59.21, 3.28},
    };
    for (const auto& c : cases) {
        const SolarComputeResult r = solarReference(
            {daysAt(c.year, c.month, c.day, c.hour, c.minute, c.utcOffset), c.latitude, c.longitude, 0.0});
        EXPECT_NEAR(r.azimuth, c.azimuth, kReferenceTolerance) << c.place;
        EXPECT_NEAR(r.elevation, c.elevation, kReferenceTolerance) << c.place;
    }
}

TEST(SolarPosition, ModelValues) {
    const SolarComputeResult epoch = solarReference({0, 0, 0, 0});
    EXPECT_NEAR(epoch.azimuth, 178.0599, 1e-4);
    EXPECT_NEAR(epoch.elevation, 66.9526, 1e-4);

    const SolarComputeResult turned = solarReference({0, 0, 0, 90});
    EXPECT_NEAR(turned.azimuth, 88.0599, 1e-4);
    EXPECT_DOUBLE_EQ(turned.elevation, epoch.elevation);
    EXPECT_NEAR(turned.east, -epoch.north, 1e-12);
    EXPECT_NEAR(turned.north, epoch.east, 1e-12);
    EXPECT_NEAR(turned.east, 0.391268, 1e-6);
    EXPECT_NEAR(turned.north, 0.013254, 1e-6);

    const SolarComputeResult seoulWinter = solarReference({9496.625, 37.5665, 126.978, 0});
    EXPECT_NEAR(seoulWinter.azimuth, 170.6744, 1e-4);
    EXPECT_NEAR(seoulWinter.elevation, 28.8567, 1e-4);
    const SolarComputeResult seoulSummer = solarReference({8937.625, 37.5665, 126.978, 0});
    EXPECT_NEAR(seoulSummer.azimuth, 150.3755, 1e-4);
    EXPECT_NEAR(seoulSummer.elevation, 74.1085, 1e-4);
}

TEST(SolarPosition, DirectionIsAUnitVectorMatchingTheAngles) {
    for (double n = -4000; n <= 12000; n += 733.37) {
        for (double latitude : {-90.0, -45.0, 0.0, 23.4, 66.6, 90.0}) {
            const SolarComputeResult r = solarReference({n, latitude, 77.7, -30.0});
            ASSERT_TRUE(std::isfinite(r.azimuth) && std::isfinite(r.elevation)) << n << ' ' << latitude;
            EXPECT_GE(r.azimuth, 0.0);
            EXPECT_LT(r.azimuth, 360.0);
            EXPECT_GE(r.elevation, -90.0);
            EXPECT_LE(r.elevation, 90.0);
            EXPECT_NEAR(r.east * r.east + r.north * r.north + r.up * r.up, 1.0, 1e-12);
            const double a = r.azimuth * M_PI / 180.0, e = r.elevation * M_PI / 180.0;
            EXPECT_NEAR(r.east, std::cos(e) * std::sin(a), 1e-12);
            EXPECT_NEAR(r.up, std::sin(e), 1e-12);
        }
    }
    // North offsets beyond the azimuth either way wrap into [0, 360).
    EXPECT_NEAR(solarReference({0, 0, 0, 200}).azimuth, 338.0599, 1e-4);
    EXPECT_NEAR(solarReference({0, 0, 0, -400}).azimuth, 218.0599, 1e-4);
}

}  // namespace
}  // namespace ov::compute
