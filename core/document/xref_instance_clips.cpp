/*
 * Lets callers work on a whole document where the underlying functions want its block manager,
 * registry and asset id. The owning registry is held weakly, so the clip functions lock it first
 * and keep it alive for the length of the call; when it is gone, they pass a null pointer on.
 */
#include "core/document/xref_instance_clips.h"

#include <memory>

#include "core/document/document.h"
#include "core/drawing/xref_domain.h"

namespace ov {

bool blockInstanceIsExternalReference(const Document& document, std::uint64_t instanceId) {
    return blockInstanceIsExternalReference(document.blocks, instanceId);
}

XrefEditClip defaultXrefEditClip(const Document& document, std::uint64_t instanceId) {
    return defaultXrefEditClip(document.blocks, instanceId);
}

// Replaces the whole selection: entities and imported objects are cleared even when no placement
// qualifies, and the result is then 0. The edit stack and the isolation state narrow down which
// placements count.
std::uint64_t selectAllXrefPlacements(Document& document) {
    std::vector<std::uint64_t> ids = selectableXrefPlacements(
        document.blocks, document.blockEditStack, document.isolationActive, document.isolatedBlockInstances);
    document.selectedEntities.clear();
    document.selectedImported.clear();
    document.selectedBlockInstances = std::move(ids);
    return document.selectedBlockInstances.size();
}

bool storeXrefInstanceClipLocal(Document& document, std::uint64_t instanceId, bool enabled, bool inverted,
                                std::span<const Vec2> points) {
    const std::shared_ptr<XrefRegistry> registry = document.xrefOwnerRegistry.lock();
    return storeXrefInstanceClipLocal(document.blocks, registry.get(), document.xrefAssetId, instanceId, enabled,
                                      inverted, points);
}

bool setXrefInstanceClipEnabled(Document& document, std::uint64_t instanceId, bool enabled) {
    const std::shared_ptr<XrefRegistry> registry = document.xrefOwnerRegistry.lock();
    return setXrefInstanceClipEnabled(document.blocks, registry.get(), document.xrefAssetId, instanceId, enabled);
}

bool toggleXrefInstanceClipInverted(Document& document, std::uint64_t instanceId) {
    const std::shared_ptr<XrefRegistry> registry = document.xrefOwnerRegistry.lock();
    return toggleXrefInstanceClipInverted(document.blocks, registry.get(), document.xrefAssetId, instanceId);
}

}  // namespace ov
