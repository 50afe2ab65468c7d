#include "core/document/resolved_drawing_stats.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/document/document.h"
#include "core/drawing/block_manager.h"
#include "core/drawing/placement_fan_out.h"
#include "core/drawing/xref_domain.h"
#include "core/geometry/entity.h"
#include "core/geometry/geometry_store.h"
#include "util/workers/parallel_for.h"

namespace ov {

namespace {

// Nested definitions can multiply their leaves past 64 bits; a count that large stays at the maximum
// instead of wrapping to a small number.
std::uint64_t addSaturated(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Distinct entities a definition lists directly: its members and its entity components, 0 meaning none.
std::uint64_t directEntityCount(const BlockDefinition& definition) {
    std::unordered_set<std::uint64_t> ids;
    ids.reserve(definition.entities.size() + definition.components.size());
    for (const std::uint64_t id : definition.entities)
        if (id != 0) ids.insert(id);
    for (const BlockComponent& component : definition.components)
        if (component.kind == BlockComponent::kEntity && component.entityId != 0) ids.insert(component.entityId);
    return ids.size();
}

// Leaf counts per definition, memoised for one call. A definition that reaches itself again through its block
// components adds 0 for that branch. The walk keeps its own stack: nesting read from a file can be far deeper
// than the call stack allows.
class LeafCounter {
public:
    explicit LeafCounter(const BlockManager& blocks) : blocks_(blocks) {}

    std::uint64_t count(std::uint32_t root) {
        if (const auto it = memo_.find(root); it != memo_.end()) return it->second;
        if (!enter(root)) return 0;
        std::uint64_t result = 0;
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            const std::vector<BlockComponent>& components = top.definition->components;
            while (top.next < components.size() &&
                   (components[top.next].kind != BlockComponent::kBlock || components[top.next].definitionId == 0))
                ++top.next;
            if (top.next == components.size()) {
                result = top.count;
                guard_.erase(top.id);
                memo_[top.id] = result;
                stack_.pop_back();
                if (!stack_.empty()) stack_.back().count = addSaturated(stack_.back().count, result);
                continue;
            }
            const std::uint32_t nested = components[top.next++].definitionId;
            if (const auto it = memo_.find(nested); it != memo_.end()) {
                top.count = addSaturated(top.count, it->second);
                continue;
            }
            enter(nested);  // a cycle or a missing definition adds nothing
        }
        return result;
    }

private:
    struct Frame {
        std::uint32_t id = 0;
        const BlockDefinition* definition = nullptr;
        std::size_t next = 0;  // the next component to look at
        std::uint64_t count = 0;
    };

    // Pushes the definition's frame; false when it is already being counted or does not exist.
    bool enter(std::uint32_t id) {
        if (guard_.count(id) != 0) return false;
        const BlockDefinition* definition = blocks_.definition(id);
        if (!definition) return false;
        guard_.insert(id);
        stack_.push_back({id, definition, 0, directEntityCount(*definition)});
        return true;
    }

    const BlockManager& blocks_;
    std::unordered_map<std::uint32_t, std::uint64_t> memo_;
    std::unordered_set<std::uint32_t> guard_;
    std::vector<Frame> stack_;
};

// The store's own entities, counted by a walk of its record lists.
void walkStore(const GeometryStore& store, ResolvedDrawingStats& stats) {
    // Each record list in pieces side by side, read in place rather than looked up id by id (a look-up is a
    // cache miss at a million entities), joined in list order.
    constexpr std::size_t kPiece = 16384;
    struct Piece {
        EntityType kind;  // of the list; a path's own kind is in its record
        std::size_t first, last;
    };
    std::vector<Piece> pieces;
    const auto cut = [&](EntityType kind, std::size_t size) {
        for (std::size_t first = 0; first < size; first += kPiece)
            pieces.push_back({kind, first, std::min(size, first + kPiece)});
    };
    cut(EntityType::Line, store.lines.size());
    cut(EntityType::Polyline, store.paths.size());
    cut(EntityType::Point, store.points.size());
    cut(EntityType::Dimension, store.dimensions.size());
    cut(EntityType::Text, store.texts.size());
    cut(EntityType::Surface, store.surfaces.size());
    std::vector<ResolvedDrawingStats> partial(pieces.size());
    const auto walk = [&](const auto& list, const Piece& piece, ResolvedDrawingStats& into) {
        for (std::size_t i = piece.first; i < piece.last; ++i) {
            const auto& record = list[i];
            if (!record.alive || (record.style.flags & style_flags::kComponentOnly) != 0) continue;
            const Aabb2 box = store.bounds(GeometryStore::Ref{piece.kind, static_cast<std::uint32_t>(i)});
            if (box.empty()) continue;
            ++into.count;
            into.bounds.expand(box);
        }
    };
    parallelFor(pieces.size(), pieces.size() > 1 ? bulkWorkers() : 1, [&](std::size_t p) {
        const Piece& piece = pieces[p];
        switch (piece.kind) {
            case EntityType::Line: walk(store.lines, piece, partial[p]); break;
            case EntityType::Polyline: walk(store.paths, piece, partial[p]); break;
            case EntityType::Point: walk(store.points, piece, partial[p]); break;
            case EntityType::Dimension: walk(store.dimensions, piece, partial[p]); break;
            case EntityType::Text: walk(store.texts, piece, partial[p]); break;
            case EntityType::Surface: walk(store.surfaces, piece, partial[p]); break;
            default: break;
        }
    });
    for (const ResolvedDrawingStats& piece : partial) {
        stats.count += piece.count;
        stats.bounds.expand(piece.bounds);
    }
}

}  // namespace

ResolvedDrawingStats resolvedDrawingStats(const Document& document) {
    ResolvedDrawingStats stats;
    // A spatial index built since the store last changed has counted the same while it met every box.
    if (const std::optional<GeometryStore::DrawnExtent> drawn = document.geometry.indexedDrawnExtent()) {
        stats.count = drawn->count;
        stats.bounds = drawn->bounds;
    } else {
        walkStore(document.geometry, stats);
    }

    LeafCounter leaves(document.blocks);
    for (const BlockInstance& instance : document.blocks.instances) {
        if (instance.parent != 0) continue;
        const BlockDefinition* definition = document.blocks.definition(instance.definitionId);
        if (!definition) continue;
        stats.count = addSaturated(stats.count, leaves.count(instance.definitionId));
        const std::array<float, 4>& b = definition->bounds;
        if (!definition->boundsValid || !(b[2] >= b[0] && b[3] >= b[1])) continue;
        const AffineFunction2D& place = instance.transform;
        for (const Vec2 corner : {Vec2{b[0], b[1]}, Vec2{b[2], b[1]}, Vec2{b[0], b[3]}, Vec2{b[2], b[3]}})
            stats.bounds.expand(place.apply(corner));
    }
    return stats;
}

std::uint64_t expandedXrefPlacements(const Document& document, std::uint64_t cap) {
    std::shared_ptr<XrefRegistry> registry = document.xrefOwnerRegistry.lock();
    if (!registry) registry = document.xrefRegistry;
    if (!registry) return 0;
    // Node 0 is the host drawing; the assets follow in registration order, each weighed with its blocks.
    std::unordered_map<std::uint64_t, std::uint32_t> index{{0, 0}};
    std::vector<std::uint64_t> weights{0};
    for (const XrefDocumentAsset& asset : registry->assets) {
        if (!index.emplace(asset.id, static_cast<std::uint32_t>(weights.size())).second) continue;
        const std::shared_ptr<Document> child = registry->document(asset.id);
        weights.push_back(child ? expandedBlockInstances(child->blocks, cap) : 0);
    }
    std::vector<FanOutEdge> edges;
    edges.reserve(registry->graph.placements.size());
    for (const XrefPlacementEdge& edge : registry->graph.placements) {
        const auto parent = index.find(edge.parentAssetId), child = index.find(edge.childAssetId);
        if (parent == index.end() || child == index.end()) continue;
        const std::uint64_t cells =
            std::uint64_t{std::max<std::uint16_t>(edge.columns, 1)} * std::max<std::uint16_t>(edge.rows, 1);
        edges.push_back({parent->second, child->second, cells});
    }
    const auto root = index.find(document.xrefAssetId);
    if (root == index.end()) return 0;
    return placementsBelow(weights.size(), edges, cap, weights)[root->second];
}

}  // namespace ov
