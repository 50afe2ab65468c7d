/*
 * Checks the bookkeeping of MViewStore: how ids are given out, when the revision rises, and how a
 * restore validates its list before it replaces anything. It also checks the bounds of an arrayed
 * view against worked numbers and against a box grown over every copy. The last test covers the
 * answers of a LinkedDocumentRegistry that holds no documents. Each test builds its own store or
 * registry, so their order does not matter.
 */
#include "core/drawing/mview.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/drawing/linked_document_registry.h"

namespace ov {
namespace {

// Used for ids and for the revision, to bring both counters to the point where they wrap.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Id 0 means different things to the callers: add treats it as a request for a new id, while
// restore refuses it.
MViewInstance viewWithId(std::uint64_t id) {
    MViewInstance v;
    v.id = id;
    return v;
}

TEST(MViewStoreTest, NewViewsAndStoresStartFromTheirDefaults) {
    const MViewStore store;
    EXPECT_EQ(store.nextId, 1u);
    EXPECT_EQ(store.revision, 1u);
    EXPECT_TRUE(store.views.empty());
    const MViewInstance v;
    EXPECT_EQ(v.transform, AffineFunction2D{});
    EXPECT_EQ(v.columns, 1);
    EXPECT_EQ(v.rows, 1);
    EXPECT_EQ(v.visible, 1);
    EXPECT_EQ(v.overlay, 0);
    EXPECT_EQ(v.color, 0xFFFFFFu);
    EXPECT_EQ(v.colorByLayer, 1);
    EXPECT_EQ(v.linetypeByLayer, 1);
    EXPECT_EQ(v.linetypeScale, 1.0);
}

TEST(MViewStoreTest, AddGivesIdsAndKeepsGivenOnes) {
    MViewStore store;
    EXPECT_EQ(store.add({}), 1u);
    EXPECT_EQ(store.add({}), 2u);
    MViewStore other;
    EXPECT_EQ(other.add(viewWithId(10)), 10u);
    // A given id above the counter moves it on, so 10 is followed by 11. The lower id 4 leaves it
    // alone, and the next one is 12.
    EXPECT_EQ(other.add({}), 11u);
    EXPECT_EQ(other.add(viewWithId(4)), 4u);
    EXPECT_EQ(other.add({}), 12u);
    // A given id already in use is refused: the store could not be restored from its own record.
    const std::uint64_t revision = other.revision;
    // Id 0 is never given to a view, so it can stand for a refusal.
    EXPECT_EQ(other.add(viewWithId(10)), 0u);
    EXPECT_EQ(other.views.size(), 4u);
    EXPECT_EQ(other.revision, revision);

    MViewInstance arrayed;
    // Zero columns or rows are raised to 1 on the way in, so a stored view has at least one copy.
    arrayed.columns = 0;
    arrayed.rows = 0;
    const std::uint64_t id = store.add(arrayed);
    EXPECT_EQ(store.view(id)->columns, 1);
    EXPECT_EQ(store.view(id)->rows, 1);
}

TEST(MViewStoreTest, ChangesRaiseTheRevisionOnlyWhenSomethingChanged) {
    MViewStore store;
    const std::uint64_t id = store.add({});
    const std::uint64_t afterAdd = store.revision;
    EXPECT_TRUE(store.bindSource(id, 3, 9));
    EXPECT_EQ(store.revision, afterAdd + 1);
    // Binding the same source again still returns true: the result says that the view exists, not
    // that something changed.
    EXPECT_TRUE(store.bindSource(id, 3, 9));
    EXPECT_EQ(store.revision, afterAdd + 1);
    EXPECT_EQ(store.view(id)->sourceAsset, 3u);
    EXPECT_EQ(store.view(id)->sourceSerial, 9u);
    EXPECT_FALSE(store.bindSource(99, 3, 9));
    EXPECT_FALSE(store.erase(99));
    EXPECT_FALSE(store.setClip(99, true, false, {}));
    EXPECT_EQ(store.revision, afterAdd + 1);

    // The cross product of the first two sides is 0 * 0 - 2 * 2 = -4, so these points run
    // clockwise. The store has to reverse them for the positive value checked below.
    const Vec2 clockwise[] = {{0, 0}, {0, 2}, {2, 2}, {2, 0}};
    ASSERT_TRUE(store.setClip(id, true, true, clockwise));
    const ClipRegion& clip = store.view(id)->clip;
    EXPECT_EQ(clip.state, 1);
    EXPECT_TRUE(clip.inverted);
    EXPECT_EQ(clip.points.size(), 4u);
    EXPECT_GT(cross(clip.points[1] - clip.points[0], clip.points[2] - clip.points[1]),
              0);  // turned ccw
    EXPECT_EQ(clip.revision, 1u);
    ASSERT_TRUE(store.setClip(id, false, false, clockwise));
    // The clip counts its own changes apart from the store. Switching it off is a change too and
    // raises both counters.
    EXPECT_EQ(store.view(id)->clip.revision, 2u);
    EXPECT_EQ(store.view(id)->clip.state, 0);
    EXPECT_EQ(store.revision, afterAdd + 3);

    store.revision = kMax;
    EXPECT_TRUE(store.erase(id));
    // The revision wraps from the largest value to 1 and skips 0.
    EXPECT_EQ(store.revision, 1u);
    store.clear();  // empty: the revision stays, the count restarts
    EXPECT_EQ(store.revision, 1u);
    EXPECT_EQ(store.nextId, 1u);
    store.add({});
    store.add({});
    store.clear();
    EXPECT_TRUE(store.views.empty());
    // Two adds and one clear of a filled store raise the revision from 1 to 4.
    EXPECT_EQ(store.revision, 4u);
    EXPECT_EQ(store.nextId, 1u);
}

TEST(MViewStoreTest, RestoreValidatesBeforeReplacing) {
    MViewStore store;
    store.add({});
    store.add({});
    const std::uint64_t revision = store.revision;
    EXPECT_FALSE(store.restore({viewWithId(3), viewWithId(3)}));
    EXPECT_FALSE(store.restore({viewWithId(0)}));
    // The valid view comes first here, so a restore that copied while it checked would leave it
    // behind in the store.
    EXPECT_FALSE(store.restore({viewWithId(5), viewWithId(0)}));
    EXPECT_EQ(store.views.size(), 2u);
    EXPECT_EQ(store.revision, revision);
    EXPECT_EQ(store.nextId, 3u);

    MViewInstance seven = viewWithId(7);
    seven.columns = 0;
    ASSERT_TRUE(store.restore({seven}));
    EXPECT_EQ(store.view(7)->columns, 1);
    EXPECT_EQ(store.revision, revision + 1);
    // After a restore the counter continues from the largest id, here 7 + 1.
    EXPECT_EQ(store.add({}), 8u);

    ASSERT_TRUE(store.restore({}));
    EXPECT_TRUE(store.views.empty());
    EXPECT_EQ(store.nextId, 1u);
}

TEST(MViewStoreTest, CounterPastTheLargestIdNeverRepeatsAnId) {
    MViewStore store;
    ASSERT_TRUE(store.restore({viewWithId(1), viewWithId(kMax), viewWithId(2)}));
    // One past the largest id would be 0, so the counter restarts at 1. The next add must then
    // step over 1 and 2, which are in use, and gives 3.
    EXPECT_EQ(store.nextId, 1u);
    EXPECT_EQ(store.add({}), 3u);
    EXPECT_EQ(store.add(viewWithId(kMax - 1)), kMax - 1);
    EXPECT_EQ(store.add({}), 4u);
}

TEST(MViewArrayBoundsTest, CoversEveryCopy) {
    MViewInstance v;
    v.columns = 3;
    v.rows = 2;
    v.columnStep = {10, 0};
    v.rowStep = {0, 5};
    // The farthest copy sits at 2 * 10 = 20 and 1 * 5 = 5, and its unit box reaches 21 and 6.
    EXPECT_EQ(mviewArrayPlacementBounds(v, {0, 0, 1, 1}), (Aabb2{0, 0, 21, 6}));
    EXPECT_TRUE(mviewArrayPlacementBounds(v, Aabb2{}).empty());
    // Skewed steps: the copy at column 2, row 1 sits at (20, 0) + (3, 5), the extremes come from the corner copies even
    // though the steps mix both axes.
    v.columnStep = {10, -1};
    v.rowStep = {3, 5};
    v.transform = {{1, 1}, {1, 0}, {0, 1}};
    // The transform moves the box by (1, 1) and the steps are added after it. The right edge is 1
    // + 20 + 3 + 1 = 25 and the lower edge 1 - 2 = -1.
    EXPECT_EQ(mviewArrayPlacementBounds(v, {0, 0, 1, 1}), (Aabb2{1, -1, 25, 7}));
    // Compared with forming every copy.
    v.columns = 40;
    v.rows = 7;
    Aabb2 every;
    for (int c = 0; c < v.columns; ++c)
        for (int r = 0; r < v.rows; ++r)
            for (Vec2 p : {Vec2{0, 0}, Vec2{1, 0}, Vec2{1, 1}, Vec2{0, 1}})
                every.expand(v.transform.apply(p) + (v.columnStep * c + v.rowStep * r));
    EXPECT_EQ(mviewArrayPlacementBounds(v, {0, 0, 1, 1}), every);
}

TEST(LinkedDocumentRegistryTest, RefusalsAndLookUpsWithoutDocuments) {
    auto registry = std::make_shared<LinkedDocumentRegistry>();
    // A null document is refused with 0 and uses up no id, as the unchanged nextId shows.
    EXPECT_EQ(registry->registerLoaded("/orv-nowhere/a.dwg", nullptr, 1), 0u);
    EXPECT_EQ(registry->registerLoaded({}, nullptr, 1), 0u);
    EXPECT_TRUE(registry->assets.empty());
    EXPECT_EQ(registry->nextId, 1u);
    EXPECT_EQ(registry->find("/orv-nowhere/a.dwg"), 0u);
    EXPECT_EQ(registry->find({}), 0u);
    EXPECT_EQ(registry->document(0), nullptr);
    EXPECT_EQ(registry->asset(1), nullptr);
    EXPECT_FALSE(registry->touch(1).first);
}

}  // namespace
}  // namespace ov
