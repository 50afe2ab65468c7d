#pragma once
// Dragging the sun in the sun-study flyout: the time of day at which the sun reaches a wanted elevation.

#include "core/compute/solar_context.h"

#include <optional>
#include <string>

namespace ov::compute {
class ComputeScheduler;
}

namespace ov::ui_common::solar_drag {

// A SUNTIME line for the minute of the context's date whose sun elevation is nearest the target (ties go to
// the minute nearer the context's own time of day); nothing when the target is not finite, lies outside
// -90..90, or no minute comes within 1 degree of it.
std::optional<std::string> elevationCommand(const compute::SolarContext& context, compute::ComputeScheduler& scheduler,
                                            double targetElevation);

}  // namespace ov::ui_common::solar_drag
