// Window and crossing tests of native entities: segments, loops, texts, surfaces, placements, clips, and the
// rectangle selection over native entities alone.

#include <gtest/gtest.h>

#include "core/geometry/text_layout.h"
#include "core/interaction/window_selection.h"
#include "selection_fixture.h"
#include "selection_query.h"

namespace ov {
namespace {

using namespace ov::testing;
using namespace ov::selection_query;

TEST(SegmentCrossesWindowTest, EdgesAndCornersCountAndEmptyWindowsTakeNothing) {
    const Aabb2 w{0, 0, 10, 10};
    struct Case {
        Vec2 a, b;
        Aabb2 window;
        bool crosses;
    };
    const Case cases[] = {
        {{0, -5}, {0, 15}, w, true},              // lies on the left edge
        {{-5, 5}, {-1, 5}, w, false},             // ends one unit short
        {{-5, 5}, {0, 5}, w, true},               // ends on the edge
        {{-5, -5}, {0, 0}, w, true},              // touches a corner
        {{2, 2}, {3, 3}, w, true},                // wholly inside
        {{4, 4}, {4, 4}, w, true},                // both ends on one point inside
        {{11, 4}, {11, 4}, w, false},             // both ends on one point outside
        {{-5, 12}, {12, -5}, w, true},            // cuts a corner off
        {{-5, 26}, {26, -5}, w, false},           // passes the corner
        {{-5, 3}, {15, 3}, {5, 0, 5, 10}, true},  // zero-width window
        {{-5, 3}, {4, 3}, {5, 0, 5, 10}, false},
        {{0, 0}, {10, 10}, {5, 5, 4, 6}, false},  // empty window
    };
    for (const Case& c : cases)
        EXPECT_EQ(segmentCrossesWindow(c.a, c.b, c.window), c.crosses)
            << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
}

TEST(WindowHelpersTest, LoopsBoxesAndPlacements) {
    const std::vector<Vec2> square = rectangle(0, 0, 10, 10);
    EXPECT_TRUE(pointInLoop({5, 5}, square));
    EXPECT_FALSE(pointInLoop({15, 5}, square));
    EXPECT_FALSE(pointInLoop({5, 5}, std::vector<Vec2>{{0, 0}, {10, 10}}));
    // A corner in the hole of a ring counts as outside.
    const std::vector<std::vector<Vec2>> ring = {square, rectangle(2, 2, 8, 8)};
    EXPECT_FALSE(windowCornerInFilledLoops({3, 3, 7, 7}, ring, nullptr));
    EXPECT_TRUE(windowCornerInFilledLoops({1, 1, 7, 7}, ring, nullptr));
    EXPECT_FALSE(windowCornerInFilledLoops({1, 1, 7, 7}, {}, nullptr));

    EXPECT_TRUE(inverseProjectedBounds({{0, 0}, {1, 1}, {2, 2}}, {0, 0, 1, 1}).empty());
    const AffineFunction2D f = similarity({10, 0}, kPi / 2, 2);
    const Aabb2 world = transformedBounds(f, {0, 0, 1, 1});
    EXPECT_NEAR(world.minX, 8, 1e-12);
    EXPECT_NEAR(world.maxY, 2, 1e-12);
    const Aabb2 back = inverseProjectedBounds(f, world);
    EXPECT_NEAR(back.minX, 0, 1e-12);
    EXPECT_NEAR(back.maxX, 1, 1e-12);
    EXPECT_TRUE(transformedBounds(f, Aabb2{}).empty());

    EXPECT_TRUE(boundsFullyInside({0, 0, 10, 10}, {0, 0, 10, 10}));
    EXPECT_FALSE(boundsFullyInside({0, 0, 10, 10.5}, {0, 0, 10, 10}));
    EXPECT_FALSE(boundsFullyInside({}, {0, 0, 10, 10}));

    const ClipRegion clip = normalizeClipRegion(true, false, rectangle(0, 0, 4, 4), 1);
    EXPECT_TRUE(xclipOutlineInsideWindow(clip, translation({1, 1}), {0, 0, 5, 5}));
    EXPECT_FALSE(xclipOutlineInsideWindow(clip, translation({2, 1}), {0, 0, 5, 5}));
    // Only the outline counts: a window inside it does not cross.
    EXPECT_FALSE(xclipOutlineCrossesWindow(clip, {}, {1, 1, 3, 3}));
    EXPECT_TRUE(xclipOutlineCrossesWindow(clip, {}, {3, 1, 5, 3}));
    const ClipRegion off = normalizeClipRegion(false, false, rectangle(0, 0, 4, 4), 1);
    EXPECT_FALSE(xclipOutlineCrossesWindow(off, {}, {3, 1, 5, 3}));
}

class NativeCrossingTest : public ::testing::Test {
protected:
    bool crosses(std::uint64_t id, Aabb2 w, const AffineFunction2D& f = {}, const ClipProgram* program = nullptr) {
        return nativeEntityCrossesWindow(doc, id, w, f, program);
    }
    Document doc;
    EntityStyle s;
};

TEST_F(NativeCrossingTest, ClosedPathsAreOutlinesAndSurfacesAreFilled) {
    const std::vector<Vec2> square = rectangle(0, 0, 10, 10);
    const std::uint64_t path = doc.geometry.addPath(square, true, EntityType::Polyline, s);
    const std::uint64_t surface = doc.geometry.addSurface({square, rectangle(2, 2, 8, 8)}, s, {});
    EXPECT_FALSE(crosses(path, {0.5, 0.5, 1, 1}));
    EXPECT_TRUE(crosses(path, {9.5, 9.5, 11, 11}));
    EXPECT_TRUE(crosses(surface, {0.5, 0.5, 1, 1}));
    EXPECT_FALSE(crosses(surface, {3, 3, 7, 7}));  // every corner in the hole
    // The closing edge of a path counts.
    EXPECT_TRUE(crosses(path, {-1, 4, 0.5, 6}));
}

TEST_F(NativeCrossingTest, TextBoxesCoverEveryLine) {
    const std::uint64_t one = doc.geometry.addText({0, 0}, "abcd", 10, 0, s);
    const std::uint64_t single = doc.geometry.addText({100, 0}, "a", 10, 0, s);
    const std::uint64_t rotated = doc.geometry.addText({200, 0}, "abcd", 10, kPi / 2, s);
    const std::uint64_t lines = doc.geometry.addText({300, 0}, "ab\nabcdefgh", 10, 0, s, {}, true, 0.0, 1.5);
    // The boxes of the laid-out lettering: as wide as the widest line, from the tallest letter of the first
    // line down to the descenders of the last.
    const TextFontProportions f;
    const double w = 10 * estimatedTextAdvance("abcd"), a = 10 * estimatedTextAdvance("a");
    EXPECT_TRUE(crosses(one, {5, 2, 6, 3}));  // inside the box, touching nothing
    EXPECT_TRUE(crosses(one, {w - 1, 2, w - 0.1, 3}));
    EXPECT_FALSE(crosses(one, {w + 0.1, 2, w + 1, 3}));
    EXPECT_TRUE(crosses(one, {5, -2, 6, -1}));  // the descenders reach below the baseline
    EXPECT_FALSE(crosses(one, {5, -10 * f.descender - 1, 6, -10 * f.descender - 0.1}));
    EXPECT_TRUE(crosses(single, {100 + a - 0.1, 2, 100 + a - 0.05, 3}));
    EXPECT_FALSE(crosses(single, {100 + a + 0.1, 2, 108, 3}));
    EXPECT_TRUE(crosses(rotated, {192, 20, 193, 21}));
    EXPECT_FALSE(crosses(rotated, {200 + 10 * f.descender + 0.1, 20, 204, 21}));
    // The second line lies 15 below the first baseline and sets the width.
    const double wide = 10 * estimatedTextAdvance("abcdefgh");
    EXPECT_TRUE(crosses(lines, {340, -10, 341, -9}));
    EXPECT_TRUE(crosses(lines, {300 + wide - 1, -14, 300 + wide - 0.1, -13}));
    EXPECT_FALSE(crosses(lines, {300 + wide + 0.1, -14, 300 + wide + 1, -13}));
    EXPECT_FALSE(crosses(lines, {340, -15 - 10 * f.descender - 1, 341, -15 - 10 * f.descender - 0.5}));
}

TEST_F(NativeCrossingTest, PlacementsAndClipPrograms) {
    const std::uint64_t line = doc.geometry.addLine({0, 0}, {10, 0}, s);
    const std::uint64_t point = doc.geometry.addPoint({2, 0}, s);
    const std::uint64_t dim = doc.geometry.addDimension({0, 0}, {10, 0}, {0, 5}, s);
    const AffineFunction2D f = similarity({100, 100}, kPi / 2, 1);  // (x, y) -> (100 - y, 100 + x)
    EXPECT_TRUE(crosses(line, {99, 104, 101, 105}, f));
    EXPECT_FALSE(crosses(line, {-1, -1, 11, 1}, f));
    // Keep only x <= 5: the part of the line beyond it no longer counts, nor does a point outside.
    const ClipRegion keep = normalizeClipRegion(true, false, rectangle(-100, -100, 5, 100), 1);
    const ClipStackEntry entry{&keep, {}, 1};
    const ClipProgram program = compileExactClipProgram(std::span(&entry, 1));
    EXPECT_TRUE(crosses(line, {4, -1, 6, 1}, {}, &program));
    EXPECT_FALSE(crosses(line, {6, -1, 8, 1}, {}, &program));
    EXPECT_TRUE(crosses(point, {1, -1, 3, 1}, {}, &program));
    const AffineFunction2D shift = translation({5, 0});
    EXPECT_FALSE(crosses(point, {6, -1, 8, 1}, shift, &program));
    // The dimension's far side (from the dimension-line point 5 above) is tested too.
    EXPECT_TRUE(crosses(dim, {9, 4, 11, 6}));
    EXPECT_FALSE(crosses(dim, {2, 2, 8, 3}));
    // A missing entity and an empty window take nothing.
    EXPECT_FALSE(crosses(9999, {-100, -100, 100, 100}));
    EXPECT_FALSE(crosses(line, {5, 5, 4, 4}));
}

TEST(ProjectedVisibleBoundsTest, ClippedSegmentsPointsAndBoxes) {
    Document doc;
    const EntityStyle s;
    const std::uint64_t line = doc.geometry.addLine({0, 0}, {10, 0}, s);
    const std::uint64_t point = doc.geometry.addPoint({8, 0}, s);
    const std::uint64_t text = doc.geometry.addText({0, 0}, "abcdef", 10, 0, s);
    const ClipRegion keep = normalizeClipRegion(true, false, rectangle(-1, -1, 5, 4), 1);
    const ClipStackEntry entry{&keep, {}, 1};
    const ClipProgram program = compileExactClipProgram(std::span(&entry, 1));
    EXPECT_EQ(projectedEntityVisibleBounds(doc, line, {}, &program), (Aabb2{0, 0, 5, 0}));
    EXPECT_TRUE(projectedEntityVisibleBounds(doc, point, {}, &program).empty());
    EXPECT_EQ(projectedEntityVisibleBounds(doc, point, translation({1, 1}), nullptr), (Aabb2{9, 1, 9, 1}));
    // A box-shaped entity is cut to the kept region's box (the text reaches below its baseline).
    EXPECT_EQ(projectedEntityVisibleBounds(doc, text, {}, &program), (Aabb2{0, -1, 5, 4}));
}

TEST(SelectByBoundsTest, VisibilityRulesAndWindowEdges) {
    Document doc;
    const Layers l = addStateLayers(doc);
    GeometryStore& g = doc.geometry;
    const std::uint64_t inside = g.addLine({0, 0}, {10, 10}, styleOn(l.on));    // touches the window edges
    const std::uint64_t locked = g.addLine({1, 1}, {2, 2}, styleOn(l.locked));  // locked still selects
    const std::uint64_t off = g.addLine({1, 1}, {2, 2}, styleOn(l.off));
    const std::uint64_t frozen = g.addLine({1, 1}, {2, 2}, styleOn(l.frozen));
    const std::uint64_t proto = g.addLine({1, 1}, {2, 2}, prototypeOn(l.on));
    const std::uint64_t across = g.addLine({5, 5}, {20, 5}, styleOn(l.on));
    (void)off, (void)frozen, (void)proto;
    EXPECT_EQ(selectByBounds(doc, {0, 0, 10, 10}, false), (std::vector<std::uint64_t>{inside, locked}));
    EXPECT_EQ(selectByBounds(doc, {0, 0, 10, 10}, true), (std::vector<std::uint64_t>{inside, locked, across}));
    EXPECT_TRUE(selectByBounds(doc, {10, 10, 0, 0}, true).empty());
    doc.isolationActive = true;
    doc.isolatedEntities = {across};
    EXPECT_EQ(selectByBounds(doc, {0, 0, 10, 10}, true), (std::vector<std::uint64_t>{across}));
}

}  // namespace
}  // namespace ov
