// Resolution of block instances into placed entities (with attribute texts and the clips in force), and
// the cached bounds of definitions.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "block_internal.h"
#include "core/drawing/block_manager.h"
#include "core/drawing/layer_table.h"
#include "core/geometry/geometry_store.h"

namespace ov {

using block_detail::clipParticipates;

struct BlockManager::LeafWalker {
    const BlockManager& m;
    const Aabb2* box;  // null for the full walk
    double threshold;
    LeafSink sink;
    std::array<std::uint32_t, kMaxNestingDepth + 1> path{};
    std::vector<ClipStackEntry> clips;
    ResolvedLeaf leaf;
    bool stopped = false;  // the sink asked to end the walk

    // Cached bounds know nothing of the instances that stand for components below an owner, so no
    // definition reached under such an owner is culled.
    bool hasOverrides(std::uint64_t owner) const {
        if (!box) return false;
        const auto it = m.childrenIndex.find(owner);
        if (it == m.childrenIndex.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(), [&](std::uint64_t c) {
            const BlockInstance* child = m.instance(c);
            return child && child->parentComponent != 0;
        });
    }

    void visit(std::uint32_t d, std::uint64_t owner, const AffineFunction2D& t,
               std::span<const BlockAttributeValue> attributes, std::uint32_t depth, bool ownerHasOverrides,
               std::uint32_t layer) {
        if (depth > kMaxNestingDepth) return;
        if (std::find(path.begin(), path.begin() + depth, d) != path.begin() + depth) return;
        const BlockDefinition* def = m.definition(d);
        if (!def) return;
        if (box && !ownerHasOverrides && culled(*def, t, attributes)) return;
        path[depth] = d;
        for (const BlockComponent& c : def->components) {
            if (stopped) return;
            if (c.kind == BlockComponent::kEntity) {
                if (c.entityId != 0) emit(c, owner, t, attributes, layer);
                continue;
            }
            if (c.kind != BlockComponent::kBlock || c.definitionId == 0) continue;
            const std::size_t before = clips.size();
            const BlockInstance* child = m.instance(m.childInstanceForComponent(owner, c.id));
            const AffineFunction2D placed = compose(t, child ? child->transform : c.transform);
            if (clipParticipates(c.clip)) clips.push_back({&c.clip, placed, c.id | kComponentClipOwnerBit});
            if (child)
                enter(*child, placed, depth + 1, layer);
            else
                visit(c.definitionId, owner, placed, c.attributes, depth + 1, ownerHasOverrides,
                      c.layer != 0 ? c.layer : layer);
            clips.resize(before);
        }
    }

    // `layer` is the one a reference on layer 0 passes on: that of the nearest reference above on another.
    void enter(const BlockInstance& inst, const AffineFunction2D& placed, std::uint32_t depth, std::uint32_t layer) {
        // An instance's clip lives in its own space: pushed once, here, with the map of that space.
        if (clipParticipates(inst.clip)) clips.push_back({&inst.clip, placed, inst.id});
        visit(inst.definitionId, inst.id, placed, inst.attributes, depth, hasOverrides(inst.id),
              inst.layer != 0 ? inst.layer : layer);
    }

    void emit(const BlockComponent& c, std::uint64_t owner, const AffineFunction2D& t,
              std::span<const BlockAttributeValue> attributes, std::uint32_t layer) {
        leaf.entityId = c.entityId;
        leaf.instanceId = owner;
        leaf.componentId = c.id;
        leaf.layer = layer;
        leaf.world = t;
        leaf.attributeText = nullptr;
        if (!c.attributeTag.empty()) {
            // An attribute definition shows only through its reference's value: without one it draws nothing.
            static const std::string kNoValue;
            leaf.attributeText = &kNoValue;
            for (const BlockAttributeValue& a : attributes) {
                if (a.tag != c.attributeTag) continue;
                leaf.attributeText = &a.value;
                if (a.hasTransform) leaf.world = compose(t, a.transform);
                break;
            }
        }
        leaf.clips = clips;
        if (!sink.call(sink.target, leaf)) stopped = true;
    }

    bool culled(const BlockDefinition& def, const AffineFunction2D& t,
                std::span<const BlockAttributeValue> attributes) const {
        if (std::any_of(attributes.begin(), attributes.end(),
                        [](const BlockAttributeValue& a) { return a.hasTransform; }))
            return false;
        const std::array<float, 4>& b = def.bounds;
        if (!def.boundsValid || !(b[0] <= b[2] && b[1] <= b[3])) return false;
        const double hw = (static_cast<double>(b[2]) - b[0]) / 2, hh = (static_cast<double>(b[3]) - b[1]) / 2;
        const Vec2 centre =
            t.apply(Vec2{(static_cast<double>(b[0]) + b[2]) / 2, (static_cast<double>(b[1]) + b[3]) / 2});
        const double ex = std::fabs(t.xAxis.x) * hw + std::fabs(t.yAxis.x) * hh;
        const double ey = std::fabs(t.xAxis.y) * hw + std::fabs(t.yAxis.y) * hh;
        const Aabb2 mapped{centre.x - ex, centre.y - ey, centre.x + ex, centre.y + ey};
        if (mapped.empty()) return false;
        if (box->empty() || !box->intersects(mapped)) return true;
        if (!clips.empty() && !clipProgramMayIntersectAabb(compileExactClipProgram(clips), mapped)) return true;
        return threshold > 0 && std::max(mapped.maxX - mapped.minX, mapped.maxY - mapped.minY) <= threshold;
    }
};

std::uint32_t BlockManager::ResolvedLeaf::drawnLayer(std::uint32_t own, const LayerTable& layers) const {
    return own == 0 && layer != 0 && layers.view(layer) ? layer : own;
}

void BlockManager::walkResolvedLeaves(std::uint64_t root, const Aabb2* box, double sizeThreshold, LeafSink sink) const {
    LeafWalker w{*this, box, sizeThreshold, sink, {}, {}, {}};
    w.clips.reserve(8);
    if (root != 0) {
        if (const BlockInstance* inst = instance(root)) w.enter(*inst, worldTransform(root), 0, inheritedLayer(root));
        return;
    }
    for (const BlockInstance& inst : instances) {
        if (w.stopped) return;
        if (inst.parent != 0) continue;
        w.clips.clear();
        w.enter(inst, inst.transform, 0, 0);
    }
}

namespace {

// Widens box with the store bounds, mapped through t, of the distinct non-zero entity ids a definition
// lists (in its entity list and as entity components).
void widenByOwnEntities(const BlockDefinition& def, const AffineFunction2D& t, const GeometryStore& store,
                        std::vector<std::uint64_t>& ids, Aabb2& box) {
    ids.clear();
    for (const std::uint64_t e : def.entities)
        if (e != 0) ids.push_back(e);
    for (const BlockComponent& c : def.components)
        if (c.kind == BlockComponent::kEntity && c.entityId != 0) ids.push_back(c.entityId);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const std::uint64_t e : ids) {
        if (!store.exists(e)) continue;
        const Aabb2 b = store.bounds(e);
        if (!(b.maxX >= b.minX && b.maxY >= b.minY)) continue;
        for (const Vec2 p : {Vec2{b.minX, b.minY}, Vec2{b.maxX, b.minY}, Vec2{b.maxX, b.maxY}, Vec2{b.minX, b.maxY}})
            box.expand(t.apply(p));
    }
}

// Stored boxes are rounded outward to 32-bit floats, so that culling by them never drops an entity
// lying on the edge of its definition's box.
float roundDown(double v) {
    v = std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
    float f = static_cast<float>(v);
    if (static_cast<double>(f) > v) f = std::nextafter(f, -FLT_MAX);
    return f;
}

float roundUp(double v) {
    v = std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX));
    float f = static_cast<float>(v);
    if (static_cast<double>(f) < v) f = std::nextafter(f, FLT_MAX);
    return f;
}

// Stores the box (zeros and not valid when nothing contributed); returns boundsValid. Does not touch.
bool writeBounds(BlockDefinition& def, const Aabb2& box) {
    if (box.empty()) {
        def.bounds = {0.0f, 0.0f, 0.0f, 0.0f};
        def.boundsValid = false;
        return false;
    }
    def.bounds = {roundDown(box.minX), roundDown(box.minY), roundUp(box.maxX), roundUp(box.maxY)};
    def.boundsValid = def.bounds[2] >= def.bounds[0] && def.bounds[3] >= def.bounds[1];
    return def.boundsValid;
}

void widenByStoredBox(const BlockDefinition& child, const AffineFunction2D& t, Aabb2& box) {
    const std::array<float, 4>& b = child.bounds;
    if (!child.boundsValid || !(b[0] <= b[2] && b[1] <= b[3])) return;
    for (const Vec2 p : {Vec2{b[0], b[1]}, Vec2{b[2], b[1]}, Vec2{b[2], b[3]}, Vec2{b[0], b[3]}})
        box.expand(t.apply(p));
}

}  // namespace

bool BlockManager::refreshBounds(std::uint32_t id, const GeometryStore& store) {
    BlockDefinition* target = mutableDefinition(id);
    if (!target) return false;
    Aabb2 box;
    std::array<std::uint32_t, kMaxNestingDepth + 1> path{};
    std::vector<std::uint64_t> ids;
    // Every path is followed with its own accumulated transform; a definition repeated on the current
    // path is skipped.
    auto walk = [&](auto& self, std::uint32_t d, const AffineFunction2D& t, std::uint32_t level) -> void {
        if (level > kMaxNestingDepth) return;
        if (std::find(path.begin(), path.begin() + level, d) != path.begin() + level) return;
        const BlockDefinition* def = definition(d);
        if (!def) return;
        path[level] = d;
        widenByOwnEntities(*def, t, store, ids, box);
        for (const BlockComponent& c : def->components)
            if (c.kind == BlockComponent::kBlock && c.definitionId != 0)
                self(self, c.definitionId, compose(t, c.transform), level + 1);
    };
    walk(walk, id, AffineFunction2D{}, 0);
    const bool valid = writeBounds(*target, box);
    touch();
    return valid;
}

void BlockManager::refreshAllBounds(const GeometryStore& store) {
    enum : std::uint8_t { kNotStarted, kInProgress, kDone };
    std::vector<std::uint8_t> state(definitions.size(), kNotStarted);
    struct Frame {
        std::size_t definition;
        std::size_t next;
        Aabb2 box;
    };
    std::vector<Frame> stack;
    std::vector<std::uint64_t> ids;
    const AffineFunction2D identity;
    auto start = [&](std::size_t pos) {
        state[pos] = kInProgress;
        Frame f{pos, 0, {}};
        widenByOwnEntities(definitions[pos], identity, store, ids, f.box);
        stack.push_back(f);
    };
    // Depth first with an explicit stack: nesting read from a file may be arbitrarily deep.
    for (std::size_t first = 0; first < definitions.size(); ++first) {
        if (state[first] != kNotStarted) continue;
        start(first);
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::vector<BlockComponent>& comps = definitions[f.definition].components;
            if (f.next == comps.size()) {
                writeBounds(definitions[f.definition], f.box);
                state[f.definition] = kDone;
                stack.pop_back();
                continue;
            }
            const BlockComponent& c = comps[f.next];
            if (c.kind != BlockComponent::kBlock || c.definitionId == 0) {
                ++f.next;
                continue;
            }
            const auto it = definitionIndex.find(c.definitionId);
            if (it == definitionIndex.end()) {
                ++f.next;
                continue;
            }
            const std::size_t child = it->second;
            if (state[child] == kNotStarted) {
                // The same component is looked at again once the child is done.
                start(child);
                continue;
            }
            ++f.next;
            if (state[child] == kInProgress) {
                // A cycle: the definition reached again contributes nothing here.
                definitions[child].boundsValid = false;
                continue;
            }
            widenByStoredBox(definitions[child], c.transform, f.box);
        }
    }
    touch();
}

}  // namespace ov
