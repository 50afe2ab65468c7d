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

// How a staged text sits on its point, as the DXF import reads the same text: a paragraph text by its
// attachment point, wrapping width and line spacing, a single-line one by its justification and, aligned or
// fit, its baseline length; both keep their width factor.
struct StagedTextLayout {
    TextAlignment alignment;
    double referenceWidth = 0.0;
    double lineSpacing = 1.2;
};
StagedTextLayout stagedTextLayout(const DwgStagedEntity& text);

// The words a staged text shows: an attribute definition outside any block shows its tag, as the DXF import
// shows it; any other text its content.
const std::string& stagedShownText(const DwgStagedEntity& text);

}  // namespace ov
