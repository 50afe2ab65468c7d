#include "core/geometry/affine_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ov {
namespace {

TEST(AffineBounds, BoxOfTheMappedCorners) {
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    // Turned by 30 degrees, scaled by 2 and moved: the corners' box, not the mapped min and max corners'.
    const AffineFunction2D f{{5, -3}, {2 * c, 2 * s}, {-2 * s, 2 * c}};
    const Aabb2 box = transformedBounds(f, {0, 0, 4, 2});
    EXPECT_NEAR(box.minX, 5 - 4 * s, 1e-12);
    EXPECT_NEAR(box.maxX, 5 + 8 * c, 1e-12);
    EXPECT_NEAR(box.minY, -3, 1e-12);
    EXPECT_NEAR(box.maxY, -3 + 8 * s + 4 * c, 1e-12);
    // A mirror keeps the box ordered.
    EXPECT_EQ(transformedBounds({{0, 0}, {-1, 0}, {0, 1}}, {1, 2, 3, 4}), (Aabb2{-3, 2, -1, 4}));
    // A point stays a point.
    EXPECT_EQ(transformedBounds({{1, 1}, {1, 0}, {0, 1}}, {2, 2, 2, 2}), (Aabb2{3, 3, 3, 3}));
}

TEST(AffineBounds, EmptyAndBrokenStayEmpty) {
    EXPECT_TRUE(transformedBounds(AffineFunction2D{}, Aabb2{}).empty());
    EXPECT_TRUE(transformedBounds(AffineFunction2D{}, Aabb2{1, 1, 0, 0}).empty());
    // A map that is not a number never passes for a small box.
    EXPECT_TRUE(transformedBounds({{std::nan(""), 0}, {1, 0}, {0, 1}}, Aabb2{0, 0, 1, 1}).empty());
    EXPECT_TRUE(transformedBounds({{0, 0}, {1, 0}, {0, std::nan("")}}, Aabb2{0, 0, 1, 1}).empty());
}

}  // namespace
}  // namespace ov
