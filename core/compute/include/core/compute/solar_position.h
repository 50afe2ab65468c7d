#pragma once
// The sun's direction for a place and an instant: a low-precision almanac model (about 0.01 degree), no
// atmospheric refraction.

namespace ov::compute {

struct SolarComputeSample {
    double daysSinceJ2000 = 0.0;  // days since 2000-01-01 12:00 UTC
    double latitude = 0.0;        // degrees, north positive
    double longitude = 0.0;       // degrees, east positive
    double northOffset = 0.0;     // degrees subtracted from the azimuth (the drawing's north)
};

struct SolarComputeResult {
    double east = 0.0;  // unit vector towards the sun
    double north = 0.0;
    double up = 0.0;
    double azimuth = 0.0;    // degrees in [0, 360), clockwise from north
    double elevation = 0.0;  // degrees above the horizon, negative below it
};

SolarComputeResult solarReference(const SolarComputeSample& sample);

}  // namespace ov::compute
