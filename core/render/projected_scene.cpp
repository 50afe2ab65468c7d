// One document under a map to world: native entities, block leaves, imported leaves, then each external
// reference and placed view (cell by cell) drawn completely, dimmed, before the next.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "core/document/document.h"
#include "core/drawing/instance_isolation.h"
#include "core/drawing/linked_document_registry.h"
#include "core/drawing/xref_domain.h"
#include "core/geometry/line_cursor.h"
#include "core/render/scene_renderer.h"
#include "entity_emission.h"
#include "imported_leaf_emission.h"

namespace ov::render {
namespace {

// The stride counts external reference placements and placed views together, so the caller is
// asked at totals 0, 1024, 2048 and so on, whichever kind comes next.
constexpr std::uint64_t kInterruptStride = 1024;

// Whether the caller stopped the frame's expansion of references; asked once per stride of placements.
bool interrupted(const SceneRenderOptions& options, SceneRenderStats& stats) {
    // The answer sticks for the whole render call: once true, each enclosing level of the
    // recursion sees it here and stops too, without asking again.
    if (stats.interrupted) return true;
    // Callers add to one of the two counters right after a false answer, so a multiple of the
    // stride is met once and the callback does not run for each cell of a large array.
    if (!options.interrupted || (stats.xrefPlacements + stats.placedViewPlacements) % kInterruptStride != 0)
        return false;
    stats.interrupted = options.interrupted();
    return stats.interrupted;
}

// Fixed threshold for block leaves. The option minPixelExtent only switches their test on or off;
// its size matters to native entities alone.
constexpr double kBlockLeafMinPixels = 2.0;

// A clip that fails this is not pushed, so the placement is drawn under the inherited clips only.
bool clipUsable(const ClipRegion& r) { return r.state == 1 && r.points.size() >= 3; }

bool contains(const std::vector<std::uint64_t>& list, std::uint64_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// NaN and negative extents both become 0, because the comparison is false for them; an invalid
// side then cannot win the max in the size tests.
double positive(double v) { return v > 0.0 ? v : 0.0; }

// The store's box of a line, built in registers.
Aabb2 lineBox(Vec2 a, Vec2 b) {
    // std::min and std::max return their first argument when the second is NaN, so a NaN in b
    // alone would vanish and leave a box that looks valid. All four sides become NaN instead.
    if (std::isnan(a.x) || std::isnan(a.y) || std::isnan(b.x) || std::isnan(b.y)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan};
    }
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Size test of native entities that are not selected. The pixel threshold is also held as a world length, so
// that nearly every entity is decided by one comparison; only sizes within a hair of it take the division.
class NativeLevelOfDetail {
public:
    // With minPixelExtent 2, worldPerPixel 0.5 and ratio 1 the limit is 1.0 world unit: a box of
    // 0.8 is a dot, one of 1.2 is drawn, and one of exactly 1.0 goes to the division, gives 2 <= 2
    // and is a dot.
    NativeLevelOfDetail(const FrameInfo& frame, double ratio, const SceneRenderOptions& options)
        : wpp_(frame.worldPerPixel), ratio_(ratio), minPixels_(options.minPixelExtent) {
        sizeTest_ = minPixels_ > 0.0 && wpp_ > 0.0;
        const double limit = minPixels_ * wpp_ / ratio_;
        // When the limit is zero or not finite, above_ stays infinite and below_ stays -1, so
        // neither shortcut can fire and the division decides.
        if (sizeTest_ && std::isfinite(limit) && limit > 0.0) {
            // The margin of one part in 10^9 is far wider than the rounding difference between the
            // multiplied limit and the divided size, so the shortcuts agree with the exact test.
            above_ = limit * (1.0 + 1e-9);
            below_ = limit * (1.0 - 1e-9);
        }
    }

    // True when the entity is drawn as a dot: it covers no more than the threshold on the screen.
    bool tooSmall(EntityType kind, const Aabb2& world) const {
        // Points have no extent but are drawn as markers of their own size, so they must not be
        // reduced to dots. An empty box gives nothing to measure or to centre a dot on.
        if (kind == EntityType::Point || world.empty()) return false;
        const double w = world.maxX - world.minX, h = world.maxY - world.minY;
        // Dimensions and text under one pixel become dots even when minPixelExtent is 0; larger
        // ones still go through the general test below.
        if (kind == EntityType::Dimension || kind == EntityType::Text) {
            const double p = wpp_ > 0.0 ? ratio_ / wpp_ : 0.0;
            if (wpp_ > 0.0 && std::isfinite(p) && p > 0.0) {
                if (!(w > 0.0) && !(h > 0.0)) return true;
                if (std::max(positive(w), positive(h)) * p < 1.0) return true;
            }
        }
        if (!sizeTest_) return false;
        const double s = std::max(w, h);
        // An infinite size falls through to the last comparison, which is false for it, as it is
        // for NaN; such entities are drawn in full.
        if (s > above_ && std::isfinite(s)) return false;
        if (s < below_) return true;
        return s / wpp_ * ratio_ <= minPixels_;
    }

private:
    double wpp_, ratio_, minPixels_;
    bool sizeTest_ = false;
    double above_ = std::numeric_limits<double>::infinity();  // world sizes surely above the threshold
    double below_ = -1.0;                                     // and surely not above it
};

Vec2 centreOf(const Aabb2& box) { return {(box.minX + box.maxX) * 0.5, (box.minY + box.maxY) * 0.5}; }

// What stands for an object too small to draw on the screen: a dot at the middle of its box, kept by the
// clips in force. Nothing inside the view vanishes for being small.
void emitDot(IRenderBackend& backend, const Aabb2& world, const PrimitiveStyle& style,
             const ClippingPlaneProgram* planes, const ClipProgram* clip) {
    // Only the centre is tested against planes and clips, so a tiny box that straddles a clip edge
    // leaves a dot only if its middle is kept.
    const Vec2 c = centreOf(world);
    if (!isFinite(c)) return;
    if (planes && !clippingPlaneProgramKeepsWorldPoint(*planes, c)) return;
    if (clip && !clipProgramKeepsWorldPoint(*clip, c)) return;
    // A zero-length segment is allowed by the backend's contract and serves as the dot.
    backend.line(c, c, style);
}

// The owner's registry wins while it is alive, and the document's own is the fallback. The
// returned shared_ptr keeps the registry alive while the caller walks it; it may be null.
template <class Registry>
std::shared_ptr<Registry> registryOf(const std::weak_ptr<Registry>& shared, const std::shared_ptr<Registry>& own) {
    if (std::shared_ptr<Registry> r = shared.lock()) return r;
    return own;
}

// The clip program of a block leaf: the call's stack followed by the leaf's own clips mapped to world.
// Leaves of one instance share their clips, so the last program is kept while the clips stay the same.
class LeafClips {
public:
    // The span and the map are kept by reference, so both must outlive this object. In
    // renderProjected they are parameters of the same call.
    LeafClips(std::span<const ClipStackEntry> callStack, const AffineFunction2D& localToWorld)
        : callStack_(callStack), localToWorld_(localToWorld) {}

    // The pointer refers to program_ and is good only until a call with different clips recompiles
    // it. Null means that no region came out of the stack, so nothing needs clipping.
    const ClipProgram* program(std::span<const ClipStackEntry> leafClips) {
        // valid_ matters for the first call: an empty list would otherwise match the empty last_
        // and skip compiling the call's own stack.
        if (valid_ && sameAsLast(leafClips)) return hasRegions_ ? &program_ : nullptr;
        last_.assign(leafClips.begin(), leafClips.end());
        stack_.assign(callStack_.begin(), callStack_.end());
        for (ClipStackEntry e : leafClips) {
            // Leaf clips arrive with maps into the document's coordinates, while the call's
            // entries already map to world. Composing here puts both in one space before they are
            // compiled together.
            e.localToWorld = compose(localToWorld_, e.localToWorld);
            stack_.push_back(e);
        }
        program_ = compileExactClipProgram(stack_);
        hasRegions_ = !program_.regions.empty();
        valid_ = true;
        return hasRegions_ ? &program_ : nullptr;
    }

private:
    // Regions are compared by address, not by their points. That is enough while the document
    // stays unchanged during the call.
    bool sameAsLast(std::span<const ClipStackEntry> clips) const {
        if (clips.size() != last_.size()) return false;
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (clips[i].region != last_[i].region || clips[i].owner != last_[i].owner ||
                !(clips[i].localToWorld == last_[i].localToWorld))
                return false;
        return true;
    }

    std::span<const ClipStackEntry> callStack_;
    const AffineFunction2D& localToWorld_;
    std::vector<ClipStackEntry> last_;
    std::vector<ClipStackEntry> stack_;
    ClipProgram program_;
    bool valid_ = false;
    bool hasRegions_ = false;
};

}  // namespace

// Draws this document's own content first, then calls itself for each cell of its references and
// placed views. Each level builds its own map, clip stack and plane stack, while stats and
// ancestry are shared by the whole tree. ids_ is a member and is overwritten by nested calls, so
// the loop over it has to finish before the first recursion.
void CoreSceneRenderer::renderProjected(const Document& document, const FrameInfo& frame, IRenderBackend& backend,
                                        const SceneRenderOptions& options, const AffineFunction2D& localToWorld,
                                        std::span<const ClipStackEntry> clipStack,
                                        std::span<const ClippingPlaneStackEntry> clippingPlanes, bool dimmed,
                                        bool expandReferences, std::uint64_t assetId, RenderAncestry& ancestry,
                                        std::uint64_t depth, SceneRenderStats& stats) {
    // Preparation.
    AffineFunction2D worldToLocal;
    // A map that flattens the plane, such as a scale of zero, has no inverse, so the view cannot
    // be brought into local coordinates; the document and everything nested in it is skipped.
    if (!invertAffine(localToWorld, worldToLocal)) return;
    if (frame.visibleWorld.empty()) return;
    // This is the box around the mapped view. Under rotation it is larger than the view itself, so
    // queries with it may return entities that lie off screen.
    const Aabb2 localView = transformAabb(worldToLocal, frame.visibleWorld);
    if (localView.empty()) return;

    ClipProgram clipProgram;
    const ClipProgram* clip = nullptr;
    if (!clipStack.empty()) {
        clipProgram = compileExactClipProgram(clipStack);
        // clip stays null when the stack yields no regions, which keeps the plain line path below
        // open.
        if (!clipProgram.regions.empty()) clip = &clipProgram;
    }
    ClippingPlaneProgram planeProgram;
    const ClippingPlaneProgram* planes = nullptr;
    if (!clippingPlanes.empty()) {
        planeProgram = compileClippingPlaneProgram(clippingPlanes);
        if (!planeProgram.planes.empty()) planes = &planeProgram;
    }
    // The setting concerns the top-level document only; nested documents always draw their own
    // entities and blocks.
    const bool drawNative = depth != 0 || options.drawNativeAtRoot;
    const bool usePlotStyles = options.overridePlotStyles ? options.plotStylesValue : document.plotStylesEnabled;
    // Empty when the layer is not to be hidden or the document has none of that name; both cases
    // skip the later layer tests.
    const std::optional<std::uint32_t> paperLayer =
        options.hidePaperLayer ? document.layers.find("PAPER") : std::optional<std::uint32_t>{};
    // Pixel ratios below 1 count as 1, so a ratio of 0.5 does not make the size tests stricter.
    const double ratio = std::max(frame.pixelRatio, 1.0);
    const GeometryStore& g = document.geometry;
    const BlockManager& blocks = document.blocks;
    LineStyleResolver lineStyles(document, usePlotStyles, dimmed, options.plotting);
    EmitScratch scratch;
    // Only the exact identity map qualifies. Boxes and endpoints can then be used without
    // transforming them.
    const bool modelSpace = localToWorld == AffineFunction2D{};
    const NativeLevelOfDetail lod(frame, ratio, options);

    if (drawNative) {
        // Native entities. The selection cache is asked only for documents drawn undimmed, which are never
        // nested, so its set stays valid through this loop.
        const std::unordered_set<std::uint64_t>* selectedSet =
            dimmed || options.plotting ? nullptr : &selectionCache.selected(document);
        // A null pointer stands for an empty selection and saves a hash lookup per entity.
        if (selectedSet && selectedSet->empty()) selectedSet = nullptr;
        g.queryAabbInto(localView, ids_);
        stats.nativeCandidates += ids_.size();
        // Lines, the bulk of most drawings, are read once: kind, style, box and geometry from one record.
        LineCursor lines(g);
        // One instance serves native entities with clips of their own and, later, the block
        // leaves.
        LeafClips leafClips(clipStack, localToWorld);
        // These clips are keyed by ids of the top-level document. A nested document may use the
        // same ids for other entities, hence the depth test.
        const auto* entityClips = depth == 0 ? options.entityClips : nullptr;
        for (const std::uint64_t id : ids_) {
            // Null for an entity that is not a line; kind, style and box then come from the store
            // by id.
            const LineRec* line = lines.find(id);
            const EntityType kind = line ? EntityType::Line : g.typeOf(id);
            const EntityStyle* stored = line ? &line->style : g.styleView(id);
            if (!stored || (stored->flags & style_flags::kComponentOnly)) continue;
            const LineStyleResolver::Entry& styled = lineStyles.entry(*stored);
            if (!styled.layer || !styled.layer->on) continue;
            if (options.plotting && (styled.layer->frozen || !styled.layer->plottable)) continue;
            if (document.isolationActive && !options.plotting && !contains(document.isolatedEntities, id)) continue;
            if (paperLayer && *paperLayer == stored->layer) continue;
            const Aabb2 box = line ? lineBox(line->a, line->b) : g.bounds(id);
            Aabb2 mapped;
            const Aabb2& world = modelSpace ? box : (mapped = transformAabb(localToWorld, box));
            const ClipProgram* entityClip = clip;
            if (entityClips)
                if (const auto own = entityClips->find(id); own != entityClips->end())
                    entityClip = leafClips.program(own->second);
            // These are whole-box rejections made before any counting or drawing. What passes may
            // still be cut, so planes and clip go on to the emitter.
            if (planes && !clippingPlaneProgramMayIntersectAabb(*planes, world)) continue;
            if (entityClip && !clipProgramMayIntersectAabb(*entityClip, world)) continue;
            const bool selected = selectedSet && selectedSet->count(id) != 0;
            // Counts entities that reach the screen as dots as well as those drawn in full.
            ++stats.nativeDrawn;
            // Selected entities are exempt, so they keep their shape and selection paint at any
            // zoom.
            if (!selected && lod.tooSmall(kind, world)) {
                emitDot(backend, world, styled.plain, planes, entityClip);
                continue;
            }
            // Each condition rules out work that only the full emitter does: dashes, plane cuts,
            // clipping and selection paint. A new per-line effect has to be excluded here too.
            if (line && styled.continuous && !planes && !entityClip && !selected) {
                // A plain line: what the segment emitter would send, without its set-up.
                if (modelSpace)
                    backend.line(line->a, line->b, styled.plain);
                else
                    backend.line(localToWorld.apply(line->a), localToWorld.apply(line->b), styled.plain);
                continue;
            }
            const PrimitiveStyle paint = lineStyles.paint(styled, selected, false);
            emitEntity({document, id, localToWorld, backend, paint, usePlotStyles, options, &localView, &hatchCache,
                        kind == EntityType::Surface ? hatchCacheKey(id, 0) : 0, entityClip, planes, nullptr,
                        &styled.resolved, kind, line, &scratch});
        }

        // Block instances, leaf by leaf.
        ResolvedLeafViewportStateCache leafState(document,
                                                 document.blockEditStack.empty() ? 0 : document.blockEditStack.back());
        // Called for each leaf of each visible instance. Cheap style and layer tests come first,
        // then the mapped box, then planes, clips and size, so hidden leaves cost little.
        const auto leafRule = [&](const BlockManager::ResolvedLeaf& leaf) {
            if (document.isolationActive && !options.plotting &&
                !isolationAdmitsInstance(blocks, document.isolatedBlockInstances, leaf.instanceId))
                return;
            const EntityStyle* own = g.styleView(leaf.entityId);
            if (!own) return;
            // What the definition holds on layer 0 is drawn on its reference's layer.
            EntityStyle drawn = *own;
            drawn.layer = leaf.drawnLayer(own->layer, document.layers);
            const EntityStyle* stored = &drawn;
            if (paperLayer && *paperLayer == stored->layer) return;
            const LineStyleResolver::Entry& styled = lineStyles.entry(*stored);
            if (!styled.layer || !styled.layer->on || styled.layer->frozen) return;
            if (options.plotting && !styled.layer->plottable) return;
            const AffineFunction2D leafMap = compose(localToWorld, leaf.world);
            const Aabb2 world = transformAabb(leafMap, g.bounds(leaf.entityId));
            // A leaf without clips of its own uses the call's program directly and leaves the
            // cached one untouched for its neighbours.
            const ClipProgram* leafClip = leaf.clips.empty() ? clip : leafClips.program(leaf.clips);
            if (planes && !clippingPlaneProgramMayIntersectAabb(*planes, world)) return;
            if (leafClip && !clipProgramMayIntersectAabb(*leafClip, world)) return;
            const PrimitiveStyle paint = lineStyles.paint(styled, false, leafState.effectivelyLocked(leaf.instanceId));
            if (options.minPixelExtent > 0.0 && !world.empty() && g.typeOf(leaf.entityId) != EntityType::Point &&
                (options.plotting || !leafState.selected(leaf))) {
                const double p = ratio / frame.worldPerPixel;
                // At ratio 1 and worldPerPixel 0.5, a leaf of 0.8 by 0.3 units covers 1.6 pixels
                // and becomes a dot. A worldPerPixel of 0 makes p infinite, fails the finite test
                // and draws the leaf in full.
                if (p > 0.0 && std::isfinite(p) &&
                    std::max(positive(world.maxX - world.minX), positive(world.maxY - world.minY)) * p <=
                        kBlockLeafMinPixels) {
                    emitDot(backend, world, paint, planes, leafClip);
                    ++stats.blockLeavesDrawn;
                    return;
                }
            }
            AffineFunction2D inverse;
            Aabb2 leafView;
            // A leaf map may be singular even though localToWorld is not, for instance in a block
            // scaled to zero along one axis. The leaf is still emitted, with a null view in place
            // of a wrong one.
            const bool viewKnown = invertAffine(leafMap, inverse);
            if (viewKnown) leafView = transformAabb(inverse, frame.visibleWorld);
            // The instance id is part of the hatch key, so one surface reached through two
            // instances keeps two cache entries, each baked for its own view.
            emitEntity({document, leaf.entityId, leafMap, backend, paint, usePlotStyles, options,
                        viewKnown ? &leafView : nullptr, &hatchCache, hatchCacheKey(leaf.entityId, leaf.instanceId),
                        leafClip, planes, leaf.attributeText, &styled.resolved, EntityType::None, nullptr, &scratch});
            ++stats.blockLeavesDrawn;
        };
        for (const BlockViewportCandidate& root : blockLease.visibleRoots(blocks, localView)) {
            const bool rootSelected = !options.plotting && contains(document.selectedBlockInstances, root.instanceId);
            // An unbounded root has no box to measure, and a selected one must stay recognisable;
            // both go on to their leaves.
            if (!root.unbounded && frame.worldPerPixel > 0.0 && !rootSelected) {
                const Aabb2 world = transformAabb(localToWorld, root.bounds);
                const double p = ratio / frame.worldPerPixel;
                if (!world.empty() && std::isfinite(p) && p > 0.0 &&
                    std::max(positive(world.maxX - world.minX), positive(world.maxY - world.minY)) * p < 1.0) {
                    // The whole instance is under a pixel: one dot in the colour of what it draws first.
                    const BlockInstance* instance = blocks.instance(root.instanceId);
                    const EntityStyle* leafStyle =
                        instance ? g.styleView(blocks.firstEntityLeaf(instance->definitionId)) : nullptr;
                    if (!leafStyle) continue;
                    EntityStyle drawn = *leafStyle;
                    // Content on layer 0 takes the layer of its reference, if that layer exists;
                    // the dot then has the colour and visibility the leaf would have had.
                    if (drawn.layer == 0 && document.layers.view(instance->layer)) drawn.layer = instance->layer;
                    const EntityStyle* first = &drawn;
                    const LineStyleResolver::Entry& styled = lineStyles.entry(*first);
                    if (styled.layer && styled.layer->on && !styled.layer->frozen &&
                        !(options.plotting && !styled.layer->plottable) && !(paperLayer && *paperLayer == first->layer))
                        emitDot(backend, world, styled.plain, planes, clip);
                    continue;
                }
            }
            if (!blocks.instance(root.instanceId)) continue;
            // Sizes are judged in leafRule, which leaves a dot for a small leaf where a plain cull
            // would leave nothing.
            blocks.visitResolvedLeavesInAabbLod(root.instanceId, localView, 0.0, leafRule);
        }
    }

    // Imported leaves.
    if (document.semanticStore) {
        // Imported leaves do not depend on drawNative: the top-level document's are drawn even
        // when its own entities are left out.
        const ImportedLeafContext context{document, paperLayer, dimmed,    localToWorld,  frame,   ratio,
                                          options,  planes,     clipStack, usePlotStyles, backend, stats};
        ImportedLeafEmitter visitor(context);
        document.semanticStore->visitVisible(
            localView, [&visitor](const DwgSemanticLeafView& leaf) { visitor(leaf); }, 0.0);
    }

    // External references.
    if (const std::shared_ptr<XrefRegistry> registry = registryOf(document.xrefOwnerRegistry, document.xrefRegistry)) {
        // assetId names this document's node in the reference graph, so a nested call finds its
        // own outgoing edges in the graph.
        const std::vector<const XrefPlacementEdge*> placements = registry->graph.placementsFrom(assetId);
        // With a limit of 32, a document at depth 32 still draws its own content but none of its
        // references. Depth counts both kinds of nesting, and a cut is recorded only if there was
        // something to cut.
        if (depth >= options.maxXrefDepth) {
            if (!placements.empty()) ++stats.xrefDepthCuts;
        } else if (expandReferences) {
            for (const XrefPlacementEdge* edge : placements) {
                if (!edge || !edge->visible || edge->childAssetId == 0) continue;
                if (const LayerRecord* layer = document.layers.view(edge->layerId);
                    layer && (!layer->on || layer->frozen || (options.plotting && !layer->plottable)))
                    continue;
                const std::shared_ptr<Document> child = registry->document(edge->childAssetId);
                if (!child) continue;
                // Only the current path is checked. With assets 5 and 7 on the path, an edge back
                // to 5 is a cycle, while two sibling edges to 7 are both drawn, since each is
                // popped after its turn.
                if (contains(ancestry.xrefAssets, edge->childAssetId)) {
                    ++stats.xrefCycles;
                    continue;
                }
                // Zero or negative counts mean a single cell, so a placement without an array is
                // still drawn once.
                const int rows = std::max<int>(edge->rows, 1), columns = std::max<int>(edge->columns, 1);
                for (int r = 0; r < rows; ++r) {
                    for (int c = 0; c < columns; ++c) {
                        // Asked before the push, so returning leaves ancestry balanced. The return
                        // also skips the placed views further down.
                        if (interrupted(options, stats)) return;
                        AffineFunction2D cell = edge->transform;
                        // With columnStep (10, 0) and rowStep (0, 5), the cell at r = 1, c = 2 is
                        // shifted by (20, 5) in this document's coordinates.
                        cell.origin = cell.origin + edge->columnStep * c + edge->rowStep * r;
                        const AffineFunction2D childMap = compose(localToWorld, cell);
                        std::vector<ClipStackEntry> childClips(clipStack.begin(), clipStack.end());
                        // The clip is given in the child's coordinates, so it moves with each
                        // cell. It is appended last, which keeps the stack ordered from outermost
                        // to innermost.
                        if (clipUsable(edge->clip)) childClips.push_back({&edge->clip, childMap, edge->id});
                        std::vector<ClippingPlaneStackEntry> childPlanes(clippingPlanes.begin(), clippingPlanes.end());
                        // The child's own clipping plane is added to the inherited ones and never
                        // replaces them.
                        if (child->clippingPlaneEnabled)
                            childPlanes.push_back({child->clippingPlaneOrigin, child->clippingPlaneNormal, childMap});
                        ancestry.xrefAssets.push_back(edge->childAssetId);
                        ++stats.xrefPlacements;
                        ++stats.xrefDocuments;
                        // An overlay is drawn itself, but passing false for expandReferences keeps
                        // its references and placed views out. Dimming is set here and passed down
                        // to everything below.
                        renderProjected(*child, frame, backend, options, childMap, childClips, childPlanes, true,
                                        !edge->overlay, edge->childAssetId, ancestry, depth + 1, stats);
                        ancestry.xrefAssets.pop_back();
                    }
                }
            }
        }
    }

    // Placed views of linked documents.
    if (depth >= options.maxPlacedViewDepth) {
        if (!document.mviews.views.empty()) ++stats.placedViewDepthCuts;
        return;
    }
    // Reached with false inside an overlay, whose own content is already drawn by now.
    if (!expandReferences) return;
    const std::shared_ptr<LinkedDocumentRegistry> linked =
        registryOf(document.linkedOwnerRegistry, document.linkedDocuments);
    if (!linked) return;
    for (const MViewInstance& view : document.mviews.views) {
        if (!view.visible || view.sourceAsset == 0) continue;
        const std::shared_ptr<Document> child = linked->document(view.sourceAsset);
        if (!child) continue;
        // Linked documents have a path list of their own: asset 3 and linked document 3 are
        // different documents, and one shared list would report a false cycle.
        if (contains(ancestry.linkedDocuments, view.sourceAsset)) {
            ++stats.placedViewCycles;
            continue;
        }
        const int rows = std::max<int>(view.rows, 1), columns = std::max<int>(view.columns, 1);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                if (interrupted(options, stats)) return;
                AffineFunction2D cell = view.transform;
                cell.origin = cell.origin + view.columnStep * c + view.rowStep * r;
                const AffineFunction2D childMap = compose(localToWorld, cell);
                std::vector<ClipStackEntry> childClips(clipStack.begin(), clipStack.end());
                // childClips keeps a pointer to the view's clip, so the document's list of views
                // must not change during the recursion.
                if (clipUsable(view.clip)) childClips.push_back({&view.clip, childMap, view.id});
                std::vector<ClippingPlaneStackEntry> childPlanes(clippingPlanes.begin(), clippingPlanes.end());
                if (child->clippingPlaneEnabled)
                    childPlanes.push_back({child->clippingPlaneOrigin, child->clippingPlaneNormal, childMap});
                ancestry.linkedDocuments.push_back(view.sourceAsset);
                ++stats.placedViewPlacements;
                ++stats.placedViewDocuments;
                // Passes 0 as assetId, because a linked document is not reached through an edge of
                // the reference graph.
                renderProjected(*child, frame, backend, options, childMap, childClips, childPlanes, true, !view.overlay,
                                0, ancestry, depth + 1, stats);
                ancestry.linkedDocuments.pop_back();
            }
        }
    }
}

}  // namespace ov::render
