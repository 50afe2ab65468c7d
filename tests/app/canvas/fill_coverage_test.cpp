// Solid fills that cairo's exact fill cannot bound: which fills keep the exact fill, and the coverage that
// stands in for the others, checked against cairo's own fill on ordinary shapes and against point tests on
// hostile ones (a star of 20,001 points, a comb of a million).

#include "app/canvas/fill_coverage.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

using ov::Vec2;
using ov::app::FillCoverage;
using Loops = std::vector<std::vector<Vec2>>;

constexpr double kPi = 3.14159265358979323846;

// Points i·k/n of the way round a circle: with k near n/2 every edge crosses most of the others.
std::vector<Vec2> star(int n, int k, Vec2 c, double r) {
    std::vector<Vec2> pts;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * static_cast<double>(i) * k / n;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return pts;
}

std::vector<Vec2> circle(int n, Vec2 c, double r) { return star(n, 1, c, r); }

// Teeth of `n` points from x0, `pitch` apart, between the heights y0 and y1; the closing edge runs back along
// the base.
std::vector<Vec2> comb(int n, double x0, double pitch, double y0, double y1) {
    std::vector<Vec2> pts;
    for (int i = 0; i < n; ++i) pts.push_back({x0 + i * pitch, i % 2 ? y1 : y0});
    pts.push_back({x0 + (n - 1) * pitch, y0});
    return pts;
}

double sampleAt(const FillCoverage& c, int x, int y) {
    const int sx = (x - c.x) / c.step, sy = (y - c.y) / c.step;
    if (x < c.x || y < c.y || sx >= c.width || sy >= c.height) return 0.0;
    return c.alpha[static_cast<std::size_t>(sy) * c.stride + sx] / 255.0;
}

// cairo's own fill of the loops into an A8 image of the area, as the canvas's exact fill paints them.
std::vector<double> cairoFill(const Loops& loops, const Rect& area, bool evenOdd) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, area.width, area.height);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    cairo_translate(cr, -area.x, -area.y);
    for (const auto& loop : loops) {
        cairo_move_to(cr, loop[0].x, loop[0].y);
        for (const Vec2 p : loop) cairo_line_to(cr, p.x, p.y);
        cairo_close_path(cr);
    }
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_surface_flush(s);
    std::vector<double> out;
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) out.push_back(data[y * stride + x] / 255.0);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

// The winding number of the point: an independent ray cast over every edge.
int winding(const Loops& loops, Vec2 p) {
    int w = 0;
    for (const auto& loop : loops)
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Vec2 a = loop[i], b = loop[(i + 1) % loop.size()];
            if ((a.y <= p.y) == (b.y <= p.y)) continue;
            const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > p.x) w += b.y > a.y ? 1 : -1;
        }
    return w;
}

// The share of 4 × 4 points of the square [x, x + size)² the rule fills.
double pointCover(const Loops& loops, double x, double y, double size, bool evenOdd) {
    int in = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const int w = winding(loops, {x + (i + 0.5) * size / 4, y + (j + 0.5) * size / 4});
            in += evenOdd ? (w & 1) : (w != 0);
        }
    return in / 16.0;
}

TEST(FillCoverage, OrdinaryFillsKeepTheExactFill) {
    const Loops square{{{10, 10}, {90, 10}, {90, 90}, {10, 90}}};
    EXPECT_TRUE(ov::app::exactFillAffordable(square));
    EXPECT_TRUE(ov::app::exactFillAffordable(Loops{circle(1024, {50, 50}, 40)}));
    // A loop with an island and a bow-tie cross a little.
    EXPECT_TRUE(ov::app::exactFillAffordable(Loops{circle(360, {50, 50}, 40), circle(90, {50, 50}, 10)}));
    EXPECT_TRUE(ov::app::exactFillAffordable(Loops{{{0, 0}, {100, 100}, {100, 0}, {0, 100}}}));
    // Too many edges, or too many crossings however few the edges.
    EXPECT_FALSE(ov::app::exactFillAffordable(Loops{circle(1025, {50, 50}, 40)}));
    EXPECT_FALSE(ov::app::exactFillAffordable(Loops{star(101, 49, {50, 50}, 40)}));
    EXPECT_FALSE(ov::app::exactFillAffordable(Loops{comb(1000, 0, 0.5, 0, 100)}));
    // Degenerate loops have nothing to cross.
    EXPECT_TRUE(ov::app::exactFillAffordable(Loops{{{0, 0}, {1, 1}}, {}}));
}

TEST(FillCoverage, CoverageLooksAsCairoFillsOrdinaryShapes) {
    struct Case {
        const char* name;
        Loops loops;
        bool evenOdd;
    };
    const std::vector<Case> cases{
        {"square on half pixels", {{{10.5, 10.5}, {90.5, 10.5}, {90.5, 60.25}, {10.5, 60.25}}}, true},
        {"circle", {circle(720, {60, 50}, 37.3)}, true},
        {"ring of two loops", {circle(360, {60, 50}, 40), circle(180, {60, 50}, 15)}, true},
        {"pentagram by even-odd", {star(5, 2, {60, 50}, 45)}, true},
        {"pentagram by nonzero", {star(5, 2, {60, 50}, 45)}, false},
        {"slivers", {{{0, 0}, {120, 1}, {0, 2}, {120, 50}, {0, 99}}}, false},
    };
    const Rect area{0, 0, 120, 100};
    for (const Case& c : cases) {
        const FillCoverage cover = ov::app::coverFill(c.loops, area, c.evenOdd);
        ASSERT_FALSE(cover.empty()) << c.name;
        EXPECT_EQ(cover.step, 1) << c.name;
        const std::vector<double> reference = cairoFill(c.loops, area, c.evenOdd);
        double inkOurs = 0, inkCairo = 0, worst = 0;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const double ours = sampleAt(cover, x, y), theirs = reference[y * area.width + x];
                inkOurs += ours;
                inkCairo += theirs;
                worst = std::max(worst, std::abs(ours - theirs));
            }
        EXPECT_NEAR(inkOurs, inkCairo, 0.005 * inkCairo + 2) << c.name;
        EXPECT_LT(worst, 0.3) << c.name;
    }
}

TEST(FillCoverage, AreaCutsTheSamplesAndLoopsReachInFromTheLeft) {
    const Loops square{{{-500, 10}, {50, 10}, {50, 30}, {-500, 30}}};
    const FillCoverage cover = ov::app::coverFill(square, Rect{20, 0, 100, 100}, true);
    ASSERT_FALSE(cover.empty());
    EXPECT_EQ(cover.x, 20);
    EXPECT_EQ(cover.y, 10);
    EXPECT_EQ(cover.width, 30);
    EXPECT_EQ(cover.height, 20);
    EXPECT_EQ(cover.stride % 4, 0);
    EXPECT_DOUBLE_EQ(sampleAt(cover, 20, 15), 1.0);
    EXPECT_DOUBLE_EQ(sampleAt(cover, 49, 29), 1.0);
    // Nothing of it in the area, or a point that is not finite: nothing, or the other edges.
    EXPECT_TRUE(ov::app::coverFill(square, Rect{200, 0, 100, 100}, true).empty());
    EXPECT_TRUE(ov::app::coverFill(square, Rect{0, 0, 0, 100}, true).empty());
    const Loops broken{{{10, 10}, {NAN, 10}, {50, 30}, {10, 30}}};
    EXPECT_FALSE(ov::app::coverFill(broken, Rect{0, 0, 100, 100}, true).empty());
    // Points far beyond any window keep the arithmetic finite: the wedge still fills the area's middle.
    const Loops far{{{50, 50}, {1e300, -1e300}, {1e300, 1e300}}, {{-1e308, 1}, {-1e308, 2}, {1e-300, 1.5}}};
    const FillCoverage wedge = ov::app::coverFill(far, Rect{0, 0, 100, 100}, false);
    EXPECT_DOUBLE_EQ(sampleAt(wedge, 90, 50), 1.0);
    EXPECT_DOUBLE_EQ(sampleAt(wedge, 10, 90), 0.0);
    EXPECT_FALSE(ov::app::exactFillAffordable(Loops{star(1025, 1, {0, 0}, 1e300)}));
}

// The hostile fills cost their edges and the cells they pass, checked at random pixels against point tests.
TEST(FillCoverage, HostileFillsStayWithinTheBudgetAndFillWhereTheRuleSays) {
    struct Case {
        const char* name;
        Loops loops;
        Rect area;
        bool evenOdd;
        int step;     // the sampling the budget leaves
        int samples;  // pixels checked by point tests
    };
    const std::vector<Case> cases{
        {"star of 20,001 points", {star(20001, 9999, {500, 350}, 340)}, {0, 0, 1000, 700}, true, 1, 60},
        {"star of 100,001 points", {star(100001, 49999, {500, 350}, 340)}, {0, 0, 1000, 700}, true, 4, 40},
        // Seen close up: nearly all of its million edges lie left of the area, the closing edge runs back
        // under all of them.
        {"comb of a million points", {comb(1000000, 500 - 1e6, 1.0, 100, 600)}, {0, 0, 1000, 700}, false, 1, 12},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const FillCoverage cover = ov::app::coverFill(c.loops, c.area, c.evenOdd);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 20.0) << c.name;  // against a hang, not a speed target
        ASSERT_FALSE(cover.empty()) << c.name;
        EXPECT_EQ(cover.step, c.step) << c.name;
        double worst = 0, total = 0;
        for (int i = 0; i < c.samples; ++i) {
            const int sx = std::uniform_int_distribution<int>(0, cover.width - 1)(rng);
            const int sy = std::uniform_int_distribution<int>(0, cover.height - 1)(rng);
            const double x = cover.x + sx * cover.step, y = cover.y + sy * cover.step;
            const double expected = pointCover(c.loops, x, y, cover.step, c.evenOdd);
            const double got = cover.alpha[static_cast<std::size_t>(sy) * cover.stride + sx] / 255.0;
            worst = std::max(worst, std::abs(got - expected));
            total += std::abs(got - expected);
        }
        // Sixteen points are a coarse measure of a pixel that many edges cross.
        EXPECT_LT(worst, 0.35) << c.name;
        EXPECT_LT(total / c.samples, 0.08) << c.name;
    }
}

}  // namespace
