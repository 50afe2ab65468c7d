/*
 * Turns corners, lengths and sample counts into ordered point lists for rectangles, circles, arcs
 * and scalloped boxes. Both rectangle builders reduce the plane to two unit axes and share one
 * corner walk, so their corner order is the same. The arc builder finds the circle through its
 * three points, picks the turning direction and then samples. The cloud builder sorts its corners
 * and adds up the scallops before the edge helper appends to one shared list, because that sum
 * bounds the memory used. Range checks are written negated, as in !(x > limit), so that NaN is
 * refused too.
 */
#include "shape_builders.h"

#include <algorithm>
#include <cmath>

namespace ov::draw {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFiveDegrees = 0.08726646259971647;
// A cloud over a huge box with a short arc would otherwise ask for billions of points.
constexpr double kMaxCloudPoints = 1048576.0;

struct PlaneAxes {
    Vec2 u;
    Vec2 v;
};

PlaneAxes axesOf(const WorkingPlaneState& plane) {
    const double c = std::cos(plane.rotation), s = std::sin(plane.rotation);
    return {{c, s}, {-s, c}};
}

// Signed lengths pick the quadrant: corner (0,0), w 4, h -3 on an unrotated plane gives (0,0),
// (4,0), (4,-3), (0,-3). Index 2 is the corner diagonal to the first, which rectangleStep relies
// on.
std::vector<Vec2> cornersAlong(Vec2 corner, double w, double h, const PlaneAxes& a) {
    return {corner, corner + a.u * w, corner + a.u * w + a.v * h, corner + a.v * h};
}

double normAngle(double a) {
    // fmod keeps the sign of its argument, so a negative remainder needs one more turn: -π/2
    // becomes 3π/2.
    double r = std::fmod(a, kTwoPi);
    if (r < 0) r += kTwoPi;
    return r;
}

// Quadratic scallops bulging outward along one edge; each scallop's end point is left to the next.
double scallopCount(Vec2 a, Vec2 b, double arcLength) {
    // Rounding up keeps each chord at or below arcLength: an edge of 120 with arc length 50 gives
    // 3 scallops of chord 40. The result stays a double so the caller can test a huge total before
    // it is cast to an integer.
    return std::max(1.0, std::ceil(length(b - a) / std::max(arcLength, 1e-9)));
}

int pointsPerScallop(int segmentsPerArc) { return std::clamp(segmentsPerArc, 3, 24); }

void appendScallopedEdge(std::vector<Vec2>& out, Vec2 a, Vec2 b, Vec2 outward, double arcLength, int segmentsPerArc) {
    const double len = length(b - a);
    if (len <= 1e-12) return;
    const auto count = static_cast<std::uint64_t>(scallopCount(a, b, arcLength));
    const int perScallop = pointsPerScallop(segmentsPerArc);
    const Vec2 step = (b - a) * (1.0 / static_cast<double>(count));
    const double h = 0.34 * length(step);
    const double nLen = length(outward);
    const Vec2 n = nLen <= 1e-15 ? Vec2{} : outward * (1.0 / nLen);
    for (std::uint64_t i = 0; i < count; ++i) {
        const Vec2 p0 = a + step * static_cast<double>(i);
        const Vec2 p1 = a + step * static_cast<double>(i + 1);
        // A quadratic curve peaks halfway to its control point, so an offset of 2h gives a bulge
        // of h: chord 40 peaks at 13.6.
        const Vec2 q = (p0 + p1) * 0.5 + n * (2.0 * h);
        for (int j = 0; j < perScallop; ++j) {
            const double t = static_cast<double>(j) / perScallop;
            const Vec2 p = p0 * ((1 - t) * (1 - t)) + q * (2 * t * (1 - t)) + p1 * (t * t);
            if (!out.empty() && length(p - out.back()) <= 1e-12) continue;
            out.push_back(p);
        }
    }
}

}  // namespace

std::optional<std::vector<Vec2>> rectangleCorners(Vec2 first, Vec2 opposite, const WorkingPlaneState& plane,
                                                  double tolerance) {
    const PlaneAxes a = axesOf(plane);
    const Vec2 d = opposite - first;
    // Projection on the axes gives signed sides, so the opposite corner may lie in any direction
    // from the first.
    const double w = dot(d, a.u), h = dot(d, a.v);
    if (!(std::fabs(w) > tolerance) || !(std::fabs(h) > tolerance)) return std::nullopt;
    return cornersAlong(first, w, h, a);
}

std::optional<std::vector<Vec2>> rectangleByDimensions(Vec2 corner, double width, double height,
                                                       const WorkingPlaneState& plane, double tolerance) {
    if (!isFinite(corner) || !std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
    if (!(std::fabs(width) > tolerance) || !(std::fabs(height) > tolerance)) return std::nullopt;
    return cornersAlong(corner, width, height, axesOf(plane));
}

std::optional<std::vector<Vec2>> circleCurve(Vec2 centre, double radius, std::uint64_t segments) {
    if (!isFinite(centre) || !std::isfinite(radius) || !(radius > 1e-12)) return std::nullopt;
    const std::uint64_t n = std::clamp<std::uint64_t>(segments, 16, 4096);
    std::vector<Vec2> out;
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double phi = static_cast<double>(i) * kTwoPi / static_cast<double>(n);
        out.push_back(centre + Vec2{std::cos(phi), std::sin(phi)} * radius);
    }
    return out;
}

std::optional<std::vector<Vec2>> arc3PointCurve(Vec2 s, Vec2 t, Vec2 e, std::uint64_t limit) {
    // Four times the signed area of the triangle s, t, e, and the divisor of the centre formula
    // below; it nears zero as the points become collinear.
    const double d = 2.0 * (s.x * (t.y - e.y) + t.x * (e.y - s.y) + e.x * (s.y - t.y));
    if (!std::isfinite(d)) return std::nullopt;
    // The collinearity limit grows with the square of the longest side, as the area does; the
    // floor of 1.0 keeps it from vanishing for tiny triangles.
    const double k = std::max({length(s - e), length(t - e), length(s - t), 1.0});
    if (std::fabs(d) <= 1e-12 * k * k) return std::nullopt;
    const double s2 = dot(s, s), t2 = dot(t, t), e2 = dot(e, e);
    const Vec2 c{(s2 * (t.y - e.y) + t2 * (e.y - s.y) + e2 * (s.y - t.y)) / d,
                 (t2 * (s.x - e.x) + s2 * (e.x - t.x) + e2 * (t.x - s.x)) / d};
    const double r = length(s - c);
    if (!std::isfinite(r) || !(r > 1e-12)) return std::nullopt;
    const double aS = normAngle(std::atan2(s.y - c.y, s.x - c.x));
    const double aT = normAngle(std::atan2(t.y - c.y, t.x - c.x));
    const double aE = normAngle(std::atan2(e.y - c.y, e.x - c.x));
    const double ccw = normAngle(aE - aS);
    const double toMid = normAngle(aT - aS);
    // Counter-clockwise is kept if it meets the middle point before the end. With s at 0°, t at
    // 300° and e at 90°, ccw is 90° but toMid is 300°, so the sweep becomes -270°.
    const double sweep = ccw + 1e-10 >= toMid ? ccw : -normAngle(aS - aE);
    if (std::fabs(sweep) <= 1e-12) return std::nullopt;
    std::uint64_t n = 4;
    if (limit > 4) {
        // A sweep of 182° needs 36.4 steps of five degrees, so 37 segments and 38 points.
        const double wanted = std::ceil(std::fabs(sweep) / kFiveDegrees);
        n = std::min<std::uint64_t>(std::max<std::uint64_t>(static_cast<std::uint64_t>(wanted), 4), limit);
    }
    std::vector<Vec2> out;
    out.reserve(n + 1);
    for (std::uint64_t i = 0; i <= n; ++i) {
        const double a = aS + sweep * static_cast<double>(i) / static_cast<double>(n);
        out.push_back(c + Vec2{std::cos(a), std::sin(a)} * r);
    }
    // Sampling through cos and sin leaves rounding errors, so both ends are overwritten with the
    // exact input points.
    out.front() = s;
    out.back() = e;
    return out;
}

std::vector<Vec2> revisionCloudRectangle(Vec2 corner, Vec2 opposite, double arcLength, int segmentsPerArc) {
    const double minX = std::min(corner.x, opposite.x), maxX = std::max(corner.x, opposite.x);
    const double minY = std::min(corner.y, opposite.y), maxY = std::max(corner.y, opposite.y);
    if (!(maxX - minX > 1e-9) || !(maxY - minY > 1e-9) || !std::isfinite(arcLength) || !(arcLength > 0)) return {};
    // Opposite edges have equal length, so two counts suffice. A 120 by 80 box with arc length 50
    // has 2·3 + 2·2 = 10 scallops, or 60 points at 6 per scallop.
    const double scallops = 2.0 * scallopCount({minX, minY}, {maxX, minY}, arcLength) +
                            2.0 * scallopCount({maxX, minY}, {maxX, maxY}, arcLength);
    if (!(scallops * pointsPerScallop(segmentsPerArc) <= kMaxCloudPoints)) return {};
    std::vector<Vec2> out;
    // Each edge starts where the previous one ended and leaves its own end point out, so corners
    // are not doubled and the last edge stops short of the first point.
    appendScallopedEdge(out, {minX, minY}, {maxX, minY}, {0, -1}, arcLength, segmentsPerArc);
    appendScallopedEdge(out, {maxX, minY}, {maxX, maxY}, {1, 0}, arcLength, segmentsPerArc);
    appendScallopedEdge(out, {maxX, maxY}, {minX, maxY}, {0, 1}, arcLength, segmentsPerArc);
    appendScallopedEdge(out, {minX, maxY}, {minX, minY}, {-1, 0}, arcLength, segmentsPerArc);
    return out;
}

}  // namespace ov::draw
