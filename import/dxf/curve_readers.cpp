/*
 * Turns the group code pairs of DXF curve entities into point lists or spline data, with lengths
 * multiplied by the caller's scale. The polyline readers collect vertices and bulges, build the
 * outline in the entity's own coordinates through appendBulgeSegment, and map it to world points
 * at the end. planBulgeSegment decides how a segment is divided both for drawing and for counting,
 * which lets lwPolylinePointCount predict the size of a parsed outline without building it.
 * Splines are either kept as curve data or sampled into points.
 */
#include "import/dxf/curve_readers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/geometry/nurbs.h"
#include "import/dxf/ocs_basis.h"
#include "record_access.h"
#include "spline_sampling.h"

namespace ov {

namespace {

constexpr double kPiece = 0.04363323129985824;  // 2.5 degrees in radians
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The start is added only to an empty list; otherwise the previous segment already ended there,
// and the joint would appear twice.
void appendStraight(std::vector<Vec2>& points, Vec2 a, Vec2 b) {
    if (points.empty()) points.push_back(a);
    points.push_back(b);
}

// The local outline of a vertex list with bulges: one segment per pair, plus the closing one.
std::vector<Vec2> bulgeOutline(const std::vector<Vec2>& v, const std::vector<double>& bulge, bool closed) {
    std::vector<Vec2> outline;
    outline.reserve(v.size() * 2);
    // bulge[i] belongs to the segment from vertex i to the next one; the last vertex's bulge is
    // used only for the closing segment. The callers make sure there are at least two vertices.
    for (std::size_t i = 0; i + 1 < v.size(); ++i) appendBulgeSegment(outline, v[i], v[i + 1], bulge[i]);
    if (closed) appendBulgeSegment(outline, v.back(), v.front(), bulge.back());
    return outline;
}

// The elevation is passed along with each point because, under a tilted extrusion direction, it
// also shifts the point in plan.
void appendThroughOcs(const std::vector<Vec2>& local, const OcsBasis3& ocs, double z, std::vector<Vec2>& out) {
    out.reserve(out.size() + local.size());
    for (const Vec2 p : local) out.push_back(ocs.toWorld(p.x, p.y, z));
}

// How appendBulgeSegment draws a segment: not at all (coincident ends, pieces -1), straight (0) or as an arc
// of `pieces` pieces.
struct BulgePlan {
    int pieces = 0;
    Vec2 centre;
    double radius = 0.0;
    double phi0 = 0.0;
    double sweep = 0.0;
};

BulgePlan pieces(int count) {
    BulgePlan plan;
    plan.pieces = count;
    return plan;
}

// A bulge is the tangent of a quarter of the arc's angle, positive for counterclockwise. From
// (0,0) to (2,0) with bulge 1, theta is pi, the radius 2 / (2 * 1) = 1 and the centre (1,0); the
// sweep is half a turn, drawn in about 72 pieces.
BulgePlan planBulgeSegment(Vec2 a, Vec2 b, double bulge) {
    const Vec2 d = b - a;
    const double c = std::hypot(d.x, d.y);
    if (c < 1e-12) return pieces(-1);
    // Written as a negated comparison so that a NaN bulge also gives a straight segment.
    if (!(std::fabs(bulge) >= 1e-12)) return pieces(0);
    const double theta = 4.0 * std::atan(bulge);
    const double half = std::fabs(theta) / 2.0;
    BulgePlan plan;
    plan.radius = c / (2.0 * std::sin(half));
    // Becomes negative when the arc is more than half a circle, which moves the centre to the
    // other side of the chord without a separate case.
    const double h = plan.radius * std::cos(half);
    const Vec2 normal{-d.y / c, d.x / c};
    const Vec2 mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    plan.centre = bulge > 0 ? mid + normal * h : mid - normal * h;
    plan.phi0 = std::atan2(a.y - plan.centre.y, a.x - plan.centre.x);
    plan.sweep = std::atan2(b.y - plan.centre.y, b.x - plan.centre.x) - plan.phi0;
    // Coordinates beyond the range of a double give no arc; the segment stays straight.
    if (!std::isfinite(plan.sweep) || !std::isfinite(plan.radius) || !isFinite(plan.centre)) return pieces(0);
    // The difference of two atan2 angles can have the wrong sign for the bulge, so full turns are
    // added or taken away. Going counterclockwise from 170 to -170 degrees gives -340, which
    // becomes 20.
    if (bulge > 0) {
        while (plan.sweep <= 0) plan.sweep += kTwoPi;
    } else {
        while (plan.sweep >= 0) plan.sweep -= kTwoPi;
    }
    // Short arcs still get eight pieces: one of 10 degrees would need only four at 2.5 degrees
    // each.
    plan.pieces = std::max(8, static_cast<int>(std::ceil(std::fabs(plan.sweep) / kPiece)));
    return plan;
}

// The vertices (10 with its 20) and their bulges (42) of an LWPOLYLINE.
void readLwVertices(const EntityRecord& record, double scale, std::vector<Vec2>& vertices,
                    std::vector<double>& bulges) {
    double pendingX = 0;
    bool pending = false;
    for (const Pair& p : record.pairs) {
        // A vertex is stored once its 20 arrives; a 10 without one is replaced by the next 10, and
        // a 20 without a 10 is ignored.
        if (p.code == 10) {
            pendingX = toDouble(p.value, 0.0) * scale;
            pending = true;
        } else if (p.code == 20 && pending) {
            vertices.push_back({pendingX, toDouble(p.value, 0.0) * scale});
            // Each vertex starts with a zero bulge, which keeps the two lists equally long. A
            // later 42 overwrites the entry of the latest vertex, and one before the first vertex
            // is ignored.
            bulges.push_back(0.0);
            pending = false;
        } else if (p.code == 42 && !bulges.empty()) {
            bulges.back() = toDouble(p.value, 0.0);
        }
    }
}

}  // namespace

void appendBulgeSegment(std::vector<Vec2>& points, Vec2 a, Vec2 b, double bulge) {
    // Coincident ends add nothing, straight or not: repeated vertices leave no zero-length pieces.
    const BulgePlan plan = planBulgeSegment(a, b, bulge);
    if (plan.pieces < 0) {
        // Even a segment without length gives an empty outline its first point, which later
        // segments build on.
        if (points.empty()) points.push_back(a);
        return;
    }
    if (plan.pieces == 0) {
        appendStraight(points, a, b);
        return;
    }
    const int k = plan.pieces;
    // Starts at 1 when the list already has points, since the previous segment ended at phi0. An
    // arc of k pieces thus adds k points, or k + 1 to an empty list.
    for (int i = points.empty() ? 0 : 1; i <= k; ++i) {
        const double phi = plan.phi0 + plan.sweep * i / k;
        points.push_back({plan.centre.x + plan.radius * std::cos(phi), plan.centre.y + plan.radius * std::sin(phi)});
    }
}

// Appends to out and sets closed even when it returns false. False means fewer than two vertices,
// or fewer than two resulting points, as when the vertices coincide.
bool parseLwPolyline(const EntityRecord& record, double scale, std::vector<Vec2>& out, bool& closed) {
    std::vector<Vec2> vertices;
    std::vector<double> bulges;
    readLwVertices(record, scale, vertices, bulges);
    closed = (groupInt(record, 70, "0", 0) & 1) != 0;
    if (vertices.size() < 2) return false;
    const std::vector<Vec2> outline = bulgeOutline(vertices, bulges, closed);
    const double elevation = groupDouble(record, 38, "0", 0.0) * scale;
    // The caller's list may already hold points, so only those added here count towards the
    // result.
    const std::size_t before = out.size();
    appendThroughOcs(outline, ocsBasis(record), elevation, out);
    return out.size() - before >= 2;
}

// Works out how many points parseLwPolyline would append, without computing them. An empty
// optional means the values are too extreme to promise a count; zero means there are fewer than
// two vertices, for which nothing is appended.
std::optional<std::size_t> lwPolylinePointCount(const EntityRecord& record, double scale, bool& closed) {
    std::vector<Vec2> vertices;
    std::vector<double> bulges;
    readLwVertices(record, scale, vertices, bulges);
    closed = (groupInt(record, 70, "0", 0) & 1) != 0;
    if (vertices.size() < 2) return 0;
    // Within these bounds no centre, radius or point of the outline leaves the range of a double (an arc's
    // radius is at most 5e15 chords), and the basis maps them to finite points.
    constexpr double kBound = 1e250;
    const auto bounded = [](double v) { return std::fabs(v) <= kBound; };
    const OcsBasis3 ocs = ocsBasis(record);
    // The negated test also rejects NaN axes. Unit axes pass easily, so the limit of 2 stops only
    // a degenerate basis.
    for (const Vec3& axis : {ocs.xAxis, ocs.yAxis, ocs.normal})
        if (!(std::fabs(axis.x) <= 2 && std::fabs(axis.y) <= 2 && std::fabs(axis.z) <= 2)) return std::nullopt;
    if (!bounded(groupDouble(record, 38, "0", 0.0) * scale)) return std::nullopt;
    for (const Vec2 v : vertices)
        if (!bounded(v.x) || !bounded(v.y)) return std::nullopt;
    // The points appendBulgeSegment adds, its first point included while the outline is empty.
    std::size_t count = 0;
    // Repeats the first-point rule of appendBulgeSegment: an open line of three distinct vertices
    // without bulges counts 2 for its first segment and 1 for its second. A change to how segments
    // are appended must be made here as well.
    const auto add = [&](Vec2 a, Vec2 b, double bulge) {
        const int pieces = planBulgeSegment(a, b, bulge).pieces;
        const std::size_t first = count == 0 ? 1 : 0;
        count += pieces < 0 ? first : pieces == 0 ? first + 1 : first + static_cast<std::size_t>(pieces);
    };
    for (std::size_t i = 0; i + 1 < vertices.size(); ++i) add(vertices[i], vertices[i + 1], bulges[i]);
    if (closed) add(vertices.back(), vertices.front(), bulges.back());
    return count;
}

// The span starts at the POLYLINE record and ends before span.end; its VERTEX records supply the
// points.
bool parseLegacyPolyline(const std::vector<EntityRecord>& records, RecordSpan span, double scale,
                         std::vector<Vec2>& out, bool& closed, std::string* error) {
    if (span.begin >= records.size() || span.end > records.size()) return false;
    const EntityRecord& head = records[span.begin];
    const std::int32_t flags = groupInt(head, 70, "0", 0);
    closed = (flags & 1) != 0;
    // Meshes and polyface meshes also store VERTEX records, but joining those in order would not
    // give a meaningful path.
    if ((flags & (16 | 64)) != 0) {
        if (error) *error = "POLYLINE mesh/polyface topology is not a simple path";
        return false;
    }
    std::vector<Vec2> vertices;
    std::vector<double> bulges;
    for (std::uint64_t i = span.begin + 1; i < span.end; ++i) {
        const EntityRecord& r = records[i];
        // Passes over other records in the span, such as the closing SEQEND.
        if (r.type != "VERTEX") continue;
        vertices.push_back(pv(r, 10, 20, scale));
        bulges.push_back(groupDouble(r, 42, "0", 0.0));
    }
    if (vertices.size() < 2) return false;
    // The vertices of a 3D polyline are already in world coordinates, so bulges, elevation and the
    // extrusion basis do not apply. The vertices replace the contents of out, and a closed one
    // does not repeat its first point.
    if ((flags & 8) != 0) {
        out = std::move(vertices);
        return true;
    }
    const std::vector<Vec2> outline = bulgeOutline(vertices, bulges, closed);
    // The old POLYLINE keeps its elevation in group 30 of the head record, where LWPOLYLINE uses
    // 38.
    const double elevation = groupDouble(head, 30, "0", 0.0) * scale;
    const std::size_t before = out.size();
    appendThroughOcs(outline, ocsBasis(head), elevation, out);
    return out.size() - before >= 2;
}

// Builds one point list per parallel line of the multiline. Each point is the vertex moved along
// its miter direction by the element's offset: vertex (10,0), miter (0,1) and offset 2.5 give
// (10,2.5).
bool parseMLine(const EntityRecord& record, double scale, std::vector<std::vector<Vec2>>& out, bool& closed) {
    struct Vertex {
        double x = 0, y = 0;
        Vec2 miter;
        std::vector<double> offsets;  // NaN: not set
        long element = -1;
        std::int64_t remaining = 0;
    };
    // Marks an offset not yet read, so that a real offset of zero is not mistaken for a missing
    // one.
    constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
    std::vector<Vertex> vertices;
    for (const Pair& p : record.pairs) {
        if (p.code == 11) {
            vertices.push_back({});
            vertices.back().x = toDouble(p.value, 0.0) * scale;
            continue;
        }
        // Pairs before the first group 11 describe the multiline as a whole and belong to no
        // vertex.
        if (vertices.empty()) continue;
        Vertex& v = vertices.back();
        switch (p.code) {
            case 21: v.y = toDouble(p.value, 0.0) * scale; break;
            // The miter is a direction, so it is not scaled; the offset along it is.
            case 13: v.miter.x = toDouble(p.value, 0.0); break;
            case 23: v.miter.y = toDouble(p.value, 0.0); break;
            case 74:
                // Each 74 opens the next element of the current vertex, and its value tells how
                // many 41 values follow.
                ++v.element;
                if (v.offsets.size() < static_cast<std::size_t>(v.element) + 1)
                    v.offsets.resize(static_cast<std::size_t>(v.element) + 1, kUnset);
                v.remaining = std::max(0, toInt(p.value, 0));
                break;
            case 41:
                if (v.element >= 0 && v.remaining >= 1) {
                    double& d = v.offsets[static_cast<std::size_t>(v.element)];
                    // The first 41 of an element is its offset. The later ones are counted down
                    // but not used, and any beyond the announced number are ignored.
                    if (std::isnan(d)) d = toDouble(p.value, 0.0) * scale;
                    --v.remaining;
                }
                break;
            default: break;
        }
    }
    closed = (groupInt(record, 71, "0", 0) & 2) != 0;
    if (vertices.size() < 2) return false;
    std::size_t elements = 0;
    // Vertices may list different numbers of elements, so the longest list sets the number of
    // lines.
    for (const Vertex& v : vertices) elements = std::max(elements, v.offsets.size());
    if (elements == 0) return false;
    std::vector<std::vector<Vec2>> lists(elements);
    for (const Vertex& v : vertices)
        for (std::size_t e = 0; e < v.offsets.size(); ++e)
            if (const double d = v.offsets[e]; std::isfinite(d))
                lists[e].push_back({v.x + v.miter.x * d, v.y + v.miter.y * d});
    // An element whose offset is missing at some vertices has fewer points; with fewer than two it
    // forms no line and is dropped.
    for (auto& list : lists)
        if (list.size() >= 2) out.push_back(std::move(list));
    return !out.empty();
}

// Reads a spline from its control points as exact curve data. An unsupported degree, unequal
// numbers of x and y values, or data that nurbs::valid rejects give an empty optional instead of a
// repaired curve.
std::optional<SplineData> readCanonicalSpline(const EntityRecord& record, double scale) {
    const std::int32_t degree = groupInt(record, 71, "3", 3);
    if (degree < 1 || degree > nurbs::kMaxDegree) return std::nullopt;
    const std::int32_t flags = groupInt(record, 70, "0", 0);
    std::vector<double> xs, ys;
    SplineData s;
    s.degree = degree;
    s.closed = (flags & 1) != 0;
    for (const Pair& p : record.pairs) {
        switch (p.code) {
            case 10: xs.push_back(toDouble(p.value, 0.0) * scale); break;
            case 20: ys.push_back(toDouble(p.value, 0.0) * scale); break;
            case 40: s.knots.push_back(toDouble(p.value, 0.0)); break;
            case 41: s.weights.push_back(toDouble(p.value, 1.0)); break;
            default: break;
        }
    }
    if (xs.size() != ys.size()) return std::nullopt;
    s.controlPoints.reserve(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) s.controlPoints.push_back({xs[i], ys[i]});
    // A spline without weights is non-rational, which is the same as giving every control point
    // weight 1. A partial list is not filled up.
    if (s.weights.empty()) s.weights.assign(s.controlPoints.size(), 1.0);
    if (!nurbs::valid(s)) return std::nullopt;
    return s;
}

// A helix record carries its spline form ahead of the AcDbHelix marker. Copying the pairs up to
// that marker keeps the helix's own groups, which reuse the same codes, out of the spline readers.
EntityRecord helixSpline(const EntityRecord& record) {
    EntityRecord spline{"SPLINE", {}};
    for (const Pair& p : record.pairs) {
        if (p.code == 100 && p.value == "AcDbHelix") break;
        spline.pairs.push_back(p);
    }
    return spline;
}

std::vector<Vec2> solidOutline(const EntityRecord& record, double scale) {
    const OcsBasis3 ocs = ocsBasis(record);
    const double z = groupDouble(record, 30, "0", 0.0) * scale;
    const Vec2 c3 = pv(record, 12, 22, scale);
    // A missing fourth corner repeats the third, and the loop below drops the duplicate, leaving a
    // triangle.
    const Vec2 c4 = firstValue(record, 13) || firstValue(record, 23) ? pv(record, 13, 23, scale) : c3;
    std::vector<Vec2> loop;
    // The corners are stored in a zigzag, so the last two are swapped to walk around the edge.
    // Corners (0,0), (1,0), (0,1), (1,1) are visited as (0,0), (1,0), (1,1), (0,1) and do not
    // cross.
    for (const Vec2 c : {pv(record, 10, 20, scale), pv(record, 11, 21, scale), c4, c3}) {
        const Vec2 p = ocs.toWorld(c.x, c.y, z);
        if (loop.empty() || !(p == loop.back())) loop.push_back(p);
    }
    // The outline is closed implicitly, so a last point equal to the first is removed. Degenerate
    // solids can come back with fewer than three points.
    if (loop.size() > 1 && loop.front() == loop.back()) loop.pop_back();
    return loop;
}

std::vector<Vec2> leaderPoints(const EntityRecord& record, double scale) {
    std::vector<double> xs, ys;
    for (const Pair& p : record.pairs) {
        if (p.code == 10) xs.push_back(toDouble(p.value, 0.0) * scale);
        if (p.code == 20) ys.push_back(toDouble(p.value, 0.0) * scale);
    }
    // Coordinates are matched by position; a surplus x or y at the end is ignored.
    std::vector<Vec2> points(std::min(xs.size(), ys.size()));
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = {xs[i], ys[i]};
    return points;
}

// Interpolates a curve through the fit points, using the end tangents where the record has them.
std::optional<SplineData> readFitSpline(const EntityRecord& record, double scale) {
    std::vector<double> xs, ys;
    std::optional<Vec2> start, end;
    for (const Pair& p : record.pairs) {
        switch (p.code) {
            case 11: xs.push_back(toDouble(p.value, 0.0) * scale); break;
            case 21: ys.push_back(toDouble(p.value, 0.0) * scale); break;
            // Tangents are directions and stay unscaled. Either component may arrive first: the
            // other one is kept if already read and is 0 until then.
            case 12: start = Vec2{toDouble(p.value, 0.0), start ? start->y : 0.0}; break;
            case 22: start = Vec2{start ? start->x : 0.0, toDouble(p.value, 0.0)}; break;
            case 13: end = Vec2{toDouble(p.value, 0.0), end ? end->y : 0.0}; break;
            case 23: end = Vec2{end ? end->x : 0.0, toDouble(p.value, 0.0)}; break;
            default: break;
        }
    }
    std::vector<Vec2> fit(std::min(xs.size(), ys.size()));
    for (std::size_t i = 0; i < fit.size(); ++i) fit[i] = {xs[i], ys[i]};
    std::optional<SplineData> s = nurbs::interpolateFitPoints(fit, start, end);
    if (s) s->closed = (groupInt(record, 70, "0", 0) & 1) != 0;
    return s;
}

// Appends points along a spline and reports through exact whether they come from its control
// points. With too few of those, the fit points are joined directly, which needs at least two to
// succeed.
bool splinePoints(const EntityRecord& record, double scale, std::vector<Vec2>& out, bool& exact) {
    const std::int32_t degree = groupInt(record, 71, "3", 3);
    const int p = std::max(degree, 1);
    std::vector<double> xs, ys, fitX, fitY, weights, knots;
    for (const Pair& pair : record.pairs) {
        switch (pair.code) {
            case 10: xs.push_back(toDouble(pair.value, 0.0) * scale); break;
            case 20: ys.push_back(toDouble(pair.value, 0.0) * scale); break;
            case 41: weights.push_back(toDouble(pair.value, 1.0)); break;
            case 40: knots.push_back(toDouble(pair.value, 0.0)); break;
            case 11: fitX.push_back(toDouble(pair.value, 0.0) * scale); break;
            case 21: fitY.push_back(toDouble(pair.value, 0.0) * scale); break;
            default: break;
        }
    }
    std::vector<Vec2> ctrl(std::min(xs.size(), ys.size()));
    for (std::size_t i = 0; i < ctrl.size(); ++i) ctrl[i] = {xs[i], ys[i]};
    // A curve of degree p needs at least p + 1 control points, so a cubic needs four. Set before
    // the degree check, so exact is defined on failure as well.
    exact = ctrl.size() >= static_cast<std::size_t>(p) + 1;
    if (p > kMaxRecordSplineDegree) return false;
    if (!exact) {
        const std::size_t fits = std::min(fitX.size(), fitY.size());
        const std::size_t before = out.size();
        for (std::size_t i = 0; i < fits; ++i) out.push_back({fitX[i], fitY[i]});
        return out.size() - before >= 2;
    }
    return sampleRecordSpline(ctrl, std::move(weights), std::move(knots), p, out);
}

}  // namespace ov
