#pragma once
// The external references a document uses, nested as they were found: one node per referenced drawing, under the node
// of the drawing that references it (parent 0: referenced by the document itself). Held by value in every document.
// Reports by results only; the only file-system use is canonical path text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/types.h"

namespace ov {

enum class XrefNodeStatus : std::uint8_t {
    None = 0,        // added without a resolution
    Resolved = 1,    // resolved to a drawing that was loaded
    Missing = 2,     // no file found for the recorded path
    Cycle = 3,       // leads back into its own ancestry; recorded as a marker
    Invalid = 4,     // empty, ambiguous, or without a file identity
    LoadFailed = 5,  // found but not loaded
};

// One INSERT use of a reference inside its parent, as the resolution recorded it; carried unchanged.
struct XrefPlacement {
    std::string sourceHandle;
    std::uint32_t styleWord = 0;
    std::uint32_t layerIndex = 0;
    std::uint32_t color = 0xFFFFFF;
    bool colorByLayer = true;
    bool linetypeByLayer = true;
    std::uint16_t linetype = 0;
    double linetypeScale = 1.0;
    AffineFunction2D transform;
    std::int32_t columns = 1;
    std::int32_t rows = 1;
    double columnSpacing = 0.0;
    double rowSpacing = 0.0;
    ClipRegion clip;
};

struct XrefNode {
    std::uint32_t id = 0;
    std::uint32_t parentId = 0;
    std::string blockName;
    std::string definitionHandle;
    // UTF-8; relative to the referencing drawing after makePathsRelative.
    std::string recordedPath;
    std::filesystem::path path;  // the resolved file; empty when none
    Aabb2 bounds;
    std::uint64_t reserved = 0;
    std::vector<std::uint32_t> children;  // in the order they were added
    bool loaded = false;
    bool overlay = false;
    bool enabled = true;
    std::uint32_t useCount = 0;
    std::vector<std::string> insertHandles;
    std::vector<XrefPlacement> placements;
    XrefNodeStatus status = XrefNodeStatus::None;
};

class XrefTree {
public:
    // A plain node: recorded path `name`, status None, enabled, nothing else.
    std::uint32_t add(std::uint32_t parentId, std::string name, const Aabb2& bounds);
    // The new id, or 0 when the reference leads back into its parent's ancestry (unless it is recorded with status
    // Cycle).
    std::uint32_t addResolved(std::uint32_t parentId, std::string recordedPath, std::filesystem::path path,
                              XrefNodeStatus status, bool overlay, const Aabb2& bounds, std::string blockName,
                              std::string definitionHandle, std::uint32_t useCount,
                              std::vector<std::string> insertHandles, bool enabled,
                              std::vector<XrefPlacement> placements);
    // True when the drawing named by the text is on the ancestry that starts at parentId.
    bool wouldCycle(std::uint32_t parentId, std::string_view pathText) const;
    // Rewrites the recorded paths of resolved nodes relative to their referencing drawing's folder (`base` for the
    // document's own references).
    void makePathsRelative(const std::filesystem::path& base);
    // Nodes with unknown (empty) bounds, and nodes whose bounds meet a non-empty query.
    std::vector<std::uint32_t> active(const Aabb2& query) const;
    // Replaces every node after validating the list; false and unchanged for a zero, repeated or dangling id, and for a
    // list whose largest id leaves no id to issue.
    bool restore(std::vector<XrefNode> nodes);

    // Plain data, copied with the document; the revision state reads and restores it.
    std::uint32_t nextId = 1;
    std::vector<XrefNode> nodes;

private:
    const XrefNode* firstNode(std::uint32_t id) const;
    bool wouldCycleWithKey(std::uint32_t parentId, const std::string& key) const;
};

}  // namespace ov
