#pragma once
// The right panel's geometry and the value steps of its buttons: the six page tabs, the rows and controls of
// each page, the layer rows, the layer colour picker's hue ring and saturation-value square, and the spacing,
// text height, width and line spacing steps. Pure values: the painter lays a frame out with them and stores
// the result, which the click handler then tests.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "app/kit/window_layout.h"

namespace ov::ui_common {

// Tab order left to right and the page each shows (page 1 has no tab).
inline constexpr std::array<int, 6> kRightPanelTabPages{0, 2, 3, 4, 5, 6};
inline constexpr std::array<const char*, 6> kRightPanelTabLabels{"Prop", "Layer", "Grid", "Text", "Opts", "Solar"};

// A label beside a value box.
struct InfoRowRects {
    Rect label, value;
};
// A label, a "-" button, the value box and a "+" button.
struct StepperRects {
    Rect label, minus, value, plus;
};

struct RightPanelGeometry {
    std::array<Rect, 6> tabs{};
    std::int32_t left = 0, right = 0;  // inner edges of the content
    std::int32_t contentTop = 0;
    // Properties page: current layer, its colour, its linetype, the selection.
    std::array<InfoRowRects, 4> properties{};
    // Layer page.
    Rect layerHeader;
    // Grid page.
    Rect gridSwitch, gridSnapSwitch;
    StepperRects spacing, angle;
    InfoRowRects major;
    Rect planeReset;
    // Text page.
    InfoRowRects font;
    StepperRects height, rotation, width, lineSpacing;
    Rect textButton, mtextButton;
    // Options page.
    InfoRowRects functionKeys, lineMode;
    Rect busySwitch, browserSwitch, dimStyleButton;
    InfoRowRects dimText, arrow, precision;
    // Solar page texts.
    Rect solarTitle, solarNote, solarWarning;
};
RightPanelGeometry rightPanelGeometry(const Rect& panel, float scale);

// Layer rows: the first row's top, the row pitch, and how many fit (0 when none).
std::int32_t layerRowsTop(const Rect& panel, float scale);
std::int32_t layerRowPitch(float scale);
std::int32_t layerRowsVisible(const Rect& panel, float scale);
struct LayerRowRects {
    Rect row, on, freeze, lock, color, name, plot;
};
LayerRowRects layerRowRects(const Rect& panel, float scale, std::int32_t index);

// The hue ring: centre of the picker, outer radius half its width less 8 × scale, ring 24 × scale wide.
// The hue in degrees (0..360, counter-clockwise from the right) of a point on the ring; none off it.
std::optional<double> pickerRingHue(const Rect& picker, float scale, int x, int y);
// Saturation and value of a point of the square, each clamped to 0..1 (top left: 0, 1).
std::pair<double, double> pickerSquareSaturationValue(const Rect& square, int x, int y);

// Grid spacing buttons; fine: the document's fine grid flag.
double gridSpacingStepDown(double spacing, bool fine);
double gridSpacingStepUpPanel(double spacing, bool fine);
// Text settings buttons.
double textHeightStepDown(double height);
double textHeightStepUp(double height);
double paragraphWidthStepDown(double width, double height);
double paragraphWidthStepUp(double width);
double lineSpacingStep(double spacing, double delta);

}  // namespace ov::ui_common
