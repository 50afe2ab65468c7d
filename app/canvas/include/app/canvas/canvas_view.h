#pragma once
// The canvas's view arithmetic, free of X11: the split view's panes, the wheel zoom rule, the grid's level
// of detail and line plans, the hatch stride of the geometry painter and the CAD font family of a text.
// The App's painters call these; tests check them as tables.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/window_layout.h"
#include "core/geometry/types.h"

namespace ov::ui_common {

// 0 single view; 1 two panes side by side (vertical divider); 2 two panes stacked (horizontal divider).
enum class MultiViewMode : std::uint8_t { Single = 0, Vertical = 1, Horizontal = 2 };

// Pane `pane` (0, else 1) of the canvas split by mode with the given share for pane 0 and UI scale.
Rect splitPaneRectOf(const Rect& canvas, MultiViewMode mode, double ratio, float uiScale, std::uint64_t pane);

// The scale after `steps` wheel notches (1.15 per notch), inside [minScale, maxScale]; unchanged on bad input.
double applyDirectWheelZoom(double scale, double steps, double minScale, double maxScale);

struct ViewportGridLine {
    Vec2 start;
    Vec2 end;
    bool major = false;
};

struct ViewportGridPlan {
    double baseSpacing = 1e-9;
    double displaySpacing = 0.0;
    bool polar = false;
    double spokeStep = 0.0;  // degrees
    std::vector<ViewportGridLine> lines;
};

// The rectangular lattice of the working plane over the four world corners of a view, at most 512 lines.
ViewportGridPlan makeRectangularViewportGridPlan(const std::array<Vec2, 4>& corners, Vec2 origin, double rotation,
                                                 double spacing, double scale);

// Rings and spokes around the working plane origin over the four world corners of a view.
ViewportGridPlan makePolarViewportGridPlan(const std::array<Vec2, 4>& corners, Vec2 origin, double rotation,
                                           double spacing, double scale, double polarIncrement, double minPixelSpacing,
                                           std::uint64_t maxLines);

}  // namespace ov::ui_common

namespace ov {

// The next coarser spacing of the 1-2-5 sequence on base.
double nextGridLodSpacing(double base, double current);
// The next power of ten above the spacing, within [1, 1e9].
double gridSpacingStepUp(double spacing);
// Draw every stride-th hatch segment; 0 draws none (the hatch spans under 6 pixels).
std::uint64_t viewportHatchStride(const Aabb2& bounds, double scale, std::uint64_t segmentCount, bool fullDetail);

}  // namespace ov

namespace ov::linux_ui::cad_text {

// The outline font family of a CAD font name ("romans.shx", "C:\\Fonts\\Arial.TTF"); "sans" when none.
std::string family(std::string_view name);

}  // namespace ov::linux_ui::cad_text
