// Picking and rectangle selection of the objects of an imported DWG drawing, through the leaves its semantic
// store hands out.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/geometry/text_layout.h"
#include "core/interaction/picking.h"
#include "core/interaction/window_selection.h"
#include "selection_query.h"
#include "semantic_refs.h"

namespace ov {
namespace selection_query {
namespace {

// A layer id that the host does not know counts as hidden.
bool layerShows(const Document& host, std::uint32_t layerId) {
    const LayerRecord* layer = host.layers.view(layerId);
    return layer && layer->on && !layer->frozen;
}

ClipProgram leafProgram(const DwgSemanticLeafView& leaf) {
    if (leaf.clipCount == 0 || !leaf.clips) return {};
    return compileExactClipProgram(std::span<const ClipStackEntry>(leaf.clips, leaf.clipCount));
}

// A world segment against the window, and with a clip one of its kept pieces.
bool crossesThroughClip(Vec2 a, Vec2 b, const Aabb2& window, const ClipProgram* program,
                        std::vector<ClippedSegment>& pieces) {
    // The cheap test on the whole segment comes first, since a piece of it cannot cross where the
    // whole does not. The pieces still need their own test: a segment from x = 0 to 10 crosses a
    // window at 6 to 8, but a clip that keeps only 0 to 5 leaves nothing there.
    if (!segmentCrossesWindow(a, b, window)) return false;
    if (!clips(program)) return true;
    clipSegmentToProgram(*program, a, b, pieces);
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const ClippedSegment& s) { return segmentCrossesWindow(s.start, s.end, window); });
}

// Points on the window's edge count as inside.
bool holds(const Aabb2& w, Vec2 p) { return p.x >= w.minX && p.x <= w.maxX && p.y >= w.minY && p.y <= w.maxY; }

}  // namespace

// Rejects by bounds and then by clip before looking at the shape. Shapes are mapped to world
// coordinates through the leaf's transform, because the window and the clip program are applied
// there. Layers are not checked here; selectSemanticByBounds does that before calling.
bool semanticLeafCrossesWindow(const DwgSemanticLeafView& leaf, const Aabb2& window) {
    if (!leaf.primitive || !leaf.bounds.intersects(window)) return false;
    const ClipProgram compiled = leafProgram(leaf);
    const ClipProgram* program = compiled.regions.empty() ? nullptr : &compiled;
    if (program && !clipProgramMayIntersectAabb(*program, window)) return false;
    const DwgCachedPrimitive& prim = *leaf.primitive;
    const AffineFunction2D& f = leaf.transform;
    std::vector<ClippedSegment> pieces;
    auto segment = [&](Vec2 a, Vec2 b) { return crossesThroughClip(f.apply(a), f.apply(b), window, program, pieces); };
    switch (prim.kind) {
        case 0: return segment(prim.p0, prim.p1);
        case 1: {
            const Vec2 w = f.apply(prim.p0);
            return holds(window, w) && (!program || clipProgramKeepsWorldPoint(*program, w));
        }
        case 2: {
            const std::vector<Vec2>& pts = prim.points;
            for (std::size_t i = 1; i < pts.size(); ++i)
                if (segment(pts[i - 1], pts[i])) return true;
            // The closing edge needs more than two points; with two it would only repeat the
            // single segment.
            return prim.closed && pts.size() > 2 && segment(pts.back(), pts.front());
        }
        case 3: {
            const double sweep = prim.endAngle - prim.startAngle;
            if (!std::isfinite(sweep)) return false;
            // Uses 32 chords per radian, within 16 to 2048: a quarter turn gives 51, a full turn
            // 202, and a sweep of 0.1 is raised to 16. Below the upper limit, a chord strays from
            // the arc by at most about 1/8192 of the radius. n is a whole number, so the last
            // sample falls on the end angle.
            const double n = std::clamp(std::ceil(32.0 * std::fabs(sweep)), 16.0, 2048.0);
            const int steps = static_cast<int>(n);
            auto at = [&](int i) {
                const double a = prim.startAngle + static_cast<double>(i) * sweep / n;
                // Sampled in the primitive's own coordinates and transformed afterwards, so an
                // uneven scale turns the arc into the right ellipse.
                return prim.p0 + Vec2{std::cos(a), std::sin(a)} * prim.radius;
            };
            Vec2 prev = at(0);
            for (int i = 1; i <= steps; ++i) {
                const Vec2 cur = at(i);
                if (segment(prev, cur)) return true;
                prev = cur;
            }
            return false;
        }
        case 4: {
            const bool hasOverride = leaf.attributeValue != nullptr;
            // An attribute value can give an empty primitive something to show; with both empty
            // there is no text box to hit.
            if (prim.text.empty() && !(hasOverride && !leaf.attributeValue->empty())) return false;
            const ShownText shown(semanticText(prim, leaf.attributeValue), prim.mtext);
            const std::array<Vec2, 4> box =
                textPickCorners(semanticTextLayout(prim, shown), prim.p0, prim.textRotation);
            for (std::size_t k = 0; k < 4; ++k)
                if (segment(box[k], box[(k + 1) % 4])) return true;
            // A window lying wholly inside the text box crosses none of its edges, so the window's
            // corners are tested against the box as well. With a clip, the corner must also be in
            // a kept area.
            const std::array<Vec2, 4> quad = {f.apply(box[0]), f.apply(box[1]), f.apply(box[2]), f.apply(box[3])};
            for (const Vec2 corner : {Vec2{window.minX, window.minY}, Vec2{window.maxX, window.minY},
                                      Vec2{window.minX, window.maxY}, Vec2{window.maxX, window.maxY}})
                if (pointInLoop(corner, quad) && (!program || clipProgramKeepsWorldPoint(*program, corner)))
                    return true;
            return false;
        }
        case 5: {
            std::vector<std::vector<Vec2>> loops;
            for (const std::vector<Vec2>& loop : prim.loops) {
                if (loop.size() <= 2) continue;
                // The reference into loops is used only within this round, because the next
                // emplace_back may move the elements.
                std::vector<Vec2>& mapped = loops.emplace_back();
                for (const Vec2 p : loop) mapped.push_back(f.apply(p));
                for (std::size_t k = 0; k < mapped.size(); ++k)
                    if (crossesThroughClip(mapped[k], mapped[(k + 1) % mapped.size()], window, program, pieces))
                        return true;
            }
            // Covers a window that no edge crosses but that lies in the filled area. It needs the
            // loops together, so it runs after all of them have been mapped.
            return windowCornerInFilledLoops(window, loops, program);
        }
        default: return false;
    }
}

}  // namespace selection_query

// Finds the imported leaf nearest to the point within the tolerance. There is no result while a
// referenced drawing is being edited.
std::optional<DwgSemanticSelectionRef> nearestSemanticSelectable(const Document& document, Vec2 point,
                                                                 double tolerance) {
    if (document.xrefEditInstance != 0 || !document.semanticStore) return std::nullopt;
    // A zero or negative tolerance becomes 1e-12, so the search box keeps some width.
    const double tol = std::max(tolerance, 1e-12);
    std::optional<DwgSemanticSelectionRef> result;
    double best = std::numeric_limits<double>::infinity();
    document.semanticStore->visitVisible(
        selection_query::pickBox(point, tol),
        [&](const DwgSemanticLeafView& leaf) {
            const double d = selection_query::semanticLeafPickDistance(document, leaf, point, tol);
            // The negated form also drops a NaN distance. The strict comparison leaves the first
            // visited leaf in place when two are equally near.
            if (!(d <= tol && d < best)) return;
            best = d;
            DwgSemanticSelectionRef ref;
            ref.semanticId = leaf.semanticId;
            ref.instanceKey = leaf.instanceKey;
            ref.worldBox = leaf.bounds;
            // Stores the actual pick point and tolerance, where semanticRefFromLeaf would use the
            // box centre, so a later pick from this reference looks at the spot that was hit.
            ref.pickPoint = point;
            ref.pickTolerance = tol;
            ref.selectionKey = leaf.selectionKey;
            result = ref;
        },
        0.0);
    return result;
}

// Crossing takes a leaf by its shape, window by its bounds lying fully inside. Leaves are judged
// one at a time, and those of the same object are joined into one reference.
std::vector<DwgSemanticSelectionRef> selectSemanticByBounds(const Document& document, const Aabb2& window,
                                                            bool crossing) {
    std::vector<DwgSemanticSelectionRef> result;
    if (document.xrefEditInstance != 0 || !document.semanticStore || window.empty()) return result;
    document.semanticStore->visitVisible(
        window,
        [&](const DwgSemanticLeafView& leaf) {
            if (!leaf.primitive || leaf.bounds.empty()) return;
            if (!selection_query::layerShows(document, leaf.primitive->style.layer)) return;
            const ClipProgram program = selection_query::leafProgram(leaf);
            // Comes before both modes, because the window mode looks only at the bounds and would
            // not notice that the clip leaves nothing there.
            if (!program.regions.empty() && !clipProgramMayIntersectAabb(program, window)) return;
            const bool taken = crossing ? selection_query::semanticLeafCrossesWindow(leaf, window)
                                        : boundsFullyInside(leaf.bounds, window);
            if (!taken) return;
            const DwgSemanticSelectionRef ref = semanticRefFromLeaf(leaf);
            const auto same = std::find_if(result.begin(), result.end(), [&](const DwgSemanticSelectionRef& r) {
                return sameImportedObject(r, ref);
            });
            // Only the leaves taken widen the box: two with x ranges 0 to 4 and 6 to 9 give one
            // reference from 0 to 9.
            if (same != result.end())
                same->worldBox.expand(leaf.bounds);
            else
                result.push_back(ref);
        },
        0.0);
    return result;
}

}  // namespace ov
