/*
 * Finds the minute of the context's day at which the sun comes closest to a target elevation and
 * returns it as a time command. One search object keeps its best minute between sweeps, so each
 * finer sweep centres on what the previous one found.
 */
#include "core/compute/solar_drag.h"

#include "core/compute/compute_scheduler.h"
#include "core/compute/solar_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace ov::ui_common::solar_drag {

namespace {

using compute::CivilTime;

constexpr int kLastMinute = 1439;

CivilTime atMinute(const CivilTime& date, int minute) {
    return CivilTime{date.year, date.month, date.day, minute / 60, minute % 60, 0, date.utcOffsetHours};
}

// A coarse-to-fine search over the minutes of one day; the elevation curve is smooth, so refining around the
// best coarse minute finds the nearest minute without evaluating all 1440.
class MinuteSearch {
public:
    MinuteSearch(const compute::SolarContext& context, compute::ComputeScheduler& scheduler, double target)
        : context_(context),
          scheduler_(scheduler),
          target_(target),
          preferred_(std::int64_t{context.time.hour} * 60 + context.time.minute) {}

    void evaluate(int minute) {
        minute = std::clamp(minute, 0, kLastMinute);
        compute::SolarContext probe = context_;
        probe.time = atMinute(context_.time, minute);
        const double elevation = probe.current(scheduler_).elevation;
        if (!std::isfinite(elevation)) return;
        const double difference = std::abs(elevation - target_);
        const bool better = difference < bestDifference_ - 1e-9;
        // An elevation usually occurs twice a day, so an equal match goes to the minute nearer the
        // current time: from 840, minute 900 beats 540 (60 away against 300).
        const bool tieNearer = std::abs(difference - bestDifference_) < 1e-9 && best_ >= 0 &&
                               std::llabs(minute - preferred_) < std::llabs(best_ - preferred_);
        if (better || tieNearer) {
            best_ = minute;
            bestDifference_ = difference;
        }
    }

    void sweep(int from, int to, int step) {
        for (int m = std::max(0, from); m <= std::min(kLastMinute, to); m += step) evaluate(m);
    }

    int best() const { return best_; }
    double bestDifference() const { return bestDifference_; }

private:
    const compute::SolarContext& context_;
    compute::ComputeScheduler& scheduler_;
    double target_;
    std::int64_t preferred_;
    int best_ = -1;
    double bestDifference_ = 1e100;
};

}  // namespace

std::optional<std::string> elevationCommand(const compute::SolarContext& context, compute::ComputeScheduler& scheduler,
                                            double targetElevation) {
    if (!std::isfinite(targetElevation) || targetElevation < -90.0 || targetElevation > 90.0) return std::nullopt;
    MinuteSearch search(context, scheduler, targetElevation);
    search.sweep(0, 1400, 40);
    // Steps of 40 from 0 end at 1400, so the day's last minute needs its own probe.
    search.evaluate(kLastMinute);
    if (search.best() < 0) return std::nullopt;
    // Bounds are passed by value, so a better minute found midway does not shift the window. A
    // coarse best of 600 gives 560 to 640 in fives, then single minutes.
    search.sweep(search.best() - 40, search.best() + 40, 5);
    search.sweep(search.best() - 5, search.best() + 5, 1);
    // On a day whose peak is 50 degrees, a target of 60 leaves a difference of about 10 and gives
    // no command.
    if (search.bestDifference() > 1.0) return std::nullopt;
    return solar::timeCommand(atMinute(context.time, search.best()));
}

}  // namespace ov::ui_common::solar_drag
