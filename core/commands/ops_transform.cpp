/*
 * Builds affine matrices and applies them to entities, either in place through the store's
 * transform or as a mapped copy. The in-place operations differ only in their matrix; mirror alone
 * can fail, and it settles that before it touches an entity. cloneEntity reads the source, maps
 * its geometry kind by kind and adds the result, leaving the source unchanged.
 */
#include "ops_transform.h"

#include <cmath>
#include <vector>

#include "core/geometry/dimension_graphics.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/hatch_pattern_transform.h"

namespace ov::ops {

namespace {

void transformAll(GeometryStore& store, std::span<const std::uint64_t> ids, const Mat3& m) {
    for (const std::uint64_t id : ids) store.transform(id, m);
}

// Takes the upper two rows in reading order, with the translation in m2 and m5. The third row
// stays as a default Mat3 has it.
Mat3 rows(double m0, double m1, double m2, double m3, double m4, double m5) {
    Mat3 r;
    r.m[0] = {m0, m1, m2};
    r.m[1] = {m3, m4, m5};
    return r;
}

}  // namespace

Mat3 translationBy(Vec2 d) { return rows(1, 0, d.x, 0, 1, d.y); }

Mat3 rotationAbout(Vec2 c, double angle) {
    const double cs = std::cos(angle), sn = std::sin(angle);
    // The translation is the centre minus its rotated image, so the centre maps to itself. For a
    // quarter turn about (1,0) it is (1,-1), and (2,0) goes to (1,1).
    return rows(cs, -sn, c.x - c.x * cs + c.y * sn, sn, cs, c.y - c.x * sn - c.y * cs);
}

// The centre stays fixed here too: with centre (2,0) and factor 3 the x translation is -4, so x =
// 3 goes to 5, three times as far from the centre.
Mat3 scalingAbout(Vec2 c, double f) { return rows(f, 0, c.x * (1 - f), 0, f, c.y * (1 - f)); }

std::optional<Mat3> reflectionIn(Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double len = std::hypot(d.x, d.y);
    // The negated test also refuses a NaN length, and the second one an axis whose length
    // overflows.
    if (!(len > 1e-15) || !std::isfinite(len)) return std::nullopt;
    const Vec2 u = d * (1.0 / len);
    if (!(u.x * u.x + u.y * u.y > 1e-18)) return std::nullopt;
    // With the unit direction u the linear part is 2uu^T - I, which is symmetric, so m1 serves
    // twice. The translation keeps a in place. For the axis y = 1, m4 is -1 and the y translation
    // 2, so (3,0) goes to (3,2).
    const double m0 = 2 * u.x * u.x - 1, m1 = 2 * u.x * u.y, m4 = 2 * u.y * u.y - 1;
    return rows(m0, m1, a.x - m0 * a.x - m1 * a.y, m1, m4, a.y - m1 * a.x - m4 * a.y);
}

void move(GeometryStore& store, std::span<const std::uint64_t> ids, Vec2 displacement) {
    transformAll(store, ids, translationBy(displacement));
}

void rotate(GeometryStore& store, std::span<const std::uint64_t> ids, Vec2 centre, double angle) {
    transformAll(store, ids, rotationAbout(centre, angle));
}

void scale(GeometryStore& store, std::span<const std::uint64_t> ids, Vec2 centre, double factor) {
    transformAll(store, ids, scalingAbout(centre, factor));
}

bool mirror(GeometryStore& store, std::span<const std::uint64_t> ids, Vec2 a, Vec2 b) {
    const std::optional<Mat3> m = reflectionIn(a, b);
    if (!m) return false;
    for (const std::uint64_t id : ids)
        if (store.exists(id)) store.transform(id, *m);
    return true;
}

std::uint64_t cloneEntity(GeometryStore& store, std::uint64_t id, const Mat3& m) {
    // A copy beyond the finite range is refused like any other, so that no kind leaves an unmoved copy.
    if (!store.transformKeepsFinite(id, m)) return 0;
    const EntityStyle style = store.styleOf(id);
    switch (store.typeOf(id)) {
        case EntityType::Line: {
            const auto l = store.line(id);
            return l ? store.addLine(m.apply(l->a), m.apply(l->b), style) : 0;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const auto p = store.path(id);
            if (!p) return 0;
            if (!p->vertices.empty()) {
                // The vertices are added unmapped and the copy is then transformed by the store,
                // because bulges and widths cannot be mapped point by point.
                const std::uint64_t copy = store.addPolyline(p->vertices, p->closed, style);
                store.transform(copy, m);
                return copy;
            }
            std::vector<Vec2> pts = store.pathPoints(id);
            if (pts.empty()) return 0;
            for (Vec2& q : pts) q = m.apply(q);
            // The kind is passed on, so a sampled curve stays a curve.
            return store.addPath(pts, p->closed, p->kind, style);
        }
        case EntityType::Point: {
            const auto p = store.point(id);
            return p ? store.addPoint(m.apply(p->position), style) : 0;
        }
        case EntityType::Dimension: {
            const auto d = store.dimension(id);
            if (!d) return 0;
            const std::uint64_t copy = store.addDimension(m.apply(d->p1), m.apply(d->p2), m.apply(d->p3), style);
            // A dimension without a stored drawing and of kind 0 needs nothing beyond its three
            // points.
            if (d->drawn || d->kind != 0) store.setDimensionDrawing(copy, d->kind, mappedDimensionDrawing(d->drawn, m));
            if (d->notes) store.setDimensionNotes(copy, mappedDimensionNotes(d->notes, m));
            return copy;
        }
        case EntityType::Text: {
            const auto t = store.text(id);
            if (!t) return 0;
            // Only the position is mapped; the reference width and line spacing are carried over
            // as they are, like the height.
            return store.addText(m.apply(t->position), t->text, t->height, t->rotation, style, t->fontName,
                                 t->multiline, t->referenceWidth, t->lineSpacing, t->alignment);
        }
        case EntityType::Surface: {
            std::vector<std::vector<Vec2>> loops = store.surfaceLoops(id);
            if (loops.empty()) return 0;
            for (auto& loop : loops)
                for (Vec2& q : loop) q = m.apply(q);
            SurfaceAppearance look = store.surfaceAppearance(id).value_or(SurfaceAppearance{});
            // The matrix is handed over by columns: first the translation, then the images of the
            // x and y axes. Swapping rows and columns here would turn a rotated pattern the wrong
            // way.
            const AffineFunction2D f{{m.m[0][2], m.m[1][2]}, {m.m[0][0], m.m[1][0]}, {m.m[0][1], m.m[1][1]}};
            look.patternLines = transformHatchPatternDefinitions(look.patternLines, f);
            // The hatch segments are stored as points of their own, so they must move along with
            // the loops or the hatching would stay at the source.
            for (SurfaceHatchSegment& seg : look.hatchSegments) {
                seg.a = m.apply(seg.a);
                seg.b = m.apply(seg.b);
            }
            return store.addSurface(loops, style, std::move(look));
        }
        default: return 0;
    }
}

}  // namespace ov::ops
