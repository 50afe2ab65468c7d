// Built with floating-point contraction off: the vector batch kernels reproduce these roundings bit
// for bit, which a fused multiply-add would break.
#include "core/geometry/cubic_polynomial.h"

#include <cmath>

namespace ov::math {

namespace {

double horner(double t, double c0, double c1, double c2, double c3) {
    double v = t * c3;
    v = v + c2;
    v = t * v;
    v = v + c1;
    v = t * v;
    return v + c0;
}

}  // namespace

Vec2 CubicPolynomial2D::evaluate(double t) const {
    // The ends are returned as stored, because the rounded sum of the coefficients at t = 1 can
    // differ from the end in its last bits and leave neighbouring pieces not quite joined.
    if (t == 0.0) return c0;
    if (t == 1.0) return end;
    return {horner(t, c0.x, c1.x, c2.x, c3.x), horner(t, c0.y, c1.y, c2.y, c3.y)};
}

Vec2 CubicPolynomial2D::derivative(double t) const {
    // Evaluates (3 * c3 * t + 2 * c2) * t + c1; doubling by addition is exact.
    const double t3 = 3.0 * t;
    return {(t3 * c3.x + (c2.x + c2.x)) * t + c1.x, (t3 * c3.y + (c2.y + c2.y)) * t + c1.y};
}

Vec2 CubicPolynomial2D::secondDerivative(double t) const {
    const double t6 = 6.0 * t;
    return {c3.x * t6 + (c2.x + c2.x), c3.y * t6 + (c2.y + c2.y)};
}

Vec2 CubicPolynomial2D::thirdDerivative() const { return {6.0 * c3.x, 6.0 * c3.y}; }

bool CubicPolynomial2D::finite() const {
    // The end is checked too, since the sum that forms it can overflow although the four
    // coefficients are finite.
    return isFinite(c0) && isFinite(c1) && isFinite(c2) && isFinite(c3) && isFinite(end);
}

CubicPolynomial2D cubicFromCoefficients(Vec2 c0, Vec2 c1, Vec2 c2, Vec2 c3) {
    return {c0, c1, c2, c3, ((c3 + c2) + c1) + c0};
}

CubicPolynomial2D cubicFromTaylorJet(Vec2 p, Vec2 d1, Vec2 d2, Vec2 d3) {
    // Taylor terms: the second derivative is divided by 2! and the third by 3!.
    const Vec2 c2 = d2 * 0.5;
    const Vec2 c3 = d3 * 0.16666666666666666;
    return {p, d1, c2, c3, ((c2 + c3) + d1) + p};
}

CubicPolynomial2D cubicFromBezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3) {
    const Vec2 c1 = 3.0 * (p1 - p0);
    const Vec2 c2 = 3.0 * (((-2.0) * p1 + p0) + p2);
    const Vec2 c3 = ((3.0 * p1 - p0) + (-3.0) * p2) + p3;
    // The end is p3 itself, not the sum of the coefficients, so it carries no rounding.
    return {p0, c1, c2, c3, p3};
}

CubicPolynomial2D cubicFromHermite(Vec2 p0, Vec2 p1, Vec2 t0, Vec2 t1) {
    // Solved from value p1 and derivative t1 at t = 1, with p0 and t0 already fixed as c0 and c1.
    const Vec2 c2 = (3.0 * (p1 - p0) - 2.0 * t0) - t1;
    const Vec2 c3 = t1 + (((p0 - p1) + (p0 - p1)) + t0);
    return {p0, t0, c2, c3, p1};
}

}  // namespace ov::math
