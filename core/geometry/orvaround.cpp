#include "core/geometry/orvaround.h"

#include <bit>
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

// a * b == product + error exactly (Dekker's product with Veltkamp's split; no overflow in range).
struct ExactProduct {
    double product;
    double error;
};

ExactProduct exactProduct(double a, double b) {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double ca = kSplit * a, cb = kSplit * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

}  // namespace

double canonical(double value, double step) {
    // The same answer as canonicalExtended, in double arithmetic where that is provably exact: the nearest
    // index n is confirmed by the exact remainder value - n * step, and the product n * step by its exact
    // error term, falling back whenever either lies too close to a rounding boundary for the extended
    // quotient or the extended product to round otherwise.
    if (!hasLattice(value, step) || !(step > 0x1p-900 && step < 0x1p900)) return canonicalExtended(value, step);
    // Any close quotient serves to pick the candidate: the exact remainder below confirms it.
    const double q = value * (step == kCoordinateStep ? 1e6 : 1.0 / step);
    if (!(std::fabs(q) < 0x1p50)) return canonicalExtended(value, step);
    // Nearest integer, ties to even: adding 1.5 * 2^52 leaves no fraction bits.
    constexpr double kShift = 0x1.8p52;
    const double n = (q + kShift) - kShift;
    const ExactProduct p = exactProduct(n, step);
    // value - product is exact here (the two lie within a factor of two, or n is 0); |value / step - n| must
    // stay below 1/2 by more than the error of the extended quotient (|q| * 2^-63).
    const double remainder = (value - p.product) - p.error;
    const double margin = 0x1p-40 + std::fabs(q) * 0x1p-60;
    if (!(std::fabs(remainder) < (0.5 - margin) * step)) return canonicalExtended(value, step);
    if (n == 0.0) return 0.0;
    // The double next to the product on the error's side; towards zero below a power of two it is half
    // as far.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(std::fabs(p.product));
    if ((bits >> 52) <= 53) return canonicalExtended(value, step);  // too close to the subnormal range
    const double unit = std::bit_cast<double>((bits & 0x7FF0000000000000ull) - (std::uint64_t{52} << 52));
    const bool towardZero = p.error != 0.0 && (p.error < 0.0) != (p.product < 0.0);
    const double gap = towardZero && (bits & 0x000FFFFFFFFFFFFFull) == 0 ? unit / 2 : unit;
    // Rounding the exact product to 64 bits first moves it by at most gap * 2^-11: it must stay on the same
    // side of the midpoint between product and its neighbour.
    if (!(gap / 2 - std::fabs(p.error) > gap * 0x1p-10)) return canonicalExtended(value, step);
    return p.product;
}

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

Vec2 point(Vec2 p) { return {canonical(p.x, kCoordinateStep), canonical(p.y, kCoordinateStep)}; }

}  // namespace ov::orvaround
