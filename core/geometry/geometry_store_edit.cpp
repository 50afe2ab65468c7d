// In-place edits of the geometry store and the polyline helpers of the drawing commands.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/geometry/geometry_store.h"

#include "core/geometry/dimension_graphics.h"
#include "core/geometry/hatch_pattern_transform.h"
#include "core/geometry/orvaround.h"
#include "core/geometry/polyline_sampling.h"
#include "finite_values.h"

namespace ov {

namespace {

// Changes stored entities in place: erasing, mapping by a matrix, stretching in a window, and
// setting styles, texts, dimension data and surface looks. An edit calls noteChange before its
// first write, so that the recording gets the old state, and bumpRevision after it; edits that can
// change the entity's box also call markSpatialEntityDirty. transform first asks
// transformKeepsFinite, a dry run of the same mapping, so a refused map leaves the entity as it
// was. The free functions map text and polyline vertices and turn three points into a bulge.
Vec2 snap(Vec2 p) { return orvaround::point(p); }

// What a matrix does to shapes when it scales evenly. Scale and orientation are meant for use when
// ok is set.
struct Similarity {
    bool ok = false;
    double scale = 0.0;
    double orientation = 1.0;  // -1 for a mirror
};

// Maps the origin and the two unit vectors and looks at the results without the translation. A
// quarter turn with doubling gives (0, 2) and (-2, 0): equal lengths, a right angle and a positive
// cross product, so scale 2 and orientation 1.
Similarity similarityOf(const Mat3& m) {
    const Vec2 o = m.apply({0, 0});
    const Vec2 ex = m.apply({1, 0}) - o;
    const Vec2 ey = m.apply({0, 1}) - o;
    const double sx = length(ex), sy = length(ey);
    Similarity s;
    // The tolerances grow with the lengths, so a tiny or huge even scale passes alike. A collapsed
    // axis fails the first test, and NaN or infinite lengths fail the comparisons.
    s.ok = sx > 1e-15 && std::fabs(sx - sy) <= 1e-9 * std::fmax(sx, sy) && std::fabs(dot(ex, ey)) <= 1e-9 * sx * sy;
    s.scale = sx;
    s.orientation = cross(ex, ey) < 0 ? -1.0 : 1.0;
    return s;
}

void mapVertices(std::vector<PolylineVertex>& vertices, const Mat3& m, const Similarity& s) {
    for (PolylineVertex& v : vertices) {
        v.point = m.apply(v.point);
        // A bulge is the tangent of a quarter of the arc's angle, so scaling leaves it alone,
        // while a mirror turns the arc the other way round and flips the sign.
        v.bulge *= s.orientation;
        v.startWidth *= s.scale;
        v.endWidth *= s.scale;
    }
}

}  // namespace

// Sends the text's own two axes through the linear part of the map: u along the line gives the
// rotation, v across it the height. Stretching x by 2 at rotation 0 keeps the height and doubles
// the reference width and the width factor; an even scale of 3 triples the height and leaves the
// factor.
void applyTextAffine(TextRec& r, const Mat3& m) {
    r.position = snap(m.apply(r.position));
    const double c = std::cos(r.rotation), s = std::sin(r.rotation);
    const Vec2 u = m.applyLinear({c, s});
    const Vec2 v = m.applyLinear({-s, c});
    const double du = length(u), dv = length(v);
    // An axis that collapses or overflows has no usable direction or length, so what depends on it
    // keeps its old value.
    const bool uOk = std::isfinite(du) && du > 1e-18;
    if (uOk) r.rotation = std::atan2(u.y, u.x);
    const bool vOk = std::isfinite(dv) && dv > 1e-18;
    if (vOk) r.height *= dv;
    // The wrapping width of a paragraph and the baseline of an aligned or fit text run along the text.
    if (r.referenceWidth > 0 && uOk) r.referenceWidth *= du;
    // A map that stretches along the text more than across it widens the letters.
    if (uOk && vOk && std::isfinite(du / dv))
        r.alignment.widthFactor = static_cast<float>(r.alignment.widthFactor * du / dv);
}

// An uneven map would turn arcs into pieces of ellipses, which a bulge cannot hold. The vertices
// are then left untouched and the caller decides what happens to them.
bool transformPolylineVertices(std::vector<PolylineVertex>& vertices, const Mat3& m) {
    const Similarity s = similarityOf(m);
    if (!s.ok) return false;
    mapVertices(vertices, m, s);
    return true;
}

// Finds the centre of the circle through the three points, then the signed angle from start to end
// that passes the middle one. For (1, 0), (0, 1), (-1, 0) the centre is (0, 0), the sweep is pi
// and the bulge tan(pi / 4) = 1; going through (0, -1) gives -1.
std::optional<double> polylineBulge(Vec2 start, Vec2 through, Vec2 end) {
    const Vec2 a = end - start, b = through - start;
    const double d = 2.0 * (a.y * b.x - a.x * b.y);
    const double la = length(a), lb = length(b);
    // d vanishes when the points lie on a line or two of them coincide, and no circle is defined.
    // The limit does not shrink below 1e-12 for short chords.
    if (std::fabs(d) <= 1e-12 * std::fmax(la * lb, 1.0)) return std::nullopt;
    const double la2 = dot(a, a), lb2 = dot(b, b);
    const Vec2 c = start + Vec2{(a.y * lb2 - b.y * la2) / d, (b.x * la2 - a.x * lb2) / d};
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const double a0 = std::atan2(start.y - c.y, start.x - c.x);
    // Both angles are measured counterclockwise from the start: a1 is brought to zero or more, a2
    // above zero, so that they can be compared.
    double a1 = std::atan2(through.y - c.y, through.x - c.x) - a0;
    while (a1 < 0) a1 += kTwoPi;
    double a2 = std::atan2(end.y - c.y, end.x - c.x) - a0;
    while (a2 <= 0) a2 += kTwoPi;
    // If the end comes after the middle point the arc runs counterclockwise; otherwise it runs the
    // other way, and a full turn is taken off to make the sweep negative.
    const double sweep = a2 > a1 ? a2 : a2 - kTwoPi;
    const double bulge = std::tan(sweep / 4.0);
    // Near a full circle the quarter angle nears pi / 2 and the tangent grows without bound, so
    // such arcs are refused.
    if (!std::isfinite(bulge) || std::fabs(bulge) > 1e6) return std::nullopt;
    return bulge;
}

// The record stays in its list marked dead, so the indexes of other entities remain valid. Its
// points stay in the arena too, which lets putImage bring it back in its old place.
bool GeometryStore::erase(std::uint64_t id) {
    checkInterrupt();
    const Ref* found = refs.find(id);
    if (!found) return false;
    // Copied, so that the kind and index do not hang on the map entry removed below.
    const Ref r = *found;
    // Must come while the id can still be found; afterwards the recording would take the entity
    // for one that never existed.
    noteChange(id);
    switch (r.kind) {
        case EntityType::Line: lines[r.index].alive = false; break;
        case EntityType::Polyline:
        case EntityType::Curve: paths[r.index].alive = false; break;
        case EntityType::Point: points[r.index].alive = false; break;
        case EntityType::Dimension: dimensions[r.index].alive = false; break;
        case EntityType::Text: texts[r.index].alive = false; break;
        case EntityType::Surface: surfaces[r.index].alive = false; break;
        case EntityType::None: break;
    }
    refs.erase(id);
    noteIdRemoved(id);
    markSpatialEntityDirty(id);
    bumpRevision();
    return true;
}

// Runs the mapping of transform on copies and reports whether the result can be stored. A change
// to how transform maps a kind needs the same change here.
bool GeometryStore::transformKeepsFinite(std::uint64_t id, const Mat3& m) const {
    checkInterrupt();
    const Ref* r = find(id);
    if (!r) return false;
    const auto mapped = [&](Vec2 p) { return isFinite(snap(m.apply(p))); };
    const auto allMapped = [&](std::span<const Vec2> pts) { return std::all_of(pts.begin(), pts.end(), mapped); };
    switch (r->kind) {
        case EntityType::Line: return mapped(lines[r->index].a) && mapped(lines[r->index].b);
        case EntityType::Point: return mapped(points[r->index].position);
        case EntityType::Dimension: {
            const DimensionRec& d = dimensions[r->index];
            return mapped(d.p1) && mapped(d.p2) && mapped(d.p3);
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec& p = paths[r->index];
            // Checked without snap, since transform stores control points unsnapped.
            if (p.spline && !std::all_of(p.spline->controlPoints.begin(), p.spline->controlPoints.end(),
                                         [&](Vec2 c) { return isFinite(m.apply(c)); }))
                return false;
            if (!p.vertices.empty()) {
                std::vector<PolylineVertex> copy = p.vertices;
                // When the map does not scale evenly, transform drops the vertices, so the path
                // points alone have to pass.
                if (transformPolylineVertices(copy, m)) {
                    for (const PolylineVertex& v : copy)
                        if (!isFinite(v.point) || !std::isfinite(v.startWidth) || !std::isfinite(v.endWidth))
                            return false;
                    // Far from the origin a map can merge neighbouring vertices; the file could not load them.
                    const std::size_t n = copy.size(), segments = p.closed ? n : n - 1;
                    // The test is written as not greater than, so a NaN length is refused as well.
                    for (std::size_t i = 0; i < segments; ++i)
                        if (!(length(copy[(i + 1) % n].point - copy[i].point) > 1e-9)) return false;
                }
            }
            return allMapped(pathPointSpan(id));
        }
        case EntityType::Text: {
            TextRec copy = texts[r->index];
            applyTextAffine(copy, m);
            return isFinite(copy.position) && std::isfinite(copy.height) && std::isfinite(copy.rotation) &&
                   std::isfinite(copy.referenceWidth);
        }
        case EntityType::Surface: {
            const SurfaceRec& s = surfaces[r->index];
            for (std::uint64_t l = 0; l < s.loopCount; ++l)
                if (!allMapped(surfaceLoopSpan(id, l))) return false;
            SurfaceAppearance look;
            // The function takes the matrix by columns: the translation, then the images of the x
            // and y axes.
            const AffineFunction2D f{{m.m[0][2], m.m[1][2]}, {m.m[0][0], m.m[1][0]}, {m.m[0][1], m.m[1][1]}};
            // The finite check needs just the parts that a map changes, so the trial look holds
            // pattern lines and hatch segments alone.
            look.patternLines = transformHatchPatternDefinitions(s.appearance.patternLines, f);
            for (const SurfaceHatchSegment& seg : s.appearance.hatchSegments)
                look.hatchSegments.push_back({snap(m.apply(seg.a)), snap(m.apply(seg.b))});
            return store_detail::appearanceFinite(look);
        }
        case EntityType::None: return false;
    }
    return false;
}

bool GeometryStore::transform(std::uint64_t id, const Mat3& m) {
    checkInterrupt();
    const Ref* r = find(id);
    // Refusals come before noteChange, so false means that nothing was changed or recorded.
    if (!r || !transformKeepsFinite(id, m)) return false;
    noteChange(id);
    switch (r->kind) {
        case EntityType::Line: {
            LineRec& l = lines[r->index];
            l.a = snap(m.apply(l.a));
            l.b = snap(m.apply(l.b));
            break;
        }
        case EntityType::Point: points[r->index].position = snap(m.apply(points[r->index].position)); break;
        case EntityType::Dimension: {
            DimensionRec& d = dimensions[r->index];
            d.p1 = snap(m.apply(d.p1));
            d.p2 = snap(m.apply(d.p2));
            d.p3 = snap(m.apply(d.p3));
            // What the drawing drew moves along; where the map cannot take it the points draw it.
            d.drawn = mappedDimensionDrawing(d.drawn, m);
            d.notes = mappedDimensionNotes(d.notes, m);
            break;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            PathRec& p = paths[r->index];
            if (p.spline)
                for (Vec2& c : p.spline->controlPoints) c = m.apply(c);
            // Stretching x alone would make an arc elliptical, so the vertices go and the mapped
            // sample points carry the shape from then on.
            if (!p.vertices.empty() && !transformPolylineVertices(p.vertices, m)) p.vertices.clear();
            // The number of points stays the same, so they are overwritten where they are in the
            // arena.
            for (std::uint32_t i = 0; i < p.pointCount; ++i) {
                Vec2& q = pointArena[p.firstPoint + i];
                q = snap(m.apply(q));
            }
            break;
        }
        case EntityType::Text: applyTextAffine(texts[r->index], m); break;
        case EntityType::Surface: {
            SurfaceRec& s = surfaces[r->index];
            for (std::uint32_t l = 0; l < s.loopCount; ++l) {
                const LoopRef& loop = loopArena[s.firstLoop + l];
                for (std::uint32_t i = 0; i < loop.pointCount; ++i) {
                    Vec2& q = pointArena[loop.firstPoint + i];
                    q = snap(m.apply(q));
                }
            }
            // The hatching gets the same map as the outline, so it keeps its place within the
            // surface.
            const AffineFunction2D f{{m.m[0][2], m.m[1][2]}, {m.m[0][0], m.m[1][0]}, {m.m[0][1], m.m[1][1]}};
            s.appearance.patternLines = transformHatchPatternDefinitions(s.appearance.patternLines, f);
            for (SurfaceHatchSegment& seg : s.appearance.hatchSegments) {
                seg.a = snap(m.apply(seg.a));
                seg.b = snap(m.apply(seg.b));
            }
            break;
        }
        case EntityType::None: return false;
    }
    markSpatialEntityDirty(id);
    bumpRevision();
    return true;
}

// Moves the points inside the window, its edges included, and leaves the rest. False comes back
// when nothing lay inside, when the kind cannot be stretched or when the result could not be
// stored.
bool GeometryStore::stretchVertices(std::uint64_t id, const Aabb2& window, Vec2 displacement) {
    // Written as a negated test, so that a window with NaN sides is refused along with one turned
    // inside out.
    if (!(window.minX <= window.maxX && window.minY <= window.maxY) || !isFinite(displacement)) return false;
    const Ref* r = find(id);
    if (!r) return false;
    bool moved = false;
    const auto inside = [&](Vec2 p) {
        return p.x >= window.minX && p.x <= window.maxX && p.y >= window.minY && p.y <= window.maxY;
    };
    // Refused as a whole when a moved point would leave the finite range.
    const auto stays = [&](Vec2 p) { return !inside(p) || isFinite(snap(p + displacement)); };
    // Comes before the checks, so a refused stretch may leave an image behind. Such an image still
    // matches its entity, and dropUnchanged takes it out.
    noteChange(id);
    auto rule = [&](Vec2& p) {
        if (inside(p)) {
            p = snap(p + displacement);
            moved = true;
        }
    };
    switch (r->kind) {
        case EntityType::Line:
            // Both ends are tested before either moves, so a refusal cannot leave the line half
            // stretched.
            if (!stays(lines[r->index].a) || !stays(lines[r->index].b)) return false;
            rule(lines[r->index].a);
            rule(lines[r->index].b);
            break;
        case EntityType::Point:
            if (!stays(points[r->index].position)) return false;
            rule(points[r->index].position);
            break;
        case EntityType::Polyline:
        case EntityType::Curve: {
            PathRec& p = paths[r->index];
            if (p.spline) return false;
            // Without vertices the stored points are the shape, and they are moved one by one in
            // the arena.
            if (p.vertices.empty()) {
                const std::span<const Vec2> pts = pathPointSpan(id);
                if (!std::all_of(pts.begin(), pts.end(), stays)) return false;
                for (std::uint32_t i = 0; i < p.pointCount; ++i) rule(pointArena[p.firstPoint + i]);
                break;
            }
            // The work is done on a copy, so the refusals below leave the record's vertices as
            // they were.
            std::vector<PolylineVertex> copy = p.vertices;
            for (const PolylineVertex& v : copy)
                if (!stays(v.point)) return false;
            for (PolylineVertex& v : copy) rule(v.point);
            if (!moved) return false;
            const std::size_t n = copy.size();
            const std::size_t segments = p.closed ? n : n - 1;
            // Moving (3, 0) by (1, 0) onto a neighbour at (4, 0) gives a segment of length 0, and
            // the stretch is refused.
            for (std::size_t i = 0; i < segments; ++i)
                if (length(copy[(i + 1) % n].point - copy[i].point) <= 1e-9) return false;
            // Moving one end of an arc changes its radius and centre, so the points are sampled
            // anew rather than shifted.
            const std::vector<Vec2> samples = samplePolyline(copy, p.closed);
            if (!allFinite(samples)) return false;
            // First point and count are kept in 32 bits, so the arena must stay below that range.
            if (pointArena.size() + samples.size() >= (std::uint64_t{1} << 32)) return false;
            p.vertices = std::move(copy);
            // The new samples can differ in number from the old, so they go to the end of the
            // arena. The start has to be read before the insert.
            p.firstPoint = static_cast<std::uint32_t>(pointArena.size());
            p.pointCount = static_cast<std::uint32_t>(samples.size());
            pointArena.insert(pointArena.end(), samples.begin(), samples.end());
            break;
        }
        default: return false;
    }
    if (!moved) return false;
    markSpatialEntityDirty(id);
    bumpRevision();
    return true;
}

// A style does not enter the box, so the spatial index needs no update.
bool GeometryStore::setStyle(std::uint64_t id, EntityStyle style) {
    EntityStyle* s = const_cast<EntityStyle*>(styleView(id));
    if (!s) return false;
    noteChange(id);
    *s = style;
    bumpRevision();
    return true;
}

DimensionRec* GeometryStore::editableDimension(std::uint64_t id) {
    if (!mapIds_) {
        // No id map: the record is the one just added, at the end of its list.
        return !dimensions.empty() && dimensions.back().id == id ? &dimensions.back() : nullptr;
    }
    const Ref* r = find(id);
    return r && r->kind == EntityType::Dimension ? &dimensions[r->index] : nullptr;
}

// The drawing is shared and const, so images that hold the old one keep it unchanged. The entity
// is marked dirty because bounds takes the drawing in.
bool GeometryStore::setDimensionDrawing(std::uint64_t id, std::uint8_t kind,
                                        std::shared_ptr<const DimensionGraphics> drawn) {
    DimensionRec* found = editableDimension(id);
    if (!found) return false;
    noteChange(id);
    found->kind = kind;
    found->drawn = std::move(drawn);
    markSpatialEntityDirty(id);
    bumpRevision();
    return true;
}

bool GeometryStore::setDimensionNotes(std::uint64_t id, std::shared_ptr<const DimensionNotes> notes) {
    DimensionRec* found = editableDimension(id);
    if (!found) return false;
    noteChange(id);
    found->notes = std::move(notes);
    markSpatialEntityDirty(id);
    bumpRevision();
    return true;
}

bool GeometryStore::setTextContent(std::uint64_t id, std::string value) {
    TextRec* t = const_cast<TextRec*>(textView(id));
    if (!t) return false;
    // Setting the same text succeeds without a record or a new revision.
    if (t->text != value) {
        noteChange(id);
        t->text = std::move(value);
        markSpatialEntityDirty(id);
        bumpRevision();
    }
    return true;
}

// The target keeps its position, text, alignment and style.
bool GeometryStore::copyTextProperties(std::uint64_t sourceId, std::uint64_t targetId) {
    const TextRec* src = textView(sourceId);
    TextRec* dst = const_cast<TextRec*>(textView(targetId));
    if (!src || !dst) return false;
    noteChange(targetId);
    dst->height = src->height;
    dst->rotation = src->rotation;
    dst->fontName = src->fontName;
    dst->lineSpacing = src->lineSpacing;
    // For a paragraph this is the wrapping width, for other text the length of a fitted baseline,
    // so it is copied between two paragraphs only.
    if (src->multiline && dst->multiline) dst->referenceWidth = src->referenceWidth;
    markSpatialEntityDirty(targetId);
    bumpRevision();
    return true;
}

// Look and shape are separate: bounds reads just the loops, so the spatial index stays as it is. A
// look with values that are not finite is refused before anything is recorded.
bool GeometryStore::setSurfaceAppearance(std::uint64_t id, const SurfaceAppearance& appearance) {
    SurfaceAppearance* a = const_cast<SurfaceAppearance*>(surfaceAppearanceView(id));
    if (!a || !store_detail::appearanceFinite(appearance)) return false;
    noteChange(id);
    *a = appearance;
    bumpRevision();
    return true;
}

}  // namespace ov
