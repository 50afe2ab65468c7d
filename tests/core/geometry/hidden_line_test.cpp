// The hidden-line engine against a brute-force oracle that casts a ray at samples of every edge against every
// face, on a table of hand-made cases and on random triangle soups and closed meshes.
#include "core/geometry/hidden_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "test_support/hidden_line_oracle.h"

namespace ov::make2d {
namespace {

using testing::oracleSeen;
using testing::Seen;

// Running totals that one test adds up over its trials, so that it can prove at the end that
// enough samples were really compared.
struct Tally {
    std::size_t checked = 0;
    std::size_t skipped = 0;
    // Counts hidden samples among the checked ones only, as the oracle judged them.
    std::size_t hidden = 0;
};

// Compares every edge's stretches with the oracle at `samples` points; points within 1e-6 of a stretch end
// are transitions and are not compared.
void compareWithOracle(const std::vector<Edge>& edges, const std::vector<Face>& faces, int samples, Tally& tally) {
    // One tolerance is taken from the whole edge set and used for each edge, so it must be
    // computed before the loop.
    const double eps = projectionEps(edges);
    const FaceBvh bvh(faces);
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const Edge& edge = edges[e];
        std::vector<Piece> pieces;
        appendPieces(edge, bvh, eps, pieces);
        std::vector<ProjectedSegment> segs;
        // The pieces are the hidden parameter ranges found for this edge. The sweep turns them
        // into consecutive stretches, visible ones included, which are then looked up by
        // parameter.
        sweepEdge(edge, pieces, segs);
        const double dx = edge.b.x - edge.a.x;
        const double dy = edge.b.y - edge.a.y;
        const double len2 = dx * dx + dy * dy;
        // Projects a drawn point back onto the edge as a parameter: 0 at edge.a, 1 at edge.b. It
        // divides by the squared drawn length, so an edge whose ends project to one point must not
        // get here; addEdge leaves those out.
        const auto tau = [&](Vec2 q) { return ((q.x - edge.a.x) * dx + (q.y - edge.a.y) * dy) / len2; };
        for (int i = 0; i <= samples; ++i) {
            const double t = static_cast<double>(i) / samples;
            // Stays -1 if no stretch covers t. Such a sample is skipped instead of failing here,
            // so the skipped count the callers check is what limits gaps.
            int state = -1;
            bool nearEnd = false;
            for (const ProjectedSegment& s : segs) {
                const double u = tau(s.a);
                const double v = tau(s.b);
                if (std::fabs(t - u) < 1e-6 || std::fabs(t - v) < 1e-6) nearEnd = true;
                // Both ends are inclusive, so a t on a shared end takes the later stretch; that
                // does not matter, because nearEnd already rules the sample out.
                if (t >= u && t <= v) state = s.hidden ? 1 : 0;
            }
            const Seen seen = oracleSeen(testing::edgePoint(edge, t), faces, 1e-6);
            if (nearEnd || seen == Seen::Unsure || state < 0) {
                ++tally.skipped;
                continue;
            }
            ++tally.checked;
            tally.hidden += seen == Seen::Hidden;
            // ASSERT_EQ leaves only this function, at the first mismatch; the caller's loop still
            // goes on to its next trial.
            ASSERT_EQ(state == 1, seen == Seen::Hidden) << "edge " << e << " at t=" << t;
        }
    }
}

// Turns p about the x axis, then y, then z, with angles in radians. The order matters, since
// rotations do not commute.
Vec3 rotate(Vec3 p, double ax, double ay, double az) {
    Vec3 q{p.x, p.y * std::cos(ax) - p.z * std::sin(ax), p.y * std::sin(ax) + p.z * std::cos(ax)};
    // The braced value is built in full before it is assigned, so q.x in the last term is still
    // the value from the first turn.
    q = {q.x * std::cos(ay) + q.z * std::sin(ay), q.y, -q.x * std::sin(ay) + q.z * std::cos(ay)};
    return {q.x * std::cos(az) - q.y * std::sin(az), q.x * std::sin(az) + q.y * std::cos(az), q.z};
}

// A triangle mesh: v holds the corners, and each entry of t holds three indices into v.
struct Mesh3 {
    std::vector<Vec3> v;
    std::vector<std::array<int, 3>> t;
};

// A box of n × n quads per side, so neighbouring triangles are coplanar and share sides.
Mesh3 gridBox(Vec3 size, int n) {
    Mesh3 m;
    // Adds one side as a grid spanned from corner o by u and w. Its triangles wind so that the
    // normal points along u × w, and the six calls below choose u and w so that this is outward.
    // Each side has its own vertices, so corners where sides meet are repeated at equal positions.
    const auto side = [&](Vec3 o, Vec3 u, Vec3 w) {
        const int base = static_cast<int>(m.v.size());
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                const double a = static_cast<double>(i) / n;
                const double b = static_cast<double>(j) / n;
                m.v.push_back({o.x + a * u.x + b * w.x, o.y + a * u.y + b * w.y, o.z + a * u.z + b * w.z});
            }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // Vertices run j first, so one step in i is n + 1 indices. With n = 2 and i = j =
                // 1, p is base + 4 and the quad's corners are base + 4, 7, 8 and 5.
                const int p = base + i * (n + 1) + j;
                m.t.push_back({p, p + n + 1, p + n + 2});
                m.t.push_back({p, p + n + 2, p + 1});
            }
    };
    const double X = size.x, Y = size.y, Z = size.z;
    side({0, 0, 0}, {0, Y, 0}, {X, 0, 0});
    side({0, 0, Z}, {X, 0, 0}, {0, Y, 0});
    side({0, 0, 0}, {X, 0, 0}, {0, 0, Z});
    side({0, Y, 0}, {0, 0, Z}, {X, 0, 0});
    side({0, 0, 0}, {0, 0, Z}, {0, Y, 0});
    side({X, 0, 0}, {0, Y, 0}, {0, 0, Z});
    return m;
}

// Each triangle adds its own three sides, so a side shared by two triangles enters twice, as do
// grid lines and quad diagonals. This feeds the engine coinciding edges on purpose of the test
// scenes.
void addMesh(const Mesh3& m, Make2DView view, std::vector<Edge>& edges, std::vector<Face>& faces) {
    for (const auto& t : m.t) {
        const CameraPoint a = camera(m.v[t[0]], view), b = camera(m.v[t[1]], view), c = camera(m.v[t[2]], view);
        addFace(faces, a, b, c);
        addEdge(edges, a, b);
        addEdge(edges, b, c);
        addEdge(edges, c, a);
    }
}

TEST(HiddenLineEngine, CamerasAndFilters) {
    const CameraPoint p = camera({1, -1, 1}, Make2DView::Iso);
    EXPECT_NEAR(p.x, 0, 1e-15);
    EXPECT_NEAR(p.y, 0, 1e-15);
    EXPECT_NEAR(p.depth, 1.7320508075688772, 1e-15);
    const CameraPoint q = camera({0, 0, 1}, Make2DView::Iso);
    EXPECT_NEAR(q.y, 0.816496580927726, 1e-15);
    EXPECT_NEAR(q.depth, 0.5773502691896257, 1e-15);
    // A value outside the known views gives the same depth as Iso.
    EXPECT_EQ(camera({0, 0, 1}, static_cast<Make2DView>(42)).depth, q.depth);
    // Every camera is right-handed with depth towards the viewer: x × y = depth, and depth(viewNormal) = 1.
    for (int v = 0; v < 7; ++v) {
        const auto view = static_cast<Make2DView>(v);
        const CameraPoint ex = camera({1, 0, 0}, view), ey = camera({0, 1, 0}, view), ez = camera({0, 0, 1}, view);
        // Reading one camera coordinate for the three unit vectors gives that camera axis in world
        // space. A mirrored view would make the cross product below come out as minus cd.
        const Vec3 cx{ex.x, ey.x, ez.x}, cy{ex.y, ey.y, ez.y}, cd{ex.depth, ey.depth, ez.depth};
        EXPECT_NEAR(cx.y * cy.z - cx.z * cy.y, cd.x, 1e-12) << v;
        EXPECT_NEAR(cx.z * cy.x - cx.x * cy.z, cd.y, 1e-12) << v;
        EXPECT_NEAR(cx.x * cy.y - cx.y * cy.x, cd.z, 1e-12) << v;
        EXPECT_NEAR(camera(viewNormal(view), view).depth, 1.0, 1e-12) << v;
    }
    std::vector<Edge> edges;
    std::vector<Face> faces;
    // The two points differ only in z, so from the top they fall on one point.
    addEdge(edges, camera({3, 4, 0}, Make2DView::Top), camera({3, 4, 9}, Make2DView::Top));  // end-on
    addFace(faces, camera({0, 0, 0}, Make2DView::Top), camera({1, 0, 0}, Make2DView::Top),
            camera({1, 0, 5}, Make2DView::Top));  // a wall seen edge-on
    EXPECT_TRUE(edges.empty());
    EXPECT_TRUE(faces.empty());
    // No face: every edge is one visible segment.
    addEdge(edges, {0, 0, 0}, {2, 0, 0});
    // Both lists were empty above, so this is the only edge, and the engine runs with an empty
    // face list.
    const auto segs = projectSegments(edges, faces);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_FALSE(segs[0].hidden);
}

// One edge from (0,0) to (10,0) at depth 0 against a table of single faces.
TEST(HiddenLineEngine, EdgeCaseTable) {
    struct Case {
        const char* name;
        Face face;
        std::vector<std::pair<double, bool>> stretches;  // (end x, hidden) in order
    };
    const auto face = [](CameraPoint a, CameraPoint b, CameraPoint c) {
        std::vector<Face> f;
        addFace(f, a, b, c);
        // at() throws if addFace dropped the triangle, so a badly chosen table entry fails the
        // test instead of reading past the end.
        return f.at(0);
    };
    // Expected ends follow from each face's cut at y = 0. The first triangle narrows from x 3..7
    // at y = -5 to x = 5 at y = 5, so halfway it covers 4..6. The piercing face has depth x - 5,
    // so it passes in front of the edge at x = 5. The last one covers 4..12 and is cut off at the
    // edge's end, 10.
    const std::vector<Case> cases = {
        {"in front, covers the middle", face({3, -5, 1}, {7, -5, 1}, {5, 5, 1}), {{4, false}, {6, true}, {10, false}}},
        {"behind", face({3, -5, -1}, {7, -5, -1}, {5, 5, -1}), {{10, false}}},
        {"edge on its own face", face({0, 0, 0}, {10, 0, 0}, {5, 5, 0}), {{10, false}}},
        {"along a side, face in front", face({0, 0, 2}, {10, 0, 2}, {5, 5, 2}), {{10, true}}},
        {"along a side, other winding", face({0, 0, 2}, {5, 5, 2}, {10, 0, 2}), {{10, true}}},
        {"pierces at x=5", face({-1, -10, -6}, {21, 0, 16}, {-1, 10, -6}), {{5, false}, {10, true}}},
        {"hides to the end", face({4, -5, 1}, {20, -5, 1}, {4, 5, 1}), {{4, false}, {10, true}}},
    };
    for (const Case& c : cases) {
        const std::vector<Edge> edges = {{{0, 0, 0}, {10, 0, 0}}};
        const auto segs = projectSegments(edges, {c.face});
        ASSERT_EQ(segs.size(), c.stretches.size()) << c.name;
        // Carries the end of the previous stretch, so each stretch must start where the last one
        // stopped, with no gap or overlap from 0 on.
        double x = 0;
        for (std::size_t k = 0; k < segs.size(); ++k) {
            EXPECT_NEAR(segs[k].a.x, x, 1e-9) << c.name;
            EXPECT_NEAR(segs[k].b.x, c.stretches[k].first, 1e-9) << c.name;
            EXPECT_EQ(segs[k].hidden, c.stretches[k].second) << c.name << " stretch " << k;
            x = segs[k].b.x;
        }
    }
}

TEST(HiddenLineEngine, SweepJoinsAndDropsSlivers) {
    const Edge edge{{0, 0, 0}, {10, 0, 0}};
    const auto run = [&](std::vector<Piece> pieces) {
        std::vector<ProjectedSegment> out;
        sweepEdge(edge, pieces, out);
        return out;
    };
    // Overlapping pieces: hidden [0.1,0.3] and [0.3,0.5], never a stretch twice.
    auto s = run({{0.2, 0.5}, {0.1, 0.3}});
    ASSERT_EQ(s.size(), 4u);
    EXPECT_NEAR(s[1].a.x, 1, 1e-12);
    EXPECT_NEAR(s[1].b.x, 3, 1e-12);
    EXPECT_NEAR(s[2].a.x, 3, 1e-12);
    EXPECT_NEAR(s[2].b.x, 5, 1e-12);
    EXPECT_TRUE(s[1].hidden && s[2].hidden && !s[3].hidden);
    // Abutting pieces and a gap of 1e-10 leave no visible stretch; an end within 1e-9 of 1 no tail.
    s = run({{0, 0.5}, {0.5 + 1e-10, 1 - 5e-10}});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s[0].hidden && s[1].hidden);
}

TEST(HiddenLineEngine, HierarchyCoversEveryFace) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 100);
    std::vector<Face> faces;
    // Loops on the size, not on a count of tries, because addFace may leave out a triangle that is
    // too thin.
    while (faces.size() < 1000) {
        const double x = u(rng), y = u(rng);
        addFace(faces, {x, y, 0}, {x + u(rng) / 20, y, 0}, {x, y + u(rng) / 20, 0});
    }
    const FaceBvh bvh(faces);
    // A binary tree with at least one face per leaf has at most 2n - 1 nodes, so 1000 faces stay
    // well under this limit.
    ASSERT_LE(bvh.nodes().size(), 2 * faces.size() + 1);
    for (const auto& node : bvh.nodes())
        if (node.left < 0) {
            EXPECT_LE(node.last - node.first, FaceBvh::kLeafFaces);
        }
    for (int q = 0; q < 50; ++q) {
        Aabb2 box;
        box.expand(Vec2{u(rng), u(rng)});
        box.expand(Vec2{u(rng), u(rng)});
        std::size_t expected = 0, got = 0;
        for (const Face& f : faces) expected += f.bounds.intersects(box);
        // Equal counts mean the query must test each face's own bounds, not just the leaf's, and
        // must not report a face twice.
        bvh.query(box, [&](const Face&) { ++got; });
        EXPECT_EQ(got, expected);
    }
    std::size_t none = 0;
    // A box that was never expanded is empty and must meet no face.
    bvh.query(Aabb2{}, [&](const Face&) { ++none; });
    EXPECT_EQ(none, 0u);
}

TEST(HiddenLineEngine, RandomSoupsAgreeWithOracle) {
    std::mt19937_64 rng(2026);
    std::uniform_real_distribution<double> u(-5, 5);
    Tally tally;
    for (int trial = 0; trial < 12; ++trial) {
        // Twelve trials over seven views use each view at least once and the first five twice.
        const auto view = static_cast<Make2DView>(trial % 7);
        std::vector<Vec3> pts;
        for (int k = 0; k < 60; ++k) pts.push_back({u(rng), u(rng), u(rng)});
        std::vector<Edge> edges;
        std::vector<Face> faces;
        std::uniform_int_distribution<int> pick(0, 59);
        for (int k = 0; k < 40; ++k) {
            // Triangles share corners, so sides coincide; every fourth is flattened to z = 1 (coplanar in Top).
            Vec3 a = pts[pick(rng)], b = pts[pick(rng)], c = pts[pick(rng)];
            // Changes the local copies only, so the shared points keep their own z for later
            // triangles.
            if (k % 4 == 0) a.z = b.z = c.z = 1;
            const CameraPoint ca = camera(a, view), cb = camera(b, view), cc = camera(c, view);
            addFace(faces, ca, cb, cc);
            addEdge(edges, ca, cb);
            // The side from c back to a is not added, so some face outlines hide things without
            // being edges themselves.
            addEdge(edges, cb, cc);
        }
        // Free edges between random points, which can pass through faces instead of bounding them.
        for (int k = 0; k < 40; ++k) addEdge(edges, camera(pts[pick(rng)], view), camera(pts[pick(rng)], view));
        compareWithOracle(edges, faces, 240, tally);
    }
    // Guards against a test that passes by comparing almost nothing, or by having scenes where
    // hardly anything is hidden.
    EXPECT_GT(tally.checked, 10 * tally.skipped);
    EXPECT_GT(tally.hidden, tally.checked / 10);
}

TEST(HiddenLineEngine, RandomClosedMeshesAgreeWithOracle) {
    std::mt19937_64 rng(71);
    std::uniform_real_distribution<double> u(0, 1);
    Tally tally;
    for (int trial = 0; trial < 7; ++trial) {
        const auto view = static_cast<Make2DView>(trial % 7);
        std::vector<Edge> edges;
        std::vector<Face> faces;
        // Rotated boxes that pierce each other, plus one box resting on another's top face (touching faces).
        for (int k = 0; k < 3; ++k) {
            // Sides are 1 to 4 long, and the three boxes get 1, 2 and 3 quads per side.
            Mesh3 m = gridBox({1 + 3 * u(rng), 1 + 3 * u(rng), 1 + 3 * u(rng)}, 1 + k);
            const double ax = 6 * u(rng), ay = 6 * u(rng), az = 6 * u(rng);
            const Vec3 at{4 * u(rng), 4 * u(rng), 4 * u(rng)};
            for (Vec3& p : m.v) {
                p = rotate(p, ax, ay, az);
                p = {p.x + at.x, p.y + at.y, p.z + at.z};
            }
            addMesh(m, view, edges, faces);
        }
        Mesh3 base = gridBox({3, 3, 1}, 2);
        Mesh3 top = gridBox({1, 1, 1}, 1);
        // Lifts the small box to z = 1, exactly the height of the base's top, and inside its 3 × 3
        // outline. Both boxes then move by the same -6 in x, which keeps them touching.
        for (Vec3& p : top.v) p = {p.x + 1, p.y + 1, p.z + 1};
        for (Vec3& p : base.v) p = {p.x - 6, p.y, p.z};
        for (Vec3& p : top.v) p = {p.x - 6, p.y, p.z};
        addMesh(base, view, edges, faces);
        addMesh(top, view, edges, faces);
        compareWithOracle(edges, faces, 60, tally);
    }
    // Looser than for the soups: with 61 samples per edge instead of 241, the skipped end points
    // alone weigh about four times as much.
    EXPECT_GT(tally.checked, 3 * tally.skipped);
    EXPECT_GT(tally.hidden, tally.checked / 10);
}

}  // namespace
}  // namespace ov::make2d
