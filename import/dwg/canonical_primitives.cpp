/*
 * Flattens DXF records, or a document's resolved geometry, into lists of points that can be
 * measured and sorted alike. sourceRangePrimitives chooses a reader by record type; insert and
 * table call it again with a composed transform and a greater depth, so nested blocks land in the
 * same output list. The block counter in the report is shared by that whole recursion and bounds
 * its work. Source points pass through addPrimitive, which applies the transform, while document
 * points are copied as they are. sortCanonical then orders a list by its geometry, using
 * polyLength for the last key.
 */
#include "canonical_primitives.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "core/document/resolved_geometry.h"
#include "core/drawing/block_manager.h"
#include "core/geometry/nurbs.h"
#include "import/dxf/curve_readers.h"
#include "import/dxf/entity_decode.h"
#include "import/dxf/hatch_readers.h"
#include "import/dxf/import_context.h"
#include "import/dxf/insert_function.h"
#include "import/dxf/materialize_decoded.h"
#include "import/dxf/ocs_basis.h"

namespace ov {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kArcStep = 0.04363323129985824;  // 2.5 degrees
// Also ends the recursion of a block that inserts itself, directly or through others.
constexpr int kMaxInsertDepth = 33;

double g(const EntityRecord& r, std::int32_t code, const char* absent, double fallback = 0.0) {
    const std::optional<std::string> v = first(r, code);
    return toDouble(v ? std::string_view(*v) : std::string_view(absent), fallback);
}

// The axes become the first two columns and the origin the third, so that a product of such
// matrices applies the right-hand one first.
Mat3 matrixOf(const AffineFunction2D& f) {
    Mat3 m;
    m.m[0] = {f.xAxis.x, f.yAxis.x, f.origin.x};
    m.m[1] = {f.xAxis.y, f.yAxis.y, f.origin.y};
    return m;
}

// Rounds up so that no step exceeds kArcStep, with a floor for short sweeps: with a least of 24, a
// sweep of 91 degrees gives 36.4, so 37 segments, while 30 degrees gives about 12 and is raised to
// 24.
std::size_t segmentsFor(double sweep, std::size_t least) {
    const double n = std::ceil(sweep / kArcStep);
    return std::max(least, static_cast<std::size_t>(n));
}

void circleOrArc(const EntityRecord& r, bool circle, double s, const Mat3& t, std::vector<CanonicalPrimitive>& out) {
    const OcsBasis3 ocs = ocsBasis(r);
    const Vec2 c = pv(r, 10, 20, s);
    const double z = g(r, 30, "0") * s, rho = g(r, 40, "0") * s;
    std::vector<Vec2> pts;
    if (circle) {
        pts.reserve(144);
        // 144 points are 2.5 degrees apart and stop one step short of the start; the closed flag
        // stands for the last edge.
        for (int i = 0; i < 144; ++i) {
            const double a = i * kTwoPi / 144;
            pts.push_back(ocs.toWorld(c.x + rho * std::cos(a), c.y + rho * std::sin(a), z));
        }
        addPrimitive(out, std::move(pts), true, "CIRCLE", t);
        return;
    }
    const double a0 = g(r, 50, "0") * kDegree;
    const double sweep = arcSweep(a0, g(r, 51, "0") * kDegree);
    const std::size_t n = segmentsFor(sweep, 24);
    pts.reserve(n + 1);
    // Runs to n inclusive, since an open arc needs both of its end points: n segments, n + 1
    // points.
    for (std::size_t i = 0; i <= n; ++i) {
        const double a = a0 + static_cast<double>(i) * sweep / static_cast<double>(n);
        pts.push_back(ocs.toWorld(c.x + rho * std::cos(a), c.y + rho * std::sin(a), z));
    }
    addPrimitive(out, std::move(pts), false, "ARC", t);
}

void ellipse(const EntityRecord& r, double s, const Mat3& t, std::vector<CanonicalPrimitive>& out) {
    const Vec2 c = pv(r, 10, 20, s), m = pv(r, 11, 21, s);
    const double k = g(r, 40, "1", 1.0), t0 = g(r, 41, "0");
    const std::optional<std::string> end = first(r, 42);
    const double t1 = end ? toDouble(*end, kTwoPi) : kTwoPi;
    // The minor axis of the ellipse's own plane, seen from above, as the import draws it.
    const double ex = g(r, 210, "0"), ey = g(r, 220, "0"), ez = g(r, 230, "1"), mz = g(r, 31, "0") * s;
    const double normal = std::sqrt(ex * ex + ey * ey + ez * ez);
    // The x and y of the cross product of the normal and the major axis, divided by the normal's
    // length and scaled by the axis ratio. With normal (0, 0, 1), major axis (10, 0) and ratio 0.5
    // this gives (0, 5). A zero normal cannot be divided by, so the major axis is turned a quarter
    // turn in the plane instead.
    const Vec2 minor =
        normal > 0.0 ? Vec2{ey * mz - ez * m.y, ez * m.x - ex * mz} * (k / normal) : Vec2{-m.y * k, m.x * k};
    const double sweep = arcSweep(t0, t1);
    const std::size_t n = segmentsFor(sweep, 144);
    std::vector<Vec2> pts;
    pts.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        const double a = t0 + static_cast<double>(i) * sweep / static_cast<double>(n);
        pts.push_back(c + m * std::cos(a) + minor * std::sin(a));
    }
    // Only a full turn counts as closed. Its last point then repeats the first apart from
    // rounding, unlike a CIRCLE; polyLength allows for both forms.
    addPrimitive(out, std::move(pts), std::fabs(sweep - kTwoPi) < 1e-8, "ELLIPSE", t);
}

// An ACAD_TABLE: its block placed once, as the import places it.
void table(const ParsedDxf& parsed, const EntityRecord& r, double s, const Mat3& t, int depth,
           std::vector<CanonicalPrimitive>& out, DwgValidationReport& report) {
    if (depth >= kMaxInsertDepth) return;
    const DecodedInsert placed = decodeTable(r, s);
    const auto block = parsed.blocks.find(placed.blockName);
    if (block == parsed.blocks.end()) return;
    // Counts a table as one placement against the same budget as INSERT cells, before its block is
    // expanded.
    if (++report.blockCompositions > kBlockExpansionBudget) throw std::length_error(kBlockExpansionBudgetMessage);
    const AffineFunction2D f = insertFunction(placed.position, block->second.base, 1.0, 1.0, placed.rotation, {0, 0},
                                              placed.axisX, placed.axisY);
    sourceRangePrimitives(parsed, block->second.records, s, t * matrixOf(f), depth + 1, out, report);
}

void insert(const ParsedDxf& parsed, const EntityRecord& r, double s, const Mat3& t, int depth,
            std::vector<CanonicalPrimitive>& out, DwgValidationReport& report) {
    if (depth >= kMaxInsertDepth) return;
    const std::optional<std::string> name = first(r, 2);
    const auto block = parsed.blocks.find(upper(name.value_or("")));
    if (block == parsed.blocks.end()) return;
    const OcsBasis3 ocs = ocsBasis(r);
    // The insertion point is an OCS point, read as the import reads it.
    const Vec2 p0 = pv(r, 10, 20, s);
    const Vec2 p = ocs.toWorld(p0.x, p0.y, g(r, 30, "0") * s);
    const double sx = g(r, 41, "1", 1.0), sy = g(r, 42, "1", 1.0);
    const double rotation = g(r, 50, "0") * kDegree;
    const std::optional<std::string> colText = first(r, 70), rowText = first(r, 71);
    // A missing, zero or negative count still places the block once.
    const std::int32_t columns = std::max(1, toInt(colText.value_or("1"), 1));
    const std::int32_t rows = std::max(1, toInt(rowText.value_or("1"), 1));
    const double dc = g(r, 44, "0") * s, dr = g(r, 45, "0") * s;
    const Vec2 ax{ocs.xAxis.x, ocs.xAxis.y}, ay{ocs.yAxis.x, ocs.yAxis.y};
    for (std::int32_t row = 0; row < rows; ++row) {
        for (std::int32_t col = 0; col < columns; ++col) {
            // Checked per cell and before the expansion, so a huge array stops at the budget
            // instead of running through all its cells. An array of 3 columns and 2 rows adds 6,
            // and each INSERT inside the block adds its own cells again for each of those 6.
            if (++report.blockCompositions > kBlockExpansionBudget)
                throw std::length_error(kBlockExpansionBudgetMessage);
            // The cell offset goes to insertFunction apart from the insertion point: column 2 at a
            // spacing of 500 passes 1000 in x.
            const AffineFunction2D f =
                insertFunction(p, block->second.base, sx, sy, rotation, {col * dc, row * dr}, ax, ay);
            // The cell's function is on the right, so block points are first placed in the
            // enclosing space and then carried on by the outer transform.
            sourceRangePrimitives(parsed, block->second.records, s, t * matrixOf(f), depth + 1, out, report);
        }
    }
}

// The sort key of one primitive, worked out once so that the comparator need not walk the points
// again.
struct PrimitiveKey {
    bool closed = false;
    double minX = 0.0;
    double minY = 0.0;
    double length = 0.0;
};

// NaN compares false with everything, which would break the strict weak ordering std::sort
// requires.
double keyValue(double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; }

}  // namespace

void addPrimitive(std::vector<CanonicalPrimitive>& out, std::vector<Vec2> points, bool closed, std::string kind,
                  const Mat3& transform) {
    // Later code may therefore count on at least one point in each primitive from the source side.
    if (points.empty()) return;
    for (Vec2& p : points) p = transform.apply(p);
    out.push_back({std::move(points), closed, std::move(kind)});
}

void sourceRangePrimitives(const ParsedDxf& parsed, const std::vector<EntityRecord>& records, double unitScale,
                           const Mat3& transform, int depth, std::vector<CanonicalPrimitive>& out,
                           DwgValidationReport& report) {
    const double s = unitScale;
    std::size_t i = 0;
    while (i < records.size()) {
        const EntityRecord& r = records[i];
        const std::string type = upper(r.type);
        if (type == "POLYLINE") {
            // Gathers the polyline's vertices as one range. With POLYLINE at 4 and three VERTEX
            // records, end moves from 5 to 8, and a SEQEND at 8 makes it 9, for the range 4 to 9
            // exclusive. A record of another type ends the run without being consumed.
            std::size_t end = i + 1;
            while (end < records.size() && upper(records[end].type) == "VERTEX") ++end;
            if (end < records.size() && upper(records[end].type) == "SEQEND") ++end;
            std::vector<Vec2> pts;
            bool closed = false;
            if (parseLegacyPolyline(records, {i, end}, s, pts, closed, nullptr))
                addPrimitive(out, std::move(pts), closed, "POLYLINE", transform);
            // Skips the whole range even when the parse fails, so the vertices are not visited
            // again on their own.
            i = end;
            continue;
        }
        // Advances before the type is tested, so a type without a branch is passed over and the
        // loop still ends.
        ++i;
        if (type == "LINE") {
            addPrimitive(out, {pv(r, 10, 20, s), pv(r, 11, 21, s)}, false, "LINE", transform);
        } else if (type == "POINT") {
            addPrimitive(out, {pv(r, 10, 20, s)}, false, "POINT", transform);
        } else if (type == "CIRCLE" || type == "ARC") {
            circleOrArc(r, type == "CIRCLE", s, transform, out);
        } else if (type == "ELLIPSE") {
            ellipse(r, s, transform, out);
        } else if (type == "LWPOLYLINE") {
            std::vector<Vec2> pts;
            bool closed = false;
            if (parseLwPolyline(r, s, pts, closed)) addPrimitive(out, std::move(pts), closed, "LWPOLYLINE", transform);
        } else if (type == "MLINE") {
            std::vector<std::vector<Vec2>> lines;
            bool closed = false;
            if (parseMLine(r, s, lines, closed))
                for (std::vector<Vec2>& line : lines) addPrimitive(out, std::move(line), closed, "MLINE", transform);
        } else if (type == "SPLINE" || type == "HELIX") {
            const EntityRecord spline = type == "HELIX" ? helixSpline(r) : r;
            std::vector<Vec2> pts;
            bool exact = false;
            if (splinePoints(spline, s, pts, exact)) {
                // An inexact result is replaced by a sampled fit spline if one can be read;
                // otherwise the points from splinePoints stay.
                if (!exact)
                    if (const std::optional<SplineData> fitted = readFitSpline(spline, s)) pts = nurbs::sample(*fitted);
                const std::optional<std::string> flags = first(spline, 70);
                addPrimitive(out, std::move(pts), (toInt(flags.value_or("0"), 0) & 1) != 0, "SPLINE", transform);
            }
        } else if (type == "SOLID" || type == "TRACE") {
            addPrimitive(out, solidOutline(r, s), true, type, transform);
        } else if (type == "LEADER") {
            std::vector<Vec2> pts = leaderPoints(r, s);
            if (pts.size() >= 2) addPrimitive(out, std::move(pts), false, "LEADER", transform);
        } else if (type == "ACAD_TABLE") {
            table(parsed, r, s, transform, depth, out, report);
        } else if (type == "HATCH") {
            std::vector<std::vector<Vec2>> loops;
            if (parseHatchPolylineLoops(r, s, loops)) {
                const OcsBasis3 ocs = ocsBasis(r);
                const double z = g(r, 30, "0") * s;
                for (std::vector<Vec2>& loop : loops) {
                    // Loop points are still in the hatch's own coordinate system and must reach
                    // world space before addPrimitive applies the block transform.
                    for (Vec2& p : loop) p = ocs.toWorld(p.x, p.y, z);
                    addPrimitive(out, std::move(loop), true, "HATCH_LOOP", transform);
                }
            }
        } else if (type == "DIMENSION") {
            Vec2 a = pv(r, 13, 23, s), b = pv(r, 14, 24, s);
            // When the first pair of points coincides there is no segment to compare, so the pair
            // from codes 10/20 and 11/21 is taken instead.
            if (length(a - b) <= 1e-12) {
                a = pv(r, 10, 20, s);
                b = pv(r, 11, 21, s);
            }
            addPrimitive(out, {a, b}, false, "DIMENSION", transform);
        } else if (type == "INSERT") {
            insert(parsed, r, s, transform, depth, out, report);
        }
    }
}

std::vector<CanonicalPrimitive> documentPrimitives(const Document& document) {
    const GeometryStore g = materializeResolvedGeometry(document);
    std::vector<CanonicalPrimitive> out;
    for (const std::uint64_t id : g.entityIds()) {
        switch (g.typeOf(id)) {
            case EntityType::Line:
                if (const auto line = g.line(id)) out.push_back({{line->a, line->b}, false, "LINE"});
                break;
            case EntityType::Polyline:
            case EntityType::Curve:
                if (const PathRec* path = g.pathView(id)) {
                    // The span views the local store, which ends with this function, so the points
                    // are copied into the primitive.
                    const std::span<const Vec2> pts = g.pathPointSpan(id);
                    out.push_back({{pts.begin(), pts.end()}, path->closed, "PATH"});
                }
                break;
            case EntityType::Surface:
                // Each loop becomes a closed primitive of its own, as each HATCH loop does on the
                // source side.
                for (std::uint64_t k = 0; k < g.surfaceLoopCount(id); ++k) {
                    const std::span<const Vec2> loop = g.surfaceLoopSpan(id, k);
                    out.push_back({{loop.begin(), loop.end()}, true, "SURFACE_LOOP"});
                }
                break;
            case EntityType::Point:
                if (const auto p = g.point(id)) out.push_back({{p->position}, false, "POINT"});
                break;
            case EntityType::Dimension:
                if (const auto d = g.dimension(id)) out.push_back({{d->p1, d->p2}, false, "DIMENSION"});
                break;
            // Entities of other types yield no primitive.
            default: break;
        }
    }
    return out;
}

Aabb2 boundsOf(const GeometryStore& store) {
    Aabb2 box;
    for (const std::uint64_t id : store.entityIds()) {
        // An inverted box fails this test, and so does one with a NaN limit, so neither can spoil
        // the union. If no box passes, the result is a default Aabb2.
        const Aabb2 b = store.bounds(id);
        if (b.maxX >= b.minX && b.maxY >= b.minY) box.expand(b);
    }
    return box;
}

RoundTripSnapshot snapshot(const Document& document) {
    return {document.layers.records().size(), boundsOf(materializeResolvedGeometry(document))};
}

double polyLength(const CanonicalPrimitive& p) {
    const std::vector<Vec2>& q = p.points;
    if (q.size() < 2) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 1; i < q.size(); ++i) sum += length(q[i] - q[i - 1]);
    // Adds the closing edge unless the last point already repeats the first. A closed square of
    // side 10 measures 40 either way: four points give 30 plus 10, five points give 40 plus
    // nothing. Two points are measured once, not there and back.
    if (p.closed && q.size() >= 3 && length(q.back() - q.front()) > 1e-12) sum += length(q.front() - q.back());
    return sum;
}

void sortCanonical(std::vector<CanonicalPrimitive>& primitives) {
    std::vector<std::pair<PrimitiveKey, std::size_t>> keys;
    keys.reserve(primitives.size());
    for (std::size_t i = 0; i < primitives.size(); ++i) {
        PrimitiveKey k;
        k.closed = primitives[i].closed;
        // Starting at infinity leaves a primitive without points behind those with finite
        // coordinates among the open or the closed ones.
        k.minX = k.minY = std::numeric_limits<double>::infinity();
        for (const Vec2 p : primitives[i].points) {
            k.minX = std::min(k.minX, keyValue(p.x));
            k.minY = std::min(k.minY, keyValue(p.y));
        }
        k.length = keyValue(polyLength(primitives[i]));
        keys.push_back({k, i});
    }
    // The comparisons are exact: a tolerance would make equality non-transitive and break the
    // ordering.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        if (a.first.closed != b.first.closed) return !a.first.closed;
        if (a.first.minX != b.first.minX) return a.first.minX < b.first.minX;
        if (a.first.minY != b.first.minY) return a.first.minY < b.first.minY;
        return a.first.length < b.first.length;
    });
    std::vector<CanonicalPrimitive> sorted;
    sorted.reserve(primitives.size());
    // Each index occurs once in keys, so each primitive is moved from exactly once.
    for (const auto& [key, index] : keys) sorted.push_back(std::move(primitives[index]));
    primitives = std::move(sorted);
}

}  // namespace ov
