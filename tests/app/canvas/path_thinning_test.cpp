// Curves drawn with the segments the screen can show: a stored circle's points on the pixel of the point
// before are left out, and what is drawn stays within a pixel of the circle at every zoom.

#include "path_thinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A circle as the DXF import stores it: 144 points, the path closed.
std::vector<ov::Vec2> storedCircle(ov::Vec2 c, double r) {
    std::vector<ov::Vec2> pts;
    for (int i = 0; i < 144; ++i) {
        const double a = 2.0 * kPi * i / 144.0;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return pts;
}

}  // namespace

// At each zoom: every stored point's pixel is drawn, in order, each once; the chords between the drawn pixels
// stay within a pixel of the true circle (its centre and radius in window pixels); a circle a few pixels
// across is drawn with a few dozen segments, a large one with all of its own.
TEST(PathThinning, StoredCircleKeepsEveryPixelAndStaysWithinAPixelAtEveryZoom) {
    const ov::Vec2 centre{5000.0, -300.0};
    const double radius = 1000.0;
    const std::vector<ov::Vec2> circle = storedCircle(centre, radius);
    const Rect canvas{0, 0, 1600, 1000};
    struct Case {
        double radiusPixels;
        std::size_t maxSegments;
    };
    for (const Case& c : {Case{3.0, 24}, Case{17.0, 130}, Case{400.0, 144}}) {
        SCOPED_TRACE(c.radiusPixels);
        const double scale = c.radiusPixels / radius;
        const ov::ui_common::ScreenMap map(canvas, scale, centre);
        std::vector<std::pair<int, int>> drawn;
        ov::app::pixelPath(circle, true, map, drawn);
        ASSERT_GE(drawn.size(), 2u);
        EXPECT_EQ(drawn.front(), drawn.back());  // closed: back to the start
        EXPECT_LE(drawn.size() - 1, c.maxSegments);
        if (c.radiusPixels > 100) {
            EXPECT_EQ(drawn.size(), circle.size() + 1);
        }
        std::size_t next = 0;
        for (std::size_t i = 0; i < circle.size(); ++i) {
            const auto pixel = map(circle[i]);
            while (next < drawn.size() && drawn[next] != pixel) ++next;
            ASSERT_LT(next, drawn.size()) << "stored point " << i << " not drawn in order";
        }
        const double cx = canvas.width * 0.5, cy = canvas.height * 0.5;
        for (std::size_t i = 0; i + 1 < drawn.size(); ++i) {
            EXPECT_NE(drawn[i], drawn[i + 1]);
            const double mx = (drawn[i].first + drawn[i + 1].first) * 0.5;
            const double my = (drawn[i].second + drawn[i + 1].second) * 0.5;
            EXPECT_LE(std::abs(std::hypot(mx - cx, my - cy) - c.radiusPixels), 1.0);
        }
    }
}

// Degenerate paths: none, one point, every point on one pixel, an open path not closed, a point that is not
// finite (drawn where the map puts it, as the full path draws it).
TEST(PathThinning, DegeneratePaths) {
    const ov::ui_common::ScreenMap map(Rect{0, 0, 100, 100}, 1.0, {0.0, 0.0});
    std::vector<std::pair<int, int>> out;
    ov::app::pixelPath({}, true, map, out);
    EXPECT_TRUE(out.empty());
    const std::vector<ov::Vec2> onePixel{{0.1, 0.1}, {0.2, -0.2}, {-0.3, 0.0}};
    ov::app::pixelPath(onePixel, true, map, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front(), std::make_pair(50, 50));
    const std::vector<ov::Vec2> open{{0, 0}, {10, 0}, {10, 10}};
    ov::app::pixelPath(open, false, map, out);
    EXPECT_EQ(out.size(), 3u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<ov::Vec2> broken{{-20, 0}, {nan, 0}, {20, 0}};
    ov::app::pixelPath(broken, false, map, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], map(broken[1]));
}
