/*
 * Converts civil times to days since J2000, pairs them with the context's place and north offset,
 * and lets the scheduler solve the samples as one batch.
 */
#include "core/compute/solar_context.h"

#include "core/compute/compute_scheduler.h"

#include <cmath>

namespace ov::compute {

double SolarContext::daysSinceJ2000Utc(const CivilTime& time) {
    // Meeus, proleptic Gregorian, in 64 bits so extreme years cannot overflow.
    std::int64_t y = time.year;
    std::int64_t m = time.month;
    // Counting January and February as months 13 and 14 of the year before puts the leap day last.
    // Noon UTC on 1 January 2000 thus uses y = 1999, m = 13 and b = -13, and comes out as 0.
    if (m == 1 || m == 2) {
        y -= 1;
        m += 12;
    }
    const auto b = static_cast<double>(2 - y / 100 + y / 400);
    const double d = time.day + (time.hour - time.utcOffsetHours + time.minute / 60.0 + time.second / 3600.0) / 24.0;
    const double jd = std::floor(365.25 * static_cast<double>(y + 4716)) +
                      std::floor(30.6001 * static_cast<double>(m + 1)) + d + b - 1524.5;
    return jd - 2451545.0;
}

SolarComputeResult SolarContext::current(ComputeScheduler& scheduler) const {
    const SolarComputeSample sample{daysSinceJ2000Utc(time), latitude, longitude, northOffset};
    const std::vector<SolarComputeResult> results = scheduler.solarBatch({&sample, 1});
    // An empty batch result falls back to the reference formula, so the caller gets a position
    // either way.
    return results.empty() ? solarReference(sample) : results.front();
}

std::vector<SolarComputeResult> SolarContext::study(CivilTime start, std::int32_t stepMinutes, std::uint32_t count,
                                                    ComputeScheduler& scheduler) const {
    std::vector<SolarComputeSample> samples;
    samples.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const CivilTime t = addCivilMinutes(start, std::int64_t{k} * stepMinutes);
        samples.push_back({daysSinceJ2000Utc(t), latitude, longitude, northOffset});
    }
    return scheduler.solarBatch(samples);
}

}  // namespace ov::compute
