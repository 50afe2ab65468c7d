// Snapshot::filter against a brute-force reading of the snapshot, for every column type, comparison, mode,
// thread count, schedule, materialization and route switch; each route seen taken by its counters; the
// planner's thresholds; concurrent filters racing to build the derived data.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "derived.h"
#include "filter.h"
#include "filter_test_util.h"
#include "orvadb_test_util.h"

namespace orvadb::test {
namespace {

using detail::RuntimeStats;

// NaN compares false under ==, < and >, so a filter for it must return no rows, and a NaN cell
// must not match any probe.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const std::vector<Field> kSchema{{"s", Type::i64}, {"u", Type::u64}, {"d", Type::f64}};

// Values from small pools (so equality hits) with the extremes of each type mixed in.
struct RandomTable {
    // Braces with a single integer pick the size constructor here, giving three empty columns in
    // the order of kSchema: signed, unsigned, double.
    std::vector<Cells> columns{3};
    std::vector<std::uint8_t> alive;
    std::vector<Value> probes[3];

    // The seed fixes both cells and alive bytes, so a failing table can be rebuilt from its row
    // count and seed alone. The modulus in each draw below must equal the length of its pool (10,
    // 8 and 10), or the draw reads past the array or leaves some values out.
    RandomTable(std::uint64_t rows, std::uint64_t seed) {
        std::mt19937_64 rng(seed);
        const std::int64_t s_pool[] = {INT64_MIN, INT64_MIN + 1, -2, -1, 0, 1, 2, 3, INT64_MAX - 1, INT64_MAX};
        const std::uint64_t u_pool[] = {0, 1, 2, 3, 1ull << 63, (1ull << 63) - 1, UINT64_MAX - 1, UINT64_MAX};
        const double d_pool[] = {-kInf, -1e300, -1.5, -0.0, 0.0, 0.5, 1.5, 1e300, kInf, kNaN};
        for (std::uint64_t r = 0; r < rows; ++r) {
            // Runs of a pooled value in some chunks, so bounds and manifolds prune something.
            const bool calm = (r >> kChunkShift) % 3 == 1;
            // Chunks 1, 4, 7 and so on are calm: the signed column cycles through 0 to 4, and the
            // other two hold one constant each. Calm rows draw no random cell, only the alive
            // byte.
            columns[0].push_back(calm ? Value(std::int64_t((r % 4096) % 5)) : Value(s_pool[rng() % 10]));
            columns[1].push_back(calm ? Value(std::uint64_t(2)) : Value(u_pool[rng() % 8]));
            columns[2].push_back(calm ? Value(0.5) : Value(d_pool[rng() % 10]));
            // About one row in seven is dead, in calm chunks too, so a path that ignores the alive
            // bytes returns extra rows.
            alive.push_back(rng() % 7 != 0);
        }
        for (std::int64_t v : s_pool) probes[0].push_back(v);
        // Probes that the random pool lacks: 4 occurs only in calm chunks, and -3 occurs nowhere,
        // so both a partly pruned and an empty answer are asked for. Likewise 5 and 0.75 below
        // match no cell by equality.
        for (std::int64_t v : {4, -3}) probes[0].push_back(std::int64_t{v});
        for (std::uint64_t v : u_pool) probes[1].push_back(v);
        probes[1].push_back(std::uint64_t{5});
        for (double v : d_pool) probes[2].push_back(v);
        probes[2].push_back(0.75);
    }
};

QueryOptions random_options(std::mt19937_64& rng) {
    // The last mode is no named enumerator. It takes part so that an unknown mode is held to the
    // same rows as the named ones.
    static const QueryMode modes[] = {QueryMode::automatic, QueryMode::serial_scalar, QueryMode::parallel,
                                      QueryMode::serial_simd, static_cast<QueryMode>(7)};
    // 0 leaves the caller's count unset, and 40 is far more than the number of chunks in the
    // random tables, which have at most ten.
    static const std::uint32_t threads[] = {0, 1, 2, 3, 5, 8, 40};
    QueryOptions o;
    o.mode = modes[rng() % 5];
    o.threads = threads[rng() % 7];
    o.schedule = static_cast<ScheduleMode>(rng() % 3);
    o.materialization = static_cast<MaterializeMode>(rng() % 3);
    o.use_cache = rng() % 2 == 0;
    // Drawn apart from use_cache, so the two can contradict each other. Whatever the mix, only the
    // path may change, not the rows.
    o.bypass_cache = rng() % 4 == 0;
    o.manifold_pruning = rng() % 2 == 0;
    o.rule_chart = rng() % 2 == 0;
    o.synthetic_equality = rng() % 2 == 0;
    return o;
}

RuntimeStats stats_of(const Snapshot& s) { return s.runtime_stats(); }

TEST(Filter, RandomTablesMatchBruteForceOnEveryPath) {
    std::mt19937_64 rng(2026);
    // The sizes cover no chunk at all, a single row, exactly one full chunk, and tables whose last
    // chunk is partial: 777 rows after five full chunks, and one row after nine.
    for (std::uint64_t rows : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4096}, std::uint64_t{5 * 4096 + 777},
                               std::uint64_t{9 * 4096 + 1}}) {
        const RandomTable t(rows, rows + 11);
        // One snapshot serves every query on this table, so later passes may meet cache entries
        // and derived data left by earlier ones. That is intended coverage: warm and cold answers
        // must both equal the brute-force rows.
        const Snapshot snap(make_state(kSchema, t.columns, t.alive));
        for (std::uint64_t c = 0; c < 3; ++c) {
            for (const Value& v : t.probes[c]) {
                for (Compare cmp : {Compare::equal, Compare::greater, Compare::less}) {
                    // Computed once per query and shared by its 24 option sets. The comparison is
                    // between vectors, so row order and duplicates matter as well as membership.
                    const std::vector<std::uint64_t> want = brute_filter(snap, c, cmp, v);
                    for (int i = 0; i < 24; ++i) {
                        const QueryOptions o = random_options(rng);
                        ASSERT_EQ(snap.filter(c, cmp, v, o), want)
                            << "rows=" << rows << " column=" << c << " compare=" << int(cmp) << " mode=" << int(o.mode)
                            << " threads=" << o.threads << " schedule=" << int(o.schedule)
                            << " materialization=" << int(o.materialization);
                    }
                }
            }
        }
    }
}

TEST(Filter, ValidationOrder) {
    const Snapshot snap(make_state(kSchema, {{std::int64_t{1}}, {std::uint64_t{1}}, {1.0}}, {1}));
    // This call breaks every rule at once: column 3 of three, an unknown comparison and a value
    // whose type could not be checked. The column index must be the error that wins.
    EXPECT_THROW(snap.filter(3, static_cast<Compare>(3), 1.0), std::out_of_range);
    // With a valid column, the type is checked before the comparison. Only the next call, whose
    // value type is right, gets as far as the comparison error.
    EXPECT_EQ(error_of([&] { snap.filter(0, static_cast<Compare>(3), 1.0); }), "column type mismatch");
    EXPECT_EQ(error_of([&] { snap.filter(0, static_cast<Compare>(3), std::int64_t{1}); }), "invalid comparison");
    // The value 1 would fit an unsigned column, but a signed value is rejected rather than
    // converted.
    EXPECT_EQ(error_of([&] { snap.filter(1, Compare::equal, std::int64_t{1}); }), "column type mismatch");

    auto bare = make_state(kSchema, {{std::int64_t{1}}, {std::uint64_t{1}}, {1.0}}, {1});
    // The query itself is valid, so the only thing left to report is the absent metadata.
    bare->derived.reset();
    EXPECT_EQ(error_of([&] { Snapshot(bare).filter(0, Compare::equal, std::int64_t{1}); }),
              "missing V3 derived metadata authority");
}

TEST(Filter, NanSignedZerosAndEmptySnapshots) {
    const Cells d{0.0, -0.0, kNaN, 1.0, -1.0};
    const Snapshot snap(make_state({{"d", Type::f64}}, {d}, {1, 1, 1, 1, 1}));
    // Row 2 holds NaN, yet even equality must not find it.
    for (Compare c : {Compare::equal, Compare::greater, Compare::less}) {
        EXPECT_TRUE(snap.filter(0, c, kNaN).empty());
    }
    // The two zeros are equal, so either sign of probe finds rows 0 and 1. For the same reason
    // neither strict comparison below may return the zero of the other sign.
    EXPECT_EQ(snap.filter(0, Compare::equal, 0.0), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(snap.filter(0, Compare::equal, -0.0), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(snap.filter(0, Compare::less, 0.0), (std::vector<std::uint64_t>{4}));
    EXPECT_EQ(snap.filter(0, Compare::greater, -0.0), (std::vector<std::uint64_t>{3}));
    // Taken after the loop, which already asked for equality with NaN under default options. The
    // repeated query must therefore add exactly one hit.
    const CacheStats cached = snap.cache_stats();
    EXPECT_EQ(snap.filter(0, Compare::equal, kNaN).size(), 0u);
    EXPECT_EQ(snap.cache_stats().hits, cached.hits + 1) << "the empty NaN answer was cached";

    // A state with no rows has no chunks. The query still has to go through to the cache, which
    // ends up with one entry holding an empty answer.
    const Snapshot empty(make_state(kSchema, {{}, {}, {}}, {}));
    EXPECT_TRUE(empty.filter(0, Compare::greater, std::int64_t{INT64_MIN}).empty());
    EXPECT_EQ(empty.cache_stats().entries, 1u);
}

TEST(Filter, ExtremesPruneEveryChunkWithRoutesOff) {
    const RandomTable t(3 * 4096, 5);
    const Snapshot snap(make_state(kSchema, t.columns, t.alive));
    const QueryOptions o = no_routes();
    // Nothing lies strictly beyond the end of its type, so each of these four answers is empty
    // whatever the cells hold.
    EXPECT_TRUE(snap.filter(0, Compare::greater, std::int64_t{INT64_MAX}, o).empty());
    EXPECT_TRUE(snap.filter(0, Compare::less, std::int64_t{INT64_MIN}, o).empty());
    EXPECT_TRUE(snap.filter(1, Compare::greater, std::uint64_t{UINT64_MAX}, o).empty());
    EXPECT_TRUE(snap.filter(1, Compare::less, std::uint64_t{0}, o).empty());
    // Counters are compared as differences throughout these tests. The helpers take each state's
    // runtime from shared_runtime(), so a fresh snapshot need not start from zero.
    const auto before = stats_of(snap).parallel_runs;
    QueryOptions parallel = o;
    parallel.mode = QueryMode::parallel;
    parallel.threads = 4;
    EXPECT_TRUE(snap.filter(0, Compare::greater, std::int64_t{INT64_MAX}, parallel).empty());
    EXPECT_EQ(stats_of(snap).parallel_runs, before) << "nothing left to scan after pruning";
}

TEST(Filter, CacheHitsAndBypass) {
    const RandomTable t(2 * 4096, 8);
    const Snapshot snap(make_state(kSchema, t.columns, t.alive));
    QueryOptions o;
    // Default options store this answer, which makes one entry, and the identical query below must
    // be served from it.
    const auto first = snap.filter(1, Compare::equal, std::uint64_t{2}, o);
    const CacheStats after_first = snap.cache_stats();
    EXPECT_EQ(after_first.entries, 1u);
    EXPECT_EQ(snap.filter(1, Compare::equal, std::uint64_t{2}, o), first);
    EXPECT_EQ(snap.cache_stats().hits, after_first.hits + 1);
    // use_cache keeps its default here, so bypass_cache has to win over it. The first bypassed
    // query is new and must not be stored; the second is already cached and must not count as a
    // hit. Neither may count as a miss.
    o.bypass_cache = true;
    snap.filter(1, Compare::greater, std::uint64_t{2}, o);
    snap.filter(1, Compare::equal, std::uint64_t{2}, o);
    EXPECT_EQ(snap.cache_stats().entries, 1u);
    EXPECT_EQ(snap.cache_stats().hits, after_first.hits + 1);
    EXPECT_EQ(snap.cache_stats().misses, after_first.misses);
}

TEST(Filter, RuleChartRouteAnswersTheChartExample) {
    // Each chunk cycles through three values, raised by 10 per chunk: 0 to 2, then 10 to 12, then
    // 20 to 22. The value 21 is therefore found only in chunk 2, at slots whose remainder by 3 is
    // 1.
    const Snapshot snap(
        make_i64_state(3 * 4096, [](std::uint64_t r) { return std::int64_t((r % 4096) % 3 + 10 * (r / 4096)); }));
    const RuntimeStats before = stats_of(snap);
    QueryOptions o;
    // With the cache off, each query has to reach a route, so the counters below count queries
    // exactly.
    o.use_cache = false;
    const auto rows21 = snap.filter(0, Compare::equal, std::int64_t{21}, o);
    const auto rows20 = snap.filter(0, Compare::equal, std::int64_t{20}, o);
    // 4096 = 3 * 1365 + 1, so remainder 0 occurs 1366 times in a chunk, and remainders 1 and 2
    // occur 1365 times each.
    EXPECT_EQ(rows21.size(), 1365u);
    EXPECT_EQ(rows20.size(), 1366u);
    EXPECT_EQ(rows21, brute_filter(snap, 0, Compare::equal, std::int64_t{21}));
    const RuntimeStats after = stats_of(snap);
    EXPECT_EQ(after.chart_queries - before.chart_queries, 2u);
    EXPECT_EQ(after.chart_rows - before.chart_rows, 1365u + 1366u);
    // All rows are alive, so every row the chart yields passes its check and the two counts agree.
    EXPECT_EQ(after.chart_rows_verified - before.chart_rows_verified, 1365u + 1366u);
    EXPECT_EQ(after.chart_declines, before.chart_declines);
    // A range that matches most rows declines and falls back to the scan, with the same rows.
    const auto big = snap.filter(0, Compare::greater, std::int64_t{0}, o);
    // Only the 1366 zeros of chunk 0 fail this range, leaving 10922 of 12288 rows.
    EXPECT_EQ(big, brute_filter(snap, 0, Compare::greater, std::int64_t{0}));
    EXPECT_EQ(stats_of(snap).chart_declines - after.chart_declines, 1u);
    // Only 22 exceeds 21, which is 1365 rows. The decline count is still measured from the same
    // base, so staying at 1 proves that this query did not decline.
    const auto small = snap.filter(0, Compare::greater, std::int64_t{21}, o);
    EXPECT_EQ(small, brute_filter(snap, 0, Compare::greater, std::int64_t{21}));
    EXPECT_EQ(stats_of(snap).chart_declines - after.chart_declines, 1u) << "the small range is answered";
    EXPECT_GT(stats_of(snap).chart_search_steps, after.chart_search_steps);
}

TEST(Filter, ChartDeclinesOnIrregularColumns) {
    std::mt19937_64 rng(4);
    std::vector<std::int64_t> values(4 * 4096);
    // Values without any repeating pattern give a chart nothing to describe the column by.
    for (auto& v : values) v = static_cast<std::int64_t>(rng() % 100);
    const Snapshot snap(make_i64_state(values.size(), [&](std::uint64_t r) { return values[r]; }));
    const RuntimeStats before = stats_of(snap);
    QueryOptions o;
    o.use_cache = false;
    EXPECT_EQ(snap.filter(0, Compare::equal, std::int64_t{7}, o),
              brute_filter(snap, 0, Compare::equal, std::int64_t{7}));
    const RuntimeStats after = stats_of(snap);
    // A declined query still counts as a chart query. It then moves on to the manifold stage,
    // which counts one filter and finds all four chunks without a manifold.
    EXPECT_EQ(after.chart_queries - before.chart_queries, 1u);
    EXPECT_EQ(after.chart_declines - before.chart_declines, 1u);
    EXPECT_EQ(after.manifold_filters - before.manifold_filters, 1u);
    EXPECT_EQ(after.manifold_chunks_missing - before.manifold_chunks_missing, 4u) << "literal chunks keep no manifold";
}

TEST(Filter, ManifoldsPruneChunksThatBoundsKeep) {
    // Each chunk is an arithmetic run with step 2 from an odd or even start: bounds cover every query below,
    // but only chunks of the right parity can hold it.
    const Snapshot snap(
        make_i64_state(6 * 4096, [](std::uint64_t r) { return std::int64_t(2 * (r % 4096) + (r / 4096) % 2); }));
    const RuntimeStats before = stats_of(snap);
    QueryOptions o = no_routes();
    // This is the only route switched back on, so any pruning beyond the bounds comes from
    // manifolds.
    o.manifold_pruning = true;
    const auto rows = snap.filter(0, Compare::equal, std::int64_t{101}, o);
    // 101 = 2 * 50 + 1, so it sits at slot 50 of each odd chunk. Even chunks span 0 to 8190, which
    // covers 101 without containing it.
    EXPECT_EQ(rows, (std::vector<std::uint64_t>{4096 + 50, 3 * 4096 + 50, 5 * 4096 + 50}));
    const RuntimeStats after = stats_of(snap);
    EXPECT_EQ(after.manifold_filters - before.manifold_filters, 1u);
    // All six chunks are probed once, and the three even ones are dropped.
    EXPECT_EQ(after.manifold_chunks_probed - before.manifold_chunks_probed, 6u);
    EXPECT_EQ(after.manifold_chunks_pruned - before.manifold_chunks_pruned, 3u);
    EXPECT_EQ(after.manifold_chunks_missing, before.manifold_chunks_missing);
    EXPECT_EQ(after.manifold_probes - before.manifold_probes, 6u);
    o.manifold_pruning = false;
    snap.filter(0, Compare::equal, std::int64_t{101}, o);
    EXPECT_EQ(stats_of(snap).manifold_filters, after.manifold_filters);
}

TEST(Filter, SyntheticRouteOnAMillionRows) {
    // One million live rows is the smallest size at which this route is taken; a later test checks
    // one row fewer.
    std::vector<std::int64_t> values(1000000);
    std::mt19937_64 rng(12);
    for (auto& v : values) v = static_cast<std::int64_t>(rng() % 200000) - 100000;
    // Puts the lowest signed value in the last row, far outside the random range of -100000 to
    // 99999, so the route must find an outlier at the very end.
    values[999999] = INT64_MIN;
    const Snapshot snap(make_i64_state(values.size(), [&](std::uint64_t r) { return values[r]; }));
    const RuntimeStats before = stats_of(snap);
    QueryOptions o;
    o.use_cache = false;
    // 5000000 is absent from the column. Its empty answer still counts as a route use, hence five
    // routes for five probes.
    for (std::int64_t v :
         {std::int64_t{0}, std::int64_t{-100000}, std::int64_t{99999}, INT64_MIN, std::int64_t{5000000}}) {
        std::vector<std::uint64_t> want;
        for (std::size_t r = 0; r < values.size(); ++r) {
            if (values[r] == v) want.push_back(r);
        }
        EXPECT_EQ(snap.filter(0, Compare::equal, v, o), want);
    }
    const RuntimeStats after = stats_of(snap);
    EXPECT_EQ(after.synthetic_routes - before.synthetic_routes, 5u);
    // A candidate is only a possible match and may be rejected when its cell is checked, so
    // candidates can outnumber verified rows but not the reverse.
    EXPECT_GE(after.synthetic_candidates - before.synthetic_candidates,
              after.synthetic_rows_verified - before.synthetic_rows_verified);
    EXPECT_EQ(after.synthetic_route_misses, before.synthetic_route_misses);
    // Ranges and disabled routes scan and agree.
    o.synthetic_equality = false;
    EXPECT_EQ(snap.filter(0, Compare::equal, std::int64_t{7}, o).size(),
              static_cast<std::size_t>(std::count(values.begin(), values.end(), 7)));
    EXPECT_EQ(stats_of(snap).synthetic_routes, after.synthetic_routes);
}

TEST(Filter, FailedRouteBuildFallsBackToTheScan) {
    // A state whose live count disagrees with its alive bytes: the route build refuses, the query scans.
    auto state = make_i64_state(1000000, [](std::uint64_t r) { return std::int64_t(r % 777); });
    // Changed after the state was built, so live_rows still says 1000000 while the alive bytes add
    // up to 999999. The size condition for the route therefore still holds, and it is the build
    // that fails.
    state->chunks[3]->alive[5] = 0;
    const Snapshot snap(state);
    const RuntimeStats before = stats_of(snap);
    QueryOptions o;
    o.use_cache = false;
    EXPECT_EQ(snap.filter(0, Compare::equal, std::int64_t{5}, o),
              brute_filter(snap, 0, Compare::equal, std::int64_t{5}));
    const RuntimeStats after = stats_of(snap);
    EXPECT_EQ(after.synthetic_route_misses - before.synthetic_route_misses, 1u);
    EXPECT_EQ(after.synthetic_routes - before.synthetic_routes, 1u) << "a fallback counts as a route use";
    // Another value on the same column meets the remembered failure, and adds a second miss.
    snap.filter(0, Compare::equal, std::int64_t{6}, o);
    EXPECT_EQ(stats_of(snap).synthetic_route_misses - before.synthetic_route_misses, 2u) << "the failure is final";
}

TEST(Filter, ChartedColumnsWithResidualsAndErasedRowsMatchBruteForce) {
    const std::uint64_t rows = 7 * 4096 + 1234;
    std::vector<Cells> cells(1);
    std::vector<std::uint8_t> alive;
    std::mt19937_64 rng(77);
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t k = (r % 4096) % 6;
        // Each chunk repeats six values whose steps drift with the chunk number. In chunk 4, slot
        // 5 gives 5 * 100 + 4 * 3 * 3 = 536, while k = 2 stays at 200 in every chunk.
        std::int64_t v = std::int64_t(k * 100) + std::int64_t(r / 4096) * (std::int64_t(k) - 2) * 3;
        // About one row in 500 breaks the pattern with a value from -500 to 499, which a chart has
        // to carry as an exception.
        if (rng() % 500 == 0) v = static_cast<std::int64_t>(rng() % 1000) - 500;
        cells[0].push_back(v);
        alive.push_back(rng() % 11 != 0);
    }
    const Snapshot snap(make_state({{"v", Type::i64}}, cells, alive));
    const RuntimeStats before = stats_of(snap);
    // The probes run past both ends of the data, which spans at most -500 to 563, and the step of
    // 7 lands both on and between the stored values.
    for (std::int64_t v = -520; v <= 620; v += 7) {
        for (Compare c : {Compare::equal, Compare::greater, Compare::less}) {
            const auto want = brute_filter(snap, 0, c, v);
            for (int i = 0; i < 3; ++i) {
                QueryOptions o = random_options(rng);
                // Overrides the random switch: two passes allow the chart and the third forbids
                // it. A cached answer can still come first, so the final check asks only that the
                // chart verified some rows, not how many.
                o.rule_chart = i != 2;
                ASSERT_EQ(snap.filter(0, c, v, o), want) << int(c) << " " << v;
            }
        }
    }
    EXPECT_GT(stats_of(snap).chart_rows_verified, before.chart_rows_verified) << "the chart answered some";
}

TEST(Filter, JustBelowAMillionLiveRowsTakesNoRoute) {
    const Snapshot snap(make_i64_state(999999, [](std::uint64_t r) { return std::int64_t(r % 1000); }));
    const RuntimeStats before = stats_of(snap);
    QueryOptions o;
    o.use_cache = false;
    // The value 5 occurs once per thousand rows, at 5, 1005 and so on up to 999005. Neither a
    // route use nor a miss may be counted, since the route is not even tried.
    EXPECT_EQ(snap.filter(0, Compare::equal, std::int64_t{5}, o).size(), 1000u);
    EXPECT_EQ(stats_of(snap).synthetic_routes, before.synthetic_routes);
    EXPECT_EQ(stats_of(snap).synthetic_route_misses, before.synthetic_route_misses);
}

TEST(Filter, ParallelStrategiesAreCountedAndAgree) {
    const std::uint64_t rows = 100 * 4096;
    const Snapshot snap(make_i64_state(rows, [](std::uint64_t r) { return std::int64_t((r * 2654435761u) % 97); }));
    const auto want = brute_filter(snap, 0, Compare::less, std::int64_t{40});
    // With the routes and the cache off, every query below is a real scan and moves the parallel
    // counters.
    QueryOptions o = no_routes();
    o.mode = QueryMode::parallel;

    o.threads = 8;
    o.schedule = ScheduleMode::tasks;
    RuntimeStats before = stats_of(snap);
    EXPECT_EQ(snap.filter(0, Compare::less, std::int64_t{40}, o), want);
    RuntimeStats after = stats_of(snap);
    EXPECT_EQ(after.dynamic_filters - before.dynamic_filters, 1u);
    // The counts fit four tasks per worker, capped by the chunks: 8 workers give 32 of a possible
    // 100, and 4 workers on ten chunks would give 16 but get 10.
    EXPECT_EQ(after.dynamic_tasks - before.dynamic_tasks, 32u) << "100 chunks on 8 workers";
    EXPECT_EQ(after.parallel_runs - before.parallel_runs, 1u);

    o.schedule = ScheduleMode::ranges;
    o.materialization = MaterializeMode::bitmap;
    // The last reading becomes the new base, so the counts below belong to this query alone.
    before = after;
    EXPECT_EQ(snap.filter(0, Compare::less, std::int64_t{40}, o), want);
    after = stats_of(snap);
    EXPECT_EQ(after.bitmap_filters - before.bitmap_filters, 1u);
    EXPECT_EQ(after.bitmap_rows - before.bitmap_rows, want.size());
    EXPECT_EQ(after.parallel_runs - before.parallel_runs, 2u) << "build run and write run";

    const Snapshot ten(make_i64_state(10 * 4096, [](std::uint64_t r) { return std::int64_t(r % 5); }));
    o.schedule = ScheduleMode::tasks;
    o.threads = 4;
    before = stats_of(ten);
    EXPECT_EQ(ten.filter(0, Compare::equal, std::int64_t{3}, o), brute_filter(ten, 0, Compare::equal, std::int64_t{3}));
    EXPECT_EQ(stats_of(ten).dynamic_tasks - before.dynamic_tasks, 10u) << "never more tasks than chunks";
}

TEST(Filter, AutomaticModeRunsInParallelOnLargeColumns) {
    const std::uint64_t rows = 2100000;
    // The unsigned product wraps, and the shift keeps its top 20 bits, so values are spread over 0
    // to 1048575. The four limits below then match about 0.1%, 10%, 50% and all of the rows.
    const Snapshot snap(
        make_i64_state(rows, [](std::uint64_t r) { return std::int64_t((r * 11400714819323198485ull) >> 44); }));
    QueryOptions o = no_routes();
    o.threads = 8;
    // Repeating the queries lets timing samples gather, so later rounds may choose another
    // strategy. The rows must not depend on that choice.
    for (int round = 0; round < 6; ++round) {
        for (std::int64_t v :
             {std::int64_t{1000}, std::int64_t{100000}, std::int64_t{1} << 19, std::int64_t{1} << 21}) {
            const RuntimeStats before = stats_of(snap);
            ASSERT_EQ(snap.filter(0, Compare::less, v, o), brute_filter(snap, 0, Compare::less, v)) << v;
            EXPECT_GT(stats_of(snap).parallel_runs, before.parallel_runs);
        }
    }
    // The nearly-everything query chose bitmaps at least once (fraction at or above 0.9 before lists were timed).
    const unsigned slot = detail::schedule_slot(Compare::less, 1.0, rows);
    // For these rows the slot is (14 + 6) * 3 + 1 = 61. The profile is read by slot and not
    // through the snapshot, and the check accepts a timing sample of either kind.
    const auto m = detail::materialization_profile_entry(slot);
    EXPECT_GT(m.bitmap_samples + m.lists_samples, 0u);
}

TEST(Planner, Thresholds) {
    // Builds a state of exactly the given size and plans an equality that matches one row in a
    // thousand, so only size and thread count vary between the checks.
    const auto plan_for = [](std::uint64_t rows, std::uint32_t threads) {
        auto state = make_i64_state(rows, [](std::uint64_t r) { return std::int64_t(r % 1000); });
        return detail::plan_filter(*state, nullptr, state->chunks.size(), rows, 0, Compare::equal, std::int64_t{3},
                                   threads);
    };
    // Each pair below straddles a limit by one row: 16384 starts estimating, and 524288 starts
    // using several workers if more than one thread is allowed.
    EXPECT_FALSE(plan_for(16383, 8).estimated);
    EXPECT_EQ(plan_for(16383, 8).kernel, detail::ScanKernel::direct);
    EXPECT_TRUE(plan_for(16384, 8).estimated);
    EXPECT_EQ(plan_for(524287, 8).workers, 1u);
    EXPECT_GT(plan_for(524288, 8).workers, 1u);
    EXPECT_EQ(plan_for(524288, 1).workers, 1u);
    // Asking for 64 threads still yields at most 8 workers.
    EXPECT_LE(plan_for(4000000, 64).workers, 8u);
}

TEST(Planner, CostModelAndSlots) {
    detail::SelectivityEstimate est;
    est.upper = 0.001;
    est.confidence = 1;
    // An upper fraction of 0.001 means 1000 expected matches, each weighing 3, on top of one unit
    // per scanned row: 1003000 in total.
    EXPECT_DOUBLE_EQ(detail::plan_cost(1, 1000000, est), 1000000 + 3 * 1000.0);
    // Match work is divided by 1.75, 4 and 6.25 for 2, 5 and 8 workers, which fits 1 + 0.75 *
    // (workers - 1). The last term is 55000 per worker. Here two workers cost about 669520, less
    // than the serial 1003000.
    EXPECT_DOUBLE_EQ(detail::plan_cost(2, 1000000, est), 3000 / 1.75 + 1000000 / 1.8 + 2250 + 110000);
    EXPECT_DOUBLE_EQ(detail::plan_cost(5, 1000000, est), 3000 * 0.25 + 1000000 / 3.5000000000000004 + 2250 + 275000);
    // Zero confidence raises only the per-worker term, by 15 percent: 440000 becomes 506000.
    est.confidence = 0;
    EXPECT_DOUBLE_EQ(detail::plan_cost(8, 1000000, est),
                     3000 / 6.25 + 1000000 / 3.8000000000000003 + 2250 + 440000 * 1.15);

    // A slot is (7 * comparison + fraction step) * 3 + size band. The bands change at 2000000 and
    // 8000000 rows, so the highest slot is (14 + 6) * 3 + 2 = 62.
    EXPECT_EQ(detail::schedule_slot(Compare::equal, 0.0, 0), 0u);
    EXPECT_EQ(detail::schedule_slot(Compare::equal, 0.001, 1999999), 0u);
    EXPECT_EQ(detail::schedule_slot(Compare::equal, 0.001, 2000000), 1u);
    EXPECT_EQ(detail::schedule_slot(Compare::equal, 0.001, 8000000), 2u);
    EXPECT_EQ(detail::schedule_slot(Compare::less, 1.0, 8000000), 62u);
    EXPECT_EQ(detail::schedule_slot(Compare::greater, 0.0055, 0), (7u + 0) * 3) << "a tie keeps the lower anchor";
    EXPECT_EQ(detail::schedule_slot(Compare::greater, 0.4, 0), (7u + 4) * 3);
    // An unknown comparison shares the slots of less, so the index stays within the range.
    EXPECT_EQ(detail::schedule_slot(static_cast<Compare>(9), 0.5, 0), (14u + 4) * 3);
}

TEST(Planner, SelectivityEstimate) {
    auto one = make_i64_state(4096, [](std::uint64_t) { return std::int64_t{5}; });
    const auto all = detail::estimate_selectivity(*one, nullptr, 0, Compare::equal, std::int64_t{5}, 4096);
    EXPECT_EQ(all.fraction, 1.0);
    EXPECT_EQ(all.spread, 0.0);
    EXPECT_EQ(all.samples, 256u);
    // Dividing by 3 drops the size band and the remainder by 7 drops the comparison, leaving the
    // fraction step, which is the top one here.
    EXPECT_EQ(detail::schedule_slot(Compare::equal, all.fraction, 0) / 3 % 7, 6u);
    // A zero last argument yields a certain answer of nothing, although every cell in the state
    // matches.
    const auto none = detail::estimate_selectivity(*one, nullptr, 0, Compare::equal, std::int64_t{5}, 0);
    EXPECT_EQ(none.upper, 0.0);
    EXPECT_EQ(none.confidence, 1.0);

    // Half the chunks match everything, half nothing: the spread shows it.
    auto halves = make_i64_state(16 * 4096, [](std::uint64_t r) { return std::int64_t((r / 4096 / 2) % 2); });
    // Chunks alternate in pairs, so 8 of 16 match fully. Sampling must reach both kinds, and the
    // upper bound must sit above the estimate because the chunks disagree.
    const auto est = detail::estimate_selectivity(*halves, nullptr, 0, Compare::equal, std::int64_t{1}, 1 << 20);
    EXPECT_NEAR(est.fraction, 0.5, 0.01);
    EXPECT_GT(est.spread, 0.2);
    EXPECT_GT(est.upper, est.fraction);
    const auto again = detail::estimate_selectivity(*halves, nullptr, 0, Compare::equal, std::int64_t{1}, 1 << 20);
    EXPECT_EQ(again.fraction, est.fraction) << "the same query samples the same slots";
}

TEST(Filter, ConcurrentFiltersRaceToBuildDerivedData) {
    for (int round = 0; round < 3; ++round) {
        // A new state each round starts with no derived data, so the threads race on the first
        // build again. Its 1004096 rows are enough for the synthetic route.
        auto state = make_i64_state(1000000 + 4096, [](std::uint64_t r) { return std::int64_t((r * 7919) % 50000); });
        const Snapshot snap(state);
        // Works from the formula and brute_filter reads cells, so no filter has run on the
        // snapshot before the threads start.
        const auto want = [&](std::int64_t v) {
            std::vector<std::uint64_t> out;
            for (std::uint64_t r = 0; r < state->physical_rows; ++r) {
                if (std::int64_t((r * 7919) % 50000) == v) out.push_back(r);
            }
            return out;
        };
        const std::vector<std::uint64_t> w3 = want(3), w49999 = want(49999);
        const std::vector<std::uint64_t> below2 = brute_filter(snap, 0, Compare::less, std::int64_t{2});
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < 6; ++t) {
            // The index is captured by value because the loop changes it while threads run. Even
            // threads use the cache and threads 0 and 3 force parallel mode, so cached and
            // uncached queries overlap in both modes.
            threads.emplace_back([&, t] {
                QueryOptions o;
                o.use_cache = t % 2 == 0;
                o.threads = 2;
                o.mode = t % 3 == 0 ? QueryMode::parallel : QueryMode::automatic;
                // Mismatches are only counted in the threads, through an atomic, and are checked
                // once after the join.
                if (snap.filter(0, Compare::equal, std::int64_t{3}, o) != w3) ++failures;
                if (snap.filter(0, Compare::equal, std::int64_t{49999}, o) != w49999) ++failures;
                if (snap.filter(0, Compare::less, std::int64_t{2}, o) != below2) ++failures;
            });
        }
        // The threads refer to the snapshot and expected rows of this round, so they must finish
        // before those go out of scope.
        for (auto& t : threads) t.join();
        EXPECT_EQ(failures.load(), 0);
    }
}

}  // namespace
}  // namespace orvadb::test
