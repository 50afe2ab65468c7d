/*
 * Finds the snap lattice point nearest to a pointer position, on a rectangular or a polar grid.
 * Both searches work alike: the pointer is turned into lattice coordinates, rounded to a starting
 * cell, and that cell and its neighbours are compared by squared distance in world space. Only the
 * winner is put on the coordinate grid, and input that cannot be used gives a default result with
 * found false. The document-level function at the end checks the switches and picks the lattice.
 */
#include "core/interaction/grid_snap.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "core/document/document.h"
#include "core/geometry/orvaround.h"

namespace ov {

namespace {

// Neighbour offsets in visiting order; among cells at equal distance the first visited wins.
constexpr int kOffsets[3] = {0, -1, +1};

std::optional<std::int64_t> offsetIndex(std::int64_t index, int delta) {
    // Signed overflow is undefined behaviour, so both ends of the index range are refused before
    // the addition.
    if (delta < 0 && index == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    if (delta > 0 && index == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return index + delta;
}

struct LatticeStep {
    std::int64_t index;
    double value;  // index * step, rounded once to double from extended precision
};

// The neighbour index0 + delta with its lattice value; empty when either cannot be represented.
std::optional<LatticeStep> neighbour(std::int64_t index0, int delta, double step) {
    const std::optional<std::int64_t> index = offsetIndex(index0, delta);
    if (!index) return std::nullopt;
    // Where long double is wider than double, an index above 2^53 is not rounded before it is
    // multiplied.
    const double value = static_cast<double>(static_cast<long double>(*index) * static_cast<long double>(step));
    if (!std::isfinite(value)) return std::nullopt;
    return LatticeStep{*index, value};
}

double squaredDistance(Vec2 a, Vec2 b) {
    const Vec2 d = a - b;
    return d.x * d.x + d.y * d.y;
}

}  // namespace

// The axes are used as given, so they should be unit length and perpendicular: only then is each
// dot product a distance along its axis.
GridTopologyPoint nearestGridTopologyPoint(Vec2 p, const GridTopologyBasis& basis) {
    if (!isFinite(p) || !isFinite(basis.origin) || !isFinite(basis.axisU) || !isFinite(basis.axisV) ||
        !std::isfinite(basis.spacing) || !(basis.spacing > 0.0))
        return {};
    const Vec2 d = p - basis.origin;
    const std::optional<std::int64_t> i0 = orvaround::nearestCell(dot(d, basis.axisU), basis.spacing);
    const std::optional<std::int64_t> j0 = orvaround::nearestCell(dot(d, basis.axisV), basis.spacing);
    if (!i0 || !j0) return {};

    GridTopologyPoint best;
    double bestD2 = std::numeric_limits<double>::infinity();
    for (const int di : kOffsets) {
        const std::optional<LatticeStep> i = neighbour(*i0, di, basis.spacing);
        if (!i) continue;
        for (const int dj : kOffsets) {
            const std::optional<LatticeStep> j = neighbour(*j0, dj, basis.spacing);
            if (!j) continue;
            const Vec2 pt = basis.origin + basis.axisU * i->value + basis.axisV * j->value;
            if (!isFinite(pt)) continue;
            const double d2 = squaredDistance(pt, p);
            // The strict comparison keeps the earlier candidate on a tie, so the starting cell
            // beats its neighbours. A squared distance that overflowed to infinity never wins.
            if (!std::isfinite(d2) || !(d2 < bestD2)) continue;
            bestD2 = d2;
            best = {GridTopologyKind::Rectangular, i->index, j->index, i->value, j->value, pt, basis.spacing, true};
        }
    }
    if (!best.found) return {};
    // Rounding waits until the search is over so that it cannot sway the comparison; u and v keep
    // their unrounded lattice values.
    best.point = orvaround::point(best.point);
    return best;
}

GridTopologyPoint nearestGridTopologyPoint(Vec2 p, Vec2 origin, double rotation, double spacing) {
    if (!std::isfinite(rotation)) return {};
    const double c = std::cos(rotation), s = std::sin(rotation);
    return nearestGridTopologyPoint(p, GridTopologyBasis{origin, {c, s}, {-s, c}, spacing});
}

GridTopologyPoint nearestPolarGridTopologyPoint(Vec2 p, Vec2 centre, double rotation, double radialSpacing,
                                                double stepDegrees) {
    if (!isFinite(p) || !isFinite(centre) || !std::isfinite(rotation) || !std::isfinite(radialSpacing) ||
        !std::isfinite(stepDegrees) || !(radialSpacing > 0.0) || !(stepDegrees > 0.0) || !(stepDegrees <= 180.0))
        return {};
    const Vec2 d = p - centre;
    const double r = std::hypot(d.x, d.y);
    const double step = stepDegrees * std::numbers::pi / 180.0;
    // The hypotenuse of finite parts can still overflow, and a tiny positive stepDegrees can
    // underflow to a zero step.
    if (!std::isfinite(r) || !(step > 0.0)) return {};
    const std::optional<std::int64_t> ring0 = orvaround::nearestCell(r, radialSpacing);
    if (!ring0 || *ring0 < 0) return {};
    // At the centre itself the direction is meaningless; any spoke will do.
    const double angle = r <= 1e-18 ? 0.0 : std::atan2(d.y, d.x) - rotation;
    // The angle is not wrapped, so pointers below the rotation direction can give negative spokes.
    // Adding the rotation back later restores the world direction.
    const std::optional<std::int64_t> spoke0 = orvaround::nearestCell(angle, step);
    if (!spoke0) return {};

    GridTopologyPoint best;
    double bestD2 = std::numeric_limits<double>::infinity();
    for (const int dk : kOffsets) {
        const std::optional<LatticeStep> ring = neighbour(*ring0, dk, radialSpacing);
        // From ring 0 the offset -1 would give a negative radius, which lands on the opposite side
        // of the centre. From ring 3 with spacing 10, the radii tried are 30, 20 and 40.
        if (!ring || ring->index < 0) continue;
        for (const int ds : kOffsets) {
            std::optional<LatticeStep> spoke = neighbour(*spoke0, ds, step);
            if (!spoke) continue;
            Vec2 pt = centre;
            if (ring->index == 0) {
                // Every spoke meets at ring 0, so index and angle are zeroed to give one answer
                // for the centre; the repeats tie and are dropped.
                spoke = LatticeStep{0, 0.0};  // the centre has no direction
            } else {
                const double theta = rotation + spoke->value;
                pt = {centre.x + ring->value * std::cos(theta), centre.y + ring->value * std::sin(theta)};
                if (!isFinite(pt)) continue;
            }
            const double d2 = squaredDistance(pt, p);
            if (!std::isfinite(d2) || !(d2 < bestD2)) continue;
            bestD2 = d2;
            best = {GridTopologyKind::Polar, ring->index, spoke->index, ring->value, spoke->value, pt,
                    radialSpacing,           true};
        }
    }
    if (!best.found) return {};
    best.point = orvaround::point(best.point);
    return best;
}

}  // namespace ov

namespace ov {

GridTopologyPoint resolveGridTopologySnap(const Document& doc, Vec2 p, std::optional<Vec2> polarCentre) {
    if (!doc.snapMaster || !doc.gridSnap) return {};
    const WorkingPlaneState& plane = doc.workingPlane;
    // Polar mode reuses the snap spacing as the ring distance. The increment is passed in degrees,
    // the plane's rotation in radians.
    if (doc.polar)
        return nearestPolarGridTopologyPoint(p, polarCentre.value_or(plane.origin), plane.rotation, doc.snapSpacing,
                                             doc.polarIncrement);
    return nearestGridTopologyPoint(p, plane.origin, plane.rotation, doc.snapSpacing);
}

}  // namespace ov
