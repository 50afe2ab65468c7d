// Sun-study command lines from arbitrary bytes (typed lines, flyout lines): a refusal changes nothing, and
// whatever is accepted leaves the context within the ranges the commands promise.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/compute/compute_scheduler.h"
#include "core/compute/solar_commands.h"

namespace {

// Fields compare with plain ==, so a NaN in either context counts as a difference even if both
// hold it.
bool sameState(const ov::compute::SolarContext& a, const ov::compute::SolarContext& b) {
    return a.latitude == b.latitude && a.longitude == b.longitude && a.northOffset == b.northOffset &&
           a.time.year == b.time.year && a.time.month == b.time.month && a.time.day == b.time.day &&
           a.time.hour == b.time.hour && a.time.minute == b.time.minute &&
           a.time.utcOffsetHours == b.time.utcOffsetHours;
}

// Each test states what is accepted, so a NaN fails it. The order matters too: && stops at the
// first failure, so daysInMonth is only asked about a year and month already found in range.
bool withinRanges(const ov::compute::SolarContext& c) {
    const auto& t = c.time;
    return c.latitude >= -90 && c.latitude <= 90 && c.longitude >= -180 && c.longitude <= 180 &&
           c.northOffset >= -360 && c.northOffset <= 360 && t.year >= 1600 && t.year <= 9999 && t.month >= 1 &&
           t.month <= 12 && t.day >= 1 && t.day <= ov::compute::daysInMonth(t.year, t.month) && t.hour >= 0 &&
           t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.utcOffsetHours >= -14 && t.utcOffsetHours <= 14;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ov::compute::ComputeScheduler scheduler(ov::compute::PerformanceMode::AUTO, {4, 1ull << 33, 1ull << 32});
    // The list starts with one empty token so that back() is valid from the first byte. Only a
    // space splits; tabs, line breaks and zero bytes stay inside a token.
    std::vector<std::string> tokens(1);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == ' ') {
            if (!tokens.back().empty()) tokens.emplace_back();
        } else {
            tokens.back() += c;
        }
    }
    // At most the last token can be empty here: " a  b " gives "a", "b" and an empty one, dropped
    // now. Empty or all-space input reaches execute as an empty list.
    if (tokens.back().empty()) tokens.pop_back();

    ov::compute::SolarContext context;
    bool shadow = false;
    const ov::compute::SolarContext before = context;
    const ov::solar::CommandOutcome out = ov::solar::execute(tokens, context, scheduler, shadow);
    if (out.message.empty()) std::abort();
    if (!out.ok && (out.changed || shadow || !sameState(context, before))) std::abort();
    if (out.ok && !withinRanges(context)) std::abort();
    // Runs after refusals as well. The shift grows with the input length: 3 bytes give 2931
    // minutes, two days and 51 minutes.
    if (std::isnan(ov::solar::shiftLocalMinutes(context.time, static_cast<std::int32_t>(size * 977)).utcOffsetHours))
        std::abort();
    return 0;
}
