/*
 * Tests rational B-spline curves: which data valid() accepts, what evaluate() and sample() return,
 * and how they refuse bad input. The main yardstick is referencePoint, a direct sum over basis
 * functions that shares no code with the tested routines; circles, a parabola and the uniform
 * cubic formula add known answers. Two AVX2 routines for chains of quadratic segments are held to
 * the same reference when the processor can run them. The curve builders near the top supply
 * clamped, closed and periodic data to several of the tests.
 */
#include "core/geometry/nurbs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ov::nurbs {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Cosine of 45 degrees. It serves as the weight of a quarter circle's corner point and as a
// coordinate of the points halfway along an arc.
const double kHalfRoot2 = std::sqrt(2.0) / 2.0;

// Independent reference: every B-spline basis function by the Cox-de Boor recursion (0/0 taken as 0),
// then the rational combination. Degree-0 functions live on half-open knot intervals; at the domain end
// the last non-empty interval is taken closed, so the value there is the limit from the left.
Vec2 referencePoint(const SplineData& s, double t) {
    const std::size_t p = static_cast<std::size_t>(s.degree);
    const std::size_t n = s.controlPoints.size();
    const std::vector<double>& u = s.knots;
    const std::size_t m = u.size();
    // One degree-0 function for each interval between neighbouring knots, empty intervals
    // included.
    std::vector<double> basis(m - 1, 0.0);
    if (t == u[n]) {
        // The domain ends at u[n], so the search starts with the interval just before it and steps
        // back over empty ones. It relies on a non-empty domain; without one the index would run
        // below zero.
        std::size_t last = n - 1;
        while (!(u[last] < u[last + 1])) --last;
        basis[last] = 1.0;
    } else {
        for (std::size_t i = 0; i + 1 < m; ++i)
            if (u[i] <= t && t < u[i + 1]) basis[i] = 1.0;
    }
    // Raises the degree in place. Going upwards through i matters: basis[i + 1] must still hold
    // the value of the previous degree when basis[i] is rewritten. Each pass has one function
    // fewer, and the stale entries at the end are not read again.
    for (std::size_t d = 1; d <= p; ++d) {
        for (std::size_t i = 0; i + d + 1 < m; ++i) {
            double v = 0.0;
            if (u[i + d] > u[i]) v += (t - u[i]) / (u[i + d] - u[i]) * basis[i];
            if (u[i + d + 1] > u[i + 1]) v += (u[i + d + 1] - t) / (u[i + d + 1] - u[i + 1]) * basis[i + 1];
            basis[i] = v;
        }
    }
    double x = 0.0, y = 0.0, w = 0.0;
    // After the last pass m - 1 - p = n functions remain, one for each control point.
    for (std::size_t i = 0; i < n; ++i) {
        const double bw = basis[i] * s.weights[i];
        x += bw * s.controlPoints[i].x;
        y += bw * s.controlPoints[i].y;
        w += bw;
    }
    return {x / w, y / w};
}

// At t = 0.5 the basis values are 1/4, 1/2, 1/4, so the denominator is 0.5 + 0.5 * 0.70711 =
// 0.85355 and both numerators are 0.60355. Their ratio is 0.70711, the point at 45 degrees.
SplineData quarterCircle() { return {2, false, {{1, 0}, {1, 1}, {0, 1}}, {0, 0, 0, 1, 1, 1}, {1, kHalfRoot2, 1}}; }

// Four quarter arcs that share their joint points, with the corner points of the square weighted
// by h. Each interior knot is doubled so that the curve passes through the joint, and the last
// control point repeats the first to close it.
SplineData fullCircle() {
    const double h = kHalfRoot2;
    return {2,
            true,
            {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}},
            {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1},
            {1, h, 1, h, 1, h, 1, h, 1}};
}

// Closed uniform cubic: six distinct points with the first three repeated at the end, knots 0..12.
SplineData periodicCubic(std::vector<double> weights) {
    SplineData s{3, true, {{0, 0}, {4, -1}, {6, 3}, {3, 6}, {-1, 5}, {-2, 2}}, {}, std::move(weights)};
    for (int i = 0; i < 3; ++i) s.controlPoints.push_back(s.controlPoints[static_cast<std::size_t>(i)]);
    // Nine points of degree 3 need 9 + 3 + 1 = 13 knots. The domain runs from knot 3 to knot 9,
    // and the curve closes only if the last three weights repeat the first three, as the points
    // do.
    for (int i = 0; i <= 12; ++i) s.knots.push_back(i);
    return s;
}

void expectMatchesReference(const SplineData& s, double t, double tolerance) {
    const Vec2 got = evaluate(s, t);
    const Vec2 want = referencePoint(s, t);
    EXPECT_NEAR(got.x, want.x, tolerance) << "t=" << t;
    EXPECT_NEAR(got.y, want.y, tolerance) << "t=" << t;
}

TEST(NurbsValidTest, AcceptsOnlyWellFormedSplines) {
    // Five points of degree 3 put the domain between knots[3] = 0 and knots[5] = 1, with one
    // interior knot at 0.5.
    const SplineData base{
        3, false, {{0, 0}, {1, 2}, {3, 2}, {4, 0}, {5, 1}}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {1, 2, 1, 0.5, 1}};
    ASSERT_TRUE(valid(base));
    struct Case {
        const char* name;
        std::function<void(SplineData&)> change;
        bool valid;
    };
    // The knot cases turn on knots[3] < knots[5]. Five ones at the end leave 0 < 1 and pass, while
    // six ones make both entries 1 and leave no domain. Each limit of 1e12 is probed at the value
    // itself and just above it.
    const Case cases[] = {
        {"degree 0", [](SplineData& s) { s.degree = 0; }, false},
        {"negative degree", [](SplineData& s) { s.degree = -3; }, false},
        {"too few control points for the degree", [](SplineData& s) { s.degree = 5; }, false},
        {"knot count one short", [](SplineData& s) { s.knots.pop_back(); }, false},
        {"knot count one over", [](SplineData& s) { s.knots.push_back(1); }, false},
        {"weight count short", [](SplineData& s) { s.weights.pop_back(); }, false},
        {"NaN coordinate", [](SplineData& s) { s.controlPoints[2].y = kNaN; }, false},
        {"infinite coordinate", [](SplineData& s) { s.controlPoints[0].x = -kInf; }, false},
        {"coordinate 1e12", [](SplineData& s) { s.controlPoints[1].x = -1e12; }, true},
        {"coordinate above 1e12", [](SplineData& s) { s.controlPoints[1].x = 1.000001e12; }, false},
        {"zero weight", [](SplineData& s) { s.weights[3] = 0; }, false},
        {"negative weight", [](SplineData& s) { s.weights[3] = -1; }, false},
        {"NaN weight", [](SplineData& s) { s.weights[0] = kNaN; }, false},
        {"weight 1e12", [](SplineData& s) { s.weights[4] = 1e12; }, true},
        {"weight above 1e12", [](SplineData& s) { s.weights[4] = 1.000001e12; }, false},
        {"tiny positive weight", [](SplineData& s) { s.weights[4] = 1e-300; }, true},
        {"NaN knot", [](SplineData& s) { s.knots[4] = kNaN; }, false},
        {"infinite last knot", [](SplineData& s) { s.knots.back() = kInf; }, false},
        {"decreasing knots", [](SplineData& s) { s.knots[4] = -0.1; }, false},
        {"repeated interior knot", [](SplineData& s) { s.knots[4] = 0; }, true},
        {"empty domain", [](SplineData& s) { s.knots = {0, 0, 0, 0, 0, 0, 0, 0, 0}; }, false},
        {"domain ends on a repeated knot", [](SplineData& s) { s.knots = {0, 0, 0, 0, 1, 1, 1, 1, 1}; }, true},
        {"domain inside a repeated knot", [](SplineData& s) { s.knots = {0, 0, 0, 1, 1, 1, 1, 1, 1}; }, false},
        {"unclamped knots", [](SplineData& s) { s.knots = {0, 1, 2, 3, 4, 5, 6, 7, 8}; }, true},
    };
    for (const Case& c : cases) {
        SplineData s = base;
        c.change(s);
        EXPECT_EQ(valid(s), c.valid) << c.name;
    }
}

TEST(NurbsValidTest, DegreeAndControlPointLimits) {
    // Builds count zeros followed by degree + 1 ones. The domain is then 0 to 1 for any count
    // above the degree, so only the size limits can decide: with degree 1 and 200000 points,
    // knots[1] is 0 and knots[200000] is 1.
    auto bezier = [](int degree, std::size_t count) {
        SplineData s{degree, false, std::vector<Vec2>(count, Vec2{1, 1}), {}, std::vector<double>(count, 1.0)};
        s.knots.assign(count + static_cast<std::size_t>(degree) + 1, 0.0);
        for (std::size_t i = count; i < s.knots.size(); ++i) s.knots[i] = 1.0;
        return s;
    };
    EXPECT_TRUE(valid(bezier(256, 257)));
    EXPECT_FALSE(valid(bezier(257, 258)));
    EXPECT_TRUE(valid(bezier(1, 200000)));
    EXPECT_FALSE(valid(bezier(1, 200001)));
    EXPECT_FALSE(valid(SplineData{}));
}

TEST(NurbsEvaluateTest, RationalQuadraticCirclesHaveExactRadius) {
    for (const SplineData& s : {quarterCircle(), fullCircle()}) {
        ASSERT_TRUE(valid(s));
        double previousAngle = -1.0;
        for (int k = 0; k <= 400; ++k) {
            const double t = k / 400.0;
            const Vec2 p = evaluate(s, t);
            // The tolerance is less than two steps of a double just above 1, so the radius has to
            // be right almost to the last bit.
            EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 4e-16) << "t=" << t;
            // Counter-clockwise and monotone from angle 0.
            double angle = std::atan2(p.y, p.x);
            // atan2 returns negative angles for the lower half, which are moved up by a full turn.
            // The full circle's last sample is back at angle 0 and needs the same shift to stay
            // above its predecessor; the point count tells it from the quarter circle.
            if (angle < 0 || (k == 400 && s.controlPoints.size() > 3)) angle += 2 * std::numbers::pi;
            EXPECT_GT(angle, previousAngle) << "t=" << t;
            previousAngle = angle;
            expectMatchesReference(s, t, 1e-15);
        }
    }
    // Each quarter's middle parameter is its 45 degree point.
    const Vec2 mid = evaluate(fullCircle(), 0.625);
    // 0.625 is the middle of the third quarter, 0.5 to 0.75, and so lies at 225 degrees.
    EXPECT_NEAR(mid.x, -kHalfRoot2, 1e-15);
    EXPECT_NEAR(mid.y, -kHalfRoot2, 1e-15);
    EXPECT_NEAR(evaluate(quarterCircle(), 0.5).x, kHalfRoot2, 1e-15);
}

TEST(NurbsEvaluateTest, ClampedEndsReturnTheEndControlPoints) {
    const SplineData cubic{
        3, false, {{0, 0}, {1, 2}, {3, 2}, {4, 0}, {5, 1}}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};
    EXPECT_EQ(evaluate(cubic, 0.0), (Vec2{0, 0}));
    EXPECT_EQ(evaluate(cubic, 1.0), (Vec2{5, 1}));
    SplineData weighted = cubic;
    weighted.weights = {0.3, 2, 1, 0.5, 0.7};
    weighted.controlPoints.back() = {0.1, 0.3};
    const Vec2 end = evaluate(weighted, 1.0);
    // With uneven weights the coordinate is multiplied by its weight and divided by it again,
    // which may round. The comparison therefore allows a few units in the last place, unlike the
    // exact one for unit weights.
    EXPECT_DOUBLE_EQ(end.x, 0.1);
    EXPECT_DOUBLE_EQ(end.y, 0.3);
    EXPECT_DOUBLE_EQ(evaluate(fullCircle(), 1.0).x, 1.0);
}

TEST(NurbsEvaluateTest, ClosedPeriodicCubicMeetsItselfAndMatchesTheUniformBsplineFormula) {
    const SplineData s = periodicCubic({1, 1, 1, 1, 1, 1, 1, 1, 1});
    ASSERT_TRUE(valid(s));
    // Uniform cubic B-spline at a knot: (P[i] + 4 P[i+1] + P[i+2]) / 6.
    for (std::size_t i = 0; i < 6; ++i) {
        const Vec2 a = s.controlPoints[i], b = s.controlPoints[i + 1], c = s.controlPoints[i + 2];
        // Knot i + 3 is where points i to i + 2 meet, as the domain starts at knot 3. For i = 0
        // the result is ((0 + 16 + 6) / 6, (0 - 4 + 3) / 6) = (11/3, -1/6).
        const Vec2 p = evaluate(s, static_cast<double>(i + 3));
        EXPECT_NEAR(p.x, (a.x + 4 * b.x + c.x) / 6, 1e-14) << i;
        EXPECT_NEAR(p.y, (a.y + 4 * b.y + c.y) / 6, 1e-14) << i;
    }
    // At 9 the blend uses points 6 to 8, which are copies of points 0 to 2 used at 3.
    const Vec2 start = evaluate(s, 3.0), end = evaluate(s, 9.0);
    EXPECT_NEAR(start.x, end.x, 1e-14);
    EXPECT_NEAR(start.y, end.y, 1e-14);

    // A rational closed curve (weights repeated with the points) also closes and matches the reference.
    const SplineData r = periodicCubic({1, 3, 0.5, 2, 1, 0.25, 1, 3, 0.5});
    const Vec2 rs = evaluate(r, 3.0), re = evaluate(r, 9.0);
    EXPECT_NEAR(rs.x, re.x, 1e-13);
    EXPECT_NEAR(rs.y, re.y, 1e-13);
    for (int k = 0; k <= 60; ++k) expectMatchesReference(r, 3.0 + k * 0.1, 1e-12);
}

// Repeated knots: interior ones and a run at the domain end where the last span is empty, which is the
// one place where two equal knots meet inside de Boor's recursion.
TEST(NurbsEvaluateTest, RepeatedKnotsMatchTheReference) {
    // The first two curves repeat interior knots. In the last three the domain end repeats the
    // knot before it: the degree-1 curve has u[2] = u[3] = 1, so its last span is empty and
    // evaluation has to use an earlier one.
    const std::vector<SplineData> cases = {
        {2, false, {{0, 0}, {1, 3}, {2, -1}, {4, 2}, {5, 0}}, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, {1, 0.5, 2, 1, 1}},
        {3,
         false,
         {{0, 0}, {1, 3}, {2, -1}, {4, 2}, {5, 0}, {7, 1}},
         {0, 0, 0, 0, 0.4, 0.4, 1, 1, 1, 1},
         {1, 2, 1, 3, 1, 1}},
        {2, false, {{0, 0}, {1, 1}, {2, 0}, {9, 9}}, {0, 0, 0, 1, 1, 1, 1}, {1, 2, 1, 5}},
        {1, false, {{0, 0}, {2, 2}, {9, 9}}, {0, 0, 1, 1, 2}, {1, 1, 1}},
        {3, false, {{0, 0}, {1, 2}, {3, 3}, {4, 0}, {6, 1}}, {0, 1, 2, 3, 4, 4, 4, 4, 6}, {1, 1, 2, 1, 1}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const SplineData& s = cases[c];
        ASSERT_TRUE(valid(s));
        const std::size_t p = static_cast<std::size_t>(s.degree), n = s.controlPoints.size();
        // Knots p to n are the breaks of the domain, where choosing the wrong neighbouring span
        // would be most likely to show.
        for (std::size_t i = p; i <= n; ++i) expectMatchesReference(s, s.knots[i], 1e-13);
        const double lo = s.knots[p], hi = s.knots[n];
        for (int k = 0; k <= 50; ++k) expectMatchesReference(s, lo + (hi - lo) * k / 50.0, 1e-13);
        const Vec2 end = evaluate(s, hi);
        // Dividing by an empty span would give NaN or infinity at the domain end, so this is
        // checked apart from the reference comparison.
        EXPECT_TRUE(isFinite(end));
    }
    // The degree-2 curve with the extra control point ends on its third point, not the fourth.
    EXPECT_EQ(evaluate(cases[2], 1.0), (Vec2{2, 0}));
}

TEST(NurbsEvaluateTest, RandomSplinesMatchTheReference) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-100, 100), weight(0.2, 5.0);
    int checked = 0;
    for (int curve = 0; curve < 300; ++curve) {
        const int p = 1 + curve % 5;
        const std::size_t n = static_cast<std::size_t>(p) + 1 + static_cast<std::size_t>(rng() % 8);
        SplineData s{p, false, {}, {}, {}};
        for (std::size_t i = 0; i < n; ++i) {
            s.controlPoints.push_back({coord(rng), coord(rng)});
            s.weights.push_back(weight(rng));
        }
        const bool clamped = curve % 2 == 0;
        // Knots on a coarse grid so that values repeat, with interior multiplicity at most p; clamped
        // curves start and end with p + 1 equal knots.
        const std::size_t deg = static_cast<std::size_t>(p), m = n + deg + 1;
        double k = 0;
        int run = 0;
        for (std::size_t i = 0; i < m; ++i) {
            // Limits a chance repeat to p equal knots in a row. The random draw is skipped once
            // the limit is reached.
            bool repeat = run < p && rng() % 3 == 0;
            // Forces equal knots at both ends and a step at index n, which keeps the end apart
            // from the interior. For p = 2 and n = 5, indices 0 to 2 are equal, 3 steps up because
            // the run has passed p, 4 is left to chance, 5 steps up, and 6 and 7 repeat it.
            if (clamped) repeat = i <= deg || i > n || (i != n && repeat);
            if (i > 0 && !repeat) k += 1 + rng() % 2;
            run = (i > 0 && repeat) ? run + 1 : 1;
            // Repeated knots stay exactly equal, since they come from the same k and the same
            // product, although 0.37 has no exact binary form.
            s.knots.push_back(k * 0.37);
        }
        if (!valid(s)) continue;  // a repeat run swallowed the whole domain
        SCOPED_TRACE(curve);
        ++checked;
        const double lo = s.knots[static_cast<std::size_t>(p)], hi = s.knots[n];
        for (std::size_t i = static_cast<std::size_t>(p); i <= n; ++i) expectMatchesReference(s, s.knots[i], 1e-9);
        std::uniform_real_distribution<double> param(lo, hi);
        for (int j = 0; j < 20; ++j) expectMatchesReference(s, param(rng), 1e-9);
    }
    // Guards against the skip above quietly removing most of the 300 curves.
    EXPECT_GT(checked, 250);
}

TEST(NurbsEvaluateTest, HighestDegreeBezierReproducesTheParabola) {
    // Degree 256 Bezier with x = i/n and y = i(i-1)/(n(n-1)) traces (t, t^2).
    constexpr int n = 256;
    SplineData s{n, false, {}, {}, std::vector<double>(n + 1, 1.0)};
    for (int i = 0; i <= n; ++i) s.controlPoints.push_back({i / double(n), i * (i - 1) / double(n * (n - 1))});
    // n + 1 zeros followed by n + 1 ones leave a single span, which makes the spline a plain
    // Bezier curve of the highest accepted degree.
    s.knots.assign(n + 1, 0.0);
    s.knots.resize(2 * n + 2, 1.0);
    ASSERT_TRUE(valid(s));
    for (const double t : {0.0, 0.1, 0.5, 0.77, 1.0}) {
        const Vec2 p = evaluate(s, t);
        EXPECT_NEAR(p.x, t, 1e-13) << t;
        // Bernstein weights give i(i - 1) the mean n(n - 1) t^2, so the scaled control values
        // average to t^2. The tight tolerance shows that rounding does not build up over 256
        // rounds of blending.
        EXPECT_NEAR(p.y, t * t, 1e-13) << t;
    }
}

TEST(NurbsEvaluateTest, RefusesParametersOutsideTheDomain) {
    const SplineData s = periodicCubic({1, 1, 1, 1, 1, 1, 1, 1, 1});
    // The knots run from 0 to 12 but the domain only from 3 to 9, so 0 and 12 are refused although
    // they are knots.
    for (const double t : {kNaN, kInf, -kInf, 2.999999, 9.000001, 0.0, 12.0}) {
        try {
            // The call sits in a try block so that the message can be checked as well as the type.
            // An exception of another type is not caught here and fails the test.
            evaluate(s, t);
            ADD_FAILURE() << "no exception for t=" << t;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "NURBS evaluation outside knot domain") << t;
        }
    }
}

TEST(NurbsEvaluateTest, RefusesDenominatorsThatAreNotPositive) {
    // Weights that valid() would refuse; evaluate still must not divide by them.
    SplineData s{2, false, {{0, 0}, {1, 1}, {2, 0}}, {0, 0, 0, 1, 1, 1}, {1, -3, 1}};
    EXPECT_EQ(evaluate(s, 0.0), (Vec2{0, 0}));  // the weight sum is 1 at the end
    // The denominators are 0.25 - 1.5 + 0.25 = -1, then 0.25 - 0.5 + 0.25 = 0, then NaN, then 0. A
    // NaN fails every ordered comparison, so a check for "not above zero" and one for "at most
    // zero" differ on it.
    for (const auto& [weights, t] :
         {std::pair{std::vector<double>{1, -3, 1}, 0.5}, std::pair{std::vector<double>{1, -1, 1}, 0.5},
          std::pair{std::vector<double>{1, kNaN, 1}, 0.25}, std::pair{std::vector<double>{0, 0, 0}, 0.5}}) {
        s.weights = weights;
        try {
            evaluate(s, t);
            ADD_FAILURE() << "no exception at t=" << t;
        } catch (const std::domain_error& e) {
            EXPECT_STREQ(e.what(), "invalid NURBS denominator");
        }
    }
}

TEST(NurbsEvaluateTest, RefusesDataThatWouldReadOutOfBounds) {
    // Its lengths agree with each other, 301 + 300 + 1 = 602 knots, so the degree of 300 is the
    // only reason to refuse it.
    SplineData big{300, false, std::vector<Vec2>(301), std::vector<double>(602, 0.0), std::vector<double>(301, 1.0)};
    for (std::size_t i = 301; i < 602; ++i) big.knots[i] = 1.0;
    SplineData shortKnots = quarterCircle();
    shortKnots.knots.pop_back();
    SplineData shortWeights = quarterCircle();
    shortWeights.weights.pop_back();
    SplineData fewPoints = quarterCircle();
    // Three points cannot carry degree 3, which needs at least four.
    fewPoints.degree = 3;
    // Bad data raises invalid_argument, whereas a bad denominator in otherwise usable data raises
    // domain_error.
    for (const SplineData& s : {big, shortKnots, shortWeights, fewPoints, SplineData{}}) {
        try {
            evaluate(s, 0.5);
            ADD_FAILURE() << "no exception for degree " << s.degree;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid NURBS data");
        }
    }
}

// A half circle as two rational quadratic segments; the chain read with knots 0,0,0,1,1,2,2,2 is the
// same curve with segment s at global parameter s + t.
SplineData quadraticChain() {
    // Neighbouring segments share a point: segment s uses points 2s to 2s + 2, so two segments
    // need five points.
    const double h = kHalfRoot2;
    return {2, false, {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}, {0, 0, 0, 1, 1, 2, 2, 2}, {1, h, 1, h, 1}};
}

// Both features are required, as a processor may report AVX2 without fused multiply-add.
bool hasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

TEST(NurbsQuadraticTest, FourLaneSegmentsMatchTheReference) {
    if (!hasAvx2()) GTEST_SKIP() << "processor without AVX2";
    SplineData chain = quadraticChain();
    // Mixed segments and parameters make the expected points differ from lane to lane, so swapped
    // lanes are noticed.
    const std::array<std::uint64_t, 4> segment{1, 0, 0, 1};
    const std::array<double, 4> t{0.3, 0.0, 1.0, 0.75};
    std::array<Vec2, 4> out{};
    quadraticBezierAVX2(chain, segment, t, out);
    for (std::size_t k = 0; k < 4; ++k) {
        // The breaks are one apart, so lane 0 with segment 1 and t = 0.3 compares with the curve
        // at 1.3. Lane 2 ends segment 0 at t = 1, where the reference already uses segment 1; both
        // give the shared joint point.
        const Vec2 want = referencePoint(chain, static_cast<double>(segment[k]) + t[k]);
        EXPECT_NEAR(out[k].x, want.x, 1e-15) << k;
        EXPECT_NEAR(out[k].y, want.y, 1e-15) << k;
        EXPECT_NEAR(std::hypot(out[k].x, out[k].y), 1.0, 4e-16) << k;
    }
    // Lanes 1 and 2 sit on segment ends whose points have weight 1, so the control points must
    // come back without rounding.
    EXPECT_EQ(out[1], (Vec2{1, 0}));
    EXPECT_EQ(out[2], (Vec2{0, 1}));

    // Uneven weights and points: every lane is its own segment and parameter.
    chain.controlPoints = {{0, 0}, {3, 5}, {4, -2}, {8, 1}, {9, 9}, {2, 7}, {-3, 4}};
    chain.weights = {1, 4, 0.5, 2, 1, 0.3, 2};
    // Three segments with breaks at 0, 1, 2 and 3. Keeping them one apart preserves the rule that
    // the global parameter is segment + t.
    chain.knots = {0, 0, 0, 1, 1, 2, 2, 3, 3, 3};
    const std::array<std::uint64_t, 4> segment2{2, 0, 1, 2};
    const std::array<double, 4> t2{0.1, 0.9, 0.5, 0.6};
    quadraticBezierAVX2(chain, segment2, t2, out);
    for (std::size_t k = 0; k < 4; ++k) {
        const Vec2 want = referencePoint(chain, static_cast<double>(segment2[k]) + t2[k]);
        EXPECT_NEAR(out[k].x, want.x, 1e-13) << k;
        EXPECT_NEAR(out[k].y, want.y, 1e-13) << k;
    }
}

TEST(NurbsQuadraticTest, OneSegmentFourParametersMatchTheReference) {
    if (!hasAvx2()) GTEST_SKIP() << "processor without AVX2";
    const SplineData chain = quadraticChain();
    const std::array<double, 4> t{0.0, 0.25, 0.5, 1.0};
    std::array<Vec2, 4> out{};
    // One segment index applies to the four parameters, unlike the routine above, which takes an
    // index for each lane.
    quadraticBezierAVX2Same(chain, 1, t, out);
    for (std::size_t k = 0; k < 4; ++k) {
        const Vec2 want = referencePoint(chain, 1.0 + t[k]);
        EXPECT_NEAR(out[k].x, want.x, 1e-15) << k;
        EXPECT_NEAR(out[k].y, want.y, 1e-15) << k;
        EXPECT_NEAR(std::hypot(out[k].x, out[k].y), 1.0, 4e-16) << k;
    }
    // Segment 1 runs from 90 to 180 degrees, so its middle lies at 135 degrees.
    EXPECT_NEAR(out[2].x, -kHalfRoot2, 1e-15);
    EXPECT_NEAR(out[2].y, kHalfRoot2, 1e-15);
}

}  // namespace
}  // namespace ov::nurbs

namespace ov::nurbs {
namespace {

// Parameters of sample(): s + 1 points evenly over the domain, the last exactly at its end.
std::vector<double> sampleParameters(const SplineData& s, std::size_t points) {
    // At least two points are expected, because the step divides by points - 1. The last parameter
    // is t1 itself: a rounded value just above it would miss the reference's branch for the domain
    // end and leave all basis functions there at zero.
    const double t0 = s.knots[static_cast<std::size_t>(s.degree)], t1 = s.knots[s.controlPoints.size()];
    std::vector<double> out;
    const std::size_t segments = points - 1;
    for (std::size_t i = 0; i <= segments; ++i)
        out.push_back(i == segments ? t1 : t0 + (t1 - t0) * static_cast<double>(i) / static_cast<double>(segments));
    return out;
}

SplineData clampedUniform(int degree, std::size_t count) {
    SplineData s{degree, false, {}, {}, std::vector<double>(count, 1.0)};
    for (std::size_t i = 0; i < count; ++i)
        s.controlPoints.push_back({static_cast<double>(i), static_cast<double>((i * 7) % 5)});
    const std::size_t p = static_cast<std::size_t>(degree);
    // Clamped knots one apart. Degree 3 with 10 points gives four zeros, 1 to 6, then four sevens,
    // which makes count - p = 7 spans.
    s.knots.assign(count + p + 1, 0.0);
    for (std::size_t i = p + 1; i < count; ++i) s.knots[i] = static_cast<double>(i - p);
    for (std::size_t i = count; i < s.knots.size(); ++i) s.knots[i] = static_cast<double>(count - p);
    return s;
}

TEST(NurbsSampleTest, SegmentCountsFollowSpansAndTheWorkCap) {
    struct Case {
        int degree;
        std::size_t count;
        std::size_t points;
    };
    // The count is 24 segments for each span, at least 48 and at most 16384, and also at most
    // 16,000,000 over the degree squared. Degree 32 with 1000 points asks for 968 * 24 = 23232, is
    // cut to 16,000,000 / 1024 = 15625, and returns one point more than that.
    const Case cases[] = {
        {3, 4, 49},                             // one span: 24 segments raised to 48
        {3, 10, 24 * 7 + 1}, {1, 1001, 16385},  // 1000 spans, capped at 16384 segments
        {31, 1000, 16385},                      // 16,000,000 / 961 = 16649: still the 16384 cap
        {32, 1000, 15626},                      // 16,000,000 / 1024
        {256, 300, 245},                        // 16,000,000 / 65536 = 244 segments
    };
    for (const Case& c : cases) {
        const SplineData s = clampedUniform(c.degree, c.count);
        ASSERT_TRUE(valid(s)) << c.degree;
        const std::vector<Vec2> pts = sample(s);
        EXPECT_EQ(pts.size(), c.points) << "degree " << c.degree;
        EXPECT_EQ(pts.front(), s.controlPoints.front());
        EXPECT_NEAR(pts.back().x, s.controlPoints.back().x, 1e-9);
        EXPECT_NEAR(pts.back().y, s.controlPoints.back().y, 1e-9);
    }
}

TEST(NurbsSampleTest, RefusesWhatValidRefuses) {
    SplineData s = quarterCircle();
    // The knots fall from 0.5 to 0.2; the other two inputs are empty data and a degree one above
    // the limit.
    s.knots = {0, 0, 0.5, 0.2, 1, 1};
    for (const SplineData& bad : {s, SplineData{}, clampedUniform(257, 300)}) {
        try {
            sample(bad);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid NURBS control net / knot vector");
        }
    }
}

// General splines and conic chains, each point against the Cox-de Boor reference at the same parameter.
TEST(NurbsSampleTest, PointsMatchAPlainDeBoorReference) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coord(-50, 50), weight(0.3, 3.0);
    for (int curve = 0; curve < 60; ++curve) {
        SCOPED_TRACE(curve);
        const bool conic = curve % 2 == 0;
        const int p = conic ? 2 : 1 + curve % 5;
        const std::size_t segments = 1 + static_cast<std::size_t>(rng() % 5);
        // A conic chain needs two points for each segment and one more to end it. Its 3 +
        // 2(segments - 1) + 3 knots then equal n + 3, as degree 2 demands.
        const std::size_t n = conic ? 2 * segments + 1 : static_cast<std::size_t>(p) + 1 + rng() % 6;
        SplineData s{p, false, {}, {}, {}};
        for (std::size_t i = 0; i < n; ++i) {
            s.controlPoints.push_back({coord(rng), coord(rng)});
            s.weights.push_back(weight(rng));
        }
        if (conic) {
            // Clamped ends and every interior break doubled, uneven breaks.
            double k = 0;
            s.knots = {0, 0, 0};
            for (std::size_t j = 1; j < segments; ++j) {
                // Steps from 0.5 to 3.5 make the spans unequal, so a sampler that assumed equal
                // spans would miss the reference.
                k += 0.5 + static_cast<double>(rng() % 4);
                s.knots.push_back(k);
                s.knots.push_back(k);
            }
            k += 1.0;
            s.knots.insert(s.knots.end(), {k, k, k});
        } else {
            // Only the knots are borrowed; the random points and weights chosen above stay.
            s.knots = clampedUniform(p, n).knots;
        }
        ASSERT_TRUE(valid(s));
        const std::vector<Vec2> pts = sample(s);
        // The parameters are rebuilt from the number of points returned, so this test depends on
        // even spacing and not on the segment count.
        const std::vector<double> ts = sampleParameters(s, pts.size());
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const Vec2 want = referencePoint(s, ts[i]);
            ASSERT_NEAR(pts[i].x, want.x, 1e-9) << i;
            ASSERT_NEAR(pts[i].y, want.y, 1e-9) << i;
        }
    }
}

TEST(NurbsSampleTest, ConicChainCircleStaysOnTheCircle) {
    const std::vector<Vec2> pts = sample(fullCircle());
    // Four non-empty spans with 24 segments each give 97 points; the empty spans between doubled
    // knots do not count.
    EXPECT_EQ(pts.size(), 24u * 4 + 1);
    for (const Vec2 p : pts) EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-15);
    EXPECT_EQ(pts.front(), (Vec2{1, 0}));
}

}  // namespace
}  // namespace ov::nurbs
