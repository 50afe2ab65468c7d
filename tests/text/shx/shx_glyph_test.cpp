// SHX shape decoding: every command against hand-computed points, arcs and the vertical-text flag
// included, and every limit.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "shx_writer.h"
#include "text/shx/shx_font.h"

namespace ov::shx::vector_text {
namespace {

using Bytes = std::vector<int>;

constexpr double kTol = 1e-9;
const double kRoot2 = std::sqrt(2.0);

struct Decoded {
    bool ok = false;
    Glyph glyph;
};

std::string shapeBlock(const Bytes& bytes) {
    std::string b = "SHAPE";
    b.push_back('\0');
    for (const int v : bytes) b.push_back(static_cast<char>(v));
    return b;
}

// Decodes the bytes as shape "A" of a shapes font, or of a unifont when unifont is set.
Decoded decode(const Bytes& bytes, bool unifont = false) {
    const std::string image = unifont ? testing::unifontImage(testing::infoBlock("U"), {{0x41, shapeBlock(bytes)}})
                                      : testing::shapesImage({{0, testing::infoBlock("S")}, {0x41, shapeBlock(bytes)}});
    Font font;
    EXPECT_TRUE(font.load({reinterpret_cast<const std::uint8_t*>(image.data()), image.size()}));
    Decoded d;
    d.glyph.valid = true;  // glyph must reset it
    d.glyph.advance = 99;
    d.ok = font.glyph(0x41, d.glyph);
    EXPECT_EQ(d.ok, d.glyph.valid);
    if (!d.ok) {
        EXPECT_EQ(d.glyph.advance, 0.0);
    }
    return d;
}

// The polyline of strokes as points: first stroke's start, then every stroke's end; strokes must chain.
std::vector<Vec2> chain(const Glyph& g) {
    std::vector<Vec2> pts;
    for (const Stroke& s : g.strokes) {
        if (pts.empty()) pts.push_back(s.from);
        EXPECT_NEAR(s.from.x, pts.back().x, kTol);
        EXPECT_NEAR(s.from.y, pts.back().y, kTol);
        pts.push_back(s.to);
    }
    return pts;
}

// n chords of the arc about centre with radius r from a0 through sweep (degrees).
std::vector<Vec2> arcPoints(Vec2 centre, double r, double a0, double sweep, int n) {
    std::vector<Vec2> pts;
    for (int k = 0; k <= n; ++k) {
        const double a = (a0 + sweep * k / n) * std::numbers::pi / 180;
        pts.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    return pts;
}

void expectPoints(const std::vector<Vec2>& got, const std::vector<Vec2>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, kTol) << what << " point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, kTol) << what << " point " << i;
    }
}

TEST(ShxGlyph, StraightCommands) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<Stroke> strokes;
        double advance;
    };
    const Case cases[] = {
        {"vector up", {0x14, 0x00}, {{{0, 0}, {0, 1}}}, 0.0},
        {"pen up, then down", {0x02, 0x80, 0x01, 0x84, 0x00}, {{{8, 0}, {8, 8}}}, 8.0},
        {"one displacement", {0x08, 0xFE, 0x03, 0x00}, {{{0, 0}, {-2, 3}}}, -2.0},
        {"displacement list",
         {0x09, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00},
         {{{0, 0}, {1, 1}}, {{1, 1}, {3, 1}}},
         3.0},
        {"divide", {0x03, 0x02, 0x10, 0x00}, {{{0, 0}, {0.5, 0}}}, 0.5},
        {"multiply", {0x04, 0x03, 0x1A, 0x00}, {{{0, 0}, {-3, -3}}}, -3.0},
        {"push, pop", {0x05, 0x10, 0x06, 0x00}, {{{0, 0}, {1, 0}}}, 0.0},
        {"zero displacement draws nothing", {0x08, 0x00, 0x00, 0x00}, {}, 0.0},
        {"half-steps", {0x21, 0x2D, 0x00}, {{{0, 0}, {2, 1}}, {{2, 1}, {3, -1}}}, 3.0},
        {"scale applies to displacements", {0x04, 0x02, 0x08, 0x01, 0xFF, 0x00}, {{{0, 0}, {2, -2}}}, 2.0},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.bytes);
        ASSERT_TRUE(d.ok) << c.what;
        ASSERT_EQ(d.glyph.strokes.size(), c.strokes.size()) << c.what;
        for (std::size_t i = 0; i < c.strokes.size(); ++i) {
            EXPECT_EQ(d.glyph.strokes[i].from, c.strokes[i].from) << c.what << " " << i;
            EXPECT_EQ(d.glyph.strokes[i].to, c.strokes[i].to) << c.what << " " << i;
        }
        EXPECT_EQ(d.glyph.advance, c.advance) << c.what;
    }
}

TEST(ShxGlyph, OctantArcs) {
    // Radius 1, octant 0, two octants counter-clockwise: centre one unit to the left of the start.
    Decoded d = decode({0x0A, 0x01, 0x02, 0x00});
    ASSERT_TRUE(d.ok);
    expectPoints(chain(d.glyph), arcPoints({-1, 0}, 1, 0, 90, 36), "quarter");
    EXPECT_NEAR(d.glyph.advance, -1, kTol);

    // Radius 2 clockwise from octant 3 over two octants (-032): 135 down to 45 degrees.
    d = decode({0x0A, 0x02, 0xCE, 0x00});
    ASSERT_TRUE(d.ok);
    expectPoints(chain(d.glyph), arcPoints({kRoot2, -kRoot2}, 2, 135, -90, 36), "clockwise");
    EXPECT_NEAR(d.glyph.advance, 2 * kRoot2, kTol);

    // Count 0 is a full circle; it closes exactly where it began. The scale factor applies to the radius.
    d = decode({0x04, 0x02, 0x0A, 0x01, 0x40, 0x00});
    ASSERT_TRUE(d.ok);
    expectPoints(chain(d.glyph), arcPoints({2, 0}, 2, 180, 360, 144), "circle");
    EXPECT_EQ(d.glyph.strokes.back().to, (Vec2{0, 0}));
    EXPECT_EQ(d.glyph.advance, 0.0);

    // With the pen up the arc moves without drawing.
    d = decode({0x02, 0x0A, 0x01, 0x02, 0x00});
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.glyph.strokes.empty());
    EXPECT_NEAR(d.glyph.advance, -1, kTol);

    // Radius 0, an octant of 8 and the end of the bytes refuse.
    EXPECT_FALSE(decode({0x0A, 0x00, 0x02, 0x00}).ok);
    EXPECT_FALSE(decode({0x0A, 0x01, 0x82, 0x00}).ok);  // -0x7E: start octant 7, count 14
    EXPECT_FALSE(decode({0x0A, 0x01, 0x80, 0x00}).ok);  // -128
    EXPECT_FALSE(decode({0x0A, 0x01, 0x00}).ok);        // a full circle, but no end byte
    EXPECT_TRUE(decode({0x0A, 0x01, 0x00, 0x00}).ok);
}

TEST(ShxGlyph, FractionalArcs) {
    // 55 to 95 degrees with radius 3: offsets 56 and 28 in 1/256 octant, octant 1, two octants.
    const double a0 = 45 + 56 * 45.0 / 256, a1 = 90 + 28 * 45.0 / 256;
    const double rad = std::numbers::pi / 180;
    const Vec2 centre{-3 * std::cos(a0 * rad), -3 * std::sin(a0 * rad)};
    Decoded d = decode({0x0B, 56, 28, 0, 3, 0x12, 0x00});
    ASSERT_TRUE(d.ok);
    expectPoints(chain(d.glyph), arcPoints(centre, 3, a0, a1 - a0, 17), "55 to 95");

    // End offset 0 ends on the boundary after the last octant; the high byte makes a radius of 256.
    d = decode({0x0B, 0, 0, 1, 0, 0x01, 0x00});
    ASSERT_TRUE(d.ok);
    expectPoints(chain(d.glyph), arcPoints({-256, 0}, 256, 0, 45, 18), "one octant, radius 256");

    // Clockwise (-021): offsets count backwards from the start boundary, 90 degrees; half an octant back is
    // 67.5, and the one octant ends on the boundary at 45.
    d = decode({0x0B, 128, 0, 0, 1, 0xDF, 0x00});
    ASSERT_TRUE(d.ok);
    const double c0 = 67.5;
    expectPoints(chain(d.glyph), arcPoints({-std::cos(c0 * rad), -std::sin(c0 * rad)}, 1, c0, -22.5, 9), "clockwise");

    // Clockwise with an end offset: from 90 through octants 1 and 0, ending 11.25 degrees past the boundary at
    // 45, at 33.75.
    d = decode({0x0B, 0, 64, 0, 2, 0xDE, 0x00});
    ASSERT_TRUE(d.ok);
    expectPoints(chain(d.glyph), arcPoints({0, -2}, 2, 90, -56.25, 23), "clockwise with end offset");

    EXPECT_FALSE(decode({0x0B, 0, 0, 0, 0, 0x01, 0x00}).ok);  // radius 0
    EXPECT_FALSE(decode({0x0B, 0, 0, 0, 1}).ok);              // cut short
}

TEST(ShxGlyph, BulgeArcs) {
    // 127 is a counter-clockwise half circle: from (0,0) to (0,4) about (0,2), through (2,2).
    Decoded d = decode({0x0C, 0, 4, 127, 0x00});
    ASSERT_TRUE(d.ok);
    expectPoints(chain(d.glyph), arcPoints({0, 2}, 2, -90, 180, 72), "half circle");
    EXPECT_EQ(d.glyph.strokes.back().to, (Vec2{0, 4}));

    // -127 turns clockwise: from (0,0) to (4,0) over the top.
    d = decode({0x0C, 4, 0, 0x81, 0x00});
    ASSERT_TRUE(d.ok);
    expectPoints(chain(d.glyph), arcPoints({2, 0}, 2, 180, -180, 72), "clockwise half circle");

    // 0 is a straight move; so is a bulge over a zero displacement (which draws nothing).
    d = decode({0x0C, 3, 4, 0, 0x0C, 0, 0, 50, 0x00});
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.glyph.strokes.size(), 1u);
    EXPECT_EQ(d.glyph.strokes[0].to, (Vec2{3, 4}));

    // A smaller bulge: height of the arc over its chord's midpoint is bulge / 127 times half the chord.
    d = decode({0x0C, 10, 0, 40, 0x00});
    ASSERT_TRUE(d.ok);
    double lowest = 0;
    for (const Vec2& p : chain(d.glyph)) lowest = std::min(lowest, p.y);
    EXPECT_NEAR(lowest, -40.0 / 127 * 5, 0.01);  // counter-clockwise bulges to the right, below the chord
    EXPECT_EQ(d.glyph.strokes.back().to, (Vec2{10, 0}));
    EXPECT_EQ(d.glyph.strokes.size(), 28u);  // 4 atan(40/127) = 69.9 degrees in chords of at most 2.5

    // A list: two half circles make a circle, ended by (0,0) without a bulge byte.
    d = decode({0x0D, 0, 4, 127, 0, 0xFC, 127, 0, 0, 0x00});
    ASSERT_TRUE(d.ok);
    std::vector<Vec2> circle = arcPoints({0, 2}, 2, -90, 180, 72);
    const std::vector<Vec2> back = arcPoints({0, 2}, 2, 90, 180, 72);
    circle.insert(circle.end(), back.begin() + 1, back.end());
    expectPoints(chain(d.glyph), circle, "list");

    EXPECT_FALSE(decode({0x0C, 4, 0, 0x80, 0x00}).ok);  // -128 is out of range
    EXPECT_FALSE(decode({0x0D, 0, 4, 127, 0x00}).ok);   // list never ended
    EXPECT_FALSE(decode({0x0C, 4, 0}).ok);
}

TEST(ShxGlyph, VerticalFlagSkipsItsCommandInHorizontalText) {
    // Each flagged command is skipped with its operands; what follows still draws one stroke up.
    struct Case {
        const char* what;
        Bytes flagged;
        bool unifont;
    };
    const Case cases[] = {
        {"vector", {0x4C}, false},
        {"pen up", {0x02}, false},
        {"pop with nothing saved", {0x06}, false},
        {"scale", {0x03, 0x00}, false},
        {"displacement", {0x08, 0xFB, 0xF6}, false},
        {"displacement list", {0x09, 1, 2, 3, 4, 0, 0}, false},
        {"octant arc", {0x0A, 0, 0xFF}, false},
        {"fractional arc", {0x0B, 1, 2, 3, 4, 5}, false},
        {"bulge arc", {0x0C, 1, 2, 0x80}, false},
        {"bulge list", {0x0D, 1, 2, 3, 4, 5, 6, 0, 0}, false},
        {"subshape of a shapes font", {0x07, 0x41}, false},
        {"subshape of a unifont", {0x07, 0x00, 0x41}, true},
        {"repeated flag", {0x0E, 0x08, 1, 1}, false},
    };
    for (const Case& c : cases) {
        Bytes bytes{0x0E};
        bytes.insert(bytes.end(), c.flagged.begin(), c.flagged.end());
        bytes.insert(bytes.end(), {0x14, 0x00});
        const Decoded d = decode(bytes, c.unifont);
        ASSERT_TRUE(d.ok) << c.what;
        ASSERT_EQ(d.glyph.strokes.size(), 1u) << c.what;
        EXPECT_EQ(d.glyph.strokes[0].from, (Vec2{0, 0})) << c.what;
        EXPECT_EQ(d.glyph.strokes[0].to, (Vec2{0, 1})) << c.what;
    }
    // The common pattern of real fonts: a flagged move, then the glyph.
    const Decoded d = decode({0x02, 0x0E, 0x08, 0xFB, 0xF6, 0x01, 0x14, 0x02, 0x0E, 0x08, 0x05, 0x0A, 0x00});
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.glyph.strokes.size(), 1u);
    EXPECT_EQ(d.glyph.strokes[0].to, (Vec2{0, 1}));

    for (const Bytes& bad : {Bytes{0x0E, 0x00}, Bytes{0x0E}, Bytes{0x0E, 0x0F, 0x00}, Bytes{0x0E, 0x08, 0x01},
                             Bytes{0x0E, 0x09, 1, 1, 0x00}, Bytes{0x0E, 0x0D, 1, 1, 1, 0}})
        EXPECT_FALSE(decode(bad).ok) << bad.size();
}

TEST(ShxGlyph, Refusals) {
    Bytes pushes17(17, 0x05);
    pushes17.push_back(0x00);
    Bytes pushPop16(16, 0x05);
    pushPop16.insert(pushPop16.end(), 16, 0x06);
    pushPop16.push_back(0x00);
    Bytes runaway{0x04, 0xFF};
    runaway.insert(runaway.end(), 300, 0xF0);
    runaway.push_back(0x00);

    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
    };
    const Case cases[] = {
        {"position still saved", {0x05, 0x10, 0x00}, false},
        {"seventeen pushes", pushes17, false},
        {"sixteen pushes and pops", pushPop16, true},
        {"pop on empty stack", {0x06, 0x00}, false},
        {"subshape", {0x07, 0x41, 0x00}, false},
        {"unassigned 15", {0x0F, 0x00}, false},
        {"no end byte", {0x10}, false},
        {"divide by zero", {0x03, 0x00, 0x00}, false},
        {"missing scale operand", {0x04}, false},
        {"factor below 1e-6", {0x03, 0xFF, 0x03, 0xFF, 0x03, 0x10, 0x00}, false},
        {"factor just above 1e-6", {0x03, 0xFA, 0x03, 0xFA, 0x03, 0x0F, 0x10, 0x00}, true},
        {"factor above 1e6", {0x04, 0xFF, 0x04, 0xFF, 0x04, 0x10, 0x00}, false},
        {"beyond 1,000,000 units", runaway, false},
        {"cut displacement", {0x08, 0x01}, false},
        {"cut displacement list", {0x09, 0x01, 0x01, 0x02}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes).ok, c.ok) << c.what;

    // Arcs obey the position limit on every chord: a quarter of a huge radius stays inside, a full circle of it
    // leaves.
    EXPECT_TRUE(decode({0x04, 0xFF, 0x04, 0x0F, 0x0A, 0xFF, 0x01, 0x00}).ok);
    EXPECT_FALSE(decode({0x04, 0xFF, 0x04, 0x0F, 0x0A, 0xFF, 0x00, 0x00}).ok);

    Glyph g;
    Font empty;
    EXPECT_FALSE(empty.glyph(0x41, g));
}

TEST(ShxGlyph, StrokeLimit) {
    // Strokes are counted before every move: 16,385 fit, the 16,386th move fails, chords included.
    const auto zigzag = [](std::size_t n) {
        Bytes b;
        for (std::size_t i = 0; i < n; ++i) b.push_back(i % 2 == 0 ? 0x14 : 0x1C);
        b.push_back(0x00);
        return b;
    };
    const Decoded most = decode(zigzag(16385));
    ASSERT_TRUE(most.ok);
    EXPECT_EQ(most.glyph.strokes.size(), 16385u);
    EXPECT_FALSE(decode(zigzag(16386)).ok);

    Bytes circles;
    for (int i = 0; i < 113; ++i) circles.insert(circles.end(), {0x0A, 0x01, 0x00});  // 113 x 144 chords
    circles.push_back(0x00);
    EXPECT_TRUE(decode(circles).ok);
    circles.insert(circles.end() - 1, {0x0A, 0x01, 0x00});
    EXPECT_FALSE(decode(circles).ok);
}

}  // namespace
}  // namespace ov::shx::vector_text
