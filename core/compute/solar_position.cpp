/*
 * Computes the sun's direction for one sample with a low-precision almanac formula. Days since
 * J2000 give the ecliptic longitude, then right ascension and declination; sidereal time and
 * longitude turn these into an hour angle, from which elevation, azimuth and a unit vector follow.
 */
#include "core/compute/solar_position.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov::compute {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;

double reduced(double degrees) {
    // fmod keeps the sign of its input: 750 gives 30 at once, while -30 stays -30 and is lifted to
    // 330.
    const double r = std::fmod(degrees, 360.0);
    if (r >= 0.0) return r;
    // A tiny negative remainder plus 360 rounds to 360 itself, which lies outside the range.
    const double up = r + 360.0;
    return up < 360.0 ? up : 0.0;
}

}  // namespace

SolarComputeResult solarReference(const SolarComputeSample& sample) {
    const double n = sample.daysSinceJ2000;
    const double meanLongitude = reduced(280.46 + 0.9856474 * n);
    const double g = reduced(357.528 + 0.9856003 * n) * kDegToRad;
    // Equation of centre: 1.915 and 0.020 degrees, in radians.
    const double lambda =
        meanLongitude * kDegToRad + 0.033423055175691406 * std::sin(g) + 0.00034906585039886593 * std::sin(2.0 * g);
    const double epsilon = (23.439 - 0.0000004 * n) * kDegToRad;
    const double rightAscension = std::atan2(std::cos(epsilon) * std::sin(lambda), std::cos(lambda));
    const double declination = std::asin(std::sin(epsilon) * std::sin(lambda));
    const double sidereal = reduced(280.46061837 + 360.98564736629 * n);
    const double hourAngle =
        std::remainder(sample.longitude * kDegToRad + sidereal * kDegToRad - rightAscension, 2.0 * std::numbers::pi);
    const double phi = sample.latitude * kDegToRad;
    // Rounding can push the sine a hair past 1 at the poles.
    const double s = std::clamp(
        std::cos(declination) * std::cos(phi) * std::cos(hourAngle) + std::sin(declination) * std::sin(phi), -1.0, 1.0);
    const double e = std::asin(s);
    // Zero is north and positive is east: before noon the hour angle is negative, so -sin is
    // positive and the sun stands east. Subtracting the offset puts the vector and the azimuth in
    // the same rotated frame.
    const double a =
        std::atan2(-std::sin(hourAngle), std::cos(phi) * std::tan(declination) - std::sin(phi) * std::cos(hourAngle)) -
        sample.northOffset * kDegToRad;

    SolarComputeResult r;
    r.east = std::cos(e) * std::sin(a);
    r.north = std::cos(e) * std::cos(a);
    r.up = std::sin(e);
    r.azimuth = reduced(a * kRadToDeg);
    r.elevation = e * kRadToDeg;
    return r;
}

}  // namespace ov::compute
