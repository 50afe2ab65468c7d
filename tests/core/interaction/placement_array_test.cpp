// Placement arrays as large as a file can hold (65,535 x 65,535 cells, nested in another such array): picks,
// rectangles and bounds look only at the cells a box can reach and answer as the cell-by-cell rule does.

#include <gtest/gtest.h>

#include "core/interaction/picking.h"
#include "core/interaction/window_selection.h"
#include "placement_cells.h"
#include "selection_fixture.h"
#include "selection_query.h"

namespace ov {
namespace {

using namespace ov::testing;
using Ids = std::vector<std::uint64_t>;
constexpr int kCells = 65535;

class HugeArrayTest : public ::testing::Test {
protected:
    HugeArrayTest() {
        // a: a unit line, drawn every 100 units across and up; inside each copy of a, b's point is arrayed
        // again every thousandth of a unit (65.5 units across, within a's cell).
        a = std::make_shared<Document>();
        a->geometry.addLine({0, 0}, {1, 0}, EntityStyle{});
        b = std::make_shared<Document>();
        b->geometry.addPoint({0, 0.5}, EntityStyle{});
        assetA = x.addDrawing("a", a);
        assetB = x.addDrawing("b", b);
        XrefPlacementEdge top = edgeTo(0, assetA, "A", translation({0, 0}));
        top.columns = top.rows = kCells;
        top.columnStep = {100, 0};
        top.rowStep = {0, 100};
        x.place(top);
        XrefPlacementEdge nested = edgeTo(assetA, assetB, "B", translation({0, 0}));
        nested.columns = nested.rows = kCells;
        nested.columnStep = {1e-3, 0};
        nested.rowStep = {0, 1e-3};
        x.place(nested);
        proxy = x.addProxy("A", {});
    }
    XrefHost x;
    std::shared_ptr<Document> a, b;
    std::uint64_t assetA = 0, assetB = 0, proxy = 0;
    static constexpr double kLast = 100.0 * (kCells - 1);
};

TEST_F(HugeArrayTest, PickSelectAndBound) {
    using Target = LogicalSelectionTarget;
    // The line of the last column and row, and the last point of b in that copy of a.
    EXPECT_EQ(nearestLogicalSelectable(*x.host, {kLast + 0.5, kLast + 0.01}, 0.05), (Target{0, proxy}));
    EXPECT_EQ(nearestLogicalSelectable(*x.host, {kLast + 65.534, kLast + 66.034}, 1e-4), (Target{0, proxy}));
    EXPECT_FALSE(nearestLogicalSelectable(*x.host, {kLast + 65.6, kLast + 66.034}, 1e-4));
    EXPECT_FALSE(nearestLogicalSelectable(*x.host, {kLast + 100.5, 0}, 0.2));  // beyond the last column

    // Window mode: some copy lies wholly inside, or none does; crossing: over one line, or between copies.
    EXPECT_EQ(selectLogicalByBounds(*x.host, {-1, -1, 7e6, 7e6}, false).blockInstances, (Ids{proxy}));
    EXPECT_EQ(selectLogicalByBounds(*x.host, {kLast - 1, kLast - 1, kLast + 70, kLast + 70}, false).blockInstances,
              (Ids{proxy}));
    EXPECT_TRUE(selectLogicalByBounds(*x.host, {-1, -1, 50, 50}, false).blockInstances.empty());
    EXPECT_EQ(selectLogicalByBounds(*x.host, {3e6 + 0.4, 4e6 - 1e-3, 3e6 + 0.6, 4e6 + 1e-3}, true).blockInstances,
              (Ids{proxy}));
    EXPECT_TRUE(selectLogicalByBounds(*x.host, {3e6 + 70, 4e6 + 70, 3e6 + 99, 4e6 + 99}, true).blockInstances.empty());

    // The content of a: its line and b's points, 65,535 x 65,535 of them.
    std::vector<std::uint64_t> ancestry{assetA};
    const Aabb2 box = selection_query::cleanXrefSubtreeBounds(*x.registry, *a, assetA, {}, {}, true, ancestry, 1);
    EXPECT_NEAR(box.minX, 0, 1e-9);
    EXPECT_NEAR(box.minY, 0, 1e-9);
    EXPECT_NEAR(box.maxX, 65.534, 1e-9);
    EXPECT_NEAR(box.maxY, 66.034, 1e-9);
}

TEST_F(HugeArrayTest, ClipsAboveAnArrayAreMeasuredPerCell) {
    // A clip above b's array: only its kept copies count.
    const ClipRegion keep = normalizeClipRegion(true, false, rectangle(-1, -1, 0.05, 0.56), 1);
    const ClipStackEntry clip{&keep, {}, 1};
    std::vector<std::uint64_t> ancestry{assetA};
    const Aabb2 kept =
        selection_query::cleanXrefSubtreeBounds(*x.registry, *a, assetA, {}, std::span(&clip, 1), true, ancestry, 1);
    EXPECT_NEAR(kept.maxX, 0.05, 1e-9);
    EXPECT_NEAR(kept.maxY, 0.56, 1e-9);
    // A clip keeping the outside: the far corners of the array still count, the cut corner does not.
    const ClipRegion cut = normalizeClipRegion(true, true, rectangle(-1, -1, 0.05, 0.56), 1);
    const ClipStackEntry inverted{&cut, {}, 1};
    const Aabb2 outside = selection_query::cleanXrefSubtreeBounds(*x.registry, *a, assetA, {}, std::span(&inverted, 1),
                                                                  true, ancestry, 1);
    EXPECT_NEAR(outside.minX, 0, 1e-9);  // b's points above the cut
    EXPECT_NEAR(outside.minY, 0, 1e-9);  // the rest of the line
    EXPECT_NEAR(outside.maxX, 65.534, 1e-9);
    EXPECT_NEAR(outside.maxY, 66.034, 1e-9);
}

TEST(PlacementCellsTest, OffsetsSelectExactlyTheLatticeCells) {
    XrefPlacementEdge e;
    e.columns = 300;
    e.rows = 200;
    e.columnStep = {3, 1};
    e.rowStep = {-1, 2};
    const selection_query::PlacementCells cells{e, similarity({5, 5}, 0.3, 1.5)};
    const Aabb2 offsets{100, 50, 140, 90};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found, expected;
    selection_query::visitCellsWithOffsetIn(cells, offsets, [&](std::uint32_t r, std::uint32_t c) {
        found.emplace_back(r, c);
        return true;
    });
    const Vec2 u = cells.columnOffset(), v = cells.rowOffset();
    for (std::uint32_t r = 0; r < 200; ++r)
        for (std::uint32_t c = 0; c < 300; ++c) {
            const Vec2 d = u * c + v * r;
            if (d.x >= offsets.minX && d.x <= offsets.maxX && d.y >= offsets.minY && d.y <= offsets.maxY)
                expected.emplace_back(r, c);
        }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(found, expected);
    // Steps that are not finite reach nothing.
    e.columnStep = {NAN, 0};
    std::size_t visits = 0;
    selection_query::visitCellsWithOffsetIn(selection_query::PlacementCells{e, {}}, offsets, [&](auto, auto) {
        ++visits;
        return true;
    });
    EXPECT_EQ(visits, 0u);
}

}  // namespace
}  // namespace ov
