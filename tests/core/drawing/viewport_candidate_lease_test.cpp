// Viewport candidate leases: reuse without querying the source, refills on pans beyond the padded box and
// on edits, edge contact, invalid views, and root block instances with and without bounds.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/drawing/block_manager.h"
#include "core/drawing/viewport_candidate_lease.h"
#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

std::vector<std::uint64_t> idsOf(std::span<const ViewportCandidate> list) {
    std::vector<std::uint64_t> out;
    for (const ViewportCandidate& c : list) out.push_back(c.id);
    return out;
}

std::vector<std::uint64_t> rootsOf(std::span<const BlockViewportCandidate> list) {
    std::vector<std::uint64_t> out;
    for (const BlockViewportCandidate& c : list) out.push_back(c.instanceId);
    return out;
}

class EntityLeaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 10; ++i) ids.push_back(store.addLine({i * 10.0, 0}, {i * 10.0 + 5, 5}, {}));
    }
    GeometryStore store;
    std::vector<std::uint64_t> ids;
    ViewportCandidateLease lease;
};

TEST_F(EntityLeaseTest, RepeatedViewReusesWithoutQueryingTheStore) {
    const Aabb2 view{0, 0, 25, 5};
    const auto first = idsOf(lease.visibleCandidates(store, view));
    EXPECT_EQ(first, (std::vector<std::uint64_t>{ids[0], ids[1], ids[2]}));
    const SpatialIndexStats before = store.spatialIndexStats();
    const auto again = idsOf(lease.visibleCandidates(store, view));
    EXPECT_EQ(again, first);
    EXPECT_EQ(lease.refills, 1u);
    EXPECT_EQ(lease.reuses, 1u);
    EXPECT_EQ(lease.visibleRebuilds, 1u);
    EXPECT_EQ(store.spatialIndexStats().queries, before.queries);  // the store was not asked again

    // Padded box: 25 * 0.2 = 5 on each side in X, 1 in Y.
    EXPECT_EQ(lease.paddedView, (Aabb2{-5, -1, 30, 6}));
}

TEST_F(EntityLeaseTest, SmallPansRefilterLargePansAndEditsRefill) {
    lease.visibleCandidates(store, {0, 0, 25, 5});
    // Inside the padded box: refiltered, not queried.
    EXPECT_EQ(idsOf(lease.visibleCandidates(store, {4, 0, 29, 5})),
              (std::vector<std::uint64_t>{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(lease.refills, 1u);
    EXPECT_EQ(lease.visibleRebuilds, 2u);
    // Beyond it.
    EXPECT_EQ(idsOf(lease.visibleCandidates(store, {31, 0, 56, 5})),
              (std::vector<std::uint64_t>{ids[3], ids[4], ids[5]}));
    EXPECT_EQ(lease.refills, 2u);
    // Any edit of the store.
    store.addLine({32, 1}, {33, 2}, {});
    EXPECT_EQ(lease.visibleCandidates(store, {31, 0, 56, 5}).size(), 4u);
    EXPECT_EQ(lease.refills, 3u);
}

TEST_F(EntityLeaseTest, AViewEveryCandidateMeetsAndNarrowerViewsInsideItKeepTheirOwnLists) {
    const Aabb2 whole{-10, -10, 110, 20};
    const std::span<const ViewportCandidate> all = lease.visibleCandidates(store, whole);
    EXPECT_EQ(idsOf(all), ids);
    // A narrower view inside the padded box reuses the candidates and lists only what it meets; the whole
    // view then answers all of them again, and its list stays what it was while the narrow one is asked for.
    EXPECT_EQ(idsOf(lease.visibleCandidates(store, {0, 0, 25, 5})),
              (std::vector<std::uint64_t>{ids[0], ids[1], ids[2]}));
    const std::span<const ViewportCandidate> again = lease.visibleCandidates(store, whole);
    EXPECT_EQ(idsOf(again), ids);
    EXPECT_EQ(lease.visibleCandidates(store, {30, 0, 31, 1}).size(), 1u);
    EXPECT_EQ(idsOf(again), ids);
    EXPECT_EQ(lease.refills, 1u);
    // After an edit the whole view is filled anew, the erased entity gone.
    store.erase(ids[4]);
    std::vector<std::uint64_t> left = ids;
    left.erase(left.begin() + 4);
    EXPECT_EQ(idsOf(lease.visibleCandidates(store, whole)), left);
    EXPECT_EQ(idsOf(lease.visibleCandidates(store, {35, 0, 45, 5})), (std::vector<std::uint64_t>{ids[3]}));
}

TEST_F(EntityLeaseTest, EdgesDegenerateAndInvalidViews) {
    // Touching the view's edge counts.
    EXPECT_EQ(idsOf(lease.visibleCandidates(store, {15, 5, 18, 9})), (std::vector<std::uint64_t>{ids[1]}));
    // A point view is padded by 1e-9, not 0.
    const std::size_t atPoint = lease.visibleCandidates(store, {12, 2, 12, 2}).size();
    EXPECT_DOUBLE_EQ(lease.paddedView.minX, 12 - 1e-9);
    EXPECT_DOUBLE_EQ(lease.paddedView.maxY, 2 + 1e-9);
    EXPECT_EQ(atPoint, 1u);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Aabb2& bad : {Aabb2{nan, 0, 1, 1}, Aabb2{5, 0, 1, 1}}) {
        EXPECT_TRUE(lease.visibleCandidates(store, bad).empty());
        EXPECT_EQ(lease.store, nullptr);
        EXPECT_TRUE(lease.candidates.empty());
    }
    const std::uint64_t refills = lease.refills;
    lease.visibleCandidates(store, {12, 2, 12, 2});
    EXPECT_EQ(lease.refills, refills + 1);  // refilled from scratch
}

// A list long enough to take its boxes on several threads keeps the store's order and each entity's own box.
TEST(EntityLeaseBulkTest, ManyCandidatesKeepOrderAndTheirOwnBoxes) {
    GeometryStore store;
    std::vector<std::uint64_t> lines;
    for (int i = 0; i < 40000; ++i) {
        const double x = (i % 200) * 3.0, y = (i / 200) * 3.0;
        lines.push_back(store.addLine({x, y}, {x + 1.0 + (i % 7), y + 0.5}, {}));
    }
    ViewportCandidateLease lease;
    const auto list = lease.visibleCandidates(store, Aabb2{-10, -10, 1000, 1000});
    const std::vector<std::uint64_t> expected = store.queryAabb(Aabb2{-10, -10, 1000, 1000});
    ASSERT_EQ(list.size(), expected.size());
    ASSERT_EQ(list.size(), lines.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(list[i].id, expected[i]);
        const Aabb2 box = store.bounds(list[i].id);
        EXPECT_EQ(list[i].bounds.minX, box.minX);
        EXPECT_EQ(list[i].bounds.maxY, box.maxY);
    }
}

// Views of a list long enough to be tested a part at a time on several threads: the candidates each view
// leaves out, wherever they lie in the list, are those the store's own query leaves out.
TEST(EntityLeaseBulkTest, AViewLeavingOutAFewOfAHugeListKeepsTheRest) {
    GeometryStore store;
    for (int i = 0; i < 150000; ++i) {
        // A few from the middle of the list lie far to the right.
        const double x = (i % 1000) * 3.0 + (i >= 70000 && i < 70010 ? 5000.0 : 0.0), y = (i / 1000) * 3.0;
        store.addLine({x, y}, {x + 1.0, y + 0.5}, {});
    }
    ViewportCandidateLease lease;
    std::uint64_t refills = 0;
    for (const Aabb2 view : {Aabb2{-10, -10, 8100, 460}, Aabb2{-10, -10, 3100, 460}, Aabb2{-10, -10, 3100, 440}}) {
        SCOPED_TRACE(::testing::Message() << "view to " << view.maxX << ", " << view.maxY);
        const auto list = lease.visibleCandidates(store, view);
        const std::vector<std::uint64_t> expected = store.queryAabb(view);
        ASSERT_EQ(list.size(), expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i].id, expected[i]);
        if (refills == 0) refills = lease.refills;
    }
    EXPECT_EQ(lease.refills, refills);  // the narrower views refiltered the first one's list
}

TEST(EntityLeaseStampTest, AnotherStoreAtTheSameRevisionRefills) {
    GeometryStore a, b;
    a.addLine({0, 0}, {1, 1}, {});
    b.addLine({0, 0}, {1, 1}, {});
    b.addLine({0.5, 0}, {1, 1}, {});
    ViewportCandidateLease lease;
    lease.visibleCandidates(a, {0, 0, 1, 1});
    // Same address would be the dangerous case; a copy over the first store gives it.
    a = b;
    a.revision = lease.storeRevision;
    EXPECT_EQ(lease.visibleCandidates(a, {0, 0, 1, 1}).size(), 2u);
}

class BlockLeaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::uint64_t e = store.addLine({0, 0}, {10, 2}, {});
        const std::vector<std::uint64_t> ents{e};
        bounded = m.define("B", ents, store, -1.0f);
        unboundedDef = m.defineEmpty("U", "", {});
    }
    GeometryStore store;
    BlockManager m;
    std::uint32_t bounded = 0, unboundedDef = 0;
    BlockViewportCandidateLease lease;
};

TEST_F(BlockLeaseTest, RootsMeetTheViewUnboundedRootsAlwaysNestedNever) {
    const std::uint64_t near = m.instantiate(bounded, {{0, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    const std::uint64_t far = m.instantiate(bounded, {{1000, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    const std::uint64_t nested = m.instantiate(bounded, {{0, 0}, {1, 0}, {0, 1}}, near, 0, "");
    const std::uint64_t open = m.instantiate(unboundedDef, {{5000, 5000}, {1, 0}, {0, 1}}, 0, 0, "");
    EXPECT_EQ(rootsOf(lease.visibleRoots(m, {-1, -1, 5, 5})), (std::vector<std::uint64_t>{near, open}));
    EXPECT_EQ(rootsOf(lease.visibleRoots(m, {995, 0, 1001, 1})), (std::vector<std::uint64_t>{far, open}));
    (void)nested;
    const BlockViewportCandidate& u = lease.visible.back();
    EXPECT_TRUE(u.unbounded);
    EXPECT_TRUE(u.bounds.empty());
    EXPECT_TRUE(lease.visibleRoots(m, {1, 1, 0, 0}).empty());
}

TEST_F(BlockLeaseTest, ARootIsFoundWhereItsValuesPlacedOnTheirOwnStand) {
    // A value a thousand times its definition's size stands far beyond the definition's box: the root's box
    // holds where that placement puts the definition, (-5000,-5000)-(5000,-3000).
    const std::uint64_t tall = m.instantiate(bounded, {{0, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    const std::uint64_t plain = m.instantiate(bounded, {{0, 0}, {1, 0}, {0, 1}}, 0, 0, "");
    const BlockAttributeValue value{"TAG", "valoro", true, {{-5000, -5000}, {1000, 0}, {0, 1000}}};
    ASSERT_TRUE(m.setInstanceAttributes(tall, {&value, 1}));
    const BlockAttributeValue inPlace{"TAG", "valoro", false, {}};
    ASSERT_TRUE(m.setInstanceAttributes(plain, {&inPlace, 1}));
    EXPECT_EQ(rootsOf(lease.visibleRoots(m, {-4000, -4000, -3000, -3000})), (std::vector<std::uint64_t>{tall}));
    EXPECT_FALSE(lease.visible.back().unbounded);
    EXPECT_NEAR(lease.visible.back().bounds.minX, -5000, 1e-6);
    EXPECT_NEAR(lease.visible.back().bounds.minY, -5000, 1e-6);
    EXPECT_NEAR(lease.visible.back().bounds.maxY, 2, 1e-6);
    EXPECT_EQ(rootsOf(lease.visibleRoots(m, {-1, -1, 5, 5})), (std::vector<std::uint64_t>{tall, plain}));
    EXPECT_TRUE(lease.visibleRoots(m, {6000, 6000, 7000, 7000}).empty());
}

TEST_F(BlockLeaseTest, RotatedRootIsFoundByItsRotatedBoxCorner) {
    // The definition box (0,0)-(10,2) turned by 90 degrees: world box (-2,0)-(0,10).
    const std::uint64_t turned = m.instantiate(bounded, {{0, 0}, {0, 1}, {-1, 0}}, 0, 0, "");
    EXPECT_EQ(rootsOf(lease.visibleRoots(m, {-3, 9.5, -1.9, 12})), (std::vector<std::uint64_t>{turned}));
    EXPECT_TRUE(lease.visibleRoots(m, {1, 9.5, 3, 12}).empty());
    EXPECT_EQ(lease.candidates.size(), 0u);  // the padded box misses it too
    // A block edit moves the serial: the next call refills.
    const std::uint64_t serial = lease.managerRevision;
    m.instantiate(bounded, {{2, 10}, {1, 0}, {0, 1}}, 0, 0, "");
    EXPECT_EQ(lease.visibleRoots(m, {1, 9.5, 3, 12}).size(), 1u);
    EXPECT_NE(lease.managerRevision, serial);
}

}  // namespace
}  // namespace ov
