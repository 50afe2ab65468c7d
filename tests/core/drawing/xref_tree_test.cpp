/*
 * Checks the tree of external references: adding nodes, refusing references that lead back to an
 * ancestor, rewriting recorded paths, selecting nodes by extent and restoring a saved list. Nodes
 * refer to each other by id through parentId and children, with 0 for no parent and also for a
 * refused add. Additions and restores share the counter nextId, so a restore has to leave it past
 * the ids it installs.
 */
#include "core/drawing/xref_tree.h"

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

namespace ov {
namespace {

namespace fs = std::filesystem;
// The counter has no value after this one: adding 1 wraps to 0, which cannot name a node.
constexpr std::uint32_t kMaxId = std::numeric_limits<std::uint32_t>::max();

Aabb2 box(double x0, double y0, double x1, double y1) { return {x0, y0, x1, y1}; }

// Uses one text for both the recorded and the resolved path. The node is enabled, so whether it is
// loaded depends on the status alone.
std::uint32_t addFile(XrefTree& t, std::uint32_t parent, const fs::path& path,
                      XrefNodeStatus status = XrefNodeStatus::Resolved) {
    return t.addResolved(parent, path.generic_string(), path, status, false, Aabb2{}, "REF", "1A", 0, {}, true, {});
}

// The result points into t.nodes, so the tests look a node up again after adding instead of
// keeping the pointer.
const XrefNode* node(const XrefTree& t, std::uint32_t id) {
    for (const XrefNode& n : t.nodes)
        if (n.id == id) return &n;
    return nullptr;
}

XrefPlacement placement(std::string handle) {
    XrefPlacement p;
    p.sourceHandle = std::move(handle);
    return p;
}

// Only the recorded path is set, for example "n2.dwg" for id 2; the resolved path stays empty.
// Parent and child links are taken as given, so tests can build inconsistent lists.
XrefNode restoredNode(std::uint32_t id, std::uint32_t parent, std::vector<std::uint32_t> children = {}) {
    XrefNode n;
    n.id = id;
    n.parentId = parent;
    n.children = std::move(children);
    n.recordedPath = "n" + std::to_string(id) + ".dwg";
    return n;
}

TEST(XrefTreeTest, AddBuildsNodesWithDerivedFields) {
    XrefTree t;
    const std::uint32_t a = addFile(t, 0, "/p/a.dwg");
    const std::uint32_t b = t.addResolved(a, "b.dwg", "/p/b.dwg", XrefNodeStatus::Resolved, true, box(0, 0, 1, 1), "B",
                                          "2F", 7, {"x"}, false, {});
    // The short form records text and extent only: no resolved path and status None, hence not
    // loaded although enabled.
    const std::uint32_t c = t.add(a, "c.dwg", box(0, 0, 2, 2));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(t.nextId, 4u);
    EXPECT_EQ(node(t, a)->children, (std::vector<std::uint32_t>{b, c}));
    EXPECT_TRUE(node(t, a)->loaded);
    const XrefNode& nb = *node(t, b);
    EXPECT_FALSE(nb.loaded);  // resolved but not enabled
    EXPECT_TRUE(nb.overlay);
    EXPECT_EQ(nb.useCount, 7u);
    EXPECT_EQ(nb.insertHandles, (std::vector<std::string>{"x"}));
    EXPECT_EQ(nb.reserved, 0u);
    const XrefNode& nc = *node(t, c);
    EXPECT_EQ(nc.status, XrefNodeStatus::None);
    EXPECT_TRUE(nc.enabled);
    EXPECT_FALSE(nc.loaded);
    EXPECT_TRUE(nc.path.empty());
    EXPECT_EQ(nc.recordedPath, "c.dwg");
}

TEST(XrefTreeTest, PlacementsDecideUseCountAndHandles) {
    XrefTree t;
    // With placements present, the passed count 7 and the handle list are ignored. All three
    // placements count as uses, but the one with an empty handle adds nothing to the handles.
    const std::uint32_t id = t.addResolved(0, "a.dwg", {}, XrefNodeStatus::Resolved, false, {}, "A", "", 7, {"ignored"},
                                           true, {placement("10"), placement(""), placement("12")});
    const XrefNode& n = *node(t, id);
    EXPECT_EQ(n.useCount, 3u);
    EXPECT_EQ(n.insertHandles, (std::vector<std::string>{"10", "12"}));
}

TEST(XrefTreeTest, ReferencesBackIntoTheAncestryAreRefused) {
    XrefTree t;
    const std::uint32_t top = addFile(t, 0, "/p/a.dwg");
    const std::uint32_t mid = addFile(t, top, "/p/b.dwg");
    const std::uint32_t sibling = addFile(t, top, "/p/c.dwg");
    // A full copy, so that the refused adds can be shown to leave the node count, the next id and
    // the children unchanged.
    const XrefTree before = t;

    // Parent and grandparent, also through spellings that normalise to the same text.
    EXPECT_EQ(addFile(t, mid, "/p/b.dwg"), 0u);
    EXPECT_EQ(addFile(t, mid, "/p/x/../a.dwg"), 0u);
    // Here the resolved path is empty, so the recorded text alone has to reveal the ancestor.
    EXPECT_EQ(t.addResolved(mid, "/p/./a.dwg", {}, XrefNodeStatus::Missing, false, {}, "", "", 0, {}, true, {}), 0u);
    // Backslashes are normalised too, so this text names the same file as the top node.
    EXPECT_TRUE(t.wouldCycle(mid, "\\p\\a.dwg"));
    EXPECT_EQ(t.nodes.size(), before.nodes.size());
    EXPECT_EQ(t.nextId, before.nextId);
    EXPECT_EQ(node(t, mid)->children, node(before, mid)->children);

    // A sibling's file is not an ancestor; a cycle marker is always recorded.
    EXPECT_FALSE(t.wouldCycle(mid, "/p/c.dwg"));
    EXPECT_NE(addFile(t, mid, "/p/c.dwg"), 0u);
    // The same path was refused above; the Cycle status lets it in so that the tree can show where
    // the loop was cut.
    const std::uint32_t marker = addFile(t, mid, "/p/a.dwg", XrefNodeStatus::Cycle);
    ASSERT_NE(marker, 0u);
    EXPECT_EQ(node(t, marker)->status, XrefNodeStatus::Cycle);
    EXPECT_NE(sibling, 0u);
}

TEST(XrefTreeTest, EmptyNameUnderAParentWithoutPathsIsRefused) {
    XrefTree t;
    const std::uint32_t blank = t.add(0, "", {});
    ASSERT_NE(blank, 0u);
    // Child and parent would have the same empty text, which counts as a reference back to the
    // parent. At the top level there is no ancestor to match.
    EXPECT_EQ(t.add(blank, "", {}), 0u);
    EXPECT_NE(t.add(blank, "x.dwg", {}), 0u);
}

TEST(XrefTreeTest, AbsentParentKeepsItsIdAndChangesNoChildren) {
    XrefTree t;
    const std::uint32_t a = addFile(t, 0, "/p/a.dwg");
    // Adding tolerates a parent id that is not in the tree, whereas restore refuses a list with
    // one.
    const std::uint32_t orphan = addFile(t, 42, "/p/b.dwg");
    ASSERT_NE(orphan, 0u);
    EXPECT_EQ(node(t, orphan)->parentId, 42u);
    EXPECT_TRUE(node(t, a)->children.empty());
}

TEST(XrefTreeTest, WouldCycleEndsOnLoopingParentLinks) {
    XrefTree t;
    // Restore checks that parents exist, not that the links end, so 1 -> 2 -> 1 gets in. The walk
    // up must therefore stop by itself.
    ASSERT_TRUE(t.restore({restoredNode(1, 2), restoredNode(2, 1)}));
    EXPECT_FALSE(t.wouldCycle(1, "/elsewhere.dwg"));
    // Going up from 1 reaches node 2, whose recorded text matches before the loop closes.
    EXPECT_TRUE(t.wouldCycle(1, "n2.dwg"));
}

TEST(XrefTreeTest, MakePathsRelativeAnchorsAtTheReferencingDrawing) {
    XrefTree t;
    const std::uint32_t top = addFile(t, 0, "/p/x/a.dwg");
    const std::uint32_t child = addFile(t, top, "/p/x/b/c.dwg");
    const std::uint32_t outside = addFile(t, 0, "/q/d.dwg");
    const std::uint32_t relativePath = addFile(t, 0, "rel/e.dwg");
    const std::uint32_t missing = addFile(t, 0, "/p/m.dwg", XrefNodeStatus::Missing);
    const std::uint32_t noPath =
        t.addResolved(0, "keep.dwg", {}, XrefNodeStatus::Resolved, false, {}, "", "", 0, {}, true, {});
    const std::uint32_t childOfPathless = addFile(t, noPath, "/p/z.dwg");

    // Top-level nodes are measured from the given folder, nested ones from the folder of their
    // parent's file: c.dwg becomes "b/c.dwg" from /p/x, not "x/b/c.dwg".
    t.makePathsRelative("/p");
    EXPECT_EQ(node(t, top)->recordedPath, "x/a.dwg");
    EXPECT_EQ(node(t, child)->recordedPath, "b/c.dwg");
    EXPECT_EQ(node(t, outside)->recordedPath, "../q/d.dwg");
    // Relative path against an absolute anchor: no relative form, the path's own text stays.
    EXPECT_EQ(node(t, relativePath)->recordedPath, "rel/e.dwg");
    // A missing file keeps its recorded text; made relative it would have read "m.dwg".
    EXPECT_EQ(node(t, missing)->recordedPath, "/p/m.dwg");
    EXPECT_EQ(node(t, noPath)->recordedPath, "keep.dwg");
    // The parent has no path and so offers no folder to measure from; the given folder does not
    // step in for it.
    EXPECT_EQ(node(t, childOfPathless)->recordedPath, "/p/z.dwg");
    // Only the recorded text is rewritten; the resolved path stays absolute.
    EXPECT_EQ(node(t, top)->path, fs::path("/p/x/a.dwg"));
}

TEST(XrefTreeTest, ActiveListsUnknownExtentsAndThoseMeetingTheQuery) {
    XrefTree t;
    const std::uint32_t unknown = t.add(0, "u.dwg", Aabb2{});
    const std::uint32_t left = t.add(0, "l.dwg", box(0, 0, 10, 10));
    const std::uint32_t right = t.add(0, "r.dwg", box(20, 0, 30, 10));
    // A node of unknown extent cannot be ruled out, so it is listed even for an empty query, which
    // meets no known box.
    EXPECT_EQ(t.active(Aabb2{}), (std::vector<std::uint32_t>{unknown}));
    EXPECT_EQ(t.active(box(10, 10, 12, 12)), (std::vector<std::uint32_t>{unknown, left}));  // touching counts
    EXPECT_EQ(t.active(box(-100, -100, 100, 100)), (std::vector<std::uint32_t>{unknown, left, right}));
}

TEST(XrefTreeTest, RestoreRefusesBrokenListsAndKeepsTheTree) {
    XrefTree t;
    addFile(t, 0, "/p/a.dwg");
    addFile(t, 1, "/p/b.dwg");
    // Each list breaks one rule. In the last, the next id would be kMaxId + 1, which wraps to 0.
    const std::vector<std::vector<XrefNode>> broken = {
        {restoredNode(5, 9)},                           // absent parent
        {restoredNode(0, 0)},                           // zero id
        {restoredNode(3, 0), restoredNode(3, 0)},       // repeated id
        {restoredNode(3, 0, {4})},                      // absent child
        {restoredNode(3, 0), restoredNode(kMaxId, 3)},  // no id left to issue
    };
    // One tree serves all the lists, so a refusal that changed anything would also show in the
    // rounds after it.
    for (const std::vector<XrefNode>& list : broken) {
        EXPECT_FALSE(t.restore(list));
        ASSERT_EQ(t.nodes.size(), 2u);
        EXPECT_EQ(t.nodes[0].recordedPath, "/p/a.dwg");
        EXPECT_EQ(t.nodes[1].parentId, 1u);
        EXPECT_EQ(t.nextId, 3u);
    }
}

TEST(XrefTreeTest, RestoreInstallsNodesAndContinuesPastTheLargestId) {
    XrefTree t;
    // The count and handles set here disagree with the placements on purpose: restoring derives
    // both from the placements again, giving 2 uses and the one non-empty handle.
    XrefNode withPlacements = restoredNode(10, 3);
    withPlacements.useCount = 99;
    withPlacements.insertHandles = {"stale"};
    withPlacements.placements = {placement("A1"), placement("")};
    withPlacements.reserved = 0xABCDEF;
    XrefNode plain = restoredNode(3, 0, {10});
    plain.useCount = 4;
    plain.insertHandles = {"k"};
    ASSERT_TRUE(t.restore({plain, withPlacements}));
    // The largest installed id is 10, whatever its position in the list, so the counter continues
    // at 11.
    EXPECT_EQ(t.nextId, 11u);
    EXPECT_EQ(node(t, 10)->useCount, 2u);
    EXPECT_EQ(node(t, 10)->insertHandles, (std::vector<std::string>{"A1"}));
    // The reserved value is carried over from the restored node, while addResolved starts it at 0.
    EXPECT_EQ(node(t, 10)->reserved, 0xABCDEFu);
    // Without placements there is nothing to derive from, so the stored count and handles stand.
    EXPECT_EQ(node(t, 3)->useCount, 4u);
    EXPECT_EQ(node(t, 3)->insertHandles, (std::vector<std::string>{"k"}));
    EXPECT_EQ(addFile(t, 0, "/p/new.dwg"), 11u);

    // An empty list is valid: it empties the tree and starts the ids at 1 again.
    ASSERT_TRUE(t.restore({}));
    EXPECT_TRUE(t.nodes.empty());
    EXPECT_EQ(t.nextId, 1u);
}

TEST(XrefTreeTest, ExhaustedCounterNeverHandsOutZeroOrAnIdInUse) {
    XrefTree t;
    // kMaxId - 1 is the largest id a restore can accept, as it leaves exactly one unused value
    // before the wrap.
    ASSERT_TRUE(t.restore({restoredNode(1, 0), restoredNode(kMaxId - 1, 0)}));
    EXPECT_EQ(t.add(0, "a.dwg", {}), kMaxId);
    // After kMaxId the counter wraps; it passes over 0 and the occupied 1, then goes on from 2.
    EXPECT_EQ(t.add(0, "b.dwg", {}), 2u);
    EXPECT_EQ(t.add(0, "c.dwg", {}), 3u);
}

}  // namespace
}  // namespace ov
