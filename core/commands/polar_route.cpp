/*
 * Turns a move between two polar lattice points into points along the ring and then the spoke,
 * appended to the caller's list. appendPolarGridRoute picks the legs and sets the step, and
 * appendPolarArc samples the ring leg. Points already in the list stay, so a chain grows call by
 * call.
 */
#include "polar_route.h"

#include <algorithm>
#include <cmath>

#include "core/geometry/orvaround.h"

namespace ov {

namespace {
constexpr double kDegree = 3.141592653589793 / 180.0;
constexpr double kTwoPi = 6.283185307179586;

// clamp that also maps NaN to the lower bound.
double clampOrLow(double v, double lo, double hi) { return v >= lo ? std::min(v, hi) : lo; }
}  // namespace

bool isPolarLatticePoint(const GridTopologyPoint& p) { return p.found && p.kind == GridTopologyKind::Polar; }

void appendPolarArc(std::vector<Vec2>& out, Vec2 centre, double r, double a0, double a1, double step) {
    if (!std::isfinite(r) || r <= 1e-15) return;
    // The remainder lies in [-pi, pi], so going from 350 to 10 degrees sweeps +20, not -340.
    const double sweep = std::remainder(a1 - a0, kTwoPi);
    if (!std::isfinite(sweep) || std::fabs(sweep) <= 1e-12) return;
    const double delta = clampOrLow(std::fabs(step), kDegree, 10.0 * kDegree);
    const double n = std::clamp(std::ceil(std::fabs(sweep) / delta), 1.0, 256.0);
    for (int k = 1; k <= static_cast<int>(n); ++k) {
        const double a = a0 + sweep * k / n;
        const Vec2 p = centre + Vec2{std::cos(a), std::sin(a)} * r;
        out.push_back(orvaround::point(p));
    }
}

void appendPolarGridRoute(std::vector<Vec2>& out, const GridTopologyPoint& from, const GridTopologyPoint& to,
                          Vec2 centre, double angleOffset, double polarStepDegrees) {
    if (!isPolarLatticePoint(from) || !isPolarLatticePoint(to)) {
        out.push_back(to.point);
        return;
    }
    if (out.empty()) out.push_back(from.point);
    const double step = clampOrLow(0.5 * polarStepDegrees, 1.0, 5.0) * kDegree;
    const double a0 = from.v + angleOffset, a1 = to.v + angleOffset;
    const double r = from.u;
    // On one ring the arc already ends at the target, so its point is not appended again; with
    // equal angles nothing is added.
    if (from.i == to.i) {
        appendPolarArc(out, centre, r, a0, a1, step);
        return;
    }
    const double sweep = std::remainder(a1 - a0, kTwoPi);
    if (from.j != to.j && std::fabs(sweep) > 1e-12) appendPolarArc(out, centre, r, a0, a1, step);
    out.push_back(to.point);
}

}  // namespace ov
