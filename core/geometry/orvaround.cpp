#include "core/geometry/orvaround.h"

#include <cmath>
#include <limits>

namespace ov::orvaround {

namespace {

static_assert(std::numeric_limits<long double>::digits == 64, "lattice rounding needs the x87 extended format");

constexpr long double kIndexMin = -0x1p63L;
constexpr long double kIndexMax = 0x1p63L - 1;  // exact with a 64-bit significand
// Below 2^53 cells (coordinates up to ~9e9 at 1e-6) the index also converts exactly through a double.
constexpr long double kFastLimit = 0x1p53L;
// Adding and removing 1.5 * 2^63 leaves q's nearest integer, ties to even, as the FPU rounds; this
// avoids the rounding-mode switch a truncating conversion costs on the x87 unit.
constexpr long double kRoundShift = 0x1.8p63L;

long double quotient(double value, double step) {
    return static_cast<long double>(value) / static_cast<long double>(step);
}

long double nearestInteger(long double q) { return (q + kRoundShift) - kRoundShift; }

bool hasLattice(double value, double step) { return std::isfinite(value) && std::isfinite(step) && step > 0.0; }

// The general case for quotients of 2^53 and beyond, up to the limits of the 64-bit index.
std::optional<std::int64_t> wideCell(long double q) {
    if (!(q >= kIndexMin && q <= kIndexMax)) return std::nullopt;
    // Truncation is exact in this range; stepping down for negative fractions gives the floor.
    std::int64_t f = static_cast<std::int64_t>(q);
    if (static_cast<long double>(f) > q) --f;  // q > -2^63 here, so f - 1 does not overflow
    const long double rest = q - static_cast<long double>(f);
    if (rest > 0.5L || (rest == 0.5L && (f & 1) != 0)) {
        if (f == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
        ++f;
    }
    return f;
}

}  // namespace

std::optional<std::int64_t> nearestCell(double value, double step) {
    if (!hasLattice(value, step)) return std::nullopt;
    const long double q = quotient(value, step);
    if (std::fabs(q) < kFastLimit) return static_cast<std::int64_t>(static_cast<double>(nearestInteger(q)));
    return wideCell(q);
}

double canonicalExtended(double value, double step) {
    if (!hasLattice(value, step)) return value;
    const long double q = quotient(value, step);
    long double index = 0.0L;
    if (std::fabs(q) < kFastLimit) {
        index = nearestInteger(q);
    } else {
        const std::optional<std::int64_t> cell = wideCell(q);
        if (!cell) return value;
        index = static_cast<long double>(*cell);
    }
    if (index == 0.0L) return 0.0;
    const double snapped = static_cast<double>(index * static_cast<long double>(step));
    // A step near the top of the double range can put the nearest multiple beyond it; keep the value
    // rather than turn a finite coordinate into infinity.
    return std::isfinite(snapped) ? snapped : value;
}

namespace {

// canonical's body, inlined where the step is known: a point's snap then costs no calls and no tests of
// the step.
[[gnu::always_inline]] inline double snapped(double value, double step) {
    // The same answer as canonicalExtended without its extended division, the slow part: a double quotient
    // picks the index, which is the extended quotient's nearest integer as long as the double one lies far
    // enough inside its half-unit (the two differ by less than |q| * 2^-52); the product is then formed as
    // the reference forms it. Anything closer to a tie, or out of range, goes the reference's own way.
    if (!(step > 0x1p-900 && step < 0x1p900)) return canonicalExtended(value, step);
    const double q = value * (step == kCoordinateStep ? 1e6 : 1.0 / step);
    if (!(std::fabs(q) < 0x1p50)) return canonicalExtended(value, step);  // also NaN and infinity
    // Nearest integer, ties to even: adding 1.5 * 2^52 leaves no fraction bits.
    constexpr double kShift = 0x1.8p52;
    const double n = (q + kShift) - kShift;
    // q - n is exact; the margin is twice the largest gap between q and the extended quotient.
    if (!(std::fabs(q - n) < 0.5 - std::fabs(q) * 0x1p-51)) return canonicalExtended(value, step);
    if (n == 0.0) return 0.0;
    // |n| < 2^50 and a step well inside the double range: the multiple is finite and normal.
    return static_cast<double>(static_cast<long double>(n) * static_cast<long double>(step));
}

}  // namespace

double canonical(double value, double step) { return snapped(value, step); }

double periodicNearest(double value, double step, double period) {
    if (!std::isfinite(value) || !std::isfinite(step) || !std::isfinite(period) || !(step > 0.0) || !(period > 0.0))
        return value;
    const double r = std::remainder(value, period);
    const double s = canonical(r, step);
    const double wrapped = std::remainder(s, period);
    return wrapped == 0.0 ? 0.0 : wrapped;
}

bool sameCell(double a, double b, double step) {
    const std::optional<std::int64_t> ca = nearestCell(a, step);
    if (!ca) return false;
    const std::optional<std::int64_t> cb = nearestCell(b, step);
    return cb && *ca == *cb;
}

Vec2 point(Vec2 p) { return {snapped(p.x, kCoordinateStep), snapped(p.y, kCoordinateStep)}; }

}  // namespace ov::orvaround
