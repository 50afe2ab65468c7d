#pragma once
// Clips of external-reference instances and the selection of every reference placement. A reference is a block instance
// of a definition marked as an external reference; while its document belongs to a reference registry, the instance's
// clip is also kept on the registry's placement edge of that INSERT, because drawing, picking and export of referenced
// drawings read clips from the edges. These functions keep the two in step. The document-level forms live with the
// document model.

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

class BlockManager;
class XrefRegistry;

// A clip outline in world space for one instance.
struct XrefEditClip {
    std::uint64_t instanceId = 0;
    bool valid = false;
    bool inverted = false;
    std::vector<Vec2> polygon;
    Aabb2 bounds;
};

bool blockInstanceIsExternalReference(const BlockManager& blocks, std::uint64_t instanceId);
// The instance's definition bounds in world space; not valid when the bounds are unknown or empty.
XrefEditClip defaultXrefEditClip(const BlockManager& blocks, std::uint64_t instanceId);
// Valid only when both sides exceed 1e-12.
XrefEditClip rectangularXrefEditClip(std::uint64_t instanceId, Vec2 cornerA, Vec2 cornerB);

// The reference instances that select-all picks, in the manager's order: inside a block edit the direct children of the
// innermost edited instance, otherwise every instance that isolation (when active) admits.
std::vector<std::uint64_t> selectableXrefPlacements(const BlockManager& blocks,
                                                    std::span<const std::uint64_t> blockEditStack, bool isolationActive,
                                                    std::span<const std::uint64_t> isolatedInstances);

// `registry` is the locked host registry of the document, or null when it has none or it expired; then the clip lives
// on the instance only. With a registry the instance needs a placement edge of parent `assetId` carrying its source
// handle. False and unchanged on any refusal.
bool storeXrefInstanceClipLocal(BlockManager& blocks, XrefRegistry* registry, std::uint64_t assetId,
                                std::uint64_t instanceId, bool enabled, bool inverted, std::span<const Vec2> points);
bool setXrefInstanceClipEnabled(BlockManager& blocks, XrefRegistry* registry, std::uint64_t assetId,
                                std::uint64_t instanceId, bool enabled);
bool toggleXrefInstanceClipInverted(BlockManager& blocks, XrefRegistry* registry, std::uint64_t assetId,
                                    std::uint64_t instanceId);

}  // namespace ov
