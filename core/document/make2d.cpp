/*
 * Projects extruded drawing entities, or a ready 3D scene, through a camera and adds the result to
 * the document as flat lines. Both append functions check their input and collect camera-space
 * edges and faces in local lists, so a rejected source leaves the document untouched. They end in
 * commitProjectedLines, which has the edges cut into visible and hidden segments, places them
 * beside the existing drawing and adds them on two layers. From then on CommitUndo notes each
 * addition, and a failure takes them all out again.
 */
#include "core/document/make2d.h"

#include <algorithm>
#include <cmath>

#include "core/document/document.h"
#include "core/document/resolved_drawing_stats.h"

namespace ov {

namespace {

constexpr const char* kVisibleLayer = "MAKE2D_VISIBLE";
constexpr const char* kHiddenLayer = "MAKE2D_HIDDEN";

// Returns false so that a caller can set the message and leave in one statement; a null error is
// accepted.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// Everything the commit added, taken out again; the layers, current layer and selection as they were.
struct CommitUndo {
    Document& doc;
    std::vector<std::uint64_t> selection;
    std::uint32_t currentLayer = 0;
    std::vector<std::uint32_t> createdLayers;
    std::vector<std::uint64_t> lines;

    // Lines go before the layers they lie on, and the current layer is set back once the created
    // ones are gone. Both lists are emptied on the way, so a second call, as when an exception
    // follows a rollback inside the try block, erases nothing twice.
    void rollback() {
        for (const std::uint64_t id : lines) doc.geometry.erase(id);
        lines.clear();
        for (const std::uint32_t id : createdLayers) doc.layers.erase(id);
        createdLayers.clear();
        doc.layers.setCurrent(currentLayer);
        doc.selectedEntities = selection;
    }
};

// Only a layer created here is noted for rollback; one that already existed is reused and survives
// a failed commit. An empty result means that creation failed, which the caller must test.
std::optional<std::uint32_t> findOrCreateLayer(Document& doc, const char* name, CommitUndo& undo) {
    if (const auto id = doc.layers.find(name)) return id;
    const auto id = doc.layers.create(name);
    if (id) undo.createdLayers.push_back(*id);
    return id;
}

bool addLines(Document& doc, const std::vector<make2d::ProjectedSegment>& segments, const Make2DOptions& options,
              Vec2 offset, std::uint32_t visible, std::uint32_t hidden, CommitUndo& undo, Make2DReport& work) {
    // Room for every segment is taken first, so noting an id below cannot fail for want of memory
    // after its line is already in the store, where rollback would miss it.
    undo.lines.reserve(segments.size());
    for (const make2d::ProjectedSegment& s : segments) {
        if (s.hidden && !options.includeHidden) continue;
        EntityStyle style;
        style.color = 0xFFFFFF;
        style.layer = s.hidden ? hidden : visible;
        style.flags = style_flags::kColorByLayer | style_flags::kLinetypeByLayer;
        style.linetype = 0;
        style.linetypeScale = 1.0f;
        const Vec2 a{s.a.x + offset.x, s.a.y + offset.y};
        const Vec2 b{s.b.x + offset.x, s.b.y + offset.y};
        const std::uint64_t id = doc.geometry.addLine(a, b, style);
        // Id 0 means the store took no line. Those added before it stay listed in the undo, and
        // the caller rolls them back.
        if (id == 0) return false;
        undo.lines.push_back(id);
        ++(s.hidden ? work.hiddenLines : work.visibleLines);
        work.bounds.expand(a);
        work.bounds.expand(b);
    }
    // False also when each segment was hidden and hidden lines were not asked for, so an empty
    // result counts as a failure and creates no layers.
    return !undo.lines.empty();
}

}  // namespace

// The caller hands in work with its source count set; edges, line counts and bounds are filled in
// here. The caller's report is written only on success, so after a failure it still holds its
// former content.
bool commitProjectedLines(Document& doc, const std::vector<make2d::Edge>& edges, const std::vector<make2d::Face>& faces,
                          const Make2DOptions& options, Make2DReport& work, Make2DReport* report, std::string* error) {
    if (edges.empty()) return fail(error, "MAKE2D: source has no projectable edges.");
    // Measured over all edges before hidden parts are split off, so the placement is the same with
    // and without hidden lines.
    Aabb2 proj;
    for (const make2d::Edge& e : edges) {
        proj.expand(Vec2{e.a.x, e.a.y});
        proj.expand(Vec2{e.b.x, e.b.y});
    }
    work.edges = edges.size();
    const std::vector<make2d::ProjectedSegment> segments = make2d::projectSegments(edges, faces);
    if (segments.empty()) return fail(error, "MAKE2D: projection produced no edges.");

    // Must be measured before the first line is added, or the new lines would push their own
    // placement aside.
    const Aabb2 drawn = resolvedDrawingStats(doc).bounds;
    // Without a positive spacing the gap is 15% of the larger projected side, but at least 10
    // units: a 200 by 80 projection gets 30, a 20 by 10 one gets 10 instead of 3.
    const double gap = options.spacing > 0
                           ? options.spacing
                           : std::max(0.15 * std::max(proj.maxX - proj.minX, proj.maxY - proj.minY), 10.0);
    // Puts the projection to the right of the drawing with the lower edges level, or its lower
    // left corner at the origin of an empty drawing. With drawn.maxX 100, drawn.minY 5, gap 30 and
    // a projection starting at (-20, -10), the offset is (150, 15) and the result starts at (130,
    // 5).
    const Vec2 offset =
        drawn.empty() ? Vec2{-proj.minX, -proj.minY} : Vec2{drawn.maxX + gap - proj.minX, drawn.minY - proj.minY};

    // The selection and current layer are copied here, before anything changes, since rollback
    // restores exactly these copies.
    CommitUndo undo{doc, doc.selectedEntities, doc.layers.currentId(), {}, {}};
    bool added = false;
    try {
        const auto visible = findOrCreateLayer(doc, kVisibleLayer, undo);
        // Asked before the layer is created; afterwards the name would be found either way and an
        // existing layer would be restyled.
        const bool hiddenExisted = doc.layers.find(kHiddenLayer).has_value();
        // Stands in for the hidden layer when none is wanted, so the test and the dereferences
        // below hold in both cases.
        auto hidden = visible;
        if (options.includeHidden) hidden = findOrCreateLayer(doc, kHiddenLayer, undo);
        if (!visible || !hidden) {
            undo.rollback();
            return fail(error, "MAKE2D: could not allocate output layers.");
        }
        // Only a hidden layer made here is styled; an existing one keeps its own look.
        if (options.includeHidden && !hiddenExisted) {
            doc.layers.setLinetype(*hidden, "Hidden");
            doc.layers.setColor(*hidden, 0x808080);
        }
        added = addLines(doc, segments, options, offset, *visible, *hidden, undo, work);
    } catch (...) {
        // The store's exceptions leave the commit too, but never with lines or layers of a half commit.
        undo.rollback();
        throw;
    }
    if (!added) {
        undo.rollback();
        return fail(error, "MAKE2D: failed to commit projected entities.");
    }
    doc.selectedEntities = undo.lines;
    if (error) error->clear();
    if (report) *report = work;
    return true;
}

namespace make2d {

namespace {

// Sides i and j (sharing no corner) cross or touch. Sides on one line count only when they overlap or touch.
bool sidesMeet(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const Vec2 di = b - a;
    const Vec2 dj = d - c;
    const double c1 = cross(di, (c - a));
    const double c2 = cross(di, (d - a));
    const double c3 = cross(dj, (a - c));
    const double c4 = cross(dj, (b - c));
    // c1 and c2 tell on which side of line ab the points c and d lie, c3 and c4 the same for a and
    // b against line cd. For (0,0)-(4,0) and (2,-1)-(2,3) they are -4, 12, 8 and -8: both products
    // are negative, so the sides cross.
    if (!(c1 * c2 <= 0 && c3 * c4 <= 0)) return false;
    const double li = std::hypot(di.x, di.y);
    // The cross product is both lengths times the sine of the angle between them, so this bounds
    // the sine by 1e-12 whatever the size of the drawing.
    const auto onLine = [&](double cr, Vec2 p) { return std::fabs(cr) <= 1e-12 * li * std::hypot(p.x, p.y); };
    if (!onLine(c1, (c - a)) || !onLine(c2, (d - a))) return true;
    const double len2 = di.x * di.x + di.y * di.y;
    // Positions of c and d along ab, 0 at a and 1 at b. Sides on one line pass the sign test even
    // when apart: for (0,0)-(4,0) and (6,0)-(9,0) these are 1.5 and 2.25, both past 1, so they do
    // not meet. The caller has already refused sides too short to divide by.
    const double tc = ((c - a).x * di.x + (c - a).y * di.y) / len2;
    const double td = ((d - a).x * di.x + (d - a).y * di.y) / len2;
    return std::max(tc, td) >= 0 && std::min(tc, td) <= 1;
}

}  // namespace

// Cuts a simple contour of either winding into triangles by clipping ears. The triangles index p
// as it is on return, which may be one point shorter than it came in. After a failure the
// triangles may be incomplete and must not be used.
bool triangulateContour(std::vector<Vec2>& p, std::vector<std::array<std::uint32_t, 3>>& triangles,
                        std::string* error) {
    constexpr const char* kInvalid = "MAKE2D: invalid, self-intersecting or degenerate closed contour.";
    // Drops an end point that repeats the start within 1e-9, since the contour closes by itself
    // and the repeat would make a side of no length. Three points are left as they are.
    if (p.size() >= 4) {
        const Vec2 d = p.back() - p.front();
        if (d.x * d.x + d.y * d.y < 1e-18) p.pop_back();
    }
    const std::size_t n = p.size();
    if (n <= 2) return fail(error, "MAKE2D: not enough contour vertices.");
    // Twice the signed area: 2 for a counterclockwise unit square, -2 for a clockwise one. Only
    // its sign and its distance from zero matter here.
    double area = 0;
    for (std::size_t i = 0; i < n; ++i) area += cross(p[i], p[(i + 1) % n]);
    if (!std::isfinite(area) || std::fabs(area) < 1e-12) return fail(error, kInvalid);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 d = (p[(i + 1) % n] - p[i]);
        if (!isFinite(p[i]) || d.x * d.x + d.y * d.y < 1e-20) return fail(error, kInvalid);
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            if (j == i + 1 || (i == 0 && j == n - 1)) continue;  // neighbours share a corner
            if (sidesMeet(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) return fail(error, kInvalid);
        }
    // Turns the cross products below positive at convex corners for both windings.
    const double w = area > 0 ? 1.0 : -1.0;
    std::vector<std::uint32_t> L(n);
    for (std::size_t i = 0; i < n; ++i) L[i] = static_cast<std::uint32_t>(i);
    triangles.clear();
    triangles.reserve(n);
    // L is the ring of corners not yet clipped. Each round removes one, so a pentagon gives two
    // ears here and its third triangle after the loop.
    while (L.size() > 3) {
        bool found = false;
        const std::size_t m = L.size();
        for (std::size_t k = 0; k < m && !found; ++k) {
            const std::uint32_t prev = L[(k + m - 1) % m], cur = L[k], next = L[(k + 1) % m];
            const Vec2 a = p[prev], b = p[cur], c = p[next];
            // Skips reflex and nearly straight corners, which cannot be ears.
            if (!(w * cross((b - a), (c - a)) > 1e-12)) continue;
            bool blocked = false;
            for (const std::uint32_t q : L) {
                if (q == prev || q == cur || q == next) continue;
                // Another remaining corner inside the candidate, or on its border within the
                // tolerance, blocks it, because the cut from prev to next could then leave the
                // contour.
                if (w * cross((b - a), (p[q] - a)) >= -1e-12 && w * cross((c - b), (p[q] - b)) >= -1e-12 &&
                    w * cross((a - c), (p[q] - c)) >= -1e-12) {
                    blocked = true;
                    break;
                }
            }
            if (blocked) continue;
            triangles.push_back({prev, cur, next});
            L.erase(L.begin() + static_cast<std::ptrdiff_t>(k));
            found = true;
        }
        // A round without an ear would repeat forever, so the contour is refused.
        if (!found) return fail(error, kInvalid);
    }
    // If the last three corners lie on one line, no triangle is added and the contour still
    // succeeds.
    if (w * cross((p[L[1]] - p[L[0]]), (p[L[2]] - p[L[0]])) > 1e-12) triangles.push_back({L[0], L[1], L[2]});
    return true;
}

}  // namespace make2d

bool appendMake2DProjection(Document& doc, const std::vector<std::uint64_t>& ids, const Make2DOptions& options,
                            Make2DReport* report, std::string* error) {
    using make2d::camera;
    if (ids.empty())
        return fail(error, "MAKE2D: select SOLARHEIGHT-extruded Line/Polyline/Curve/Surface objects first.");
    // Looks at the document's selection, not at ids: a selected block or imported object refuses
    // the whole call rather than being silently left out.
    if (!doc.selectedBlockInstances.empty() || !doc.selectedImported.empty())
        return fail(error, "MAKE2D: BLOCK/semantic selections require a true 3D BRep adapter (not available).");
    std::vector<make2d::Edge> edges;
    std::vector<make2d::Face> faces;
    std::vector<Vec2> pts;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<make2d::CameraPoint> bottom, top;
    Make2DReport work;
    for (const std::uint64_t id : ids) {
        if (!doc.geometry.exists(id)) return fail(error, "MAKE2D: selection includes missing entity.");
        const auto h = doc.entitySolarHeights.find(id);
        // The height must be finite and above zero; the negated comparison is false for no other
        // value.
        if (h == doc.entitySolarHeights.end() || !std::isfinite(h->second) || !(h->second > 0))
            return fail(error, "MAKE2D: every selected object must have positive SOLARHEIGHT.");
        const double height = h->second;
        bool closed = false;
        pts.clear();
        triangles.clear();
        switch (doc.geometry.typeOf(id)) {
            case EntityType::Line: {
                const auto line = doc.geometry.line(id);
                if (!line) return fail(error, "MAKE2D: LINE geometry is missing.");
                pts = {line->a, line->b};
                break;
            }
            case EntityType::Polyline:
            case EntityType::Curve: {
                const auto path = doc.geometry.path(id);
                if (!path) return fail(error, "MAKE2D: path geometry is missing.");
                const auto span = doc.geometry.pathPointSpan(id);
                pts.assign(span.begin(), span.end());
                closed = path->closed;
                if (closed) {
                    // Has to run before the points are counted and projected, as it may drop the
                    // closing point and its triangles refer to the shortened list.
                    if (!make2d::triangulateContour(pts, triangles, error)) return false;
                } else if (pts.size() < 2) {
                    return fail(error, "MAKE2D: not enough contour vertices.");
                }
                break;
            }
            case EntityType::Surface: {
                if (doc.geometry.surfaceLoopCount(id) != 1)
                    return fail(error, "MAKE2D: Surface holes/multiple loops require a trimmed-face adapter.");
                const auto span = doc.geometry.surfaceLoopSpan(id, 0);
                pts.assign(span.begin(), span.end());
                closed = true;
                if (!make2d::triangulateContour(pts, triangles, error)) return false;
                break;
            }
            default: return fail(error, "MAKE2D: selected type is not a projectable Line/Path/Surface extrusion.");
        }
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const bool last = i + 1 == pts.size();
            // The last point has no successor here; the closing side of a closed contour was
            // already checked during triangulation.
            const Vec2 d = last ? Vec2{} : (pts[i + 1] - pts[i]);
            if (!isFinite(pts[i]) || (!last && d.x * d.x + d.y * d.y < 1e-18))
                return fail(error, "MAKE2D: nonfinite or degenerate contour segment.");
        }
        const std::size_t n = pts.size();
        bottom.resize(n);
        top.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            bottom[i] = camera({pts[i].x, pts[i].y, 0.0}, options.view);
            top[i] = camera({pts[i].x, pts[i].y, height}, options.view);
        }
        // The end caps. An open path or line has no triangles, so it becomes walls without a
        // bottom or top.
        for (const auto& t : triangles) {
            make2d::addFace(faces, bottom[t[0]], bottom[t[1]], bottom[t[2]]);
            make2d::addFace(faces, top[t[0]], top[t[1]], top[t[2]]);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = (i + 1) % n;
            // An open path has no side from its last point back to the first.
            if (j == 0 && !closed) continue;
            make2d::addEdge(edges, bottom[i], bottom[j]);
            make2d::addEdge(edges, top[i], top[j]);
            // Each wall is two triangles that share the diagonal from bottom[i] to top[j]. The
            // diagonal is not passed on as an edge, so it hides lines without being drawn. A
            // closed four-corner contour passes on 12 edges and 12 faces: 8 for walls, 4 for caps.
            make2d::addFace(faces, bottom[i], bottom[j], top[j]);
            make2d::addFace(faces, bottom[i], top[j], top[i]);
        }
        for (std::size_t i = 0; i < n; ++i) make2d::addEdge(edges, bottom[i], top[i]);
        ++work.sources;
    }
    return commitProjectedLines(doc, edges, faces, options, work, report, error);
}

// Takes wires as edges and triangles as occluders, and refuses the whole scene at the first bad
// one. Nothing reaches the document before the final commit.
bool appendMake2DSceneProjection(Document& doc, const Make2DScene3& scene, const Make2DOptions& options,
                                 Make2DReport* report, std::string* error) {
    using make2d::camera;
    if (scene.wires.empty() || scene.triangles.empty())
        return fail(error, "MAKE2D 3DM: requires feature wires and occluding triangles; no incomplete result emitted.");
    if ((!doc.blockEditStack.empty() && doc.blockEditStack.back() != 0) || doc.xrefEditInstance != 0)
        return fail(error, "MAKE2D 3DM: exit BLOCKEDIT/XREFEDIT before projecting.");
    const auto finite3 = [](Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
    std::vector<make2d::Edge> edges;
    std::vector<make2d::Face> faces;
    edges.reserve(scene.wires.size());
    faces.reserve(scene.triangles.size());
    for (const Make2DWire3& w : scene.wires) {
        if (!finite3(w.a) || !finite3(w.b)) return fail(error, "MAKE2D 3DM: nonfinite wire coordinate.");
        const Vec3 d{w.b.x - w.a.x, w.b.y - w.a.y, w.b.z - w.a.z};
        if (d.x * d.x + d.y * d.y + d.z * d.z < 1e-20) return fail(error, "MAKE2D 3DM: degenerate wire.");
        make2d::addEdge(edges, camera(w.a, options.view), camera(w.b, options.view));
    }
    for (const Make2DTriangle3& t : scene.triangles) {
        if (!finite3(t.a) || !finite3(t.b) || !finite3(t.c))
            return fail(error, "MAKE2D 3DM: nonfinite face coordinate.");
        const Vec3 u{t.b.x - t.a.x, t.b.y - t.a.y, t.b.z - t.a.z};
        const Vec3 v{t.c.x - t.a.x, t.c.y - t.a.y, t.c.z - t.a.z};
        const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        // The cross product's length is twice the triangle's area; below 1e-12 the triangle counts
        // as flat.
        if (n.x * n.x + n.y * n.y + n.z * n.z < 1e-24) return fail(error, "MAKE2D 3DM: degenerate triangle.");
        make2d::addFace(faces, camera(t.a, options.view), camera(t.b, options.view), camera(t.c, options.view));
    }
    // Tests the projected lists, as the check at the top saw only the scene's own.
    if (edges.empty() || faces.empty()) return fail(error, "MAKE2D 3DM: no projected lines or faces for this view.");
    Make2DReport work;
    // The object count comes from the scene, since wires and triangles do not tell which object
    // they belong to.
    work.sources = scene.objects;
    return commitProjectedLines(doc, edges, faces, options, work, report, error);
}

}  // namespace ov
