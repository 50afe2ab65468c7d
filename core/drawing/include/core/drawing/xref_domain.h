#pragma once
// The referenced drawings of a host document, loaded once each and keyed by stable file identity, and the placement
// graph that says which drawing is placed inside which (asset 0 is the host), where, how often and under which clip.
// The graph refuses placements that would make a drawing contain itself. Every refusal is a result (0, false, null) and
// changes nothing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/types.h"

namespace ov {

struct Document;

// 0 and 1 are the model's own states; any other value is a caller's reason why a drawing is unavailable.
enum class XrefAssetState : std::uint8_t { Unloaded = 0, Loaded = 1 };

struct XrefDocumentAsset {
    std::uint64_t id = 0;
    std::filesystem::path path;  // as last registered
    std::string canonicalPath;
    std::string key;                     // the file key when the file could be examined, else the canonical path
    std::shared_ptr<Document> document;  // null unless Loaded
    std::uint64_t serial = 1;
    XrefAssetState state = XrefAssetState::Unloaded;
};

struct XrefPlacementEdge {
    std::uint64_t id = 0;
    std::uint64_t parentAssetId = 0;  // 0: the host document
    std::uint64_t childAssetId = 0;
    std::filesystem::path path;
    AffineFunction2D transform;  // child drawing into parent drawing
    ClipRegion clip;             // in the child's local space
    Vec2 columnStep;
    Vec2 rowStep;
    std::uint16_t columns = 1;
    std::uint16_t rows = 1;
    bool overlay = false;
    bool visible = true;
    std::uint32_t layerId = 0;
    std::uint32_t color = 0xFFFFFF;
    bool colorByLayer = true;
    bool linetypeByLayer = true;
    std::uint16_t linetype = 0;
    double linetypeScale = 1.0;
    std::uint32_t xrefNodeId = 0;
    std::string sourceHandle;  // handle of the INSERT in the parent drawing
};

class XrefDependencyGraph {
public:
    // The placement id, or 0 for a missing child, a cycle, or a source handle that the parent already uses for another
    // child. Re-adding the same (parent, handle, child) returns the existing id.
    std::uint64_t add(XrefPlacementEdge edge);
    bool erase(std::uint64_t id);
    void clear();
    const XrefPlacementEdge* placement(std::uint64_t id) const;
    XrefPlacementEdge* placement(std::uint64_t id);
    bool setClip(std::uint64_t id, ClipRegion clip);
    const XrefPlacementEdge* placementBySourceHandle(std::uint64_t parentAssetId, std::string_view handle) const;
    std::vector<const XrefPlacementEdge*> placementsFrom(std::uint64_t parentAssetId) const;
    // True when placing child inside parent would close a loop of placements.
    bool wouldCreateCycle(std::uint64_t parentAssetId, std::uint64_t childAssetId) const;

    std::uint64_t nextId = 1;
    std::uint64_t revision = 1;
    std::vector<XrefPlacementEdge> placements;  // insertion order
};

// The box, in the parent's units, covered by every array copy of a child drawing occupying localBounds.
Aabb2 xrefArrayPlacementBounds(const XrefPlacementEdge& edge, const Aabb2& localBounds);

// Always created inside a shared pointer: documents it holds point back to it weakly.
class XrefRegistry : public std::enable_shared_from_this<XrefRegistry> {
public:
    std::uint64_t find(const std::filesystem::path& path) const;
    const XrefDocumentAsset* asset(std::uint64_t id) const;
    XrefDocumentAsset* asset(std::uint64_t id);
    // The asset's document while it is Loaded, else null.
    std::shared_ptr<Document> document(std::uint64_t id) const;
    bool touch(std::uint64_t id);
    // Checks both assets, fills an empty path from the child asset and adds the edge to the graph.
    std::uint64_t addPlacement(XrefPlacementEdge edge);
    bool unload(std::uint64_t id);
    std::uint64_t registerUnavailable(const std::filesystem::path& path, XrefAssetState state);

    // These two also point the document back at this registry and its asset id, so they are defined with the document
    // model (core/document/xref_registry_documents.cpp).
    bool reload(std::uint64_t id, std::shared_ptr<Document> document);
    std::uint64_t registerLoaded(const std::filesystem::path& path, std::shared_ptr<Document> document,
                                 std::uint64_t serial);

    std::uint64_t nextAssetId = 1;
    std::vector<XrefDocumentAsset> assets;  // registration order; never removed
    XrefDependencyGraph graph;

private:
    // The registry halves of registerLoaded and reload.
    std::uint64_t storeLoaded(const std::filesystem::path& path, std::shared_ptr<Document> document,
                              std::uint64_t serial);
    bool storeReload(std::uint64_t id, std::shared_ptr<Document> document);
};

}  // namespace ov
