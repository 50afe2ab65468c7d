/*
 * Checks cubic curves built from Bezier points, Hermite data, derivatives at the start or plain
 * coefficients. All four give the same polynomial type, which also stores its end point, so that
 * evaluating at 1 returns that point exactly and not a rounded sum.
 */
#include "core/geometry/cubic_polynomial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ov::math {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CubicPolynomial, ConstructorsMatchTheirDefiningConditions) {
    const Vec2 p0{0.1, 0.7}, p1{1.3, -0.2}, p2{2.9, 1.1}, p3{3.3, 0.3};
    const CubicPolynomial2D bez = cubicFromBezier(p0, p1, p2, p3);
    // Bernstein form at an inner parameter.
    const double t = 0.37, u = 1 - t;
    // Worked out directly from the control points, without the polynomial's coefficients.
    const Vec2 expected = p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
    EXPECT_NEAR(bez.evaluate(t).x, expected.x, 1e-14);
    EXPECT_NEAR(bez.evaluate(t).y, expected.y, 1e-14);
    EXPECT_NEAR(bez.derivative(0).x, 3 * (p1.x - p0.x), 1e-14);
    EXPECT_NEAR(bez.derivative(1).y, 3 * (p3.y - p2.y), 1e-14);

    const Vec2 t0{2, -1}, t1{-0.5, 4};
    const CubicPolynomial2D her = cubicFromHermite(p0, p1, t0, t1);
    EXPECT_EQ(her.evaluate(0), p0);
    EXPECT_EQ(her.evaluate(1), p1);
    EXPECT_NEAR(her.derivative(0).x, t0.x, 1e-14);
    EXPECT_NEAR(her.derivative(1).x, t1.x, 1e-13);
    EXPECT_NEAR(her.derivative(1).y, t1.y, 1e-13);

    const Vec2 d1{1, 2}, d2{3, -4}, d3{6, 12};
    // The arguments are derivatives, not coefficients: d2 is divided by 2 and d3 by 6, which gives
    // (1.5,-2) and (1,2).
    const CubicPolynomial2D jet = cubicFromTaylorJet(p0, d1, d2, d3);
    EXPECT_EQ(jet.evaluate(0), p0);
    EXPECT_EQ(jet.derivative(0), d1);
    EXPECT_EQ(jet.secondDerivative(0), d2);
    EXPECT_NEAR(jet.thirdDerivative().x, d3.x, 1e-14);
    EXPECT_NEAR(jet.thirdDerivative().y, d3.y, 1e-14);

    const CubicPolynomial2D co = cubicFromCoefficients({1, 2}, {3, 4}, {5, 6}, {7, 8});
    // The end is the sum of the coefficients: 1 + 3 + 5 + 7 = 16 and 2 + 4 + 6 + 8 = 20.
    EXPECT_EQ(co.end, (Vec2{16, 20}));
    EXPECT_EQ(co.evaluate(2), (Vec2{1 + 6 + 20 + 56, 2 + 8 + 24 + 64}));
    EXPECT_EQ(co.secondDerivative(1), (Vec2{10 + 42, 12 + 48}));
}

TEST(CubicPolynomial, EndsExactlyWhereTheConstructorSaid) {
    // Coefficients whose plain sum does not round back to the end point.
    const Vec2 p0{0.1, 1e16}, p1{0.7, 3.3}, p2{1e-3, -7.1}, p3{0.3, 0.30000000000000004};
    for (const CubicPolynomial2D& c : {cubicFromBezier(p0, p1, p2, p3), cubicFromHermite(p0, p3, p1, p2)}) {
        const Vec2 sum = ((c.c3 + c.c2) + c.c1) + c.c0;
        EXPECT_FALSE(sum == p3) << "the case must exercise the stored end";
        EXPECT_EQ(c.evaluate(1.0), p3);
        EXPECT_EQ(c.evaluate(0.0), p0);
        // Negative zero must also count as the start.
        EXPECT_EQ(c.evaluate(-0.0), p0);
    }
}

TEST(CubicPolynomial, NaNParameterAndFiniteness) {
    const CubicPolynomial2D c = cubicFromCoefficients({1, 2}, {3, 4}, {5, 6}, {7, 8});
    const Vec2 v = c.evaluate(std::nan(""));
    EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y));
    EXPECT_TRUE(c.finite());
    CubicPolynomial2D bad = c;
    // Only the stored end is spoiled here, so finite() has to look at it as well as the
    // coefficients.
    bad.end.y = kInf;
    EXPECT_FALSE(bad.finite());
    bad = c;
    bad.c2.x = std::nan("");
    EXPECT_FALSE(bad.finite());
}

}  // namespace
}  // namespace ov::math
