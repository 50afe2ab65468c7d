// What a dimension draws, from its points and a style: extension lines with their offset and overrun, the
// dimension line, arrowheads inside or outside, ticks, the measured text reading left to right, the other
// kinds, degenerate input, and the plain entities a store gets in a dimension's place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/geometry/dimension_graphics.h"
#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

DimensionStyle small() {
    DimensionStyle s;
    s.textHeight = 10;
    s.arrowSize = 5;
    s.extOffset = 2;
    s.extOverrun = 3;
    s.precision = 2;
    return s;
}

bool near(Vec2 a, Vec2 b) { return length(a - b) < 1e-9; }

bool hasLine(const DimensionGraphics& g, Vec2 a, Vec2 b) {
    return std::any_of(g.lines.begin(), g.lines.end(), [&](const std::array<Vec2, 2>& l) {
        return (near(l[0], a) && near(l[1], b)) || (near(l[0], b) && near(l[1], a));
    });
}

TEST(DimensionGraphics, AlignedDimensionParts) {
    const DimensionGraphics g = linearDimensionGraphics({0, 0}, {100, 0}, {50, 20}, {100, 0}, small());
    EXPECT_TRUE(hasLine(g, {0, 2}, {0, 23}));  // extension lines: offset 2 from the points, overrun 3
    EXPECT_TRUE(hasLine(g, {100, 2}, {100, 23}));
    EXPECT_TRUE(hasLine(g, {0, 20}, {100, 20}));  // the dimension line through the placement point
    EXPECT_EQ(g.lines.size(), 3u);
    ASSERT_EQ(g.arrowheads.size(), 2u);  // inside, tips on the extension lines, one third as wide as long
    EXPECT_TRUE(near(g.arrowheads[0][0], {0, 20}));
    EXPECT_TRUE(near((g.arrowheads[0][1] + g.arrowheads[0][2]) * 0.5, {5, 20}));
    EXPECT_NEAR(length(g.arrowheads[0][1] - g.arrowheads[0][2]), 5.0 / 3.0, 1e-9);
    EXPECT_TRUE(near(g.arrowheads[1][0], {100, 20}));
    EXPECT_TRUE(near((g.arrowheads[1][1] + g.arrowheads[1][2]) * 0.5, {95, 20}));
    ASSERT_TRUE(g.hasText);
    EXPECT_EQ(g.text.text, "100.00");
    EXPECT_TRUE(near(g.text.position, {50, 22.5}));  // a quarter of the text height above the line
    EXPECT_DOUBLE_EQ(g.text.height, 10);
    EXPECT_DOUBLE_EQ(g.text.rotation, 0);

    // Placed below the measured points, the extension lines run down; the text still sits above its line.
    const DimensionGraphics below = linearDimensionGraphics({0, 0}, {100, 0}, {50, -20}, {100, 0}, small());
    EXPECT_TRUE(hasLine(below, {0, -2}, {0, -23}));
    EXPECT_TRUE(near(below.text.position, {50, -17.5}));
}

TEST(DimensionGraphics, TextReadsLeftToRightOrBottomToTop) {
    const struct {
        Vec2 p1, p2, at;
        double rotation;
    } cases[] = {
        {{100, 0}, {0, 0}, {50, 20}, 0.0},                    // measured right to left
        {{0, 0}, {0, 50}, {-20, 25}, std::numbers::pi / 2},   // up
        {{0, 50}, {0, 0}, {-20, 25}, std::numbers::pi / 2},   // down
        {{0, 0}, {-30, 30}, {0, 20}, -std::numbers::pi / 4},  // up to the left reads down to the right
        {{0, 0}, {30, 30}, {0, 20}, std::numbers::pi / 4},
    };
    for (const auto& c : cases) {
        const DimensionGraphics g =
            dimensionGraphics(DimensionRec{0, c.p1, c.p2, c.at, {}, true, 0, nullptr, nullptr}, small());
        ASSERT_TRUE(g.hasText);
        EXPECT_NEAR(g.text.rotation, c.rotation, 1e-12) << c.p2.x << "," << c.p2.y;
    }
}

TEST(DimensionGraphics, RotatedShortTickedAndDegenerate) {
    // Measured along x although the points rise: the distance along the dimension line's direction.
    const DimensionGraphics rotated = linearDimensionGraphics({0, 0}, {30, 40}, {0, 60}, {1, 0}, small());
    EXPECT_EQ(rotated.text.text, "30.00");
    EXPECT_TRUE(hasLine(rotated, {0, 60}, {30, 60}));
    EXPECT_TRUE(hasLine(rotated, {30, 42}, {30, 63}));

    // Too short for two arrowheads inside: they point in from outside, the line carried on beyond them.
    const DimensionGraphics shortOne = linearDimensionGraphics({0, 0}, {10, 0}, {5, 20}, {1, 0}, small());
    ASSERT_EQ(shortOne.arrowheads.size(), 2u);
    EXPECT_TRUE(near((shortOne.arrowheads[0][1] + shortOne.arrowheads[0][2]) * 0.5, {-5, 20}));
    EXPECT_TRUE(hasLine(shortOne, {0, 20}, {-10, 20}));
    EXPECT_TRUE(hasLine(shortOne, {10, 20}, {20, 20}));

    DimensionStyle ticks = small();
    ticks.archTick = true;
    ticks.tickSize = 4;
    ticks.tickAngleDeg = 45;
    const DimensionGraphics ticked = linearDimensionGraphics({0, 0}, {100, 0}, {50, 20}, {1, 0}, ticks);
    EXPECT_TRUE(ticked.arrowheads.empty());
    const double h = 2 * std::sqrt(0.5);
    EXPECT_TRUE(hasLine(ticked, {-h, 20 - h}, {h, 20 + h}));
    EXPECT_TRUE(hasLine(ticked, {100 - h, 20 - h}, {100 + h, 20 + h}));

    for (const DimensionGraphics& g : {linearDimensionGraphics({5, 5}, {5, 5}, {5, 9}, {0, 0}, small()),
                                       linearDimensionGraphics({0, 0}, {NAN, 0}, {5, 9}, {1, 0}, small()),
                                       angularDimensionGraphics({0, 0}, {0, 0}, {1, 0}, {1, 1}, small()),
                                       radialDimensionGraphics({0, 0}, {0, 0}, small())}) {
        EXPECT_TRUE(g.lines.empty());
        EXPECT_TRUE(g.arrowheads.empty());
        EXPECT_FALSE(g.hasText);
    }
}

TEST(DimensionGraphics, AngularRadialDiameterAndOrdinate) {
    const DimensionGraphics angle = angularDimensionGraphics({0, 0}, {10, 0}, {0, 10}, {20, 0}, small());
    EXPECT_EQ(angle.text.text, "90.00\xC2\xB0");
    EXPECT_TRUE(hasLine(angle, {12, 0}, {23, 0}));  // the ray carried out to the arc
    std::size_t onArc = 0;
    for (const auto& l : angle.lines)
        if (std::fabs(length(l[0]) - 20) < 1e-9 && std::fabs(length(l[1]) - 20) < 1e-9) ++onArc;
    EXPECT_GE(onArc, 8u);
    ASSERT_EQ(angle.arrowheads.size(), 2u);
    EXPECT_TRUE(near(angle.arrowheads[0][0], {20, 0}));
    EXPECT_TRUE(near(angle.arrowheads[1][0], {0, 20}));
    EXPECT_NEAR(angle.text.rotation, -std::numbers::pi / 4, 1e-12);  // along the arc at 45 degrees

    const DimensionGraphics radius = radialDimensionGraphics({0, 0}, {30, 0}, small());
    EXPECT_EQ(radius.text.text, "R30.00");
    ASSERT_EQ(radius.arrowheads.size(), 1u);
    EXPECT_TRUE(near(radius.arrowheads[0][0], {30, 0}));
    EXPECT_GT(radius.text.position.x, 40);  // beyond the leader's end

    const DimensionGraphics diameter = diameterDimensionGraphics({30, 0}, {-30, 0}, small());
    EXPECT_EQ(diameter.text.text,
              "\xE2\x8C\x80"
              "60.00");
    EXPECT_EQ(diameter.arrowheads.size(), 2u);
    EXPECT_TRUE(hasLine(diameter, {-30, 0}, {30, 0}));

    const DimensionGraphics ordinate = ordinateDimensionGraphics({100, 0}, {175.5, 10}, {190, 60}, true, small());
    EXPECT_EQ(ordinate.text.text, "75.50");
    EXPECT_EQ(ordinate.lines.size(), 3u);
    EXPECT_TRUE(near(ordinate.lines.front()[0], {175.5, 12}));
    EXPECT_TRUE(near(ordinate.lines.back()[1], {190, 60}));
    EXPECT_NEAR(ordinate.text.rotation, std::numbers::pi / 2, 1e-12);
}

TEST(DimensionGraphics, ValueTextAndBounds) {
    EXPECT_EQ(dimensionValueText(12.345, 2), "12.35");
    EXPECT_EQ(dimensionValueText(12.345, 0), "12");
    EXPECT_EQ(dimensionValueText(1.0, 20), "1.00000000");  // at most eight decimals
    EXPECT_EQ(dimensionValueText(-0.001, 2), "0.00");      // no sign on a value that rounds to zero
    EXPECT_EQ(dimensionValueText(INFINITY, 2), "?");

    const DimensionGraphics g = linearDimensionGraphics({0, 0}, {100, 0}, {50, 20}, {1, 0}, small());
    const Aabb2 box = dimensionGraphicsBounds(g);
    EXPECT_DOUBLE_EQ(box.minY, 0 + 2);
    EXPECT_DOUBLE_EQ(box.maxY, 22.5 + 10);  // the top of the text
    EXPECT_DOUBLE_EQ(box.minX, 0);
    EXPECT_DOUBLE_EQ(box.maxX, 100);
    const TextRec t = dimensionTextRecord(g.text, EntityStyle{}, "simplex");
    EXPECT_NEAR(t.position.x, 50 - 6 * 0.7 * 10 / 2, 1e-9);  // the baseline starts half the letters left
    EXPECT_EQ(t.fontName, "simplex");
}

TEST(DimensionGraphics, ExpandReplacesADimensionWithWhatItDraws) {
    GeometryStore store;
    EntityStyle red;
    red.color = 0xFF0000;
    red.flags = 0;
    store.addLine({0, 0}, {100, 0}, red);
    store.addDimension({0, 0}, {100, 0}, {50, 20}, red);
    expandDimensions(store, {{"Standard", small()}}, "simplex");
    EXPECT_TRUE(store.idsByType(EntityType::Dimension).empty());
    EXPECT_EQ(store.idsByType(EntityType::Line).size(), 4u);
    const std::vector<std::uint64_t> arrows = store.idsByType(EntityType::Surface);
    ASSERT_EQ(arrows.size(), 2u);
    for (const std::uint64_t id : arrows) {
        // Solid hatches in the dimension's colour.
        EXPECT_TRUE(isSolidHatch(*store.surfaceAppearanceView(id), store.styleOf(id)));
        EXPECT_EQ(store.styleOf(id).color, 0xFF0000u);
    }
    const std::vector<std::uint64_t> texts = store.idsByType(EntityType::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(store.textView(texts[0])->text, "100.00");
    EXPECT_EQ(store.textView(texts[0])->fontName, "simplex");
    EXPECT_EQ(store.styleOf(texts[0]).color, 0xFF0000u);
}

}  // namespace
}  // namespace ov
