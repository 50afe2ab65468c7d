#pragma once
// Geometry value types shared by every subsystem; all are plain values passed by value.

#include <array>
#include <cmath>
#include <limits>

namespace ov {

struct Vec2 {
    double x = 0.0;
    double y = 0.0;

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
    friend constexpr Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
    friend constexpr Vec2 operator*(double s, Vec2 a) { return {a.x * s, a.y * s}; }
    friend constexpr bool operator==(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }
};

constexpr double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
constexpr double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline double length(Vec2 a) { return std::hypot(a.x, a.y); }
inline bool isFinite(Vec2 a) { return std::isfinite(a.x) && std::isfinite(a.y); }

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend constexpr bool operator==(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

// Axis-aligned box. Empty when a minimum exceeds its maximum; the default box is the empty one that any
// expansion replaces. Touching edges count as intersecting.
struct Aabb2 {
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();

    bool empty() const { return !(minX <= maxX && minY <= maxY); }
    // A NaN coordinate poisons the box (it then reads as empty), so broken geometry is never indexed as
    // if it were smaller than it is.
    void expand(Vec2 p) {
        if (std::isnan(p.x) || std::isnan(p.y)) {
            minX = minY = maxX = maxY = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        minX = p.x < minX ? p.x : minX;
        minY = p.y < minY ? p.y : minY;
        maxX = p.x > maxX ? p.x : maxX;
        maxY = p.y > maxY ? p.y : maxY;
    }
    void expand(const Aabb2& b) {
        if (b.empty()) return;
        expand(Vec2{b.minX, b.minY});
        expand(Vec2{b.maxX, b.maxY});
    }
    bool intersects(const Aabb2& b) const {
        return !empty() && !b.empty() && maxX >= b.minX && minX <= b.maxX && maxY >= b.minY && minY <= b.maxY;
    }
    friend constexpr bool operator==(const Aabb2& a, const Aabb2& b) {
        return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
    }
};

// Row-major 3x3 matrix of a 2D homogeneous transform: (x, y) maps to
// (m[0][0]x + m[0][1]y + m[0][2], m[1][0]x + m[1][1]y + m[1][2]); the last row is 0 0 1.
struct Mat3 {
    std::array<std::array<double, 3>, 3> m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

    static constexpr Mat3 identity() { return {}; }
    static constexpr Mat3 translation(double dx, double dy) {
        Mat3 r;
        r.m[0][2] = dx;
        r.m[1][2] = dy;
        return r;
    }
    static constexpr Mat3 scaling(double sx, double sy) {
        Mat3 r;
        r.m[0][0] = sx;
        r.m[1][1] = sy;
        return r;
    }
    static Mat3 rotation(double radians) {
        Mat3 r;
        const double c = std::cos(radians), s = std::sin(radians);
        r.m[0][0] = c;
        r.m[0][1] = -s;
        r.m[1][0] = s;
        r.m[1][1] = c;
        return r;
    }
    constexpr Vec2 apply(Vec2 p) const {
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2], m[1][0] * p.x + m[1][1] * p.y + m[1][2]};
    }
    // The linear part only (for directions).
    constexpr Vec2 applyLinear(Vec2 v) const { return {m[0][0] * v.x + m[0][1] * v.y, m[1][0] * v.x + m[1][1] * v.y}; }
    friend constexpr Mat3 operator*(const Mat3& a, const Mat3& b) {
        Mat3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        return r;
    }
};

// 2D affine map stored as the images of the origin and of the two unit axes.
struct AffineFunction2D {
    Vec2 origin{0, 0};
    Vec2 xAxis{1, 0};
    Vec2 yAxis{0, 1};

    constexpr Vec2 apply(Vec2 p) const { return origin + xAxis * p.x + yAxis * p.y; }
    constexpr Vec2 applyLinear(Vec2 v) const { return xAxis * v.x + yAxis * v.y; }
    friend constexpr bool operator==(const AffineFunction2D& a, const AffineFunction2D& b) {
        return a.origin == b.origin && a.xAxis == b.xAxis && a.yAxis == b.yAxis;
    }
};

inline bool isFinite(const AffineFunction2D& f) { return isFinite(f.origin) && isFinite(f.xAxis) && isFinite(f.yAxis); }

// The map that applies g first, then f.
constexpr AffineFunction2D compose(const AffineFunction2D& f, const AffineFunction2D& g) {
    return {f.origin + f.xAxis * g.origin.x + f.yAxis * g.origin.y, f.xAxis * g.xAxis.x + f.yAxis * g.xAxis.y,
            f.xAxis * g.yAxis.x + f.yAxis * g.yAxis.y};
}

// Row-major 4x4 matrix: the source transform of imported block components and instances.
struct Transform4d {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    friend constexpr bool operator==(const Transform4d& a, const Transform4d& b) { return a.m == b.m; }
};

}  // namespace ov
