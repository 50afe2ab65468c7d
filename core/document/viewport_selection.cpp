/*
 * Answers whether an entity, an imported object or a block leaf is to be shown as selected, from
 * the selection lists of the document. The free functions compute the answer from scratch; the two
 * caches keep the last result for callers that ask many times in a row. The set cache tests a hash
 * of the selection and the change counters of geometry and blocks on each call, while the leaf
 * cache compares nothing but the instance id.
 */
#include "core/document/viewport_selection.h"

#include <algorithm>
#include <array>

#include "core/document/document.h"

namespace ov {
namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    return (h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2))) * 0x100000001b3ull;
}

// Bounds the walk up the parents, so that it ends even if they form a loop.
constexpr std::size_t kMaxOwnerWalk = 256;

}  // namespace

// Depends on order: the same ids in another order give another hash. The sizes and the constants
// between the lists mark where each one ends, so an id that moves from one list to the next
// changes what is fed in.
std::uint64_t hashViewportSelection(const Document& document) {
    std::uint64_t h = 0x14650fb0739d0383ull;
    h = mix(h, document.selectedEntities.size());
    for (const std::uint64_t id : document.selectedEntities) h = mix(h, id);
    h = mix(h, 0xa5a5a5a5a5a5a5a5ull);
    h = mix(h, document.selectedBlockInstances.size());
    for (const std::uint64_t id : document.selectedBlockInstances) h = mix(h, id);
    h = mix(h, 0x5a5a5a5a5a5a5a5aull);
    h = mix(h, document.selectedImported.size());
    for (const DwgSemanticSelectionRef& r : document.selectedImported) {
        h = mix(h, r.semanticId);
        h = mix(h, r.instanceKey);
        h = mix(h, r.selectionKey);
    }
    return h;
}

std::unordered_set<std::uint64_t> viewportSelectedEntities(const Document& document) {
    std::unordered_set<std::uint64_t> set;
    set.reserve(document.selectedEntities.size());
    for (const std::uint64_t id : document.selectedEntities)
        if (document.geometry.exists(id)) set.insert(id);
    return set;
}

bool entitySelectedForViewport(const Document& document, std::uint64_t entityId) {
    const auto& list = document.selectedEntities;
    return std::find(list.begin(), list.end(), entityId) != list.end();
}

// A nonzero outer key can match by itself. Otherwise a nonzero path key decides alone, and the
// semantic id counts only when both the path key and the stored instance key are 0.
bool semanticSelectedForViewport(const Document& document, std::uint64_t semanticId, std::uint64_t pathKey,
                                 std::uint64_t outerKey) {
    for (const DwgSemanticSelectionRef& r : document.selectedImported) {
        if (outerKey != 0 && r.selectionKey == outerKey) return true;
        if (pathKey != 0 ? r.instanceKey == pathKey : r.instanceKey == 0 && r.semanticId == semanticId) return true;
    }
    return false;
}

bool resolvedLeafSelectedForViewport(const Document& document, const BlockManager::ResolvedLeaf& leaf) {
    const BlockManager& blocks = document.blocks;
    if (!document.selectedBlockInstances.empty() && leaf.instanceId != 0) {
        // The owner chain, once: the owning instance and its parents, 256 ids at most.
        std::array<std::uint64_t, kMaxOwnerWalk> chain{};
        std::size_t n = 0;
        for (std::uint64_t id = leaf.instanceId; id != 0 && n < kMaxOwnerWalk;) {
            // Stored before the lookup, so an id whose instance is gone can still match.
            chain[n++] = id;
            const BlockInstance* inst = blocks.instance(id);
            if (!inst) break;
            id = inst->parent;
        }
        for (const std::uint64_t selected : document.selectedBlockInstances)
            if (selected != 0 && std::find(chain.begin(), chain.begin() + n, selected) != chain.begin() + n)
                return true;
    }
    // The second way to be selected: the leaf belongs to the innermost instance under edit, its
    // entity is selected, and the definition lists that entity as a direct component.
    if (document.blockEditStack.empty()) return false;
    const std::uint64_t edited = document.blockEditStack.back();
    if (edited == 0 || edited != leaf.instanceId || !entitySelectedForViewport(document, leaf.entityId)) return false;
    const BlockInstance* inst = blocks.instance(edited);
    const BlockDefinition* def = inst ? blocks.definition(inst->definitionId) : nullptr;
    if (!def) return false;
    return std::any_of(def->components.begin(), def->components.end(), [&](const BlockComponent& c) {
        return c.kind == BlockComponent::kEntity && c.entityId == leaf.entityId;
    });
}

const std::unordered_set<std::uint64_t>& ViewportSelectionCache::selected(const Document& document) {
    const std::uint64_t hash = hashSelection(document);
    const GeometryStore& g = document.geometry;
    const BlockManager& b = document.blocks;
    // The counters matter besides the hash, because erasing a selected entity changes the set
    // while the list of ids stays the same. The returned reference shows new contents after a
    // later refill.
    if (!valid || hash != selectionHash || g.revision != geometryRevision || b.serial != blockSerial ||
        g.mutationStamp != geometryStamp || b.mutationStamp != blockStamp) {
        selectedSet = viewportSelectedEntities(document);
        selectionHash = hash;
        geometryRevision = g.revision;
        blockSerial = b.serial;
        geometryStamp = g.mutationStamp;
        blockStamp = b.mutationStamp;
        valid = true;
    }
    return selectedSet;
}

bool ResolvedLeafViewportStateCache::selected(const BlockManager::ResolvedLeaf& leaf) {
    if (!document) return false;
    // During a block edit two leaves of one instance can differ, so an answer stored per instance
    // would be wrong for one of them.
    if (blockEditInstance != 0) return resolvedLeafSelectedForViewport(*document, leaf);
    if (selectedValid && selectedKey == leaf.instanceId) return selectedValue;
    selectedValue = resolvedLeafSelectedForViewport(*document, leaf);
    selectedKey = leaf.instanceId;
    selectedValid = true;
    return selectedValue;
}

// Remembers one instance, which pays off when leaves of the same instance arrive together.
bool ResolvedLeafViewportStateCache::effectivelyLocked(std::uint64_t instanceId) {
    if (!document) return false;
    if (lockedValid && lockedKey == instanceId) return lockedValue;
    lockedValue = document->blocks.instanceEffectivelyLocked(instanceId);
    lockedKey = instanceId;
    lockedValid = true;
    return lockedValue;
}

}  // namespace ov
