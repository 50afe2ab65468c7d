/*
 * Checks the graph of drawing placements, the bounds of placed arrays, and the registry that joins
 * assets to that graph. Parent 0 stands for the host drawing, and an id of 0 returned from an add
 * or a registration means refusal. The tests pair such refusals with checks that sizes, counters
 * and revisions stayed put. The registry tests first register assets, since addPlacement looks up
 * both ends before handing the edge to the graph.
 */
#include "core/drawing/xref_domain.h"

#include <filesystem>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "core/drawing/xref_identity.h"
#include "test_support/temp_dir.h"

namespace ov {
namespace {

namespace fs = std::filesystem;
// A state that registerUnavailable accepts, whereas it refuses Loaded for the same path.
constexpr auto kUnavailable = static_cast<XrefAssetState>(7);

// Leaves the id unset, so the graph issues the next one. An empty handle is exempt from the
// uniqueness rule, which lets tests add the same parent and child repeatedly.
XrefPlacementEdge edge(std::uint64_t parent, std::uint64_t child, std::string handle = {}) {
    XrefPlacementEdge e;
    e.parentAssetId = parent;
    e.childAssetId = child;
    e.sourceHandle = std::move(handle);
    return e;
}

TEST(XrefDependencyGraphTest, RefusesPlacementsThatCloseALoop) {
    XrefDependencyGraph g;
    EXPECT_EQ(g.add(edge(1, 2)), 1u);
    EXPECT_EQ(g.add(edge(2, 3)), 2u);
    // Taken after the two accepted adds; comparing with it later shows that the refusals did not
    // count as changes.
    const std::uint64_t revision = g.revision;

    EXPECT_EQ(g.add(edge(2, 1)), 0u);  // direct back edge
    EXPECT_EQ(g.add(edge(3, 1)), 0u);  // through 1 -> 2 -> 3
    EXPECT_EQ(g.add(edge(1, 1)), 0u);  // self placement
    EXPECT_EQ(g.add(edge(1, 0)), 0u);  // no child
    EXPECT_EQ(g.placements.size(), 2u);
    EXPECT_EQ(g.revision, revision);
    // The arguments are parent, then child: the answer is yes when the child already reaches the
    // parent, here 1 -> 2 -> 3. An asset under itself counts too, even one like 4 that the graph
    // has not seen.
    EXPECT_TRUE(g.wouldCreateCycle(3, 1));
    EXPECT_TRUE(g.wouldCreateCycle(4, 4));
    EXPECT_FALSE(g.wouldCreateCycle(1, 3));  // a second road down is no loop
    // No road can lead back to the host, because a placement with child 0 is refused.
    EXPECT_FALSE(g.wouldCreateCycle(0, 1));

    // The host places anything, any number of times; a diamond is acyclic.
    EXPECT_NE(g.add(edge(0, 1)), 0u);
    // Asset 3 ends up reachable from the host directly, through 1, and through 1 and 2, which
    // makes 2 + 3 = 5 placements.
    EXPECT_NE(g.add(edge(0, 3)), 0u);
    EXPECT_NE(g.add(edge(1, 3)), 0u);
    EXPECT_EQ(g.placements.size(), 5u);
}

TEST(XrefDependencyGraphTest, CycleSearchCopesWithSharedSubgraphs) {
    XrefDependencyGraph g;
    // A ladder where every asset reaches the next by two roads: visiting each asset once keeps the walk short.
    for (std::uint64_t a = 1; a < 60; ++a) {
        // The 59 steps give 2^59 distinct roads from 1 to 60, so a search that followed each road
        // separately would not finish.
        ASSERT_NE(g.add(edge(a, a + 1)), 0u);
        ASSERT_NE(g.add(edge(a, a + 1, "h" + std::to_string(a))), 0u);
    }
    // The search has to cross the whole ladder from 1 to find 60; the opposite question below ends
    // at once, as 60 places nothing.
    EXPECT_TRUE(g.wouldCreateCycle(60, 1));
    EXPECT_FALSE(g.wouldCreateCycle(1, 60));
    EXPECT_EQ(g.add(edge(60, 1)), 0u);
}

TEST(XrefDependencyGraphTest, SourceHandlesStayUniquePerParent) {
    XrefDependencyGraph g;
    const std::uint64_t first = g.add(edge(0, 1, "2A"));
    ASSERT_NE(first, 0u);
    const std::uint64_t revision = g.revision;
    // Repeating the same parent, handle and child is answered with the existing id and leaves the
    // revision alone. The same handle for a different child is a conflict and gets 0.
    EXPECT_EQ(g.add(edge(0, 1, "2A")), first);
    EXPECT_EQ(g.add(edge(0, 2, "2A")), 0u);
    EXPECT_EQ(g.placements.size(), 1u);
    EXPECT_EQ(g.revision, revision);
    EXPECT_NE(g.add(edge(5, 2, "2A")), 0u);  // another parent may reuse the text

    EXPECT_EQ(g.placementBySourceHandle(0, "2A")->id, first);
    EXPECT_EQ(g.placementBySourceHandle(0, ""), nullptr);
    // Handles are compared with regard to case, and the parent is part of the look-up.
    EXPECT_EQ(g.placementBySourceHandle(0, "2a"), nullptr);
    EXPECT_EQ(g.placementBySourceHandle(7, "2A"), nullptr);
    EXPECT_EQ(g.placementsFrom(0).size(), 1u);
    EXPECT_EQ(g.placementsFrom(5).size(), 1u);
}

TEST(XrefDependencyGraphTest, IdsCountsAndRevisions) {
    XrefDependencyGraph g;
    // An id set by the caller is kept, while array counts of 0 are stored as 1.
    XrefPlacementEdge given = edge(0, 1);
    given.id = 10;
    given.columns = 0;
    given.rows = 0;
    EXPECT_EQ(g.add(given), 10u);
    EXPECT_EQ(g.placement(10)->columns, 1);
    EXPECT_EQ(g.placement(10)->rows, 1);
    // Accepting id 10 moved the counter past it, so the next issued id is 11.
    EXPECT_EQ(g.add(edge(0, 2)), 11u);
    // A given id already in use would make later look-ups ambiguous.
    EXPECT_EQ(g.add(given), 0u);
    // The revision starts at 1 and rises by one for each of the two accepted adds; the refused one
    // adds nothing.
    EXPECT_EQ(g.revision, 3u);

    EXPECT_FALSE(g.erase(99));
    EXPECT_FALSE(g.setClip(99, {}));
    EXPECT_EQ(g.revision, 3u);
    const Vec2 square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_TRUE(g.setClip(11, normalizeClipRegion(true, false, square, 1)));
    EXPECT_EQ(g.placement(11)->clip.points.size(), 4u);
    EXPECT_EQ(g.revision, 4u);
    EXPECT_TRUE(g.erase(10));
    EXPECT_EQ(g.placement(10), nullptr);
    EXPECT_EQ(g.revision, 5u);

    // Clearing a graph that holds something is one more revision, 5 to 6, and restarts the ids at
    // 1.
    g.clear();
    EXPECT_TRUE(g.placements.empty());
    EXPECT_EQ(g.revision, 6u);
    EXPECT_EQ(g.nextId, 1u);
    g.nextId = 9;
    g.clear();  // nothing to remove: revision stays, the count restarts
    EXPECT_EQ(g.revision, 6u);
    EXPECT_EQ(g.nextId, 1u);

    // The revision wraps from its maximum to 1 and so never shows 0.
    g.revision = std::numeric_limits<std::uint64_t>::max();
    g.add(edge(0, 1));
    EXPECT_EQ(g.revision, 1u);
}

TEST(XrefDependencyGraphTest, WrappedIdCounterSkipsZeroAndIdsInUse) {
    XrefDependencyGraph g;
    XrefPlacementEdge last = edge(0, 1);
    last.id = std::numeric_limits<std::uint64_t>::max();
    ASSERT_NE(g.add(edge(0, 2)), 0u);  // id 1
    ASSERT_EQ(g.add(last), last.id);
    g.nextId = last.id;  // as a counter that ran to the end would stand
    // The counter's own value is taken by the last edge, 0 is reserved for refusal and 1 is in
    // use, so the search settles on 2.
    EXPECT_EQ(g.add(edge(0, 3)), 2u);
}

TEST(XrefArrayPlacementBoundsTest, CoversEveryArrayCopy) {
    XrefPlacementEdge e = edge(0, 1);
    e.columns = 3;
    e.rows = 2;
    e.columnStep = {10, 0};
    e.rowStep = {0, 5};
    // The last of 3 columns is shifted by 2 * 10 and the last of 2 rows by 1 * 5, so the unit box
    // grows to 1 + 20 by 1 + 5.
    EXPECT_EQ(xrefArrayPlacementBounds(e, {0, 0, 1, 1}), (Aabb2{0, 0, 21, 6}));
    // Empty contents must stay empty; shifting their corners could otherwise produce a box that
    // looks real.
    EXPECT_TRUE(xrefArrayPlacementBounds(e, Aabb2{}).empty());

    // Negative steps and a turned placement: the hand-computed corners of the outer copies.
    e.transform = {{100, 0}, {0, 2}, {-2, 0}};  // turn a quarter and scale by 2, then move
    // The transform sends (x, y) to (100 - 2y, 2x). The steps are added after it and are not
    // turned or scaled themselves, so the columns still run along x: 98 - 20 = 78.
    e.columnStep = {-10, 0};
    e.rowStep = {0, -5};
    // Local (0,0)-(1,1) maps to x 98..100, y 0..2; copies reach x - 20 and y - 5.
    EXPECT_EQ(xrefArrayPlacementBounds(e, {0, 0, 1, 1}), (Aabb2{78, -5, 100, 2}));
    e.columns = 0;  // reads as one column
    e.rows = 0;
    EXPECT_EQ(xrefArrayPlacementBounds(e, {0, 0, 1, 1}), (Aabb2{98, 0, 100, 2}));
}

TEST(XrefRegistryTest, OneAssetPerFileWhateverThePath) {
    testing::TempDir tree;
    const fs::path a = tree.file("refs/a.dwg");
    const fs::path hard = tree.path() / "refs/a-hard.dwg";
    // Two directory entries for one file: no path resolution can tell that they belong together,
    // only the file key can.
    fs::create_hard_link(a, hard);
    fs::create_symlink(a, tree.path() / "a-link.dwg");
    auto registry = std::make_shared<XrefRegistry>();

    const std::uint64_t id = registry->registerUnavailable(a, XrefAssetState::Unloaded);
    ASSERT_EQ(id, 1u);
    // Registering a known file under another name keeps its id and serial but takes over the new
    // path and state.
    EXPECT_EQ(registry->registerUnavailable(hard, kUnavailable), id);
    EXPECT_EQ(registry->assets.size(), 1u);
    const XrefDocumentAsset& asset = *registry->asset(id);
    EXPECT_EQ(asset.path, hard);
    EXPECT_EQ(asset.canonicalPath, hard.generic_string());
    EXPECT_EQ(asset.key, xrefStableIdentity(a).fileKey);
    EXPECT_EQ(asset.state, kUnavailable);
    EXPECT_EQ(asset.serial, 1u);
    // The look-up goes by identity, so the first name still finds the asset although the stored
    // path is now the hard link.
    for (const fs::path& p : {a, hard, tree.path() / "a-link.dwg", tree.path() / "refs/../refs/./a.dwg"})
        EXPECT_EQ(registry->find(p), id) << p;
    EXPECT_EQ(registry->find(tree.file("refs/other.dwg")), 0u);
}

TEST(XrefRegistryTest, MissingFilesAreKeyedByCanonicalText) {
    testing::TempDir tree;
    // The folder exists but the drawing does not, so there is no file key and the canonical text
    // serves as the key.
    fs::create_directories(tree.path() / "refs");
    auto registry = std::make_shared<XrefRegistry>();
    const fs::path missing = tree.path() / "refs/gone.dwg";
    const std::uint64_t id = registry->registerUnavailable(missing, kUnavailable);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(registry->asset(id)->key, missing.generic_string());
    // The folder x does not exist either; the segment is removed from the text, which gives the
    // same key.
    EXPECT_EQ(registry->registerUnavailable(tree.path() / "refs/x/../gone.dwg", XrefAssetState::Unloaded), id);
    EXPECT_EQ(registry->find(tree.path() / "./refs/gone.dwg"), id);
    EXPECT_EQ(registry->asset(id)->state, XrefAssetState::Unloaded);
}

TEST(XrefRegistryTest, RefusalsChangeNothing) {
    auto registry = std::make_shared<XrefRegistry>();
    EXPECT_EQ(registry->registerUnavailable({}, XrefAssetState::Unloaded), 0u);
    // Loaded is refused even with a usable path, and the refusal must not use up an asset id.
    EXPECT_EQ(registry->registerUnavailable("/orv-nowhere/a.dwg", XrefAssetState::Loaded), 0u);
    EXPECT_TRUE(registry->assets.empty());
    EXPECT_EQ(registry->nextAssetId, 1u);
    EXPECT_EQ(registry->find({}), 0u);
    EXPECT_FALSE(registry->touch(1));
    EXPECT_FALSE(registry->unload(1));
    EXPECT_EQ(registry->document(1), nullptr);
    EXPECT_EQ(registry->addPlacement(edge(0, 1)), 0u);  // no assets at all
}

TEST(XrefRegistryTest, SerialsWrapToOneAndUnloadKeepsTheAsset) {
    auto registry = std::make_shared<XrefRegistry>();
    const std::uint64_t id = registry->registerUnavailable("/orv-nowhere/a.dwg", kUnavailable);
    registry->asset(id)->serial = std::numeric_limits<std::uint64_t>::max();
    // A serial skips 0 when it wraps, in the same way as the graph's revision.
    EXPECT_TRUE(registry->touch(id));
    EXPECT_EQ(registry->asset(id)->serial, 1u);
    // Unloading counts as a change, so the serial goes from 1 to 2. The entry stays in the
    // registry and can still be found by path.
    EXPECT_TRUE(registry->unload(id));
    EXPECT_EQ(registry->asset(id)->serial, 2u);
    EXPECT_EQ(registry->asset(id)->state, XrefAssetState::Unloaded);
    EXPECT_EQ(registry->document(id), nullptr);
    EXPECT_EQ(registry->find("/orv-nowhere/a.dwg"), id);
    // Registering as unavailable again keeps the serial.
    EXPECT_EQ(registry->registerUnavailable("/orv-nowhere/a.dwg", kUnavailable), id);
    EXPECT_EQ(registry->asset(id)->serial, 2u);
}

TEST(XrefRegistryTest, AddPlacementChecksAssetsAndFillsThePath) {
    auto registry = std::make_shared<XrefRegistry>();
    const std::uint64_t a = registry->registerUnavailable("/orv-nowhere/a.dwg", kUnavailable);
    const std::uint64_t b = registry->registerUnavailable("/orv-nowhere/b.dwg", kUnavailable);
    // Both ends must be registered, except that parent 0 needs no asset because it is the host.
    EXPECT_EQ(registry->addPlacement(edge(0, 9)), 0u);  // unknown child
    EXPECT_EQ(registry->addPlacement(edge(9, a)), 0u);  // unknown parent
    const std::uint64_t p = registry->addPlacement(edge(0, a, "1F"));
    ASSERT_NE(p, 0u);
    // An edge without a path receives the path of its child's asset; one that brings its own, as
    // below, keeps it.
    EXPECT_EQ(registry->graph.placement(p)->path, fs::path("/orv-nowhere/a.dwg"));
    XrefPlacementEdge own = edge(a, b);
    own.path = "given.dwg";
    const std::uint64_t q = registry->addPlacement(own);
    EXPECT_EQ(registry->graph.placement(q)->path, fs::path("given.dwg"));
    // Both assets are known here, so the refusal comes from the graph, which already holds a -> b.
    EXPECT_EQ(registry->addPlacement(edge(b, a)), 0u);  // cycle through the graph
    EXPECT_EQ(registry->graph.placements.size(), 2u);
}

}  // namespace
}  // namespace ov
