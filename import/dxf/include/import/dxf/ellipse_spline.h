#pragma once
// An elliptical arc as an exact rational quadratic spline: at most four segments of at most a quarter turn
// each, the middle control point of a segment on its bisecting direction at 1 / cos(half sweep) of the
// radius vector, with that cosine as its weight.

#include <optional>
#include <string>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov::dwg_native {

struct Ellipse2D {
    Vec2 center;
    Vec2 majorAxis;               // centre to the end of the major axis
    double ratio = 1.0;           // minor / major radius
    double startParameter = 0.0;  // eccentric anomaly, radians
    double endParameter = 0.0;
    double normalZ = 1.0;  // extrusion z: its sign sets the direction of the minor axis
};

struct EllipseSplineResult {
    std::optional<SplineData> spline;  // present exactly on success
    std::string error;                 // empty on success, else one of the codes below
    bool closed = false;               // the full ellipse
};

// The same arc with its longer axis as the major one: a ratio above 1 (written by some programs) swaps the
// axes, the minor axis becoming the major, and shifts both parameters back by a quarter turn so that every
// parameter names the same point. Any other ellipse comes back unchanged.
Ellipse2D withLongerMajorAxis(const Ellipse2D& ellipse);

// The arc runs counter-clockwise from start to end (seen along the extrusion). Errors, in the order they are
// tested: "nonfinite_ellipse_field", "invalid_ellipse_axis_or_ratio", "ellipse_sweep_out_of_bounds",
// "degenerate_ellipse_sweep", "nonpositive_rational_weight", "invalid_rational_spline_control_net". Never
// throws for bad input.
EllipseSplineResult ellipseAsExactSpline(const Ellipse2D& ellipse);

}  // namespace ov::dwg_native
