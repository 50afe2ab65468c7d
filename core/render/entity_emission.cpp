/*
 * Turns document entities into backend calls for lines, points, filled polygons and text.
 * emitEntity picks the geometry by entity type and sends lines and fills through a SegmentEmitter,
 * which cuts lines into linetype dashes in entity coordinates, maps them with the projector, clips
 * in world coordinates and only then calls the backend. Pattern hatches are baked, with a cache
 * for the visible area, and drawn without linetypes. LineStyleResolver and primitiveStyleOf turn
 * stored styles into drawable ones. The buffers in EmitScratch are shared between these steps, so
 * a method must not refill a buffer that its caller is still reading.
 */
#include "entity_emission.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/document/document.h"
#include "core/drawing/filled_cell_clip.h"
#include "core/drawing/hatch_baker.h"
#include "core/drawing/polyline_width_mesh.h"

namespace ov {

// The two arguments are mixed unevenly, so swapping them generally gives a different key.
// drawSurfaceHatch passes the request's hatchKey and the store's stamp.
std::uint64_t hatchCacheKey(std::uint64_t entityId, std::uint64_t instanceId) {
    const std::uint64_t h = entityId + 0x9E3779B97F4A7C15ull + (instanceId << 6) + (instanceId >> 2);
    return h ^ (instanceId + 0xBF58476D1CE4E5B9ull + (h << 7) + (h >> 3));
}

}  // namespace ov

namespace ov::render {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool hasRegions(const ClipProgram* p) { return p && !p->regions.empty(); }
bool hasPlanes(const ClippingPlaneProgram* p) { return p && !p->planes.empty(); }

bool boxUsable(const Aabb2* box) { return box && !box->empty(); }

// The surface's hatch segments in entity coordinates, baked or taken from the store; through the cache when
// the view is known and the pattern has line families.
void drawSurfaceHatch(const EmitRequest& r, SegmentEmitter& emit) {
    // visibleBox must be in entity coordinates, because it is compared with unprojected segments.
    // The cache holds unprojected segments too, and they go through the projector on each draw, so
    // an entry stays valid when only the projector changes.
    const GeometryStore& g = r.document.geometry;
    const SurfaceAppearance* appearance = g.surfaceAppearanceView(r.entityId);
    if (!appearance) return;
    const std::uint64_t budget = r.options.maxHatchSegments;
    const bool hatchKind = appearance->kind == 4;
    const auto draw = [&](const std::vector<SurfaceHatchSegment>& segments) {
        for (const SurfaceHatchSegment& s : segments)
            emit.worldSegment(emit.projector().apply(s.a), emit.projector().apply(s.b));
    };

    if (r.hatchCache && boxUsable(r.visibleBox) && !appearance->patternLines.empty()) {
        HatchViewportCache& cache = *r.hatchCache;
        const Aabb2& view = *r.visibleBox;
        // Entity and instance ids repeat between documents; the store's stamp (moved by every edit) tells them
        // apart.
        const std::uint64_t key = hatchCacheKey(r.hatchKey, g.mutationStamp);
        auto it = cache.entries.find(key);
        if (it != cache.entries.end()) {
            const HatchViewportCache::Entry& e = it->second;
            const Aabb2& c = e.coverage;
            // A hit needs the same geometry, the same budget and a stored area that contains the
            // whole view. Zooming in keeps hitting; a view that reaches past the coverage falls
            // through and is baked again into the same entry.
            if (e.geometryRevision == g.revision && e.storeStamp == g.mutationStamp && e.segmentBudget == budget &&
                !c.empty() && c.minX <= view.minX && c.minY <= view.minY && c.maxX >= view.maxX &&
                c.maxY >= view.maxY) {
                it->second.lastUse = ++cache.clock;
                draw(it->second.segments);
                return;
            }
        } else if (cache.entries.size() >= cache.capacity && !cache.entries.empty()) {
            // Eviction runs only for a new key, since baking a known key again does not grow the
            // map. An edit moves the stamp and with it the key, so older entries are no longer
            // found and leave here as the least recently used.
            auto oldest = cache.entries.begin();
            for (auto e = cache.entries.begin(); e != cache.entries.end(); ++e)
                if (e->second.lastUse < oldest->second.lastUse) oldest = e;
            cache.entries.erase(oldest);
        }
        // The bake covers a quarter of the view more on each side, so short pans hit the cache: a
        // view from 0 to 100 is baked from -25 to 125. The floor of 1e-9 keeps a margin even when
        // the view has no extent.
        const double ex = std::max(0.25 * (view.maxX - view.minX), 1e-9);
        const double ey = std::max(0.25 * (view.maxY - view.minY), 1e-9);
        const Aabb2 coverage{view.minX - ex, view.minY - ey, view.maxX + ex, view.maxY + ey};
        ++cache.clock;
        std::vector<SurfaceHatchSegment> segments;
        if (hatchKind)
            segments =
                bakeHatchPatternByLineIntegral(g.surfaceLoops(r.entityId), appearance->patternLines, budget, &coverage);
        HatchViewportCache::Entry& entry = cache.entries[key];
        entry.geometryRevision = g.revision;
        entry.segmentBudget = budget;
        entry.coverage = coverage;
        entry.segments = std::move(segments);
        entry.lastUse = cache.clock;
        entry.storeStamp = g.mutationStamp;
        draw(entry.segments);
        return;
    }

    if (!hatchKind) return;
    const Aabb2* clip = boxUsable(r.visibleBox) ? r.visibleBox : nullptr;
    if (!appearance->patternLines.empty()) {
        draw(bakeHatchPatternByLineIntegral(g.surfaceLoops(r.entityId), appearance->patternLines, budget, clip));
        return;
    }
    // A stored segment counts against the budget only when it passes the clip test, so segments
    // outside the view do not use it up. One that passes is not cut to the view.
    std::uint64_t kept = 0;
    for (const SurfaceHatchSegment& s : appearance->hatchSegments) {
        if (kept >= budget) break;
        if (clip && !segmentBox(s).intersects(*clip)) continue;
        ++kept;
        emit.worldSegment(emit.projector().apply(s.a), emit.projector().apply(s.b));
    }
}

// One text at the record's insertion point. A scaled block or reference scales its lettering: the height
// across the text, lengths and the width factor along it.
void emitText(const EmitRequest& r, const SegmentEmitter& emit, const TextRec& rec, const std::string& content,
              const PrimitiveStyle* style = nullptr) {
    if (content.empty()) return;
    const Vec2 p = r.projector.apply(rec.position);
    // Clipping tests only the insertion point: the text is drawn whole or not at all.
    if (!emit.keeps(p)) return;
    const double c = std::cos(rec.rotation), s = std::sin(rec.rotation);
    const Vec2 dir = r.projector.applyLinear({c, s});
    // A scaled block or reference scales its lettering: the height across the text, lengths and the width
    // factor along it.
    const double along = length(dir), across = length(r.projector.applyLinear({-s, c}));
    // For an unrotated text and a projector that scales x by 2 and y by 3, along is 2 and across
    // is 3: height 10 becomes 30, a reference width of 50 becomes 100, and a width factor of 1
    // becomes 2/3, because the factor applies on top of a height that has already grown by 3.
    TextPrimitive t;
    t.position = p;
    t.height = rec.height * (across > 1e-15 ? across : 1.0);
    t.rotation = std::atan2(dir.y, dir.x);
    t.text = content;
    t.font = rec.fontName;
    t.width = rec.referenceWidth * along;
    t.paragraph = rec.multiline;
    t.alignment = rec.alignment;
    if (along > 1e-15 && across > 1e-15)
        t.alignment.widthFactor = static_cast<float>(rec.alignment.widthFactor * along / across);
    t.lineSpacing = rec.lineSpacing;
    if (!std::isfinite(t.height) || !std::isfinite(t.rotation) || !std::isfinite(t.width)) return;
    r.backend.text(t, style ? *style : r.style);
}

// Widths are drawn as filled polygons from the mesh; its plain lines still go through segment, so
// they get the linetype, starting at phase 0.
void drawWidePath(const PathRec& path, SegmentEmitter& emit, EmitScratch& scratch) {
    const PolylineWidthMesh mesh = makePolylineWidthMesh(path.vertices, path.closed);
    const AffineFunction2D& map = emit.projector();
    for (const auto& quad : mesh.polygons) {
        // A join filler repeats its first corner as the fourth; the backend gets three.
        const std::size_t n = quad[3] == quad[0] ? 3 : 4;
        // worldConvexPolygon reads this buffer through a span while it clips, so it must not write
        // to scratch.polygon itself; its clipped pieces go to scratch.polygons.
        scratch.polygon.clear();
        for (std::size_t i = 0; i < n; ++i) scratch.polygon.push_back(map.apply(quad[i]));
        emit.worldConvexPolygon(scratch.polygon);
    }
    for (const auto& line : mesh.lines) emit.segment(line[0], line[1], 0.0);
}

}  // namespace

Aabb2 segmentBox(const SurfaceHatchSegment& s) {
    return {std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y)};
}

// Inverts through the 2 x 2 determinant and leaves inverse untouched when that is non-finite or no
// larger than 1e-18 in magnitude. A scale of 2 with origin (6, 4) gives axes (0.5, 0) and (0, 0.5)
// and origin (-3, -2). f and inverse must be different objects, because f is still read after
// inverse's first axis is written.
bool invertAffine(const AffineFunction2D& f, AffineFunction2D& inverse) {
    const double d = f.xAxis.x * f.yAxis.y - f.yAxis.x * f.xAxis.y;
    if (!std::isfinite(d) || !(std::fabs(d) > 1e-18)) return false;
    const double inv = 1.0 / d;
    inverse.xAxis = {f.yAxis.y * inv, -f.xAxis.y * inv};
    inverse.yAxis = {-f.yAxis.x * inv, f.xAxis.x * inv};
    inverse.origin = -(inverse.xAxis * f.origin.x + inverse.yAxis * f.origin.y);
    return true;
}

// Gives the axis-aligned box around the mapped corners, which after a rotation can be larger than
// the shape itself. A quarter turn counter-clockwise maps (0, 0)-(2, 1) to (-1, 0)-(0, 2).
Aabb2 transformAabb(const AffineFunction2D& f, const Aabb2& box) {
    if (box.empty()) return Aabb2{};
    // The common case of model space: the four corners map to themselves.
    if (f.xAxis == Vec2{1, 0} && f.yAxis == Vec2{0, 1} && f.origin == Vec2{0, 0}) return box;
    Aabb2 out;
    for (const Vec2 c :
         {Vec2{box.minX, box.minY}, Vec2{box.maxX, box.minY}, Vec2{box.maxX, box.maxY}, Vec2{box.minX, box.maxY}}) {
        const Vec2 p = f.apply(c);
        // Comparisons with NaN are false, so NaN never moves a bound; +inf never lowers, -inf never raises.
        if (p.x < out.minX && p.x != kInf) out.minX = p.x;
        if (p.y < out.minY && p.y != kInf) out.minY = p.y;
        if (p.x > out.maxX && p.x != -kInf) out.maxX = p.x;
        if (p.y > out.maxY && p.y != -kInf) out.maxY = p.y;
    }
    return out;
}

LineStyleResolver::LineStyleResolver(const Document& document, bool usePlotStyles, bool dimmed, bool plotting)
    : document_(document), usePlotStyles_(usePlotStyles), dimmed_(dimmed), plotting_(plotting) {}

// Recomputes the one stored entry and returns a reference to it, so the next call changes what an
// earlier call returned. plain is built with selected and locked false, and paint returns it as it
// is when neither is asked for; a lock from the layer or the stored flags still shows in it.
const LineStyleResolver::Entry& LineStyleResolver::refresh(const EntityStyle& style) {
    entry_.style = style;
    entry_.resolved = resolveLineStyle(style, document_.layers, document_.plotStyles, usePlotStyles_, document_.ltscale,
                                       &document_.linetypes);
    entry_.layer = document_.layers.view(style.layer);
    entry_.continuous = !entry_.resolved.linetype || entry_.resolved.linetype->pattern.empty();
    entry_.plain = primitiveStyleOf(entry_.resolved, style, document_.layers, false, false, dimmed_);
    if (plotting_) entry_.plain.color = paperColor(entry_.resolved.style, document_.plotStyles, usePlotStyles_);
    valid_ = true;
    return entry_;
}

PrimitiveStyle LineStyleResolver::paint(const Entry& e, bool selected, bool locked) const {
    if (!selected && !locked) return e.plain;
    PrimitiveStyle s = primitiveStyleOf(e.resolved, e.style, document_.layers, selected, locked, dimmed_);
    // A plot keeps the paper colour in the style even for a selected or locked entity; the other
    // fields still follow that state.
    if (plotting_) s.color = e.plain.color;
    return s;
}

// A lock comes from any of three sources: the argument, the stored flag or the entity's layer.
// Dimming has two, the argument and the flag. Selection also raises thin lines to 2.2 pixels, so a
// width of 1.15 becomes 2.2 while 3.0 stays.
PrimitiveStyle primitiveStyleOf(const ResolvedLineStyle& resolved, const EntityStyle& stored, const LayerTable& layers,
                                bool selected, bool locked, bool dimmed) {
    PrimitiveStyle s;
    s.color = resolved.color & 0xFFFFFFu;
    s.opacity = 1.0f;
    s.lineweightPx = lineweightDip96(resolved.lineweightMm, 1.15f);
    if (selected) s.lineweightPx = std::max(s.lineweightPx, 2.2f);
    s.selected = selected;
    const LayerRecord* layer = layers.view(stored.layer);
    s.locked = locked || (stored.flags & style_flags::kLocked) != 0 || (layer && layer->locked);
    s.dimmed = dimmed || (stored.flags & style_flags::kDimmed) != 0;
    return s;
}

PrimitiveStyle styleFor(const Document& document, std::uint64_t entityId, bool selected, bool locked, bool dimmed,
                        bool usePlotStyles) {
    const EntityStyle stored = document.geometry.styleOf(entityId);
    const ResolvedLineStyle resolved = resolveLineStyle(stored, document.layers, document.plotStyles, usePlotStyles,
                                                        document.ltscale, &document.linetypes);
    return primitiveStyleOf(resolved, stored, document.layers, selected, locked, dimmed);
}

// A program without regions or planes is stored as null, so a pointer test is enough to tell the
// other methods that there is nothing to clip.
SegmentEmitter::SegmentEmitter(IRenderBackend& backend, const PrimitiveStyle& style, std::span<const double> pattern,
                               double scale, double dotSize, const AffineFunction2D& projector, const ClipProgram* clip,
                               const ClippingPlaneProgram* planes, EmitScratch& scratch)
    : backend_(backend),
      style_(style),
      pattern_(pattern),
      scale_(scale),
      dotSize_(dotSize),
      projector_(projector),
      clip_(hasRegions(clip) ? clip : nullptr),
      planes_(hasPlanes(planes) ? planes : nullptr),
      scratch_(scratch) {}

// A point must pass both programs, and it must already be projected, since both work in world
// coordinates.
bool SegmentEmitter::keeps(Vec2 world) const {
    if (planes_ && !clippingPlaneProgramKeepsWorldPoint(*planes_, world)) return false;
    return !clip_ || clipProgramKeepsWorldPoint(*clip_, world);
}

template <typename Draw>
void SegmentEmitter::eachKeptPiece(Vec2 a, Vec2 b, Draw&& draw) {
    // The planes go first because they leave at most one piece, which the regions may then split
    // into several. draw runs while scratch_.pieces is being walked, so it must not clip another
    // segment through an emitter that shares this scratch.
    if (planes_) {
        ClippedSegment kept;
        if (!clipSegmentToClippingPlaneProgram(*planes_, a, b, kept)) return;
        a = kept.start;
        b = kept.end;
    }
    if (!clip_) {
        draw(a, b);
        return;
    }
    clipSegmentToProgram(*clip_, a, b, scratch_.pieces);
    for (const ClippedSegment& piece : scratch_.pieces) draw(piece.start, piece.end);
}

void SegmentEmitter::worldSegment(Vec2 a, Vec2 b) {
    eachKeptPiece(a, b, [&](Vec2 from, Vec2 to) { backend_.line(from, to, style_); });
}

void SegmentEmitter::segment(Vec2 a, Vec2 b, double phase) {
    if (pattern_.empty()) {
        worldSegment(projector_.apply(a), projector_.apply(b));
        return;
    }
    // Dashes are cut in entity coordinates, before projection and clipping: they scale with a
    // block, and a clip edge hides part of the pattern without shifting it. phase is the distance
    // already covered along the path.
    scratch_.strokes.clear();
    appendLinetypeStrokes(scratch_.strokes, a, b, pattern_, phase, scale_, kMaxStrokesPerSegment);
    if (scratch_.strokes.size() >= kMaxStrokesPerSegment) {
        // More dashes than are sent one by one: the backend draws the pattern along the segment itself where
        // it can (a PDF's dash array), scaled by the projection along the segment; else the segment is drawn
        // whole, as dashes that fine would look.
        const Vec2 pa = projector_.apply(a), pb = projector_.apply(b);
        // With a projector that scales by 2, along is 2: a dash of 5 at scale 1 becomes 10, and a
        // phase of 3 becomes 6. A piece that begins 4 world units after pa then starts at 10, so
        // the pattern runs on across clipped gaps.
        const double along = length(pb - pa) / length(b - a);
        scratch_.dashes.clear();
        for (const double e : pattern_) scratch_.dashes.push_back(e * std::fabs(scale_) * along);
        const double start = (std::isfinite(phase) ? std::max(phase, 0.0) : 0.0) * along;
        eachKeptPiece(pa, pb, [&](Vec2 from, Vec2 to) {
            if (!backend_.dashedLine(from, to, scratch_.dashes, start + length(from - pa), dotSize_, style_))
                backend_.line(from, to, style_);
        });
        return;
    }
    for (const LinetypeStroke& s : scratch_.strokes) {
        if (!s.dot) {
            worldSegment(projector_.apply(s.start), projector_.apply(s.end));
            continue;
        }
        const Vec2 p = projector_.apply(s.start);
        if (keeps(p)) backend_.point(p, dotSize_, style_);
    }
}

void SegmentEmitter::polyline(std::span<const Vec2> points, bool closed) {
    const std::size_t n = points.size();
    if (n < 2) return;
    // The phase runs on over the vertices instead of restarting, so dashes continue round corners.
    // With sides of 3 and 4, the closing side starts at phase 7. Two points are not closed, since
    // that would only retrace the same segment.
    double phase = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        segment(points[i - 1], points[i], phase);
        phase += length(points[i] - points[i - 1]);
    }
    if (closed && n > 2) segment(points[n - 1], points[0], phase);
}

// The polygon must be convex and already projected. The planes leave at most one polygon, the
// regions possibly several; if clipping to the regions returns false, nothing is drawn.
void SegmentEmitter::worldConvexPolygon(std::span<const Vec2> polygon) {
    std::span<const Vec2> kept = polygon;
    std::vector<Vec2> planeClipped;
    if (planes_) {
        planeClipped = clipConvexPolygonToClippingPlaneProgram(*planes_, polygon);
        kept = planeClipped;
    }
    if (kept.size() < 3) return;
    if (!clip_) {
        backend_.fillPolygon(kept, style_);
        return;
    }
    scratch_.polygons.clear();
    if (!clipFilledCellToProgram(kept, *clip_, scratch_.polygons, 65536)) return;
    for (const std::vector<Vec2>& piece : scratch_.polygons)
        if (piece.size() >= 3) backend_.fillPolygon(piece, style_);
}

void SegmentEmitter::fillLoops(const std::vector<std::vector<Vec2>>& loops) {
    // The joined outline is not convex in general, so it cannot go through worldConvexPolygon;
    // with a clip active nothing is filled.
    if (clips()) return;
    std::vector<Vec2>& region = scratch_.polygon;
    region.clear();
    for (const std::vector<Vec2>& loop : loops) {
        if (loop.size() < 3) continue;
        const Vec2 start = projector_.apply(loop.front());
        // Loops a0 a1 a2 and b0 b1 b2 become a0 a1 a2 a0 b0 b1 b2 b0 a0. The bridge between a0 and
        // b0 is walked once each way, so it encloses no area.
        const bool first = region.empty();
        for (const Vec2 p : loop) region.push_back(projector_.apply(p));
        region.push_back(start);
        if (!first) region.push_back(region.front());
    }
    if (region.size() >= 4) backend_.fillPolygon(region, style_);
}

void emitEntity(const EmitRequest& r) {
    const Document& doc = r.document;
    const GeometryStore& g = doc.geometry;
    const EntityType kind = r.kind != EntityType::None ? r.kind : g.typeOf(r.entityId);
    if (kind == EntityType::None) return;

    // own and localScratch must live to the end of the function, because lineStyle and scratch may
    // refer to them.
    std::optional<ResolvedLineStyle> own;
    const ResolvedLineStyle* lineStyle = r.lineStyle;
    if (!lineStyle)
        lineStyle = &own.emplace(resolveLineStyle(g.styleOf(r.entityId), doc.layers, doc.plotStyles, r.usePlotStyles,
                                                  doc.ltscale, &doc.linetypes));
    std::optional<EmitScratch> localScratch;
    EmitScratch& scratch = r.scratch ? *r.scratch : localScratch.emplace();
    const double dotSize = std::max(1.15 * static_cast<double>(r.style.lineweightPx), 1.0);
    SegmentEmitter emit(r.backend, r.style,
                        lineStyle->linetype ? lineStyle->linetype->pattern : std::span<const double>{},
                        lineStyle->linetypeScale, dotSize, r.projector, r.clip, r.planes, scratch);

    switch (kind) {
        case EntityType::Line:
            if (r.line) {
                emit.segment(r.line->a, r.line->b, 0.0);
            } else if (const auto line = g.line(r.entityId)) {
                emit.segment(line->a, line->b, 0.0);
            }
            break;
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* path = g.pathView(r.entityId);
            if (!path) break;
            // One vertex with a positive start or end width is enough to send the whole path to
            // the width mesh; otherwise its point span is drawn as a polyline.
            const bool wide = std::any_of(path->vertices.begin(), path->vertices.end(),
                                          [](const PolylineVertex& v) { return v.startWidth > 0 || v.endWidth > 0; });
            if (wide)
                drawWidePath(*path, emit, scratch);
            else
                emit.polyline(g.pathPointSpan(r.entityId), path->closed);
            break;
        }
        case EntityType::Surface:
            // A solid fill shows its region: a solid hatch in the colour it is drawn in, any other fill in its
            // material's colour, each at its opacity. A plot fills the other surfaces too (in the material's
            // colour or their own), all but pattern hatches.
            if (const SurfaceAppearance* look = g.surfaceAppearanceView(r.entityId);
                look && !emit.clips() && (look->kind == 1 || (r.options.plotting && look->kind != 4))) {
                const EntityStyle stored = g.styleOf(r.entityId);
                PrimitiveStyle fill = r.style;
                if (!isSolidHatch(*look, stored) && (look->kind == 1 || look->kind == 3))
                    fill.color = look->baseColor & 0xFFFFFFu;
                const double opacity = look->materialParams[0];
                fill.opacity = std::isfinite(opacity) ? static_cast<float>(std::clamp(opacity, 0.0, 1.0)) : 1.0f;
                // An imported region keeps its source's rule.
                fill.evenOdd = (stored.flags & (style_flags::kFilledRegion | style_flags::kEvenOddRegion)) !=
                               style_flags::kFilledRegion;
                // The fill gets an emitter of its own, with its own style and no pattern. It is
                // sent before the outline and the hatch so that both are drawn over it.
                SegmentEmitter(r.backend, fill, {}, 1.0, dotSize, r.projector, r.clip, r.planes, scratch)
                    .fillLoops(g.surfaceLoops(r.entityId));
            }
            for (std::uint64_t l = 0, loops = g.surfaceLoopCount(r.entityId); l < loops; ++l)
                emit.polyline(g.surfaceLoopSpan(r.entityId, l), true);
            if (r.options.drawHatches) drawSurfaceHatch(r, emit);
            break;
        case EntityType::Point:
            if (const auto point = g.point(r.entityId)) {
                const Vec2 p = r.projector.apply(point->position);
                if (emit.keeps(p)) r.backend.point(p, 3.0, r.style);
            }
            break;
        case EntityType::Dimension:
            if (const auto dim = g.dimension(r.entityId)) {
                const DimensionGraphics drawn = dimensionGraphics(*dim, doc.dimensionStyleOf(*dim));
                // Parts of a colour of their own are drawn in it (through the plot styles as the entity's colour
                // is), unless the dimension is selected, locked or dimmed.
                PrimitiveStyle part = r.style;
                SegmentEmitter parts(r.backend, part,
                                     lineStyle->linetype ? lineStyle->linetype->pattern : std::span<const double>{},
                                     lineStyle->linetypeScale, dotSize, r.projector, r.clip, r.planes, scratch);
                const bool colored = drawn.hasPartColors() && !r.style.selected && !r.style.locked && !r.style.dimmed;
                const EntityStyle stored = g.styleOf(r.entityId);
                // paint changes part in place and returns parts, which was built on part; the new
                // colour reaches the backend only as long as the emitter refers to part instead of
                // copying it. The owner's colour is restored first, so one part's colour does not
                // carry over to the next.
                const auto paint = [&](std::uint32_t c) -> SegmentEmitter& {
                    part.color = r.style.color;
                    if (colored && c != kDimensionColorByOwner)
                        part.color = resolveLineStyle(dimensionPartStyle(stored, c), doc.layers, doc.plotStyles,
                                                      r.usePlotStyles, doc.ltscale, &doc.linetypes)
                                         .color &
                                     0xFFFFFFu;
                    return parts;
                };
                for (std::size_t i = 0; i < drawn.lines.size(); ++i)
                    paint(drawn.lineColor(i)).segment(drawn.lines[i][0], drawn.lines[i][1], 0.0);
                for (std::size_t i = 0; i < drawn.arrowheads.size(); ++i) {
                    scratch.polygon.clear();
                    for (const Vec2 p : drawn.arrowheads[i]) scratch.polygon.push_back(r.projector.apply(p));
                    paint(drawn.arrowColor(i)).worldConvexPolygon(scratch.polygon);
                }
                if (drawn.hasText && r.options.drawText) {
                    // Called only for its effect on part: emitText takes the style from the
                    // pointer to part, not from an emitter.
                    paint(drawn.textColor);
                    emitText(r, emit, dimensionTextRecord(drawn.text, dim->style, doc.textFont), drawn.text.text,
                             &part);
                }
                if (r.options.drawText)
                    for (std::size_t i = 0; i < drawn.blockTexts.size(); ++i) {
                        paint(drawn.blockTextColor(i));
                        emitText(r, emit, drawn.blockTexts[i], drawn.blockTexts[i].text, &part);
                    }
            }
            break;
        case EntityType::Text: {
            if (!r.options.drawText) break;
            const TextRec* rec = g.textView(r.entityId);
            if (!rec) break;
            // textOverride replaces only the wording; placement, font and alignment still come
            // from the record.
            emitText(r, emit, *rec, r.textOverride ? *r.textOverride : rec->text);
            break;
        }
        default: break;
    }
}

}  // namespace ov::render
