#pragma once
// Ruler guides: infinite construction lines dragged out of the canvas rulers, turned like a protractor in
// steps of the polar increment while polar tracking is on, and cut to the visible box for painting.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

enum class RulerEdge : std::uint8_t { Top = 0, Left = 1 };

struct RulerGuide {
    std::uint64_t id = 0;  // from 1, in commit order
    Vec2 point;
    Vec2 direction;  // unit
    RulerEdge edge = RulerEdge::Top;
    double angleDeg = 0.0;  // (-180, 180], 0 without polar

    friend bool operator==(const RulerGuide&, const RulerGuide&) = default;
};

struct RulerGuideDrag {
    RulerEdge edge = RulerEdge::Top;
    Vec2 anchor;  // where the drag started; the protractor turns about it
    Vec2 rulerDirection;
    Vec2 baseDirection;  // perpendicular to the ruler
    Vec2 point;
    Vec2 direction;  // (0, 0) when it degenerates
    double angleDeg = 0.0;
    bool polar = false;
};

// GUI thread only. Members are public: the GUI paints guides, drag and dragging, and cancels a drag by
// clearing dragging.
class RulerGuideSystem {
public:
    // Turning guides off ends a drag without adding a guide.
    void setEnabled(bool on);
    bool begin(RulerEdge edge, Vec2 point, Vec2 rulerDirection);
    bool update(Vec2 point, bool polar, double incrementDeg);
    bool commit();

    bool enabled = false;
    std::uint64_t nextId = 1;
    std::vector<RulerGuide> guides;
    RulerGuideDrag drag;
    bool dragging = false;
};

// The visible piece of the infinite line through point along direction; empty when it misses the box.
std::optional<std::pair<Vec2, Vec2>> clipInfiniteGuide(Vec2 point, Vec2 direction, const Aabb2& box);

// Signed angle from one direction to another in degrees, in (-180, 180]; 0 for degenerate input.
double signedAngleDeg(Vec2 from, Vec2 to);

}  // namespace ov
