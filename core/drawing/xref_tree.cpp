/*
 * Holds external reference nodes in a flat list, linked by parent ids and lists of child ids. A
 * new node is compared with its would-be ancestors by canonical path text, gets an unused id and
 * is entered with its parent. Restoring takes over a whole list instead, once its ids and links
 * have been checked. Id 0 stands for no parent and, as a result of adding, for a refusal.
 */
#include "core/drawing/xref_tree.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "core/drawing/xref_identity.h"
#include "core/drawing/xref_path.h"
#include "record_ids.h"

namespace ov {
namespace {

// The resolved path has precedence; a node without one is compared by the path text recorded for
// it.
std::string nodeCanonicalText(const XrefNode& node) {
    return xrefCanonicalText(node.path.empty() ? xrefPathFromUtf8(node.recordedPath) : node.path);
}

// Use count and handles follow from the placements whenever there are any.
void deriveUsesFromPlacements(XrefNode& node) {
    // Without placements the count and handles supplied with the node stand.
    if (node.placements.empty()) return;
    node.useCount = static_cast<std::uint32_t>(node.placements.size());
    node.insertHandles.clear();
    // Placements without a handle still count as uses, so three placements of which one has no
    // handle give a count of 3 and 2 handles.
    for (const XrefPlacement& placement : node.placements)
        if (!placement.sourceHandle.empty()) node.insertHandles.push_back(placement.sourceHandle);
}

}  // namespace

const XrefNode* XrefTree::firstNode(std::uint32_t id) const { return detail::firstWithId(nodes, id); }

// The name serves as the recorded path, so it takes part in the cycle check like any other path.
std::uint32_t XrefTree::add(std::uint32_t parentId, std::string name, const Aabb2& bounds) {
    return addResolved(parentId, std::move(name), {}, XrefNodeStatus::None, false, bounds, {}, {}, 0, {}, true, {});
}

std::uint32_t XrefTree::addResolved(std::uint32_t parentId, std::string recordedPath, std::filesystem::path path,
                                    XrefNodeStatus status, bool overlay, const Aabb2& bounds, std::string blockName,
                                    std::string definitionHandle, std::uint32_t useCount,
                                    std::vector<std::string> insertHandles, bool enabled,
                                    std::vector<XrefPlacement> placements) {
    // A node with status Cycle represents a reference already known to loop; the check would
    // refuse the very node that is to show it.
    if (status != XrefNodeStatus::Cycle) {
        const std::string key =
            path.empty() ? xrefCanonicalText(xrefPathFromUtf8(recordedPath)) : xrefCanonicalText(path);
        if (wouldCycleWithKey(parentId, key)) return 0;
    }
    XrefNode node;
    node.id = detail::takeUnusedId(nextId, [this](std::uint32_t id) { return firstNode(id) != nullptr; });
    node.parentId = parentId;
    node.blockName = std::move(blockName);
    node.definitionHandle = std::move(definitionHandle);
    node.recordedPath = std::move(recordedPath);
    node.path = std::move(path);
    node.bounds = bounds;
    // A resolved node that is disabled does not count as loaded.
    node.loaded = status == XrefNodeStatus::Resolved && enabled;
    node.overlay = overlay;
    node.enabled = enabled;
    node.useCount = useCount;
    node.insertHandles = std::move(insertHandles);
    node.placements = std::move(placements);
    node.status = status;
    deriveUsesFromPlacements(node);
    const std::uint32_t id = node.id;
    nodes.push_back(std::move(node));
    // The parent is looked up after the push, which may have moved the nodes. If no node has that
    // id, the new node keeps it but is listed under nobody.
    if (parentId != 0)
        if (XrefNode* parent = detail::firstWithId(nodes, parentId)) parent->children.push_back(id);
    return id;
}

bool XrefTree::wouldCycle(std::uint32_t parentId, std::string_view pathText) const {
    return wouldCycleWithKey(parentId, xrefCanonicalText(xrefPathFromUtf8(pathText)));
}

// Climbs from the intended parent itself to the top and compares each node's path with the key.
// With A above B, adding A below B checks B, then finds A and reports a cycle.
bool XrefTree::wouldCycleWithKey(std::uint32_t parentId, const std::string& key) const {
    // Parent links may loop in restored data; a walk longer than the tree has nodes has seen them all.
    std::size_t steps = 0;
    for (std::uint32_t id = parentId; id != 0 && steps <= nodes.size(); ++steps) {
        const XrefNode* node = firstNode(id);
        // A parent link that leads nowhere ends the walk as if at the top.
        if (!node) return false;
        if (nodeCanonicalText(*node) == key) return true;
        id = node->parentId;
    }
    return false;
}

// Rewrites the recorded text only and leaves `path` alone. A top-level node is made relative to
// `base`, a nested one to the folder of its parent's file: `/p/b/x` below `/p/a/main` becomes
// `../b/x`. Nodes that are unresolved or have no usable anchor keep their text.
void XrefTree::makePathsRelative(const std::filesystem::path& base) {
    for (XrefNode& node : nodes) {
        if (node.status != XrefNodeStatus::Resolved || node.path.empty()) continue;
        std::filesystem::path anchor;
        if (node.parentId == 0) {
            anchor = base;
        } else {
            const XrefNode* parent = firstNode(node.parentId);
            if (!parent || parent->path.empty()) continue;
            anchor = parent->path.parent_path();
        }
        std::error_code ec;
        const std::filesystem::path canonicalAnchor = std::filesystem::weakly_canonical(anchor, ec);
        if (ec) continue;
        const std::filesystem::path relative = node.path.lexically_relative(canonicalAnchor);
        // The relative form is empty when none can be made, for instance between an absolute and a
        // relative path; the node's path is then recorded as it is.
        node.recordedPath = xrefPathToUtf8(!relative.empty() && !relative.has_root_directory() ? relative : node.path);
    }
}

// A node with empty bounds is listed for every query, since its bounds cannot rule it out.
std::vector<std::uint32_t> XrefTree::active(const Aabb2& query) const {
    std::vector<std::uint32_t> ids;
    for (const XrefNode& node : nodes)
        if (node.bounds.empty() || node.bounds.intersects(query)) ids.push_back(node.id);
    return ids;
}

// Checks the whole list before touching the tree, so a refused list leaves the present nodes and
// id count in place. Ids must be nonzero and unique, and each parent or child link must name a
// node of the list.
bool XrefTree::restore(std::vector<XrefNode> list) {
    std::vector<std::uint32_t> ids;
    ids.reserve(list.size());
    for (const XrefNode& node : list) {
        if (node.id == 0) return false;
        ids.push_back(node.id);
    }
    // The sorted ids serve three ends: equal ones become neighbours, links can be checked by
    // binary search, and the last is the largest.
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return false;
    const auto known = [&ids](std::uint32_t id) { return std::binary_search(ids.begin(), ids.end(), id); };
    for (const XrefNode& node : list) {
        if (node.parentId != 0 && !known(node.parentId)) return false;
        for (std::uint32_t child : node.children)
            if (!known(child)) return false;
    }
    // With the largest id taken no further id could be issued; refuse before anything is replaced.
    if (!ids.empty() && ids.back() == std::numeric_limits<std::uint32_t>::max()) return false;
    // Restored counts and handles are worked out again, so they cannot disagree with the
    // placements they come with.
    for (XrefNode& node : list) deriveUsesFromPlacements(node);
    nodes = std::move(list);
    // Continues above the largest id: 3, 1 and 7 make the next one 8.
    nextId = ids.empty() ? 1 : ids.back() + 1;
    return true;
}

}  // namespace ov
