/*
 * Checks dud_trace_closed_loops, which takes points and index pairs as edges and reports closed
 * loops as ranges of one shared array of edge numbers. A connected component yields a loop only if
 * it is a single cycle enclosing some area; the edges of other components are just counted as
 * unlooped. Most tests go through Traced, which makes the call and releases its result, while
 * those for refused input and failed allocation call the function directly to look at the status
 * and the emptied result. The last test builds random graphs from known components and works out
 * the expected loops from that construction.
 */
#include "core/geometry/taylor_flood_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace {

using ov::Vec2;
using Edge = std::array<std::uint32_t, 2>;

// Owns the result of one call, so the arrays are released even when a failed ASSERT leaves the
// test early.
struct Traced {
    int status = 0;
    dud_loops out{};
    Traced(const std::vector<Vec2>& points, const std::vector<Edge>& edges) {
        // Edges are passed as one flat run of indices, two per edge. edges[0] does not exist in an
        // empty list, hence the null pointer.
        status = dud_trace_closed_loops(points.data(), points.size(), edges.empty() ? nullptr : edges[0].data(),
                                        edges.size(), &out);
    }
    ~Traced() { dud_free_loops(&out); }
    // Copies the k-th loop's range out of the shared array; k must be below loop_count. With two
    // triangles, loop 1 has first_edge 3 and edge_count 3, so it takes entries 3 to 5.
    std::vector<std::uint32_t> loopEdges(std::size_t k) const {
        const dud_loop& l = out.loops[k];
        return {out.loop_edges + l.first_edge, out.loop_edges + l.first_edge + l.edge_count};
    }
};

const std::vector<Vec2> kSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(LoopTracing, UnitSquare) {
    const Traced t(kSquare, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
    ASSERT_EQ(t.status, 0);
    ASSERT_EQ(t.out.loop_count, 1u);
    EXPECT_EQ(t.out.loops[0].first_edge, 0u);
    EXPECT_EQ(t.out.loops[0].edge_count, 4u);
    // Exact comparison works because the area comes from small whole coordinates, without
    // rounding.
    EXPECT_EQ(t.out.loops[0].area, 1.0);
    EXPECT_EQ(t.loopEdges(0), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(t.out.loop_edge_count, 4u);
    EXPECT_EQ(t.out.unlooped_edge_count, 0u);
}

TEST(LoopTracing, WalksFromTheLowestEdgeAlongItsDirection) {
    // Edges listed out of order and reversed: the loop starts at edge 0 from its first point (2).
    const Traced t(kSquare, {{2, 1}, {3, 2}, {0, 3}, {1, 0}});
    ASSERT_EQ(t.status, 0);
    ASSERT_EQ(t.out.loop_count, 1u);
    // Edge 0 goes from point 2 to 1, edge 3 on to 0, edge 2 against its listed direction or along
    // it to 3, and edge 1 back to 2. After the first edge, the connection decides the order, not
    // the edge numbers.
    EXPECT_EQ(t.loopEdges(0), (std::vector<std::uint32_t>{0, 3, 2, 1}));
    // This walk runs clockwise, yet the area is positive: it does not depend on direction.
    EXPECT_EQ(t.out.loops[0].area, 1.0);
}

TEST(LoopTracing, ComponentsWithoutLoops) {
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        std::vector<Edge> edges;
        std::uint64_t loops, unlooped;
    };
    const std::vector<Vec2> twoSquares{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}};
    // A point with three edges costs its whole component the loop: the square with a tail leaves
    // all 5 edges unlooped. Other components are unaffected, as the square beside a branch shows
    // with one loop and 3 unlooped edges. The collinear cycle and the parallel edges do close, but
    // enclose no area.
    const std::vector<Case> cases{
        {"two triangles",
         {{0, 0}, {1, 0}, {0, 1}, {5, 5}, {6, 5}, {5, 6}},
         {{3, 4}, {0, 1}, {4, 5}, {1, 2}, {5, 3}, {2, 0}},
         2,
         0},
        {"square with a tail",
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, -1}},
         {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}},
         0,
         5},
        {"two squares sharing an edge", twoSquares, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {1, 4}}, 0, 7},
        {"collinear cycle", {{0, 0}, {1, 1}, {2, 2}}, {{0, 1}, {1, 2}, {2, 0}}, 0, 3},
        {"parallel edges", {{0, 0}, {1, 0}}, {{0, 1}, {1, 0}}, 0, 2},
        {"open path", {{0, 0}, {1, 0}, {1, 1}}, {{0, 1}, {1, 2}}, 0, 2},
        {"square beside a branch",
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {9, 9}, {8, 9}, {9, 8}, {7, 7}},
         {{4, 5}, {4, 6}, {4, 7}, {0, 1}, {1, 2}, {2, 3}, {3, 0}},
         1,
         3},
    };
    for (const Case& c : cases) {
        const Traced t(c.points, c.edges);
        ASSERT_EQ(t.status, 0) << c.name;
        EXPECT_EQ(t.out.loop_count, c.loops) << c.name;
        EXPECT_EQ(t.out.unlooped_edge_count, c.unlooped) << c.name;
        // Each edge is counted once, as looped or unlooped; the square beside a branch gives 4 + 3
        // = 7.
        EXPECT_EQ(t.out.loop_edge_count + t.out.unlooped_edge_count, c.edges.size()) << c.name;
    }
    // The two triangles come in the order of their lowest edges: the one holding edge 0 first.
    const Traced t({{0, 0}, {1, 0}, {0, 1}, {5, 5}, {6, 5}, {5, 6}}, {{3, 4}, {0, 1}, {4, 5}, {1, 2}, {5, 3}, {2, 0}});
    EXPECT_EQ(t.loopEdges(0), (std::vector<std::uint32_t>{0, 2, 4}));
    EXPECT_EQ(t.loopEdges(1), (std::vector<std::uint32_t>{1, 3, 5}));
    // Ranges follow one another, so the second starts after the three edges of the first.
    EXPECT_EQ(t.out.loops[1].first_edge, 3u);
    EXPECT_EQ(t.out.loops[0].area, 0.5);
}

TEST(LoopTracing, InvalidInputRejectsTheWholeCall) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Edge> square{{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    // Adds one bad edge to a valid square, so that edge is the only reason for the refusal.
    auto withEdge = [&](Edge e) {
        auto edges = square;
        edges.push_back(e);
        return edges;
    };
    // The extra point makes index 4 valid here, so the edge to it fails on the coordinate and not
    // on the index.
    std::vector<Vec2> infinite = kSquare;
    infinite.push_back({inf, 0});
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        std::vector<Edge> edges;
    };
    const std::vector<Case> cases{
        {"self edge", kSquare, withEdge({2, 2})},
        {"index equal to the count", kSquare, withEdge({1, 4})},
        {"infinite coordinate", infinite, withEdge({0, 4})},
        {"no points", {}, square},
    };
    for (const Case& c : cases) {
        // Filled with junk beforehand, so the checks pass only if the call itself clears the
        // result. The pointer is not a real allocation: the call must overwrite it without freeing
        // or reading it.
        dud_loops out{reinterpret_cast<dud_loop*>(8), 9, nullptr, 9, 9};
        EXPECT_EQ(dud_trace_closed_loops(c.points.empty() ? nullptr : c.points.data(), c.points.size(),
                                         c.edges[0].data(), c.edges.size(), &out),
                  -1)
            << c.name;
        EXPECT_EQ(out.loops, nullptr) << c.name;
        EXPECT_EQ(out.loop_count + out.loop_edge_count + out.unlooped_edge_count, 0u) << c.name;
        // Releasing the result of a refused call is allowed.
        dud_free_loops(&out);
    }
    const Edge e{0, 1};
    dud_loops out{};
    EXPECT_EQ(dud_trace_closed_loops(kSquare.data(), kSquare.size(), e.data(), 1, nullptr), -1);
    EXPECT_EQ(dud_trace_closed_loops(kSquare.data(), kSquare.size(), nullptr, 1, &out), -1);
    // This and the next call claim far more elements than the arrays hold, so they must be refused
    // on the counts alone, before any element past the end is read.
    EXPECT_EQ(dud_trace_closed_loops(kSquare.data(), (std::uint64_t{1} << 61) - 1, e.data(), 1, &out), -1);
    EXPECT_EQ(dud_trace_closed_loops(kSquare.data(), kSquare.size(), e.data(), std::uint64_t{1} << 32, &out), -1);
    // No edges: success with nothing, even without points.
    EXPECT_EQ(dud_trace_closed_loops(nullptr, 0, nullptr, 0, &out), 0);
    EXPECT_EQ(out.loops, nullptr);
    EXPECT_EQ(out.loop_edges, nullptr);
    // Releasing a null result does nothing.
    dud_free_loops(nullptr);
}

#if !defined(__SANITIZE_ADDRESS__)
// Left out under AddressSanitizer, whose allocator by default aborts on such a huge request
// instead of letting it fail.
TEST(LoopTracing, OutOfMemoryIsReportedAndLeavesTheResultEmpty) {
    // Per-point work arrays for 2^61 - 2 points cannot be allocated.
    const Edge e{0, 1};
    dud_loops out{};
    // One point fewer than the count refused as invalid above, so the call gets as far as
    // allocating and reports -2 instead of -1. Only four points exist, so the allocation has to
    // fail before the points are read.
    EXPECT_EQ(dud_trace_closed_loops(kSquare.data(), (std::uint64_t{1} << 61) - 2, e.data(), 1, &out), -2);
    EXPECT_EQ(out.loops, nullptr);
    EXPECT_EQ(out.loop_count, 0u);
}
#endif

// Random graphs: simple cycles of random integer polygons mixed with components that must give no
// loop, point numbers and edge order shuffled. Loops, their order, walking order and areas are
// checked against what each cycle was built from.
TEST(LoopTracing, RandomGraphsAgainstTheirConstruction) {
    // A fixed seed repeats the same graphs on each run with the same standard library.
    std::mt19937_64 rng(42);
    // Whole coordinates up to 1000 keep the area sums exact: at most 12 terms of at most 2 million
    // each. Kinds 0 and 4 are plain cycles, 1 an open path, 2 a cycle with a chord, 3 a cycle with
    // a tail and 5 a cycle on one line.
    std::uniform_int_distribution<int> coord(-1000, 1000), size(3, 12), kind(0, 5);
    for (int round = 0; round < 200; ++round) {
        std::vector<Vec2> points;
        std::vector<Edge> edges;
        std::vector<int> component;       // per edge
        // An entry here is what marks a component as one that must give a loop.
        std::map<int, double> twiceArea;  // per cycle component with nonzero area
        const int components = 1 + static_cast<int>(rng() % 8);
        for (int c = 0; c < components; ++c) {
            const int n = size(rng);
            const auto first = static_cast<std::uint32_t>(points.size());
            for (int i = 0; i < n; ++i) points.push_back({double(coord(rng)), double(coord(rng))});
            const int k = kind(rng);
            if (k == 5) {
                // Degenerate cycle: every point on one line.
                for (int i = 0; i < n; ++i) points[first + i] = {double(i * 3), double(i * 3 + 7)};
            }
            for (int i = 0; i < n; ++i) {
                if (k == 1 && i == n - 1) break;  // open path
                // The remainder joins the last point back to the first; the open path stops before
                // this edge.
                edges.push_back({first + i, first + (i + 1) % n});
                component.push_back(c);
            }
            if (k == 2) {  // chord: two points of degree 3
                // With n = 3 the chord runs from first to first + 1 and doubles an existing edge,
                // which still gives both points a third edge.
                edges.push_back({first, first + static_cast<std::uint32_t>(n / 2)});
                component.push_back(c);
            }
            if (k == 3) {  // a tail
                points.push_back({double(coord(rng)), double(coord(rng))});
                // Hangs the new point on the cycle's second point, which then has three edges.
                edges.push_back({first + 1, static_cast<std::uint32_t>(points.size() - 1)});
                component.push_back(c);
            }
            if (k == 0 || k == 4) {
                long long s = 0;
                for (int i = 0; i < n; ++i) {
                    const Vec2 a = points[first + i], b = points[first + (i + 1) % n];
                    // Shoelace sum, twice the signed area. A random cycle can come out at zero; it
                    // then gets no entry and must give no loop.
                    s += static_cast<long long>(a.x) * static_cast<long long>(b.y) -
                         static_cast<long long>(a.y) * static_cast<long long>(b.x);
                }
                if (s != 0) twiceArea[c] = std::fabs(double(s));
            }
        }
        // Shuffle point numbers, edge order and edge directions.
        std::vector<std::uint32_t> perm(points.size());
        std::iota(perm.begin(), perm.end(), 0u);
        std::shuffle(perm.begin(), perm.end(), rng);
        std::vector<Vec2> shuffledPoints(points.size());
        // perm[i] is the new number of old point i. Edge ends go through the same table below, so
        // the shape stays the same: if perm starts 2, 0, edge {0, 1} becomes {2, 0}.
        for (std::size_t i = 0; i < points.size(); ++i) shuffledPoints[perm[i]] = points[i];
        std::vector<std::size_t> order(edges.size());
        std::iota(order.begin(), order.end(), 0u);
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<Edge> shuffledEdges;
        std::vector<int> edgeComponent;
        for (const std::size_t i : order) {
            Edge e{perm[edges[i][0]], perm[edges[i][1]]};
            // Flipping the lowest edge of a loop also changes the point its walk must start from.
            if (rng() % 2) std::swap(e[0], e[1]);
            shuffledEdges.push_back(e);
            // Kept in step with shuffledEdges, so a traced edge number leads back to its
            // component.
            edgeComponent.push_back(component[i]);
        }

        const Traced t(shuffledPoints, shuffledEdges);
        ASSERT_EQ(t.status, 0);
        // Expected loops: the cycle components with area, ordered by their lowest edge.
        std::map<int, std::uint32_t> lowest;
        // Edges are visited in ascending order, so the first one stored for a component is its
        // lowest. Using count avoids the empty entries that operator[] would insert.
        for (std::uint32_t e = 0; e < shuffledEdges.size(); ++e)
            if (twiceArea.count(edgeComponent[e]) && !lowest.count(edgeComponent[e])) lowest[edgeComponent[e]] = e;
        std::vector<std::pair<std::uint32_t, int>> expected;
        // The edge number goes first in the pair so that sorting orders by it.
        for (const auto& [c, e] : lowest) expected.push_back({e, c});
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(t.out.loop_count, expected.size()) << "round " << round;
        std::uint64_t total = 0;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const auto [firstEdge, c] = expected[k];
            const std::vector<std::uint32_t> loop = t.loopEdges(k);
            // total is the length of the loops so far, so this demands ranges without gaps or
            // overlaps.
            EXPECT_EQ(t.out.loops[k].first_edge, total);
            total += loop.size();
            ASSERT_EQ(loop.front(), firstEdge);
            EXPECT_EQ(t.out.loops[k].area, twiceArea[c] / 2) << "round " << round;
            // The walk: each edge leaves from where the previous one arrived, starting at the first
            // edge's first point and coming back to it.
            std::uint32_t at = shuffledEdges[firstEdge][0];
            std::set<std::uint32_t> seen;
            for (const std::uint32_t e : loop) {
                EXPECT_EQ(edgeComponent[e], c);
                // No edge may appear twice. Together with the size check after the walk, this
                // means the loop uses every edge of its component exactly once.
                EXPECT_TRUE(seen.insert(e).second);
                const Edge& ed = shuffledEdges[e];
                ASSERT_TRUE(ed[0] == at || ed[1] == at);
                // Moves to the other end of the edge, whichever way it is listed.
                at = ed[0] == at ? ed[1] : ed[0];
            }
            EXPECT_EQ(at, shuffledEdges[firstEdge][0]);
            EXPECT_EQ(loop.size(), static_cast<std::size_t>(std::count(edgeComponent.begin(), edgeComponent.end(), c)));
        }
        EXPECT_EQ(t.out.loop_edge_count, total);
        EXPECT_EQ(t.out.unlooped_edge_count, shuffledEdges.size() - total);
    }
}

}  // namespace
