#pragma once
// The sun-study state of one drawing: the site, the drawing's north and the local civil time.

#include "core/compute/civil_time.h"
#include "core/compute/solar_position.h"

#include <cstdint>
#include <vector>

namespace ov::compute {

class ComputeScheduler;

struct SolarLocation {
    double latitude = 0.0;   // degrees
    double longitude = 0.0;  // degrees
};

struct SolarContext {
    double latitude = 37.5665;
    double longitude = 126.978;
    double northOffset = 0.0;  // degrees the drawing's north is turned
    CivilTime time{2026, 1, 1, 12, 0, 0, 9.0};

    // Julian day of the instant minus 2451545.0. No range check: callers validate.
    static double daysSinceJ2000Utc(const CivilTime& time);

    // The sun at the context's place and time.
    SolarComputeResult current(ComputeScheduler& scheduler) const;
    // count positions at start, start + step, start + 2 step, ... minutes, as one batch in time order.
    std::vector<SolarComputeResult> study(CivilTime start, std::int32_t stepMinutes, std::uint32_t count,
                                          ComputeScheduler& scheduler) const;
};

}  // namespace ov::compute
