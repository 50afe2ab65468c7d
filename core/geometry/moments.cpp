/*
 * Computes area, centroid and second moments of a closed boundary, given either as polygon
 * vertices or as a chain of cubic pieces, by turning area integrals into sums along the boundary.
 * Both integrators work relative to the first point, derive the centroidal moments there and add
 * shift terms for the moments about the origin. They return a default result for unusable input,
 * zero area or overflow, and set valid only after the computed values have passed the finiteness
 * test. principalMoments takes such a result and refuses one that is not valid.
 */
#include "core/geometry/moments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace ov::math {

namespace {

// -0.0 compares equal to 0.0, so both come back as +0.0; NaN compares unequal and passes through.
double positiveZero(double v) { return v == 0.0 ? 0.0 : v; }

bool allFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Power-basis polynomial in t with extended-precision coefficients.
template <std::size_t N>
using Poly = std::array<long double, N>;

// The product of t^i and t^j lands in slot i + j, so 4 and 3 coefficients give 6. r must start
// zeroed because several pairs add to the same slot.
template <std::size_t A, std::size_t B>
Poly<A + B - 1> multiply(const Poly<A>& a, const Poly<B>& b) {
    Poly<A + B - 1> r{};
    for (std::size_t i = 0; i < A; ++i)
        for (std::size_t j = 0; j < B; ++j) r[i + j] += a[i] * b[j];
    return r;
}

// Integral over [0, 1], term by term.
template <std::size_t N>
long double integrate(const Poly<N>& p) {
    long double sum = 0.0L;
    // t^k integrates to 1 / (k + 1): coefficients 1, 2, 3 give 1 + 2/2 + 3/3 = 3.
    for (std::size_t k = 0; k < N; ++k) sum += p[k] / static_cast<long double>(k + 1);
    return sum;
}

// Compares each axis on its own against the larger of the absolute tolerance and the relative one
// times the largest coordinate. The scale never drops below 1, so the relative part does not
// vanish near the origin; r = 1e-12 at coordinate 5000 allows 5e-9.
bool joins(Vec2 p, Vec2 q, double r, double a) {
    if (!isFinite(p) || !isFinite(q)) return false;
    const double scale = std::max({1.0, std::fabs(p.x), std::fabs(p.y), std::fabs(q.x), std::fabs(q.y)});
    const double tol = std::max(a, r * scale);
    return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol;
}

}  // namespace

// Shoelace sum, left undivided: positive for counter-clockwise order, and 2 for the unit square.
// Starting with the last point as prev includes the closing edge, so the first point need not be
// repeated.
double signedTwiceAreaFast(std::span<const Vec2> points) {
    if (points.size() < 3) return 0.0;
    double sum = 0.0;
    Vec2 prev = points.back();
    for (const Vec2 cur : points) {
        sum += prev.x * cur.y - prev.y * cur.x;
        prev = cur;
    }
    return sum;
}

double polygonAreaAccurate(std::span<const Vec2> points) {
    if (points.size() < 3) return 0.0;
    long double sum = 0.0L;
    Vec2 prev = points.back();
    for (const Vec2 cur : points) {
        // Widening one factor of each product carries the products, their difference and the sum
        // in long double.
        sum += static_cast<long double>(prev.x) * cur.y - static_cast<long double>(prev.y) * cur.x;
        prev = cur;
    }
    return static_cast<double>(std::fabs(sum * 0.5L));
}

BoundaryMoments2D integratePolygonMoments(std::span<const Vec2> points) {
    if (points.size() < 3) return {};
    if (!std::all_of(points.begin(), points.end(), [](Vec2 p) { return isFinite(p); })) return {};
    // Relative to the first vertex, so far-off drawings keep their digits.
    const Vec2 p0 = points.front();
    // Raw edge sums without their constant factors; those are applied after the loop as 1/2 for s,
    // 1/3 of s for the centroid, 1/12 for the squares and 1/24 for the mixed term.
    double s = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    Vec2 prev = points.back() - p0;
    for (const Vec2 point : points) {
        const Vec2 cur = point - p0;
        const double c = prev.x * cur.y - prev.y * cur.x;
        s += c;
        sx += (prev.x + cur.x) * c;
        sy += (prev.y + cur.y) * c;
        sxx += (prev.x * cur.x + prev.x * prev.x + cur.x * cur.x) * c;
        syy += (prev.y * cur.y + prev.y * prev.y + cur.y * cur.y) * c;
        sxy += (2 * prev.x * prev.y + prev.x * cur.y + prev.y * cur.x + 2 * cur.x * cur.y) * c;
        prev = cur;
    }
    // The centroid divides by s, so a boundary whose signed area cancels to zero, such as
    // collinear points, has no result.
    if (!std::isfinite(s) || s == 0.0) return {};
    BoundaryMoments2D m;
    m.signedArea = s / 2;
    m.area = std::fabs(m.signedArea);
    // Clockwise input makes all the sums negative. The second moments need this sign to go with
    // the positive area, while in gx and gy it cancels between numerator and denominator.
    const double sign = m.signedArea > 0 ? 1.0 : -1.0;
    const double gx = sx / (3 * s), gy = sy / (3 * s);
    m.centroid = p0 + Vec2{gx, gy};
    // jxx is the integral of x squared and therefore feeds iy; jyy feeds ix.
    const double jxx = sign * sxx / 12, jyy = sign * syy / 12, jxy = sign * sxy / 24;
    const double a = m.area;
    // Expands the integral of (p0.y + y)^2 into p0.y^2 * a + 2 * p0.y * (first moment) + jyy; the
    // two lines below follow the same pattern.
    m.ixOrigin = p0.y * p0.y * a + 2 * p0.y * (gy * a) + jyy;
    m.iyOrigin = p0.x * p0.x * a + 2 * p0.x * (gx * a) + jxx;
    m.ixyOrigin = p0.x * p0.y * a + p0.x * (gy * a) + jxy + p0.y * (gx * a);
    // Moves the axis from the first vertex to the centroid. A unit square starting at its lower
    // left corner has jyy = 1/3 and gy = 1/2, giving 1/3 - 1/4 = 1/12.
    m.ix = jyy - gy * a * gy;
    m.iy = jxx - gx * (gx * a);
    m.ixy = jxy - (gx * a) * gy;
    // Finite vertices can still overflow in the squares and products above.
    if (!allFinite(
            {m.signedArea, m.area, m.centroid.x, m.centroid.y, m.ixOrigin, m.iyOrigin, m.ixyOrigin, m.ix, m.iy, m.ixy}))
        return {};
    m.valid = true;
    for (double* v : {&m.signedArea, &m.area, &m.centroid.x, &m.centroid.y, &m.ixOrigin, &m.iyOrigin, &m.ixyOrigin,
                      &m.ix, &m.iy, &m.ixy})
        *v = positiveZero(*v);
    return m;
}

bool cubicLoopContinuousClosed(std::span<const CubicPolynomial2D> pieces, double relativeTolerance,
                               double absoluteTolerance) {
    if (pieces.empty()) return false;
    if (!std::isfinite(relativeTolerance) || !std::isfinite(absoluteTolerance) || relativeTolerance < 0 ||
        absoluteTolerance < 0)
        return false;
    for (const CubicPolynomial2D& piece : pieces)
        if (!piece.finite()) return false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The index wraps, so the last piece must meet the first, and a single piece must end
        // where it starts.
        const CubicPolynomial2D& next = pieces[(i + 1) % pieces.size()];
        if (!joins(pieces[i].end, next.c0, relativeTolerance, absoluteTolerance)) return false;
    }
    return true;
}

BoundaryMoments2D integrateCubicLoopMoments(std::span<const CubicPolynomial2D> pieces) {
    if (!cubicLoopContinuousClosed(pieces, 1e-12, 1e-12)) return {};
    const Vec2 p0 = pieces.front().c0;
    // Loop integrals: a2 of x dy - y dx (twice the signed area), x2 of x^2 dy, y2 of y^2 dx, x3 of
    // x^3 dy, y3 of y^3 dx and xy of x^2 y dy.
    long double a2 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, xy = 0;
    for (const CubicPolynomial2D& piece : pieces) {
        // Moving the origin to p0 changes only the constant coefficient, so the derivatives below
        // need no correction.
        const Poly<4> x{static_cast<long double>(piece.c0.x - p0.x), piece.c1.x, piece.c2.x, piece.c3.x};
        const Poly<4> y{static_cast<long double>(piece.c0.y - p0.y), piece.c1.y, piece.c2.y, piece.c3.y};
        const Poly<3> dx{x[1], 2 * x[2], 3 * x[3]};
        const Poly<3> dy{y[1], 2 * y[2], 3 * y[3]};
        const Poly<6> xdy = multiply(x, dy);
        const Poly<6> ydx = multiply(y, dx);
        a2 += integrate(xdy) - integrate(ydx);
        const Poly<7> xx = multiply(x, x);
        const Poly<7> yy = multiply(y, y);
        x2 += integrate(multiply(xx, dy));
        y2 += integrate(multiply(yy, dx));
        // Cubed and multiplied by the derivative this is a degree 11 polynomial, integrated term
        // by term, so no quadrature error arises.
        y3 += integrate(multiply(multiply(yy, y), dx));
        x3 += integrate(multiply(multiply(xx, x), dy));
        xy += integrate(multiply(xx, multiply(y, dy)));
    }
    const double signedArea = static_cast<double>(a2 / 2);
    if (!std::isfinite(signedArea) || signedArea == 0.0) return {};
    BoundaryMoments2D m;
    m.signedArea = signedArea;
    m.area = std::fabs(signedArea);
    // The orientation folded into the Green's-theorem factors: a clockwise chain flips each sign.
    const double o = signedArea > 0 ? 1.0 : -1.0;
    // kx serves both the first moment in x and the xy moment, since both carry the factor 1/2. ky
    // and kyy are negative because the integrals over dx run against the orientation.
    const double kx = o * 0.5, ky = -o * 0.5, kyy = -o / 3, kxx = o / 3;
    const double X2 = static_cast<double>(x2), Y2 = static_cast<double>(y2), X3 = static_cast<double>(x3),
                 Y3 = static_cast<double>(y3), XY = static_cast<double>(xy);
    const double a = m.area;
    const double gx = kx * X2 / a, gy = ky * Y2 / a;
    m.centroid = {positiveZero(p0.x + gx), positiveZero(p0.y + gy)};
    // ky * Y2 is the first moment a * gy, so this is the same shift to the origin as in the
    // polygon version.
    m.ixOrigin = a * p0.y * p0.y + (kyy * Y3 + 2 * p0.y * ky * Y2);
    m.iyOrigin = a * p0.x * p0.x + (kxx * X3 + 2 * p0.x * kx * X2);
    m.ixyOrigin = a * p0.x * p0.y + (kx * XY + p0.x * ky * Y2 + p0.y * kx * X2);
    m.ix = kyy * Y3 - gy * (a * gy);
    m.iy = kxx * X3 - gx * (a * gx);
    m.ixy = kx * XY - gy * (a * gx);
    if (!allFinite({m.area, m.centroid.x, m.centroid.y, m.ixOrigin, m.iyOrigin, m.ixyOrigin, m.ix, m.iy, m.ixy}))
        return {};
    m.valid = true;
    return m;
}

// The principal values are the mean of ix and iy plus and minus r; r is not negative, so the
// larger one comes first. For ix = 3, iy = 1, ixy = -1 they are 2 + sqrt(2) and 2 - sqrt(2), and
// the angle is atan2(2, 2) / 2 = pi/8 radians.
PrincipalMoments principalMoments(const BoundaryMoments2D& moments) {
    if (!moments.valid || !allFinite({moments.ix, moments.iy, moments.ixy})) return {};
    const double c = (moments.ix + moments.iy) / 2;
    const double r = std::hypot((moments.ix - moments.iy) / 2, moments.ixy);
    if (!std::isfinite(c) || !std::isfinite(r)) return {};
    return {true, positiveZero(c + r), positiveZero(c - r),
            positiveZero(std::atan2(-2 * moments.ixy, moments.ix - moments.iy) / 2)};
}

}  // namespace ov::math
