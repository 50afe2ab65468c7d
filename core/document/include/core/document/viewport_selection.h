#pragma once
// Whether one drawn item belongs to the document's selection, asked per item while a frame is painted:
// native entities through a set kept from frame to frame, block leaves through a cache of the last answer
// per owning instance (with the effective lock of that instance), imported primitives by their keys. The
// painters and the scene renderer each own their caches; one thread at a time.

#include <cstdint>
#include <unordered_set>

#include "core/drawing/block_manager.h"

namespace ov {

struct Document;

// Order-dependent hash of the three selection lists.
std::uint64_t hashViewportSelection(const Document& document);

// The selected native entity ids that are live.
std::unordered_set<std::uint64_t> viewportSelectedEntities(const Document& document);

bool entitySelectedForViewport(const Document& document, std::uint64_t entityId);

// True when the imported primitive with these keys belongs to a selected imported object: the same outermost
// block-reference occurrence, the same occurrence path, or (placed directly) the same source entity.
bool semanticSelectedForViewport(const Document& document, std::uint64_t semanticId, std::uint64_t pathKey,
                                 std::uint64_t outerKey);

// A leaf is selected when its owning instance or one of the instances above it (256 at most) is selected;
// while a block is edited in place, a leaf of the edited instance is selected with its entity.
bool resolvedLeafSelectedForViewport(const Document& document, const BlockManager::ResolvedLeaf& leaf);

struct ViewportSelectionCache {
    bool valid = false;
    std::uint64_t selectionHash = 0;
    std::uint64_t geometryRevision = 0;
    std::uint64_t blockSerial = 0;
    // Mutation stamps of the store and the manager: revisions repeat between documents, stamps do not.
    std::uint64_t geometryStamp = 0;
    std::uint64_t blockStamp = 0;
    std::unordered_set<std::uint64_t> selectedSet;

    static std::uint64_t hashSelection(const Document& document) { return hashViewportSelection(document); }

    // The selected live entity ids, rebuilt only when the selection, the geometry or the blocks changed; valid
    // until the next call.
    const std::unordered_set<std::uint64_t>& selected(const Document& document);
};

// Lives for one painting pass over one document.
struct ResolvedLeafViewportStateCache {
    const Document* document = nullptr;
    std::uint64_t blockEditInstance = 0;  // innermost block edited in place when the pass began; 0 when none
    std::uint64_t selectedKey = 0;
    std::uint64_t lockedKey = 0;
    bool selectedValid = false;
    bool lockedValid = false;
    bool selectedValue = false;
    bool lockedValue = false;

    ResolvedLeafViewportStateCache() = default;
    ResolvedLeafViewportStateCache(const Document& painted, std::uint64_t editedInstance)
        : document(&painted), blockEditInstance(editedInstance) {}

    bool selected(const BlockManager::ResolvedLeaf& leaf);
    bool effectivelyLocked(std::uint64_t instanceId);
};

}  // namespace ov
