#pragma once
// The window size presets of the Display & UI panel's "<" and ">" buttons. Pure values.

#include <array>
#include <cstdint>
#include <utility>

namespace ov::ui_common {

inline constexpr std::array<std::pair<std::int32_t, std::int32_t>, 6> kResolutionPresets{
    {{1280, 720}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3200, 1800}, {3840, 2160}}};

// The preset before (direction < 0) or after the one equal to width × height, wrapping round; a size that is
// no preset counts as 1600 × 900.
std::pair<std::int32_t, std::int32_t> steppedResolutionPreset(std::int32_t width, std::int32_t height, int direction);

}  // namespace ov::ui_common
