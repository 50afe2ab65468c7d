/*
 * Maps points to a packed lattice index plus a residual, and back. The forward step wraps each
 * coordinate into the box's period, rounds it to the nearest lattice step and keeps what is left
 * as the residual. The inverse step rebuilds the same lattice point and adds the residual, so
 * points outside the box return to their own place.
 */
#include "core/geometry/manifold_projection.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

// The highest index per axis, 2^24 - 1 for x and 2^23 - 1 for y, so that a packed code fits in 47
// bits.
constexpr double kStepsX = 16777215.0;
constexpr double kStepsY = 8388607.0;
constexpr double kTwo52 = 4503599627370496.0;

// Position inside the period, in [0, 1).
double fraction(double u) {
    if (std::fabs(u) >= kTwo52) return 0.0;  // no fractional bits left
    double f = u - std::floor(u);
    // A tiny negative u such as -1e-20 rounds to exactly 1 after the subtraction; it wraps to 0 to
    // keep the range half open.
    if (f >= 1.0) f = 0.0;
    if (f < 0.0) f += 1.0;
    return f;
}

std::uint64_t latticeIndex(double a, double steps) {
    return static_cast<std::uint64_t>(std::clamp(std::round(a), 0.0, steps));
}

}  // namespace

ManifoldProjection2D::ManifoldProjection2D(const Aabb2& box)
    : origin{box.minX, box.minY}, corner{box.maxX, box.maxY}, size{corner - origin} {
    valid = box.minX <= box.maxX && box.minY <= box.maxY && std::isfinite(size.x) && std::isfinite(size.y) &&
            size.x > 0 && size.y > 0;
    inverseSize = valid ? Vec2{1.0 / size.x, 1.0 / size.y} : Vec2{0, 0};
}

ManifoldPoint2 ManifoldProjection2D::forwardProject(Vec2 p) const {
    if (!valid || !isFinite(p)) return {};
    const double ax = fraction((p.x - origin.x) * inverseSize.x) * kStepsX;
    const double ay = fraction((p.y - origin.y) * inverseSize.y) * kStepsY;
    const std::uint64_t qx = latticeIndex(ax, kStepsX);
    const std::uint64_t qy = latticeIndex(ay, kStepsY);
    const Vec2 lattice{(static_cast<double>(qx) / kStepsX) * size.x + origin.x,
                       (static_cast<double>(qy) / kStepsY) * size.y + origin.y};
    // The residual is taken from the unwrapped point: in a box from 0 to 10, x = 10 gets index 0
    // and residual 10.
    return {(qy << 24) | qx, p - lattice};
}

void ManifoldProjection2D::forwardProject(std::span<const Vec2> points, std::span<ManifoldPoint2> outputs) const {
    const std::size_t n = std::min(points.size(), outputs.size());
    for (std::size_t i = 0; i < n; ++i) outputs[i] = forwardProject(points[i]);
}

Vec2 ManifoldProjection2D::inverseProject(const ManifoldPoint2& q) const {
    if (!valid) return q.residual;
    const double qx = static_cast<double>(q.code & 0xFFFFFFu);
    const double qy = static_cast<double>((q.code >> 24) & 0x7FFFFFu);
    return {(qx / kStepsX) * size.x + origin.x + q.residual.x, (qy / kStepsY) * size.y + origin.y + q.residual.y};
}

void ManifoldProjection2D::inverseProject(std::span<const ManifoldPoint2> points, std::span<Vec2> outputs) const {
    const std::size_t n = std::min(points.size(), outputs.size());
    for (std::size_t i = 0; i < n; ++i) outputs[i] = inverseProject(points[i]);
}

}  // namespace ov
