#include "core/geometry/orvaround.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <tuple>

namespace ov::orvaround {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// The lattice point index * step: one rounding from the extended product, which is not always the
// double nearest to the decimal value (1e-6 itself is not exact in binary).
double multiple(std::int64_t index, double step) {
    return static_cast<double>(static_cast<long double>(index) * static_cast<long double>(step));
}

struct CellCase {
    double value;
    double step;
    std::optional<std::int64_t> index;
};

TEST(OrvaroundTest, NearestCellRoundsTiesToEvenAndRejectsWhatHasNoIndex) {
    const CellCase cases[] = {
        {2.5, 1, 2},
        {3.5, 1, 4},
        {-2.5, 1, -2},
        {-3.5, 1, -4},
        {2.4999999999999996, 1, 2},
        {2.5000000000000004, 1, 3},
        {-0.5, 1, 0},
        {-0.7, 1, -1},
        {7.0, 2, 4},  // 3.5 cells
        {1, 0, std::nullopt},
        {1, -1, std::nullopt},
        {kNaN, 1, std::nullopt},
        {1, kNaN, std::nullopt},
        {kInf, 1, std::nullopt},
        {1, kInf, std::nullopt},
        {1e300, 1e-300, std::nullopt},
        // Limits of the signed 64-bit index.
        {9223372036854775808.0, 1, std::nullopt},                    // 2^63
        {9223372036854774784.0, 1, 9223372036854774784},             // the largest double below 2^63
        {-9223372036854775808.0, 1, kI64Min},                        // -2^63 itself fits
        {-9223372036854777856.0, 1, std::nullopt},                   // the next double below
        {6.2380824545041777e+19, 6.7633425493171373, std::nullopt},  // quotient rounds to exactly 2^63
        {-7.314275681859602e+19, 7.9301535844300748, kI64Min},       // quotient rounds to exactly -2^63
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " / " << c.step);
        EXPECT_EQ(nearestCell(c.value, c.step), c.index);
    }
}

struct CanonicalCase {
    double value;
    double step;
    double expected;
};

TEST(OrvaroundTest, CanonicalSnapsToMultiplesAndKeepsWhatCannotBePlaced) {
    const CanonicalCase cases[] = {
        {0.1 + 0.2, 1e-6, 0.3},
        {-1.2345674999, 1e-6, multiple(-1234567, 1e-6)},
        {123456.78901249, 1e-6, multiple(123456789012, 1e-6)},
        {123456.78901251, 1e-6, multiple(123456789013, 1e-6)},
        {-2.0000006, 1e-6, multiple(-2000001, 1e-6)},
        {0.7, 0.25, 0.75},
        {0.625, 0.25, 0.5},  // 2.5 steps: the even index
        {5, -1, 5},
        {5, 0, 5},
        {1e300, 1e-6, 1e300},
        {9223372036854775808.0, 1, 9223372036854775808.0},
        {-9223372036854775808.0, 1, -9223372036854775808.0},
        {kInf, 1e-6, kInf},
        // The nearest multiple (2 * step) lies beyond the double range: the value stays.
        {1.7e308, 1.0e308, 1.7e308},
        {-1.7e308, 1.0e308, -1.7e308},
    };
    for (const CanonicalCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " / " << c.step);
        EXPECT_EQ(canonical(c.value, c.step), c.expected);
    }
    EXPECT_TRUE(std::isnan(canonical(kNaN, 1)));
    // Index 0 is +0.0 even for negative inputs and for -0.0.
    for (const double v : {-1e-7, -0.0, -5e-7, 4e-7}) {
        const double r = canonical(v, 1e-6);
        EXPECT_EQ(r, 0.0) << v;
        EXPECT_FALSE(std::signbit(r)) << v;
    }
}

// Quotients by 1e-6 that round to exactly k + 0.5 only in extended precision (the exact quotient is
// not a tie), and quotients that look like ties in double but are not in extended precision. The
// result follows the extended quotient: a double quotient or an exact one would round otherwise.
TEST(OrvaroundTest, ExtendedPrecisionDecidesTiesOnTheMicrometreGrid) {
    struct Case {
        double value;
        std::int64_t index;
    };
    const Case cases[] = {
        // Extended-precision ties (exact quotient below or above the tie), rounded to even.
        {0.011239499999999999, 11240},
        {0.013336499999999999, 13336},
        {0.026225499999999999, 26226},
        {0.039310499999999998, 39310},
        {-0.011239499999999999, -11240},
        {-0.013336499999999999, -13336},
        // Double quotients that are exactly k + 0.5; the extended quotient leans one way.
        {46.311528500000001, 46311529},
        {99.416783499999994, 99416783},
        {4.2097394999999995, 4209739},
        {39.928190499999999, 39928191},
        {-46.311528500000001, -46311529},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.value);
        EXPECT_EQ(nearestCell(c.value, 1e-6), c.index);
        const double expected = multiple(c.index, 1e-6);
        EXPECT_EQ(canonical(c.value, 1e-6), expected);
        EXPECT_EQ(point({c.value, -c.value}), (Vec2{expected, -expected}));
    }
}

// Nearest index with ties to even from a 113-bit quotient: for values not within 2^-64 of a tie it
// must agree with the 64-bit one.
std::int64_t referenceIndex(double value, double step) {
    const __float128 q = static_cast<__float128>(value) / static_cast<__float128>(step);
    __int128 f = static_cast<__int128>(q);
    if (static_cast<__float128>(f) > q) --f;
    const __float128 frac = q - static_cast<__float128>(f);
    if (frac > static_cast<__float128>(0.5) || (frac == static_cast<__float128>(0.5) && (f & 1) != 0)) ++f;
    return static_cast<std::int64_t>(f);
}

TEST(OrvaroundTest, RandomCoordinatesMatchAWiderReferenceAndStayPut) {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-8, 9);
    for (int n = 0; n < 20000; ++n) {
        const double v = std::ldexp(mantissa(rng), exponent(rng) * 3);
        const std::int64_t idx = referenceIndex(v, 1e-6);
        ASSERT_EQ(nearestCell(v, 1e-6), idx) << std::hexfloat << v;
        const double c = canonical(v, 1e-6);
        // Within half a step of the input, and snapping again does not move it.
        ASSERT_LE(std::fabs(c - v), 0.5e-6 + 4 * std::fabs(v) * std::numeric_limits<double>::epsilon())
            << std::hexfloat << v;
        ASSERT_EQ(canonical(c, 1e-6), c) << std::hexfloat << v;
        ASSERT_TRUE(sameCell(v, c, 1e-6));
    }
}

// The definition written plainly: quotient in extended precision, floor, ties to even.
std::optional<std::int64_t> definitionIndex(double value, double step) {
    const long double q = static_cast<long double>(value) / static_cast<long double>(step);
    if (!(q >= -0x1p63L && q <= 0x1p63L - 1)) return std::nullopt;
    const long double f = std::floor(q);
    const long double frac = q - f;
    auto i = static_cast<std::int64_t>(f);
    if (frac > 0.5L || (frac == 0.5L && i % 2 != 0)) ++i;
    return i;
}

// Values within a few ulps of half-way points, where the extended quotient must decide, across
// magnitudes up to and beyond 2^52 cells.
TEST(OrvaroundTest, NearHalfwayValuesFollowTheExtendedQuotient) {
    std::mt19937_64 rng(99);
    const double steps[] = {1e-6, 1e-12, 0.25, 0.1, 3.0, 7.9301535844300748};
    int ties = 0;
    for (int n = 0; n < 200000; ++n) {
        const double step = steps[n % std::size(steps)];
        const int bits = static_cast<int>(rng() % 62);
        const auto k = static_cast<std::int64_t>(rng() >> (64 - bits - 1)) * ((n & 1) ? -1 : 1);
        double v = (static_cast<double>(k) + 0.5) * step;
        for (int u = static_cast<int>(rng() % 7) - 3; u != 0; u += u > 0 ? -1 : 1)
            v = std::nextafter(v, u > 0 ? kInf : -kInf);
        const std::optional<std::int64_t> want = definitionIndex(v, step);
        ASSERT_EQ(nearestCell(v, step), want) << std::hexfloat << v << " / " << step;
        const double snapped = !want ? v : *want == 0 ? 0.0 : multiple(*want, step);
        ASSERT_EQ(canonical(v, step), snapped) << std::hexfloat << v << " / " << step;
        if (want) {
            const long double q = static_cast<long double>(v) / static_cast<long double>(step);
            ties += q - std::floor(q) == 0.5L;
        }
    }
    EXPECT_GT(ties, 1000);  // the set really holds extended-precision ties
    // Half-integers are still exact in double at 2^51; beyond 2^52 only the extended quotient has them.
    EXPECT_EQ(nearestCell(4503599627370497.0, 2.0), 2251799813685248);  // 2^51 + 0.5
    EXPECT_EQ(nearestCell(4503599627370499.0, 2.0), 2251799813685250);  // 2^51 + 1.5
    EXPECT_EQ(nearestCell(4503599627370497.0, 0.5), 9007199254740994);  // 2^53 + 2
}

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// canonical takes a double-precision path where it can prove the answer; it must be the extended one, bit
// for bit: on random values, on lattice points and their neighbours (where the product decides), on half-way
// points (where the quotient decides), around powers of two, at huge and tiny magnitudes (subnormals
// included), on both zeros and on values without a lattice, which come back unchanged.
TEST(OrvaroundTest, TheFastPathGivesTheExtendedAnswerBitForBit) {
    std::mt19937_64 rng(20261217);
    const double steps[] = {1e-6, 1e-12, 0.1, 0.25, 1.0 / 3.0, 7.9301535844300748, 1e-300, 1e300};
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-60, 60);
    const double special[] = {0.0,
                              -0.0,
                              kInf,
                              -kInf,
                              kNaN,
                              -kNaN,
                              std::numeric_limits<double>::denorm_min(),
                              -5e-7,
                              5e-7,
                              1.5e-6,
                              2.5e-6,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::min()};
    for (int n = 0; n < 600000; ++n) {
        const double step = steps[n % std::size(steps)];
        double v = 0;
        switch ((n / std::size(steps)) % 7) {
            case 0: v = std::ldexp(mantissa(rng), exponent(rng)) * step * 1e6; break;
            case 1: v = static_cast<double>(static_cast<std::int64_t>(rng() >> (rng() % 64))) * step; break;
            case 2:
                v = (static_cast<double>(static_cast<std::int64_t>(rng() >> (12 + rng() % 52))) + 0.5) * step;
                break;
            case 3: v = std::ldexp(1.0, static_cast<int>(rng() % 80) - 40) * (rng() % 2 ? 1 : -1); break;
            // Any bit pattern: every magnitude from subnormal to the largest double, and the non-finite ones.
            case 4: v = std::bit_cast<double>(rng()); break;
            // Quotients near 2^50, where the double path hands over to the reference, and ties out there.
            case 5: v = (std::ldexp(1.0, 47 + static_cast<int>(rng() % 6)) + (rng() % 8) * 0.5) * step; break;
            default: v = special[rng() % std::size(special)] * (rng() % 2 ? 1.0 : -1.0); break;
        }
        for (int u = static_cast<int>(rng() % 5) - 2; u != 0 && std::isfinite(v); u += u > 0 ? -1 : 1)
            v = std::nextafter(v, u > 0 ? kInf : -kInf);
        ASSERT_TRUE(sameBits(canonical(v, step), canonicalExtended(v, step))) << std::hexfloat << v << " / " << step;
        // A point's snap is the coordinate's, bit for bit.
        const Vec2 p = point({v, -v});
        ASSERT_TRUE(sameBits(p.x, canonical(v, kCoordinateStep)) && sameBits(p.y, canonical(-v, kCoordinateStep)))
            << std::hexfloat << v;
    }
    // Values without a lattice come back as they are, NaN payloads and the sign of infinity included.
    for (const double v : {kInf, -kInf, kNaN, -kNaN, 1e300})
        for (const double step : {1e-6, 0.0, -1.0, kNaN, kInf})
            EXPECT_TRUE(sameBits(canonical(v, step), v)) << v << " " << step;
}

// The multiple is the extended product rounded again to double, which differs from the double product where
// the extended one lands on a half-way point: random steps and indices meet such double roundings (about one
// in 2^11), and the fast path gives the extended answer on each.
TEST(OrvaroundTest, TheFastPathRoundsTheMultipleTwiceAsTheExtendedOneDoes) {
    std::mt19937_64 rng(20270101);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    int doubleRounded = 0;
    for (int k = 0; k < 1000000; ++k) {
        const double step = k % 4 == 0 ? 1e-6 : std::ldexp(mantissa(rng), static_cast<int>(rng() % 81) - 40);
        const auto index = static_cast<std::int64_t>(rng() >> (14 + rng() % 50)) * (rng() % 2 ? 1 : -1);
        const double n = static_cast<double>(index);
        const double v = k % 3 == 0 ? n * step : canonicalExtended(n * step, step);
        const double expected = canonicalExtended(v, step);
        if (index != 0 && !sameBits(expected, n * step)) ++doubleRounded;
        ASSERT_TRUE(sameBits(canonical(v, step), expected)) << std::hexfloat << v << " / " << step;
    }
    EXPECT_GT(doubleRounded, 100);
}

TEST(OrvaroundTest, PeriodicNearestWrapsRoundsAndWrapsAgain) {
    constexpr double kDeg = std::numbers::pi / 180.0;
    constexpr double kTwoPi = 2 * std::numbers::pi;
    const double nearFull = periodicNearest(359.9 * kDeg, 15 * kDeg, kTwoPi);
    EXPECT_EQ(nearFull, 0.0);
    EXPECT_FALSE(std::signbit(nearFull));
    EXPECT_NEAR(periodicNearest(190 * kDeg, 15 * kDeg, kTwoPi), -165 * kDeg, 1e-12);
    EXPECT_NEAR(periodicNearest(-190 * kDeg, 15 * kDeg, kTwoPi), 165 * kDeg, 1e-12);
    EXPECT_NEAR(periodicNearest(724 * kDeg, 10 * kDeg, kTwoPi), 0.0, 1e-12);  // two turns + 4 degrees
    // 172.5 degrees rounds up to 180, which wraps to the edge of the period.
    EXPECT_NEAR(std::fabs(periodicNearest(172.6 * kDeg, 15 * kDeg, kTwoPi)), std::numbers::pi, 1e-12);
    EXPECT_EQ(periodicNearest(7.25, 0.5, 10.0), -3.0);  // 7.25 -> -2.75 -> -3 (tie to even index -6)
    // Arguments without a lattice leave the value alone.
    for (const auto& [v, s, p] : {std::tuple{1.3, 0.0, 10.0}, std::tuple{1.3, 1.0, 0.0}, std::tuple{1.3, -1.0, 10.0},
                                  std::tuple{1.3, kNaN, 10.0}, std::tuple{1.3, 1.0, kInf}}) {
        EXPECT_EQ(periodicNearest(v, s, p), v) << s << " " << p;
    }
    EXPECT_TRUE(std::isnan(periodicNearest(kNaN, 1.0, 10.0)));
    EXPECT_EQ(periodicNearest(kInf, 1.0, 10.0), kInf);
}

TEST(OrvaroundTest, SameCellNeedsTwoEqualIndices) {
    EXPECT_TRUE(sameCell(1.4, 0.6, 1));
    EXPECT_TRUE(sameCell(1.5, 2.5, 1));   // both ties go to 2
    EXPECT_FALSE(sameCell(0.5, 1.5, 1));  // 0 and 2
    EXPECT_FALSE(sameCell(kNaN, kNaN, 1));
    EXPECT_FALSE(sameCell(1e300, 1e300, 1));  // neither has an index
    EXPECT_FALSE(sameCell(1, 1, 0));
    EXPECT_FALSE(sameCell(1, kNaN, 1));
}

TEST(OrvaroundTest, PointSnapsBothCoordinates) {
    EXPECT_EQ(point({1.0000004, -2.0000006}), (Vec2{1.0, multiple(-2000001, 1e-6)}));
    const Vec2 tiny = point({-1e-7, -4e-7});
    EXPECT_FALSE(std::signbit(tiny.x));
    EXPECT_FALSE(std::signbit(tiny.y));
    const Vec2 odd = point({kNaN, 1e300});
    EXPECT_TRUE(std::isnan(odd.x));
    EXPECT_EQ(odd.y, 1e300);
}

}  // namespace
}  // namespace ov::orvaround
