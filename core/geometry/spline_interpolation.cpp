// Fit-point splines: the cubic B-spline a CAD program stores only as the points it passes through (and,
// usually, its end tangents), rebuilt by global interpolation (Piegl & Tiller, The NURBS Book, 9.2.2).
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/geometry/nurbs.h"

namespace ov::nurbs {

namespace {

constexpr int kDegree = 3;

// Tangent directions at both ends by the five-point (Akima) estimate: the difference vectors of the polygon,
// extended by two on each side, weighted by how much the neighbouring pairs turn.
std::array<Vec2, 2> estimatedEndTangents(const std::vector<Vec2>& p) {
    const std::size_t n = p.size();
    if (n < 3) return {p[1] - p[0], p[1] - p[0]};
    // q[k + 2] = p[k + 1] - p[k] for k = 0 .. n - 2, two extrapolated differences at either end.
    std::vector<Vec2> q(n + 3);
    for (std::size_t k = 0; k + 1 < n; ++k) q[k + 2] = p[k + 1] - p[k];
    q[1] = q[2] * 2.0 - q[3];
    q[0] = q[1] * 2.0 - q[2];
    q[n + 1] = q[n] * 2.0 - q[n - 1];
    q[n + 2] = q[n + 1] * 2.0 - q[n];
    const auto at = [&](std::size_t k) {  // tangent at p[k], from q[k - 1] .. q[k + 2] shifted by two
        const double a = std::fabs(cross(q[k], q[k + 1]));
        const double b = std::fabs(cross(q[k + 2], q[k + 3]));
        const double alpha = a + b > 0.0 ? a / (a + b) : 0.5;
        return q[k + 1] * (1.0 - alpha) + q[k + 2] * alpha;
    };
    return {at(0), at(n - 1)};
}

// The p + 1 non-zero cubic basis functions at t in knot span `span`.
std::array<double, kDegree + 1> basis(const std::vector<double>& knots, std::size_t span, double t) {
    std::array<double, kDegree + 1> n{1.0, 0.0, 0.0, 0.0};
    std::array<double, kDegree + 1> left{}, right{};
    for (int j = 1; j <= kDegree; ++j) {
        left[j] = t - knots[span + 1 - j];
        right[j] = knots[span + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double den = right[r + 1] + left[j - r];
            const double temp = den != 0.0 ? n[r] / den : 0.0;
            n[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        n[j] = saved;
    }
    return n;
}

// A square system whose non-zeros lie at most kBand columns off the diagonal, solved by Gaussian elimination
// with partial pivoting inside the band. Pivoting fills a row up to 2 kBand columns right of the diagonal, so
// each row keeps the columns row - kBand .. row + 2 kBand.
class BandSystem {
public:
    static constexpr std::size_t kBand = 3;
    static constexpr std::size_t kWidth = 3 * kBand + 1;

    explicit BandSystem(std::size_t n) : n_(n), a_(n * kWidth, 0.0), rhs_(n) {}

    void set(std::size_t row, std::size_t column, double v) { ref(row, column) = v; }
    void setRhs(std::size_t row, Vec2 v) { rhs_[row] = v; }

    // The solution, or empty when the system is singular.
    std::vector<Vec2> solve() {
        for (std::size_t k = 0; k < n_; ++k) {
            const std::size_t lastRow = std::min(n_ - 1, k + kBand);
            const std::size_t lastColumn = std::min(n_ - 1, k + 2 * kBand);
            std::size_t pivot = k;
            for (std::size_t r = k + 1; r <= lastRow; ++r)
                if (std::fabs(ref(r, k)) > std::fabs(ref(pivot, k))) pivot = r;
            if (!(std::fabs(ref(pivot, k)) > 1e-300)) return {};
            if (pivot != k) {
                for (std::size_t c = k; c <= lastColumn; ++c) std::swap(ref(k, c), ref(pivot, c));
                std::swap(rhs_[k], rhs_[pivot]);
            }
            for (std::size_t r = k + 1; r <= lastRow; ++r) {
                const double f = ref(r, k) / ref(k, k);
                if (f == 0.0) continue;
                for (std::size_t c = k; c <= lastColumn; ++c) ref(r, c) -= f * ref(k, c);
                rhs_[r] = rhs_[r] - rhs_[k] * f;
            }
        }
        std::vector<Vec2> x(n_);
        for (std::size_t k = n_; k-- > 0;) {
            Vec2 s = rhs_[k];
            for (std::size_t c = k + 1; c <= std::min(n_ - 1, k + 2 * kBand); ++c) s = s - x[c] * ref(k, c);
            x[k] = s * (1.0 / ref(k, k));
            if (!isFinite(x[k])) return {};
        }
        return x;
    }

private:
    double& ref(std::size_t row, std::size_t column) { return a_[row * kWidth + column + kBand - row]; }

    std::size_t n_;
    std::vector<double> a_;
    std::vector<Vec2> rhs_;
};

}  // namespace

std::optional<SplineData> interpolateFitPoints(std::span<const Vec2> fitPoints, std::optional<Vec2> startTangent,
                                               std::optional<Vec2> endTangent) {
    std::vector<Vec2> q;
    q.reserve(fitPoints.size());
    for (const Vec2 p : fitPoints) {
        if (!isFinite(p)) return std::nullopt;
        if (q.empty() || length(p - q.back()) > 1e-12 * std::max(1.0, std::fabs(p.x) + std::fabs(p.y))) q.push_back(p);
    }
    if (q.size() < 2 || q.size() + 2 > kMaxControlPoints) return std::nullopt;
    const std::size_t n = q.size() - 1;  // fit points q[0] .. q[n]

    // Chord-length parameters in [0, 1].
    std::vector<double> t(n + 1, 0.0);
    double total = 0.0;
    for (std::size_t k = 1; k <= n; ++k) t[k] = total += length(q[k] - q[k - 1]);
    if (!(total > 0.0) || !std::isfinite(total)) return std::nullopt;
    for (double& v : t) v /= total;
    t[n] = 1.0;

    const auto usable = [](const std::optional<Vec2>& v) { return v && isFinite(*v) && length(*v) > 0.0; };
    std::array<Vec2, 2> tangents{};
    if (usable(startTangent) && usable(endTangent)) {
        tangents = {*startTangent, *endTangent};
    } else {
        tangents = estimatedEndTangents(q);
    }
    for (Vec2& d : tangents) {
        const double len = length(d);
        if (!(len > 0.0)) return std::nullopt;
        d = d * (total / len);
    }

    // n + 3 control points: clamped ends, the interior fit parameters as knots.
    SplineData s;
    s.degree = kDegree;
    s.knots.assign(kDegree + 1, 0.0);
    for (std::size_t k = 1; k < n; ++k) s.knots.push_back(t[k]);
    s.knots.insert(s.knots.end(), kDegree + 1, 1.0);
    const std::size_t count = n + 3;

    // Rows: the curve at t[0], the start derivative, the curve at t[1] .. t[n - 1], the end derivative, the
    // curve at t[n].
    BandSystem system(count);
    const auto pointRow = [&](std::size_t row, std::size_t k) {
        std::size_t span = k + kDegree;  // t[k] is knot k + 3; the last parameter falls in the last span
        if (span >= count) span = count - 1;
        const std::array<double, kDegree + 1> b = basis(s.knots, span, t[k]);
        for (int j = 0; j <= kDegree; ++j) system.set(row, span - kDegree + static_cast<std::size_t>(j), b[j]);
        system.setRhs(row, q[k]);
    };
    pointRow(0, 0);
    system.set(1, 0, -1.0);
    system.set(1, 1, 1.0);
    system.setRhs(1, tangents[0] * (s.knots[kDegree + 1] / kDegree));
    for (std::size_t k = 1; k < n; ++k) pointRow(k + 1, k);
    system.set(n + 1, count - 2, -1.0);
    system.set(n + 1, count - 1, 1.0);
    system.setRhs(n + 1, tangents[1] * ((1.0 - s.knots[count - 1]) / kDegree));
    pointRow(n + 2, n);

    s.controlPoints = system.solve();
    if (s.controlPoints.size() != count) return std::nullopt;
    s.weights.assign(count, 1.0);
    if (!valid(s)) return std::nullopt;
    return s;
}

}  // namespace ov::nurbs
