/*
 * Builds HATCH records from literal code and value pairs and checks what the hatch readers return:
 * boundary loops, pattern line families and their projection. The helpers nest: line and
 * polylinePath write an edge or a path, edgePath joins edges, concat adds the entity's header and
 * trailer, and hatch turns the pairs into an EntityRecord. Unusable input is expected to show as a
 * false return. The loop vector is cleared between parses within a test, so sizes and indices
 * refer to one record alone.
 */
#include "import/dxf/hatch_readers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "dxf_test_support.h"

namespace ov {
namespace {

constexpr double kPi = std::numbers::pi;
using dxftest::kept;
using Pairs = std::vector<std::pair<int, std::string>>;

EntityRecord hatch(const Pairs& pairs) {
    EntityRecord r;
    r.type = "HATCH";
    for (const auto& [c, v] : pairs) r.pairs.push_back({c, kept(v)});
    return r;
}

// The declared count is written as given, not taken from vertices, so a test can make the two
// disagree. A null closed leaves out the 73 pair, which shifts everything after it; the bulge test
// inserts at fixed positions and depends on 73 being present.
Pairs polylinePath(const std::vector<std::pair<double, double>>& vertices, const char* closed, int declared) {
    Pairs p{{92, "2"}, {72, "0"}};
    if (closed) p.push_back({73, closed});
    p.push_back({93, std::to_string(declared)});
    for (const auto& [x, y] : vertices) {
        p.push_back({10, std::to_string(x)});
        p.push_back({20, std::to_string(y)});
    }
    p.push_back({97, "0"});
    return p;
}

// The header's 10 and 20 come before the 91 path count and must not be read as a vertex. 91 is the
// number of parts passed in, so a malformed part still counts as one declared path.
Pairs concat(std::initializer_list<Pairs> parts) {
    Pairs out{{10, "0"}, {20, "0"}, {30, "0"}, {2, "SOLID"}, {70, "1"}, {71, "0"}, {91, std::to_string(parts.size())}};
    for (const Pairs& p : parts) out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), {{75, "1"}, {76, "1"}, {98, "0"}});
    return out;
}

// std::to_string writes six decimals. The small whole coordinates used here survive that exactly,
// which lets the corners be compared with EXPECT_EQ, while 1e-7 would turn into zero.
Pairs line(double x0, double y0, double x1, double y1) {
    return {{72, "1"},
            {10, std::to_string(x0)},
            {20, std::to_string(y0)},
            {11, std::to_string(x1)},
            {21, std::to_string(y1)}};
}

// Here 93 counts edges, whereas in polylinePath it counts vertices.
Pairs edgePath(std::initializer_list<Pairs> edges) {
    Pairs p{{92, "1"}, {93, std::to_string(edges.size())}};
    for (const Pairs& e : edges) p.insert(p.end(), e.begin(), e.end());
    p.push_back({97, "0"});
    return p;
}

TEST(HatchLoopsTest, PolylinePaths) {
    const std::vector<std::pair<double, double>> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<std::vector<Vec2>> loops;
    ASSERT_TRUE(parseHatchPolylineLoops(hatch(concat({polylinePath(square, "1", 4)})), 2, loops));
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0], (std::vector<Vec2>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));

    loops.clear();  // open flag: the outline stops short of the start and the loop closes implicitly
    ASSERT_TRUE(parseHatchPolylineLoops(hatch(concat({polylinePath(square, "0", 4)})), 1, loops));
    EXPECT_EQ(loops[0].size(), 4u);

    loops.clear();  // two paths in one record; a seed point after them is not a vertex
    Pairs two = concat({polylinePath(square, nullptr, 4), polylinePath({{5, 5}, {6, 5}, {6, 6}}, "1", 3)});
    two.insert(two.end(), {{98, "1"}, {10, "55"}, {20, "66"}});
    ASSERT_TRUE(parseHatchPolylineLoops(hatch(two), 1, loops));
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[1].size(), 3u);

    // In turn: five vertices declared but four present, only two straight vertices, three vertices
    // whose last repeats the first and so leaves two, and a record that declares no paths.
    for (const Pairs& bad : {concat({polylinePath(square, "1", 5)}), concat({polylinePath({{0, 0}, {1, 0}}, "1", 2)}),
                             concat({polylinePath({{0, 0}, {1, 0}, {0, 0}}, "1", 3)}), Pairs{{91, "0"}}}) {
        loops.clear();
        EXPECT_FALSE(parseHatchPolylineLoops(hatch(bad), 1, loops)) << bad.size();
    }
}

TEST(HatchLoopsTest, BulgedPolylinePathMatchesTheArc) {
    Pairs path = polylinePath({{0, 0}, {2, 0}, {2, 2}}, "1", 3);
    // Positions 0 to 3 hold 92, 72, 73 and 93, and 4 and 5 hold the first vertex, so 6 is right
    // behind it. A bulge is the tangent of a quarter of the arc's angle: 1 means 180 degrees,
    // turning counter-clockwise.
    path.insert(path.begin() + 6, {42, "1"});  // after the first vertex: a half circle below (0,0)-(2,0)
    std::vector<std::vector<Vec2>> loops;
    ASSERT_TRUE(parseHatchPolylineLoops(hatch(concat({path})), 1, loops));
    const auto& loop = loops[0];
    ASSERT_EQ(loop.size(), 73u + 1);  // 73 arc points, the corner (2, 2), closing point dropped
    for (std::size_t i = 0; i < 73; ++i) EXPECT_NEAR(length(loop[i] - Vec2{1, 0}), 1.0, 1e-12) << i;
    // The 180 degrees are cut into 72 pieces, so point 36 is the middle of the arc, at (1, -1).
    // This shows that the arc bulges to the correct side, which the radius check alone cannot.
    EXPECT_NEAR(loop[36].y, -1, 1e-12);

    // Two vertices bulged by 1 each bound a whole circle, as CAD programs write a round boundary.
    Pairs circle = polylinePath({{0, 0}, {2, 0}}, "1", 2);
    circle.insert(circle.begin() + 6, {42, "1"});
    // The first insertion moved the second vertex to positions 7 and 8, so its bulge goes in at 9.
    // Two half circles of 72 pieces share both ends, which leaves 144 points.
    circle.insert(circle.begin() + 9, {42, "1"});
    loops.clear();
    ASSERT_TRUE(parseHatchPolylineLoops(hatch(concat({circle})), 1, loops));
    ASSERT_EQ(loops[0].size(), 144u);
    for (const Vec2 p : loops[0]) EXPECT_NEAR(length(p - Vec2{1, 0}), 1.0, 1e-12);
}

TEST(HatchLoopsTest, EdgePaths) {
    std::vector<std::vector<Vec2>> loops;
    // The second edge is stored end to start: it is turned round and shared corners are dropped.
    ASSERT_TRUE(parseHatchPolylineLoops(
        hatch(concat({edgePath({line(0, 0, 4, 0), line(4, 3, 4, 0), line(4, 3, 0, 3), line(0, 3, 0, 0)})})), 1, loops));
    // Four edges give eight end points. Dropping the repeat at each of the three joints and the
    // final return to (0, 0) leaves four.
    EXPECT_EQ(loops[0], (std::vector<Vec2>{{0, 0}, {4, 0}, {4, 3}, {0, 3}}));

    const auto arc = [](const char* start, const char* end, const char* ccw) {
        Pairs a{{72, "2"}, {10, "1"}, {20, "2"}, {40, "3"}, {50, start}, {51, end}};
        if (ccw) a.push_back({73, ccw});
        return a;
    };
    // Where sweep is a number, loopPoints is the exact size expected; where it is NaN, loopPoints
    // is only an upper bound. The field pieces serves to scale the expected sweep.
    struct Case {
        Pairs a;
        std::size_t loopPoints;  // after the closing duplicate is dropped
        int pieces;
        double sweep;  // NaN: not checked
    };
    // The ordinary rows use steps of 2.5 degrees: 90 degrees make 36 pieces and 37 points. Ten
    // degrees would make only 4 pieces, so the minimum of 8 applies. A full turn of 144 pieces has
    // 145 points, and loses the last as a copy of the first.
    const Case cases[] = {
        {arc("0", "360", "1"), 144, 144, 2 * kPi},
        {arc("0", "90", "0"), 109, 108, -1.5 * kPi},            // clockwise: -270 degrees
        {arc("0", "90", nullptr), 37, 36, 0.5 * kPi},           // counter-clockwise by default
        {arc("0", "10", "1"), 9, 8, 10 * kPi / 180},            // at least 8 pieces
        {arc("10", "10", "1"), 144, 144, 2 * kPi},              // an empty ccw sweep is a full turn
        {arc("0", "1e300", "1"), 513, 512, std::nan("")},       // any number of turns stays within 512 pieces
        {arc("-1e300", "1e300", "0"), 145, 144, std::nan("")},  // reduced to one clockwise turn at most
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        loops.clear();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(parseHatchPolylineLoops(hatch(concat({edgePath({cases[i].a})})), 1, loops)) << i;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << i;
        const auto& loop = loops[0];
        EXPECT_LE(loop.size(), cases[i].loopPoints) << i;
        for (const Vec2 p : loop) ASSERT_NEAR(length(p - Vec2{1, 2}), 3, 1e-9) << i;
        if (std::isnan(cases[i].sweep)) continue;
        EXPECT_EQ(loop.size(), cases[i].loopPoints) << i;
        double turned = 0;
        for (std::size_t k = 1; k < loop.size(); ++k) {
            const Vec2 u = loop[k - 1] - Vec2{1, 2}, v = loop[k] - Vec2{1, 2};
            // atan2 of cross and dot gives the signed angle between neighbouring points, positive
            // when counter-clockwise. Adding up these small steps gives the whole turn without a
            // jump at 180 degrees.
            turned += std::atan2(cross(u, v), dot(u, v));
        }
        // A full circle has lost its closing point, so only 143 of its 144 pieces are walked and
        // the expected sweep shrinks to match. For the open arcs the factor is 1.
        EXPECT_NEAR(turned, cases[i].sweep * static_cast<double>(loop.size() - 1) / cases[i].pieces, 1e-9) << i;
    }
    loops.clear();  // a sweep beyond the range of a double fails
    // The difference is 2e308, above the largest double of about 1.8e308, so it becomes infinite.
    // The 2e300 of the last table row is still finite and can be reduced.
    EXPECT_FALSE(parseHatchPolylineLoops(hatch(concat({edgePath({arc("-1e308", "1e308", "1")})})), 1, loops));

    // An ellipse edge, then a spline edge closing it.
    const Pairs ellipse{{72, "3"}, {10, "0"}, {20, "0"}, {11, "4"}, {21, "0"}, {40, "0.5"}, {50, "0"}, {51, "180"}};
    // A cubic with four control points and clamped knots, running from (-4, 0), where the ellipse
    // half ends, back to its start at (4, 0).
    const Pairs spline{{72, "4"},  {94, "3"},  {73, "0"}, {74, "0"},  {95, "8"}, {96, "4"}, {40, "0"},  {40, "0"},
                       {40, "0"},  {40, "0"},  {40, "1"}, {40, "1"},  {40, "1"}, {40, "1"}, {10, "-4"}, {20, "0"},
                       {10, "-1"}, {20, "-3"}, {10, "1"}, {20, "-3"}, {10, "4"}, {20, "0"}};
    loops.clear();
    ASSERT_TRUE(parseHatchPolylineLoops(hatch(concat({edgePath({ellipse, spline})})), 1, loops));
    const auto& loop = loops[0];
    EXPECT_EQ(loop.front(), (Vec2{4, 0}));
    for (std::size_t k = 0; k <= 72; ++k) {  // the elliptic half: 72 pieces of 2.5 degrees
        const Vec2 p = loop[k];
        EXPECT_NEAR(std::hypot(p.x / 4, p.y / 2), 1.0, 1e-12) << k;
    }
    EXPECT_NEAR(loop.back().y, -0.0, 0.1);  // the spline runs below back to (4, 0), whose copy is dropped
    // The ellipse half alone fills indices 0 to 72, so this index is at least 76 and falls on the
    // spline. It stays within the loop only while the loop has more than 80 points.
    EXPECT_LT(loop[loop.size() / 2 + 40].y, 0);
}

TEST(HatchLoopsTest, UnusableEdgesFailTheBoundary) {
    const Pairs noRatio{{72, "3"}, {10, "0"}, {20, "0"}, {11, "4"}, {21, "0"}};
    const Pairs zeroRadius{{72, "2"}, {10, "0"}, {20, "0"}, {40, "0"}, {50, "0"}, {51, "90"}};
    const Pairs unknown{{72, "5"}, {10, "0"}};
    // The 95 and 96 counts are left out, and the four control points are the same for every call,
    // so the cases differ only in degree and knots.
    const auto splineEdge = [](const char* degree, std::vector<const char*> knots) {
        Pairs s{{72, "4"}, {94, degree}};
        for (const char* k : knots) s.push_back({40, k});
        for (int i = 0; i < 4; ++i) {
            s.push_back({10, std::to_string(i)});
            s.push_back({20, std::to_string(i % 2)});
        }
        return s;
    };
    // Each case is a single path, so one unusable edge is enough to fail the parse. Degree 3 with
    // four control points takes eight knots; both bad knot vectors have that length and fail on
    // their order. Degree 4 would need five control points.
    const Pairs cases[] = {
        edgePath({noRatio}),
        edgePath({zeroRadius}),
        edgePath({unknown}),
        edgePath({splineEdge("257", {})}),
        edgePath({splineEdge("3", {"0", "0", "0", "0", "2", "1", "1", "1"})}),  // decreasing
        edgePath({splineEdge("3", {"1", "1", "1", "1", "0", "0", "0", "0"})}),  // ends below knots[p]
        edgePath({splineEdge("4", {})}),                                        // too few control points
        Pairs{{92, "1"}, {93, "0"}},
        Pairs{{92, "1"}, {92, "1"}},
        Pairs{{92, "1"}, {93, "2147483647"}, {72, "1"}},  // a huge edge count ends with the pairs
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::vector<Vec2>> loops;
        EXPECT_FALSE(parseHatchPolylineLoops(hatch(concat({cases[i]})), 1, loops)) << i;
    }
}

TEST(HatchPatternTest, Definitions) {
    std::string name;
    bool solid = false;
    std::vector<HatchPatternLineDef> lines;
    ASSERT_TRUE(parseHatchPatternDefinition(hatch({{2, "SOLID"}, {70, "1"}}), 1, name, solid, lines));
    EXPECT_TRUE(solid);
    EXPECT_EQ(name, "SOLID");
    EXPECT_TRUE(lines.empty());

    // At scale 10 the origin (1, 2) becomes (10, 20) and the dashes 3 and -1 become 30 and -10.
    // The angle is only converted from degrees to radians. 79 declares two dashes, so the third 49
    // is ignored. With no 2 pair, the name reads HATCH.
    const Pairs pattern{{70, "0"},   {78, "2"}, {53, "45"}, {43, "1"},  {44, "2"}, {45, "-0.5"},
                        {46, "0.5"}, {79, "2"}, {49, "3"},  {49, "-1"}, {49, "0"}, {53, "135"},
                        {43, "0"},   {44, "0"}, {45, "1"},  {49, "2"}};
    ASSERT_TRUE(parseHatchPatternDefinition(hatch(pattern), 10, name, solid, lines));
    EXPECT_FALSE(solid);
    EXPECT_EQ(name, "HATCH");
    ASSERT_EQ(lines.size(), 1u);  // the second family lacks its 46
    EXPECT_DOUBLE_EQ(lines[0].angle, kPi / 4);
    EXPECT_EQ(lines[0].origin, (Vec2{10, 20}));
    EXPECT_EQ(lines[0].offset, (Vec2{-5, 5}));
    EXPECT_EQ(lines[0].dashes, (std::vector<double>{30, -10}));  // cut to its 79

    // No family count, a count with no family behind it, and a single family that lacks its 46. An
    // incomplete family is skipped, as above, but at least one must remain.
    for (const Pairs& bad : {Pairs{{70, "0"}}, Pairs{{70, "0"}, {78, "1"}},
                             Pairs{{78, "1"}, {53, "0"}, {43, "0"}, {44, "0"}, {45, "0"}}}) {
        lines.clear();
        EXPECT_FALSE(parseHatchPatternDefinition(hatch(bad), 1, name, solid, lines));
    }
}

TEST(HatchPatternTest, ProjectionKeepsFamiliesUpToRounding) {
    EXPECT_TRUE(projectHatchPatternDefinitionsToTopology({}, {{{0, 0}, {1, 0}, {1, 1}}}).empty());
    const std::vector<HatchPatternLineDef> lines{{1.5 * kPi, {0, 0}, {0, 1}, {}},
                                                 {kPi / 3, {12.5, -3}, {0.25, 4}, {2, -1, 0}}};
    const std::vector<std::vector<Vec2>> loops{{{0, 0}, {100, 0}, {100, 50}}};
    for (const auto& l : {loops, std::vector<std::vector<Vec2>>{}}) {
        const auto out = projectHatchPatternDefinitionsToTopology(lines, l);
        ASSERT_EQ(out.size(), 2u);
        // 1.5 pi and -pi/2 are the same direction; the projection returns the angle in its
        // negative form. Both passes, with and without loops, must agree on this.
        EXPECT_NEAR(out[0].angle, -kPi / 2, 1e-9);
        EXPECT_NEAR(out[1].angle, kPi / 3, 1e-9);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(out[i].origin.x, lines[i].origin.x, 1e-9);
            EXPECT_NEAR(out[i].origin.y, lines[i].origin.y, 1e-9);
            EXPECT_NEAR(out[i].offset.x, lines[i].offset.x, 1e-9);
            EXPECT_NEAR(out[i].offset.y, lines[i].offset.y, 1e-9);
            ASSERT_EQ(out[i].dashes.size(), lines[i].dashes.size());
            for (std::size_t d = 0; d < lines[i].dashes.size(); ++d)
                EXPECT_NEAR(out[i].dashes[d], lines[i].dashes[d], 1e-9);
        }
    }
    // Non-finite input comes back as it was.
    const std::vector<HatchPatternLineDef> broken{{0, {std::numeric_limits<double>::infinity(), 0}, {0, 1}, {1}}};
    // Exact comparison works here because infinity equals itself; a NaN would not.
    EXPECT_EQ(projectHatchPatternDefinitionsToTopology(broken, {}), broken);
}

}  // namespace
}  // namespace ov
