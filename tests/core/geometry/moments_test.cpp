/*
 * Checks area, centroid and second moments of closed regions, computed from polygons and from
 * loops of cubic pieces. Random integer polygons are compared with sums taken in 128-bit integers,
 * and a curved loop is compared with a finely sampled polygon of the same outline. Smaller tests
 * fix the closed-form values of simple shapes, the all-zero result for degenerate input, and the
 * tolerance rules that decide whether a chain of pieces is closed.
 */
#include "core/geometry/moments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace ov::math {
namespace {

using Int = __int128;

// Exact moments of an integer polygon about the coordinate origin (the implementation works about
// the first vertex), as rationals evaluated once at the end.
struct ExactMoments {
    // Edge sums kept free of division: s is twice the signed area, sx and sy are six times the
    // first moments, sxx and syy twelve times and sxy twenty-four times the second moments. The
    // accessors divide by these factors.
    Int s = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;

    explicit ExactMoments(const std::vector<std::pair<long, long>>& pts) {
        for (std::size_t i = 0; i < pts.size(); ++i) {
            // The modulo in the second end point adds the closing edge from the last vertex back
            // to the first.
            const Int x0 = pts[i].first, y0 = pts[i].second;
            const Int x1 = pts[(i + 1) % pts.size()].first, y1 = pts[(i + 1) % pts.size()].second;
            const Int c = x0 * y1 - x1 * y0;
            s += c;
            sx += (x0 + x1) * c;
            sy += (y0 + y1) * c;
            sxx += (x0 * x0 + x0 * x1 + x1 * x1) * c;
            syy += (y0 * y0 + y0 * y1 + y1 * y1) * c;
            sxy += (2 * x0 * y0 + x0 * y1 + x1 * y0 + 2 * x1 * y1) * c;
        }
    }
    static long double ld(Int v) { return static_cast<long double>(v); }
    // Makes the second moments independent of orientation, since a clockwise polygon has every sum
    // negated. For s = 0 the centroid and centroidal accessors divide by zero, so callers must
    // drop such polygons first.
    long double sign() const { return s > 0 ? 1 : -1; }
    long double signedArea() const { return ld(s) / 2; }
    long double cx() const { return ld(sx) / (3 * ld(s)); }
    long double cy() const { return ld(sy) / (3 * ld(s)); }
    long double ixOrigin() const { return sign() * ld(syy) / 12; }
    long double iyOrigin() const { return sign() * ld(sxx) / 12; }
    long double ixyOrigin() const { return sign() * ld(sxy) / 24; }
    // Centroidal moments from exact numerators: Syy/12 - Sy^2/(18 S) = (3 S Syy - 2 Sy^2) / (36 S) and
    // Sxy/24 - Sx Sy/(18 S) = (3 S Sxy - 4 Sx Sy) / (72 S).
    long double ix() const { return sign() * ld(3 * s * syy - 2 * sy * sy) / (36 * ld(s)); }
    // Subtracting in integers avoids the cancellation that floating point would suffer far from
    // the origin. The unit square has s = 2, sx = 3 and sxx = 4, which gives (3*2*4 - 2*9) /
    // (36*2) = 6/72 = 1/12.
    long double iy() const { return sign() * ld(3 * s * sxx - 2 * sx * sx) / (36 * ld(s)); }
    long double ixy() const { return sign() * ld(3 * s * sxy - 4 * sx * sy) / (72 * ld(s)); }
};

// A star-shaped, usually concave polygon of integer points around a centre.
std::vector<std::pair<long, long>> randomStar(std::mt19937_64& rng, long cx, long cy) {
    std::uniform_int_distribution<int> count(3, 24);
    std::uniform_real_distribution<double> radius(5, 60), jitter(0.2, 0.8);
    const int n = count(rng);
    std::vector<std::pair<long, long>> pts;
    for (int i = 0; i < n; ++i) {
        // Each vertex stays inside its own angular sector, between 0.2 and 0.8 of its width, so
        // the angles rise strictly around the centre. Only afterwards are the points rounded to
        // the integers that the exact sums need.
        const double a = 2 * std::numbers::pi * (i + jitter(rng)) / n;
        const double r = radius(rng);
        pts.emplace_back(cx + std::lround(r * std::cos(a)), cy + std::lround(r * std::sin(a)));
    }
    return pts;
}

std::vector<Vec2> toVec(const std::vector<std::pair<long, long>>& pts) {
    std::vector<Vec2> v;
    for (const auto& [x, y] : pts) v.push_back({static_cast<double>(x), static_cast<double>(y)});
    return v;
}

void expectMatches(const BoundaryMoments2D& m, const ExactMoments& e, double relTol, const char* what) {
    // A failed ASSERT leaves only this helper; the calling test carries on with its next polygon.
    ASSERT_TRUE(m.valid) << what;
    const double a = std::fabs(static_cast<double>(e.signedArea()));
    // Scale of the second moments: area times the squared distance to the origin or the polygon size.
    const double r2 = static_cast<double>(e.cx() * e.cx() + e.cy() * e.cy()) + 3600;
    // The added 3600 is the square of the largest star radius, 60. It keeps the scales above zero
    // when the centroid falls on the origin, where a purely relative tolerance would shrink to
    // nothing.
    const double big = a * r2, r = std::sqrt(r2);
    EXPECT_NEAR(m.signedArea, static_cast<double>(e.signedArea()), relTol * a) << what;
    EXPECT_NEAR(m.area, a, relTol * a) << what;
    EXPECT_NEAR(m.centroid.x, static_cast<double>(e.cx()), relTol * r) << what;
    EXPECT_NEAR(m.centroid.y, static_cast<double>(e.cy()), relTol * r) << what;
    EXPECT_NEAR(m.ixOrigin, static_cast<double>(e.ixOrigin()), relTol * big) << what;
    EXPECT_NEAR(m.iyOrigin, static_cast<double>(e.iyOrigin()), relTol * big) << what;
    EXPECT_NEAR(m.ixyOrigin, static_cast<double>(e.ixyOrigin()), relTol * big) << what;
    // Centroidal moments are small next to the origin moments far away: judge them by their own size.
    const double local = a * 3600;
    // The product works out as a * (3600 + r2), so the allowance still widens with the distance
    // from the origin.
    EXPECT_NEAR(m.ix, static_cast<double>(e.ix()), relTol * local * (1 + r2 / 3600)) << what;
    EXPECT_NEAR(m.iy, static_cast<double>(e.iy()), relTol * local * (1 + r2 / 3600)) << what;
    EXPECT_NEAR(m.ixy, static_cast<double>(e.ixy()), relTol * local * (1 + r2 / 3600)) << what;
}

TEST(PolygonMoments, UnitSquareBothOrientations) {
    const std::vector<Vec2> ccw{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const BoundaryMoments2D m = integratePolygonMoments(ccw);
    ASSERT_TRUE(m.valid);
    EXPECT_DOUBLE_EQ(m.signedArea, 1);
    EXPECT_DOUBLE_EQ(m.area, 1);
    EXPECT_EQ(m.centroid, (Vec2{0.5, 0.5}));
    // The centroidal and origin values agree through the parallel-axis rule: 1/12 + 1 * 0.5^2 =
    // 1/3, and for the product 0 + 1 * 0.5 * 0.5 = 0.25.
    EXPECT_DOUBLE_EQ(m.ix, 1.0 / 12);
    EXPECT_DOUBLE_EQ(m.iy, 1.0 / 12);
    EXPECT_EQ(m.ixy, 0.0);
    // A negative zero would pass the equality above, so the sign bit is checked on its own.
    EXPECT_FALSE(std::signbit(m.ixy));
    EXPECT_DOUBLE_EQ(m.ixOrigin, 1.0 / 3);
    EXPECT_DOUBLE_EQ(m.iyOrigin, 1.0 / 3);
    EXPECT_DOUBLE_EQ(m.ixyOrigin, 0.25);
    const PrincipalMoments p = principalMoments(m);
    ASSERT_TRUE(p.valid);
    EXPECT_DOUBLE_EQ(p.imax, 1.0 / 12);
    EXPECT_DOUBLE_EQ(p.imin, 1.0 / 12);
    // With equal principal moments no axis is preferred, and the expected angle is plain zero.
    EXPECT_EQ(p.angle, 0.0);

    std::vector<Vec2> cw(ccw.rbegin(), ccw.rend());
    const BoundaryMoments2D r = integratePolygonMoments(cw);
    ASSERT_TRUE(r.valid);
    // Reversing the vertices may change the sign of signedArea only; the other results must come
    // out as before.
    EXPECT_DOUBLE_EQ(r.signedArea, -1);
    EXPECT_DOUBLE_EQ(r.area, m.area);
    EXPECT_EQ(r.centroid, m.centroid);
    EXPECT_DOUBLE_EQ(r.ix, m.ix);
    EXPECT_DOUBLE_EQ(r.iy, m.iy);
    EXPECT_DOUBLE_EQ(r.ixOrigin, m.ixOrigin);
    EXPECT_DOUBLE_EQ(r.ixyOrigin, m.ixyOrigin);
}

TEST(PolygonMoments, CentredRectangleAndItsPrincipalAxes) {
    const std::vector<Vec2> rect{{-1, -0.5}, {1, -0.5}, {1, 0.5}, {-1, 0.5}};
    const BoundaryMoments2D m = integratePolygonMoments(rect);
    ASSERT_TRUE(m.valid);
    // For width 2 and height 1, ix = 2 * 1^3 / 12 = 1/6 and iy = 1 * 2^3 / 12 = 2/3.
    EXPECT_DOUBLE_EQ(m.ix, 1.0 / 6);
    EXPECT_DOUBLE_EQ(m.iy, 2.0 / 3);
    EXPECT_EQ(m.ixy, 0.0);
    const PrincipalMoments p = principalMoments(m);
    ASSERT_TRUE(p.valid);
    EXPECT_DOUBLE_EQ(p.imax, 2.0 / 3);
    EXPECT_DOUBLE_EQ(p.imin, 1.0 / 6);
    // The larger moment belongs to the y axis. Both quarter turns describe that axis, and the
    // expected one is the negative turn.
    EXPECT_DOUBLE_EQ(p.angle, -std::numbers::pi / 2);
}

TEST(PolygonMoments, DegenerateInputIsInvalidAndAllZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In order: too few points, collinear points with zero area, a NaN, an infinity, and finite
    // coordinates whose product 1e400 overflows a double.
    const std::vector<std::vector<Vec2>> cases{{{0, 0}, {1, 1}},
                                               {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
                                               {{0, 0}, {1, 0}, {nan, 1}},
                                               {{0, 0}, {std::numeric_limits<double>::infinity(), 0}, {0, 1}},
                                               {{0, 0}, {1e200, 0}, {0, 1e200}}};
    for (const auto& pts : cases) {
        const BoundaryMoments2D m = integratePolygonMoments(pts);
        EXPECT_FALSE(m.valid);
        EXPECT_EQ(m.area, 0.0);
        EXPECT_EQ(m.centroid, (Vec2{0, 0}));
        EXPECT_EQ(m.ix, 0.0);
        EXPECT_FALSE(principalMoments(m).valid);
    }
}

TEST(PolygonMoments, AreaHelpers) {
    const std::vector<Vec2> tri{{0, 0}, {1, 0}, {0, 1}};
    EXPECT_EQ(signedTwiceAreaFast(tri), 1.0);
    EXPECT_EQ(polygonAreaAccurate(tri), 0.5);
    const std::vector<Vec2> cw{{0, 0}, {0, 1}, {1, 0}};
    EXPECT_EQ(signedTwiceAreaFast(cw), -1.0);
    EXPECT_EQ(polygonAreaAccurate(cw), 0.5);
    EXPECT_EQ(signedTwiceAreaFast(std::span<const Vec2>(tri).first(2)), 0.0);
    EXPECT_EQ(polygonAreaAccurate(std::span<const Vec2>(tri).first(2)), 0.0);
    // Far from the origin the extended sum keeps a thin sliver whose products the double sum rounds.
    const double top = 1e6 + 1e-3;
    const std::vector<Vec2> far{{1e6, 1e6}, {1e6 + 1, 1e6}, {1e6 + 1, top}};
    // The expected height is top - 1e6, not 1e-3, because top has already been rounded when
    // stored; this subtraction is exact for such close values.
    EXPECT_NEAR(polygonAreaAccurate(far), 0.5 * (top - 1e6), 1e-7);
    // Products near 1e12 are spaced about 1.2e-4 apart in a double, coarse against an area of
    // 5e-4. The test demands a visible error here, which shows that the input really needs the
    // extended sum.
    EXPECT_GT(std::fabs(signedTwiceAreaFast(far) / 2 - 0.5 * (top - 1e6)), 1e-6);
}

// Straight cubic pieces along the polygon's edges bound the same region.
std::vector<CubicPolynomial2D> straightChain(const std::vector<Vec2>& v) {
    std::vector<CubicPolynomial2D> pieces;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const Vec2 a = v[i], b = v[(i + 1) % v.size()];
        // With zero quadratic and cubic terms the piece is a + (b - a) t, which runs along the
        // edge from a to b.
        pieces.push_back(cubicFromCoefficients(a, b - a, {0, 0}, {0, 0}));
    }
    return pieces;
}

// Concave polygons in both orientations, near the origin and far from it, as polygons and as chains
// of straight cubic pieces.
TEST(BoundaryMoments, RandomConcavePolygonsMatchExactArithmetic) {
    std::mt19937_64 rng(99);
    std::uniform_int_distribution<long> offset(-20000, 20000);
    for (int round = 0; round < 300; ++round) {
        // Every third round lies far away and every odd round is reversed, so both orientations
        // occur near the origin and far from it.
        const bool far = round % 3 == 0;
        auto pts = randomStar(rng, far ? offset(rng) : 0, far ? offset(rng) : 0);
        if (round % 2) std::reverse(pts.begin(), pts.end());
        const ExactMoments exact(pts);
        // Rounding to integers can flatten a small star to zero area, for which the exact centroid
        // does not exist.
        if (exact.s == 0) continue;
        expectMatches(integratePolygonMoments(toVec(pts)), exact, 1e-12, "polygon");
        expectMatches(integrateCubicLoopMoments(straightChain(toVec(pts))), exact, 1e-12, "cubic chain");
    }
}

TEST(CubicLoopMoments, CurvedChainMatchesFineSampling) {
    // Four Bezier quarter arcs of an ellipse-like blob, off-centre, both orientations.
    const double k = 0.5522847498;
    const Vec2 c{3, -2};
    const double rx = 2, ry = 1.25;
    std::vector<CubicPolynomial2D> pieces;
    for (int q = 0; q < 4; ++q) {
        const double a0 = q * std::numbers::pi / 2, a1 = a0 + std::numbers::pi / 2;
        const Vec2 p0 = c + Vec2{rx * std::cos(a0), ry * std::sin(a0)};
        const Vec2 p3 = c + Vec2{rx * std::cos(a1), ry * std::sin(a1)};
        // These are the derivatives of the ellipse by angle at the two ends, and k scales them to
        // Bezier handles. For q = 0, p0 is (5, -2) and d0 is (0, 1.25), so the first handle ends
        // near (5, -1.31).
        const Vec2 d0{-rx * std::sin(a0), ry * std::cos(a0)}, d1{-rx * std::sin(a1), ry * std::cos(a1)};
        pieces.push_back(cubicFromBezier(p0, p0 + d0 * k, p3 - d1 * k, p3));
    }
    // Joints must be exact for the chain to count as closed.
    for (std::size_t i = 0; i < 4; ++i) pieces[(i + 1) % 4].c0 = pieces[i].end;
    std::vector<Vec2> samples;
    // Sampling stops one step before t = 1 because the next piece starts at that joint, which
    // would otherwise appear twice.
    for (const CubicPolynomial2D& p : pieces)
        for (int i = 0; i < 4000; ++i) samples.push_back(p.evaluate(i / 4000.0));
    for (const bool reversed : {false, true}) {
        std::vector<CubicPolynomial2D> chain = pieces;
        std::vector<Vec2> poly = samples;
        if (reversed) {
            std::reverse(poly.begin(), poly.end());
            chain.clear();
            for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
                const CubicPolynomial2D& p = *it;
                // The same curve run backwards: P(1 - t).
                const Vec2 b1 = p.c0 + p.c1 * (1.0 / 3), b2 = p.c0 + p.c1 * (2.0 / 3) + p.c2 * (1.0 / 3);
                // b1 and b2 are the inner Bezier points recovered from the power coefficients.
                // Passing the four points in reverse order gives the reversed curve, and the
                // pieces are walked backwards so that the joints still meet.
                chain.push_back(cubicFromBezier(p.end, b2, b1, p.c0));
            }
        }
        const BoundaryMoments2D m = integrateCubicLoopMoments(chain);
        const BoundaryMoments2D s = integratePolygonMoments(poly);
        ASSERT_TRUE(m.valid && s.valid);
        EXPECT_GT(m.signedArea * (reversed ? -1 : 1), 0);
        EXPECT_NEAR(m.signedArea, s.signedArea, 1e-6);
        EXPECT_NEAR(m.centroid.x, s.centroid.x, 1e-6);
        EXPECT_NEAR(m.centroid.y, s.centroid.y, 1e-6);
        for (const auto& [got, want] : {std::pair{m.ix, s.ix},
                                        {m.iy, s.iy},
                                        {m.ixy, s.ixy},
                                        {m.ixOrigin, s.ixOrigin},
                                        {m.iyOrigin, s.iyOrigin},
                                        {m.ixyOrigin, s.ixyOrigin}})
            EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want)));
    }
    // A start moved by 1e-9 breaks the loop.
    std::vector<CubicPolynomial2D> broken = pieces;
    // The gap of 1e-9 far exceeds what a relative 1e-12 allows at coordinates below 10, while the
    // absolute 1e-8 in the last check covers it.
    broken[2].c0.x += 1e-9;
    EXPECT_FALSE(cubicLoopContinuousClosed(broken, 1e-12, 1e-12));
    EXPECT_FALSE(integrateCubicLoopMoments(broken).valid);
    EXPECT_TRUE(cubicLoopContinuousClosed(broken, 0, 1e-8));
}

TEST(CubicLoopMoments, ContinuityRules) {
    const CubicPolynomial2D a = cubicFromCoefficients({0, 0}, {1, 0}, {0, 0}, {0, 0});
    const CubicPolynomial2D b = cubicFromCoefficients({1, 0}, {-1, 0}, {0, 0}, {0, 0});
    const std::vector<CubicPolynomial2D> closed{a, b};
    EXPECT_TRUE(cubicLoopContinuousClosed(closed, 0, 0));
    EXPECT_FALSE(integrateCubicLoopMoments(closed).valid) << "zero area";
    // An empty chain is not closed, however wide the tolerances are.
    EXPECT_FALSE(cubicLoopContinuousClosed({}, 1, 1));
    EXPECT_FALSE(cubicLoopContinuousClosed(std::span(&a, 1), 1e-12, 1e-12)) << "one open piece";
    // The joints meet exactly, so these two refusals come from the negative and the NaN tolerance
    // alone.
    EXPECT_FALSE(cubicLoopContinuousClosed(closed, -1, 0));
    EXPECT_FALSE(cubicLoopContinuousClosed(closed, 0, std::numeric_limits<double>::quiet_NaN()));
    CubicPolynomial2D bad = b;
    bad.c3.x = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(cubicLoopContinuousClosed(std::vector{a, bad}, 1, 1));
    // The relative tolerance grows with the coordinates.
    const CubicPolynomial2D c = cubicFromCoefficients({1e6, 0}, {1, 0}, {0, 0}, {0, 0});
    CubicPolynomial2D d = cubicFromCoefficients({1e6 + 1 + 1e-7, 0}, {-1, 0}, {0, 0}, {0, 0});
    // Setting the end by hand makes the joint back to c exact, leaving one gap of 1e-7 between c
    // and d. At coordinates near 1e6 a relative 1e-12 allows about 1e-6 and accepts it, while
    // 1e-14 allows about 1e-8 and refuses.
    d.end = {1e6, 0};
    EXPECT_TRUE(cubicLoopContinuousClosed(std::vector{c, d}, 1e-12, 0));
    EXPECT_FALSE(cubicLoopContinuousClosed(std::vector{c, d}, 1e-14, 0));
}

}  // namespace
}  // namespace ov::math
