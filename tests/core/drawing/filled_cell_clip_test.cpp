/*
 * Cuts filled polygons by stacks of normal and inverted clip regions and checks the resulting
 * pieces by area and shape. Test polygons go through compile into a clip program,
 * clipFilledCellToProgram fills a piece list, and totalArea and expectWellFormed judge that list
 * against hand-worked areas or booleanArea. Several tests pass the same list again without
 * clearing it, so they also pin down when a call replaces, extends, empties or leaves alone what
 * was there.
 */
#include "core/drawing/filled_cell_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "hatch_test_support.h"

namespace ov {
namespace {

using Polygons = std::vector<std::vector<Vec2>>;
using namespace ov::testing;

std::vector<Vec2> box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// A program over world-placed regions (identity placement), in stack order.
struct Program {
    // Owns the polygons that the stack entries point to, so it stays in the same object as the
    // compiled program.
    std::vector<ClipRegion> regions;
    ClipProgram program;
};

// The bool of each pair marks an inverted region, which keeps what lies outside its polygon.
Program compile(const std::vector<std::pair<std::vector<Vec2>, bool>>& polys) {
    Program p;
    p.regions.reserve(polys.size());
    for (const auto& [poly, inverted] : polys) p.regions.push_back(normalizeClipRegion(true, inverted, poly, 1));
    std::vector<ClipStackEntry> stack;
    // Addresses are taken once all regions are in the vector, so no later push_back can move them.
    // Returning p keeps them valid too, since moving a vector leaves its elements in place.
    for (std::size_t i = 0; i < p.regions.size(); ++i) stack.push_back({&p.regions[i], {}, i + 1});
    p.program = compileExactClipProgram(stack);
    return p;
}

// The sum is signed: a clockwise piece lowers it, and overlapping pieces count twice. Comparing it
// with the expected area therefore catches lost, doubled and flipped pieces.
double totalArea(const Polygons& pieces) {
    double a = 0;
    for (const auto& piece : pieces) a += signedArea(piece);
    return a;
}

// Pieces must be convex, counter-clockwise and kept by the program.
void expectWellFormed(const Polygons& pieces, const ClipProgram& program) {
    for (const auto& piece : pieces) {
        ASSERT_GE(piece.size(), 3u);
        for (std::size_t i = 0; i < piece.size(); ++i) {
            // Three successive corners, wrapping at the end, must turn left or go straight; the
            // tolerance admits collinear corners and rounding.
            const Vec2 a = piece[i], b = piece[(i + 1) % piece.size()], c = piece[(i + 2) % piece.size()];
            EXPECT_GE(cross(b - a, c - b), -1e-9) << "piece not convex and counter-clockwise";
        }
        // The mean of the corners of a convex piece lies inside it, so one point is enough to ask
        // the program about.
        Vec2 centre;
        for (const Vec2 p : piece) centre = centre + p * (1.0 / static_cast<double>(piece.size()));
        EXPECT_TRUE(clipProgramKeepsWorldPoint(program, centre));
    }
}

TEST(FilledCellClipTest, NormalAndInvertedSquareRegions) {
    const auto cell = box(0, 0, 10, 10);
    Polygons out;

    const Program cover = compile({{box(-5, -5, 15, 15), false}});
    ASSERT_TRUE(clipFilledCellToProgram(cell, cover.program, out, 65536));
    EXPECT_NEAR(totalArea(out), 100, 1e-9);
    expectWellFormed(out, cover.program);

    // The region covers x from 5 to 10 of the cell, so 5 * 10 = 50 remains. The list still holds
    // the 100 from the call before, so a total of 50 also shows that the old pieces were replaced.
    const Program half = compile({{box(5, -5, 15, 15), false}});
    ASSERT_TRUE(clipFilledCellToProgram(cell, half.program, out, 65536));
    EXPECT_NEAR(totalArea(out), 50, 1e-9);
    expectWellFormed(out, half.program);
    for (const auto& piece : out)
        for (const Vec2 p : piece) EXPECT_GE(p.x, 5 - 1e-9);

    // The same region inverted keeps the other half, x from 0 to 5.
    const Program other = compile({{box(5, -5, 15, 15), true}});
    ASSERT_TRUE(clipFilledCellToProgram(cell, other.program, out, 65536));
    EXPECT_NEAR(totalArea(out), 50, 1e-9);
    expectWellFormed(out, other.program);
    for (const auto& piece : out)
        for (const Vec2 p : piece) EXPECT_LE(p.x, 5 + 1e-9);

    const Program hidden = compile({{box(-5, -5, 15, 15), true}});
    // The placeholder piece shows that a cell hidden completely returns false and empties the
    // list.
    out = {{{1, 1}}};
    EXPECT_FALSE(clipFilledCellToProgram(cell, hidden.program, out, 65536));
    EXPECT_TRUE(out.empty());
}

TEST(FilledCellClipTest, TrivialOutcomes) {
    const auto cell = box(0, 0, 10, 10);
    const Polygons previous{{{7, 7}, {8, 7}, {8, 8}}};
    Polygons out = previous;

    // A cell wholly outside a normal region counts as success with nothing to add, unlike the
    // hidden cell above, and earlier pieces survive. The same holds for a cell of two corners.
    const Program away = compile({{box(20, 20, 30, 30), false}});
    EXPECT_TRUE(clipFilledCellToProgram(cell, away.program, out, 65536));
    EXPECT_EQ(out, previous);  // nothing added
    EXPECT_TRUE(clipFilledCellToProgram(std::vector<Vec2>{{0, 0}, {1, 1}}, away.program, out, 65536));
    EXPECT_EQ(out, previous);

    // With no regions the cell is appended unchanged after the piece already there, not split into
    // triangles.
    const Program none = compile({});
    EXPECT_TRUE(clipFilledCellToProgram(cell, none.program, out, 65536));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], cell);

    // An incomplete program holds no regions and keeps the cell as it is.
    ClipRegion r = normalizeClipRegion(true, false, box(20, 20, 30, 30), 1);
    // Two entries against a limit of 1 make the program incomplete. The region lies away from the
    // cell, so applying it would have left nothing.
    const ClipStackEntry stack[] = {{&r, {}, 1}, {&r, {}, 2}};
    const ClipProgram incomplete = compileClipProgram(stack, 1);
    out.clear();
    EXPECT_TRUE(clipFilledCellToProgram(cell, incomplete, out, 65536));
    EXPECT_EQ(out, Polygons{cell});

    // The cell's two triangles already exceed a budget of 1.
    const Program cover = compile({{box(-5, -5, 15, 15), false}});
    out = previous;
    EXPECT_FALSE(clipFilledCellToProgram(cell, cover.program, out, 1));
    EXPECT_TRUE(out.empty());

    // A self-overlapping cell that runs out of ears (after one, every corner is reflex) fails and leaves
    // the output alone.
    const std::vector<Vec2> bowtie{{7, 1}, {2, 7}, {0, 2}, {10, 4}, {10, 2}};
    // The region covers the whole cell, so the failure comes from the cell's own shape. Unlike
    // running over the budget, it must not clear the list.
    out = previous;
    const Program big = compile({{box(-50, -50, 50, 50), false}});
    EXPECT_FALSE(clipFilledCellToProgram(bowtie, big.program, out, 65536));
    EXPECT_EQ(out, previous);
}

TEST(FilledCellClipTest, NonConvexCellAndRegionsOfEitherOrientation) {
    // An L-shaped cell given clockwise, an L-shaped region.
    std::vector<Vec2> cell{{0, 0}, {0, 10}, {4, 10}, {4, 4}, {10, 4}, {10, 0}};
    const std::vector<Vec2> region{{2, 2}, {12, 2}, {12, 12}, {7, 12}, {7, 6}, {2, 6}};
    // The reference counts points inside both polygons. By hand: x 2..10, y 2..4 gives 16 and x
    // 2..4, y 4..6 gives 4, so 20 in total.
    const double want = booleanArea({cell, region}, [](const std::vector<bool>& in) { return in[0] && in[1]; });
    Polygons out;
    const Program p = compile({{region, false}});
    ASSERT_TRUE(clipFilledCellToProgram(cell, p.program, out, 65536));
    EXPECT_NEAR(totalArea(out), want, 1e-9);
    expectWellFormed(out, p.program);
}

TEST(FilledCellClipTest, RandomCellsConserveAreaAgainstAnExactReference) {
    std::mt19937_64 rng(4242);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        // Stars of 3 to 16 corners; odd rounds reverse them, so both orientations are clipped.
        auto cell = randomStar(rng, {u(rng), u(rng)}, 3, 12, 3 + static_cast<int>(rng() % 14));
        if (round % 2) std::reverse(cell.begin(), cell.end());
        const int regionCount = 1 + static_cast<int>(rng() % 2);
        std::vector<std::pair<std::vector<Vec2>, bool>> regions;
        for (int k = 0; k < regionCount; ++k)
            regions.push_back(
                {randomStar(rng, {u(rng), u(rng)}, 3, 12, 3 + static_cast<int>(rng() % 10)), rng() % 2 == 1});
        const Program p = compile(regions);

        std::vector<std::vector<Vec2>> polys{cell};
        for (const auto& r : regions) polys.push_back(r.first);
        // Entry 0 is the cell and entry k + 1 is region k. A point is dropped when its inside flag
        // equals the region's inverted flag: outside a normal region or inside an inverted one.
        const double want = booleanArea(polys, [&](const std::vector<bool>& in) {
            if (!in[0]) return false;
            for (std::size_t k = 0; k < regions.size(); ++k)
                if (in[k + 1] == regions[k].second) return false;
            return true;
        });

        Polygons out;
        const bool ok = clipFilledCellToProgram(cell, p.program, out, 65536);
        // A refusal is accepted just where the reference finds practically no area to keep.
        if (!ok) {
            EXPECT_TRUE(out.empty());
            EXPECT_NEAR(want, 0, 1e-6) << "pieces lost";
            continue;
        }
        EXPECT_NEAR(totalArea(out), want, 1e-7 * std::max(1.0, want));
        expectWellFormed(out, p.program);
    }
}

TEST(FilledCellClipTest, BudgetBoundsInvertedSplitting) {
    // An inverted region inside the cell multiplies the pieces; the budget stops it with an empty output.
    const auto cell = box(0, 0, 10, 10);
    // The hole takes 2 * 2 = 4 from the cell's 100, leaving 96.
    const Program hole = compile({{box(4, 4, 6, 6), true}});
    Polygons out;
    ASSERT_TRUE(clipFilledCellToProgram(cell, hole.program, out, 65536));
    const std::size_t needed = out.size();
    EXPECT_NEAR(totalArea(out), 96, 1e-9);
    out = {{{1, 1}}};
    // One less than the number of pieces just produced is already too small a budget, and the
    // placeholder must be gone afterwards.
    EXPECT_FALSE(clipFilledCellToProgram(cell, hole.program, out, needed - 1));
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace ov
