#pragma once
// Half-plane clipping planes: each keeps the side its normal points to, boundary included.

#include <span>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/types.h"

namespace ov {

struct ClippingPlaneStackEntry {
    Vec2 point;   // on the line, local space
    Vec2 normal;  // towards the kept side; any nonzero length
    AffineFunction2D localToWorld;
};

struct ClippingPlane {
    Vec2 point;
    Vec2 normal;  // unit length
    AffineFunction2D worldToLocal;
};

// A plane keeps w when (worldToLocal(w) - point) . normal >= -1e-12. No planes keeps everything.
struct ClippingPlaneProgram {
    std::vector<ClippingPlane> planes;
};

// Entries with a non-finite or zero normal, a non-finite point or a singular map are skipped.
ClippingPlaneProgram compileClippingPlaneProgram(std::span<const ClippingPlaneStackEntry> entries);
bool clippingPlaneProgramKeepsWorldPoint(const ClippingPlaneProgram& program, Vec2 w);
bool clippingPlaneProgramMayIntersectAabb(const ClippingPlaneProgram& program, const Aabb2& box);
// out receives the kept piece; false when nothing is kept.
bool clipSegmentToClippingPlaneProgram(const ClippingPlaneProgram& program, Vec2 a, Vec2 b, ClippedSegment& out);
// The kept part of a convex polygon; empty when nothing is kept.
std::vector<Vec2> clipConvexPolygonToClippingPlaneProgram(const ClippingPlaneProgram& program,
                                                          std::span<const Vec2> polygon);

}  // namespace ov
