/*
 * Checks the numeric kernels behind the import: the axes derived from an extrusion direction, knot
 * vectors and NURBS evaluation, and the conversion of ellipses to rational quadratic splines.
 * Results are held against hand-worked values, a separate reference evaluator or the analytic
 * ellipse. The random tests use fixed seeds, so a failing curve can be reproduced on the same
 * library. Bad input must end in a defined result: default axes, the origin, or an error name
 * without a spline.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/geometry/nurbs.h"
#include "dxf_test_support.h"
#include "import/dxf/ellipse_spline.h"
#include "import/dxf/nurbs_records.h"
#include "import/dxf/ocs_basis.h"

namespace ov {
namespace {

using dxftest::record;
constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(OcsBasisTest, ArbitraryAxisRule) {
    // A null nx means that the record has no extrusion pairs at all, which must give the same axes
    // as an explicit +Z. The length of the normal does not matter: (0, 0, 5) still counts as
    // planar.
    struct Case {
        const char *nx, *ny, *nz;
        Vec3 x, y;
        bool planar;
    };
    const double r = 1.0 / std::sqrt(2.0);
    const Case cases[] = {
        {nullptr, nullptr, nullptr, {1, 0, 0}, {0, 1, 0}, true},
        {"0", "0", "0", {1, 0, 0}, {0, 1, 0}, true},
        {"0", "0", "-1", {-1, 0, 0}, {0, 1, 0}, false},
        {"0", "0", "5", {1, 0, 0}, {0, 1, 0}, true},
        {"x", "y", "z", {1, 0, 0}, {0, 1, 0}, true},  // unreadable: 0, 0, 1
        {"1", "0", "0", {0, 1, 0}, {0, 0, 1}, false},
        {"0", "1", "1", {-r, 0, 0}, {0, 0, 0}, false},  // y filled in below
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EntityRecord rec = record("LWPOLYLINE", {});
        if (c.nx) rec.pairs = {{210, c.nx}, {220, c.ny}, {230, c.nz}};
        const OcsBasis3 b = ocsBasis(rec);
        EXPECT_EQ(defaultPlanarOcsBasis(b), c.planar) << i;
        // This branch is tied to the row's position, so a row added ahead of it in the table means
        // changing the index too.
        if (i == 6) {
            // N = (0, 1, 1)/sqrt2: the (0, 0, 1) rule gives x = (-N.y, N.x, 0) normalised = (-1, 0, 0).
            EXPECT_NEAR(b.xAxis.x, -1, 1e-15);
            EXPECT_NEAR(b.yAxis.y, -r, 1e-15);  // N x xAxis = (0, -r, r)
            EXPECT_NEAR(b.yAxis.z, r, 1e-15);
            continue;
        }
        EXPECT_NEAR(b.xAxis.x, c.x.x, 1e-15) << i;
        EXPECT_NEAR(b.xAxis.y, c.x.y, 1e-15) << i;
        EXPECT_NEAR(b.xAxis.z, c.x.z, 1e-15) << i;
        EXPECT_NEAR(b.yAxis.x, c.y.x, 1e-15) << i;
        EXPECT_NEAR(b.yAxis.y, c.y.y, 1e-15) << i;
        EXPECT_NEAR(b.yAxis.z, c.y.z, 1e-15) << i;
    }
    // An OCS point (x, y) under extrusion -Z lands at world (-x, y).
    const OcsBasis3 flip = ocsBasis(record("ARC", {{230, "-1"}}));
    EXPECT_EQ(flip.toWorld(3, 4, 0), (Vec2{-3, 4}));
    // Near the pole the rule switches between 0.01 and 0.02.
    const OcsBasis3 near = ocsBasis(record("ARC", {{210, "0.01"}, {230, "1"}}));
    // The rule's limit is 1/64, about 0.0156, on the x and y parts of the unit normal. At 0.01 the
    // x axis is (0, 1, 0) x N, close to (1, 0, 0); at 0.02 it is (0, 0, 1) x N, which is (0, 1,
    // 0), a quarter turn away.
    const OcsBasis3 far = ocsBasis(record("ARC", {{210, "0.02"}, {230, "1"}}));
    EXPECT_NEAR(near.xAxis.y, 0.0, 1e-15);    // (0,1,0) x N has no y part
    EXPECT_GT(std::fabs(far.xAxis.y), 0.01);  // (0,0,1) x N = (-N.y, N.x, 0)
    EXPECT_NEAR(far.xAxis.z, 0.0, 1e-15);
}

TEST(RecordNurbsTest, UniformClampedKnots) {
    EXPECT_EQ(uniformClampedKnots(4, 3), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    // Control points + degree + 1 gives 9 knots. Three zeros and three ones clamp the ends, and
    // the remaining three divide the range into quarters.
    EXPECT_EQ(uniformClampedKnots(6, 2), (std::vector<double>{0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}));
    EXPECT_EQ(uniformClampedKnots(3, 0), (std::vector<double>{0, 0, 0.5, 1, 1}));  // degree 0 counts as 1
    EXPECT_EQ(uniformClampedKnots(0, 3), (std::vector<double>{0, 0, 0, 0}));
}

TEST(RecordNurbsTest, EvalNurbsMatchesTheReference) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coord(-10, 10), weight(0.2, 4);
    for (int curve = 0; curve < 100; ++curve) {
        // Degrees run from 1 to 6, with at least degree + 1 control points, the fewest a clamped
        // curve can have. Weights start at 0.2, so the denominator cannot vanish, and t includes
        // both ends of the domain.
        const int p = 1 + curve % 6;
        const std::size_t n = static_cast<std::size_t>(p) + 1 + rng() % 6;
        std::vector<Vec2> ctrl;
        std::vector<double> w;
        for (std::size_t i = 0; i < n; ++i) {
            ctrl.push_back({coord(rng), coord(rng)});
            w.push_back(weight(rng));
        }
        const std::vector<double> knots = uniformClampedKnots(n, p);
        for (int k = 0; k <= 40; ++k) {
            const double t = k / 40.0;
            const Vec2 got = evalNurbs(ctrl, w, knots, p, t);
            const Vec2 want = dxftest::referenceNurbs(ctrl, w, knots, static_cast<std::size_t>(p), t);
            ASSERT_NEAR(got.x, want.x, 1e-10) << curve << " t=" << t;
            ASSERT_NEAR(got.y, want.y, 1e-10) << curve << " t=" << t;
        }
    }
    // Missing weights read as 1; no control points and a zero denominator give the origin.
    const std::vector<Vec2> line{{0, 0}, {4, 2}};
    EXPECT_EQ(evalNurbs(line, {}, {0, 0, 1, 1}, 1, 0.5), (Vec2{2, 1}));
    EXPECT_EQ(evalNurbs({}, {}, {}, 3, 0.5), (Vec2{0, 0}));
    EXPECT_EQ(evalNurbs(line, {0, 0}, {0, 0, 1, 1}, 1, 0.5), (Vec2{0, 0}));
}

// Knot vectors that decrease, or end below knots[p], and parameters outside the domain or not finite: every
// call ends, none reads out of bounds.
TEST(RecordNurbsTest, EvalNurbsEndsForAnyInput) {
    // Degree 3 with four control points needs eight knots, so the last two knot sets are also too
    // short.
    const std::vector<Vec2> ctrl{{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    const std::vector<std::vector<double>> knotSets{
        {1, 1, 1, 1, 0, 0, 0, 0}, {0, 5, 1, 4, 2, 3, 0, 9}, {3, 2, 1, 0, -1, -2, -3, -4}, {0, 0, 0}, {}};
    const auto start = std::chrono::steady_clock::now();
    for (const auto& knots : knotSets)
        for (const double t : {-1e300, -1.0, 0.0, 0.5, 1.0, 7.0, 1e300, std::nan(""), kInf, -kInf}) {
            // The value is not compared, since no particular point is right for such knots; the
            // call only has to return.
            const Vec2 p = evalNurbs(ctrl, {}, knots, 3, t);
            (void)p;
        }
    // Degrees outside what the kernel evaluates give the origin instead of reading past the net.
    EXPECT_EQ(evalNurbs(ctrl, {}, uniformClampedKnots(4, 3), 9, 0.5), (Vec2{0, 0}));
    // 300 points are enough for degree 257, so it is the degree itself that is refused. With every
    // point at (1, 1), a real evaluation would give (1, 1), which makes the expected origin a
    // clear sign of refusal.
    std::vector<Vec2> big(300, Vec2{1, 1});
    EXPECT_EQ(evalNurbs(big, {}, uniformClampedKnots(300, 257), 257, 0.5), (Vec2{0, 0}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Measures p in units of the two half axes, where the ellipse becomes the unit circle, and returns
// the distance from it. With centre (0, 0), major axis (4, 0) and ratio 0.5, the point (0, 2)
// gives u = 0, v = 1 and a residual of 0. The sign of the minor axis does not matter here.
double ellipseResidual(const dwg_native::Ellipse2D& e, Vec2 p) {
    const Vec2 minor{-e.majorAxis.y * e.ratio, e.majorAxis.x * e.ratio};
    const Vec2 d = p - e.center;
    const double u = dot(d, e.majorAxis) / dot(e.majorAxis, e.majorAxis);
    const double v = dot(d, minor) / dot(minor, minor);
    return std::fabs(std::hypot(u, v) - 1.0);
}

TEST(EllipseSplineTest, LayoutOfArcsAndFullEllipses) {
    const double h = std::cos(kPi / 4);
    // A full turn takes four quarter segments that share their ends: 2 * 4 + 1 = 9 control points
    // and 9 + 2 + 1 = 12 knots. The points in between are corners off the curve, weighted by the
    // cosine of half a quarter turn.
    const auto full = dwg_native::ellipseAsExactSpline({{1, 2}, {3, 0}, 0.5, 0, 2 * kPi, 1});
    ASSERT_TRUE(full.spline) << full.error;
    EXPECT_TRUE(full.closed);
    EXPECT_TRUE(full.spline->closed);
    EXPECT_EQ(full.spline->degree, 2);
    EXPECT_EQ(full.spline->controlPoints.size(), 9u);
    EXPECT_EQ(full.spline->knots, (std::vector<double>{0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}));
    for (std::size_t i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(full.spline->weights[i], i % 2 ? h : 1.0) << i;
    EXPECT_EQ(full.spline->controlPoints.back(), full.spline->controlPoints.front());

    const auto quarter = dwg_native::ellipseAsExactSpline({{0, 0}, {1, 0}, 1, 0, kPi / 2, 1});
    ASSERT_TRUE(quarter.spline);
    EXPECT_FALSE(quarter.closed);
    EXPECT_EQ(quarter.spline->knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_NEAR(quarter.spline->controlPoints[1].x, 1, 1e-15);  // the corner of the quarter circle
    EXPECT_NEAR(quarter.spline->controlPoints[1].y, 1, 1e-15);

    // start 1, end 0 runs 2 pi - 1 counter-clockwise in four segments; start 0, end 4 pi is the full ellipse.
    EXPECT_EQ(dwg_native::ellipseAsExactSpline({{0, 0}, {1, 0}, 1, 1, 0, 1}).spline->controlPoints.size(), 9u);
    EXPECT_TRUE(dwg_native::ellipseAsExactSpline({{0, 0}, {1, 0}, 1, 0, 4 * kPi, 1}).closed);
}

TEST(EllipseSplineTest, Errors) {
    struct Case {
        dwg_native::Ellipse2D e;
        const char* error;
    };
    // Ratios above 1 are refused here, so callers with a longer minor axis must go through
    // withLongerMajorAxis first. Equal start and end parameters are an error and not a full
    // ellipse, which needs a difference of a whole turn.
    const Case cases[] = {
        {{{0, 0}, {1, 0}, 0.5, 0, std::nan(""), 1}, "nonfinite_ellipse_field"},
        {{{kInf, 0}, {1, 0}, 0.5, 0, 1, 1}, "nonfinite_ellipse_field"},
        {{{0, 0}, {1, 0}, 0, 0, 1, 1}, "invalid_ellipse_axis_or_ratio"},
        {{{0, 0}, {1, 0}, 1.5, 0, 1, 1}, "invalid_ellipse_axis_or_ratio"},
        {{{0, 0}, {0, 0}, 0.5, 0, 1, 1}, "invalid_ellipse_axis_or_ratio"},
        {{{0, 0}, {2e12, 0}, 0.5, 0, 1, 1}, "invalid_ellipse_axis_or_ratio"},
        {{{0, 0}, {1, 0}, 0.5, 0, 1, 0}, "invalid_ellipse_axis_or_ratio"},
        {{{0, 0}, {1, 0}, 0.5, 0, 2e8, 1}, "ellipse_sweep_out_of_bounds"},
        {{{0, 0}, {1, 0}, 0.5, 1, 1, 1}, "degenerate_ellipse_sweep"},
        {{{0, 0}, {1, 0}, 0.5, 0, 1e-13, 1}, "degenerate_ellipse_sweep"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto r = dwg_native::ellipseAsExactSpline(cases[i].e);
        EXPECT_FALSE(r.spline) << i;
        EXPECT_FALSE(r.closed) << i;
        EXPECT_EQ(r.error, cases[i].error) << i;
    }
}

// Random elliptical arcs: every sampled point lies on the analytic ellipse within 1e-9 of the major radius,
// the ends are the start and end parameter points, and the arc runs the right way round. Ratios above 1 (a
// minor axis longer than the major one) are the same arcs once their axes are swapped.
TEST(EllipseSplineTest, SampledSplineIsTheAnalyticEllipse) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> coord(-1e3, 1e3), angle(-10, 10), ratio(0.05, 3.0), radius(1e-3, 1e4);
    for (int k = 0; k < 300; ++k) {
        SCOPED_TRACE(k);
        const double a = radius(rng), phi = angle(rng);
        dwg_native::Ellipse2D e{
            {coord(rng), coord(rng)}, {a * std::cos(phi), a * std::sin(phi)}, ratio(rng), angle(rng), angle(rng),
            k % 3 == 0 ? -1.0 : 1.0};
        // Every seventh arc becomes a full ellipse, which random angles would practically never
        // produce.
        if (k % 7 == 0) e.endParameter = e.startParameter + 2 * kPi;
        const auto r = dwg_native::ellipseAsExactSpline(dwg_native::withLongerMajorAxis(e));
        ASSERT_TRUE(r.spline) << r.error;
        const std::vector<Vec2> pts = nurbs::sample(*r.spline);
        double worst = 0;
        // The check uses the ellipse as it was before the axes were swapped, so it also shows that
        // the swap keeps the shape.
        for (const Vec2 p : pts) worst = std::max(worst, ellipseResidual({e.center, e.majorAxis, e.ratio}, p));
        EXPECT_LT(worst, 1e-9);
        // A negative normal mirrors the minor axis, so the same parameters run clockwise in the
        // plane. Measured against the mirrored axis, the parameter still grows, and one check
        // serves both directions.
        const double sigma = e.normalZ > 0 ? 1.0 : -1.0;
        const Vec2 minor{sigma * -e.majorAxis.y * e.ratio, sigma * e.majorAxis.x * e.ratio};
        const auto at = [&](double t) { return e.center + e.majorAxis * std::cos(t) + minor * std::sin(t); };
        const Vec2 s = at(e.startParameter), f = at(e.endParameter);
        EXPECT_LT(length(pts.front() - s), 1e-9 * a);
        EXPECT_LT(length(pts.back() - f), 1e-9 * a);
        // The parameter grows along the samples by the counter-clockwise sweep.
        double sweep = std::fmod(e.endParameter - e.startParameter, 2 * kPi);
        // fmod keeps the sign of its first operand, so an end below the start gives a negative
        // remainder. For a closed curve the remainder is near 0 or 2 pi depending on rounding,
        // hence the fixed value below.
        if (sweep < 0) sweep += 2 * kPi;
        if (r.closed) sweep = 2 * kPi;
        double travelled = 0;
        for (std::size_t i = 1; i < pts.size(); ++i) {
            const auto param = [&](Vec2 p) {
                const Vec2 d = p - e.center;
                return std::atan2(dot(d, minor) / dot(minor, minor),
                                  dot(d, e.majorAxis) / dot(e.majorAxis, e.majorAxis));
            };
            double step = param(pts[i]) - param(pts[i - 1]);
            // atan2 jumps from pi to -pi. A step from 3.1 to -3.1 reads as -6.2, and adding 2 pi
            // gives the true 0.083.
            if (step < -kPi) step += 2 * kPi;
            if (step > kPi) step -= 2 * kPi;
            ASSERT_GE(step, -1e-12) << i;
            travelled += step;
        }
        EXPECT_NEAR(travelled, sweep, 1e-9);
    }
}

}  // namespace
}  // namespace ov
