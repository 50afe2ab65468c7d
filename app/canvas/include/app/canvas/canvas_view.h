#pragma once
// The canvas's view arithmetic, free of X11: the split view's panes, the wheel zoom rule, the grid's level
// of detail and line plans, the hatch stride of the geometry painter and the CAD font family of a text.
// The App's painters call these; tests check them as tables.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/window_layout.h"
#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov::ui_common {

// 0 single view; 1 two panes side by side (vertical divider); 2 two panes stacked (horizontal divider).
enum class MultiViewMode : std::uint8_t { Single = 0, Vertical = 1, Horizontal = 2 };

// Pane `pane` (0, else 1) of the canvas split by mode with the given share for pane 0 and UI scale.
Rect splitPaneRectOf(const Rect& canvas, MultiViewMode mode, double ratio, float uiScale, std::uint64_t pane);

// The map from world points to window pixels over one canvas rectangle at one view: per axis
// lround((w - centre) × scale + canvas middle), y flipped, clamped to ±32760 so X11's 16-bit coordinates never
// wrap; 0 on an axis where a value is not finite or the scale is not positive. Painters take one per pass
// instead of resolving the active canvas for every vertex.
class ScreenMap {
public:
    ScreenMap(const Rect& canvas, double scale, Vec2 center)
        : scale_(scale),
          center_(center),
          originX_(canvas.width * 0.5 + canvas.x),
          originY_(canvas.height * 0.5 + canvas.y),
          usable_(std::isfinite(scale) && scale > 0.0 && std::isfinite(originX_) && std::isfinite(originY_)) {}

    std::pair<int, int> operator()(Vec2 world) const {
        return {axis(world.x, center_.x, originX_, false), axis(world.y, center_.y, originY_, true)};
    }

    // Each point's pixel as above, into out[0, world.size()): a curve's points taken a few at a time by the
    // vector units where the processor has them, with the same arithmetic per coordinate.
    void mapAll(std::span<const Vec2> world, std::pair<int, int>* out) const;

private:
    int axis(double w, double c, double origin, bool flip) const {
        if (!usable_ || !std::isfinite(w) || !std::isfinite(c)) return 0;
        const double v = flip ? origin - (w - c) * scale_ : (w - c) * scale_ + origin;
        if (v >= 32760.0) return 32760;
        if (v <= -32760.0) return -32760;
        // lround (halves away from zero) without the library call: v - i is exact in this range.
        int i = static_cast<int>(v);
        const double rest = v - i;
        if (rest >= 0.5)
            ++i;
        else if (rest <= -0.5)
            --i;
        return i;
    }

    double scale_;
    Vec2 center_;
    double originX_;
    double originY_;
    bool usable_;
};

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
// A pattern's line families as the view draws them: a family whose lines would lie closer than
// kHatchMinPixels on screen keeps only every k-th of its lines (those through its origin and every k-th
// offset), so that the lines stay apart; true when one was. *coverage (when given) becomes the share of the
// area the thinned families' full lines ink at one pixel each, at most 1: the view lays that tone under the
// thinned lines, so a pattern printed solid is not shown as sparse stripes.
inline constexpr double kHatchMinPixels = 4.0;
bool thinHatchFamilies(std::vector<HatchPatternLineDef>& families, double pixelsPerUnit, double* coverage = nullptr);

}  // namespace ov

namespace ov::linux_ui::cad_text {

// The outline font family of a CAD font name ("romans.shx", "C:\\Fonts\\Arial.TTF"); "sans" when none.
std::string family(std::string_view name);

}  // namespace ov::linux_ui::cad_text
