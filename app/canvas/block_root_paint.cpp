// The block roots of a GeometryPaint painted in order, a batch at a time: each batch's leaves walked and looked
// up on the workers, the next one prepared beside the painting; an instance under a pixel stands as a dot.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <system_error>

#include "core/geometry/affine_bounds.h"
#include "path_thinning.h"
#include "util/workers/parallel_for.h"

#include "geometry_paint_work.h"

namespace ov::app {
using namespace native_paint;
}  // namespace ov::app

namespace ov::app::native_paint {

bool ownerChainHas(const ov::BlockManager& blocks, std::uint64_t instance, std::uint64_t wanted) {
    for (int level = 0; level <= 256 && instance != 0; ++level) {
        if (instance == wanted) return true;
        const ov::BlockInstance* rec = blocks.instance(instance);
        if (!rec) return false;
        instance = rec->parent;
    }
    return false;
}

bool ownerChainInList(const ov::BlockManager& blocks, std::uint64_t instance, const std::vector<std::uint64_t>& list) {
    for (int level = 0; level <= 256 && instance != 0; ++level) {
        if (std::find(list.begin(), list.end(), instance) != list.end()) return true;
        const ov::BlockInstance* rec = blocks.instance(instance);
        if (!rec) return false;
        instance = rec->parent;
    }
    return false;
}

}  // namespace ov::app::native_paint

// The roots from `first` on, a batch at a time (in a whole painting the batches grow; between events they
// stay small, so that input waits for one only). The batch's roots are as many as hold about the leaves
// wanted at the leaves per root seen so far.
ov::app::GeometryPaint::Work::RootPlan ov::app::GeometryPaint::Work::planRoots(std::size_t first) {
    constexpr std::size_t kLargestBatch = 65536;
    const std::size_t limit = whole ? leafBatch : kFirstBatch;
    if (whole) leafBatch = std::min(leafBatch * 2, kLargestBatch);
    const std::size_t left = roots.size() - first;
    const std::size_t wanted =
        rootsSeen == 0 ? limit / 4 : limit * rootsSeen / std::max<std::size_t>(leavesSeen, rootsSeen);
    RootPlan plan;
    plan.first = first;
    plan.count = std::clamp<std::size_t>(wanted, 1, std::min(left, kLargestBatch));
    plan.tasks = (plan.count + kRootsPerTask - 1) / kRootsPerTask;
    plan.share = std::max<std::size_t>(1, (limit + plan.tasks - 1) / plan.tasks);
    return plan;
}

// The batch walked on the workers a run of roots a task, then their look-ups and the pixels of their plain
// paths prepared there as well: the store, the blocks and the view are only read. It ends at the first
// task that filled its share.
void ov::app::GeometryPaint::Work::fillRoots(RootBatch& out, const RootPlan& plan) const {
    out.begin = plan.first;
    out.leaves.clear();
    out.leafCount = 0;
    if (out.tasks.size() < plan.tasks) out.tasks.resize(plan.tasks);
    const bool mapPaths = pass.planes.planes.empty() && !cull;
    const double zoom = paintedState(canvas).zoom;
    const auto prepare = [&](std::size_t t) {
        RootTask& task = out.tasks[t];
        task.items.clear();
        task.clips.clear();
        task.texts.clear();
        task.pixels.clear();
        task.rootEnd.clear();
        task.filled = false;
        const std::size_t from = plan.first + t * kRootsPerTask,
                          to = plan.first + std::min(plan.count, (t + 1) * kRootsPerTask);
        for (std::size_t r = from; r < to; ++r) {
            if (r > from && task.items.size() >= plan.share) {
                task.filled = true;
                break;
            }
            if (rootWalked(roots[r]))
                doc.blocks.visitResolvedLeavesInAabbLod(
                    roots[r].instanceId, pass.visible, 0.0, [&](const ov::BlockManager::ResolvedLeaf& leaf) {
                        LeafItem& item = task.items.emplace_back();
                        item.leaf = leaf;
                        item.leaf.attributeText = nullptr;
                        item.leaf.clips = {};
                        item.clipFirst = static_cast<std::uint32_t>(task.clips.size());
                        item.clipCount = static_cast<std::uint32_t>(leaf.clips.size());
                        task.clips.insert(task.clips.end(), leaf.clips.begin(), leaf.clips.end());
                        if (leaf.attributeText) {
                            item.text = static_cast<std::int32_t>(task.texts.size());
                            task.texts.push_back(*leaf.attributeText);
                        }
                    });
            task.rootEnd.push_back(task.items.size());
        }
        std::vector<ov::Vec2> placed;
        std::vector<std::pair<int, int>> pixels;
        const ov::GeometryStore& g = doc.geometry;
        // Leaves come an instance at a time: its lock is walked up once.
        std::uint64_t lockedOf = 0;
        bool locked = false;
        for (LeafItem& item : task.items) {
            item.leaf.clips = std::span<const ov::ClipStackEntry>(task.clips).subspan(item.clipFirst, item.clipCount);
            if (item.text >= 0) item.leaf.attributeText = &task.texts[static_cast<std::size_t>(item.text)];
            const std::uint64_t id = item.leaf.entityId;
            const ov::EntityStyle* stored = g.styleView(id);
            if (!stored) continue;
            item.style = *stored;
            item.style.layer = item.leaf.drawnLayer(stored->layer, doc.layers);
            item.styled = true;
            if (item.leaf.instanceId != lockedOf || lockedOf == 0) {
                lockedOf = item.leaf.instanceId;
                locked = doc.blocks.instanceEffectivelyLocked(lockedOf);
            }
            item.instanceLocked = locked;
            item.layer = doc.layers.view(item.style.layer);
            item.box = ov::transformedBounds(item.leaf.world, g.bounds(id));
            // path()'s pixel route: a plain path of more than two points, unclipped, not drawn as a dot.
            const ov::EntityType kind = g.typeOf(id);
            item.kind = kind;
            if (!mapPaths || item.clipCount != 0 ||
                (kind != ov::EntityType::Polyline && kind != ov::EntityType::Curve) ||
                (!item.box.empty() && scaleUsable && pixelSpan(item.box, zoom) <= 2.0))
                continue;
            const ov::PathRec* rec = g.pathView(id);
            const std::span<const ov::Vec2> pts = g.pathPointSpan(id);
            if (!rec || pts.size() <= 2 ||
                std::any_of(rec->vertices.begin(), rec->vertices.end(),
                            [](const ov::PolylineVertex& v) { return v.startWidth > 0.0 || v.endWidth > 0.0; }))
                continue;
            placed.clear();
            for (const ov::Vec2 p : pts) placed.push_back(item.leaf.world.apply(p));
            ov::app::pixelPath(placed, rec->closed, pass.map, pixels);
            item.pixelFirst = static_cast<std::uint32_t>(task.pixels.size());
            item.pixelCount = static_cast<std::uint32_t>(pixels.size());
            item.pixelsReady = true;
            task.pixels.insert(task.pixels.end(), pixels.begin(), pixels.end());
        }
    };
    if (plan.tasks == 1)
        prepare(0);
    else
        parallelFor(plan.tasks, ov::bulkWorkers(), prepare);
    for (std::size_t t = 0; t < plan.tasks; ++t) {
        const RootTask& task = out.tasks[t];
        std::size_t from = 0;
        for (const std::size_t end : task.rootEnd) {
            out.leaves.push_back({static_cast<std::uint32_t>(t), from, end});
            from = end;
        }
        out.leafCount += task.items.size();
        if (task.filled) break;
    }
}

// The batch of roots from `first` on: the one prepared ahead when it starts there. The batch after it is
// then prepared on a thread of its own while this one is painted.
void ov::app::GeometryPaint::Work::takeRoots(std::size_t first) {
    if (rootsAhead.valid()) rootsAhead.get();
    if (rootsAheadBegin == first)
        std::swap(rootBatch, rootsNext);
    else
        fillRoots(rootBatch, planRoots(first));
    rootsAheadBegin = kNoBatch;
    rootsSeen += rootBatch.leaves.size();
    leavesSeen += rootBatch.leafCount;
    prepareRootsAhead(first + rootBatch.leaves.size());
}

// The batch of roots from `first` on prepared beside the painting of what comes before it; the workers are
// mostly idle while this thread paints.
void ov::app::GeometryPaint::Work::prepareRootsAhead(std::size_t first) {
    if (first >= roots.size() || rootsAheadBegin != kNoBatch) return;
    const RootPlan plan = planRoots(first);
    try {
        rootsAhead.start([this, plan] { fillRoots(rootsNext, plan); });
        rootsAheadBegin = first;
    } catch (const std::system_error&) {
        // No thread to spare: the batch is prepared when it is reached.
    }
}

void ov::app::GeometryPaint::Work::paintRoot(std::size_t index) {
    if (index < rootBatch.begin || index >= rootBatch.begin + rootBatch.leaves.size()) takeRoots(index);
    const ov::BlockViewportCandidate& root = roots[index];
    if (rootAsDot(root)) {
        // The whole instance is under a pixel: one dot in the colour of what it draws first.
        const ov::Aabb2& b = root.bounds;
        const ov::BlockInstance* instance = doc.blocks.instance(root.instanceId);
        const ov::EntityStyle* leafStyle =
            instance ? doc.geometry.styleView(doc.blocks.firstEntityLeaf(instance->definitionId)) : nullptr;
        if (!leafStyle) return;
        // Drawn on the instance's layer when it lies on layer 0 (a nested reference's layer is not sought).
        ov::EntityStyle drawn = *leafStyle;
        if (drawn.layer == 0 && doc.layers.view(instance->layer)) drawn.layer = instance->layer;
        const ov::EntityStyle* first = &drawn;
        const ov::LayerRecord* layer = doc.layers.view(first->layer);
        if (!layer || !layer->on || layer->frozen) return;
        if (cull && !cull->nearBox(b)) return;
        opaqueInstances = false;
        const ov::ResolvedLineStyle& resolved = pass.resolve(*first);
        pass.selected = false;
        std::uint32_t colour = GeometryPass::baseColor(resolved, *first, *layer);
        if (doc.xrefEditInstance != 0) colour = percentOf(colour, 30);
        pass.setPaint(colour, resolved.lineweightMm);
        pass.dot(b);
        pass.endInk(b);
        return;
    }
    if (!rootWalked(root)) return;
    const double zoom = paintedState(canvas).zoom;
    pass.rootBox = root.bounds;
    pass.rootUnbounded = root.unbounded;
    const RootLeaves& walked = rootBatch.leaves[index - rootBatch.begin];
    const RootTask& task = rootBatch.tasks[walked.task];
    for (std::size_t k = walked.first; k < walked.last; ++k) {
        const LeafItem& item = task.items[k];
        const ov::BlockManager::ResolvedLeaf& leaf = item.leaf;
        if (doc.isolationActive && !ownerChainInList(doc.blocks, leaf.instanceId, doc.isolatedBlockInstances)) continue;
        if (!item.styled) continue;
        const ov::EntityStyle* stored = &item.style;
        const ov::LayerRecord* layer = item.layer;
        if (!layer || !layer->on) continue;
        const ov::ResolvedLineStyle& resolved = pass.resolve(*stored);
        pass.selected = leafState.selected(leaf);
        const bool locked = (stored->flags & ov::style_flags::kLocked) || layer->locked || item.instanceLocked;
        const ov::Aabb2& box = item.box;
        if (cull && !cull->nearBox(box)) continue;
        const bool inZone = placements.empty() || (box.intersects(placementUnion) &&
                                                   std::any_of(placements.begin(), placements.end(),
                                                               [&](const ov::Aabb2& p) { return box.intersects(p); }));
        const bool underRefEdit =
            doc.xrefEditInstance != 0 && ownerChainHas(doc.blocks, leaf.instanceId, doc.xrefEditInstance);
        const ov::EntityType kind = item.kind;
        const bool tiny = !pass.selected && !editStackActive && !underRefEdit && kind != ov::EntityType::Point &&
                          !box.empty() && scaleUsable && pixelSpan(box, zoom) <= 2.0;
        const ov::ClipProgram program = ov::compileExactClipProgram(leaf.clips);
        if (!pass.planes.planes.empty() && !ov::clippingPlaneProgramMayIntersectAabb(pass.planes, box)) continue;
        if (!program.regions.empty() && !ov::clipProgramMayIntersectAabb(program, box)) continue;
        if (tiny || (kind != ov::EntityType::Line && kind != ov::EntityType::Polyline && kind != ov::EntityType::Curve))
            opaqueInstances = false;
        std::uint32_t colour = pass.selected ? kSelectedRgb
                               : locked      ? kLockedRgb
                                             : GeometryPass::baseColor(resolved, *stored, *layer);
        if (!inZone || (doc.xrefEditInstance != 0 && !underRefEdit)) colour = percentOf(colour, 30);
        pass.style = &resolved;
        pass.leaf = &leaf.world;
        pass.clip = &program;
        pass.leafText = leaf.attributeText;
        pass.leafPixelsReady = item.pixelsReady;
        if (item.pixelsReady)
            pass.leafPixels =
                std::span<const std::pair<int, int>>(task.pixels).subspan(item.pixelFirst, item.pixelCount);
        pass.setPaint(colour, resolved.lineweightMm);
        if (tiny)
            pass.dot(box);
        else
            pass.paintKind(leaf.entityId, *layer, kind);
        pass.endInk(box);
        pass.leaf = nullptr;
        pass.clip = nullptr;
        pass.leafText = nullptr;
        pass.leafPixelsReady = false;
    }
}
