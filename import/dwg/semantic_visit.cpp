// The visible traversal of a semantic store: roots from the spatial index (with a padded window memo), block
// references expanded cell by cell with instance keys and a clip stack, leaves dispatched to one visitor per
// lane; and the window-free GPU seed walk of the packed scene.

#include <algorithm>
#include <cmath>

#include "import/dwg/semantic_store.h"
#include "semantic_geometry.h"

namespace ov {

namespace k = dwg_staged;

namespace {

// Root references start at depth 0, so 64 nested levels are expanded. The limit also ends the
// recursion when a block contains itself, directly or through others.
constexpr std::uint64_t kMaxDepth = 63;
// Arrays up to this many cells are walked whole, and each cell is tested on its own. Larger ones
// first have their index range narrowed to the window: 64 by 64 is still walked whole, 65 by 64 is
// not.
constexpr std::uint64_t kFullArrayCells = 4096;

// Zero width or height is valid, as for a point or a level line. A NaN coordinate fails the
// comparisons, so such a box counts as invalid.
bool validBox(const Aabb2& b) { return b.minX <= b.maxX && b.minY <= b.maxY; }
// Touching edges count as meeting, so geometry lying exactly on the window border is kept.
bool meets(const Aabb2& a, const Aabb2& b) {
    return a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}
double largerSide(const Aabb2& b) { return std::max(b.maxX - b.minX, b.maxY - b.minY); }

// Lane bit of a staged type: 1 CPU, 2 GPU; INSERTs have none.
std::uint8_t laneBit(std::uint8_t type) {
    if ((type >= k::kLine && type <= k::kPolyline) || type == k::kOutlineLoops) return 2;
    return type == k::kInsert ? 0 : 1;
}

}  // namespace

void DwgStagedSemanticStore::visitVisible(const Aabb2& window, const DwgSemanticLeafVisitor& visitor,
                                          double minExtent) const {
    if (!visitor) return;
    visitVisiblePartitionedImpl(window, {visitor, visitor}, nullptr, minExtent);
}

// The empty GPU visitor clears bit 2 of the lane mask, so entities of GPU types are skipped before
// they are decoded.
void DwgStagedSemanticStore::visitVisibleCpu(const Aabb2& window, const DwgSemanticLeafVisitor& visitor,
                                             double minExtent) const {
    if (!visitor) return;
    visitVisiblePartitionedImpl(window, {visitor, {}}, nullptr, minExtent);
}

void DwgStagedSemanticStore::visitVisiblePartitioned(const Aabb2& window, const DwgVisibleLaneVisitors& lanes,
                                                     double minExtent) const {
    visitVisiblePartitionedImpl(window, lanes, nullptr, minExtent);
}

// Passes a minimum extent of 0, so small geometry stays available to snapping however far the view
// is zoomed out.
void DwgStagedSemanticStore::visitVisibleForSnap(const Aabb2& window, Vec2 focus, Vec2 direction, std::uint8_t mode,
                                                 const DwgSemanticLeafVisitor& visitor) const {
    if (!visitor) return;
    DwgSpatialQueryHint hint;
    // The hint is enabled only for a nonzero mode and a direction longer than about 1e-9, since a
    // shorter one gives no usable heading. A disabled hint still takes the hinted query path and
    // so bypasses the window memo.
    hint.enabled = mode != 0 && direction.x * direction.x + direction.y * direction.y > 1e-18 ? 1 : 0;
    hint.focus = focus;
    hint.direction = direction;
    hint.mode = mode;
    visitVisiblePartitionedImpl(window, {visitor, visitor}, &hint, 0.0);
}

// Works in two stages: the index yields candidate root ordinals under the lock, then each
// candidate is tested against the exact window, and expanded or decoded without it. Every public
// visible traversal ends here.
void DwgStagedSemanticStore::visitVisiblePartitionedImpl(const Aabb2& window, const DwgVisibleLaneVisitors& lanes,
                                                         const DwgSpatialQueryHint* hint, double minExtent) const {
    if (!validBox(window) || (!lanes.cpu && !lanes.gpu)) return;
    const std::uint8_t laneMask = static_cast<std::uint8_t>((lanes.cpu ? 1 : 0) | (lanes.gpu ? 2 : 0));
    std::vector<std::uint32_t> candidates;
    {
        // Guards the index query, the memo and the counters. Candidates are copied out so that the
        // visitors run after the lock is released; a visitor may therefore start another query
        // without deadlocking on this mutex.
        const std::lock_guard<std::mutex> lock(queryMutex_);
        if (hint) {
            spatialIndex_.query(window, candidates, *hint);
            // A hinted query neither reads nor replaces the memo.
            ++indexQueryCount_;
        } else if (validBox(lastQueryWindow_) && lastQueryWindow_.minX <= window.minX &&
                   lastQueryWindow_.maxX >= window.maxX && lastQueryWindow_.minY <= window.minY &&
                   lastQueryWindow_.maxY >= window.maxY) {
            candidates = lastQueryRoots_;
            ++windowReuseCount_;
        } else {
            // Pads each side by 20 percent so that small pans reuse the result. A window of 0..100
            // by 0..50 is stored as -20..120 by -10..60, and a pan of 15 to the right still lies
            // inside. The 1e-9 floor gives a window of zero width some padding as well.
            const double padX = 0.2 * std::max(window.maxX - window.minX, 1e-9);
            const double padY = 0.2 * std::max(window.maxY - window.minY, 1e-9);
            lastQueryWindow_ = {window.minX - padX, window.minY - padY, window.maxX + padX, window.maxY + padY};
            spatialIndex_.query(lastQueryWindow_, lastQueryRoots_);
            ++indexQueryCount_;
            candidates = lastQueryRoots_;
        }
    }
    // Negative and NaN limits become 0, which turns size culling off.
    minExtent = minExtent > 0.0 ? minExtent : 0.0;
    // Routes by the lane of the decoded primitive, not by the entity type that laneMask was tested
    // against, and drops a primitive whose lane has no visitor.
    const Dispatch dispatch = [&lanes](const DwgSemanticLeafView& leaf) {
        if (leaf.gpuLane != 0) {
            if (lanes.gpu) lanes.gpu(leaf);
        } else if (lanes.cpu) {
            lanes.cpu(leaf);
        }
    };
    std::vector<ClipStackEntry> clips;
    clips.reserve(8);
    // Root entities are already in world space, so references start from the identity, and root
    // leaves keep the view's default transform, instance key and clips.
    const AffineFunction2D identity;
    for (const std::uint32_t ordinal : candidates) {
        if (ordinal >= roots_.size()) continue;
        const RootEntry& root = roots_[ordinal];
        // Needed because candidates come from the padded memo window, or from a larger one queried
        // earlier, and can lie outside the window asked for.
        if (!validBox(root.bounds) || !meets(root.bounds, window)) continue;
        const DwgStagedEntity& e = document_.entities[root.entity];
        // INSERTs must branch off before the lane test: their lane bit is 0, so the mask would
        // reject each of them along with its contents.
        if (e.type == k::kInsert) {
            visitInsert(root.entity, e, identity, window, 0, 0, 0, clips, dispatch, laneMask, minExtent,
                        kNoReferenceLayer);
            continue;
        }
        // Points are exempt, since they have no extent and any positive limit would remove them.
        if (minExtent > 0 && e.type != k::kPoint && minExtent >= largerSide(root.bounds)) continue;
        if ((laneBit(e.type) & laneMask) == 0) continue;
        // The shared pointer keeps the primitives alive during the loop. leaf.primitive points
        // into it, so a visitor that needs the data later must copy it or hold its own reference.
        const std::shared_ptr<const CachedEntity> decoded = cachedEntity(root.entity);
        if (!decoded) continue;
        for (std::size_t i = 0; i < decoded->primitives.size(); ++i) {
            DwgSemanticLeafView leaf;
            leaf.primitive = &decoded->primitives[i];
            leaf.bounds = root.bounds;
            leaf.semanticId = dwgSemanticId(root.entity);
            leaf.entityIndex = root.entity;
            leaf.gpuLane = leaf.primitive->lane;
            leaf.primitiveIndex = i;
            dispatch(leaf);
        }
    }
}

// Expands one reference, cell by cell for arrays. parent maps the space holding the reference to
// world, and parentKey identifies the enclosing instance. selectionKey is 0 only at the root,
// where each cell supplies its own.
void DwgStagedSemanticStore::visitInsert(std::uint64_t entityIndex, const DwgStagedEntity& entity,
                                         const AffineFunction2D& parent, const Aabb2& window, std::uint64_t depth,
                                         std::uint64_t parentKey, std::uint64_t selectionKey,
                                         std::vector<ClipStackEntry>& clips, const Dispatch& dispatch,
                                         std::uint8_t laneMask, double minExtent, std::uint32_t referenceLayer) const {
    if (entity.block < 0 || static_cast<std::size_t>(entity.block) >= document_.blocks.size() || depth > kMaxDepth)
        return;
    const auto d = static_cast<std::size_t>(entity.block);
    const Aabb2& definitionBox = definitionBounds_[d];
    if (!validBox(definitionBox)) return;
    const Vec2 base = document_.blocks[d].basePoint;
    // Counts of zero or below still mean one placement.
    const int cols = std::max(1, entity.columns), rows = std::max(1, entity.rows);
    const std::uint32_t passed = passedLayer(entity, referenceLayer);

    auto cell = [&](int c, int r) {
        const AffineFunction2D placement =
            insertFunction(entity, base, {c * entity.columnSpacing, r * entity.rowSpacing});
        // The cell's placement applies first and the parent second; swapping the arguments would
        // misplace nested or rotated blocks.
        const AffineFunction2D world = compose(parent, placement);
        const Aabb2 box = placedInsertBounds(entity, definitionBox, base, parent, c, r);
        const double size = validBox(box) ? largerSide(box) : 0.0;
        // Mixes the parent's key with the entity and the cell, so the same block member gets its
        // key from its whole chain of references and not just from the nearest one.
        const std::uint64_t key =
            dwgInstanceKey(parentKey, entityIndex, static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(r));
        const std::size_t depthMark = clips.size();
        // Pushed before the visibility test so that this reference's own clip takes part in it.
        // The entry points at the clip in the document and does not copy it.
        if (stagedClipApplies(entity.clip)) clips.push_back({&entity.clip, world, key});
        bool keep = validBox(box) && meets(box, window) && (minExtent <= 0 || size > minExtent);
        // Drops a cell whose box lies in the window but outside the combined clips, which saves
        // walking its definition. Cells that pass may still be partly clipped, so the leaves carry
        // the clip stack with them.
        if (keep && !clips.empty()) keep = clipProgramMayIntersectAabb(compileExactClipProgram(clips), box);
        if (keep)
            visitDefinition(d, world, window, depth, key, selectionKey != 0 ? selectionKey : key, &entity.attributes,
                            clips, dispatch, laneMask, minExtent, passed);
        // Restores the stack even for rejected cells; otherwise this clip would leak into the next
        // cell and into sibling references.
        clips.resize(depthMark);
    };

    int c0 = 0, c1 = cols - 1, r0 = 0, r1 = rows - 1;
    // Widened before multiplying, because columns times rows can overflow int.
    if (static_cast<std::uint64_t>(cols) * static_cast<std::uint64_t>(rows) > kFullArrayCells) {
        const Aabb2 b0 = placedInsertBounds(entity, definitionBox, base, parent, 0, 0);
        const Vec2 centre{0.5 * (b0.minX + b0.maxX), 0.5 * (b0.minY + b0.maxY)};
        const Vec2 half{0.5 * (b0.maxX - b0.minX), 0.5 * (b0.maxY - b0.minY)};
        const AffineFunction2D origin = insertFunction(entity, base, {0, 0});
        // u and v are the world steps from one column or row to the next. Taking differences of
        // two origins cancels the translation, so the parent contributes only its linear part.
        const Vec2 u =
            parent.applyLinear(insertFunction(entity, base, {entity.columnSpacing, 0}).origin - origin.origin);
        const Vec2 v = parent.applyLinear(insertFunction(entity, base, {0, entity.rowSpacing}).origin - origin.origin);
        if (entity.rows <= 1) {
            std::tie(c0, c1) = projectedRange1D(window, b0, centre, u, cols);
            r0 = r1 = 0;
        } else if (entity.columns <= 1) {
            std::tie(r0, r1) = projectedRange1D(window, b0, centre, v, rows);
            c0 = c1 = 0;
        } else {
            // The centre of cell (c, r) is centre + c*u + r*v. This determinant is near zero when
            // the steps are parallel or vanish; the system cannot be solved then, so the full
            // range stays and the per-cell tests do the culling.
            const double det = u.x * v.y - u.y * v.x;
            if (std::fabs(det) > 1e-18) {
                // Growing the window by half a cell box turns "box meets window" into "centre lies
                // in the grown window".
                const double x0 = window.minX - half.x - centre.x, x1 = window.maxX + half.x - centre.x;
                const double y0 = window.minY - half.y - centre.y, y1 = window.maxY + half.y - centre.y;
                double amin = INFINITY, amax = -INFINITY, bmin = INFINITY, bmax = -INFINITY;
                // a and b are linear in p, so their extremes over the rectangle occur at its
                // corners. With u = (10, 0), v = (0, 5) and p.x from 95 to 120, a runs from 9.5 to
                // 12.
                for (const Vec2 p : {Vec2{x0, y0}, Vec2{x1, y0}, Vec2{x0, y1}, Vec2{x1, y1}}) {
                    const double a = (v.y * p.x - v.x * p.y) / det;
                    const double b = (u.x * p.y - u.y * p.x) / det;
                    amin = std::min(amin, a), amax = std::max(amax, a);
                    bmin = std::min(bmin, b), bmax = std::max(bmax, b);
                }
                // Rounds outward with one spare cell against rounding error, so 9.5 gives 8. It
                // clamps to count, one past the last index, so an array wholly before the window
                // yields an empty range.
                auto lo = [](double t, int count) {
                    return static_cast<int>(std::clamp(std::floor(t) - 1.0, 0.0, static_cast<double>(count)));
                };
                // The mirror case: 12 gives 13, and the lower clamp of -1 leaves the range empty
                // when the window lies before the first cell. Clamping happens in double, ahead of
                // the cast, because an out-of-range conversion to int is undefined.
                auto hi = [](double t, int count) {
                    return static_cast<int>(std::clamp(std::ceil(t) + 1.0, -1.0, static_cast<double>(count - 1)));
                };
                c0 = lo(amin, cols), c1 = hi(amax, cols), r0 = lo(bmin, rows), r1 = hi(bmax, rows);
            }
        }
        if (c0 > c1 || r0 > r1) return;
    }
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) cell(c, r);
}

// Visits the members of one placed definition. attributes belong to the reference directly above,
// so nested references bring their own values.
void DwgStagedSemanticStore::visitDefinition(std::uint64_t definitionIndex, const AffineFunction2D& transform,
                                             const Aabb2& window, std::uint64_t depth, std::uint64_t instanceKey,
                                             std::uint64_t selectionKey,
                                             const std::vector<DwgStagedAttribute>* attributes,
                                             std::vector<ClipStackEntry>& clips, const Dispatch& dispatch,
                                             std::uint8_t laneMask, double minExtent,
                                             std::uint32_t referenceLayer) const {
    for (const std::uint64_t m : definitionMembers_[definitionIndex]) {
        const DwgStagedEntity& member = document_.entities[m];
        if (member.type == k::kInsert) {
            // Only this step raises the depth, so kMaxDepth counts nested references.
            visitInsert(m, member, transform, window, depth + 1, instanceKey, selectionKey, clips, dispatch, laneMask,
                        minExtent, referenceLayer);
            continue;
        }
        if ((laneBit(member.type) & laneMask) == 0) continue;
        AffineFunction2D t = transform;
        Aabb2 local = localBounds_[m];
        const std::string* value = nullptr;
        if (member.isAttributeDefinition && !member.attributeTag.empty()) {
            // An attribute definition shows only through its reference's value: without one it draws nothing.
            const DwgStagedAttribute* match = nullptr;
            if (attributes)
                for (const DwgStagedAttribute& a : *attributes)
                    if (a.tag == member.attributeTag) {
                        match = &a;
                        break;
                    }
            if (!match) continue;
            value = &match->value;
            if (match->hasLocalTransform) t = compose(transform, match->localTransform);
            if (member.type == k::kText || member.type == k::kMText) {
                // The bounds stored for the definition fit its own text. The value may be longer
                // or shorter, so the box is measured again on a copy, leaving the shared document
                // untouched.
                DwgStagedEntity copy = member;
                copy.text = match->value;
                local = stagedLocalBounds(copy);
            }
        }
        const Aabb2 w = transformedBounds(local, t);
        // A member whose box is invalid is not culled here or by the size test below, so it still
        // reaches the visitor; a root with an invalid box is skipped.
        if (validBox(w) && !meets(w, window)) continue;
        if (minExtent > 0 && member.type != k::kPoint && validBox(w) && minExtent >= largerSide(w)) continue;
        const std::shared_ptr<const CachedEntity> decoded = cachedEntity(m, referenceLayer);
        if (!decoded) continue;
        for (std::size_t i = 0; i < decoded->primitives.size(); ++i) {
            DwgSemanticLeafView leaf;
            leaf.primitive = &decoded->primitives[i];
            leaf.transform = t;
            leaf.bounds = w;
            leaf.semanticId = dwgSemanticId(m);
            leaf.entityIndex = m;
            leaf.instanceKey = instanceKey;
            leaf.gpuLane = leaf.primitive->lane;
            leaf.primitiveIndex = i;
            leaf.attributeValue = value;
            // Points into the live stack, which later pushes may reallocate and the unwinding
            // shrinks. It holds only during the visitor call.
            leaf.clips = clips.empty() ? nullptr : clips.data();
            leaf.clipCount = clips.size();
            leaf.selectionKey = selectionKey;
            dispatch(leaf);
        }
    }
}

// ---- GPU scene seeds ----

void DwgStagedSemanticStore::visitGpuSceneSeeds(const DwgGpuSceneSeedVisitor& visitor) const {
    if (!visitor) return;
    std::vector<ClipStackEntry> clips;
    clips.reserve(8);
    const AffineFunction2D identity;
    // Walks roots in stored order with no window, size or clip culling, so seeds do not depend on
    // the view.
    for (const RootEntry& root : roots_) {
        const DwgStagedEntity& e = document_.entities[root.entity];
        if (e.type == k::kInsert) {
            visitInsertGpuSeeds(root.entity, e, identity, 0, 0, clips, visitor, kNoReferenceLayer);
            continue;
        }
        if (laneBit(e.type) != 2) continue;
        const std::shared_ptr<const CachedEntity> decoded = cachedEntity(root.entity);
        if (!decoded) continue;
        for (std::size_t i = 0; i < decoded->primitives.size(); ++i) {
            // Filters by primitive, because a GPU entity type alone does not decide the lane of
            // what it decodes to.
            if (decoded->primitives[i].lane != 1) continue;
            DwgGpuSceneSeedView seed;
            seed.primitive = &decoded->primitives[i];
            seed.semanticId = dwgSemanticId(root.entity);
            seed.entityIndex = root.entity;
            seed.primitiveIndex = i;
            visitor(seed);
        }
    }
}

void DwgStagedSemanticStore::visitInsertGpuSeeds(std::uint64_t entityIndex, const DwgStagedEntity& reference,
                                                 const AffineFunction2D& parent, std::uint64_t depth,
                                                 std::uint64_t parentKey, std::vector<ClipStackEntry>& clips,
                                                 const DwgGpuSceneSeedVisitor& visitor,
                                                 std::uint32_t referenceLayer) const {
    if (reference.block < 0 || static_cast<std::size_t>(reference.block) >= document_.blocks.size() ||
        depth > kMaxDepth)
        return;
    const auto d = static_cast<std::size_t>(reference.block);
    // Definitions without GPU leaves hold nothing for the scene; skipping them keeps the same seeds in the
    // same order and spares walking text-only blocks.
    if (definitionGpuLeafCount_[d] == 0) return;
    const Vec2 base = document_.blocks[d].basePoint;
    const int cols = std::max(1, reference.columns), rows = std::max(1, reference.rows);
    // Every cell is expanded, however large the array, in the same row-then-column order and with
    // the same key inputs as visitInsert. A seed and a visible leaf of one instance therefore
    // carry equal instance keys.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const AffineFunction2D world = compose(
                parent, insertFunction(reference, base, {c * reference.columnSpacing, r * reference.rowSpacing}));
            const std::uint64_t key =
                dwgInstanceKey(parentKey, entityIndex, static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(r));
            const std::size_t mark = clips.size();
            // Clips are only recorded for the seeds here; no cell is dropped because of them.
            if (stagedClipApplies(reference.clip)) clips.push_back({&reference.clip, world, key});
            visitDefinitionGpuSeeds(d, world, depth, key, clips, visitor, passedLayer(reference, referenceLayer));
            clips.resize(mark);
        }
}

void DwgStagedSemanticStore::visitDefinitionGpuSeeds(std::uint64_t definitionIndex, const AffineFunction2D& transform,
                                                     std::uint64_t depth, std::uint64_t instanceKey,
                                                     std::vector<ClipStackEntry>& clips,
                                                     const DwgGpuSceneSeedVisitor& visitor,
                                                     std::uint32_t referenceLayer) const {
    if (!visitor || definitionIndex >= document_.blocks.size() || depth > kMaxDepth) return;
    for (const std::uint64_t m : definitionMembers_[definitionIndex]) {
        const DwgStagedEntity& member = document_.entities[m];
        if (member.type == k::kInsert) {
            visitInsertGpuSeeds(m, member, transform, depth + 1, instanceKey, clips, visitor, referenceLayer);
            continue;
        }
        if (laneBit(member.type) != 2) continue;
        const std::shared_ptr<const CachedEntity> decoded = cachedEntity(m, referenceLayer);
        if (!decoded) continue;
        for (std::size_t i = 0; i < decoded->primitives.size(); ++i) {
            if (decoded->primitives[i].lane != 1) continue;
            DwgGpuSceneSeedView seed;
            seed.primitive = &decoded->primitives[i];
            seed.transform = transform;
            seed.semanticId = dwgSemanticId(m);
            seed.entityIndex = m;
            seed.instanceKey = instanceKey;
            seed.primitiveIndex = i;
            // Null with a count of 0 when nothing clips the seed. Otherwise it is borrowed from
            // the stack, so a visitor that stores seeds must copy the entries.
            seed.clips = clips.empty() ? nullptr : clips.data();
            seed.clipCount = clips.size();
            visitor(seed);
        }
    }
}

}  // namespace ov
