#pragma once
// One planar cubic curve piece in power form, with the value at t = 1 kept exactly.

#include "core/geometry/types.h"

namespace ov::math {

// P(t) = c0 + c1 t + c2 t^2 + c3 t^3. `end` is P(1) as the constructor meant it, so chains of pieces
// join without the rounding of c0 + c1 + c2 + c3.
struct CubicPolynomial2D {
    Vec2 c0;
    Vec2 c1;
    Vec2 c2;
    Vec2 c3;
    Vec2 end;

    // c0 at t == 0 and `end` at t == 1 exactly; Horner's rule elsewhere (NaN gives NaN).
    Vec2 evaluate(double t) const;
    Vec2 derivative(double t) const;
    Vec2 secondDerivative(double t) const;
    Vec2 thirdDerivative() const;
    // All ten coordinates finite.
    bool finite() const;
};

CubicPolynomial2D cubicFromCoefficients(Vec2 c0, Vec2 c1, Vec2 c2, Vec2 c3);
// Value and first three derivatives at t = 0.
CubicPolynomial2D cubicFromTaylorJet(Vec2 p, Vec2 d1, Vec2 d2, Vec2 d3);
// Cubic Bezier control points; ends exactly at p3.
CubicPolynomial2D cubicFromBezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3);
// End points, then the tangents at them; ends exactly at p1.
CubicPolynomial2D cubicFromHermite(Vec2 p0, Vec2 p1, Vec2 t0, Vec2 t1);

}  // namespace ov::math
