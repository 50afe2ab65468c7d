#pragma once
// The decoded drawable primitives of an imported DWG drawing and the view of one placed primitive that the
// drawing's leaf traversals hand to their visitors (renderer, picking, snapping). Plain values in the
// geometry vocabulary, so every service below the importer can read them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

// One decoded primitive in the local coordinates of its source entity.
struct DwgCachedPrimitive {
    static constexpr std::uint8_t kLine = 0;
    static constexpr std::uint8_t kPoint = 1;
    static constexpr std::uint8_t kPolyline = 2;
    static constexpr std::uint8_t kArc = 3;  // circular arc, or a full circle when closed
    static constexpr std::uint8_t kText = 4;
    static constexpr std::uint8_t kFill = 5;

    std::uint8_t kind = kLine;
    std::uint8_t lane = 0;  // 1: drawn by the GPU lane
    EntityStyle style;      // colour and layer already resolved
    Vec2 p0;                // line start, point position, arc centre or text position
    Vec2 p1;                // line end
    std::vector<Vec2> points;
    bool closed = false;  // closed polyline; for an arc, a full circle
    double radius = 0.0;
    double startAngle = 0.0;  // radians; endAngle > startAngle
    double endAngle = 0.0;
    std::string text;
    std::string textStyle;
    std::optional<SplineData> spline;
    double textHeight = 250.0;
    double textRotation = 0.0;  // radians
    double textWidth = 0.0;     // at most 1e-9: none recorded
    bool mtext = false;
    std::vector<std::vector<Vec2>> loops;  // fill boundaries
    SurfaceAppearance surface;
};

// One visible primitive as a traversal hands it to a visitor; every pointer is valid only during the call.
struct DwgSemanticLeafView {
    const DwgCachedPrimitive* primitive = nullptr;
    AffineFunction2D transform;  // primitive coordinates to world
    Aabb2 bounds;                // world box of the whole source entity
    std::uint64_t semanticId = 0;
    std::uint64_t entityIndex = 0;
    std::uint64_t instanceKey = 0;  // innermost block instance holding the leaf; 0 in model space
    std::uint8_t gpuLane = 0;
    std::uint64_t primitiveIndex = 0;
    const std::string* attributeValue = nullptr;  // replaces the text of an attribute definition
    const ClipStackEntry* clips = nullptr;        // outermost first
    std::uint64_t clipCount = 0;
    std::uint64_t selectionKey = 0;  // outermost block instance holding the leaf; 0 in model space
};

}  // namespace ov
