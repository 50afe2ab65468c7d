/*
 * Cuts a line or open path in two at the position nearest a pick, and chains lines and open paths
 * into one polyline. A split chooses its routine by kind: a line is cut by projection, a curve
 * along its sample points, a bulge polyline on its vertices. The three routines finish in
 * addPieces, which adds both pieces before it erases the source. A join turns its inputs into
 * vertex lists, grows one chain in memory and changes the store once the whole chain is built, so
 * a gap or an ambiguous end is found while the inputs are still untouched.
 */
#include "ops_split_join.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geometry/geometry_store.h"
#include "ops_polyline.h"

namespace ov::ops {

namespace {

// Starting value of the nearest-distance searches. A best that is still infinite after the loop
// means that no segment gave a usable distance.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Adds the second piece after the first; when the second add throws the first is erased again, so a
// failed split leaves the store as it was.
template <class AddFirst, class AddSecond>
std::vector<std::uint64_t> addPieces(GeometryStore& store, std::uint64_t source, AddFirst first, AddSecond second) {
    const std::uint64_t a = first();
    std::uint64_t b = 0;
    try {
        b = second();
    } catch (...) {
        store.erase(a);
        throw;
    }
    store.erase(source);
    return {a, b};
}

std::vector<std::uint64_t> splitLine(GeometryStore& store, std::uint64_t id, const LineRec& l, Vec2 pick) {
    const Vec2 d = l.b - l.a;
    const double d2 = dot(d, d);
    // Written as a negation so that a NaN length is refused along with a zero one.
    if (!(d2 > 1e-15)) return {};
    // The pick is projected onto the line and clamped to it. For a line from (0,0) to (10,0) and a
    // pick at (4,3), t is 40 / 100 = 0.4 and the cut is at (4,0). A pick beyond an end clamps to 0
    // or 1, which the next test refuses, since a piece would have no length.
    const double t = std::clamp(dot(pick - l.a, d) / d2, 0.0, 1.0);
    if (!(t > 1e-9 && t < 0.999999999)) return {};
    const Vec2 p = l.a + d * t;
    // The pieces exist before the source goes, so a store that refuses them loses nothing.
    return addPieces(
        store, id, [&] { return store.addLine(l.a, p, l.style); }, [&] { return store.addLine(p, l.b, l.style); });
}

std::vector<std::uint64_t> splitSamplePath(GeometryStore& store, std::uint64_t id, const PathRec& path, Vec2 pick) {
    const std::vector<Vec2> pts = store.pathPoints(id);
    if (pts.size() < 2) return {};
    double best = kInf;
    std::size_t segment = 0;
    Vec2 at;
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
        const Vec2 d = pts[k + 1] - pts[k];
        const double d2 = dot(d, d);
        // A zero-length segment stands for its start point, which avoids dividing by zero.
        const Vec2 q = d2 > 0 ? pts[k] + d * std::clamp(dot(pick - pts[k], d) / d2, 0.0, 1.0) : pts[k];
        const double dist = dot(q - pick, q - pick);
        if (dist < best) {
            best = dist;
            segment = k;
            at = q;
        }
    }
    if (!std::isfinite(best)) return {};
    // The first piece takes the samples up to the start of the hit segment plus the cut point, the
    // second the cut point plus the rest. With four samples and a hit in segment 1 the pieces are
    // p0, p1, cut and cut, p2, p3.
    std::vector<Vec2> first(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(segment) + 1);
    first.push_back(at);
    std::vector<Vec2> second{at};
    second.insert(second.end(), pts.begin() + static_cast<std::ptrdiff_t>(segment) + 1, pts.end());
    return addPieces(
        store, id, [&] { return store.addPath(first, false, path.kind, path.style); },
        [&] { return store.addPath(second, false, path.kind, path.style); });
}

std::vector<std::uint64_t> splitBulgePath(GeometryStore& store, std::uint64_t id, const PathRec& path, Vec2 pick) {
    const std::vector<PolylineVertex>& v = path.vertices;
    const std::size_t n = v.size();
    double best = kInf, fraction = 0.0;
    std::size_t k = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::optional<double> f = segmentPickFraction(v[i], v[i + 1].point, pick);
        if (!f) continue;
        const Vec2 q = segmentPointAt(v[i], v[i + 1].point, *f);
        const double dist = dot(q - pick, q - pick);
        if (dist < best) {
            best = dist;
            k = i;
            fraction = *f;
        }
    }
    if (!std::isfinite(best)) return {};
    std::vector<PolylineVertex> first, second;
    std::optional<std::size_t> atVertex;
    // A cut within 1e-9 of a segment end is moved to the vertex itself, so that no sliver segment
    // arises. A vertex between two segments may be found as the end of one or the start of the
    // next; both branches then give the same index. The path's first and last vertex are refused,
    // as one piece would be a single point.
    if (fraction <= 1e-9) {
        if (k == 0) return {};
        atVertex = k;
    } else if (fraction >= 0.999999999) {
        if (k + 1 == n - 1) return {};
        atVertex = k + 1;
    }
    if (atVertex) {
        // Both pieces hold a copy of the shared vertex, so no bulge or width has to be recomputed.
        first.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(*atVertex) + 1);
        second.assign(v.begin() + static_cast<std::ptrdiff_t>(*atVertex), v.end());
    } else {
        const PolylineVertex& seg = v[k];
        const Vec2 p = segmentPointAt(seg, v[k + 1].point, fraction);
        first.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        // A vertex carries the bulge and widths of the segment that leaves it. The cut segment is
        // therefore shared out: the first piece gets the bulge for the fraction before the cut,
        // the second the bulge for the remainder, and both use the same width at the cut so that
        // they still fit together there.
        first.back().bulge = pieceBulge(seg.bulge, fraction);
        first.back().endWidth = widthAt(seg, fraction);
        first.push_back({p, 0.0, 0.0, 0.0});
        second.push_back({p, pieceBulge(seg.bulge, 1.0 - fraction), widthAt(seg, fraction), seg.endWidth});
        second.insert(second.end(), v.begin() + static_cast<std::ptrdiff_t>(k) + 1, v.end());
    }
    return addPieces(
        store, id, [&] { return store.addPolyline(first, false, path.style); },
        [&] { return store.addPolyline(second, false, path.style); });
}

struct JoinItem {
    std::uint64_t id = 0;
    std::vector<PolylineVertex> vertices;
    bool attached = false;
};

// Brings an input into the common form of an open vertex list with at least two vertices. Lines
// and sampled paths get zero bulge and width; a path with its own vertices keeps them, arcs and
// widths included.
std::optional<JoinItem> joinItem(const GeometryStore& store, std::uint64_t id) {
    JoinItem item{id, {}, false};
    switch (store.typeOf(id)) {
        case EntityType::Line: {
            const auto l = store.line(id);
            if (!l) return std::nullopt;
            item.vertices = {{l->a, 0, 0, 0}, {l->b, 0, 0, 0}};
            break;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const auto p = store.path(id);
            if (!p || p->closed) return std::nullopt;
            if (!p->vertices.empty()) {
                item.vertices = p->vertices;
            } else {
                for (const Vec2 q : store.pathPoints(id)) item.vertices.push_back({q, 0, 0, 0});
            }
            break;
        }
        default: return std::nullopt;
    }
    if (item.vertices.size() < 2) return std::nullopt;
    return item;
}

// The first word names the end of the chain, the second the end of the item that meets it.
enum class Junction { EndToStart, EndToEnd, StartToEnd, StartToStart };

void attach(std::vector<PolylineVertex>& chain, std::vector<PolylineVertex> item, Junction j) {
    // Reversing the item reduces the four cases to two: append at the end or insert at the start.
    // The item is a by-value copy, so the caller's list stays as it was.
    if (j == Junction::EndToEnd || j == Junction::StartToStart) item = reversedNative(item);
    if (j == Junction::EndToStart || j == Junction::EndToEnd) {
        // The chain's last vertex now starts the item's first segment and must take over its bulge
        // and widths. The item's own first point is dropped, so a gap within the tolerance closes
        // onto the chain's point.
        chain.back().bulge = item.front().bulge;
        chain.back().startWidth = item.front().startWidth;
        chain.back().endWidth = item.front().endWidth;
        chain.insert(chain.end(), item.begin() + 1, item.end());
    } else {
        // Here the item's last vertex is dropped instead: the chain's first vertex already
        // describes the segment that leaves it.
        chain.insert(chain.begin(), item.begin(), item.end() - 1);
    }
}

}  // namespace

std::vector<std::uint64_t> splitEntityAtPoint(GeometryStore& store, std::uint64_t id, Vec2 pick) {
    if (!isFinite(pick)) return {};
    switch (store.typeOf(id)) {
        case EntityType::Line: {
            const auto l = store.line(id);
            return l ? splitLine(store, id, *l, pick) : std::vector<std::uint64_t>{};
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const auto p = store.path(id);
            if (!p || p->closed) return {};
            // A curve is split along its samples even when it carries bulge vertices.
            if (p->kind == EntityType::Curve || p->vertices.empty()) return splitSamplePath(store, id, *p, pick);
            return p->vertices.size() < 2 ? std::vector<std::uint64_t>{} : splitBulgePath(store, id, *p, pick);
        }
        default: return {};
    }
}

std::optional<std::uint64_t> joinEntities(GeometryStore& store, std::span<const std::uint64_t> ids, double tolerance) {
    if (ids.size() < 2 || !std::isfinite(tolerance) || tolerance < 0) return std::nullopt;
    std::vector<JoinItem> items;
    items.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), ids[i]) !=
            ids.begin() + static_cast<std::ptrdiff_t>(i))
            return std::nullopt;
        auto item = joinItem(store, ids[i]);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    std::vector<PolylineVertex> chain = items[0].vertices;
    items[0].attached = true;
    // One piece is attached per pass, and exactly one junction may fit. With three or more pieces
    // the first id must lie at an end of the finished chain: if it lies in the middle, both
    // neighbours match in pass 1 and the join is refused. A piece that meets both ends of the
    // chain counts twice, so a ring is refused too.
    for (std::size_t pass = 1; pass < items.size(); ++pass) {
        int matches = 0;
        std::size_t match = 0;
        Junction junction = Junction::EndToStart;
        for (std::size_t i = 1; i < items.size(); ++i) {
            if (items[i].attached) continue;
            const Vec2 s = items[i].vertices.front().point, e = items[i].vertices.back().point;
            const std::pair<bool, Junction> tests[] = {
                {endsMeet(chain.back().point, s, tolerance), Junction::EndToStart},
                {endsMeet(chain.back().point, e, tolerance), Junction::EndToEnd},
                {endsMeet(chain.front().point, e, tolerance), Junction::StartToEnd},
                {endsMeet(chain.front().point, s, tolerance), Junction::StartToStart},
            };
            for (const auto& [hit, kind] : tests) {
                if (!hit) continue;
                ++matches;
                match = i;
                junction = kind;
            }
        }
        if (matches != 1) return std::nullopt;
        attach(chain, items[match].vertices, junction);
        items[match].attached = true;
    }
    // The style is read and the new polyline added while the sources still exist; a result of 0
    // leaves them in place.
    const std::uint64_t joined = store.addPolyline(chain, false, store.styleOf(ids[0]));
    if (joined == 0) return std::nullopt;
    for (const std::uint64_t id : ids) store.erase(id);
    return joined;
}

std::optional<Vec2> lineContinuationAnchor(const GeometryStore& store, std::uint64_t lineId, Vec2 point) {
    const auto l = store.line(lineId);
    if (!l) return std::nullopt;
    return dot(point - l->a, point - l->a) <= dot(point - l->b, point - l->b) ? l->a : l->b;
}

}  // namespace ov::ops
