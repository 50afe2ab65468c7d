#pragma once
// Lattice rounding: every stored coordinate is a multiple of a step, nearest with ties to even. The
// quotient value / step and the product index * step are formed in x87 extended precision (64-bit
// significand), so all builds place a value on the same lattice point.

#include <cstdint>
#include <optional>

#include "core/geometry/types.h"

namespace ov::orvaround {

// The coordinate grid of the geometry store.
inline constexpr double kCoordinateStep = 1e-6;
// The largest coordinate magnitude a drawing holds: the limit of splines, point files and the views' fit.
// Beyond it a point falls off the lattice's working range and the view cannot show it beside the origin.
inline constexpr double kCoordinateLimit = 1e12;

// Whether both coordinates are finite and within kCoordinateLimit.
inline bool withinDrawing(Vec2 p) {
    return isFinite(p) && p.x >= -kCoordinateLimit && p.x <= kCoordinateLimit && p.y >= -kCoordinateLimit &&
           p.y <= kCoordinateLimit;
}

// Nearest lattice index of value; empty when value or step is not finite, step <= 0, or the index
// does not fit a signed 64-bit integer.
std::optional<std::int64_t> nearestCell(double value, double step);

// value snapped to the nearest multiple of step (+0.0 for index 0); value unchanged when it has no
// index or when the multiple is not representable as a finite double.
double canonical(double value, double step);
// The same, always through x87 extended arithmetic: the reference canonical must match bit for bit.
double canonicalExtended(double value, double step);

// value wrapped into [-period/2, period/2], snapped to step and wrapped again; value unchanged when an
// argument is not finite or step or period is not positive.
double periodicNearest(double value, double step, double period);

// True when both values have an index and the indices are equal.
bool sameCell(double a, double b, double step);

// Both coordinates snapped to the 1e-6 coordinate grid.
Vec2 point(Vec2 p);

}  // namespace ov::orvaround
