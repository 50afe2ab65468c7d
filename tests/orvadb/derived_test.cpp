// Derived column data: chunk bounds, the hash-route decision and its thresholds, route offsets, and the
// carry-over of routes, manifolds and bounds across linked commits of a real database.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <thread>

#include "derived.h"
#include "filter_test_util.h"
#include "orvadb_test_util.h"

namespace orvadb::test {
namespace {

using detail::ChunkBounds;
using detail::SyntheticEqualityRouteI64;

// Exercises the data that filters derive per column, partly on states built in memory and partly
// on a real database. A state has one shared record per column, which fills on demand with chunk
// bounds, manifolds, a chart or an equality route. A small commit links its record to the one
// before and takes over what the changes left valid; a large commit or a long chain starts afresh.
// Bounds are kept as order keys, unsigned numbers that sort like the values, with erased rows and
// NaNs left out.
TEST(DerivedColumn, Bounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto state =
        make_state({{"s", Type::i64}, {"d", Type::f64}},
                   {{std::int64_t{INT64_MIN}, std::int64_t{5}, std::int64_t{-3}}, {nan, -0.0, nan}}, {1, 1, 0});
    auto s = detail::derived_column(*state, 0);
    EXPECT_EQ(detail::lazy_bounds(*state, *s, 0, 0), (ChunkBounds{true, 0, (5ull ^ (1ull << 63))}))
        << "INT64_MIN keys to 0; the erased -3 is left out";
    // Chunk 1 does not exist in this three-row state; it gets the full key range, which excludes
    // nothing.
    EXPECT_EQ(detail::lazy_bounds(*state, *s, 1, 0), (ChunkBounds{true, 0, UINT64_MAX}));
    EXPECT_FALSE(s->chunks[0].bounds_ready == false);
    auto d = detail::derived_column(*state, 1);
    // The last number is the distance from the lowest key to the highest, so a single remaining
    // value gives its key and 0.
    EXPECT_EQ(detail::lazy_bounds(*state, *d, 0, 1), (ChunkBounds{true, 1ull << 63, 0})) << "-0.0 keys to 2^63";

    auto nans = make_state({{"d", Type::f64}}, {{nan, 1.0}}, {1, 0});
    auto n = detail::derived_column(*nans, 0);
    // Row 0 is NaN and row 1 is erased, so nothing is left to bound and the default comes back.
    EXPECT_EQ(detail::lazy_bounds(*nans, *n, 0, 0), (ChunkBounds{}));
    EXPECT_EQ(*detail::order_key(Value(-1.0)) < *detail::order_key(Value(0.0)), true);

    EXPECT_THROW(detail::derived_column(*state, 2), std::logic_error);
}

TEST(DerivedColumn, RacingFirstCallsShareOneRecord) {
    auto state = make_i64_state(5000, [](std::uint64_t r) { return std::int64_t(r); });
    std::vector<std::shared_ptr<detail::DerivedColumn>> got(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element, so the vector needs no lock; t is captured by value
    // because the loop goes on changing it.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { got[t] = detail::derived_column(*state, 0); });
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

TEST(DerivedColumn, PreferenceSamplesFourChunks) {
    // 1,000,000 rows make 245 chunks; the samples are chunks 0, 81, 162 and 244.
    const auto column = [](std::set<std::uint64_t> periodic) {
        // Periodic chunks repeat the values 0 to 4; the others hold scattered values from a
        // multiplicative hash.
        return make_i64_state(1000000, [periodic](std::uint64_t r) {
            const std::uint64_t chunk = r / 4096;
            if (periodic.count(chunk) != 0) return std::int64_t((r % 4096) % 5);
            return std::int64_t((r * 0x9E3779B97F4A7C15ull) >> 20);
        });
    };
    // Two periodic samples out of four are enough to turn the preference off.
    auto two = column({0, 81});
    EXPECT_FALSE(detail::prefer_synthetic_equality(*two, *detail::derived_column(*two, 0), 0));
    // Three chunks are periodic, but 80 and 82 are not sampled, so just one sample in four shows
    // it and the route stays preferred.
    auto one = column({244, 80, 82});
    EXPECT_TRUE(detail::prefer_synthetic_equality(*one, *detail::derived_column(*one, 0), 0));
    // One row short of a million is too small for a route, and build returns null as well.
    auto small = make_i64_state(999999, [](std::uint64_t r) { return std::int64_t(r); });
    EXPECT_FALSE(detail::prefer_synthetic_equality(*small, *detail::derived_column(*small, 0), 0));
    EXPECT_EQ(SyntheticEqualityRouteI64::build(*small, 0), nullptr);
}

TEST(DerivedColumn, BucketOffsetsOverflowPastSixteenBits) {
    const std::int64_t hot = 42;
    // Routes are grouped into buckets of 381, so the quotient is the bucket number.
    const std::uint32_t bucket = SyntheticEqualityRouteI64::route_for(hot) / 381;
    // 65535 is the largest count sixteen bits can hold; one more needs an overflow entry.
    for (std::uint64_t hot_rows : {65535, 65536}) {
        std::vector<std::int64_t> values;
        values.reserve(1000000);
        values.assign(hot_rows, hot);
        // Filler values that share the hot value's bucket are skipped, so that bucket holds
        // exactly hot_rows entries and the candidate count below can be checked exactly.
        for (std::int64_t v = 1000; values.size() < 1000000; ++v) {
            if (SyntheticEqualityRouteI64::route_for(v) / 381 != bucket) values.push_back(v);
        }
        auto state = make_i64_state(values.size(), [&](std::uint64_t r) { return values[r]; });
        const auto route = SyntheticEqualityRouteI64::build(*state, 0);
        ASSERT_NE(route, nullptr);
        EXPECT_TRUE(route->tagged);
        // 0xFFFFFFFF marks a bucket without an overflow entry.
        EXPECT_EQ(route->overflow_index[bucket] != 0xFFFFFFFF, hot_rows == 65536);
        const detail::EqualityCandidates c = route->candidates(hot);
        EXPECT_EQ(c.count, hot_rows);
        const Snapshot snap(state);
        EXPECT_EQ(snap.filter(0, Compare::equal, hot).size(), hot_rows);
        EXPECT_EQ(snap.filter(0, Compare::equal, std::int64_t{1000}).size(), 1u);
    }
}

struct RuntimeStatsView {
    std::uint64_t routes;
};

std::shared_ptr<detail::DerivedColumn> record_of(const Snapshot& s) {
    return detail::derived_column(*detail::snapshot_state(s), 0);
}

// A real database of one signed column, held to a mirror of its cells through small commits.
struct Mirror {
    // Declared before db and so destroyed after it: the database closes before its directory goes.
    TempDir dir{"orvadb-derived"};
    std::unique_ptr<Database> db;
    std::vector<std::int64_t> cells;
    std::vector<bool> live;

    explicit Mirror(std::uint64_t rows) {
        db = std::make_unique<Database>(dir / "t.ovdb", std::vector<Field>{{"v", Type::i64}}, 1 << 20);
        Transaction tx = db->transaction();
        // The multiplier and 400000 share no factor, so the values run through 0 to 399999 in
        // scattered order. Two million rows hold each value exactly five times.
        for (std::uint64_t r = 0; r < rows; ++r) append(tx, static_cast<std::int64_t>((r * 2654435761u) % 400000));
        tx.commit();
    }
    void append(Transaction& tx, std::int64_t v) {
        const Value row[1] = {v};
        tx.append(row);
        cells.push_back(v);
        live.push_back(true);
    }
    // Scans in row order, so the result compares directly with the ascending rows of a filter.
    std::vector<std::uint64_t> rows_of(std::int64_t v) const {
        std::vector<std::uint64_t> out;
        for (std::size_t r = 0; r < cells.size(); ++r) {
            if (live[r] && cells[r] == v) out.push_back(r);
        }
        return out;
    }
};

TEST(DerivedColumn, RoutesCarryOverLinkedCommits) {
    Mirror m(2000000);
    QueryOptions o;
    // With the cache on, a repeated filter could be answered without touching the route.
    o.use_cache = false;
    const std::int64_t target = 123456;
    Snapshot s0 = m.db->snapshot();
    ASSERT_EQ(s0.filter(0, Compare::equal, target, o), m.rows_of(target));
    const auto route0 = record_of(s0)->equality;
    ASSERT_NE(route0, nullptr);

    std::mt19937_64 rng(9);
    const std::vector<std::uint64_t> old_rows = m.rows_of(target);
    ASSERT_FALSE(old_rows.empty());
    for (int gen = 1; gen <= 8; ++gen) {
        Transaction tx = m.db->transaction();
        // Five changes: rows gain the value, lose it, die, and one new row holds it.
        const std::uint64_t gain = rng() % m.cells.size();
        if (m.live[gain]) {
            tx.update(gain, 0, target);
            m.cells[gain] = target;
        }
        // Five rows held the target at first, so generation 6 comes back to the row of generation
        // 1. The check for a living row is needed because a random erase may have hit it.
        const std::uint64_t lose = old_rows[gen % old_rows.size()];
        if (m.live[lose]) {
            tx.update(lose, 0, std::int64_t{-7});
            m.cells[lose] = -7;
        }
        const std::uint64_t die = rng() % m.cells.size();
        if (m.live[die]) {
            tx.erase(die);
            m.live[die] = false;
        }
        m.append(tx, target);
        tx.commit();
        const Snapshot s = m.db->snapshot();
        const auto state = detail::snapshot_state(s);
        EXPECT_EQ(state->derived->depth, gen);
        const auto record = record_of(s);
        EXPECT_TRUE(record->routes_ready.load()) << "the delta route was prepared by the commit";
        EXPECT_EQ(record->equality, route0) << "the equality route survives small commits";
        EXPECT_NE(record->delta, nullptr);
        const RuntimeStatsView before{s.runtime_stats().synthetic_routes};
        // route0 was built before these changes, so the filter must correct it with the delta:
        // rows that lost the value drop out, new ones come in.
        ASSERT_EQ(s.filter(0, Compare::equal, target, o), m.rows_of(target)) << gen;
        ASSERT_EQ(s.filter(0, Compare::equal, std::int64_t{-7}, o), m.rows_of(-7)) << gen;
        // Both filters must have gone through a route; a plain scan would give the same rows but
        // not this count.
        EXPECT_EQ(s.runtime_stats().synthetic_routes - before.routes, 2u);
    }
    // The ninth linked commit would be depth 9: the table is unlinked and the route is rebuilt on use.
    {
        Transaction tx = m.db->transaction();
        m.append(tx, target);
        tx.commit();
    }
    const Snapshot s9 = m.db->snapshot();
    EXPECT_EQ(detail::snapshot_state(s9)->derived->depth, 0);
    EXPECT_EQ(s9.filter(0, Compare::equal, target, o), m.rows_of(target));
    EXPECT_NE(record_of(s9)->equality, route0);

    // More mutations than the refresh limit (about 20,000 here) leave the next table unlinked too.
    {
        Transaction tx = m.db->transaction();
        // i % 3 gives 8,333 new rows of value 2, which the filter below must find without a link
        // to the earlier record.
        for (int i = 0; i < 25000; ++i) m.append(tx, i % 3);
        tx.commit();
    }
    const Snapshot big = m.db->snapshot();
    EXPECT_EQ(detail::snapshot_state(big)->derived->base, nullptr);
    EXPECT_EQ(big.filter(0, Compare::equal, std::int64_t{2}, o), m.rows_of(2));
}

TEST(DerivedColumn, BoundsManifoldsAndChartsCarryOverUntouchedChunks) {
    TempDir dir{"orvadb-carry"};
    Database db(dir / "t.ovdb", {{"v", Type::i64}}, 1 << 20);
    {
        Transaction tx = db.transaction();
        // Five chunks of 4096 rows; chunk k holds 10k, 10k + 1 and 10k + 2. The value 21 sits in
        // chunk 2 alone, at offsets 1, 4, 7 and so on, which makes 1365 rows.
        for (std::uint64_t r = 0; r < 5 * 4096; ++r) {
            const Value row[1] = {std::int64_t((r % 4096) % 3 + 10 * (r / 4096))};
            tx.append(row);
        }
        tx.commit();
    }
    const Snapshot s0 = db.snapshot();
    QueryOptions o;
    o.use_cache = false;
    EXPECT_EQ(s0.filter(0, Compare::equal, std::int64_t{21}, o).size(), 1365u);
    const auto r0 = record_of(s0);
    ASSERT_TRUE(r0->chart_ready.load());
    ASSERT_NE(r0->chart, nullptr);
    // Filled for each chunk now, so that bounds missing from the next record were dropped and not
    // just never computed.
    for (std::uint64_t c = 0; c < 5; ++c) detail::lazy_bounds(*detail::snapshot_state(s0), *r0, c, 0);
    {
        Transaction tx = db.transaction();
        tx.update(3 * 4096 + 7, 0, std::int64_t{21});
        tx.commit();
    }
    const Snapshot s1 = db.snapshot();
    const auto r1 = record_of(s1);
    EXPECT_FALSE(r1->chart_ready.load()) << "a dirty chunk drops the chart";
    EXPECT_TRUE(r1->chunks[0].bounds_ready.load());
    // Chunk 3 held 30 to 32. Keeping those bounds would let a filter skip the chunk and miss the
    // new 21 in row 12295.
    EXPECT_FALSE(r1->chunks[3].bounds_ready.load());
    EXPECT_EQ(r1->chunks[2].manifold, r0->chunks[2].manifold);
    auto rows = s1.filter(0, Compare::equal, std::int64_t{21}, o);
    EXPECT_EQ(rows.size(), 1366u);
    EXPECT_TRUE(std::binary_search(rows.begin(), rows.end(), 3 * 4096 + 7));
    EXPECT_EQ(rows, brute_filter(s1, 0, Compare::equal, std::int64_t{21}));
}

}  // namespace
}  // namespace orvadb::test
