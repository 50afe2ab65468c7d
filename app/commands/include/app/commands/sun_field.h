#pragma once
// The sun-study flyout's typed fields: which bytes a field takes, and the command line a finished field
// becomes (or why it is refused). Fields: 0 latitude, 1 longitude, 2 UTC offset, 3 date, 4 clock, 5 north.

#include <string>

#include "core/compute/solar_context.h"

namespace ov::linux_ui::input {

// "+", "-", ".", digits and ":" are typed; every other byte is skipped.
bool sunFieldByte(char c);

struct SunFieldResult {
    std::string command;  // the sun-study command line; empty when refused
    std::string error;    // "Invalid solar date", "Invalid solar clock" or "Invalid solar number"
};

SunFieldResult sunFieldCommand(int field, const std::string& text, const ov::compute::SolarContext& context);

}  // namespace ov::linux_ui::input
