// The leak screen's grid flood: argument and wall checks, closed loops and the source, grid limits, floods
// worked out by hand, the gap room, exit selection, the segment crossing test, and random plans checked
// against an independent NumPy version of the same model.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/commands/dud_leak.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace ov::dud_leak {
namespace {

std::vector<Wall> room(double x0, double y0, double x1, double y1) {
    return {{{x0, y0}, {x1, y0}}, {{x1, y0}, {x1, y1}}, {{x1, y1}, {x0, y1}}, {{x0, y1}, {x0, y0}}};
}

std::vector<Wall> plus(std::vector<Wall> a, const std::vector<Wall>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 1000 x 1000 room with its left wall open from y 400 to 600.
std::vector<Wall> gapRoom() {
    return {{{0, 0}, {1000, 0}},
            {{1000, 0}, {1000, 1000}},
            {{1000, 1000}, {0, 1000}},
            {{0, 1000}, {0, 600}},
            {{0, 400}, {0, 0}}};
}

double massAt(const Result& r, Vec2 p) {
    for (const Cell& c : r.cells)
        if (c.center.x == p.x && c.center.y == p.y) return c.mass;
    return 0.0;
}

TEST(LeakFlood, RefusesBadArgumentsAndWalls) {
    const std::vector<Wall> box = room(0, 0, 1000, 1000);
    const Vec2 mid{500, 500};
    const double nan = std::nan("");
    struct Case {
        std::vector<Wall> walls;
        Vec2 source;
        double cell;
        int iterations;
        const char* message;
    };
    const Case cases[] = {
        {{}, mid, 100, 10, "Invalid walls, grid size or iteration count"},
        {{box[0], box[1]}, mid, 100, 10, "Invalid walls, grid size or iteration count"},
        {box, mid, 100, 0, "Invalid walls, grid size or iteration count"},
        {box, mid, 100, 2001, "Invalid walls, grid size or iteration count"},
        {box, mid, 0, 10, "Invalid walls, grid size or iteration count"},
        {box, mid, -5, 10, "Invalid walls, grid size or iteration count"},
        {box, mid, nan, 10, "Invalid walls, grid size or iteration count"},
        {box, {nan, 1}, 100, 10, "Invalid walls, grid size or iteration count"},
        {std::vector<Wall>(100001, box[0]), mid, 100, 10, "Invalid walls, grid size or iteration count"},
        {plus(box, {{{0, 0}, {nan, 0}}}), mid, 100, 10, "Invalid wall coordinates"},
        {plus(box, {{{0, 0}, {1.0000001e12, 0}}}), mid, 100, 10, "Invalid wall coordinates"},
        // 1e12 passes the coordinate check, but with a cell of 1e-3 its key ratio does not.
        {plus(box, {{{0, 0}, {1e12, 0}}}), mid, 1e-3, 10,
         "Wall coordinate/tolerance ratio exceeds safe indexing range"},
        {plus(box, {{{0, 0}, {1e12, 0}}}), mid, 100, 10,
         "Grid or topology coordinate resolution exceeds safety limits"},
        // Three walls of which one adds no edge: fewer than three edges.
        {{box[0], box[1], {{5, 5}, {5, 5.0001}}}, mid, 100, 10, "Place the source inside a wall envelope"},
        {box, {1000, 500}, 100, 10, "Place the source inside a wall envelope"},
        {box, {1500, 500}, 100, 10, "Place the source inside a wall envelope"},
        {box, {500, 0}, 100, 10, "Place the source inside a wall envelope"},
        // Ends 1.39e-3 apart on a 1e-3 tolerance that round to one key: a vertex joined to itself.
        {plus(box, {{{300 - 4.9e-4, 300 - 4.9e-4}, {300 + 4.9e-4, 300 + 4.9e-4}}}), mid, 100, 10,
         "Wall contour validation failed"},
        {plus(box, room(400, 400, 600, 600)),
         {500, 500},
         100,
         10,
         "Leak source lies outside closed wall contours or within an interior void"},
        {plus(box, room(400, 400, 600, 600)), {600, 500}, 100, 10, "Leak source touches a closed wall boundary"},
        {box, {1000 - 1e-4, 500}, 100, 10, "Leak source touches a closed wall boundary"},
        {room(0, 0, 1000, 1000), {500, 500}, 100, 1, nullptr},
    };
    for (const Case& c : cases) {
        const Result r = simulate(c.walls, c.source, c.cell, c.iterations);
        SCOPED_TRACE(c.message ? c.message : "accepted");
        EXPECT_EQ(r.ok, c.message == nullptr);
        EXPECT_EQ(r.message, c.message ? c.message : "");
        if (c.message) {
            EXPECT_TRUE(r.cells.empty());
            EXPECT_TRUE(r.exits.empty());
        }
        if (!std::isnan(c.cell)) {
            EXPECT_EQ(r.cellSize, c.cell);
        }
    }
}

TEST(LeakFlood, LoopCountsSurviveALaterFailure) {
    // The column is a loop and the source lies in it: refused after the counts are set.
    const Result r = simulate(plus(room(0, 0, 1000, 1000), room(400, 400, 600, 600)), {500, 500}, 100, 5);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.closedBoundaries, 2u);
    EXPECT_EQ(r.openBranchedEdges, 0u);
    // A room and a column with the source between them: even-odd gives one enclosing loop.
    const Result ok = simulate(plus(room(0, 0, 1000, 1000), room(400, 400, 600, 600)), {200, 200}, 100, 5);
    EXPECT_TRUE(ok.ok) << ok.message;
    EXPECT_EQ(ok.closedBoundaries, 2u);
}

TEST(LeakFlood, SpanAndCoordinateLimitsAreInclusive) {
    EXPECT_TRUE(simulate(room(0, 0, 17800, 1000), {500, 500}, 100, 1).ok);
    EXPECT_EQ(simulate(room(0, 0, 17800.1, 1000), {500, 500}, 100, 1).message,
              "Grid or topology coordinate resolution exceeds safety limits");
    // A wall reaching exactly 1e12 on a 1e10 cell (span 100 cells) is accepted; one step beyond is not.
    const std::vector<Wall> far = room(0, 0, 1e12, 1e12);
    EXPECT_TRUE(simulate(far, {5e11, 5e11}, 1e10, 1).ok);
    EXPECT_EQ(simulate(room(0, 0, 1.0000001e12, 1e12), {5e11, 5e11}, 1e10, 1).message, "Invalid wall coordinates");
}

TEST(LeakFlood, ClosedRoomKeepsAllWaterInside) {
    const Result r = simulate(room(0, 0, 1000, 1000), {500, 500}, 100, 400);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.closedBoundaries, 1u);
    EXPECT_EQ(r.openBranchedEdges, 0u);
    EXPECT_EQ(r.exteriorFraction, 0.0);
    EXPECT_TRUE(r.exits.empty());
    EXPECT_EQ(r.cells.size(), 100u);
    for (const Cell& c : r.cells) EXPECT_FALSE(c.exterior);
    // After 400 iterations the water has evened out to one unit per cell.
    for (const Cell& c : r.cells) EXPECT_NEAR(c.mass, 1.0, 1e-2);
    EXPECT_LT(r.massError, 1e-12);
}

TEST(LeakFlood, HandComputedIterations) {
    const std::vector<Wall> box = room(0, 0, 1000, 1000);
    const Result one = simulate(box, {500, 500}, 100, 1);
    ASSERT_TRUE(one.ok);
    ASSERT_EQ(one.cells.size(), 5u);
    EXPECT_NEAR(massAt(one, {550, 550}), 12.0, 1e-12);
    for (const Vec2 n : {Vec2{450, 550}, Vec2{650, 550}, Vec2{550, 450}, Vec2{550, 650}})
        EXPECT_NEAR(massAt(one, n), 22.0, 1e-12);
    // Equal water keeps row-major order: the lower neighbour first, the source cell last.
    EXPECT_EQ(one.cells.front().center, (Vec2{550, 450}));
    EXPECT_EQ(one.cells[1].center, (Vec2{450, 550}));
    EXPECT_EQ(one.cells.back().center, (Vec2{550, 550}));
    EXPECT_LT(one.massError, 1e-7);

    const Result two = simulate(box, {500, 500}, 100, 2);
    ASSERT_TRUE(two.ok);
    ASSERT_EQ(two.cells.size(), 13u);
    EXPECT_NEAR(massAt(two, {550, 550}), 20.8, 1e-12);
    EXPECT_NEAR(massAt(two, {650, 650}), 9.68, 1e-12);
    EXPECT_NEAR(massAt(two, {450, 450}), 9.68, 1e-12);
    EXPECT_NEAR(massAt(two, {650, 550}), 5.28, 1e-12);
    EXPECT_NEAR(massAt(two, {550, 350}), 4.84, 1e-12);
    EXPECT_NEAR(massAt(two, {750, 550}), 4.84, 1e-12);
    EXPECT_LT(two.massError, 1e-7);
}

TEST(LeakFlood, GapRoomLeaksThroughOneExit) {
    const Result r = simulate(gapRoom(), {500, 500}, 100, 400);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.closedBoundaries, 0u);
    EXPECT_EQ(r.openBranchedEdges, 5u);
    EXPECT_EQ(r.cells.size(), kMaxCells);
    ASSERT_EQ(r.exits.size(), 1u);
    EXPECT_EQ(r.exits[0], (Vec2{-50, 450}));
    EXPECT_NEAR(r.exteriorFraction, 0.338, 5e-4);
    for (std::size_t i = 1; i < r.cells.size(); ++i) EXPECT_GE(r.cells[i - 1].mass, r.cells[i].mass);
    EXPECT_TRUE(std::any_of(r.cells.begin(), r.cells.end(), [](const Cell& c) { return c.exterior; }));
}

TEST(LeakFlood, OpenShapesFloodWithoutAnInsideTest) {
    // A U of three lines, and a rectangle with a line attached at a corner: no loop at all.
    const std::vector<Wall> u{{{0, 0}, {1000, 0}}, {{1000, 0}, {1000, 1000}}, {{0, 1000}, {0, 0}}};
    const Result open = simulate(u, {500, 500}, 100, 50);
    ASSERT_TRUE(open.ok) << open.message;
    EXPECT_EQ(open.closedBoundaries, 0u);
    EXPECT_EQ(open.openBranchedEdges, 3u);
    EXPECT_FALSE(open.exits.empty());
    const Result branched = simulate(plus(room(0, 0, 1000, 1000), {{{1000, 1000}, {1300, 1300}}}), {500, 500}, 100, 5);
    ASSERT_TRUE(branched.ok) << branched.message;
    EXPECT_EQ(branched.closedBoundaries, 0u);
    EXPECT_EQ(branched.openBranchedEdges, 5u);
}

TEST(LeakFlood, ShortWallsWidenTheEnvelopeOnly) {
    // The tiny wall at x 3000 adds no edge but widens the envelope, so the room is no longer all of it.
    const std::vector<Wall> walls = plus(room(0, 0, 1000, 1000), {{{3000, 500}, {3000 + 5e-4, 500}}});
    const Result r = simulate(walls, {500, 500}, 100, 3);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.openBranchedEdges, 0u);
    EXPECT_EQ(r.closedBoundaries, 1u);
    // Same-key duplicates: a wall listed twice makes a double edge, which closes no loop.
    const Result twice = simulate(plus(room(0, 0, 1000, 1000), {room(0, 0, 1000, 1000)[0]}), {500, 500}, 100, 3);
    ASSERT_TRUE(twice.ok) << twice.message;
    EXPECT_EQ(twice.closedBoundaries, 0u);
    EXPECT_EQ(twice.openBranchedEdges, 5u);
}

TEST(LeakFlood, ExitsKeepTheirDistanceAndCount) {
    // The bottom wall as twenty short pieces with gaps between: many candidate exits along one side.
    std::vector<Wall> walls{{{1000, 0}, {1000, 1000}}, {{1000, 1000}, {0, 1000}}, {{0, 1000}, {0, 0}}};
    for (int k = 0; k < 20; ++k) walls.push_back({{k * 50.0, 0}, {k * 50.0 + 20, 0}});
    const Result r = simulate(walls, {500, 500}, 10, 2000);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_GT(r.exits.size(), 1u);
    EXPECT_LE(r.exits.size(), kMaxExits);
    for (std::size_t i = 0; i < r.exits.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_GE(std::hypot(r.exits[i].x - r.exits[j].x, r.exits[i].y - r.exits[j].y), 30.0);
    EXPECT_EQ(r.cells.size(), kMaxCells);
}

TEST(LeakFlood, CrossesTable) {
    struct Case {
        Vec2 p0, p1, q0, q1;
        bool want;
    };
    const Case cases[] = {
        {{0, 0}, {10, 0}, {5, -5}, {5, 5}, true},    // proper crossing
        {{0, 0}, {10, 0}, {10, 0}, {10, 5}, true},   // end point on end point
        {{0, 0}, {10, 0}, {5, 0}, {5, 5}, true},     // end point on the other segment
        {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false},   // parallel apart
        {{0, 0}, {10, 0}, {5, 0}, {15, 0}, true},    // collinear overlap
        {{0, 0}, {10, 0}, {11, 0}, {15, 0}, false},  // collinear apart
        {{0, 0}, {1, 1}, {1, 0}, {2, -1}, false},    // boxes touch at a corner only
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},  // diagonals
        {{0, 0}, {10, 10}, {6, 5}, {10, 5}, false},  // would meet beyond q's end
        {{0, 0}, {0, 0}, {0, 0}, {5, 5}, true},      // a point on the segment
        {{0.1, 0.1}, {0.3, 0.3}, {0.2, 0.2}, {0.2, 1}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crosses(c.p0, c.p1, c.q0, c.q1), c.want) << c.p0.x << "," << c.p0.y << " " << c.q0.x << "," << c.q0.y;
        EXPECT_EQ(crosses(c.q0, c.q1, c.p0, c.p1), c.want);
        EXPECT_EQ(crosses(c.p1, c.p0, c.q1, c.q0), c.want);
    }
}

// --- random plans against the NumPy version ---

struct Plan {
    std::vector<Wall> walls;
    Vec2 source;
    double cell = 100;
    int iterations = 100;
};

Plan randomPlan(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Plan p;
    const double w = 300 + 2700 * u(rng), h = 300 + 2700 * u(rng);
    const double x0 = -5000 + 10000 * u(rng), y0 = -5000 + 10000 * u(rng);
    p.cell = std::max(w, h) / (8 + 150 * u(rng));
    p.iterations = 1 + static_cast<int>(600 * u(rng));
    const int kind = static_cast<int>(rng() % 3);  // 0 closed with columns, 1 gap, 2 closed with branches
    std::vector<Wall> box = room(x0, y0, x0 + w, y0 + h);
    if (kind == 1) {
        // Cut one wall: its first part, a gap, its rest.
        const std::size_t side = rng() % 4;
        const Wall cut = box[side];
        const double a = 0.1 + 0.5 * u(rng), b = a + 0.05 + 0.3 * u(rng);
        auto at = [&](double t) { return Vec2{cut.a.x + (cut.b.x - cut.a.x) * t, cut.a.y + (cut.b.y - cut.a.y) * t}; };
        box[side] = {cut.a, at(a)};
        box.push_back({at(b), cut.b});
    }
    p.walls = box;
    std::vector<std::array<double, 4>> columns;
    if (kind == 0) {
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) {
            const double cx = x0 + w * (0.2 + 0.6 * u(rng)), cy = y0 + h * (0.2 + 0.6 * u(rng));
            const double s = std::min(w, h) * (0.02 + 0.08 * u(rng));
            columns.push_back({cx - s, cy - s, cx + s, cy + s});
            p.walls = plus(p.walls, room(cx - s, cy - s, cx + s, cy + s));
        }
    }
    if (kind == 2) {
        // Partitions from a point inside a wall inward: they share no vertex with the room.
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
            const double x = x0 + w * (0.15 + 0.7 * u(rng));
            p.walls.push_back({{x, y0}, {x, y0 + h * (0.2 + 0.5 * u(rng))}});
        }
    }
    // A source inside the room, away from the columns.
    for (;;) {
        p.source = {x0 + w * (0.05 + 0.9 * u(rng)), y0 + h * (0.05 + 0.9 * u(rng))};
        bool clear = true;
        for (const auto& c : columns)
            if (p.source.x > c[0] - 1 && p.source.x < c[2] + 1 && p.source.y > c[1] - 1 && p.source.y < c[3] + 1)
                clear = false;
        if (clear) break;
    }
    return p;
}

std::string planText(const Plan& p) {
    char line[256];
    std::string out;
    std::snprintf(line, sizeof line, "%.17g %d %.17g %.17g\n", p.cell, p.iterations, p.source.x, p.source.y);
    out += line;
    for (const Wall& w : p.walls) {
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g\n", w.a.x, w.a.y, w.b.x, w.b.y);
        out += line;
    }
    return out;
}

TEST(LeakFlood, AgreesWithNumPyOnRandomPlans) {
    ov::testing::TempDir dir{"leak-numpy"};
    std::mt19937_64 rng(20261218);
    int compared = 0;
    for (int k = 0; k < 24; ++k) {
        const Plan plan = randomPlan(rng);
        SCOPED_TRACE("plan " + std::to_string(k));
        const Result r = simulate(plan.walls, plan.source, plan.cell, plan.iterations);
        ASSERT_TRUE(r.ok) << r.message;
        const std::string file = dir.file("plan" + std::to_string(k) + ".txt", planText(plan)).string();
        int status = -1;
        const std::string out =
            ov::testing::runTool({"/usr/bin/python3", ORV_TEST_DATA_DIR "/rudezav/flood_numpy.py", file}, {}, &status);
        ASSERT_EQ(status, 0) << out;
        std::istringstream in(out);
        std::string word;
        std::vector<Cell> cells;
        std::vector<Vec2> exits;
        double fraction = -1;
        std::uint64_t closed = 99, open = 99, wet = 0;
        while (in >> word) {
            if (word == "status") {
                in >> word;
                ASSERT_EQ(word, "ok");
            } else if (word == "closed") {
                in >> closed;
            } else if (word == "open") {
                in >> open;
            } else if (word == "exterior") {
                in >> fraction;
            } else if (word == "mass_error") {
                double ignored;
                in >> ignored;
            } else if (word == "wet") {
                in >> wet;
            } else if (word == "cell") {
                Cell c;
                int ext = 0;
                in >> c.center.x >> c.center.y >> c.mass >> ext;
                c.exterior = ext != 0;
                cells.push_back(c);
            } else if (word == "exit") {
                Vec2 e;
                in >> e.x >> e.y;
                exits.push_back(e);
            }
        }
        EXPECT_EQ(r.closedBoundaries, closed);
        EXPECT_EQ(r.openBranchedEdges, open);
        EXPECT_NEAR(r.exteriorFraction, fraction, 1e-12);
        EXPECT_EQ(r.cells.size(), std::min<std::uint64_t>(wet, kMaxCells));
        ASSERT_EQ(r.cells.size(), cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_NEAR(r.cells[i].mass, cells[i].mass, 1e-12) << i;
            // Cells whose water differs by rounding alone may trade places; their masses still agree.
            if (i + 1 < cells.size() && std::fabs(cells[i].mass - cells[i + 1].mass) > 1e-9 &&
                (i == 0 || std::fabs(cells[i].mass - cells[i - 1].mass) > 1e-9)) {
                EXPECT_EQ(r.cells[i].center, cells[i].center) << i;
                EXPECT_EQ(r.cells[i].exterior, cells[i].exterior) << i;
            }
        }
        EXPECT_EQ(r.exits.size(), exits.size());
        for (std::size_t i = 0; i < std::min(r.exits.size(), exits.size()); ++i) EXPECT_EQ(r.exits[i], exits[i]);
        ++compared;
    }
    EXPECT_EQ(compared, 24);
}

}  // namespace
}  // namespace ov::dud_leak
