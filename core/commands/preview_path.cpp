// The rubber band the GUI draws from the collected points to the pointer; it uses the same builders as the
// commands, so the preview matches what the command will create.
#include <algorithm>
#include <cmath>

#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/orvaround.h"
#include "core/geometry/polyline_sampling.h"
#include "dimension_target.h"
#include "polar_route.h"
#include "shape_builders.h"

namespace ov {

namespace {

constexpr std::uint64_t kPreviewSegments = 128;

// Takes the points by value, so the cursor is added to a copy and the command's own list stays as
// collected.
std::vector<Vec2> withCursor(std::vector<Vec2> points, Vec2 cursor) {
    points.push_back(cursor);
    return points;
}

std::vector<Vec2> closed(std::vector<Vec2> outline) {
    if (!outline.empty()) outline.push_back(outline.front());
    return outline;
}

// First corner, the corner along x, the cursor, the corner along y, and back: follows the drag.
std::vector<Vec2> cursorRectangle(Vec2 p0, Vec2 c) { return {p0, {c.x, p0.y}, c, {p0.x, c.y}, p0}; }

// The same box normalised: from its lower-left corner, counter-clockwise.
std::vector<Vec2> normalisedBox(Vec2 p0, Vec2 c) {
    const double x0 = std::min(p0.x, c.x), x1 = std::max(p0.x, c.x);
    const double y0 = std::min(p0.y, c.y), y1 = std::max(p0.y, c.y);
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// Works on a copy of the vertices. A bulge belongs to the vertex its segment starts from, so a
// pending through point bends the last collected vertex, not the tip. When polylineBulge gives
// nothing, that vertex keeps the bulge it had.
std::vector<Vec2> polylinePreview(const CommandRuntime& rt, Vec2 cursor) {
    std::vector<PolylineVertex> vertices = rt.polylineVertices;
    if (rt.arcThroughSet && !vertices.empty())
        if (const auto bulge = polylineBulge(vertices.back().point, rt.arcThroughPoint, cursor))
            vertices.back().bulge = *bulge;
    PolylineVertex tip;
    tip.point = cursor;
    vertices.push_back(tip);
    return samplePolyline(vertices, false);
}

std::vector<Vec2> curvePreview(const CommandRuntime& rt, Vec2 cursor, const std::optional<GridTopologyPoint>& snap) {
    const Document& doc = rt.document;
    // Both ends must be polar lattice points, with polar mode and grid snap on; when one condition
    // fails, the band runs straight to the cursor.
    const bool polarRouting = doc.polar && doc.gridSnap && snap && isPolarLatticePoint(*snap) && rt.lastGridSnap &&
                              isPolarLatticePoint(*rt.lastGridSnap);
    if (!polarRouting) return withCursor(rt.points, cursor);
    std::vector<Vec2> out = rt.points;
    // previewFor returns before this when no point is collected, so the list is not empty here and
    // the route starts from the last collected point.
    appendPolarGridRoute(out, *rt.lastGridSnap, *snap, doc.workingPlane.origin, doc.workingPlane.rotation,
                         doc.polarIncrement);
    return out;
}

std::vector<Vec2> rectanglePreview(const CommandRuntime& rt, Vec2 cursor) {
    const WorkingPlaneState& plane = rt.document.workingPlane;
    const Vec2 u{std::cos(plane.rotation), std::sin(plane.rotation)};
    const Vec2 v{-u.y, u.x};
    const Vec2 p0 = rt.points.front();
    // Only the part of the drag along the plane's rotated x axis counts: with no rotation, p0 at
    // (0,0) and the cursor at (5,3), the first edge ends at (5,0).
    if (rt.step == 1) return {p0, p0 + u * dot(cursor - p0, u)};
    // The first side is now fixed in numbers, and the other is the signed distance from the last
    // point along v, so dragging to the other side of the edge turns its sign.
    if (rt.step >= 2 && !rt.numbers.empty()) {
        const auto corners =
            draw::rectangleByDimensions(p0, rt.numbers.front(), dot(cursor - rt.points.back(), v), plane, 1e-12);
        return corners ? closed(*corners) : std::vector<Vec2>{};
    }
    return {};
}

std::vector<Vec2> arcPreview(const CommandRuntime& rt, Vec2 cursor) {
    if (rt.points.size() >= 2) {
        // When no arc can be built through the three points, the band falls back to a straight
        // chain through them.
        if (const auto arc = draw::arc3PointCurve(rt.points[0], rt.points[1], cursor, kPreviewSegments)) return *arc;
        return withCursor(rt.points, cursor);
    }
    return {rt.points.front(), cursor};
}

// DIM placing a straight dimension: from the first measured point out to the dimension line through the
// cursor, along it and back to the second point; a circle's or an arc's dimension has no band.
std::vector<Vec2> dimensionPreview(const CommandRuntime& rt, Vec2 cursor) {
    if (rt.selectedIds.empty()) return {};
    const auto placement = measuredDimension(rt.document, rt.selectedIds.front(), cursor);
    if (!placement || placement->kind != 0) return {};
    const Vec2 p1 = placement->p1, p2 = placement->p2;
    const double l = length(p2 - p1);
    // Written as a negated comparison so that a NaN length is refused too, before the division
    // below.
    if (!(l > 1e-12)) return {};
    const Vec2 u = (p2 - p1) * (1.0 / l);
    // Both measured points are projected onto the line through the cursor parallel to p1-p2. With
    // p1 (0,0), p2 (10,0) and the cursor at (4,3), the path is (0,0), (0,3), (10,3), (10,0).
    return {p1, cursor + u * dot(p1 - cursor, u), cursor + u * dot(p2 - cursor, u), p2};
}

// previewPath and previewDimension both pass the cursor through here first, so the band and the
// dimension graphics start from the same coordinates.
Vec2 canonicalCursor(Vec2 cursor) {
    return {orvaround::canonical(cursor.x, orvaround::kCoordinateStep),
            orvaround::canonical(cursor.y, orvaround::kCoordinateStep)};
}

std::vector<Vec2> previewFor(const CommandRuntime& rt, Vec2 cursor, const std::optional<GridTopologyPoint>& snap) {
    const std::string& c = rt.activeCommand;
    // DIM and POLYLINE come before the check for empty points because they work from selectedIds
    // and polylineVertices. The commands below it may use points.front() and points.back() freely.
    // A command without a branch gets an empty path.
    if (c == "DIM") return dimensionPreview(rt, cursor);
    if (c == "POLYLINE") return rt.polylineVertices.empty() ? std::vector<Vec2>{} : polylinePreview(rt, cursor);
    if (rt.points.empty()) return {};
    const Vec2 p0 = rt.points.front();
    if (c == "LINE") return {rt.points.back(), cursor};
    if (c == "CURVE") return curvePreview(rt, cursor, snap);
    if (c == "RECTANGLE") return rectanglePreview(rt, cursor);
    if (c == "REVCLOUD") return cursorRectangle(p0, cursor);
    if (c == "CIRCLE") {
        const auto circle = draw::circleCurve(p0, length(cursor - p0), kPreviewSegments);
        return circle ? closed(*circle) : std::vector<Vec2>{};
    }
    if (c == "ARC") return arcPreview(rt, cursor);
    if (c == "MVIEW") {
        const bool polygonal = !rt.words.empty() && upperAscii(rt.words.front()) == "POLYGONAL";
        return polygonal ? withCursor(rt.points, cursor) : normalisedBox(p0, cursor);
    }
    if (c == "XCLIP") {
        // Step 4 collects a polygon, so the chain stays open; steps 3 and 5 span a box from the
        // first point.
        if (rt.step == 4) return withCursor(rt.points, cursor);
        if (rt.step == 3 || rt.step == 5) return normalisedBox(p0, cursor);
        return {};
    }
    static constexpr std::string_view kPointChains[] = {"MOVE",   "COPY",  "STRETCH",       "ROTATE", "SCALE",
                                                        "MIRROR", "PLANE", "CLIPPINGPLANE", "AREA"};
    if (std::find(std::begin(kPointChains), std::end(kPointChains), c) != std::end(kPointChains))
        return withCursor(rt.points, cursor);
    return {};
}

}  // namespace

std::vector<Vec2> CommandRuntime::previewPath(Vec2 cursor, std::optional<GridTopologyPoint> cursorSnap) const {
    if (!active) return {};
    try {
        return previewFor(*this, canonicalCursor(cursor), cursorSnap);
    } catch (...) {
        // A preview is a courtesy: when it cannot be built (allocation), there is simply none.
        return {};
    }
}

std::optional<DimensionGraphics> CommandRuntime::previewDimension(Vec2 cursor) const {
    if (!active) return std::nullopt;
    try {
        const Vec2 c = canonicalCursor(cursor);
        std::optional<DimensionPlacement> placement;
        // DIM measures one selected object and DIMANGLE needs two; with fewer, placement stays
        // empty and no graphics are returned.
        if (activeCommand == "DIM" && !selectedIds.empty())
            placement = measuredDimension(document, selectedIds.front(), c);
        else if (activeCommand == "DIMANGLE" && selectedIds.size() >= 2)
            placement = angularDimension(document, selectedIds[0], selectedIds[1], c);
        if (!placement) return std::nullopt;
        return placementGraphics(document, *placement);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace ov
