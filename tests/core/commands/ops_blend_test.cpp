// Chamfers and fillets of lines, native arcs, polyline corners and polyline ends: the worked examples with
// exact results, refusals that leave the store as it was, and seeded random blends checked against the
// test's own closed forms (tangency, continuity, pieces on their carriers, cut lengths).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "blend_geometry.h"
#include "core/geometry/geometry_store.h"
#include "ops_blend.h"
#include "ops_test_support.h"

namespace ov::ops {
namespace {

using test::BulgeCircle;
using test::circleOfBulge;
using test::gap;
using test::kLatticeSlack;
using test::offCircle;
using test::offLine;
using test::Piece;
using test::pieceOf;
using test::travelInto;

// A bulge is the tangent of a quarter of the arc's sweep, so a quarter turn has |bulge| =
// tan((pi/2)/4) = tan(pi/8). Right-angled corners in these tests give exactly this value, with the
// sign telling the turning direction.
const double kTanEighth = std::tan(3.141592653589793 / 8.0);  // 0.41421...

// Two distinct styles let a test tell which input handed its style to a kept piece, a cut or a
// fillet arc. By habit here red goes to one input and blue to the other.
const EntityStyle kRed = test::colouredStyle(0xFF0000, 1);
const EntityStyle kBlue = test::colouredStyle(0x0000FF, 2);

// An open two-vertex polyline: the arc about `centre` from angle a0 sweeping `sweep` (radians).
std::vector<PolylineVertex> arcVertices(Vec2 centre, double radius, double a0, double sweep, double w0 = 0,
                                        double w1 = 0) {
    // Both ends are computed from the angles, so the stored arc is only as exact as cos and sin;
    // checks on arc ends therefore go through tolerances, not equality.
    const Vec2 p0 = centre + Vec2{std::cos(a0), std::sin(a0)} * radius;
    const Vec2 p1 = centre + Vec2{std::cos(a0 + sweep), std::sin(a0 + sweep)} * radius;
    // The bulge sits on the vertex its segment leaves and carries the sign of the sweep: pi gives
    // tan(pi/4) = 1, a counter-clockwise half circle, and a negative sweep gives a clockwise arc.
    // The last vertex of an open path has no segment after it, hence its zeros.
    return {{p0, std::tan(sweep / 4.0), w0, w1}, {p1, 0, 0, 0}};
}

// The store has no separate arc entity in these tests: an arc is an open two-vertex polyline with
// a non-zero bulge, which is the form the blend functions accept as a native arc.
std::uint64_t addArc(GeometryStore& s, Vec2 centre, double radius, double a0, double sweep,
                     const EntityStyle& style = kBlue) {
    return s.addPolyline(arcVertices(centre, radius, a0, sweep), false, style);
}

// Compares each coordinate on its own, so a point may be off by tol in x and in y at once. It
// suits computed points; exact positions are compared with EXPECT_EQ.
void expectPoint(Vec2 got, Vec2 want, double tol = 1e-9) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}

// The size check is fatal so that the loop cannot index past the end of want. A fatal assertion
// leaves only this helper, though: the calling test goes on with its next statement.
void expectPoints(const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) expectPoint(got[k], want[k]);
}

// Returns a copy, so the vertices stay usable after the store changes. The id must name a path,
// because the result of path() is dereferenced unchecked.
std::vector<PolylineVertex> verticesOf(const GeometryStore& s, std::uint64_t id) { return s.path(id)->vertices; }

// The store's ids, to show a refusal left it as it was.
std::vector<std::uint64_t> idsOf(const GeometryStore& s) { return s.allIds(); }

// --- Two lines ---

class LineBlend : public ::testing::Test {
protected:
    // The store is declared first because the two initialisers below add to it, and members are
    // initialised in declaration order. The lines meet at right angles in the origin and are 5
    // long, so a radius or distance of 5 or more uses up a branch.
    GeometryStore s;
    std::uint64_t a = s.addLine({0, 0}, {5, 0}, kRed);
    std::uint64_t b = s.addLine({0, 0}, {0, 5}, kBlue);
};

TEST_F(LineBlend, UnitFilletTrimsBothLinesAndRoundsTheCorner) {
    // Starts from non-zero ids, so a field the call failed to write does not pass for a deliberate
    // 0.
    FilletResult r{9, 9, 9, 9};
    // At a right angle the tangent distance equals the radius: 1 / tan(45 degrees) = 1. That puts
    // the cuts at (1,0) and (0,1) and the fillet's centre at (1,1).
    ASSERT_TRUE(filletLines(s, a, b, FilletOptions{1.0, true, false}, std::nullopt, std::nullopt, &r));
    EXPECT_FALSE(s.exists(a));
    EXPECT_FALSE(s.exists(b));
    EXPECT_EQ(r.resultId, r.arcId);
    // A trimmed line is stored from its surviving far end to the cut, whichever way the input ran.
    // Later tests rely on this when they read only the `a` end to learn which half was kept.
    EXPECT_EQ(s.line(r.firstId)->a, (Vec2{5, 0}));
    EXPECT_EQ(s.line(r.firstId)->b, (Vec2{1, 0}));
    EXPECT_EQ(s.line(r.secondId)->a, (Vec2{0, 5}));
    EXPECT_EQ(s.line(r.secondId)->b, (Vec2{0, 1}));
    EXPECT_EQ(s.styleOf(r.firstId), kRed);
    EXPECT_EQ(s.styleOf(r.secondId), kBlue);
    // The new arc takes the style of the first input, while each trimmed line keeps its own.
    EXPECT_EQ(s.styleOf(r.arcId), kRed);
    const auto arc = verticesOf(s, r.arcId);
    ASSERT_EQ(arc.size(), 2u);
    expectPoint(arc[0].point, {1, 0});
    expectPoint(arc[1].point, {0, 1});
    // Seen from the centre (1,1), the arc goes from (1,0) at -90 degrees to (0,1) at -180 degrees,
    // a clockwise quarter turn, so the bulge is negative.
    EXPECT_NEAR(arc[0].bulge, -kTanEighth, 1e-12);
    // Rebuilds the circle from the two stored ends and the bulge alone, so this checks what the
    // store holds and not what the fillet code computed on the way.
    const BulgeCircle c = circleOfBulge(arc[0].point, arc[1].point, arc[0].bulge);
    expectPoint(c.centre, {1, 1});
    EXPECT_NEAR(c.radius, 1.0, 1e-12);
    EXPECT_EQ(s.liveCount(), 3u);
}

TEST_F(LineBlend, JoinMakesOnePolylineInTheFirstStyle) {
    FilletResult r;
    ASSERT_TRUE(filletLines(s, a, b, FilletOptions{1.0, true, true}, std::nullopt, std::nullopt, &r));
    // A joined result is one entity, so there are no separate pieces to report and both piece ids
    // are 0; the arc id and the result id name the polyline.
    EXPECT_EQ(r.firstId, 0u);
    EXPECT_EQ(r.secondId, 0u);
    EXPECT_EQ(r.resultId, r.arcId);
    const auto v = verticesOf(s, r.arcId);
    ASSERT_EQ(v.size(), 4u);
    // The joined path runs from the first line's far end through both tangent points to the second
    // line's far end, which reverses the first line's sense here only where needed to reach the
    // corner.
    expectPoint(v[0].point, {5, 0});
    expectPoint(v[1].point, {1, 0});
    expectPoint(v[2].point, {0, 1});
    expectPoint(v[3].point, {0, 5});
    EXPECT_EQ(v[0].bulge, 0.0);
    // Only the vertex at the first tangent point carries a bulge, since it starts the arc segment;
    // its neighbours start straight segments.
    EXPECT_NEAR(v[1].bulge, -kTanEighth, 1e-12);
    EXPECT_EQ(v[2].bulge, 0.0);
    EXPECT_EQ(s.styleOf(r.arcId), kRed);
    EXPECT_EQ(s.liveCount(), 1u);
}

TEST_F(LineBlend, WithoutTrimOnlyTheArcIsAdded) {
    FilletResult r;
    ASSERT_TRUE(filletLines(s, a, b, FilletOptions{1.0, false, false}, std::nullopt, std::nullopt, &r));
    EXPECT_TRUE(s.exists(a));
    EXPECT_TRUE(s.exists(b));
    // With trimming off no piece replaces the first line, so its id is reported as 0 and not as
    // the id of the untouched input.
    EXPECT_EQ(r.firstId, 0u);
    EXPECT_EQ(s.liveCount(), 3u);
}

TEST_F(LineBlend, RefusalsLeaveTheStoreAsItWas) {
    // Two snapshots are taken: this one before the extra lines and a second after them. The second
    // is compared after the refused calls, the first once the extras are erased again.
    const auto before = idsOf(s);
    const std::uint64_t par = s.addLine({0, 1}, {5, 1}, kBlue);
    const std::uint64_t col = s.addLine({6, 0}, {9, 0}, kBlue);
    // The line rises 2.5e-4 over a length of 5, a slope of 5e-5 radians, which is inside the 1e-4
    // limit although the carriers do meet far away.
    const std::uint64_t nearlyParallel = s.addLine({0, 2}, {5, 2 + 5 * 5e-5}, kBlue);
    const auto withExtra = idsOf(s);
    // Non-zero on entry, to show that a refusal also clears the result and does not merely return
    // false.
    FilletResult r{7, 7, 7, 7};
    const struct {
        const char* name;
        std::uint64_t x, y;
        FilletOptions options;
    } fillets[] = {
        {"join without trim", a, b, {1.0, false, true}},
        {"radius 0", a, b, {0.0, true, false}},
        {"negative radius", a, b, {-1.0, true, false}},
        {"NaN radius", a, b, {NAN, true, false}},
        {"infinite radius", a, b, {INFINITY, true, false}},
        {"same line twice", a, a, {1.0, true, false}},
        {"parallel", a, par, {1.0, true, false}},
        {"collinear", a, col, {1.0, true, false}},
        {"within 1e-4 of parallel", a, nearlyParallel, {1.0, true, false}},
        {"radius beyond a branch", a, b, {6.0, true, false}},
        {"no such entity", a, 999, {1.0, true, false}},
    };
    // Each row breaks one condition on otherwise usable input. For the radius beyond a branch, the
    // right angle makes the tangent distance 6, which the 5-long lines cannot supply.
    for (const auto& f : fillets) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(filletLines(s, f.x, f.y, f.options, std::nullopt, std::nullopt, &r));
        EXPECT_EQ(r.arcId, 0u);
        EXPECT_EQ(idsOf(s), withExtra);
    }
    // Non-zero so that the check for 0 after the refusals shows the output id was cleared.
    std::uint64_t out = 5;
    EXPECT_FALSE(chamferLines(s, a, par, 1, 1, &out));
    EXPECT_FALSE(chamferLines(s, a, col, 1, 1, &out));
    EXPECT_FALSE(chamferLines(s, a, b, 5, 1, &out));  // the far end is not farther than the distance
    // One distance is ordinary and the other tiny: each distance has to be long enough by itself,
    // even though the two cut points would lie about 1 apart.
    EXPECT_FALSE(chamferLines(s, a, b, 1, 1e-9, &out));
    EXPECT_FALSE(chamferLines(s, a, b, NAN, 1, &out));
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(idsOf(s), withExtra);
    // Once the three helpers are gone the first snapshot must come back, so the refused calls
    // neither replaced a or b nor left anything behind.
    for (const std::uint64_t id : {par, col, nearlyParallel}) s.erase(id);
    EXPECT_EQ(idsOf(s), before);
}

TEST(LineBlendCases, ChamferCutPointsCloserThanTheToleranceRefuse) {
    GeometryStore s;
    const auto a = s.addLine({0, 0}, {10, 0}, kRed);
    // At an angle of 0.1 radians, cuts 2e-9 from the corner lie only 2 * 2e-9 * sin(0.05), about
    // 2e-10, apart, so the chamfer line would be degenerate. With distances of 2e-3 the gap is
    // about 2e-4 and the same pair is accepted.
    const auto b = s.addLine({0, 0}, {10 * std::cos(0.1), 10 * std::sin(0.1)}, kBlue);
    EXPECT_FALSE(chamferLines(s, a, b, 2e-9, 2e-9));
    EXPECT_EQ(s.liveCount(), 2u);
    EXPECT_TRUE(chamferLines(s, a, b, 2e-3, 2e-3));
}

TEST(LineBlendCases, ChamferExtendsALineThatStopsShortOfTheCorner) {
    GeometryStore s;
    const auto a = s.addLine({0, 0}, {10, 0}, kRed);
    // The carriers meet at (12,0), 2 beyond the end of the first line and 2 below the start of the
    // second. Both lines are therefore lengthened, to (11,0) and (12,1), each 1 short of the
    // corner.
    const auto b = s.addLine({12, 2}, {12, 10}, kBlue);
    std::uint64_t cut = 0;
    ASSERT_TRUE(chamferLines(s, a, b, 1, 1, &cut));
    EXPECT_EQ(s.liveCount(), 3u);
    // The cut runs from the first input's cut point to the second's and takes the first input's
    // style, so the argument order decides its direction and its look.
    EXPECT_EQ(s.line(cut)->a, (Vec2{11, 0}));
    EXPECT_EQ(s.line(cut)->b, (Vec2{12, 1}));
    EXPECT_EQ(s.styleOf(cut), kRed);
    // The chamfer reports only the id of the cut, so the kept lines are found as whatever else the
    // store holds. The checks below expect the first input's piece to be listed before the
    // second's.
    std::vector<std::pair<Vec2, Vec2>> kept;
    for (const auto id : s.allIds())
        if (id != cut) kept.emplace_back(s.line(id)->a, s.line(id)->b);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].first, (Vec2{0, 0}));
    EXPECT_EQ(kept[0].second, (Vec2{11, 0}));
    // The second line was drawn upwards from (12,2) but is stored from its far end (12,10) down to
    // the cut.
    EXPECT_EQ(kept[1].first, (Vec2{12, 10}));
    EXPECT_EQ(kept[1].second, (Vec2{12, 1}));
}

TEST(LineBlendCases, CrossingLinesKeepTheLongerHalvesUnlessAPickChooses) {
    // The lines cross at the origin, leaving halves of 2 and 10 on the first and 3 and 10 on the
    // second. A pick gives the side of the corner to keep; a pick on the corner gives no
    // direction, so length decides again.
    const struct {
        const char* name;
        std::optional<Vec2> pickA, pickB;
        Vec2 farA, farB;
    } cases[] = {
        {"no picks", std::nullopt, std::nullopt, {10, 0}, {0, 10}},
        {"pick on the short half of the first", Vec2{-1, 0.1}, std::nullopt, {-2, 0}, {0, 10}},
        {"picks on both short halves", Vec2{-1, 0.1}, Vec2{0.1, -1}, {-2, 0}, {0, -3}},
        {"pick on the corner counts as none", Vec2{0, 0}, std::nullopt, {10, 0}, {0, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryStore s;
        const auto a = s.addLine({-2, 0}, {10, 0}, kRed);
        const auto b = s.addLine({0, -3}, {0, 10}, kBlue);
        FilletResult r;
        // The picks are set independently, so a pick on one line must not change which half of the
        // other survives.
        ASSERT_TRUE(filletLines(s, a, b, FilletOptions{1.0, true, false}, c.pickA, c.pickB, &r));
        EXPECT_EQ(s.line(r.firstId)->a, c.farA);
        EXPECT_EQ(s.line(r.secondId)->a, c.farB);
    }
}

// This overload takes no picks and returns a single id. A line with an arc is refused and clears
// that id; two lines are trimmed around a separate arc.
TEST(LineBlendCases, RadiusOnlyFormIsForTwoLines) {
    GeometryStore s;
    const auto a = s.addLine({0, 0}, {5, 0}, kRed);
    const auto b = s.addLine({0, 0}, {0, 5}, kBlue);
    const auto arc = addArc(s, {10, 0}, 3, 0.5, 2.0);
    std::uint64_t out = 7;
    EXPECT_FALSE(filletLines(s, a, arc, 1.0, &out));
    EXPECT_EQ(out, 0u);
    ASSERT_TRUE(filletLines(s, a, b, 1.0, &out));
    EXPECT_NEAR(s.path(out)->vertices[0].bulge, -kTanEighth, 1e-12);
    // The two trimmed lines, the new fillet arc and the native arc that was refused before and
    // stays untouched.
    EXPECT_EQ(s.liveCount(), 4u);
}

// What a fillet's inputs were: a line (a, b) or a circle arc (centre, radius).
struct Input {
    // Tells which members count: a and b for a line, centre and radius for an arc. The others stay
    // at zero and must not be read.
    bool isLine = true;
    Vec2 a, b;
    Vec2 centre;
    double radius = 0;
};

// Checks a trimmed, unjoined fillet: the arc's radius and centre, its tangent points as feet on the line
// carriers or on the circles, unbroken tangents into and out of the arc, and kept pieces on their carriers.
// The result runs from the first input's side to the second's (a line and an arc: from the line's side).
void checkFillet(const GeometryStore& s, const FilletResult& r, const Input& first, const Input& second, double rho) {
    // The three ids must name live entities, so this is meant for trimmed, unjoined results only:
    // a joined or untrimmed fillet reports 0 for the pieces, and the lookups are dereferenced
    // unchecked.
    const Piece arc = *pieceOf(s, r.arcId);
    ASSERT_EQ(arc.v.size(), 2u);
    const BulgeCircle f = circleOfBulge(arc.front(), arc.back(), arc.v[0].bulge);
    EXPECT_NEAR(f.radius, rho, 1e-7);
    const Piece keptFirst = *pieceOf(s, r.firstId), keptSecond = *pieceOf(s, r.secondId);
    // Pairs each input with its end of the arc, so one loop can check both. The sign is needed
    // because each kept piece is looked at travelling towards its tangent point: at the first end
    // the arc goes on the same way, at the second end the arc leaves along the piece in the
    // opposite sense.
    const struct {
        const Input& in;
        Vec2 tangent;
        const Piece& kept;
        Vec2 arcTravel;   // the arc's direction of travel at this end
        double intoSign;  // +1: the kept piece runs into the arc here; -1: out of it
    } ends[] = {{first, arc.front(), keptFirst, arc.startTangent(), 1.0},
                {second, arc.back(), keptSecond, arc.endTangent(), -1.0}};
    for (const auto& e : ends) {
        Vec2 travel = travelInto(e.kept, e.tangent);
        if (e.in.isLine) {
            // Touching a line means the centre lies exactly one radius away from it and the
            // tangent point is the foot of the perpendicular from the centre. Distance alone would
            // accept a point further along the line, so the foot is checked separately.
            EXPECT_NEAR(offLine(e.in.a, e.in.b, f.centre), rho, 1e-7);
            EXPECT_LT(offLine(e.in.a, e.in.b, e.tangent), 1e-7);
            const Vec2 d = test::unitOf(e.in.b - e.in.a);
            EXPECT_NEAR(dot(e.tangent - f.centre, d), 0.0, 1e-7);  // the foot of the centre
            // Kept ends are stored coordinates that were rounded, so they get the looser lattice
            // slack, while the tangent point is taken from the fillet arc and held to 1e-7.
            EXPECT_LT(offLine(e.in.a, e.in.b, e.kept.front()), kLatticeSlack);
            EXPECT_LT(offLine(e.in.a, e.in.b, e.kept.back()), kLatticeSlack);
            // A stored line end sits on the lattice: the piece's own sense along the exact carrier.
            travel = dot(travel, d) >= 0 ? d : d * -1.0;
        } else {
            // Two circles touch from outside when their centres are R + rho apart and from inside
            // at |R - rho|. For R = 5 and rho = 0.5 that is 5.5 or 4.5; either is accepted, since
            // the picks decide which one the fillet uses.
            const double toCentre = gap(f.centre, e.in.centre);
            EXPECT_NEAR(
                std::min(std::fabs(toCentre - (e.in.radius + rho)), std::fabs(toCentre - std::fabs(e.in.radius - rho))),
                0.0, 1e-7);
            // Arc ends are held to a tighter 1e-9, and the kept arc must still lie on the original
            // circle, so trimming may change its extent but not its centre or radius.
            EXPECT_NEAR(gap(e.tangent, e.in.centre), e.in.radius, 1e-9);
            EXPECT_LT(offCircle(e.kept, e.in.centre, e.in.radius), 1e-9);
        }
        // The dot product of unit directions is the cosine of the angle between them, so the bound
        // allows about 0.0014 radians of kink. A piece that folds back on the arc gives about -1
        // and fails, although it would be tangent too.
        EXPECT_GE(dot(travel * e.intoSign, e.arcTravel), 0.999999);
    }
}

// --- Native arcs ---

// The upper half circle of radius 5 about the origin, from (5,0) counter-clockwise to (-5,0).
class ArcBlend : public ::testing::Test {
protected:
    // The sweep of pi makes the stored bulge 1. The arc starts at (5,0), so points nearer that end
    // belong to its start side.
    GeometryStore s;
    std::uint64_t arc = addArc(s, {0, 0}, 5, 0.0, 3.141592653589793, kBlue);
};

TEST_F(ArcBlend, LineAndArcChamferCutsAtTheTypedLengths) {
    // The vertical line x = 3 meets the arc at (3, 4).
    const auto line = s.addLine({3, 0}, {3, 10}, kRed);
    std::uint64_t cut = 0;
    // The pick (3,9) keeps the part of the line above the crossing (3,4), so the line is cut at
    // (3,5). The first distance belongs to the line and the second is measured along the arc.
    ASSERT_TRUE(chamferLineAndNativeArc(s, line, arc, 1.0, 0.5, Vec2{3, 9}, Vec2{4.5, 2}, &cut));
    EXPECT_FALSE(s.exists(line));
    EXPECT_FALSE(s.exists(arc));
    const Vec2 cross{3, 4};
    const Vec2 lineCut = s.line(cut)->a, arcCut = s.line(cut)->b;
    EXPECT_NEAR(gap(lineCut, cross), 1.0, kLatticeSlack);
    // The arc keeps its start side (4.5,2 is nearer (5,0)) and loses 0.5 of arc length before the crossing.
    const double angleCross = std::atan2(4.0, 3.0), angleCut = std::atan2(arcCut.y, arcCut.x);
    // Arc length is angle times radius, so losing 0.5 on a radius of 5 moves the cut back by 0.1
    // radians, from about 0.927 to 0.827.
    EXPECT_NEAR((angleCross - angleCut) * 5.0, 0.5, 1e-6);
    EXPECT_EQ(s.styleOf(cut), kRed);
    // The cut and the trimmed line are both lines, so the only entity with a path is what remains
    // of the arc.
    std::uint64_t piece = 0;
    for (const auto id : s.allIds())
        if (s.path(id)) piece = id;
    const auto v = verticesOf(s, piece);
    // The kept arc still starts at (5,0): trimming its end leaves the start vertex and the
    // direction alone.
    expectPoint(v[0].point, {5, 0});
    EXPECT_NEAR(gap(v[1].point, arcCut), 0.0, kLatticeSlack);
    EXPECT_LT(offCircle(*pieceOf(s, piece), {0, 0}, 5), 1e-9);
    EXPECT_EQ(s.styleOf(piece), kBlue);
}

TEST_F(ArcBlend, ArcChamferAndFilletRefusalsLeaveTheStore) {
    const auto line = s.addLine({3, 0}, {3, 10}, kRed);
    const auto beyond = s.addLine({-10, 7}, {10, 7}, kRed);   // misses the circle
    const auto chord = s.addLine({-10, 3}, {10, 3}, kRed);    // crosses the arc twice
    const auto outside = s.addLine({3, -10}, {3, -1}, kRed);  // crosses the circle off the arc
    // An open two-vertex polyline like an arc, but with a bulge of 0, so it has no circle and must
    // be refused where an arc is wanted.
    const auto straight = s.addPolyline(std::vector<PolylineVertex>{{{0, 0}, 0, 0, 0}, {{1, 1}, 0, 0, 0}}, false, kRed);
    const auto ids = idsOf(s);
    std::uint64_t out = 3;
    // Unlike two lines, a line and an arc need both picks, and both must be finite: a missing pick
    // is refused, not replaced by a default side.
    EXPECT_FALSE(chamferLineAndNativeArc(s, line, arc, 1, 1, std::nullopt, Vec2{4, 3}, &out));
    EXPECT_FALSE(chamferLineAndNativeArc(s, line, arc, 1, 1, Vec2{3, 9}, Vec2{NAN, 3}, &out));
    EXPECT_FALSE(chamferLineAndNativeArc(s, beyond, arc, 1, 1, Vec2{3, 7}, Vec2{4, 3}, &out));
    EXPECT_FALSE(chamferLineAndNativeArc(s, outside, arc, 0.5, 0.5, Vec2{3, -9}, Vec2{4, 3}, &out));
    // Symmetric picks on the chord: the two crossings score the same.
    EXPECT_FALSE(chamferLineAndNativeArc(s, chord, arc, 0.5, 0.5, Vec2{0, 3}, Vec2{0, 5}, &out));
    // A cut longer than what is left of the kept side.
    EXPECT_FALSE(chamferLineAndNativeArc(s, line, arc, 1, 5, Vec2{3, 9}, Vec2{4.5, 2}, &out));
    EXPECT_FALSE(chamferLineAndNativeArc(s, line, straight, 1, 1, Vec2{3, 9}, Vec2{0.5, 0.5}, &out));
    EXPECT_EQ(out, 0u);
    FilletResult r;
    EXPECT_FALSE(filletLines(s, line, arc, FilletOptions{1, true, false}, Vec2{3, 9}, std::nullopt, &r));
    EXPECT_FALSE(filletLines(s, line, straight, FilletOptions{1, true, false}, Vec2{3, 9}, Vec2{0.5, 0.5}, &r));
    EXPECT_EQ(idsOf(s), ids);
    // The chord chamfer works once a pick leans toward one crossing.
    EXPECT_TRUE(chamferLineAndNativeArc(s, chord, arc, 0.5, 0.5, Vec2{3, 3}, Vec2{4.5, 2}, &out));
}

TEST_F(ArcBlend, ArcsCrossingTwiceRefuseSymmetricPicksAndChamferNearTheLeaningOne) {
    // The lower half circle of radius 5 about (0,6) crosses the first arc at (+-4, 3).
    const auto lower = addArc(s, {0, 6}, 5, 3.141592653589793, 3.141592653589793, kRed);
    const auto ids = idsOf(s);
    std::uint64_t out = 0;
    EXPECT_FALSE(chamferNativeArcs(s, arc, lower, 0.5, 0.5, Vec2{0, 5}, Vec2{0, 1}, &out));
    EXPECT_EQ(idsOf(s), ids);
    // The picks keep the ends at (5,0) and (5,6). Different distances are used so that swapping
    // them between the arcs would show.
    ASSERT_TRUE(chamferNativeArcs(s, arc, lower, 0.5, 0.7, Vec2{4.9, 1}, Vec2{4.9, 5}, &out));
    // Each arc is cut its own arc length away from the crossing (4, 3).
    const Vec2 a = s.line(out)->a, b = s.line(out)->b;
    // Each angle is taken about its own circle's centre, hence the shift by 6 for the second. The
    // first arc is kept below the crossing, so its cut angle is smaller by 0.1; the second is kept
    // above it, so its angle is larger by 0.7 / 5 = 0.14.
    const double atA = std::atan2(a.y, a.x), atB = std::atan2(b.y - 6, b.x);
    EXPECT_NEAR((std::atan2(3.0, 4.0) - atA) * 5, 0.5, 1e-6);
    EXPECT_NEAR((atB - std::atan2(-3.0, 4.0)) * 5, 0.7, 1e-6);
    EXPECT_EQ(s.styleOf(out), kBlue);
    // Touching circles cannot be chamfered.
    GeometryStore t;
    // With radius 1 and centres 2 apart the circles touch at (1,0), and both arcs contain that
    // point. They share a tangent there, so there is no corner to cut.
    const auto p = addArc(t, {0, 0}, 1, 0, 3);
    const auto q = addArc(t, {2, 0}, 1, 0.2, 3);
    EXPECT_FALSE(chamferNativeArcs(t, p, q, 0.1, 0.1, Vec2{1, 0}, Vec2{1, 0}));
}

TEST_F(ArcBlend, LineAndArcFilletInBothOrdersAndJoined) {
    // The horizontal line y = 3 crosses the arc at (4, 3); keep its left end and the arc's start (5,0) side.
    for (const bool lineFirst : {true, false}) {
        // Runs the four combinations of input order and joining on a fresh store each, and holds
        // them to the same final geometry.
        for (const bool join : {false, true}) {
            SCOPED_TRACE(std::string(lineFirst ? "line first" : "arc first") + (join ? ", joined" : ""));
            GeometryStore t;
            const auto a = addArc(t, {0, 0}, 5, 0.0, 3.141592653589793, kBlue);
            const auto line = t.addLine({-1, 3}, {8, 3}, kRed);
            FilletResult r;
            const Vec2 pl{0, 3}, pc{4.9, 0.5};
            // The picks have to be swapped along with the ids, since each pick belongs to the
            // input in the same position.
            const bool ok = lineFirst ? filletLines(t, line, a, FilletOptions{0.5, true, join}, pl, pc, &r)
                                      : filletLines(t, a, line, FilletOptions{0.5, true, join}, pc, pl, &r);
            ASSERT_TRUE(ok);
            EXPECT_FALSE(t.exists(a));
            EXPECT_FALSE(t.exists(line));
            EXPECT_EQ(t.styleOf(r.arcId), kRed);  // the line's style, whichever came first
            std::vector<PolylineVertex> v;
            // The joined result already is the path from the line's end to the arc's end. Without
            // joining, the same four-vertex path is put together from the three pieces, so one set
            // of checks serves both.
            if (join) {
                v = verticesOf(t, r.arcId);
                ASSERT_EQ(v.size(), 4u);
                EXPECT_EQ(r.firstId, 0u);
            } else {
                // The line's piece and the arc's piece, whatever the order of the inputs.
                EXPECT_EQ(t.typeOf(r.firstId), EntityType::Line);
                EXPECT_EQ(t.styleOf(r.secondId), kBlue);
                const auto f = verticesOf(t, r.arcId);
                const auto arcPiece = verticesOf(t, r.secondId);
                // The arc's piece is stored from its far end (5,0) to the tangent point, so its
                // vertices are taken in reverse. f[0] brings the fillet's own bulge along.
                v = {{t.line(r.firstId)->a, 0, 0, 0}, f[0], arcPiece[1], arcPiece[0]};
                // Walking an arc backwards keeps its shape but flips the sign of its bulge, which
                // also moves to the vertex that now starts the segment.
                v[2].bulge = -arcPiece[0].bulge;
            }
            // Starts at the line's kept end and ends at the arc's kept end.
            expectPoint(v[0].point, {-1, 3});
            expectPoint(v[3].point, {5, 0});
            const BulgeCircle f = circleOfBulge(v[1].point, v[2].point, v[1].bulge);
            EXPECT_NEAR(f.radius, 0.5, 1e-7);
            EXPECT_NEAR(offLine({-1, 3}, {8, 3}, f.centre), 0.5, 1e-7);
            EXPECT_NEAR(f.centre.x, v[1].point.x, 1e-7);  // the tangent point is the centre's foot
            // 4.5 = 5 - 0.5: the fillet touches the arc from inside its circle, because the line
            // arrives from the left and the arc turns down towards (5,0).
            EXPECT_NEAR(gap(f.centre, {0, 0}), 4.5, 1e-7);
        }
    }
}

TEST_F(ArcBlend, ACandidateThatWouldFoldBackIsPassedOver) {
    // Picked at (3.9,3) the line keeps its right end (8,3), so it runs leftward into the crossing (4,3).
    // The tangent circle nearest the pick, inside the arc's circle left of the crossing, would leave the
    // line heading back to the right; the fillet outside the circle continues the line instead.
    const auto line = s.addLine({-1, 3}, {8, 3}, kRed);
    FilletResult r;
    ASSERT_TRUE(filletLines(s, line, arc, FilletOptions{0.5, true, false}, Vec2{3.9, 3}, Vec2{4.9, 0.5}, &r));
    // Only the members matching each kind are filled in. The line comes first because a fillet of
    // a line and an arc runs from the line's side.
    const Input il{true, {-1, 3}, {8, 3}, {}, 0}, ic{false, {}, {}, {0, 0}, 5};
    checkFillet(s, r, il, ic, 0.5);
    const auto f = verticesOf(s, r.arcId);
    // 5.5 = 5 + 0.5 shows the outside fillet was chosen; the rejected one inside would be 4.5 from
    // the origin.
    EXPECT_NEAR(gap(circleOfBulge(f[0].point, f[1].point, f[0].bulge).centre, {0, 0}), 5.5, 1e-7);
    // The far end confirms that the pick, just left of the crossing's right-hand... side, kept the
    // right half of the line.
    EXPECT_EQ(s.line(r.firstId)->a, (Vec2{8, 3}));
}

TEST_F(ArcBlend, SymmetricPicksTieAndALeaningPickChoosesItsSide) {
    // The lower half circle about (0,6) crosses the first arc at (4,3) and (-4,3); picks on the axis of
    // symmetry score the fillets at both crossings the same.
    const auto lower = addArc(s, {0, 6}, 5, 3.141592653589793, 3.141592653589793, kRed);
    const auto ids = idsOf(s);
    FilletResult r;
    EXPECT_FALSE(filletLines(s, arc, lower, FilletOptions{0.5, true, false}, Vec2{0, 5}, Vec2{0, 1}, &r));
    EXPECT_EQ(idsOf(s), ids);
    for (const double side : {1.0, -1.0}) {
        // A copy of the store holds the same ids, so both sides start from the same untouched
        // arcs.
        GeometryStore t = s;
        // Only the first pick leans, by 1 to either side, and the second stays on the axis: one
        // leaning pick is enough to break the tie.
        ASSERT_TRUE(filletLines(t, arc, lower, FilletOptions{0.5, true, false}, Vec2{side, 4.9}, Vec2{0, 1}, &r));
        const auto f = verticesOf(t, r.arcId);
        // The crossings lie at x = +-4 and the fillet radius is 0.5, so a start beyond 3 on the
        // pick's side cannot belong to the other crossing.
        EXPECT_GT(f[0].point.x * side, 3.0);  // at the crossing on the pick's side
        checkFillet(t, r, Input{false, {}, {}, {0, 0}, 5}, Input{false, {}, {}, {0, 6}, 5}, 0.5);
    }
}

TEST_F(ArcBlend, ArcArcFilletKeepsBothPiecesOnTheirCircles) {
    const auto lower = addArc(s, {0, 6}, 5, 3.141592653589793, 3.141592653589793, kRed);
    FilletResult r;
    ASSERT_TRUE(filletLines(s, arc, lower, FilletOptions{0.5, true, false}, Vec2{4.9, 1}, Vec2{4.9, 5}, &r));
    const BulgeCircle f = circleOfBulge(verticesOf(s, r.arcId)[0].point, verticesOf(s, r.arcId)[1].point,
                                        verticesOf(s, r.arcId)[0].bulge);
    EXPECT_NEAR(f.radius, 0.5, 1e-7);
    const double toA = gap(f.centre, {0, 0}), toB = gap(f.centre, {0, 6});
    // For each circle the fillet may lie outside (5.5) or inside (4.5). The test accepts either,
    // because it is about tangency and the pieces, not about which candidate wins.
    EXPECT_TRUE(std::fabs(toA - 5.5) < 1e-7 || std::fabs(toA - 4.5) < 1e-7) << toA;
    EXPECT_TRUE(std::fabs(toB - 5.5) < 1e-7 || std::fabs(toB - 4.5) < 1e-7) << toB;
    EXPECT_LT(offCircle(*pieceOf(s, r.firstId), {0, 0}, 5), 1e-9);
    EXPECT_LT(offCircle(*pieceOf(s, r.secondId), {0, 6}, 5), 1e-9);
    EXPECT_EQ(s.styleOf(r.firstId), kBlue);
    EXPECT_EQ(s.styleOf(r.secondId), kRed);
}

TEST(NativeArcs, OnlyOpenTwoVertexBulgedPathsAreArcs) {
    GeometryStore s;
    const auto line = s.addLine({0, 5}, {10, 5}, kRed);
    // Each shape misses one condition: three vertices instead of two, no bulge, and closed. All
    // three contain two-vertex segments that would pass if the whole path were not examined.
    const std::vector<PolylineVertex> three{{{0, 0}, 0.5, 0, 0}, {{5, 0}, 0, 0, 0}, {{5, 5}, 0, 0, 0}};
    const std::vector<PolylineVertex> flat{{{0, 0}, 0, 0, 0}, {{5, 0}, 0, 0, 0}};
    const std::vector<PolylineVertex> loop{{{0, 0}, 0.5, 0, 0}, {{5, 0}, 0.5, 0, 0}, {{3, 3}, 0.5, 0, 0}};
    for (const auto id :
         {s.addPolyline(three, false, kBlue), s.addPolyline(flat, false, kBlue), s.addPolyline(loop, true, kBlue)}) {
        EXPECT_FALSE(chamferLineAndNativeArc(s, line, id, 0.5, 0.5, Vec2{1, 5}, Vec2{2, 0}));
        FilletResult r;
        EXPECT_FALSE(filletLines(s, line, id, FilletOptions{0.5, true, false}, Vec2{1, 5}, Vec2{2, 0}, &r));
    }
    // The line and the three polylines, so none of the refused calls added or removed anything.
    EXPECT_EQ(s.liveCount(), 4u);
}

// --- Seeded random fillets checked by closed forms ---

// One trimmed fillet of first and second: a refusal must leave the store as it was, a result must pass
// checkFillet with the inputs in the order the result runs. Returns whether it was made.
bool randomFillet(GeometryStore& s, std::uint64_t first, std::uint64_t second, std::optional<Vec2> firstPick,
                  std::optional<Vec2> secondPick, double rho, const Input& from, const Input& to, int round) {
    // Taken after the inputs are added, so it is the state that a refusal has to leave behind.
    const auto before = idsOf(s);
    FilletResult r;
    // A refusal is a legitimate outcome for random input, for instance when the radius does not
    // fit. The callers count successes, so that refusing everything cannot pass.
    if (!filletLines(s, first, second, FilletOptions{rho, true, false}, firstPick, secondPick, &r)) {
        EXPECT_EQ(idsOf(s), before);
        return false;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    checkFillet(s, r, from, to, rho);
    return true;
}

TEST(RandomFillets, LineLineTangentAndContinuousInBothOrders) {
    // The fixed seed repeats the same generator sequence on each run, and the round number in the
    // trace then identifies a failing case.
    std::mt19937_64 rng(42001);
    std::uniform_real_distribution<double> coord(-40, 40), angle(0, 6.283185307179586), reach(0.5, 20), radius(0.05, 3),
        coin(0, 1);
    int ok = 0;
    for (int i = 0; i < 400; ++i) {
        const Vec2 p{coord(rng), coord(rng)};
        const double aa = angle(rng), ab = angle(rng);
        // Unit directions of the two lines, both starting from the shared corner p, so p is where
        // the carriers cross.
        const Vec2 ua{std::cos(aa), std::sin(aa)}, ub{std::cos(ab), std::sin(ab)};
        // Each line runs through or stops short of the corner.
        const Vec2 a0 = p + ua * (coin(rng) < 0.5 ? -reach(rng) : reach(rng) * 0.1), a1 = p + ua * reach(rng);
        // With equal chance the line starts behind the corner and runs through it, or starts 0.05
        // to 2 in front and has to be extended back to it.
        const Vec2 b0 = p + ub * (coin(rng) < 0.5 ? -reach(rng) : reach(rng) * 0.1), b1 = p + ub * reach(rng);
        GeometryStore s;
        const auto a = s.addLine(a0, a1, kRed), b = s.addLine(b0, b1, kBlue);
        // The carriers are read back from the store, because stored ends may be rounded and the
        // fillet works on what was stored.
        const Input ia{true, s.line(a)->a, s.line(a)->b, {}, 0}, ib{true, s.line(b)->a, s.line(b)->b, {}, 0};
        // Half of the lines get no pick, which exercises the rule that the longer side is kept. A
        // pick lies on the same side of the corner as the line's second end.
        const std::optional<Vec2> pa = coin(rng) < 0.5 ? std::optional<Vec2>(p + ua * reach(rng)) : std::nullopt;
        const std::optional<Vec2> pb = coin(rng) < 0.5 ? std::optional<Vec2>(p + ub * reach(rng)) : std::nullopt;
        const double rho = radius(rng);
        // For two lines the result runs from the first argument to the second, so the expected
        // inputs are swapped together with the ids and the picks.
        const bool done = coin(rng) < 0.5 ? randomFillet(s, b, a, pb, pa, rho, ib, ia, i)
                                          : randomFillet(s, a, b, pa, pb, rho, ia, ib, i);
        ok += done ? 1 : 0;
    }
    // Refusals are tolerated one by one but not in bulk: without this floor the test would pass
    // even if no fillet were ever made.
    EXPECT_GT(ok, 250);
}

// A random arc through the point x at a random fraction, sweeping up to about 300 degrees.
Input randomArcThrough(std::mt19937_64& rng, Vec2 x, GeometryStore& s, std::uint64_t& id, const EntityStyle& style) {
    std::uniform_real_distribution<double> radius(2, 15), angle(0, 6.283185307179586), sweep(0.6, 5.2),
        fraction(0.2, 0.8), coin(0, 1);
    // The sign of the sweep is drawn separately, so both clockwise and counter-clockwise arcs
    // occur.
    const double r = radius(rng), at = angle(rng), sw = sweep(rng) * (coin(rng) < 0.5 ? -1 : 1);
    // Places the centre so that x lies on the circle at angle `at`.
    const Vec2 c = x - Vec2{std::cos(at), std::sin(at)} * r;
    // Starting a fraction of the sweep before `at` puts x inside the arc, at least a fifth of the
    // sweep from either end. With a sweep of 2 and a fraction of 0.25 the arc starts 0.5 radians
    // before x.
    id = s.addPolyline(arcVertices(c, r, at - fraction(rng) * sw, sw), false, style);
    return {false, {}, {}, c, r};
}

Vec2 randomArcPoint(std::mt19937_64& rng, const GeometryStore& s, std::uint64_t id) {
    const auto v = s.path(id)->vertices;
    // The circle is rebuilt from the stored vertices, so the point lies on the arc as the store
    // holds it. The id must name a two-vertex arc.
    const BulgeCircle c = circleOfBulge(v[0].point, v[1].point, v[0].bulge);
    const double a0 = std::atan2(v[0].point.y - c.centre.y, v[0].point.x - c.centre.x);
    // Stays 2 percent of the sweep away from both ends. The signed sweep in the next line makes
    // this work for clockwise arcs as well.
    const double t = std::uniform_real_distribution<double>(0.02, 0.98)(rng);
    return c.centre + Vec2{std::cos(a0 + t * c.sweep), std::sin(a0 + t * c.sweep)} * c.radius;
}

TEST(RandomFillets, LineArcTangentAndContinuousInBothOrders) {
    std::mt19937_64 rng(42002);
    std::uniform_real_distribution<double> coord(-30, 30), angle(0, 6.283185307179586), reach(1, 25), radius(0.05, 2),
        coin(0, 1), along(0, 1);
    int ok = 0;
    for (int i = 0; i < 600; ++i) {
        GeometryStore s;
        const Vec2 x{coord(rng), coord(rng)};
        std::uint64_t arc = 0;
        const Input ic = randomArcThrough(rng, x, s, arc, kBlue);
        const double a = angle(rng);
        const Vec2 u{std::cos(a), std::sin(a)};
        // The line extends at least 1 to both sides of x, so it really passes through a point of
        // the arc and does not need extending to reach it.
        const Vec2 l0 = x - u * reach(rng), l1 = x + u * reach(rng);
        const auto line = s.addLine(l0, l1, kRed);
        const Input il{true, s.line(line)->a, s.line(line)->b, {}, 0};
        // Both picks are points on the shapes themselves, on either side of the crossing, so the
        // kept sides vary from round to round.
        const Vec2 pl = l0 + (l1 - l0) * along(rng), pc = randomArcPoint(rng, s, arc);
        const double rho = radius(rng);
        // The result runs from the line's piece to the arc's, whichever came first.
        const bool done = coin(rng) < 0.5 ? randomFillet(s, line, arc, pl, pc, rho, il, ic, i)
                                          : randomFillet(s, arc, line, pc, pl, rho, il, ic, i);
        ok += done ? 1 : 0;
    }
    EXPECT_GT(ok, 400);
}

TEST(RandomFillets, ArcArcTangentAndContinuousInBothOrders) {
    std::mt19937_64 rng(42003);
    std::uniform_real_distribution<double> coord(-30, 30), radius(0.05, 1.5);
    int ok = 0;
    for (int i = 0; i < 600; ++i) {
        GeometryStore s;
        const Vec2 x{coord(rng), coord(rng)};
        std::uint64_t first = 0, second = 0;
        const Input ia = randomArcThrough(rng, x, s, first, kRed);
        // Both arcs pass through the same x, which guarantees at least one crossing; two circles
        // may also meet a second time.
        const Input ib = randomArcThrough(rng, x, s, second, kBlue);
        const Vec2 pa = randomArcPoint(rng, s, first), pb = randomArcPoint(rng, s, second);
        const double rho = radius(rng);
        // The order alternates with the round. Unlike a line with an arc, two arcs give a result
        // that runs from the first argument, so the expected inputs swap too.
        const bool done = i % 2 == 1 ? randomFillet(s, second, first, pb, pa, rho, ib, ia, i)
                                     : randomFillet(s, first, second, pa, pb, rho, ia, ib, i);
        ok += done ? 1 : 0;
    }
    EXPECT_GT(ok, 400);
}

// --- Polyline corners ---

class CornerBlend : public ::testing::Test {
protected:
    GeometryStore s;
    // A left turn at (10,0) between two segments of length 10. The first one tapers from width 2
    // to 4, so a cut has to interpolate the width.
    std::uint64_t id = s.addPolyline(
        std::vector<PolylineVertex>{{{0, 0}, 0, 2, 4}, {{10, 0}, 0, 1, 1}, {{10, 10}, 0, 0, 0}}, false, kRed);

    std::vector<Vec2> pointsOf(std::uint64_t made) const {
        std::vector<Vec2> out;
        const auto path = s.path(made);
        for (const auto& v : path->vertices) out.push_back(v.point);
        return out;
    }
};

TEST_F(CornerBlend, FilletRoundsTheCornerBetweenThePicks) {
    // The non-zero start values matter here, as the test expects the two piece ids to be written
    // as 0.
    FilletResult r{1, 1, 1, 1};
    // Each pick selects the segment it lies nearest to, and the corner is the vertex the two
    // segments share. Radius 2 at a right angle trims 2 from each, giving (8,0) and (10,2).
    ASSERT_TRUE(filletPolylineCorner(s, id, FilletOptions{2, true, false}, Vec2{5, 0.1}, Vec2{10.1, 5}, &r));
    EXPECT_FALSE(s.exists(id));
    EXPECT_EQ(r.firstId, 0u);
    EXPECT_EQ(r.secondId, 0u);
    EXPECT_EQ(r.resultId, r.arcId);
    const auto v = s.path(r.arcId)->vertices;
    expectPoints(pointsOf(r.arcId), {{0, 0}, {8, 0}, {10, 2}, {10, 10}});
    // Positive, because this corner turns left and the arc runs counter-clockwise, unlike the
    // clockwise fillet of the two lines at the origin.
    EXPECT_NEAR(v[1].bulge, kTanEighth, 1e-12);
    EXPECT_EQ(s.styleOf(r.arcId), kRed);
}

TEST_F(CornerBlend, FilletWithoutTrimAddsOnlyTheArc) {
    FilletResult r;
    ASSERT_TRUE(filletPolylineCorner(s, id, FilletOptions{2, false, false}, Vec2{5, 0.1}, Vec2{10.1, 5}, &r));
    EXPECT_TRUE(s.exists(id));
    EXPECT_EQ(s.liveCount(), 2u);
    // The arc is added as its own two-vertex path in the polyline's direction, and the polyline
    // keeps its corner.
    expectPoints(pointsOf(r.arcId), {{8, 0}, {10, 2}});
    EXPECT_NEAR(s.path(r.arcId)->vertices[0].bulge, kTanEighth, 1e-12);
}

TEST_F(CornerBlend, ChamferCutsTheFirstDistanceFromTheFirstPicksSegment) {
    std::uint64_t made = 0;
    // Kept so that the same polyline, under the same id, can be chamfered again with the picks
    // swapped.
    const GeometryStore original = s;
    ASSERT_TRUE(chamferPolylineCorner(s, id, 1, 3, Vec2{5, 0.1}, Vec2{10.1, 5}, &made));
    EXPECT_EQ(pointsOf(made), (std::vector<Vec2>{{0, 0}, {9, 0}, {10, 3}, {10, 10}}));
    // Widths 2 -> 4 on the arriving segment: 3.8 at the cut, on both sides of it.
    const auto v = s.path(made)->vertices;
    EXPECT_NEAR(v[0].startWidth, 2.0, 1e-12);
    // At (9,0) the cut is 9/10 along the segment: 2 + (4 - 2) * 0.9 = 3.8. The chamfer segment
    // starts with that width, so the outline has no step.
    EXPECT_NEAR(v[0].endWidth, 3.8, 1e-12);
    EXPECT_NEAR(v[1].startWidth, 3.8, 1e-12);
    EXPECT_EQ(v[1].bulge, 0.0);
    s = original;
    // Distance 1 now goes to the vertical segment and 3 to the horizontal one, giving (7,0) and
    // (10,1). The order of the picks assigns the distances but does not reverse the vertices.
    ASSERT_TRUE(chamferPolylineCorner(s, id, 1, 3, Vec2{10.1, 5}, Vec2{5, 0.1}, &made));
    EXPECT_EQ(pointsOf(made), (std::vector<Vec2>{{0, 0}, {7, 0}, {10, 1}, {10, 10}}));
}

TEST_F(CornerBlend, RefusalsLeaveThePolylineAlone) {
    // The corner at (10,20) has an arc segment on one side, and a corner chamfer wants two
    // straight segments.
    const auto bulged = s.addPolyline(
        std::vector<PolylineVertex>{{{0, 20}, 0.3, 0, 0}, {{10, 20}, 0, 0, 0}, {{10, 30}, 0, 0, 0}}, false, kBlue);
    const auto ids = idsOf(s);
    std::uint64_t made = 4;
    FilletResult r;
    EXPECT_FALSE(chamferPolylineCorner(s, id, 1, 1, Vec2{10, 0}, Vec2{10, 5}, &made));  // pick on the corner
    EXPECT_FALSE(chamferPolylineCorner(s, id, 1, 1, Vec2{5, 0.1}, std::nullopt, &made));
    // A distance of 10 equals the segment's length and would leave nothing between (0,0) and the
    // cut, so reaching the far end already counts as too long.
    EXPECT_FALSE(chamferPolylineCorner(s, id, 10, 1, Vec2{5, 0.1}, Vec2{10.1, 5}, &made));
    EXPECT_FALSE(chamferPolylineCorner(s, id, NAN, 1, Vec2{5, 0.1}, Vec2{10.1, 5}, &made));
    EXPECT_FALSE(chamferPolylineCorner(s, bulged, 1, 1, Vec2{5, 20.1}, Vec2{10.1, 25}, &made));
    EXPECT_EQ(made, 0u);
    // The tangent distance reaches the far end of a segment.
    EXPECT_FALSE(filletPolylineCorner(s, id, FilletOptions{10, true, false}, Vec2{5, 0.1}, Vec2{10.1, 5}, &r));
    EXPECT_FALSE(filletPolylineCorner(s, id, FilletOptions{0, true, false}, Vec2{5, 0.1}, Vec2{10.1, 5}, &r));
    EXPECT_EQ(idsOf(s), ids);
    GeometryStore t;
    const auto four = t.addPolyline(
        std::vector<PolylineVertex>{{{0, 0}, 0, 0, 0}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}, {{0, 10}, 0, 0, 0}},
        false, kRed);
    // The picks select the first and third segments, which share no vertex. The next call picks
    // the second and third and succeeds on the same polyline, so the refusal above it is due to
    // the choice of segments.
    EXPECT_FALSE(chamferPolylineCorner(t, four, 1, 1, Vec2{5, 0.1}, Vec2{5, 9.9}));  // not adjacent
    EXPECT_TRUE(chamferPolylineCorner(t, four, 1, 1, Vec2{9.9, 5}, Vec2{5, 9.9}));
}

// --- Compound polyline ends ---

TEST(CompoundBlend, ChamferPolylineEndAndLine) {
    GeometryStore s;
    const auto poly = s.addPolyline(
        std::vector<PolylineVertex>{{{0, 0}, 0, 0, 0}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}}, false, kRed);
    const auto line = s.addLine({12, 5}, {20, 5}, kBlue);
    const auto ids = idsOf(s);
    std::uint64_t cut = 9;
    // Picked near (13,5) the line's anchor is (12,5), which the scratch chamfer (keeping (20,5)) misses.
    EXPECT_FALSE(chamferCompoundPolylines(s, poly, line, 1, 1, Vec2{10, 8}, Vec2{13, 5}, &cut));
    EXPECT_EQ(cut, 0u);
    EXPECT_EQ(idsOf(s), ids);
    // The carriers cross at (10,5). The polyline keeps the part joined to its inner vertex (10,0)
    // although the pick lies beyond the crossing; the line keeps the end nearest its pick, (20,5).
    ASSERT_TRUE(chamferCompoundPolylines(s, poly, line, 1, 1, Vec2{10, 8}, Vec2{18, 5}, &cut));
    EXPECT_FALSE(s.exists(poly));
    EXPECT_FALSE(s.exists(line));
    EXPECT_EQ(s.line(cut)->a, (Vec2{10, 4}));
    EXPECT_EQ(s.line(cut)->b, (Vec2{11, 5}));
    EXPECT_EQ(s.styleOf(cut), kRed);
    std::vector<std::vector<Vec2>> polylines;
    // The cut's id is the only one reported, so the kept pieces are gathered from the rest. The
    // first one found is expected to be the polyline's and the second the line's.
    for (const auto id : s.allIds()) {
        if (id == cut) continue;
        std::vector<Vec2> pts;
        const auto path = s.path(id);
        for (const auto& v : path->vertices) pts.push_back(v.point);
        polylines.push_back(pts);
        EXPECT_EQ(s.styleOf(id), polylines.size() == 1 ? kRed : kBlue);
    }
    ASSERT_EQ(polylines.size(), 2u);
    EXPECT_EQ(polylines[0], (std::vector<Vec2>{{0, 0}, {10, 0}, {10, 4}}));
    // The plain line comes back as a two-vertex polyline running from the cut to its far end, and
    // not as a line entity.
    EXPECT_EQ(polylines[1], (std::vector<Vec2>{{11, 5}, {20, 5}}));
}

TEST(CompoundBlend, StraightCutKeepsTheSegmentsTaper) {
    GeometryStore s;
    // The last segment runs 10 units from the inner vertex (width 1) to the end (width 3); cut 2 before it.
    const auto poly = s.addPolyline(
        std::vector<PolylineVertex>{{{0, -10}, 0, 0.5, 0.5}, {{0, 0}, 0, 1, 3}, {{10, 0}, 0, 0, 0}}, false, kRed);
    // The carrier x = 9 meets the last segment at (9,0), so a distance of 1 cuts that segment at
    // (8,0).
    const auto line = s.addLine({9, 10}, {9, 20}, kBlue);
    std::uint64_t cut = 0;
    ASSERT_TRUE(chamferCompoundPolylines(s, poly, line, 1, 1, Vec2{5, 0.1}, Vec2{9, 18}, &cut));
    EXPECT_EQ(s.line(cut)->a, (Vec2{8, 0}));
    // Relies on the polyline's piece being listed before the line's piece and the cut.
    const std::uint64_t kept = s.allIds()[0];
    const auto v = s.path(kept)->vertices;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], (PolylineVertex{{0, -10}, 0, 0.5, 0.5}));
    EXPECT_EQ(v[1].point, (Vec2{0, 0}));
    EXPECT_NEAR(v[1].startWidth, 1.0, 1e-12);
    // The cut is 8/10 along the segment: 1 + (3 - 1) * 0.8 = 2.6. The segment in front is compared
    // exactly, as the cut does not touch it.
    EXPECT_NEAR(v[1].endWidth, 2.6, 1e-12);
    EXPECT_EQ(v[2].point, (Vec2{8, 0}));
}

TEST(CompoundBlend, RefusedShapes) {
    GeometryStore s;
    const auto a = s.addLine({0, 0}, {5, 0}, kRed);
    const auto b = s.addLine({0, 0}, {0, 5}, kBlue);
    const auto arc = addArc(s, {10, 0}, 3, 0.5, 2.0);
    const auto three = s.addPolyline(
        std::vector<PolylineVertex>{{{20, 0}, 0, 0, 0}, {{30, 0}, 0, 0, 0}, {{30, 10}, 0, 0, 0}, {{20, 10}, 0, 0, 0}},
        false, kRed);
    const auto other = s.addLine({25, 5}, {25, 20}, kBlue);
    const auto ids = idsOf(s);
    FilletResult r;
    // Two plain lines, or a line and a single native arc, are not compound input: at least one
    // side has to be a longer polyline, and the other functions handle those pairs.
    EXPECT_FALSE(filletCompoundPolylines(s, a, b, FilletOptions{1, true, false}, Vec2{3, 0}, Vec2{0, 3}, &r));
    EXPECT_FALSE(chamferCompoundPolylines(s, a, arc, 1, 1, Vec2{3, 0}, Vec2{10, 3}));
    // Picked on the middle segment, or equally near two segments.
    EXPECT_FALSE(chamferCompoundPolylines(s, three, other, 1, 1, Vec2{30.1, 5}, Vec2{25, 18}));
    EXPECT_FALSE(chamferCompoundPolylines(s, three, other, 1, 1, Vec2{30, 0}, Vec2{25, 18}));
    // One polyline cannot be blended with itself here, whichever segments the picks select.
    EXPECT_FALSE(filletCompoundPolylines(s, three, three, FilletOptions{1, true, false}, Vec2{25, 0}, Vec2{25, 0}, &r));
    EXPECT_EQ(idsOf(s), ids);
}

TEST(CompoundBlend, FilletJoinedRunsThroughBothPolylines) {
    GeometryStore s;
    // The first segment is an arc far from the blend, so its bulge of 0.2 shows whether the
    // untouched part is carried over unchanged.
    const auto poly = s.addPolyline(
        std::vector<PolylineVertex>{{{0, 0}, 0.2, 0, 0}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}}, false, kRed);
    const auto twoVertex =
        s.addPolyline(std::vector<PolylineVertex>{{{12, 5}, 0, 0, 0}, {{20, 5}, 0, 0, 0}}, false, kBlue);
    FilletResult r;
    ASSERT_TRUE(
        filletCompoundPolylines(s, poly, twoVertex, FilletOptions{1, true, true}, Vec2{10, 8}, Vec2{18, 5}, &r));
    EXPECT_EQ(s.liveCount(), 1u);
    EXPECT_EQ(r.firstId, 0u);
    const auto v = s.path(r.arcId)->vertices;
    // Two original vertices, the two tangent points and the far end of the second polyline. The
    // last original vertex (10,10) is cut away.
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0], (PolylineVertex{{0, 0}, 0.2, 0, 0}));
    EXPECT_EQ(v[1].point, (Vec2{10, 0}));
    expectPoint(v[2].point, {10, 4});
    expectPoint(v[3].point, {11, 5});
    // Going up to (10,4) and leaving to the right from (11,5) is a clockwise quarter turn about
    // (11,4), hence the negative sign.
    EXPECT_NEAR(v[2].bulge, -kTanEighth, 1e-12);
    expectPoint(v[4].point, {20, 5});
    EXPECT_EQ(s.styleOf(r.arcId), kRed);
}

TEST(CompoundBlend, FilletWithoutTrimAddsOnlyTheArcButStillChecksTheSplice) {
    GeometryStore s;
    const auto poly = s.addPolyline(
        std::vector<PolylineVertex>{{{0, 0}, 0, 0, 0}, {{10, 0}, 0, 0, 0}, {{10, 10}, 0, 0, 0}}, false, kRed);
    const auto line = s.addLine({12, 5}, {20, 5}, kBlue);
    FilletResult r;
    ASSERT_TRUE(filletCompoundPolylines(s, poly, line, FilletOptions{1, false, false}, Vec2{10, 8}, Vec2{18, 5}, &r));
    EXPECT_TRUE(s.exists(poly));
    EXPECT_TRUE(s.exists(line));
    EXPECT_EQ(s.liveCount(), 3u);
    // Works on the same ids because the untrimmed call left both inputs in place. This time each
    // is replaced by its trimmed piece.
    ASSERT_TRUE(filletCompoundPolylines(s, poly, line, FilletOptions{1, true, false}, Vec2{10, 8}, Vec2{18, 5}, &r));
    EXPECT_EQ(s.path(r.firstId)->vertices.size(), 3u);
    EXPECT_EQ(s.path(r.secondId)->vertices.size(), 2u);
    EXPECT_EQ(s.styleOf(r.secondId), kBlue);
}

TEST(CompoundBlend, ArcEndFirstGivesTheSameGeometryAsStraightEndFirst) {
    // A polyline ending in an arc segment and a straight two-vertex polyline, filleted in both orders.
    const std::vector<PolylineVertex> withArc{
        {{-10, 0}, 0, 0, 0}, {{0, 0}, 0, 1, 1}, {{5, 5}, std::tan(-0.25), 0.5, 0.5}, {{10, 5}, 0, 0, 0}};
    std::vector<std::vector<PolylineVertex>> joined;
    for (const bool arcFirst : {true, false}) {
        GeometryStore s;
        const auto arcPoly = s.addPolyline(withArc, false, kRed);
        const auto straight =
            s.addPolyline(std::vector<PolylineVertex>{{{8, -10}, 0, 0, 0}, {{8, 20}, 0, 0, 0}}, false, kBlue);
        FilletResult r;
        const Vec2 pa{9, 4.5}, ps{8, -8};
        const bool ok = arcFirst
                            ? filletCompoundPolylines(s, arcPoly, straight, FilletOptions{0.5, true, true}, pa, ps, &r)
                            : filletCompoundPolylines(s, straight, arcPoly, FilletOptions{0.5, true, true}, ps, pa, &r);
        ASSERT_TRUE(ok) << arcFirst;
        EXPECT_EQ(s.styleOf(r.arcId), arcFirst ? kRed : kBlue);
        auto v = s.path(r.arcId)->vertices;
        // A joined path starts at the first input, so the second order yields the same path
        // backwards. Reversing it lets the two be compared vertex by vertex.
        if (!arcFirst) v = reversedNative(v);
        joined.push_back(v);
    }
    ASSERT_EQ(joined[0].size(), joined[1].size());
    for (std::size_t k = 0; k < joined[0].size(); ++k) {
        // Only positions and bulges are compared between the orders; the style legitimately
        // differs, as it follows the first input.
        expectPoint(joined[0][k].point, joined[1][k].point, 1e-9);
        EXPECT_NEAR(joined[0][k].bulge, joined[1][k].bulge, 1e-12) << k;
    }
}

}  // namespace
}  // namespace ov::ops

namespace ov::ops {
namespace {

// --- Hostile geometry ---

// Extreme and degenerate values for coordinates, bulges, radii and distances.
double extreme(std::mt19937_64& rng) {
    // The values crowd around the points where decisions change: zero, lengths near 1e-9, and
    // magnitudes whose squares overflow a double, such as 1e300 * 1e300.
    static const double values[] = {0,      1,     -1,     1e-9,  -1e-9,  5e-10, 1e-7,  2e-9,   1e6,
                                    -1e6,   1e150, -1e150, 1e300, -1e300, 3,     10,    -10,    0.5,
                                    1e-300, 7e-13, 1e5,    -1e5,  1e-12,  2.5,   1e308, -1e308, 4.4};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1);
    std::uniform_real_distribution<double> ordinary(-20, 20);
    // About a third of the draws are ordinary numbers, so some shapes are sound enough for a blend
    // to get past the first checks.
    return rng() % 3 == 0 ? ordinary(rng) : values[pick(rng)];
}

// A random line, native arc or polyline the store accepts; 0 when the store refuses what was drawn.
std::uint64_t addHostileShape(GeometryStore& s, std::mt19937_64& rng) {
    const auto point = [&] { return Vec2{extreme(rng), extreme(rng)}; };
    // The store reports unusable geometry by throwing, which is turned into 0 here. Only the blend
    // calls themselves are required not to throw.
    try {
        // One in four shapes is a line and one in four a two-vertex path that may be an arc; the
        // other half are polylines of 2 to 4 vertices with mixed straight and bulged segments.
        switch (rng() % 4) {
            case 0: return s.addLine(point(), point(), kRed);
            case 1:
                return s.addPolyline(std::vector<PolylineVertex>{{point(), extreme(rng), 0, 0}, {point(), 0, 0, 0}},
                                     false, kBlue);
            default: {
                std::vector<PolylineVertex> v(2 + rng() % 3);
                // fabs keeps the start width from being negative, so a drawn sign alone does not
                // make the store refuse the polyline.
                for (auto& x : v) x = {point(), rng() % 2 ? 0.0 : extreme(rng), std::fabs(extreme(rng)), 1.0};
                return s.addPolyline(v, false, kBlue);
            }
        }
    } catch (const std::exception&) {
        return 0;
    }
}

bool everythingFinite(const GeometryStore& s) {
    for (const auto id : s.allIds()) {
        // An entity is either a line or a path, and the lookup for the other kind comes back empty
        // and is skipped.
        if (const auto l = s.line(id); l && (!isFinite(l->a) || !isFinite(l->b))) return false;
        if (const auto p = s.path(id))
            for (const auto& v : p->vertices)
                if (!isFinite(v.point) || !std::isfinite(v.bulge)) return false;
    }
    return true;
}

TEST(HostileGeometry, BlendsNeverThrowAndRefusalsChangeNothing) {
    std::mt19937_64 rng(42004);
    int applied = 0, rounds = 0;
    for (int i = 0; i < 20000; ++i) {
        GeometryStore s;
        const std::uint64_t a = addHostileShape(s, rng), b = addHostileShape(s, rng);
        // A round needs two accepted shapes. Skipped rounds are not counted, which is why the
        // number of real rounds is checked at the end.
        if (a == 0 || b == 0) continue;
        ++rounds;
        const auto pick = [&]() -> std::optional<Vec2> {
            // One pick in five is missing, so the functions meet absent picks as well as extreme
            // ones.
            if (rng() % 5 == 0) return std::nullopt;
            return Vec2{extreme(rng), extreme(rng)};
        };
        const std::optional<Vec2> p1 = pick(), p2 = pick();
        const double d1 = extreme(rng), d2 = extreme(rng);
        const FilletOptions options{extreme(rng), rng() % 3 != 0, rng() % 2 == 0};
        // One round in six passes the same id twice, the case where trimming the first input would
        // remove the second as well.
        const std::uint64_t second = rng() % 6 == 0 ? a : b;
        const auto before = s.allIds();
        // The operation is drawn without looking at the kinds of a and b, so functions also
        // receive entities they do not handle and have to refuse them.
        const unsigned op = static_cast<unsigned>(rng() % 9);
        bool done = false;
        SCOPED_TRACE("round " + std::to_string(i));
        try {
            switch (op) {
                case 0: done = chamferLines(s, a, second, d1, d2); break;
                case 1: done = filletLines(s, a, second, options, p1, p2); break;
                case 2: done = filletLines(s, a, second, d1); break;
                case 3: done = chamferNativeArcs(s, a, second, d1, d2, p1, p2); break;
                case 4: done = chamferLineAndNativeArc(s, a, second, d1, d2, p1, p2); break;
                case 5: done = chamferPolylineCorner(s, a, d1, d2, p1, p2); break;
                case 6: done = filletPolylineCorner(s, a, options, p1, p2); break;
                case 7: done = chamferCompoundPolylines(s, a, second, d1, d2, p1, p2); break;
                default: done = filletCompoundPolylines(s, a, second, options, p1, p2); break;
            }
        } catch (const std::exception& e) {
            // A throw is recorded as a failure and the loop goes on, so one run shows the other
            // failing rounds too.
            ADD_FAILURE() << "threw: " << e.what() << " op " << op;
            continue;
        }
        // A success is checked only for finite coordinates and bulges, since no closed form is
        // known for such input. A refusal must leave the ids exactly as they were.
        if (done) {
            ++applied;
            EXPECT_TRUE(everythingFinite(s));
        } else {
            EXPECT_EQ(s.allIds(), before);
        }
    }
    // These floors make sure the loop did real work: enough accepted pairs, and at least some
    // blends that were carried out. The second is low because most draws are unfit for blending.
    EXPECT_GT(rounds, 5000);
    EXPECT_GT(applied, 20);
}

}  // namespace
}  // namespace ov::ops
