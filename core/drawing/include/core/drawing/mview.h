#pragma once
// Placed views: another drawing (a linked document) shown inside the host through an affine placement, optionally
// clipped and repeated as an array. The store is held by value in every document; only the reference loader fills it,
// and undo restores it whole.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/types.h"

namespace ov {

struct MViewInstance {
    std::uint64_t id = 0;
    std::uint64_t sourceAsset = 0;  // bound linked-document asset; not kept in revision states
    std::filesystem::path sourcePath;
    AffineFunction2D transform;  // linked document into host
    ClipRegion clip;             // in the linked document's coordinates
    Vec2 columnStep;
    Vec2 rowStep;
    std::uint16_t columns = 1;
    std::uint16_t rows = 1;
    std::uint8_t visible = 1;
    std::uint8_t extraFlag = 0;  // carried from the reference placement unchanged
    std::uint8_t overlay = 0;
    std::uint32_t layerIndex = 0;
    std::uint32_t color = 0xFFFFFF;
    std::uint8_t colorByLayer = 1;
    std::uint8_t linetypeByLayer = 1;
    std::uint16_t linetype = 0;
    double linetypeScale = 1.0;
    std::uint32_t xrefNodeId = 0;
    std::string sourceHandle;
    std::uint64_t sourceSerial = 0;  // the bound asset's serial at binding time
};

class MViewStore {
public:
    // The stored view's id (id 0 takes the next free id); 0 when a given id is already in use.
    std::uint64_t add(MViewInstance view);
    bool erase(std::uint64_t id);
    void clear();
    const MViewInstance* view(std::uint64_t id) const;
    MViewInstance* view(std::uint64_t id);
    // True when the view exists; the revision rises only when the binding changes.
    bool bindSource(std::uint64_t viewId, std::uint64_t assetId, std::uint64_t serial);
    bool setClip(std::uint64_t viewId, bool enabled, bool inverted, std::span<const Vec2> polygon);
    // Replaces every view; false and unchanged for a zero or repeated id.
    bool restore(std::vector<MViewInstance> list);

    std::uint64_t nextId = 1;
    std::uint64_t revision = 1;        // never 0
    std::vector<MViewInstance> views;  // insertion order
};

// Host-space bounds of every array copy of a source box; the empty box for an empty source box.
Aabb2 mviewArrayPlacementBounds(const MViewInstance& view, const Aabb2& sourceBox);

}  // namespace ov
