// The changes a store keeps for observers that refresh only what changed: each edit names its entity with the
// box it had before, read from any earlier state of the same store, and a state the store does not lead from
// through its kept changes gets no answer at all (so the observer repaints everything).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

std::vector<std::uint64_t> idsOf(std::span<const GeometryStore::BoxChange> changes) {
    std::vector<std::uint64_t> ids;
    for (const auto& c : changes) ids.push_back(c.id);
    return ids;
}

bool sameBox(const Aabb2& a, const Aabb2& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty();
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

TEST(GeometryStoreBoxChanges, EachEditNamesItsEntityWithTheBoxBefore) {
    struct Case {
        std::string name;
        std::function<void(GeometryStore&, std::uint64_t)> edit;
        bool existedBefore;
    };
    const std::vector<Case> cases = {
        {"add",
         [](GeometryStore& s, std::uint64_t) {
             s.addLine({5, 5}, {6, 6}, EntityStyle{});
         },
         false},
        {"erase", [](GeometryStore& s, std::uint64_t id) { s.erase(id); }, true},
        {"move", [](GeometryStore& s, std::uint64_t id) { s.transform(id, Mat3::translation(100, 0)); }, true},
        {"restyle",
         [](GeometryStore& s, std::uint64_t id) {
             EntityStyle style = s.styleOf(id);
             style.color = 0x00FF00;
             s.setStyle(id, style);
         },
         true},
        {"stretch",
         [](GeometryStore& s, std::uint64_t id) {
             s.stretchVertices(id, {9, 9, 11, 11}, {3, 0});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryStore s;
        const std::uint64_t line = s.addLine({0, 0}, {10, 10}, EntityStyle{});
        EXPECT_FALSE(GeometryStore{}.boxChangesSince(0).has_value());
        const std::uint64_t before = s.mutationStamp;
        c.edit(s, line);
        const auto changes = s.boxChangesSince(before);
        ASSERT_TRUE(changes.has_value());
        ASSERT_EQ(changes->size(), 1u);
        if (c.existedBefore) {
            EXPECT_EQ((*changes)[0].id, line);
            EXPECT_TRUE(sameBox((*changes)[0].before, Aabb2{0, 0, 10, 10}));
        } else {
            EXPECT_NE((*changes)[0].id, line);
            EXPECT_TRUE((*changes)[0].before.empty());
        }
        // The state now has nothing to tell.
        const auto none = s.boxChangesSince(s.mutationStamp);
        ASSERT_TRUE(none.has_value());
        EXPECT_TRUE(none->empty());
    }
}

TEST(GeometryStoreBoxChanges, AnyEarlierStateOfTheSameStoreGetsTheChangesSinceIt) {
    GeometryStore s;
    const std::uint64_t a = s.addLine({0, 0}, {1, 1}, EntityStyle{});
    const std::uint64_t start = s.mutationStamp;
    const std::uint64_t b = s.addLine({2, 2}, {3, 3}, EntityStyle{});
    const std::uint64_t middle = s.mutationStamp;
    s.erase(a);
    s.transform(b, Mat3::translation(1, 1));
    EXPECT_EQ(idsOf(*s.boxChangesSince(start)), (std::vector<std::uint64_t>{b, a, b}));
    EXPECT_EQ(idsOf(*s.boxChangesSince(middle)), (std::vector<std::uint64_t>{a, b}));
    // A stamp this store never had, and none at all.
    EXPECT_FALSE(s.boxChangesSince(GeometryStore{}.mutationStamp).has_value());
    EXPECT_FALSE(s.boxChangesSince(0).has_value());
}

TEST(GeometryStoreBoxChanges, ACopyAnswersForItsOwnStateOnly) {
    GeometryStore s;
    const std::uint64_t id = s.addLine({0, 0}, {1, 1}, EntityStyle{});
    const GeometryStore older = s;
    s.transform(id, Mat3::translation(5, 0));
    const std::uint64_t newer = s.mutationStamp;
    // The copy holds the older state: asked from the newer one, it has no way there.
    EXPECT_FALSE(older.boxChangesSince(newer).has_value());
    ASSERT_TRUE(older.boxChangesSince(older.mutationStamp).has_value());
    // The store itself leads from the copy's state through the move.
    EXPECT_EQ(idsOf(*s.boxChangesSince(older.mutationStamp)), std::vector<std::uint64_t>{id});
    // A store given the copy's content answers as the copy does.
    GeometryStore replaced = s;
    replaced = older;
    EXPECT_FALSE(replaced.boxChangesSince(newer).has_value());
}

TEST(GeometryStoreBoxChanges, ChangesOfTheWholeStoreOrBeyondTheLimitAnswerNothing) {
    const std::vector<std::pair<std::string, std::function<void(GeometryStore&)>>> whole = {
        {"clear", [](GeometryStore& s) { s.clear(); }},
        {"lists written directly", [](GeometryStore& s) { s.rebuildRefs(); }},
        {"append",
         [](GeometryStore& s) {
             std::vector<GeometryStore> parts(1, GeometryStore::loaderPart());
             parts[0].addLine({7, 7}, {8, 8}, EntityStyle{});
             parts[0].reassignId(1, 500);
             ASSERT_TRUE(s.appendStores(parts));
         }},
        {"more than the limit",
         [](GeometryStore& s) {
             for (std::size_t i = 0; i <= GeometryStore::kBoxChangeLimit; ++i)
                 s.addLine({0, 0}, {1.0 + static_cast<double>(i), 1}, EntityStyle{});
         }},
    };
    for (const auto& [name, change] : whole) {
        SCOPED_TRACE(name);
        GeometryStore s;
        s.addLine({0, 0}, {1, 1}, EntityStyle{});
        const std::uint64_t before = s.mutationStamp;
        change(s);
        EXPECT_FALSE(s.boxChangesSince(before).has_value());
        // The next edit starts the kept changes again.
        s.addLine({30, 30}, {31, 31}, EntityStyle{});
        const std::uint64_t after = s.mutationStamp;
        const std::uint64_t next = s.addLine({20, 20}, {21, 21}, EntityStyle{});
        ASSERT_TRUE(s.boxChangesSince(after).has_value());
        EXPECT_EQ(idsOf(*s.boxChangesSince(after)), std::vector<std::uint64_t>{next});
    }
}

TEST(GeometryStoreBoxChanges, ExchangingImagesBackCountsAsTheChangesItMakes) {
    GeometryStore s;
    const std::uint64_t id = s.addLine({0, 0}, {1, 1}, EntityStyle{});
    s.startRecording(1);
    s.transform(id, Mat3::translation(10, 0));
    const std::uint64_t edited = s.mutationStamp;
    s.exchange(s.takeRecording(0));
    const auto changes = s.boxChangesSince(edited);
    ASSERT_TRUE(changes.has_value());
    ASSERT_FALSE(changes->empty());
    EXPECT_EQ(changes->front().id, id);
    EXPECT_TRUE(sameBox(changes->front().before, Aabb2{10, 0, 11, 1}));
}

}  // namespace
}  // namespace ov
