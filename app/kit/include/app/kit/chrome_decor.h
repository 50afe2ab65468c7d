#pragma once
// The arithmetic of the chrome decorations, apart from their painting: slider values, the busy ring and
// the program icon's pixels.

#include <cstdint>

namespace ov::ui_common {

// The display setting of slider 1..5 at track fraction t (clamped to 0..1): UI size, font size, text
// tracking, button scale, UI spacing; 0 for any other slider.
double sliderSettingValue(int slider, double t);
// The knob's pixel offset on a track of width for value in [min, max] (clamped to the track).
int sliderKnobOffset(int width, double value, double min, double max);
// The busy ring's radius over a canvas of that size at UI scale.
int busyRadius(int canvasWidth, int canvasHeight, double scale);
// The 0xRRGGBB colour of dash i (0..17) at the busy phase.
std::uint32_t busyDashColor(double phase, int i);
// The 32-pixel program icon sampled for a size × size drawing (nearest pixel) and blended over background.
std::uint32_t brandIconPixel(int column, int row, int size, std::uint32_t background);

}  // namespace ov::ui_common
