/*
 * Checks planar NURBS curves and evaluates them, at one parameter, as an evenly spaced sampling of
 * the whole domain, or four quadratic Bezier points at a time. Points are blended in weighted form
 * (w*x, w*y, w) and divided by the blended weight at the end. sample and sampleCount run the full
 * valid scan and throw when it fails, whereas evaluate tests only sizes, degree and parameter
 * before it finds the knot span and calls deBoor. sample takes a shorter route for chains of conic
 * arcs, whose layout, three control points per arc with the ends shared, is also the one the AVX2
 * functions index.
 */
#include "core/geometry/nurbs.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ov::nurbs {

namespace {

// Bounds coordinates and weights alike, so a weighted coordinate stays within 1e24, far from
// overflow.
constexpr double kMaxMagnitude = 1e12;

bool finiteWithin(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

// The three rational Bernstein weights of each lane: w0 u^2, w1 2 t u, w2 t^2 with u = 1 - t.
struct QuadraticWeights {
    __m256d b0, b1, b2;
};

__attribute__((target("avx2,fma"))) inline QuadraticWeights quadraticWeights(__m256d t, __m256d w0, __m256d w1,
                                                                             __m256d w2) {
    // With unit weights, t = 0.5 gives 0.25, 0.5, 0.25; at t = 0 only b0 remains and at t = 1 only
    // b2.
    const __m256d u = _mm256_sub_pd(_mm256_set1_pd(1.0), t);
    return {_mm256_mul_pd(w0, _mm256_mul_pd(u, u)),
            _mm256_mul_pd(w1, _mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_mul_pd(t, u))),
            _mm256_mul_pd(w2, _mm256_mul_pd(t, t))};
}

// sum of b_k * c_k over the three control coordinates.
__attribute__((target("avx2,fma"))) inline __m256d weightedSum(const QuadraticWeights& b, __m256d c0, __m256d c1,
                                                               __m256d c2) {
    // The two additions are fused with their products and skip a rounding, so the last bits can
    // differ from a plain scalar sum.
    return _mm256_fmadd_pd(b.b2, c2, _mm256_fmadd_pd(b.b1, c1, _mm256_mul_pd(b.b0, c0)));
}

__attribute__((target("avx2"))) inline void storeLanes(__m256d x, __m256d y, std::array<Vec2, 4>& out) {
    // _mm256_store_pd requires 32-byte alignment, hence the aligned buffers between the registers
    // and out.
    alignas(32) double xs[4];
    alignas(32) double ys[4];
    _mm256_store_pd(xs, x);
    _mm256_store_pd(ys, y);
    for (std::size_t k = 0; k < 4; ++k) out[k] = {xs[k], ys[k]};
}

}  // namespace

// Full check, linear in the size of the data. A curve of degree p with n control points needs n
// weights and n + p + 1 knots: degree 2 with 5 points takes 8 knots, and its domain runs from
// knots[2] to knots[5].
bool valid(const SplineData& s) {
    const std::int32_t p = s.degree;
    if (p < 1 || p > kMaxDegree) return false;
    const std::size_t n = s.controlPoints.size();
    const auto degree = static_cast<std::size_t>(p);
    if (n < degree + 1 || n > kMaxControlPoints) return false;
    if (s.knots.size() != n + degree + 1 || s.weights.size() != n) return false;
    for (const Vec2& c : s.controlPoints)
        if (!finiteWithin(c.x, kMaxMagnitude) || !finiteWithin(c.y, kMaxMagnitude)) return false;
    // Strictly positive weights keep the rational denominator above zero across the domain.
    for (const double w : s.weights)
        if (!std::isfinite(w) || !(w > 0.0) || w > kMaxMagnitude) return false;
    for (std::size_t i = 0; i < s.knots.size(); ++i) {
        if (!std::isfinite(s.knots[i])) return false;
        // Equal neighbours are allowed, since repeated knots are how a curve is clamped or split
        // into arcs; only a decrease is rejected.
        if (i > 0 && s.knots[i] < s.knots[i - 1]) return false;
    }
    // At least one span of the domain must have length, otherwise there is nothing to evaluate or
    // sample.
    return s.knots[degree] < s.knots[n];
}

// Blends the deg + 1 control points k - deg to k down to one and returns it still weighted; the
// caller divides by w. It needs deg <= k, k below the number of control points, deg within
// kMaxDegree and knots up to index k + deg.
Homogeneous2 deBoor(std::span<const Vec2> controlPoints, std::span<const double> weights, std::span<const double> knots,
                    std::size_t deg, std::size_t k, double t) {
    double d[kMaxDegree + 1][3];
    for (std::size_t j = 0; j <= deg; ++j) {
        const std::size_t i = k - deg + j;
        const Vec2 c = controlPoints[i];
        // A control point without a weight counts as weight 1, so an empty weights span gives the
        // non-rational curve.
        const double w = i < weights.size() ? weights[i] : 1.0;
        d[j][0] = w * c.x;
        d[j][1] = w * c.y;
        d[j][2] = w;
    }
    for (std::size_t r = 1; r <= deg; ++r) {
        // Runs downwards because d[j] is overwritten in place and needs d[j - 1] from the previous
        // round; going upwards would blend values already updated.
        for (std::size_t j = deg; j >= r; --j) {
            const double a = knots[k - deg + j];
            const double b = knots[k + 1 + j - r];
            double alpha = 0.0;
            // A zero-length span (repeated knot) contributes nothing rather than 0/0.
            if (b - a > 0.0) {
                alpha = (t - a) / (b - a);
                // Inside span k the ratio already lies in 0 to 1; the clamp takes effect when t is
                // outside that span.
                if (alpha < 0.0) alpha = 0.0;
                if (alpha > 1.0) alpha = 1.0;
            }
            for (int c = 0; c < 3; ++c) d[j][c] = (1.0 - alpha) * d[j - 1][c] + alpha * d[j][c];
        }
    }
    return {d[deg][0], d[deg][1], d[deg][2]};
}

Vec2 evaluate(const SplineData& s, double t) {
    const std::int32_t p = s.degree;
    const std::size_t n = s.controlPoints.size();
    // Callers are meant to check valid() first; these O(1) checks keep the fixed working storage and
    // every array read in bounds when one does not.
    if (p < 1 || p > kMaxDegree || n < static_cast<std::size_t>(p) + 1 ||
        s.knots.size() != n + static_cast<std::size_t>(p) + 1 || s.weights.size() != n)
        throw std::invalid_argument("invalid NURBS data");
    const std::size_t deg = static_cast<std::size_t>(p);
    const double* knot = s.knots.data();
    // The finiteness test has to be explicit: NaN makes both range comparisons false and would
    // otherwise reach the span search.
    if (!std::isfinite(t) || t < knot[deg] || t > knot[n])
        throw std::invalid_argument("NURBS evaluation outside knot domain");

    // Span k: the last knot <= t among knot[p .. n-1]; the domain end falls into the last span.
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(knot + deg, knot + n, t) - knot) - 1;
    // With knots 0 0 0 1 1 1 and t = 1 the search above stops at index 3, so k = 2 and control
    // points 0 to 2 are blended.
    const Homogeneous2 h = deBoor(s.controlPoints, s.weights, s.knots, deg, k, t);
    // The weights themselves were not examined above, so a zero, negative or NaN denominator is
    // caught here, before the division.
    if (!std::isfinite(h.w) || !(h.w > 0.0)) throw std::domain_error("invalid NURBS denominator");
    return {h.x / h.w, h.y / h.w};
}

namespace {

// Degree 2, an odd number n > 2 of control points, clamped ends and every interior knot doubled with each
// segment non-empty: the curve is (n - 1) / 2 rational quadratic Bezier arcs joined end to end.
bool isConicChain(const SplineData& s) {
    const std::size_t n = s.controlPoints.size();
    if (s.degree != 2 || n <= 2 || n % 2 == 0) return false;
    const std::vector<double>& k = s.knots;
    if (k[0] != k[1] || k[1] != k[2] || k[n] != k[n + 1] || k[n + 1] != k[n + 2]) return false;
    const std::size_t m = (n - 1) / 2;
    // Arc j spans knots 2j + 2 to 2j + 3. For n = 5 the knots 0 0 0 1 1 2 2 2 pass: arc 0 covers 0
    // to 1, arc 1 covers 1 to 2, and the knot between them appears twice.
    for (std::size_t j = 0; j < m; ++j) {
        // The strict increase also keeps the divisor of the local parameter in sample above zero.
        if (!(k[2 * j + 2] < k[2 * j + 3])) return false;
        if (j >= 1 && k[2 * j + 1] != k[2 * j + 2]) return false;
    }
    return true;
}

}  // namespace

namespace {

// The segments sample takes for valid data.
std::size_t sampleSegments(const SplineData& s) {
    const std::size_t p = static_cast<std::size_t>(s.degree);
    const std::size_t n = s.controlPoints.size();
    std::size_t spans = 0;
    // Counts only spans with length; repeated knots add no samples.
    for (std::size_t k = p; k < n; ++k)
        if (s.knots[k] < s.knots[k + 1]) ++spans;
    // deBoor does work in the order of p^2 per point, so high degrees get fewer segments. Degree 2
    // gives 4000000, where the 16384 limit decides; from degree 32 (15625) this cap is the smaller
    // one.
    const std::size_t cap = std::size_t{16000000} / (p * p);
    // Keeping hi at 48 or more meets the requirement of std::clamp that the lower bound not exceed
    // the upper.
    const std::size_t hi = std::max<std::size_t>(48, std::min<std::size_t>(16384, cap));
    // 24 segments per span: one span gives 24, raised to 48, and ten spans give 240.
    return std::clamp<std::size_t>(24 * spans, 48, hi);
}

}  // namespace

// Gives the size of the vector sample returns without evaluating any point; both take the number
// from sampleSegments, so they agree.
std::size_t sampleCount(const SplineData& s) {
    if (!valid(s)) throw std::invalid_argument("invalid NURBS control net / knot vector");
    return sampleSegments(s) + 1;
}

std::vector<Vec2> sample(const SplineData& s) {
    if (!valid(s)) throw std::invalid_argument("invalid NURBS control net / knot vector");
    const std::size_t p = static_cast<std::size_t>(s.degree);
    const std::size_t n = s.controlPoints.size();
    const std::vector<double>& knot = s.knots;
    const std::size_t segments = sampleSegments(s);

    const double t0 = knot[p], t1 = knot[n];
    const auto parameter = [&](std::size_t i) {
        // The last index returns t1 itself, because a rounded product could land just past the
        // domain and make evaluate throw.
        return i == segments ? t1 : t0 + (t1 - t0) * static_cast<double>(i) / static_cast<double>(segments);
    };
    std::vector<Vec2> out(segments + 1);
    if (isConicChain(s)) {
        const std::size_t m = (n - 1) / 2;
        // The parameters never decrease, so the arc index only moves forward. A parameter on an
        // inner knot belongs to the arc that starts there, and the j + 1 < m test leaves the end
        // of the domain in the last arc.
        std::size_t j = 0;
        for (std::size_t i = 0; i <= segments; ++i) {
            const double u = parameter(i);
            while (j + 1 < m && u >= knot[2 * j + 3]) ++j;
            // Maps u to 0 to 1 within its arc: with knots 0 0 0 1 1 2 2 2 and u = 1.5, j is 1 and
            // local is (1.5 - 1) / (2 - 1) = 0.5.
            const double local = std::clamp((u - knot[2 * j + 2]) / (knot[2 * j + 3] - knot[2 * j + 2]), 0.0, 1.0);
            const double b0 = (1 - local) * (1 - local) * s.weights[2 * j];
            const double b1 = 2 * local * (1 - local) * s.weights[2 * j + 1];
            const double b2 = local * local * s.weights[2 * j + 2];
            const Vec2 p0 = s.controlPoints[2 * j], p1 = s.controlPoints[2 * j + 1], p2 = s.controlPoints[2 * j + 2];
            // Positive for valid data: the weights are positive, and local and 1 - local are never
            // both zero.
            const double w = b0 + b1 + b2;
            out[i] = {(b0 * p0.x + b1 * p1.x + b2 * p2.x) / w, (b0 * p0.y + b1 * p1.y + b2 * p2.y) / w};
        }
        return out;
    }
    for (std::size_t i = 0; i <= segments; ++i) out[i] = evaluate(s, parameter(i));
    return out;
}

// Evaluates four independent points, each lane with its own arc and its own t, which is local to
// that arc (0 to 1) and not a knot value. The caller must ensure a conic-chain layout, 2 * segment
// + 2 within the control points and weights, and a CPU with AVX2 and FMA.
__attribute__((target("avx2,fma"))) void quadraticBezierAVX2(const SplineData& s,
                                                             const std::array<std::uint64_t, 4>& segment,
                                                             const std::array<double, 4>& t, std::array<Vec2, 4>& out) {
    const Vec2* cp = s.controlPoints.data();
    const double* wt = s.weights.data();
    // Neighbouring arcs share an end point, so arc 3 starts at control point 6 and uses 6, 7 and
    // 8.
    const std::uint64_t i0 = 2 * segment[0], i1 = 2 * segment[1], i2 = 2 * segment[2], i3 = 2 * segment[3];
    // _mm256_set_pd takes lanes high to low.
    const __m256d x0 = _mm256_set_pd(cp[i3].x, cp[i2].x, cp[i1].x, cp[i0].x);
    const __m256d y0 = _mm256_set_pd(cp[i3].y, cp[i2].y, cp[i1].y, cp[i0].y);
    const __m256d x1 = _mm256_set_pd(cp[i3 + 1].x, cp[i2 + 1].x, cp[i1 + 1].x, cp[i0 + 1].x);
    const __m256d y1 = _mm256_set_pd(cp[i3 + 1].y, cp[i2 + 1].y, cp[i1 + 1].y, cp[i0 + 1].y);
    const __m256d x2 = _mm256_set_pd(cp[i3 + 2].x, cp[i2 + 2].x, cp[i1 + 2].x, cp[i0 + 2].x);
    const __m256d y2 = _mm256_set_pd(cp[i3 + 2].y, cp[i2 + 2].y, cp[i1 + 2].y, cp[i0 + 2].y);
    const __m256d w0 = _mm256_set_pd(wt[i3], wt[i2], wt[i1], wt[i0]);
    const __m256d w1 = _mm256_set_pd(wt[i3 + 1], wt[i2 + 1], wt[i1 + 1], wt[i0 + 1]);
    const __m256d w2 = _mm256_set_pd(wt[i3 + 2], wt[i2 + 2], wt[i1 + 2], wt[i0 + 2]);

    const QuadraticWeights b = quadraticWeights(_mm256_loadu_pd(t.data()), w0, w1, w2);
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(b.b0, b.b1), b.b2);
    storeLanes(_mm256_div_pd(weightedSum(b, x0, x1, x2), sum), _mm256_div_pd(weightedSum(b, y0, y1, y2), sum), out);
}

// Variant for four parameters on one arc: the control points and weights are loaded once and
// broadcast to the lanes. The preconditions on segment, t and CPU are the same as for
// quadraticBezierAVX2.
__attribute__((target("avx2,fma"))) void quadraticBezierAVX2Same(const SplineData& s, std::uint64_t segment,
                                                                 const std::array<double, 4>& t,
                                                                 std::array<Vec2, 4>& out) {
    const std::uint64_t i = 2 * segment;
    const Vec2 p0 = s.controlPoints[i], p1 = s.controlPoints[i + 1], p2 = s.controlPoints[i + 2];
    const QuadraticWeights b = quadraticWeights(_mm256_loadu_pd(t.data()), _mm256_set1_pd(s.weights[i]),
                                                _mm256_set1_pd(s.weights[i + 1]), _mm256_set1_pd(s.weights[i + 2]));
    // One division serves both coordinates. Multiplying by a rounded reciprocal can differ in the
    // last bits from the direct division in quadraticBezierAVX2.
    const __m256d inv = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_add_pd(_mm256_add_pd(b.b0, b.b1), b.b2));
    const __m256d x = weightedSum(b, _mm256_set1_pd(p0.x), _mm256_set1_pd(p1.x), _mm256_set1_pd(p2.x));
    const __m256d y = weightedSum(b, _mm256_set1_pd(p0.y), _mm256_set1_pd(p1.y), _mm256_set1_pd(p2.y));
    storeLanes(_mm256_mul_pd(x, inv), _mm256_mul_pd(y, inv), out);
}

}  // namespace ov::nurbs
