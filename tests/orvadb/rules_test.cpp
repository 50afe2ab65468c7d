// Rule sequences, row addresses, manifolds and charts: the rule each kind of input gets, exact answers of
// the queries, and the chart's rows against a brute-force reading of the rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "orvadb/rules.h"

namespace orvadb::v2 {
namespace {

// Builds rules from integer sequences and compares their answers with a plain scan of the same
// values. A sequence gets a constant, arithmetic, periodic or literal rule; a manifold ties such a
// rule to a chunk's first row, and a chart joins the manifolds of a column into one base and slope
// per phase. The row address tests stand apart and check that a row number and its signatures
// survive encoding. Random inputs use fixed seeds, so a failure repeats on the next run.
std::vector<std::uint64_t> brute_positions(const std::vector<std::int64_t>& v, std::int64_t x) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == x) out.push_back(i);
    }
    return out;
}

// Every query answer of a sequence equals what reading the values gives.
void expect_exact(const std::vector<std::int64_t>& values, const RuleSequenceI64& s) {
    ASSERT_EQ(s.reconstruct(), values);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(s.at(i), values[i]);
    // Each stored value is probed, then fixed ones. The two extremes would overflow a careless
    // subtraction from a base, and the small ones often fall between or just outside the stored
    // values.
    std::vector<std::int64_t> probes(values.begin(), values.end());
    probes.insert(probes.end(), {INT64_MIN, INT64_MAX, -3, 0, 1, 2, 5, 99});
    for (std::int64_t x : probes) {
        const auto want = brute_positions(values, x);
        RuleQueryStats stats;
        ASSERT_EQ(s.equal_positions(x, &stats), want) << x;
        EXPECT_EQ(stats.matches, want.size());
        ASSERT_EQ(s.may_equal(x, &stats), !want.empty()) << x;
        // The same stats object still held the count of the previous query, so this also shows
        // that may_equal overwrites it. Its answer is exact here: one match if the value occurs,
        // none otherwise.
        EXPECT_EQ(stats.matches, want.empty() ? 0u : 1u);
    }
}

TEST(RuleSequence, KindsOfInput) {
    const RuleSequenceI64 empty = RuleSequenceI64::build({}, 64);
    EXPECT_EQ(empty.kind, RuleKind::literal);
    EXPECT_EQ(empty.rule_coverage(), 1.0);
    EXPECT_EQ(empty.estimated_bytes(), 0u);
    EXPECT_TRUE(empty.reconstruct().empty());
    // Filled with nines so that a query which forgot to reset the counters would be noticed.
    RuleQueryStats stats{9, 9};
    EXPECT_FALSE(empty.may_equal(0, &stats));
    EXPECT_EQ(stats.probes, 0u);
    EXPECT_THROW(empty.at(0), std::out_of_range);

    const std::vector<std::int64_t> one{42}, same(100, -5);
    EXPECT_EQ(RuleSequenceI64::build(one, 64).kind, RuleKind::constant);
    const auto constant = RuleSequenceI64::build(same, 64);
    EXPECT_EQ(constant.kind, RuleKind::constant);
    // A constant needs 32 bytes here, where the 100 values themselves take 800.
    EXPECT_EQ(constant.estimated_bytes(), 32u);
    expect_exact(same, constant);

    // Two values normally form a progression, but this difference is 2^64 - 1, which wraps to -1
    // in 64 bits.
    const std::vector<std::int64_t> wrap{INT64_MIN, INT64_MAX};
    EXPECT_EQ(RuleSequenceI64::build(wrap, 64).kind, RuleKind::literal) << "a wrapped step is no progression";

    const std::vector<std::int64_t> down{5, 3, 1, -1};
    const auto arith = RuleSequenceI64::build(down, 64);
    ASSERT_EQ(arith.kind, RuleKind::arithmetic);
    EXPECT_EQ(arith.step, -2);
    // The terms are 5 - 2i for i from 0 to 3. 0 lies between two terms, -1 is the last one, and -3
    // would need i = 4, one past the end.
    EXPECT_FALSE(arith.may_equal(0, nullptr));
    EXPECT_TRUE(arith.may_equal(-1, nullptr));
    EXPECT_FALSE(arith.may_equal(-3, nullptr));
    EXPECT_EQ(arith.rule_coverage(), 1.0);
    EXPECT_EQ(arith.estimated_bytes(), 40u);
    expect_exact(down, arith);

    std::vector<std::int64_t> periodic(4096);
    for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = static_cast<std::int64_t>(i % 3);
    // Row 1000 would hold 1000 % 3 = 1. It becomes the only exception, so a query for 1 must leave
    // this row out although the pattern claims it.
    periodic[1000] = 77;
    const auto p = RuleSequenceI64::build(periodic, 64);
    ASSERT_EQ(p.kind, RuleKind::periodic);
    EXPECT_EQ(p.pattern, (std::vector<std::int64_t>{0, 1, 2}));
    ASSERT_EQ(p.exceptions.size(), 1u);
    EXPECT_EQ(p.exceptions[0], (RuleExceptionI64{1000, 77}));
    EXPECT_EQ(p.at(1000), 77);
    const auto ones = p.equal_positions(1, nullptr);
    EXPECT_EQ(std::count(ones.begin(), ones.end(), 1000u), 0);
    // Three pattern values of 8 bytes, 16 bytes for the one exception and 32 fixed bytes make 72.
    EXPECT_EQ(p.estimated_bytes(), 8u * 3 + 16 + 32);
    EXPECT_DOUBLE_EQ(p.rule_coverage(), 1.0 - 1.0 / 4096);
    expect_exact(periodic, p);

    // The same values were periodic with 64 as the second argument; with 0 no rule is accepted and
    // they stay literal.
    EXPECT_EQ(RuleSequenceI64::build(periodic, 0).kind, RuleKind::literal);
    // A number outside the named kinds must still give a printable name.
    EXPECT_STREQ(rule_kind_name(static_cast<RuleKind>(7)), "unknown");
    EXPECT_STREQ(rule_kind_name(RuleKind::periodic), "periodic");
}

TEST(RuleSequence, RandomSequencesAnswerExactly) {
    std::mt19937_64 rng(3);
    for (int round = 0; round < 60; ++round) {
        const std::size_t n = 1 + rng() % 300;
        const std::size_t period = 1 + rng() % 9;
        std::vector<std::int64_t> pattern(period);
        // The cast comes before the subtraction, since an unsigned remainder below 3 would wrap.
        // Pattern values are -3 to 3.
        for (auto& x : pattern) x = static_cast<std::int64_t>(rng() % 7) - 3;
        std::vector<std::int64_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = pattern[i % period];
        // Up to five overwrites with -4 to 4. Some hit the same row or write the value already
        // there, so the number of real exceptions can be smaller.
        for (std::size_t e = rng() % 6; e > 0; --e) v[rng() % n] = static_cast<std::int64_t>(rng() % 9) - 4;
        // The kind chosen is left open, because a short or heavily overwritten sequence may fit
        // several; only the answers must be exact.
        expect_exact(v, RuleSequenceI64::build(v, rng() % 3 == 0 ? 4 : 64));
    }
}

TEST(RuleSequence, TaylorHelpers) {
    TaylorMoments4 m;
    // The moments are the count and the sums of the first four powers: 3, 0, 14, -18 and 98. Small
    // integers are exact in a double, so equality is a fair test.
    for (double x : {1.0, 2.0, -3.0}) m.add(x);
    const auto mo = m.moments();
    EXPECT_EQ(mo[0], 3);
    EXPECT_EQ(mo[1], 0);
    EXPECT_EQ(mo[2], 14);
    EXPECT_EQ(mo[3], 1 + 8 - 27);
    EXPECT_EQ(mo[4], 1 + 16 + 81);
    EXPECT_EQ(m.evaluate({1, 1, 1, 0, 0}), 3 + 0 + 14);

    EXPECT_EQ(exp_taylor_reduced(0.0), 1.0);
    // This is the largest double whose exponential is still finite; the next one up must give
    // infinity.
    const double top = exp_taylor_reduced(709.782712893384);
    EXPECT_TRUE(std::isfinite(top));
    EXPECT_GT(top, 1.79e308);
    EXPECT_TRUE(std::isinf(exp_taylor_reduced(std::nextafter(709.782712893384, 1000.0))));
    // At the low end the result is the smallest subnormal, and one double further down it is 0.
    EXPECT_EQ(exp_taylor_reduced(-745.1332191019411), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(exp_taylor_reduced(std::nextafter(-745.1332191019411, -1000.0)), 0.0);
    EXPECT_TRUE(std::isnan(exp_taylor_reduced(std::nan(""))));
    // The ratio is compared with 1 because exp(300) is near 2e130, where a fixed absolute
    // tolerance would mean nothing.
    for (double x : {-20.5, -1.0, 0.3, 1.0, 10.0, 300.0}) EXPECT_NEAR(exp_taylor_reduced(x) / std::exp(x), 1.0, 1e-12);
}

TEST(RowAddress, EncodeDecodeAndPhases) {
    const RuleSignatures s{0x1234, 0xABCD, 0x5555};
    // Zero, the top bit alone and all bits set show that the whole 64-bit row number survives the
    // round trip.
    for (std::uint64_t r : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4096}, std::uint64_t{UINT64_MAX},
                            std::uint64_t{0x8000000000000000ull}}) {
        const TriTorusAddress a = encode_address(r, s);
        EXPECT_EQ(decode_row(a), r);
        EXPECT_TRUE(semantic_phases_match(a, s));
        EXPECT_TRUE(has_canonical_extension_padding(a));
        // Binding replaces only the padding words: the row and the phases must read the same
        // afterwards, while the padding check must now fail.
        const TriTorusAddress bound = bind_external_extension(a, {1, 2, 3, 4});
        EXPECT_EQ(decode_row(bound), r);
        EXPECT_TRUE(semantic_phases_match(bound, s));
        EXPECT_FALSE(has_canonical_extension_padding(bound));
    }
    const TriTorusAddress a = encode_address(77, s);
    // Raising one signature at a time by one shows that each of the three takes part in the match.
    EXPECT_FALSE(semantic_phases_match(a, {0x1235, 0xABCD, 0x5555}));
    EXPECT_FALSE(semantic_phases_match(a, {0x1234, 0xABCE, 0x5555}));
    EXPECT_FALSE(semantic_phases_match(a, {0x1234, 0xABCD, 0x5556}));

    const ReaderSignatures reader{9, 10};
    const ReaderAddress18D ra = encode_reader_address(77, s, reader);
    EXPECT_EQ(decode_row(ra), 77u);
    EXPECT_TRUE(reader_phases_match(ra, reader));
    // Only the second reader signature differs, and that alone must break the match.
    EXPECT_FALSE(reader_phases_match(ra, {9, 11}));
    EXPECT_TRUE(reader_codec_is_shared(ra));
    const TorusView view = reader_torus_view(ra);
    // The view interleaves each coordinate with its phase: two reader pairs first, then the third
    // pair of the address.
    EXPECT_EQ(view.words, (std::array<std::uint32_t, 6>{ra.reader_coord0, ra.reader_phase0, ra.reader_coord1,
                                                        ra.reader_phase1, ra.coord2, ra.phase2}));
    EXPECT_EQ(ra.coord0, a.coord0);
    EXPECT_EQ(bind_external_extension(ra, {4, 3, 2, 1}).extension, (std::array<std::uint32_t, 4>{4, 3, 2, 1}));
}

TEST(RuleManifold, KindsAnchorsAndDamage) {
    const std::vector<std::int64_t> same(4096, 9);
    RuleManifoldI64 m = RuleManifoldI64::build(same, 8192, 2, 64);
    EXPECT_EQ(m.sequence.kind, RuleKind::constant);
    EXPECT_TRUE(m.valid_anchor());
    EXPECT_TRUE(m.may_equal(9, nullptr));
    EXPECT_FALSE(m.may_equal(8, nullptr));

    // Random 64-bit values follow no rule, so the chunk stays literal.
    std::mt19937_64 rng(1);
    std::vector<std::int64_t> random(4096);
    for (auto& x : random) x = static_cast<std::int64_t>(rng());
    EXPECT_EQ(RuleManifoldI64::build(random, 0, 0, 64).sequence.kind, RuleKind::literal);

    // The anchor was made for first row 8192, so changing the row afterwards must be detected.
    m.first_row = 4096;
    EXPECT_FALSE(m.valid_anchor());
    RuleQueryStats stats{5, 5};
    // The intact manifold ruled 8 out above. Once damaged it must answer yes, since a wrong no
    // would make a query skip rows; the counters are cleared because nothing was probed.
    EXPECT_TRUE(m.may_equal(8, &stats)) << "a damaged manifold rules nothing out";
    EXPECT_EQ(stats.probes, 0u);
    EXPECT_EQ(stats.matches, 0u);
}

// Manifolds of a column given by value(row), chunk by chunk.
struct Column {
    std::vector<std::int64_t> values;
    std::vector<RuleManifoldI64> manifolds;
    // Addresses of elements in manifolds, so a copied Column would still point into the original.
    std::vector<const RuleManifoldI64*> pointers;

    template <class F>
    Column(std::uint64_t rows, F f) {
        for (std::uint64_t r = 0; r < rows; ++r) values.push_back(f(r));
        for (std::uint64_t start = 0; start < rows; start += 4096) {
            // The last chunk may be shorter than 4096 rows; its manifold covers just what is left.
            const std::uint64_t n = std::min<std::uint64_t>(4096, rows - start);
            manifolds.push_back(RuleManifoldI64::build(std::span(values).subspan(start, n), start, 0, 64));
        }
        // Taken only after the last push_back, because a growing vector moves its elements and
        // would leave earlier addresses dangling.
        for (const auto& m : manifolds) pointers.push_back(&m);
    }
    RuleChartI64 chart() const { return RuleChartI64::build(pointers, values.size()); }
    std::vector<std::uint64_t> brute(Compare c, std::int64_t x) const {
        std::vector<std::uint64_t> out;
        for (std::size_t r = 0; r < values.size(); ++r) {
            const std::int64_t v = values[r];
            // A comparison other than equal or greater is treated as less. Rows come out
            // ascending, the order the chart must produce too.
            if (c == Compare::equal ? v == x : c == Compare::greater ? v > x : v < x) out.push_back(r);
        }
        return out;
    }
};

TEST(RuleChart, ThreeChunkExample) {
    const Column col(3 * 4096, [](std::uint64_t r) { return std::int64_t((r % 4096) % 3 + 10 * (r / 4096)); });
    const RuleChartI64 chart = col.chart();
    ASSERT_TRUE(chart.valid);
    EXPECT_EQ(chart.period, 3u);
    EXPECT_EQ(chart.base, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(chart.slope, (std::vector<std::int64_t>{10, 10, 10}));
    std::vector<std::uint64_t> out;
    RuleChartQueryStats stats;
    // 21 is 1 + 10 * 2, so it belongs to phase 1 of chunk 2. Since 4096 = 3 * 1365 + 1, phase 0
    // has 1366 rows in a chunk and the other two 1365.
    ASSERT_TRUE(chart.equal_rows(21, out, &stats));
    ASSERT_EQ(out.size(), 1365u);
    for (std::size_t m = 0; m < out.size(); ++m) ASSERT_EQ(out[m], 2 * 4096 + 1 + 3 * m);
    EXPECT_EQ(stats.rows, 1365u);
    EXPECT_EQ(stats.phases, 3u);
    // out still holds the previous answer; the query must replace it, not append to it.
    ASSERT_TRUE(chart.equal_rows(20, out, nullptr));
    ASSERT_EQ(out.size(), 1366u);
    for (std::size_t m = 0; m < out.size(); ++m) ASSERT_EQ(out[m], 2 * 4096 + 3 * m);
    // Equality is no range, so range_rows declines it.
    EXPECT_FALSE(chart.range_rows(Compare::equal, 5, out, &stats));
}

TEST(RuleChart, RowModThreeDoesNotChart) {
    // The pattern here does not restart with the chunk. Offset 1 holds 1, 2 and 0 in the three
    // chunks, steps of +1 and -2, so no single slope fits.
    const Column col(3 * 4096, [](std::uint64_t r) { return std::int64_t(r % 3); });
    EXPECT_FALSE(col.chart().valid);
}

TEST(RuleChart, ShortLastChunkMustHoldTheRemainingRows) {
    const Column col(2 * 4096 + 100, [](std::uint64_t r) { return std::int64_t((r % 4096) % 4 + 5 * (r / 4096)); });
    EXPECT_TRUE(col.chart().valid);
    // The last manifold has 100 rows but this count leaves room for 99, so the chart must be
    // refused.
    EXPECT_FALSE(RuleChartI64::build(col.pointers, 2 * 4096 + 99).valid);
    EXPECT_FALSE(RuleChartI64::build({}, 10).valid);
}

TEST(RuleChart, QueriesEqualTheRuleWithResiduals) {
    // Phases move by 3, -2, 0 and 7 per chunk; a few residual rows break the pattern.
    const std::int64_t slope[4] = {3, -2, 0, 7};
    const auto f = [&](std::uint64_t r) {
        // These four rows replace what the rule gives. Row 5000, for one, is offset 904 of chunk
        // 1, phase 0, and would hold 3.
        if (r == 5000 || r == 9001 || r == 20000) return std::int64_t(1000);
        if (r == 12345) return std::int64_t(-1000);
        const std::uint64_t k = (r % 4096) % 4;
        return std::int64_t(10 * k) + std::int64_t(r / 4096) * slope[k];
    };
    // Six full chunks and one of 2049 rows, where phase 0 gets 513 rows and the others 512.
    const Column col(6 * 4096 + 2049, f);
    const RuleChartI64 chart = col.chart();
    ASSERT_TRUE(chart.valid);
    EXPECT_EQ(chart.residuals_by_row.size(), 4u);
    std::vector<std::uint64_t> out;
    // The phases produce values from -2 to 72, so the sweep also passes both ends. For x = 4 the
    // answer is phase 1 of chunk 3, but without row 12345, which lies there and holds -1000.
    for (std::int64_t x = -15; x <= 80; ++x) {
        ASSERT_TRUE(chart.equal_rows(x, out, nullptr));
        ASSERT_EQ(out, col.brute(Compare::equal, x)) << x;
    }
    ASSERT_TRUE(chart.equal_rows(1000, out, nullptr));
    EXPECT_EQ(out, (std::vector<std::uint64_t>{5000, 9001, 20000}));
    std::size_t answered = 0;
    // Jumps by 200 from -1001 to -1, then goes one by one to 80, then jumps again, so the dense
    // part covers the values of the phases.
    for (std::int64_t x = -1001; x <= 1001; x += (x > -20 && x < 80) ? 1 : 200) {
        for (Compare c : {Compare::greater, Compare::less}) {
            RuleChartQueryStats stats;
            if (!chart.range_rows(c, x, out, &stats)) {
                EXPECT_EQ(stats.rows, 0u);
                // The chart may decline a range only when the answer is large: of 26,625 rows an
                // eighth is 3328, so at least 3296 rows must match.
                EXPECT_LE(col.values.size() / 8, col.brute(c, x).size() + 8 * 4);
                continue;
            }
            ++answered;
            ASSERT_EQ(out, col.brute(c, x)) << int(c) << " " << x;
            EXPECT_EQ(stats.rows, out.size());
        }
    }
    // Without this the loop would also pass if nearly every range were declined.
    EXPECT_GT(answered, 20u);
    EXPECT_TRUE(chart.range_rows(Compare::less, -999, out, nullptr));
    EXPECT_EQ(out, (std::vector<std::uint64_t>{12345})) << "a residual below every run still counts";
}

TEST(RuleChart, PhaseWithBaseTenSlopeThree) {
    const Column col(4 * 4096, [](std::uint64_t r) {
        const std::uint64_t k = (r % 4096) % 2;
        return k == 0 ? std::int64_t(10 + 3 * (r / 4096)) : std::int64_t(-1);
    });
    const RuleChartI64 chart = col.chart();
    ASSERT_TRUE(chart.valid);
    std::vector<std::uint64_t> out;
    // 16 = 10 + 3 * 2, so the match is the even offsets of chunk 2, rows 8192 to 12286. 17 would
    // need a step of 7 / 3 chunks, so it is answered with no rows, which differs from being
    // declined.
    ASSERT_TRUE(chart.equal_rows(16, out, nullptr));
    ASSERT_EQ(out.size(), 2048u);
    EXPECT_EQ(out.front(), 2u * 4096);
    EXPECT_EQ(out.back(), 3u * 4096 - 2);
    ASSERT_TRUE(chart.equal_rows(17, out, nullptr));
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace orvadb::v2
