/*
 * Pins how a point is snapped to a rectangular or a polar lattice, from the bare geometry
 * functions up to the resolver that reads its settings from a document. Fixed cases check the cell
 * indices, the distances along the axes and the rounded point. Random cases compare the snapped
 * distance with a brute-force search instead, so a tie between equally near points cannot fail
 * them. The tables of bad input demand a result equal to a default-constructed one, not merely one
 * marked as not found. The closing document test changes one document step by step, so its checks
 * depend on their order.
 */
#include "core/interaction/grid_snap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>

#include "core/geometry/orvaround.h"

namespace ov {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Turns degrees into radians. Rotations go into the snap functions in radians, while the polar
// step is given in degrees.
constexpr double kDeg = std::numbers::pi / 180.0;

double squaredDistance(Vec2 a, Vec2 b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

TEST(GridSnapTest, RectangularSnapCarriesIndicesAndTheRoundedPoint) {
    const double r = 30 * kDeg;
    const GridTopologyBasis basis{{10, 20}, {std::cos(r), std::sin(r)}, {-std::sin(r), std::cos(r)}, 2.5};
    // 3 cells along u and -2 along v, nudged off the lattice point.
    const Vec2 exact = basis.origin + basis.axisU * 7.5 + basis.axisV * -5.0;
    // The nudge is 0.5 long, less than half the spacing of 2.5, so it cannot move the point into
    // another cell whatever the rotation.
    const GridTopologyPoint g = nearestGridTopologyPoint(exact + Vec2{0.4, -0.3}, basis);
    ASSERT_TRUE(g.found);
    EXPECT_EQ(g.kind, GridTopologyKind::Rectangular);
    EXPECT_EQ(g.i, 3);
    EXPECT_EQ(g.j, -2);
    // `u` and `v` are index times spacing, 3 * 2.5 and -2 * 2.5. Both are exact in binary, so
    // plain equality holds.
    EXPECT_EQ(g.u, 7.5);
    EXPECT_EQ(g.v, -5.0);
    EXPECT_EQ(g.spacing, 2.5);
    EXPECT_EQ(g.point, orvaround::point(exact));
    // The overload with a rotation builds the same basis.
    EXPECT_EQ(nearestGridTopologyPoint(exact + Vec2{0.4, -0.3}, basis.origin, r, 2.5), g);
}

TEST(GridSnapTest, RandomPointsSnapToTheNearestLatticePoint) {
    std::mt19937 rng(3);
    // The angles reach past half a turn either way, so axes in every quadrant are covered.
    std::uniform_real_distribution<double> coord(-50, 50), angle(-4, 4), spacing(0.1, 7);
    for (int n = 0; n < 2000; ++n) {
        const double r = angle(rng), s = spacing(rng);
        const GridTopologyBasis b{{coord(rng), coord(rng)}, {std::cos(r), std::sin(r)}, {-std::sin(r), std::cos(r)}, s};
        const Vec2 p{coord(rng), coord(rng)};
        const GridTopologyPoint g = nearestGridTopologyPoint(p, b);
        ASSERT_TRUE(g.found);
        // Brute force over a wide window around the projected cell.
        const auto ci = static_cast<std::int64_t>(std::floor(dot(p - b.origin, b.axisU) / s));
        // Floor gives the lower corner of the cell. With perpendicular axes the nearest lattice
        // point is one of that cell's four corners, and the window of -3 to +3 holds them with
        // room for rounding error.
        const auto cj = static_cast<std::int64_t>(std::floor(dot(p - b.origin, b.axisV) / s));
        double best = kInf;
        for (std::int64_t i = ci - 3; i <= ci + 3; ++i)
            for (std::int64_t j = cj - 3; j <= cj + 3; ++j)
                best = std::min(best, squaredDistance(b.origin + b.axisU * (i * s) + b.axisV * (j * s), p));
        // Rebuilt from `u` and `v` because `g.point` is rounded. At a distance of about 5, a shift
        // of 0.5e-6 changes the squared distance by about 5e-6, far more than the 1e-9 allowed
        // below.
        const Vec2 unrounded = b.origin + b.axisU * g.u + b.axisV * g.v;
        ASSERT_NEAR(squaredDistance(unrounded, p), best, 1e-9) << n;
        // Rounding to six decimals moves a coordinate by at most half a millionth; the extra 1e-12
        // absorbs floating-point error.
        ASSERT_LE(std::fabs(g.point.x - unrounded.x), 0.5e-6 + 1e-12);
        ASSERT_LE(std::fabs(g.point.y - unrounded.y), 0.5e-6 + 1e-12);
    }
}

TEST(GridSnapTest, HalfwayPointsKeepTheEvenRoundedCell) {
    const GridTopologyBasis unit{{0, 0}, {1, 0}, {0, 1}, 1.0};
    struct Case {
        Vec2 p;
        std::int64_t i, j;
    };
    // Halves are exact in binary, so these are true ties, and the even index has to win: 2.5 gives
    // 2, 3.5 gives 4, -3.5 gives -4. The point (2.5, 3.5) ties on both axes, with four corners
    // equally near.
    const Case cases[] = {
        {{2.5, 0}, 2, 0}, {{3.5, 0}, 4, 0}, {{2.5, 3.5}, 2, 4}, {{-2.5, -0.5}, -2, 0}, {{0.5, -3.5}, 0, -4}};
    for (const Case& c : cases) {
        const GridTopologyPoint g = nearestGridTopologyPoint(c.p, unit);
        EXPECT_EQ(g.i, c.i) << c.p.x << "," << c.p.y;
        EXPECT_EQ(g.j, c.j) << c.p.x << "," << c.p.y;
    }
}

TEST(GridSnapTest, NeighbourCellWinsOnASkewedBasis) {
    // Axes 53 degrees apart: projecting rounds to cell (0, 1), but cell (-1, 1) is nearer.
    const GridTopologyBasis skew{{0, 0}, {1, 0}, {0.6, 0.8}, 1.0};
    // The projections are 0.05 on the first axis and 0.05 * 0.6 + 0.8 * 0.8 = 0.67 on the second,
    // which round to (0, 1). That point, (0.6, 0.8), is 0.55 away, while cell (-1, 1) at (-0.4,
    // 0.8) is only 0.45 away. Rounding alone is therefore not enough when the axes are not
    // perpendicular.
    const GridTopologyPoint g = nearestGridTopologyPoint({0.05, 0.8}, skew);
    ASSERT_TRUE(g.found);
    EXPECT_EQ(g.i, -1);
    EXPECT_EQ(g.j, 1);
    EXPECT_EQ(g.point, orvaround::point({-0.4, 0.8}));
}

TEST(GridSnapTest, InvalidInputIsNotFoundAndAllZero) {
    const GridTopologyBasis ok{{1, 2}, {1, 0}, {0, 1}, 1.0};
    // Copies the valid basis and spoils a single field, so a refusal can only come from that
    // field.
    auto with = [&](auto change) {
        GridTopologyBasis b = ok;
        change(b);
        return b;
    };
    const GridTopologyBasis bad[] = {
        with([](GridTopologyBasis& b) { b.spacing = 0; }),     with([](GridTopologyBasis& b) { b.spacing = -1; }),
        with([](GridTopologyBasis& b) { b.spacing = kNaN; }),  with([](GridTopologyBasis& b) { b.spacing = kInf; }),
        with([](GridTopologyBasis& b) { b.origin.y = kNaN; }), with([](GridTopologyBasis& b) { b.axisU.x = kInf; }),
        with([](GridTopologyBasis& b) { b.axisV.y = -kInf; }),
    };
    for (const GridTopologyBasis& b : bad) EXPECT_EQ(nearestGridTopologyPoint({3, 4}, b), GridTopologyPoint{});
    EXPECT_EQ(nearestGridTopologyPoint({kNaN, 4}, ok), GridTopologyPoint{});
    EXPECT_EQ(nearestGridTopologyPoint({1e300, 4}, ok), GridTopologyPoint{});  // index beyond 64 bits
    EXPECT_EQ(nearestGridTopologyPoint({3, 4}, {0, 0}, kNaN, 1.0), GridTopologyPoint{});
    EXPECT_EQ(nearestGridTopologyPoint({3, 4}, {0, 0}, kInf, 1.0), GridTopologyPoint{});
    EXPECT_TRUE(nearestGridTopologyPoint({3, 4}, {0, 0}, 1e6, 1.0).found);  // large but finite rotation
}

TEST(GridSnapTest, LatticeEdgesDropOnlyTheCellsThatCannotExist) {
    // The projection rounds to index -2^63: the cell below it does not exist and is skipped.
    const double s = 7.9301535844300748;
    const GridTopologyPoint low = nearestGridTopologyPoint({-7.314275681859602e+19, 0}, {{0, 0}, {1, 0}, {0, 1}, s});
    ASSERT_TRUE(low.found);
    // The lowest 64-bit index is a valid answer, so a range check has to accept this end. Stepping
    // one further down would overflow a signed integer, which is undefined in C++.
    EXPECT_EQ(low.i, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(low.j, 0);
    // A spacing near the top of the double range: the cell beyond overflows to infinity and is skipped.
    const GridTopologyPoint huge = nearestGridTopologyPoint({1e308, 0}, {{0, 0}, {1, 0}, {0, 1}, 1e308});
    ASSERT_TRUE(huge.found);
    EXPECT_EQ(huge.i, 1);
    EXPECT_EQ(huge.u, 1e308);
    // Scaling 1e308 by a million in order to round it would give infinity, so this demands that
    // the coordinate comes through unchanged.
    EXPECT_EQ(huge.point, (Vec2{1e308, 0}));
}

// Reference for the polar lattice: the nearest of all ring/spoke points in a wide window.
double nearestPolarDistance(Vec2 p, Vec2 c, double rotation, double spacing, double stepDeg) {
    const double step = stepDeg * kDeg;
    const double r = std::hypot(p.x - c.x, p.y - c.y);
    const double a = std::atan2(p.y - c.y, p.x - c.x) - rotation;
    // The centre is one candidate of its own. On ring 0 every spoke falls on the same point, so
    // the loop below starts at ring 1.
    double best = squaredDistance(c, p);
    // The radius is never negative, so the cast may truncate it. The angle can be negative and
    // needs floor: -40 degrees with a step of 15 is -2.67, which belongs to spoke -3 and not -2.
    const auto ring = static_cast<std::int64_t>(r / spacing), spoke = static_cast<std::int64_t>(std::floor(a / step));
    for (std::int64_t k = std::max<std::int64_t>(1, ring - 3); k <= ring + 3; ++k)
        for (std::int64_t s = spoke - 3; s <= spoke + 3; ++s) {
            const double t = rotation + s * step;
            best =
                std::min(best, squaredDistance({c.x + k * spacing * std::cos(t), c.y + k * spacing * std::sin(t)}, p));
        }
    return best;
}

TEST(GridSnapTest, PolarSnapFindsRingAndSpoke) {
    const Vec2 centre{10, 20};
    const double rotation = 0.1;
    const Vec2 p = centre + Vec2{std::cos(rotation + 32 * kDeg), std::sin(rotation + 32 * kDeg)} * 5.3;
    // Radius 5.3 / 2 = 2.65 rounds to ring 3, and 32 / 15 = 2.13 rounds to spoke 2. The spoke
    // angle in `v` is measured from the rotation and does not include it.
    const GridTopologyPoint g = nearestPolarGridTopologyPoint(p, centre, rotation, 2.0, 15.0);
    ASSERT_TRUE(g.found);
    EXPECT_EQ(g.kind, GridTopologyKind::Polar);
    EXPECT_EQ(g.i, 3);
    EXPECT_EQ(g.j, 2);
    EXPECT_EQ(g.u, 6.0);
    EXPECT_NEAR(g.v, 30 * kDeg, 1e-15);
    EXPECT_EQ(g.spacing, 2.0);
    const Vec2 expected = centre + Vec2{std::cos(rotation + 30 * kDeg), std::sin(rotation + 30 * kDeg)} * 6.0;
    EXPECT_NEAR(g.point.x, expected.x, 0.5e-6);
    EXPECT_NEAR(g.point.y, expected.y, 0.5e-6);
    // Rounding the point once more must not change it, which shows that it was already rounded.
    EXPECT_EQ(g.point, orvaround::point(g.point));

    // Spokes are not wrapped: below the rotation they count down.
    const Vec2 below = centre + Vec2{std::cos(rotation - 40 * kDeg), std::sin(rotation - 40 * kDeg)} * 4.1;
    // Here 4.1 / 2 = 2.05 gives ring 2, and -40 / 15 = -2.67 gives spoke -3.
    const GridTopologyPoint gb = nearestPolarGridTopologyPoint(below, centre, rotation, 2.0, 15.0);
    EXPECT_EQ(gb.i, 2);
    EXPECT_EQ(gb.j, -3);
    EXPECT_NEAR(gb.v, -45 * kDeg, 1e-15);
}

TEST(GridSnapTest, RandomPolarPointsSnapToTheNearestRingPoint) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coord(-10, 10), rot(-3, 3), spacing(0.5, 4);
    // Steps that divide the full turn (spokes repeat exactly after one turn) and are fine enough that the
    // nearest lattice point lies on a neighbouring ring; coarse steps are searched only locally.
    const double steps[] = {1, 2.5, 5, 7.5, 10, 15};
    for (int n = 0; n < 2000; ++n) {
        const Vec2 c{coord(rng), coord(rng)}, p{coord(rng), coord(rng)};
        const double r = rot(rng), s = spacing(rng), st = steps[rng() % std::size(steps)];
        const GridTopologyPoint g = nearestPolarGridTopologyPoint(p, c, r, s, st);
        ASSERT_TRUE(g.found);
        const Vec2 unrounded = g.i == 0 ? c : c + Vec2{std::cos(r + g.v), std::sin(r + g.v)} * g.u;
        // Distances are compared, not spokes: indices one full turn apart name the same point.
        ASSERT_NEAR(squaredDistance(unrounded, p), nearestPolarDistance(p, c, r, s, st), 1e-9) << n;
        ASSERT_EQ(g.u, static_cast<double>(g.i) * s);
    }
}

TEST(GridSnapTest, PolarCentreHasRingZeroAndNoAngle) {
    const Vec2 centre{3, 4};
    // Rounded ring 0: the centre itself with every index and value 0.
    const GridTopologyPoint near = nearestPolarGridTopologyPoint(centre + Vec2{0.3, 0.4}, centre, 0.7, 2.0, 15.0);
    // The offset (0.3, 0.4) is 0.5 long, and 0.5 / 2 = 0.25 rounds to ring 0.
    const GridTopologyPoint want{GridTopologyKind::Polar, 0, 0, 0.0, 0.0, centre, 2.0, true};
    EXPECT_EQ(near, want);
    // Within 1e-18 of the centre the direction is taken as 0, so even a rotation whose spoke index would
    // not fit 64 bits still finds the centre.
    EXPECT_EQ(nearestPolarGridTopologyPoint(centre + Vec2{1e-19, -1e-19}, centre, 1e30, 2.0, 15.0), want);
    // Around (3, 4) an offset of 1e-19 is lost in the addition, so the point equals the centre.
    // Around the origin it survives and really tests the threshold.
    EXPECT_EQ(nearestPolarGridTopologyPoint({1e-19, 0}, {0, 0}, 0.0, 2.0, 15.0).point, (Vec2{0, 0}));
    // Half a unit away the direction counts, and the spoke index for a rotation of 1e30 does not
    // fit 64 bits. The point is refused even though its ring would be 0.
    EXPECT_FALSE(nearestPolarGridTopologyPoint(centre + Vec2{0.3, 0.4}, centre, 1e30, 2.0, 15.0).found);
}

TEST(GridSnapTest, PolarInvalidInputIsNotFound) {
    const Vec2 c{0, 0}, p{3, 1};
    struct Case {
        Vec2 p, c;
        double rotation, spacing, step;
    };
    // 180.0001 is just past the widest step. 1e-320 is positive, but the spoke index it leads to
    // is far beyond 64 bits, as is the ring index for the point at 1e300.
    const Case cases[] = {
        {p, c, 0, 1, 0},      {p, c, 0, 1, -15},        {p, c, 0, 1, 180.0001},   {p, c, 0, 1, kNaN},
        {p, c, 0, 1, kInf},   {p, c, 0, 0, 15},         {p, c, 0, -1, 15},        {p, c, 0, kNaN, 15},
        {p, c, kNaN, 1, 15},  {p, {kInf, 0}, 0, 1, 15}, {{kNaN, 0}, c, 0, 1, 15}, {{1e300, 1e300}, c, 0, 1, 15},
        {p, c, 0, 1, 1e-320},
    };
    for (const Case& k : cases)
        EXPECT_EQ(nearestPolarGridTopologyPoint(k.p, k.c, k.rotation, k.spacing, k.step), GridTopologyPoint{})
            << k.rotation << " " << k.spacing << " " << k.step;
    // 180 degrees is the widest step: two spokes.
    const GridTopologyPoint wide = nearestPolarGridTopologyPoint({-3, 0.1}, c, 0, 1, 180);
    ASSERT_TRUE(wide.found);
    EXPECT_EQ(wide.i, 3);
    // The point lies just short of half a turn. Spokes 1 and -1 are the same ray there, so either
    // sign is accepted.
    EXPECT_EQ(std::llabs(wide.j), 1);
}

}  // namespace
}  // namespace ov

#include "core/document/document.h"

namespace ov {
namespace {

TEST(GridSnapTest, DocumentSnapFollowsItsSwitchesAndLattice) {
    Document doc;
    doc.snapSpacing = 10;
    doc.workingPlane.origin = {1, 1};
    // Measured from the plane origin (1, 1), the point is (13, 26). With spacing 10 that is cell
    // (1, 3), so the result is (11, 31).
    const GridTopologyPoint rect = resolveGridTopologySnap(doc, {14, 27}, Vec2{100, 100});
    EXPECT_TRUE(rect.found);
    EXPECT_EQ(rect.kind, GridTopologyKind::Rectangular);
    EXPECT_EQ(rect.point, (Vec2{11, 31}));  // the polar centre plays no part here

    doc.polar = true;
    doc.polarIncrement = 90;
    // Without a centre the rings lie around the plane origin: the distance 21 gives ring 2,
    // straight up. The next call passes a centre, which takes the origin's place.
    const GridTopologyPoint aroundOrigin = resolveGridTopologySnap(doc, {1, 22}, std::nullopt);
    EXPECT_EQ(aroundOrigin.kind, GridTopologyKind::Polar);
    EXPECT_EQ(aroundOrigin.i, 2);
    EXPECT_NEAR(aroundOrigin.point.x, 1, 1e-6);
    EXPECT_NEAR(aroundOrigin.point.y, 21, 1e-6);
    const GridTopologyPoint aroundCentre = resolveGridTopologySnap(doc, {31, 0}, Vec2{0, 0});
    EXPECT_EQ(aroundCentre.point, (Vec2{30, 0}));

    doc.snapMaster = false;
    EXPECT_FALSE(resolveGridTopologySnap(doc, {14, 27}, std::nullopt).found);
    doc.snapMaster = true;
    doc.gridSnap = false;
    EXPECT_FALSE(resolveGridTopologySnap(doc, {14, 27}, std::nullopt).found);
    doc.gridSnap = true;
    // Back to the rectangular lattice, so that the NaN rotation is tried there with every switch
    // on.
    doc.polar = false;
    doc.workingPlane.rotation = std::nan("");
    EXPECT_FALSE(resolveGridTopologySnap(doc, {14, 27}, std::nullopt).found);
}

}  // namespace
}  // namespace ov
