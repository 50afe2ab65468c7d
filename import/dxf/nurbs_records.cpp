/*
 * Turns the control points, weights and knots of a spline record into points along the curve.
 * sampleRecordSpline checks the input and replaces weights or knots whose count does not fit, then
 * steps evenly through the knot domain and has evalNurbs compute each point. Samples are appended
 * to the caller's vector, and rejected input leaves that vector as it was.
 */
#include "import/dxf/nurbs_records.h"

#include <algorithm>
#include <cmath>

#include "core/geometry/nurbs.h"
#include "spline_sampling.h"

namespace ov {

Vec2 evalNurbs(const std::vector<Vec2>& controlPoints, const std::vector<double>& weights,
               const std::vector<double>& knots, int degree, double t) {
    const std::size_t n = controlPoints.size();
    if (n == 0) return {0, 0};
    const std::size_t p = static_cast<std::size_t>(std::max(degree, 1));
    if (p > static_cast<std::size_t>(nurbs::kMaxDegree) || n < p + 1 || knots.size() < n + p + 1) return {0, 0};
    // Span: the last knot <= t among knots[p .. n-1], bounded to that range whatever order the knots are in,
    // so the search always ends.
    std::size_t k = n - 1;
    // From knots[n] on, k stays n - 1, so the end of the domain belongs to the last span; a t
    // before knots[p] gets span p.
    if (t < knots[n]) {
        const auto it = std::upper_bound(knots.begin() + static_cast<std::ptrdiff_t>(p),
                                         knots.begin() + static_cast<std::ptrdiff_t>(n), t);
        const std::size_t at = static_cast<std::size_t>(it - knots.begin());
        k = at > p ? at - 1 : p;
    }
    const nurbs::Homogeneous2 h = nurbs::deBoor(controlPoints, weights, knots, p, k, t);
    // The negated test also catches a NaN weight, which a plain <= would let through to the
    // division.
    if (!(std::fabs(h.w) > 1e-18)) return {0, 0};
    return {h.x / h.w, h.y / h.w};
}

// With n = 5 and degree 2 this gives 0, 0, 0, 1/3, 2/3, 1, 1, 1.
std::vector<double> uniformClampedKnots(std::size_t n, int degree) {
    const std::size_t p = static_cast<std::size_t>(std::max(degree, 1));
    std::vector<double> knots(n + p + 1, 0.0);
    for (std::size_t i = p + 1; i < n; ++i) knots[i] = static_cast<double>(i - p) / static_cast<double>(n - p);
    for (std::size_t i = std::max(p + 1, n); i <= n + p; ++i) knots[i] = 1.0;
    return knots;
}

bool sampleRecordSpline(const std::vector<Vec2>& ctrl, std::vector<double> weights, std::vector<double> knots,
                        int degree, std::vector<Vec2>& out) {
    const std::size_t n = ctrl.size();
    if (degree < 1 || degree > kMaxRecordSplineDegree) return false;
    const std::size_t p = static_cast<std::size_t>(degree);
    if (n < p + 1) return false;
    if (weights.size() != n) weights.assign(n, 1.0);
    if (knots.size() != n + p + 1) knots = uniformClampedKnots(n, degree);
    for (std::size_t i = 0; i < knots.size(); ++i)
        if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1])) return false;
    const double t0 = knots[p], t1 = knots[n];
    if (!(t0 < t1)) return false;
    const std::size_t cap = std::max<std::size_t>(48, std::size_t{16000000} / (p * p));
    // 10 points give 240 samples, 3 points the minimum 96 and 100 points the maximum 2048; cap
    // lowers this for high degrees.
    const std::size_t s = std::min(std::clamp<std::size_t>(24 * n, 96, 2048), cap);
    out.reserve(out.size() + s + 1);
    for (std::size_t j = 0; j <= s; ++j) {
        const double t = t0 + static_cast<double>(j) / static_cast<double>(s) * (t1 - t0);
        out.push_back(evalNurbs(ctrl, weights, knots, degree, t));
    }
    return true;
}

}  // namespace ov
