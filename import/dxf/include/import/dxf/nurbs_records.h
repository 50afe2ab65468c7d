#pragma once
// Splines as DXF records carry them: control points, weights and knots in plain vectors, taken as read.

#include <cstddef>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

// The rational B-spline point at t (de Boor on the core geometry kernel). Degree below 1 counts as 1. Never
// fails and always ends: no control points, a degree above 256, too few control points or knots for the
// degree give (0, 0); t outside [knots[p], knots[n]] is evaluated on the nearest end span; a weight index
// beyond `weights` reads as 1; a rational denominator not above 1e-18 in magnitude gives (0, 0).
Vec2 evalNurbs(const std::vector<Vec2>& controlPoints, const std::vector<double>& weights,
               const std::vector<double>& knots, int degree, double t);

// n + p + 1 knots (p = max(degree, 1)): p + 1 zeros, evenly spaced interior knots, then ones.
std::vector<double> uniformClampedKnots(std::size_t controlPointCount, int degree);

}  // namespace ov
