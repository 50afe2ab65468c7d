#pragma once
// The one-line sun-study commands SUNLOCATION, SUNTIME, SETNORTH, SHADOW (SHADOWS) and SUNSTATUS, and the
// builders of their command lines.

#include "core/compute/civil_time.h"
#include "core/compute/solar_context.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov::compute {
class ComputeScheduler;
}

namespace ov::solar {

struct CommandOutcome {
    bool ok = false;       // understood and applied
    bool changed = false;  // the sun-study state changed
    std::string message;   // for the status line
};

// Case-sensitive: callers pass the upper-cased command word.
bool isCommand(std::string_view word);
// Every byte through the C library's toupper.
std::string upper(std::string text);
// The number as the command parser reads it, accepted only when finite; otherwise {false, 0}.
std::pair<bool, double> finiteNumber(const std::string& text);

// Applies one tokenised command line. Never throws for bad input: a refusal leaves the context and the
// shadow flag as they were.
CommandOutcome execute(const std::vector<std::string>& tokens, compute::SolarContext& context,
                       compute::ComputeScheduler& scheduler, bool& shadow);

std::string northCommand(double degrees);
std::string locationCommand(const compute::SolarLocation& location);
std::string timeCommand(const compute::CivilTime& time);

// The time moved by the given minutes across days, months and years; an invalid input, or a result outside
// the years 1600 to 9999, comes back unchanged.
compute::CivilTime shiftLocalMinutes(compute::CivilTime time, std::int32_t minutes);

}  // namespace ov::solar
