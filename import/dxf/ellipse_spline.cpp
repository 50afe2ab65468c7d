/*
 * Converts an ellipse or elliptical arc into a rational quadratic spline that follows it exactly.
 * An ellipse whose ratio exceeds 1 must first have its axes swapped, because the conversion
 * refuses such a ratio. The conversion then checks the fields, reduces the sweep to at most one
 * turn, and builds one to four segments of at most a quarter turn each. A refusal comes back as an
 * error code without a spline.
 */
#include "import/dxf/ellipse_spline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/geometry/nurbs.h"

namespace ov::dwg_native {

namespace {

EllipseSplineResult failure(const char* code) {
    EllipseSplineResult r;
    r.error = code;
    return r;
}

}  // namespace

// Major axis (1, 0) with ratio 2 and an upward normal becomes (0, 2) with ratio 0.5, and
// parameters 0 to pi/2 become -pi/2 to 0. A ratio that is not finite passes through for the
// conversion to refuse.
Ellipse2D withLongerMajorAxis(const Ellipse2D& e) {
    if (!(e.ratio > 1.0) || !std::isfinite(e.ratio)) return e;
    const double sigma = e.normalZ > 0 ? 1.0 : -1.0;
    Ellipse2D out = e;
    // centre + M cos t + m sin t, with m = sigma * perp(M) * ratio, is centre + m cos(t - pi/2) - M sin(t - pi/2),
    // and -M is the minor axis that m as major axis gets at the inverse ratio.
    out.majorAxis = {sigma * -e.majorAxis.y * e.ratio, sigma * e.majorAxis.x * e.ratio};
    out.ratio = 1.0 / e.ratio;
    out.startParameter = e.startParameter - std::numbers::pi / 2;
    out.endParameter = e.endParameter - std::numbers::pi / 2;
    return out;
}

EllipseSplineResult ellipseAsExactSpline(const Ellipse2D& e) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    for (const double v :
         {e.center.x, e.center.y, e.majorAxis.x, e.majorAxis.y, e.ratio, e.startParameter, e.endParameter, e.normalZ})
        if (!std::isfinite(v)) return failure("nonfinite_ellipse_field");
    const double a = std::hypot(e.majorAxis.x, e.majorAxis.y);
    if (!(a > 1e-12 && a <= 1e12) || !(e.ratio > 0 && e.ratio <= 1) || !(std::fabs(e.normalZ) >= 1e-12))
        return failure("invalid_ellipse_axis_or_ratio");
    const double sigma = e.normalZ > 0 ? 1.0 : -1.0;
    const Vec2 minor{sigma * -e.majorAxis.y * e.ratio, sigma * e.majorAxis.x * e.ratio};
    const double d = std::fabs(e.endParameter - e.startParameter);
    if (!std::isfinite(d) || d > 1e8) return failure("ellipse_sweep_out_of_bounds");
    // An end before the start runs on through the full turn: from 3pi/2 to pi/2 the remainder is
    // -pi, so the sweep is pi.
    double sweep = std::fmod(e.endParameter - e.startParameter, kTwoPi);
    if (sweep < 0) sweep += kTwoPi;
    bool closed = false;
    if (std::fabs(sweep) < 1e-12) {
        // A remainder near zero is either a whole turn or no arc at all, and only the unreduced
        // difference tells them apart.
        if (!(d >= 6.283185297179586)) return failure("degenerate_ellipse_sweep");
        closed = true;
        sweep = kTwoPi;
    } else if (!(sweep > 1e-12)) {
        return failure("degenerate_ellipse_sweep");
    }
    const double theta0 = std::remainder(e.startParameter, kTwoPi);
    // The small subtraction keeps rounding from adding a segment: a sweep of pi gives 2, not 3.
    const int segments = std::clamp(static_cast<int>(std::ceil(sweep / (std::numbers::pi / 2) - 1e-12)), 1, 4);
    const double delta = sweep / segments;
    const double w = std::cos(delta / 2);
    if (!(w > 0)) return failure("nonpositive_rational_weight");

    SplineData s;
    s.degree = 2;
    s.closed = closed;
    const std::size_t count = 2 * static_cast<std::size_t>(segments) + 1;
    s.controlPoints.resize(count);
    s.weights.assign(count, 1.0);
    s.knots = {0, 0, 0};
    // Each inner knot is doubled so the curve passes through the joint between two segments. Three
    // segments have 7 control points and 10 knots, which is points plus degree plus 1.
    for (int i = 1; i < segments; ++i) {
        s.knots.push_back(static_cast<double>(i) / segments);
        s.knots.push_back(static_cast<double>(i) / segments);
    }
    s.knots.insert(s.knots.end(), {1, 1, 1});
    // Only the offset from the centre is divided by c. With c = w the point moves out to where the
    // end tangents meet: (1, 1) for the first quarter of a unit circle.
    const auto at = [&](double phi, double c) {
        const Vec2 v = e.majorAxis * std::cos(phi) + minor * std::sin(phi);
        return e.center + Vec2{v.x / c, v.y / c};
    };
    for (int i = 0; i < segments; ++i) {
        const double theta = i * delta + theta0;
        const std::size_t k = 2 * static_cast<std::size_t>(i);
        s.controlPoints[k] = at(theta, 1.0);
        s.controlPoints[k + 1] = at((theta + (theta + delta)) / 2, w);
        s.controlPoints[k + 2] = at(theta + delta, 1.0);
        s.weights[k + 1] = w;
    }
    // Rounding in the sine and cosine could leave a small gap, so the end point is copied from the
    // start.
    if (closed) s.controlPoints.back() = s.controlPoints.front();
    if (!nurbs::valid(s)) return failure("invalid_rational_spline_control_net");
    EllipseSplineResult r;
    r.spline = std::move(s);
    r.closed = closed;
    return r;
}

}  // namespace ov::dwg_native
