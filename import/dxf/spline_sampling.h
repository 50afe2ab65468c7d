#pragma once
// The one sampling of raw record splines, shared by the SPLINE reader and hatch spline edges.

#include <vector>

#include "core/geometry/types.h"

namespace ov {

// Degrees above 256 are refused, as the exact spline check refuses them.
inline constexpr int kMaxRecordSplineDegree = 256;

// Samples a spline of degree p (1..256) with n >= p + 1 control points: weights that do not number n become
// all 1, a knot vector that does not number n + p + 1 becomes uniformClampedKnots. Knots that are not finite
// and non-decreasing, or whose domain [knots[p], knots[n]] is empty, are refused (false, nothing appended).
// Otherwise appends s + 1 points with s = clamp(24 n, 96, 2048), further capped so that s p^2 stays within
// about 16 million basis products, and returns true.
bool sampleRecordSpline(const std::vector<Vec2>& controlPoints, std::vector<double> weights, std::vector<double> knots,
                        int p, std::vector<Vec2>& out);

}  // namespace ov
