/*
 * Turns hatch line families into segments inside closed loops and checks them against geometry
 * worked out separately. appendHatchDashInterval cuts one stretch of a line into dashes,
 * bakeHatchPatternByLineIntegral does whole families over loops, and resolveSurfaceHatchSegments
 * chooses between baking and stored segments. Fixed cases come first, then families read from PAT
 * files by two parsers and compared, then random loops with holes. The budget and the optional
 * clip box run through all three calls, and the order of segments matters because a smaller budget
 * must yield a prefix of the full result.
 */
#include "core/drawing/hatch_baker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

#include "core/drawing/hatch_pattern_file.h"
#include "hatch_test_support.h"

namespace ov {
namespace {

using Loops = std::vector<std::vector<Vec2>>;
using Segments = std::vector<SurfaceHatchSegment>;
using namespace ov::testing;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kPatDir = std::string(ORV_TEST_DATA_DIR) + "/pat/";

std::vector<Vec2> box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

const Loops kSquare{box(0, 0, 10, 10)};
// Angle 0 through the origin with a step of (0, 1): solid lines at whole values of y. Two of them
// fall exactly on the bottom and top edges of kSquare.
const HatchPatternLineDef kHorizontal{0, {0, 0}, {0, 1}, {}};

// The ends are compared in order, so a segment running the other way fails.
void expectSegment(const SurfaceHatchSegment& s, Vec2 a, Vec2 b) {
    EXPECT_NEAR(s.a.x, a.x, 1e-9);
    EXPECT_NEAR(s.a.y, a.y, 1e-9);
    EXPECT_NEAR(s.b.x, b.x, 1e-9);
    EXPECT_NEAR(s.b.y, b.y, 1e-9);
}

// Parameter ranges of segments cut along the x axis from base (0, 0).
std::vector<std::pair<double, double>> dashRanges(double t0, double t1, std::vector<double> dashes,
                                                  std::uint64_t budget = 1000) {
    Segments out;
    // The direction is the unit x axis, so the x of a segment's end is its parameter along the
    // line.
    appendHatchDashInterval(out, {0, 0}, {1, 0}, t0, t1, dashes, budget);
    std::vector<std::pair<double, double>> r;
    for (const auto& s : out) r.push_back({s.a.x, s.b.x});
    return r;
}

void expectRanges(const std::vector<std::pair<double, double>>& got,
                  const std::vector<std::pair<double, double>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, 1e-12) << i;
        EXPECT_NEAR(got[i].second, want[i].second, 1e-12) << i;
    }
}

TEST(HatchDashIntervalTest, CutsIntervalsIntoDashesGapsAndDots) {
    // The cycle is 10 long with its dash on 0..5. From 2 the rest of the first dash runs to 5, the
    // next is 10..15, and the one at 20 lies past the end.
    expectRanges(dashRanges(2, 17, {5, -5}), {{2, 5}, {10, 15}});
    expectRanges(dashRanges(17, 2, {5, -5}), {{2, 5}, {10, 15}});  // ends in either order
    // A zero entry is a dot, drawn a millionth of the cycle long: 2e-6 here. Its length is added
    // to the cycle, so the second dot starts at 4.000002 and not at 4.
    expectRanges(dashRanges(1, 5, {0, -2}), {{2, 2.000002}, {4.000002, 4.000004}});
    // The cycle is 4, so -3 has phase 1: one unit of dash is left up to -2, then a gap up to 0,
    // then a full dash.
    expectRanges(dashRanges(-3, 3, {2, -2}), {{-3, -2}, {0, 2}});  // the phase of negative parameters wraps
    expectRanges(dashRanges(0, 4, {0}), {{0, 4}});                 // a cycle of length 0 is solid
    expectRanges(dashRanges(0, 4, {}), {{0, 4}});
    // An interval must be longer than 1e-10 to be drawn.
    expectRanges(dashRanges(0, 1e-10, {}), {});
    expectRanges(dashRanges(0, 10, {-1, -1}), {});  // gaps only
    // The third dash, 8..10, falls to the budget of 2.
    expectRanges(dashRanges(0, 10, {3, -1}, 2), {{0, 3}, {4, 7}});
    expectRanges(dashRanges(0, kNaN, {}), {});
    // An endless interval must give nothing, since stepping through its dashes would never finish.
    expectRanges(dashRanges(0, kInf, {1, -1}), {});

    // The budget counts segments already present.
    Segments out(3);
    // Three segments are there already, so a budget of 5 leaves room for two more. The solid call
    // after it finds no room at all.
    appendHatchDashInterval(out, {0, 0}, {1, 0}, 0, 100, std::vector<double>{1, -1}, 5);
    EXPECT_EQ(out.size(), 5u);
    appendHatchDashInterval(out, {0, 0}, {1, 0}, 0, 100, std::vector<double>{}, 5);
    EXPECT_EQ(out.size(), 5u);
}

TEST(HatchDashIntervalTest, CyclesBelowTheCoordinateResolutionEndQuickly) {
    // Far from the phase origin a dash of 1e-7 adds nothing to the parameter: the interval must still end.
    Segments out;
    // Near 1e11 neighbouring doubles are about 1.5e-5 apart, so adding 1e-7 returns the same
    // number and a loop that merely adds dashes would stand still.
    appendHatchDashInterval(out, {0, 0}, {1, 0}, 1e11, 1e11 + 1e3, std::vector<double>{1e-7, -1e-7}, 1000000);
    EXPECT_LE(out.size(), 1000000u);
    // Dashes too short to draw over a long interval draw nothing, without walking every cycle.
    out.clear();
    // The interval holds 5e19 cycles, far too many to visit, and each dash of 1e-11 is below the
    // shortest drawn length.
    appendHatchDashInterval(out, {0, 0}, {1, 0}, 0, 1e9, std::vector<double>{1e-11, -1e-11}, 1000000);
    EXPECT_TRUE(out.empty());
}

TEST(HatchBakeTest, SquareHoleBudgetAndClipBox) {
    const auto square = bakeHatchPatternByLineIntegral(kSquare, std::vector{kHorizontal}, 1000, nullptr);
    ASSERT_EQ(square.size(), 9u);  // the lines along the bottom and top edges give nothing
    for (int k = 0; k < 9; ++k) expectSegment(square[k], {0, k + 1.0}, {10, k + 1.0});

    const Loops holed{box(0, 0, 10, 10), box(4, 4, 6, 6)};
    const auto withHole = bakeHatchPatternByLineIntegral(holed, std::vector{kHorizontal}, 1000, nullptr);
    Segments atFive;
    // At y = 5 the hole removes x from 4 to 6, which leaves two segments.
    for (const auto& s : withHole)
        if (s.a.y == 5) atFive.push_back(s);
    ASSERT_EQ(atFive.size(), 2u);
    expectSegment(atFive[0], {0, 5}, {4, 5});
    expectSegment(atFive[1], {6, 5}, {10, 5});
    // The lines along the hole's edges are split at its corners but drawn whole; only y = 5 is cut.
    double total = 0;
    for (const auto& s : withHole) total += length(s.b - s.a);
    EXPECT_NEAR(total, 9 * 10 - 2, 1e-9);

    // The budget keeps the first segments in line order, so the third is the one at y = 3.
    const auto three = bakeHatchPatternByLineIntegral(kSquare, std::vector{kHorizontal}, 3, nullptr);
    ASSERT_EQ(three.size(), 3u);
    expectSegment(three[2], {0, 3}, {10, 3});
    EXPECT_TRUE(bakeHatchPatternByLineIntegral(kSquare, std::vector{kHorizontal}, 0, nullptr).empty());

    const Aabb2 clip{2, 2, 5, 5};
    const auto clipped = bakeHatchPatternByLineIntegral(kSquare, std::vector{kHorizontal}, 1000, &clip);
    // Lines at y = 2, 3, 4 and 5 remain. Those on the clip box's own edges are drawn, unlike those
    // on the edges of the loop.
    ASSERT_EQ(clipped.size(), 4u);
    for (int k = 0; k < 4; ++k) expectSegment(clipped[k], {2, k + 2.0}, {5, k + 2.0});
    const Aabb2 inverted{5, 5, 2, 2};
    EXPECT_TRUE(bakeHatchPatternByLineIntegral(kSquare, std::vector{kHorizontal}, 1000, &inverted).empty());
    const Aabb2 away{20, 20, 30, 30};
    EXPECT_TRUE(bakeHatchPatternByLineIntegral(kSquare, std::vector{kHorizontal}, 1000, &away).empty());
    const Aabb2 edge{10, 0, 20, 10};  // touching: zero-width intersection, no interval longer than 1e-10
    EXPECT_TRUE(bakeHatchPatternByLineIntegral(kSquare, std::vector{kHorizontal}, 1000, &edge).empty());
}

TEST(HatchBakeTest, DegenerateFamiliesAndLoopsYieldNothing) {
    // The step runs along the line itself, so the lines have no distance between them and their
    // number across the square is undefined.
    const HatchPatternLineDef parallel{0, {0, 0}, {1, 0}, {}};
    const HatchPatternLineDef tooFine{0, {0, 0}, {0, 1e-5}, {}};  // 1,000,000 lines across the square
    const HatchPatternLineDef broken{kNaN, {0, 0}, {0, 1}, {}};
    // With the origin at 1e300 the unit step is lost in rounding, so the lines near the square
    // cannot be numbered.
    const HatchPatternLineDef farAway{0, {0, 1e300}, {0, 1}, {}};
    const std::vector families{parallel, tooFine, broken, farAway, kHorizontal};
    // The good family stands last, so this also shows that a skipped family does not stop those
    // after it.
    const auto out = bakeHatchPatternByLineIntegral(kSquare, families, 1000, nullptr);
    EXPECT_EQ(out.size(), 9u);  // only the last family draws

    EXPECT_TRUE(bakeHatchPatternByLineIntegral({}, std::vector{kHorizontal}, 1000, nullptr).empty());
    EXPECT_TRUE(bakeHatchPatternByLineIntegral(kSquare, {}, 1000, nullptr).empty());
    EXPECT_TRUE(bakeHatchPatternByLineIntegral(Loops{{}}, std::vector{kHorizontal}, 1000, nullptr).empty());
    // A single corner that is not finite, NaN here and infinite below, makes the bake yield
    // nothing.
    EXPECT_TRUE(
        bakeHatchPatternByLineIntegral(Loops{{{0, 0}, {kNaN, 1}, {1, 1}}}, std::vector{kHorizontal}, 1000, nullptr)
            .empty());
    EXPECT_TRUE(
        bakeHatchPatternByLineIntegral(Loops{{{0, 0}, {kInf, 1}, {1, 1}}}, std::vector{kHorizontal}, 1000, nullptr)
            .empty());
}

TEST(HatchBakeTest, ResolveSurfaceSegments) {
    SurfaceAppearance a;
    a.kind = 4;
    a.patternLines = {kHorizontal};
    a.hatchSegments = {{{0, 0}, {1, 1}}};
    // Pattern lines take precedence at kind 4: nine baked lines come back, not the one stored
    // segment.
    EXPECT_EQ(resolveSurfaceHatchSegments(kSquare, a, nullptr, 1000).size(), 9u);
    const Aabb2 inverted{5, 5, 2, 2};
    EXPECT_TRUE(resolveSurfaceHatchSegments(kSquare, a, &inverted, 1000).empty());

    // Without pattern lines the stored segments are used.
    a.patternLines.clear();
    a.hatchSegments = {{{0, 0}, {1, 1}}, {{5, 5}, {6, 6}}, {{0, kNaN}, {1, 1}}, {{9, 9}, {20, 20}}};
    // Stored segments come back bit for bit (NaN included), in order.
    const auto same = [](const Segments& x, const Segments& y) {
        // Bytes are compared because NaN is not equal to itself, so comparing values would reject
        // an identical copy.
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(SurfaceHatchSegment)) == 0;
    };
    EXPECT_TRUE(same(resolveSurfaceHatchSegments(kSquare, a, nullptr, 1000), a.hatchSegments));
    EXPECT_TRUE(same(resolveSurfaceHatchSegments(kSquare, a, nullptr, 2), {a.hatchSegments[0], a.hatchSegments[1]}));
    EXPECT_TRUE(same(resolveSurfaceHatchSegments(kSquare, a, &inverted, 1000), a.hatchSegments));  // filters nothing
    // The first segment meets the box just at (1, 1) and the last just at (9, 9). Both are
    // returned whole, because stored segments are selected by the box and not cut to it.
    const Aabb2 clip{1, 1, 9, 9};  // touching counts; the NaN segment fails
    EXPECT_TRUE(same(resolveSurfaceHatchSegments(kSquare, a, &clip, 1000),
                     {a.hatchSegments[0], a.hatchSegments[1], a.hatchSegments[3]}));

    // Kind 3 gives no segments although pattern lines and stored segments are both present.
    a.kind = 3;
    a.patternLines = {kHorizontal};
    EXPECT_TRUE(resolveSurfaceHatchSegments(kSquare, a, nullptr, 1000).empty());
}

// Bakes one family of a PAT file across a large square and checks the baked lines against the family
// line's own numbers: the distance between neighbouring lines, and where each dash lies along its line.
void checkFamilyGeometry(const PatFamilyText& text, const HatchPatternLineDef& family, double size) {
    SCOPED_TRACE(text.pattern + " at " + std::to_string(text.angleDeg));
    const Loops square{box(0, 0, size, size)};
    const Segments segs = bakeHatchPatternByLineIntegral(square, std::vector{family}, 10000000, nullptr);
    ASSERT_FALSE(segs.empty());

    // The frame comes from the angle in the text and not from the parsed family, so a parser error
    // in angle, shift or spacing shows up as a mismatch.
    const double a = text.angleDeg * std::numbers::pi / 180;
    const Vec2 d{std::cos(a), std::sin(a)}, across{-d.y, d.x};
    const Vec2 origin{text.ox, text.oy};
    // The cycle is the sum of dash and gap lengths; zeros add nothing to it and are counted as
    // dots.
    double cycle = 0, dots = 0;
    for (const double x : text.dashes) {
        cycle += std::fabs(x);
        dots += x == 0;
    }
    // Must follow the baker's own rule for dots: a millionth of the cycle, but no less than 1e-6.
    const double dotLength = std::max(cycle * 1e-6, 1e-6);

    std::map<long long, std::vector<std::pair<double, double>>> byLine;  // line number -> along ranges
    std::map<long long, double> acrossOf;                                // line number -> measured position
    for (const auto& s : segs) {
        const double qa = dot(s.a - origin, across), qb = dot(s.b - origin, across);
        ASSERT_NEAR(qa, qb, 1e-9) << "segment not parallel to its family";
        // Dividing by the spacing must give a whole number, which then identifies the line. A
        // negative spacing merely reverses the numbering.
        const double line = qa / text.spacing;
        const long long i = std::llround(line);
        ASSERT_NEAR(line, static_cast<double>(i), 1e-9) << "segment off the family's lines";
        byLine[i].push_back({dot(s.a - origin, d), dot(s.b - origin, d)});
        acrossOf[i] = qa;
    }
    // Neighbouring lines lie the stated spacing apart.
    for (auto it = acrossOf.begin(); std::next(it) != acrossOf.end(); ++it) {
        // Lines with a number missing between them are not neighbours, as can happen near a corner
        // where a line's short stretch falls on a gap.
        if (std::next(it)->first != it->first + 1) continue;
        EXPECT_NEAR(std::fabs(std::next(it)->second - it->second), std::fabs(text.spacing), 1e-9 * size);
    }
    // Every line through the middle of the square is drawn.
    const double qc = dot(Vec2{size / 2, size / 2} - origin, across);
    // Lines within a third of the size from the centre cross the square for at least about 0.745
    // of its size. Near the corners a dashed line may show nothing, so those are not demanded. The
    // spacing can be negative, hence the min and max below.
    const double i0 = (qc - size / 3) / text.spacing, i1 = (qc + size / 3) / text.spacing;
    for (auto i = static_cast<long long>(std::ceil(std::min(i0, i1))); i <= std::floor(std::max(i0, i1)); ++i)
        EXPECT_EQ(byLine.count(i), 1u) << "line " << i << " missing";
    if (text.dashes.empty()) {
        // Solid lines have no gaps to fall into, so no number may be missing between the first and
        // the last.
        const long long first = byLine.begin()->first, last = byLine.rbegin()->first;
        EXPECT_EQ(static_cast<long long>(byLine.size()), last - first + 1);
    }

    if (text.dashes.empty()) return;
    for (const auto& [i, ranges] : byLine) {
        // Phase 0 of line i lies i shifts along the line from the origin's projection.
        const double zero = static_cast<double>(i) * text.shift;
        for (const auto& [t0, t1] : ranges) {
            // The square's diagonal bounds the length of a line, and 2 covers the partial cycles
            // at its ends. Example: size 20, cycle 0.5 and one dot give about 58.6 cycles of 1e-6
            // each, so a dash may be off by about 5.9e-5.
            const double cycles = size * std::numbers::sqrt2 / cycle + 2;  // dots push the cycle along
            const double tol = 1e-9 * size + dots * dotLength * cycles;
            // Find the element of the cycle that holds the segment's middle.
            double phase = std::fmod((t0 + t1) / 2 - zero, cycle);
            if (phase < 0) phase += cycle;
            double at = 0;
            bool drawn = false;
            double elementStart = 0, elementLength = 0;
            for (const double x : text.dashes) {
                const double len = std::fabs(x);
                // Gaps are passed over but still move the position on. The tolerance lets a dash
                // that has drifted match at either end.
                if (x >= 0 && phase >= at - tol && phase <= at + std::max(len, dotLength) + tol) {
                    drawn = true;
                    elementStart = at;
                    elementLength = x == 0 ? dotLength : len;
                }
                at += len;
            }
            ASSERT_TRUE(drawn) << "segment on a gap: line " << i << " t " << t0 << ".." << t1;
            // A segment away from the square's edges is the whole dash.
            const Vec2 pa = origin + d * t0 + across * (i * text.spacing);
            const Vec2 pb = origin + d * t1 + across * (i * text.spacing);
            if (distanceToLoops(square, pa) > 1e-6 && distanceToLoops(square, pb) > 1e-6) {
                EXPECT_NEAR(t1 - t0, elementLength, 1e-9 * size) << "line " << i << " element at " << elementStart;
            }
        }
    }
}

// Reads the file twice, with the test's own reader and with pat::parse, and checks the families of
// one against the numbers of the other. The expected pattern count guards against both readers
// missing the same part.
void checkPatFile(const std::string& file, double size, std::size_t expectedPatterns) {
    const std::string bytes = readBytes(kPatDir + file);
    std::size_t headers = 0;
    const std::vector<PatFamilyText> texts = readPatFamilies(bytes, &headers);
    ASSERT_EQ(headers, expectedPatterns);

    pat::PatternMap map;
    pat::Report report;
    std::istringstream in(bytes);
    ASSERT_TRUE(pat::parse(in, map, &report));
    // Each header must give one accepted pattern; a replaced one would mean that two headers share
    // a key.
    EXPECT_EQ(report.accepted, headers);
    EXPECT_EQ(report.rejected, 0u);
    EXPECT_EQ(report.replaced, 0u);

    std::size_t checked = 0;
    // Counts the families already used of each pattern, so the nth family in the text is paired
    // with the nth line of the parsed pattern.
    std::map<std::string, std::size_t> next;
    for (const PatFamilyText& t : texts) {
        const pat::Pattern& p = map.at(pat::key(t.pattern));
        ASSERT_LT(next[t.pattern], p.lines.size());
        checkFamilyGeometry(t, p.lines[next[t.pattern]++], size);
        ++checked;
    }
    EXPECT_EQ(checked, texts.size());
}

// The square is 20 wide for the inch file and 500 for the metric one, about 25.4 times as large,
// so both hold a similar number of lines.
TEST(HatchPatFixtureTest, InchPatternsParseAndHatchAtTheirStatedSpacing) { checkPatFile("acad_subset.pat", 20, 15); }

TEST(HatchPatFixtureTest, MetricAndIsoPatternsParseAndHatchAtTheirStatedSpacing) {
    checkPatFile("acadiso_subset.pat", 500, 12);
}

TEST(HatchPatFixtureTest, Ansi31LinesAreThreePointOneSevenFiveApart) {
    HatchPatternLineDef ansi31;
    // The fields are angle, origin x and y, shift along the line and spacing across it.
    ASSERT_TRUE(pat::parseLine("45, 0,0, 0,3.175", ansi31));
    const auto segs = bakeHatchPatternByLineIntegral(Loops{box(0, 0, 50, 50)}, std::vector{ansi31}, 100000, nullptr);
    std::vector<double> across;
    // Projects a point of each segment on the normal of 45 degrees, which gives the line's
    // position wherever the segment starts. The half diagonal is about 35.4, or 11.1 spacings, so
    // lines -11 to 11 make 23, above the 20 asked for below.
    for (const auto& s : segs) across.push_back(dot(s.a, Vec2{-std::sqrt(0.5), std::sqrt(0.5)}));
    std::sort(across.begin(), across.end());
    ASSERT_GT(across.size(), 20u);
    for (std::size_t k = 1; k < across.size(); ++k) EXPECT_NEAR(across[k] - across[k - 1], 3.175, 1e-9);
}

struct RandomCase {
    Loops loops;  // outer counter-clockwise, holes clockwise
    // Signed areas are added, so the clockwise holes subtract themselves.
    double area = 0;
    double perimeter = 0;
};

RandomCase randomLoops(std::mt19937_64& rng) {
    RandomCase c;
    std::uniform_real_distribution<double> u(-50, 50);
    const Vec2 centre{u(rng), u(rng)};
    c.loops.push_back(randomStar(rng, centre, 20, 40, 12 + static_cast<int>(rng() % 40)));
    const int holes = static_cast<int>(rng() % 3);
    for (int h = 0; h < holes; ++h) {
        // Holes sit in disjoint sectors well inside the outer loop's smallest radius.
        const double a = 2 * std::numbers::pi * (h + 0.5) / 3;
        // A hole lies 11 from the centre and reaches at most 6 further, to 17, below the outer
        // minimum of 20. Hole centres are 120 degrees apart, about 19 units, more than two radii
        // of 6, so holes never overlap.
        auto hole =
            randomStar(rng, centre + Vec2{std::cos(a), std::sin(a)} * 11, 2, 6, 3 + static_cast<int>(rng() % 9));
        // Turning the hole clockwise makes the winding number 1 - 1 = 0 inside it, which the
        // coverage test relies on.
        std::reverse(hole.begin(), hole.end());
        c.loops.push_back(hole);
    }
    for (const auto& loop : c.loops) {
        c.area += signedArea(loop);
        for (std::size_t i = 0; i < loop.size(); ++i) c.perimeter += length(loop[(i + 1) % loop.size()] - loop[i]);
    }
    return c;
}

TEST(HatchBakeRandomTest, SegmentsLieInsideTheLoopsAndCoverThem) {
    std::mt19937_64 rng(20240917);
    std::uniform_real_distribution<double> angle(-4, 4), spacing(0.2, 1.5), shift(-3, 3), dash(0.1, 2);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const RandomCase c = randomLoops(rng);
        HatchPatternLineDef f;
        // The angle is in radians, and the range goes past a half turn on both sides.
        f.angle = angle(rng);
        const double h = spacing(rng), sh = shift(rng);
        const Vec2 d{std::cos(f.angle), std::sin(f.angle)};
        f.origin = {shift(rng) * 10, shift(rng) * 10};
        // The step is sh along the line and h across it, so the lines are exactly h apart whatever
        // the shift.
        f.offset = d * sh + Vec2{-d.y, d.x} * h;
        const bool dashed = round % 2 == 1;
        // Odd rounds use a dash, a gap, a dot and a gap. Their drawn length says nothing simple
        // about the area, so they are checked just for lying inside.
        if (dashed) f.dashes = {dash(rng), -dash(rng), 0, -dash(rng)};

        const Segments segs = bakeHatchPatternByLineIntegral(c.loops, std::vector{f}, 10000000, nullptr);
        ASSERT_FALSE(segs.empty());
        double total = 0;
        for (const auto& s : segs) {
            total += length(s.b - s.a);
            for (const double frac : {0.01, 0.25, 0.5, 0.75, 0.99}) {
                const Vec2 p = s.a + (s.b - s.a) * frac;
                // Points this close to a loop are left out, because rounding decides there which
                // side they are on.
                if (distanceToLoops(c.loops, p) < 1e-7) continue;
                ASSERT_NE(windingNumber(c.loops, p), 0) << "baked point outside at " << p.x << "," << p.y;
            }
        }
        if (!dashed) {
            // Lines h apart: their length times h is the area, up to a strip along the boundary.
            EXPECT_NEAR(total * h, c.area, c.perimeter * h) << "area " << c.area;
        }
    }
}

TEST(HatchBakeRandomTest, BudgetIsHonouredExactly) {
    std::mt19937_64 rng(77);
    for (int round = 0; round < 10; ++round) {
        const RandomCase c = randomLoops(rng);
        // One dashed and one solid family share the budget, so a cut can fall in either of them.
        const std::vector<HatchPatternLineDef> families{{0.3, {0, 0}, {0, 0.7}, {1, -0.5, 0, -0.5}},
                                                        {2.0, {1, 1}, {0.2, 0.9}, {}}};
        const Segments all = bakeHatchPatternByLineIntegral(c.loops, families, 10000000, nullptr);
        ASSERT_GT(all.size(), 100u);
        // Covers zero, one, a cut partway, one short of the full count, the exact count and more
        // than is needed.
        for (const std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}, all.size() / 2,
                                           all.size() - 1, all.size(), all.size() + 5}) {
            const Segments part = bakeHatchPatternByLineIntegral(c.loops, families, budget, nullptr);
            ASSERT_EQ(part.size(), std::min<std::uint64_t>(budget, all.size()));
            // The shortened result must be the beginning of the full one, with identical values
            // and not merely near ones.
            EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin()));
        }
    }
}

TEST(HatchBakeRandomTest, ClipBoxKeepsExactlyTheSegmentsInsideIt) {
    std::mt19937_64 rng(5);
    for (int round = 0; round < 20; ++round) {
        const RandomCase c = randomLoops(rng);
        const HatchPatternLineDef f{0.7, {0, 0}, {0.3, 0.5}, {}};
        // The box is placed around a corner of the outer loop, so that it meets the boundary as
        // well as the hatch lines.
        const Vec2 centre = c.loops[0][0];
        const Aabb2 clip{centre.x - 15, centre.y - 10, centre.x + 5, centre.y + 12};
        const Segments all = bakeHatchPatternByLineIntegral(c.loops, std::vector{f}, 10000000, nullptr);
        const Segments clipped = bakeHatchPatternByLineIntegral(c.loops, std::vector{f}, 10000000, &clip);
        double inClip = 0, clippedLength = 0;
        for (const auto& s : clipped) {
            clippedLength += length(s.b - s.a);
            for (const Vec2 p : {s.a, s.b}) {
                EXPECT_GE(p.x, clip.minX - 1e-9);
                EXPECT_LE(p.x, clip.maxX + 1e-9);
                EXPECT_GE(p.y, clip.minY - 1e-9);
                EXPECT_LE(p.y, clip.maxY + 1e-9);
            }
        }
        // The same length as cutting the unclipped segments to the box by hand.
        for (const auto& s : all) {
            double lo = 0, hi = 1;
            const Vec2 e = s.b - s.a;
            // Narrows lo..hi, the part of the segment inside the box, by one axis at a time. From
            // 0 with a run of 10 and a box of 2..5 the parameters are 0.2 and 0.5, which keeps 3
            // units.
            const auto axis = [&](double p, double dv, double mn, double mx) {
                // A segment running parallel to this pair of edges cannot be divided by its run:
                // it is either within them entirely or dropped by hi = -1.
                if (std::fabs(dv) < 1e-15) {
                    if (p < mn || p > mx) hi = -1;
                    return;
                }
                const double t1 = (mn - p) / dv, t2 = (mx - p) / dv;
                lo = std::max(lo, std::min(t1, t2));
                hi = std::min(hi, std::max(t1, t2));
            };
            axis(s.a.x, e.x, clip.minX, clip.maxX);
            axis(s.a.y, e.y, clip.minY, clip.maxY);
            if (hi > lo) inClip += (hi - lo) * length(e);
        }
        // Total lengths are compared and not segments, so the result does not depend on how the
        // baker splits a line.
        EXPECT_NEAR(clippedLength, inClip, 1e-6);
    }
}

}  // namespace
}  // namespace ov
