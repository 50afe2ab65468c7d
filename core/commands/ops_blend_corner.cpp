// Chamfer and fillet at a corner of one open polyline of straight segments: the corner vertex between the
// two picked segments becomes a cut or a tangent arc, and the polyline is re-created with it built in. The
// widths of the two segments carry over to the cut points by linear interpolation.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/geometry/geometry_store.h"
#include "ops_blend.h"
#include "ops_blend_internal.h"
#include "ops_polyline.h"

namespace ov::ops {

namespace {

// Cuts or rounds one corner of an open, straight-sided polyline by building a new polyline and
// swapping it for the old one. Both public functions first have findPolylineCorner turn two picks
// into a PolylineCorner, a snapshot of the vertices with the corner's directions, lengths and
// turn. From it they derive the cut distances and pass them to replacePolylineCorner, with bulge 0
// for a chamfer. A fillet without trim adds a separate arc instead and leaves the polyline alone.
struct PolylineCorner {
    std::vector<PolylineVertex> vertices;
    std::size_t index = 0;  // the corner is vertex index + 1
    bool picksReversed = false;
    double inLength = 0.0;
    double outLength = 0.0;
    Vec2 inDir;
    Vec2 outDir;
    double turn = 0.0;  // signed, positive to the left
    EntityStyle style;
};

// The segment nearest the pick; none when another lies about as near.
std::optional<std::size_t> pickedSegment(const std::vector<PolylineVertex>& v, Vec2 pick) {
    if (!isFinite(pick)) return std::nullopt;
    double lowest = std::numeric_limits<double>::infinity(), second = lowest;
    std::size_t segment = 0;
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        const Vec2 d = v[i + 1].point - v[i].point;
        // The clamp measures a pick beyond an end to that end. The division relies on
        // findPolylineCorner having refused segments of length 1e-8 or less.
        const double t = std::clamp(dot(pick - v[i].point, d) / dot(d, d), 0.0, 1.0);
        const Vec2 q = pick - (v[i].point + d * t);
        const double g = dot(q, q);
        if (g < lowest) {
            second = lowest;
            lowest = g;
            segment = i;
        } else if (g < second) {
            second = g;
        }
    }
    // Both values are squared distances. A pick exactly on the corner gives 0 and 0, and 1e-10 >=
    // 0 refuses it; 4 and 9 leave a gap of 5 against 9e-10 and pass.
    if (std::max(second, 1.0) * 1e-10 >= second - lowest) return std::nullopt;
    return segment;
}

std::optional<PolylineCorner> findPolylineCorner(const GeometryStore& store, std::uint64_t id,
                                                 std::optional<Vec2> firstPick, std::optional<Vec2> secondPick) {
    if (!firstPick || !secondPick) return std::nullopt;
    if (store.typeOf(id) != EntityType::Polyline) return std::nullopt;
    const PathRec* path = store.pathView(id);
    if (!path || path->closed || path->vertices.size() < 3) return std::nullopt;
    const std::vector<PolylineVertex>& v = path->vertices;
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        // The negated comparison refuses a NaN bulge along with a curved segment. The last vertex
        // is not covered by this loop; storable tests its bulge and widths later.
        if (!(std::fabs(v[i].bulge) <= 1e-12)) return std::nullopt;
        if (!std::isfinite(v[i].startWidth) || !std::isfinite(v[i].endWidth) || v[i].startWidth < 0 ||
            v[i].endWidth < 0)
            return std::nullopt;
        if (!isFinite(v[i].point) || !isFinite(v[i + 1].point) || !(length(v[i + 1].point - v[i].point) > 1e-8))
            return std::nullopt;
    }
    const auto first = pickedSegment(v, *firstPick);
    const auto second = pickedSegment(v, *secondPick);
    if (!first || !second) return std::nullopt;
    // Only neighbouring segments share a corner, so two picks on one segment are refused too.
    // Adding 1 avoids subtracting from an unsigned 0.
    if (*first + 1 != *second && *second + 1 != *first) return std::nullopt;
    PolylineCorner corner;
    corner.index = std::min(*first, *second);
    const std::size_t k = corner.index;
    const Vec2 in = v[k + 1].point - v[k].point, out = v[k + 2].point - v[k + 1].point;
    corner.inLength = length(in);
    corner.outLength = length(out);
    corner.inDir = in * (1.0 / corner.inLength);
    corner.outDir = out * (1.0 / corner.outLength);
    corner.turn = std::atan2(cross(corner.inDir, corner.outDir), dot(corner.inDir, corner.outDir));
    if (std::fabs(corner.turn) < 1e-4 || std::fabs(corner.turn) > 3.141492653589793) return std::nullopt;
    corner.picksReversed = *second < *first;
    corner.vertices = v;
    corner.style = path->style;
    return corner;
}

// The corner cut back by dIn on the arriving and dOut on the leaving segment, the new segment between the
// cut points carrying the bulge; the new polyline replaces the old one. 0 when the cuts do not fit.
std::uint64_t replacePolylineCorner(GeometryStore& store, std::uint64_t id, const PolylineCorner& corner, double dIn,
                                    double dOut, double bulge) {
    // Each cut has to leave more than 1e-9 of its segment, since storable refuses points any
    // closer. NaN fails these tests as well.
    if (!(dIn > 1e-9) || !(dOut > 1e-9) || !(dIn < corner.inLength - 1e-9) || !(dOut < corner.outLength - 1e-9) ||
        !std::isfinite(bulge))
        return 0;
    const std::vector<PolylineVertex>& v = corner.vertices;
    const std::size_t k = corner.index;
    const Vec2 c = v[k + 1].point;
    const Vec2 p1 = c - corner.inDir * dIn, p2 = c + corner.outDir * dOut;
    if (!isFinite(p1) || !isFinite(p2) || !(length(p1 - p2) > 1e-9)) return 0;
    // Widths 0 to 4 over length 10 with dIn 2.5 give 4 * 7.5 / 10 = 3 at p1. dOut already runs
    // from the start of its segment, so w2 uses it directly.
    const double w1 = v[k].startWidth + (v[k].endWidth - v[k].startWidth) * (corner.inLength - dIn) / corner.inLength;
    const double w2 = v[k + 1].startWidth + (v[k + 1].endWidth - v[k + 1].startWidth) * dOut / corner.outLength;
    // Vertices 0 to k are kept, p1 and p2 take the place of vertex k + 1, and the rest follows
    // from k + 2, so four vertices become five.
    std::vector<PolylineVertex> out(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k + 1));
    out.back().endWidth = w1;
    out.push_back({p1, bulge, w1, w2});
    out.push_back({p2, 0.0, w2, v[k + 1].endWidth});
    out.insert(out.end(), v.begin() + static_cast<std::ptrdiff_t>(k + 2), v.end());
    if (!storable(out)) return 0;
    const std::uint64_t replaced = store.addPolyline(out, false, corner.style);
    // The old polyline goes only once the new one has an id, so a failed add leaves it in place.
    if (replaced != 0) store.erase(id);
    return replaced;
}

}  // namespace

bool chamferPolylineCorner(GeometryStore& store, std::uint64_t id, double firstDistance, double secondDistance,
                           std::optional<Vec2> firstPick, std::optional<Vec2> secondPick, std::uint64_t* newId) {
    if (newId) *newId = 0;
    if (!std::isfinite(firstDistance) || !std::isfinite(secondDistance)) return false;
    const auto corner = findPolylineCorner(store, id, firstPick, secondPick);
    if (!corner) return false;
    // Distances belong to picks, not to the direction of travel: picks on segments 3 and then 2
    // with distances 5 and 1 give dIn 1 and dOut 5.
    const double dIn = corner->picksReversed ? secondDistance : firstDistance;
    const double dOut = corner->picksReversed ? firstDistance : secondDistance;
    const std::uint64_t replaced = replacePolylineCorner(store, id, *corner, dIn, dOut, 0.0);
    if (replaced == 0) return false;
    if (newId) *newId = replaced;
    return true;
}

bool filletPolylineCorner(GeometryStore& store, std::uint64_t id, const FilletOptions& options,
                          std::optional<Vec2> firstPick, std::optional<Vec2> secondPick, FilletResult* result) {
    if (result) *result = FilletResult{};
    const double rho = options.radius;
    if (!std::isfinite(rho) || !(rho > 0)) return false;
    const auto corner = findPolylineCorner(store, id, firstPick, secondPick);
    if (!corner) return false;
    // Distance from the corner to each tangent point: radius 2 at a right angle gives 2 * tan(45
    // degrees) = 2. It has to fit on both segments even when nothing is trimmed.
    const double reach = rho * std::tan(std::fabs(corner->turn) / 2.0);
    if (!std::isfinite(reach) || !(reach > 1e-9) || !(reach < std::min(corner->inLength, corner->outLength) - 1e-9))
        return false;
    // The arc sweeps exactly the turn, and a bulge is the tangent of a quarter of the sweep: a
    // left turn of 90 degrees gives about 0.414, a right turn the negative.
    const double bulge = std::tan(corner->turn / 4.0);
    std::uint64_t made = 0;
    if (options.trim) {
        made = replacePolylineCorner(store, id, *corner, reach, reach, bulge);
    } else {
        const Vec2 c = corner->vertices[corner->index + 1].point;
        const Vec2 from = c - corner->inDir * reach, to = c + corner->outDir * reach;
        if (!isFinite(from) || !isFinite(to)) return false;
        const PolylineVertex arc[] = {{from, bulge, 0.0, 0.0}, {to, 0.0, 0.0, 0.0}};
        if (!storable(arc)) return false;
        made = store.addPolyline(arc, false, corner->style);
    }
    if (made == 0) return false;
    // With trim this id names the whole rebuilt polyline, without trim the lone arc.
    if (result) *result = FilletResult{made, 0, 0, made};
    return true;
}

}  // namespace ov::ops
