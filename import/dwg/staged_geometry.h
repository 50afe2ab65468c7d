#pragma once
// Outline helpers of the staged-drawing materialization, open to the library's tests.

#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"
#include "import/dwg/staged_model.h"

namespace ov {

// Replaces `points` with the polyline's outline: its vertices with every bulged segment drawn as arc pieces of
// at most pi/32 (2 to 512 per segment); a closed polyline does not repeat its first point.
void tessellateBulgePolyline(const DwgStagedEntity& polyline, std::vector<Vec2>& points);

// How a staged text sits on its point: a paragraph text hangs from its top-left corner with its baselines five
// thirds of its height apart, a single-line one stands on its baseline; both keep their width factor.
struct StagedTextLayout {
    TextAlignment alignment;
    double lineSpacing = 1.2;
};
StagedTextLayout stagedTextLayout(const DwgStagedEntity& text);

}  // namespace ov
