// The wall walk of the leak screen: native geometry, block leaves, loaded XREF placements and selected
// imported objects become straight world segments. Anything whose exact walls would need clipping is refused
// rather than approximated, and the first error ends the walk.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

#include "core/commands/dud_leak.h"
#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/drawing/xref_domain.h"

namespace ov::dud_leak {

namespace {

// entity() leaves out geometry on layers whose names start with this text, case sensitively. The
// size test there repeats the prefix length of 12 as a plain number, so change both together.
constexpr std::string_view kResultLayerPrefix = "DUD_RUDEZAV_";
// Bound on columns times rows of one XREF placement. As xrefWalk also refuses a zero factor,
// neither count can exceed 10000, so its 16-bit loop counters cannot wrap.
constexpr std::uint64_t kMaxXrefCopies = 10000;
constexpr std::uint32_t kMaxXrefDepth = 64;

// State 1 with fewer than three points encloses no area and counts as no clip. State 2 is not
// covered here; xrefWalk tests it separately.
bool clips(const ClipRegion& region) { return region.state == 1 && region.points.size() >= 3; }

// State of one collectWalls call. The walk methods that return bool answer false once out.error is
// set, and callers pass that straight up. The references and the raw registry pointer are borrowed
// from collectWalls, whose frame outlives the walker. collectWalls fills the members by position,
// so their order matters.
struct Walker {
    WallCollection& out;
    std::uint64_t limit;
    const Materializer& materialize;
    const XrefRegistry* registry = nullptr;
    std::uint64_t visits = 0;
    std::vector<std::uint64_t> ancestry;

    bool failed() const { return !out.error.empty(); }

    bool fail(std::string text) {
        if (out.error.empty()) out.error = std::move(text);
        return false;
    }

    // Block leaves and XREF copies yield no walls of their own, so the segment limit cannot bound them.
    bool countVisit() {
        // The count runs on across nested drawings. An array of 100 by 100 inside another of that
        // size asks for about 100 million visits, although each one passes kMaxXrefCopies by
        // itself.
        if (++visits > kMaxVisits) return fail("RUDEZAV: drawing too large to screen");
        return true;
    }

    bool add(Vec2 p, Vec2 q) {
        if (out.walls.size() >= limit) return fail("RUDEZAV wall segment limit exceeded");
        if (!isFinite(p) || !isFinite(q)) return fail("Non-finite wall position");
        const double dx = q.x - p.x, dy = q.y - p.y;
        // Compares the squared length, so segments up to 1e-6 long are dropped. That is a success,
        // not an error: a repeated vertex must not end the walk.
        if (dx * dx + dy * dy <= 1e-12) return true;
        out.walls.push_back({p, q});
        return true;
    }

    // Consecutive points, and the closing segment for a closed chain of three points or more.
    bool chain(std::span<const Vec2> pts, bool closed, const AffineFunction2D& x) {
        // Points A, B, C give AB and BC, and CA when closed. Closing a chain of two points would
        // only repeat AB backwards, hence the test for three. Empty and one-point spans add
        // nothing.
        for (std::size_t i = 1; i < pts.size(); ++i)
            if (!add(x.apply(pts[i - 1]), x.apply(pts[i]))) return false;
        if (closed && pts.size() >= 3) return add(x.apply(pts.back()), x.apply(pts.front()));
        return true;
    }

    bool entity(const Document& d, std::uint64_t id, const AffineFunction2D& x) {
        const GeometryStore& g = d.geometry;
        if (!g.exists(id)) return true;
        if (const EntityStyle* style = g.styleView(id)) {
            if (const LayerRecord* layer = d.layers.view(style->layer)) {
                const std::string& name = layer->name;
                if (name.size() >= 12 && name.compare(0, kResultLayerPrefix.size(), kResultLayerPrefix) == 0)
                    return true;
            }
        }
        switch (g.typeOf(id)) {
            case EntityType::Line: {
                const LineRec* line = g.lineView(id);
                return !line || add(x.apply(line->a), x.apply(line->b));
            }
            case EntityType::Polyline:
            case EntityType::Curve: {
                const PathRec* path = g.pathView(id);
                return chain(g.pathPointSpan(id), path && path->closed, x);
            }
            case EntityType::Surface: {
                const std::uint64_t loops = g.surfaceLoopCount(id);
                for (std::uint64_t k = 0; k < loops; ++k)
                    if (!chain(g.surfaceLoopSpan(id, k), true, x)) return false;
                return true;
            }
            default: return true;
        }
    }

    // The resolved leaves of one instance (root), each under x after the leaf's own world transform.
    bool leaves(const Document& d, std::uint64_t root, const AffineFunction2D& x) {
        // Returning false from the callback is how an error stops the visit. The outcome is read
        // from failed() afterwards.
        d.blocks.visitResolvedLeavesWhile(root, [&](const BlockManager::ResolvedLeaf& leaf) {
            if (!countVisit()) return false;
            const ClipRegion* own = d.blocks.instanceClip(leaf.instanceId);
            if (!leaf.clips.empty() || (own && own->state == 2))
                return fail("RUDEZAV: clipped/unresolved BLOCK requires exact clip interpretation");
            ++out.blockLeaves;
            return entity(d, leaf.entityId, compose(x, leaf.world));
        });
        return !failed();
    }

    // Walks the native content of one drawing under x. Selection mode takes the selected entities
    // and instances and leaves imported objects to importedSelection. Otherwise the whole drawing
    // is taken, which is also how xrefWalk calls it, so a selection inside an XREF child has no
    // effect.
    bool documentWalk(const Document& doc, const AffineFunction2D& x, bool selectionMode) {
        std::unique_ptr<Document> scratch;
        const Document* d = &doc;
        if (doc.semanticStore && !selectionMode) {
            if (!materialize) return fail("RUDEZAV: DWG geometry requires the native materializer");
            // The materializer writes into the document it is given, so it gets a copy and the
            // caller's drawing stays as it was. scratch owns that copy until the walk returns,
            // because d points to it.
            scratch = std::make_unique<Document>(doc);
            if (!materialize(*scratch, &out.error)) {
                if (out.error.empty()) out.error = "RUDEZAV: could not materialize imported DWG geometry";
                return false;
            }
            // Catches a materializer that reports success but leaves an error text, since a
            // non-empty error means failure throughout the walk.
            if (failed()) return false;
            d = scratch.get();
        }
        const GeometryStore& g = d->geometry;
        if (!selectionMode) {
            for (const std::uint64_t id : g.entityIds()) {
                const EntityStyle* style = g.styleView(id);
                if (style && (style->flags & style_flags::kComponentOnly)) continue;
                if (!entity(*d, id, x)) return false;
            }
            // Only instances without a parent start a visit here; nested ones are left to the
            // visit of their root.
            for (const BlockInstance& inst : d->blocks.instances)
                if (inst.id != 0 && inst.parent == 0 && !leaves(*d, inst.id, x)) return false;
            return true;
        }
        for (const std::uint64_t id : d->selectedEntities) {
            const EntityStyle* style = g.styleView(id);
            if (style && (style->flags & style_flags::kComponentOnly)) continue;
            if (!entity(*d, id, x)) return false;
        }
        for (const std::uint64_t id : d->selectedBlockInstances)
            if (d->blocks.instance(id) && !leaves(*d, id, x)) return false;
        return true;
    }

    bool xrefWalk(std::uint64_t parent, const AffineFunction2D& x, std::uint32_t depth) {
        if (depth > kMaxXrefDepth) return fail("RUDEZAV: XREF nesting limit exceeded");
        for (const XrefPlacementEdge* edge : registry->graph.placementsFrom(parent)) {
            if (!edge) continue;
            if (clips(edge->clip) || edge->clip.state == 2)
                return fail("RUDEZAV: clipped/unresolved XREF requires exact clip interpretation");
            const std::uint64_t target = edge->childAssetId;
            // ancestry holds the assets on the path down to this placement, so a drawing that
            // contains itself is refused. The same drawing placed twice side by side passes,
            // because its entry is popped after the first placement.
            if (std::find(ancestry.begin(), ancestry.end(), target) != ancestry.end())
                return fail("RUDEZAV: circular XREF dependency");
            const XrefDocumentAsset* asset = registry->asset(target);
            if (!asset || asset->state != XrefAssetState::Loaded || !asset->document)
                return fail("RUDEZAV: an XREF is not loaded");
            const std::uint64_t copies = std::uint64_t{edge->columns} * edge->rows;
            if (edge->columns == 0 || edge->rows == 0 || copies > kMaxXrefCopies)
                return fail("RUDEZAV: XREF array too large");
            // Held so that the drawing outlives the walk even if the asset is touched meanwhile.
            const std::shared_ptr<Document> child = asset->document;
            ancestry.push_back(target);
            for (std::uint16_t j = 0; j < edge->rows; ++j) {
                for (std::uint16_t i = 0; i < edge->columns; ++i) {
                    AffineFunction2D placed = edge->transform;
                    // Moves only the origin: with columnStep (5, 0) and rowStep (0, 3), copy i =
                    // 2, j = 1 is shifted by (10, 3). The steps are in the parent's coordinates,
                    // as x is applied after them.
                    placed.origin = placed.origin + edge->columnStep * static_cast<double>(i) +
                                    edge->rowStep * static_cast<double>(j);
                    const AffineFunction2D y = compose(x, placed);
                    if (!countVisit()) return false;
                    ++out.xrefPlacements;
                    // The child's own walls come first, then its nested XREFs under the same map
                    // y. An early return leaves target in ancestry, which does not matter because
                    // the error ends the whole walk.
                    if (!documentWalk(*child, y, false) || !xrefWalk(target, y, depth + 1)) return false;
                }
            }
            ancestry.pop_back();
        }
        return true;
    }

    // The leaves of the selected imported objects, each matched to its reference by identity.
    bool importedSelection(const Document& d) {
        if (!d.semanticStore) return fail("RUDEZAV: semantic selection has no DWG source");
        constexpr double kFar = std::numeric_limits<double>::max();
        for (const DwgSemanticSelectionRef& ref : d.selectedImported) {
            const Aabb2& box = ref.worldBox;
            if (ref.semanticId == 0 || box.empty()) return fail("RUDEZAV: invalid imported DWG selection");
            // An object reached through a block reference may lie anywhere that reference places it.
            const Aabb2 query = ref.selectionKey != 0 ? Aabb2{-kFar, -kFar, kFar, kFar} : box;
            std::uint64_t matches = 0;
            // The callback returns nothing and so cannot stop the visit; after an error
            // importedLeaf returns at once for the remaining leaves.
            d.semanticStore->visitVisible(
                query, [&](const DwgSemanticLeafView& leaf) { importedLeaf(ref, leaf, matches); }, 0.0);
            if (failed()) return false;
            if (matches == 0)
                return fail("RUDEZAV: imported selection identity not found; no fallback to whole drawing");
        }
        return true;
    }

    // Adds the walls of leaf if ref means it. Without a selectionKey both semanticId and
    // instanceKey must agree, so the same object under another instance key does not match. With
    // one, the key alone decides and several leaves may match. Kinds without a case below count as
    // a match but give no walls.
    void importedLeaf(const DwgSemanticSelectionRef& ref, const DwgSemanticLeafView& leaf, std::uint64_t& matches) {
        if (failed() || !leaf.primitive) return;
        const bool same = ref.selectionKey == 0
                              ? leaf.semanticId == ref.semanticId && leaf.instanceKey == ref.instanceKey
                              : leaf.selectionKey == ref.selectionKey;
        if (!same) return;
        ++matches;
        if (leaf.clipCount != 0) {
            fail("RUDEZAV: selected imported BLOCK has a clip requiring exact wall clipping");
            return;
        }
        const DwgCachedPrimitive& p = *leaf.primitive;
        const AffineFunction2D& t = leaf.transform;
        switch (p.kind) {
            case 0: add(t.apply(p.p0), t.apply(p.p1)); break;
            case 2: chain(p.points, p.closed, t); break;
            case 3: {
                const double sweep = p.endAngle - p.startAngle;
                if (!std::isfinite(sweep) || !std::isfinite(p.radius) || !(p.radius > 0)) {
                    fail("RUDEZAV: invalid semantic ARC");
                    return;
                }
                // Angles are in radians, so this is 24 chords per radian: a quarter circle gives
                // ceil(37.7) = 38 and a full circle 151. Short arcs still get 12. The clamp, after
                // the finite check above, also keeps the conversion to int in range.
                const double n = std::clamp(std::ceil(24.0 * std::fabs(sweep)), 12.0, 512.0);
                const int chords = static_cast<int>(n);
                auto at = [&](int k) {
                    const double a = p.startAngle + k * sweep / chords;
                    // The point is found on the circle first and transformed afterwards, so a
                    // non-uniform transform yields the proper ellipse.
                    return t.apply(Vec2{p.p0.x + p.radius * std::cos(a), p.p0.y + p.radius * std::sin(a)});
                };
                for (int k = 1; k <= chords; ++k)
                    if (!add(at(k - 1), at(k))) return;
                break;
            }
            case 5:
                for (const std::vector<Vec2>& loop : p.loops)
                    if (!chain(loop, true, t)) return;
                break;
            default: break;
        }
    }
};

}  // namespace

WallCollection collectWalls(const Document& document, std::uint64_t segmentLimit, const Materializer& materialize) {
    WallCollection out;
    if ((!document.blockEditStack.empty() && document.blockEditStack.back() != 0) || document.xrefEditInstance != 0) {
        out.error = "Exit BLOCKEDIT/XREFEDIT before RUDEZAV";
        return out;
    }
    const bool selectionMode = !document.selectedEntities.empty() || !document.selectedBlockInstances.empty() ||
                               !document.selectedImported.empty();
    // A drawing without its own registry borrows its owner's. This local shared_ptr keeps the
    // registry alive while Walker holds the raw pointer.
    std::shared_ptr<XrefRegistry> registry = document.xrefRegistry;
    if (!registry) registry = document.xrefOwnerRegistry.lock();
    Walker w{out, segmentLimit, materialize, registry.get(), 0, {}};
    // On an error the segments found so far stay in out.walls, so callers must test out.error
    // first.
    if (!w.documentWalk(document, AffineFunction2D{}, selectionMode)) return out;
    if (!document.selectedImported.empty() && !w.importedSelection(document)) return out;
    if (selectionMode) return out;
    if (!registry) {
        if (!document.xrefTree.nodes.empty()) out.error = "RUDEZAV: unresolved XREF registry";
        return out;
    }
    w.xrefWalk(0, AffineFunction2D{}, 0);
    return out;
}

}  // namespace ov::dud_leak
