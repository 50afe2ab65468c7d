#pragma once
// An imported DWG drawing as the model sees it: decoded drawable primitives handed, placed, to a visitor for
// a world window. The document holds the store through a shared pointer; the store itself (staged graph,
// spatial index, primitive cache) is built by the import libraries and reached here through this interface,
// so that painters and pickers of the lower layers can walk it.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

// One decoded primitive in its source entity's own coordinates.
struct DwgCachedPrimitive {
    std::uint8_t kind = 0;  // 0 line, 1 point, 2 polyline, 3 arc or circle, 4 text, 5 hatch
    std::uint8_t lane = 0;  // 1 GPU lane, 0 CPU lane
    EntityStyle style;
    Vec2 p0;  // line start, point, arc centre or text position
    Vec2 p1;  // line end
    std::vector<Vec2> points;
    bool closed = false;  // closed polyline; for an arc, a full circle
    double radius = 0.0;
    double startAngle = 0.0;  // radians; endAngle is greater
    double endAngle = 0.0;
    std::string text;
    std::string textStyle;
    std::optional<SplineData> spline;
    double textHeight = 250.0;
    double textRotation = 0.0;  // radians
    double textWidth = 0.0;
    bool mtext = false;
    std::vector<std::vector<Vec2>> loops;
    SurfaceAppearance surface;
};

// One visible leaf; every pointer in it is valid only during the visitor call.
struct DwgSemanticLeafView {
    const DwgCachedPrimitive* primitive = nullptr;
    AffineFunction2D transform;  // primitive coordinates to the document's
    Aabb2 bounds;                // the whole source entity's box in the document's coordinates
    std::uint64_t semanticId = 0;
    std::uint64_t entityIndex = 0;
    std::uint64_t instanceKey = 0;  // innermost block-reference occurrence; 0 for a model-space entity
    std::uint8_t gpuLane = 0;
    std::uint64_t primitiveIndex = 0;
    const std::string* attributeValue = nullptr;  // replaces the primitive's text when not null
    const ClipStackEntry* clips = nullptr;        // enclosing block clips, outermost first
    std::uint64_t clipCount = 0;
    std::uint64_t selectionKey = 0;  // outermost block-reference occurrence; 0 for a model-space entity
};

using DwgSemanticLeafVisitor = std::function<void(const DwgSemanticLeafView&)>;

class DwgSemanticStore {
public:
    virtual ~DwgSemanticStore() = default;

    // Calls the visitor once per visible leaf under the window, synchronously, before returning; leaves whose
    // source entity is not larger than minExtent are left out (0 keeps every leaf). Any thread.
    virtual void visitVisible(const Aabb2& window, const DwgSemanticLeafVisitor& visitor, double minExtent) const = 0;

    // The leaves under the window for object snapping, one at a time on the calling thread. The pointer, its
    // motion direction and the hint byte only steer the index and its cache, never which leaves come; a
    // store without such steering visits as visitVisible does. An empty visitor visits nothing.
    virtual void visitVisibleForSnap(const Aabb2& window, Vec2 cursor, Vec2 direction, std::uint8_t hint,
                                     const DwgSemanticLeafVisitor& visitor) const {
        (void)cursor, (void)direction, (void)hint;
        if (visitor) visitVisible(window, visitor, 0.0);
    }

    // Whether the imported drawing has any top-level drawable record. A store that keeps its root list
    // answers from it; this fallback visits the whole plane.
    virtual bool hasRootRecords() const {
        constexpr double kFar = std::numeric_limits<double>::max();
        bool any = false;
        visitVisible(
            Aabb2{-kFar, -kFar, kFar, kFar}, [&any](const DwgSemanticLeafView&) { any = true; }, 0.0);
        return any;
    }
};

}  // namespace ov
