// Snapshot::filter route by route against SQLite on the same rows and predicates, in the same run: a cache
// hit, the hash route, the rule chart route and a pruned scan against SQLite's index; serial scalar and
// AVX2 scans and the parallel strategies (ranges, tasks, bitmap) against SQLite's full scan (NOT INDEXED),
// and every scan against a plain read of the same column bytes, on one core and on all cores.
// Three signed columns per row r of N: key = a scattered value with about four rows per value,
// periodic = (slot mod 8) + 8 * chunk (a rule chart), sorted = r (chunk bounds prune ranges).
// Each data set is built once (N = 10,000,000 and 50,000,000); the larger replaces the smaller.
// Counters: vs_sqlite = our time / SQLite's time for the same predicate; vs_read = our time / the plain
// read's time (the all-core read for parallel scans, the one-core read for serial ones); the automatic scan,
// whose planner uses at most eight workers, also gets vs_read8 against an eight-thread read.
// Files go to a fresh folder under TMPDIR, removed at exit.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orvadb/database.h"
#include "test_support/temp_dir.h"

namespace {

// Adding a constant, xor-shifting and multiplying by an odd constant can each be undone modulo
// 2^64, so two different rows never give the same 64-bit result. Repeated keys therefore come from
// the modulo in key_of alone. Unsigned arithmetic wraps by definition, and a row gives the same
// value in every run and for both engines.
std::uint64_t scatter(std::uint64_t r) {
    std::uint64_t z = r + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// For 10,000,000 rows the modulus is 2,500,000, so keys lie in 0 to 2,499,999 with four rows per
// key on average. Fewer than four rows would make the modulus zero.
std::int64_t key_of(std::uint64_t r, std::uint64_t rows) { return static_cast<std::int64_t>(scatter(r) % (rows / 4)); }
// Row 4099 is slot 3 of block 1 and gets 3 + 8 = 11. Block c holds the values 8c to 8c + 7, and a
// full block repeats each of them 512 times, so an equality probe matches rows of one block. The
// block length is the literal 4096, which has to agree with orvadb::kChunkRows for a block to be a
// chunk.
std::int64_t periodic_of(std::uint64_t r) { return static_cast<std::int64_t>((r % 4096) % 8 + 8 * (r / 4096)); }

// The numbers serve as column positions in orvadb and as indexes into the names in sql_text, so
// their order must follow the field list and the CREATE TABLE in Data.
enum Column : std::uint64_t { kKey = 0, kPeriodic = 1, kSorted = 2 };

// One data set held in both engines. dir is declared before db and snap, so it is destroyed after
// them and the folder outlives the open files.
struct Data {
    std::uint64_t rows = 0;
    ov::testing::TempDir dir{"orvadb-filter-bench"};
    std::unique_ptr<orvadb::Database> db;
    std::optional<orvadb::Snapshot> snap;
    sqlite3* sql = nullptr;

    explicit Data(std::uint64_t n) : rows(n) {
        db = std::make_unique<orvadb::Database>(
            dir / "t.ovdb",
            std::vector<orvadb::Field>{
                {"key", orvadb::Type::i64}, {"periodic", orvadb::Type::i64}, {"sorted", orvadb::Type::i64}},
            64u << 20);
        {
            // The inner block ends the transaction object before the snapshot is taken.
            orvadb::Transaction t = db->transaction();
            std::array<orvadb::Value, 3> row;
            for (std::uint64_t r = 0; r < rows; ++r) {
                row[0] = key_of(r, rows);
                row[1] = periodic_of(r);
                row[2] = static_cast<std::int64_t>(r);
                t.append(row);
            }
            t.commit();
        }
        // Taken after the commit so that it sees the loaded rows. Nothing writes afterwards, so
        // all filter and read benchmarks on this data set share one fixed state.
        snap = db->snapshot();

        const std::string path = (dir / "t.sqlite").string();
        if (sqlite3_open(path.c_str(), &sql) != SQLITE_OK) throw std::runtime_error("sqlite open");
        // Without a journal or syncs a crash would lose the file, which is acceptable for data
        // rebuilt on each run. A negative cache_size counts KiB, so the page cache may grow to
        // about 4 GB, and the mapping limit is 16 GiB. Queries can then be served largely from
        // memory.
        exec(
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-4000000; "
            "PRAGMA mmap_size=17179869184; PRAGMA temp_store=MEMORY;");
        exec("CREATE TABLE t(key INTEGER, periodic INTEGER, sorted INTEGER)");
        exec("BEGIN");
        // The rowid is given explicitly because SQLite would number from 1. With rowid = r both
        // engines return the same row numbers for a predicate.
        sqlite3_stmt* insert = prepare("INSERT INTO t(rowid, key, periodic, sorted) VALUES(?,?,?,?)");
        for (std::uint64_t r = 0; r < rows; ++r) {
            sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(r));
            sqlite3_bind_int64(insert, 2, key_of(r, rows));
            sqlite3_bind_int64(insert, 3, periodic_of(r));
            sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(r));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec("COMMIT");
        // Built after the load, so each index is made in one pass over the finished table instead
        // of being updated for every inserted row.
        exec(
            "CREATE INDEX t_key ON t(key); CREATE INDEX t_periodic ON t(periodic); CREATE INDEX t_sorted ON "
            "t(sorted);");
    }
    // sqlite3_close refuses to close while a prepared statement is open, so every statement from
    // prepare must be finalized before this runs. The snapshot is released before the database it
    // came from.
    ~Data() {
        sqlite3_close(sql);
        snap.reset();
        db.reset();
    }
    // Runs all statements in the text and stops at the first failure. The message is copied into a
    // string first because sqlite3_free releases the buffer it came in.
    void exec(const char* text) {
        char* error = nullptr;
        if (sqlite3_exec(sql, text, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error != nullptr ? error : "sqlite exec";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
    // The caller owns the returned statement and must finalize it.
    sqlite3_stmt* prepare(const char* text) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(sql, text, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(sql));
        return s;
    }
};

std::unique_ptr<Data> current;

// The old data set is destroyed before the new one is built; a plain assignment would build the
// new one first and hold both at once. A call with another row count invalidates references
// returned earlier, and alternating between sizes would rebuild the data each time.
Data& data(std::uint64_t rows) {
    if (!current || current->rows != rows) {
        current.reset();
        current = std::make_unique<Data>(rows);
    }
    return *current;
}

// Mean nanoseconds per iteration of each finished benchmark, by name, for the ratio counters.
std::map<std::string, double>& times() {
    static std::map<std::string, double> t;
    return t;
}

// Must be called directly after the loop, since everything since start counts: 2,000,000 ns over 4
// iterations gives 500,000. The lower bound of 1 avoids dividing by zero when no iteration ran.
double elapsed_per_iteration(const std::chrono::steady_clock::time_point start, benchmark::State& state) {
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return ns / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// With ours = 50 and a peer of 200 the counter is 0.25, so below 1 means orvadb was faster. If the
// peer has not run, for example because a name filter left it out, the counter is omitted.
void ratio(benchmark::State& state, const char* counter, const std::string& peer, double ours) {
    const auto it = times().find(peer);
    if (it != times().end() && it->second > 0) state.counters[counter] = ours / it->second;
}

// One predicate, the same for both engines.
struct Query {
    Column column;
    orvadb::Compare compare;
    std::int64_t value;  // fixed predicates; equality probes rotate through values of existing rows
    // When set, value is ignored and probe_value picks the operand.
    bool rotate = false;
};

// Probe 0 takes row 12345 and probe 1 row 20264. The step 7919 shares no factor with 10,000,000 or
// 50,000,000, so the walk reaches every row before it repeats. Taking the value from an existing
// row guarantees a match. A rotating query must be on kKey or kPeriodic, because any other column
// would get a periodic value.
std::int64_t probe_value(const Query& q, std::uint64_t rows, std::uint64_t i) {
    if (!q.rotate) return q.value;
    const std::uint64_t r = (i * 7919 + 12345) % rows;
    return q.column == kKey ? key_of(r, rows) : periodic_of(r);
}

// Comparisons other than equal and greater are written as "<", so queries should use just equal,
// greater and less. With indexed set, SQLite's planner is left to choose the index; otherwise NOT
// INDEXED forces the table scan.
std::string sql_text(const Query& q, bool indexed) {
    static const char* names[] = {"key", "periodic", "sorted"};
    const char* op = q.compare == orvadb::Compare::equal ? "=" : q.compare == orvadb::Compare::greater ? ">" : "<";
    return std::string("SELECT rowid FROM t") + (indexed ? "" : " NOT INDEXED") + " WHERE " + names[q.column] + " " +
           op + " ?";
}

// Building the data set and preparing the statement happen before the clock starts. The name is
// the key under which run_orvadb later finds this time as its peer.
void run_sqlite(benchmark::State& state, const std::string& name, std::uint64_t rows, Query q, bool indexed) {
    Data& d = data(rows);
    sqlite3_stmt* stmt = d.prepare(sql_text(q, indexed).c_str());
    std::vector<std::int64_t> out;
    std::uint64_t i = 0;
    std::uint64_t matched = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        out.clear();
        sqlite3_bind_int64(stmt, 1, probe_value(q, rows, i++));
        while (sqlite3_step(stmt) == SQLITE_ROW) out.push_back(sqlite3_column_int64(stmt, 0));
        // A statement that has been stepped must be reset before a new value can be bound in the
        // next iteration.
        sqlite3_reset(stmt);
        matched = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // The library may call the function again with more iterations until the run is long enough.
    // Each call overwrites the entry, so the figure of the last run remains.
    times()[name] = elapsed_per_iteration(start, state);
    sqlite3_finalize(stmt);
    state.counters["rows_out"] = static_cast<double>(matched);
}

// peer, read and read8 are keys of times(), such as "sq_key/10M", not registered benchmark names.
// An empty read or read8 leaves its counter out.
void run_orvadb(benchmark::State& state, const std::string& name, std::uint64_t rows, Query q, orvadb::QueryOptions o,
                const std::string& peer, const std::string& read, const std::string& read8 = "") {
    Data& d = data(rows);
    const orvadb::Snapshot& s = *d.snap;
    // Warm-up: the derived structures and the planner's profiles are built once per generation and process.
    s.filter(q.column, q.compare, probe_value(q, rows, 0), o);
    // Read after the warm-up, so the differences below cover the timed loop alone. They are totals
    // over all iterations, not per query.
    const auto before = s.runtime_stats();
    std::uint64_t i = 0;
    std::uint64_t matched = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::vector<std::uint64_t> out = s.filter(q.column, q.compare, probe_value(q, rows, i++), o);
        matched = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    const double ours = elapsed_per_iteration(start, state);
    times()[name] = ours;
    const auto after = s.runtime_stats();
    state.counters["rows_out"] = static_cast<double>(matched);
    state.counters["parallel_runs"] = static_cast<double>(after.parallel_runs - before.parallel_runs);
    state.counters["synthetic"] = static_cast<double>(after.synthetic_routes - before.synthetic_routes);
    // The comparison is made before the cast, so this counter is 0 or 1: whether the loop verified
    // any chart rows.
    state.counters["chart"] = static_cast<double>(after.chart_rows_verified - before.chart_rows_verified != 0);
    state.counters["bitmap"] = static_cast<double>(after.bitmap_filters - before.bitmap_filters);
    state.counters["tasks"] = static_cast<double>(after.dynamic_filters - before.dynamic_filters);
    ratio(state, "vs_sqlite", peer, ours);
    if (!read.empty()) ratio(state, "vs_read", read, ours);
    if (!read8.empty()) ratio(state, "vs_read8", read8, ours);
}

// Reads every value of one column's chunks on `threads` threads and sums them: the memory-bandwidth floor.
void run_read(benchmark::State& state, const std::string& name, std::uint64_t rows, unsigned threads) {
    Data& d = data(rows);
    const orvadb::Snapshot& s = *d.snap;
    // Rounds up so that a partly filled last chunk is read too: with chunks of 4,096 rows,
    // 10,000,000 rows make 2,442.
    const std::uint64_t chunks = (s.physical_rows() + orvadb::kChunkRows - 1) / orvadb::kChunkRows;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::atomic<std::uint64_t> next{0};
        std::atomic<std::int64_t> total{0};
        const auto body = [&] {
            std::int64_t sum = 0;
            // Threads claim 16 chunks at a time, which keeps traffic on the shared counter low. A
            // thread stops when its claim starts past the end, and the min below shortens the last
            // batch: of 2,442 chunks the claim at 2,432 covers 10.
            for (std::uint64_t c; (c = next.fetch_add(16)) < chunks;) {
                for (std::uint64_t k = c; k < std::min(chunks, c + 16); ++k) {
                    // get<0> throws unless the chunk holds the variant's first alternative. The
                    // keys stay below rows / 4, so even 50,000,000 of them sum far below the
                    // 64-bit limit.
                    for (std::int64_t v : std::get<0>(s.column_storage(k, kKey))) sum += v;
                }
            }
            total.fetch_add(sum);
        };
        std::vector<std::thread> pool;
        // Starts at 1 because the calling thread also runs body, so one thread means no extra
        // threads. Starting and joining them is part of the measured time.
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(body);
        body();
        for (auto& t : pool) t.join();
        benchmark::DoNotOptimize(total.load());
    }
    times()[name] = elapsed_per_iteration(start, state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(rows * 8));
}

// One flag switches all three shortcuts together. With routes and cache off, the serial and
// parallel benchmarks measure scanning itself.
orvadb::QueryOptions options(orvadb::QueryMode mode, bool cache, bool routes) {
    orvadb::QueryOptions o;
    o.mode = mode;
    o.threads = 0;
    o.use_cache = cache;
    o.bypass_cache = !cache;
    o.manifold_pruning = routes;
    o.rule_chart = routes;
    o.synthetic_equality = routes;
    return o;
}

void register_all() {
    using orvadb::Compare;
    using orvadb::QueryMode;
    // Benchmarks run in registration order by default. Grouping by size lets data() build each set
    // once, and registering the reads and SQLite queries first gives ratio the times it looks up.
    for (std::uint64_t rows : {std::uint64_t{10000000}, std::uint64_t{50000000}}) {
        const std::string n = "/" + std::to_string(rows / 1000000) + "M";
        // hardware_concurrency may return 0 when the count is unknown.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const auto reg = [](const std::string& name, auto fn) {
            benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMicrosecond)->UseRealTime();
        };
        // The lambdas capture by value because they run after register_all has returned.
        reg("read_one_core" + n, [=](benchmark::State& s) { run_read(s, "read1" + n, rows, 1); });
        reg("read_all_cores" + n, [=](benchmark::State& s) { run_read(s, "readN" + n, rows, cores); });
        reg("read_eight_cores" + n, [=](benchmark::State& s) { run_read(s, "read8" + n, rows, std::min(8u, cores)); });

        const Query equal_key{kKey, Compare::equal, 0, true};
        const Query equal_periodic{kPeriodic, Compare::equal, 0, true};
        // sorted equals the row number, so this matches exactly the first 100,000 of 10,000,000
        // rows.
        const Query pruned{kSorted, Compare::less, static_cast<std::int64_t>(rows / 100)};
        // At 10,000,000 rows this asks for keys below 25,000 out of 2,500,000 possible ones.
        const Query scan{kKey, Compare::less, static_cast<std::int64_t>(rows / 400)};  // about 1 % of rows

        reg("sqlite_index_equal_key" + n,
            [=](benchmark::State& s) { run_sqlite(s, "sq_key" + n, rows, equal_key, true); });
        reg("sqlite_index_equal_periodic" + n,
            [=](benchmark::State& s) { run_sqlite(s, "sq_periodic" + n, rows, equal_periodic, true); });
        reg("sqlite_index_range_sorted" + n,
            [=](benchmark::State& s) { run_sqlite(s, "sq_sorted" + n, rows, pruned, true); });
        reg("sqlite_full_scan_key" + n, [=](benchmark::State& s) { run_sqlite(s, "sq_scan" + n, rows, scan, false); });

        // The value is fixed, so the warm-up call asks the very query that the timed loop repeats.
        const Query cached{kKey, Compare::equal, key_of(777, rows)};
        reg("orvadb_cache_hit" + n, [=](benchmark::State& s) {
            run_orvadb(s, "cache" + n, rows, cached, options(QueryMode::automatic, true, true), "sq_key" + n, "");
        });
        reg("orvadb_synthetic_route" + n, [=](benchmark::State& s) {
            run_orvadb(s, "synthetic" + n, rows, equal_key, options(QueryMode::automatic, false, true), "sq_key" + n,
                       "");
        });
        reg("orvadb_chart_route" + n, [=](benchmark::State& s) {
            run_orvadb(s, "chart" + n, rows, equal_periodic, options(QueryMode::automatic, false, true),
                       "sq_periodic" + n, "");
        });
        reg("orvadb_pruned_scan" + n, [=](benchmark::State& s) {
            run_orvadb(s, "pruned" + n, rows, pruned, options(QueryMode::automatic, false, true), "sq_sorted" + n, "");
        });
        reg("orvadb_serial_scalar_scan" + n, [=](benchmark::State& s) {
            run_orvadb(s, "scalar" + n, rows, scan, options(QueryMode::serial_scalar, false, false), "sq_scan" + n,
                       "read1" + n);
        });
        reg("orvadb_serial_avx2_scan" + n, [=](benchmark::State& s) {
            run_orvadb(s, "avx2" + n, rows, scan, options(QueryMode::serial_simd, false, false), "sq_scan" + n,
                       "read1" + n);
        });
        // The three parallel benchmarks share these options and differ in schedule and
        // materialization alone.
        const auto parallel = [=](orvadb::ScheduleMode schedule, orvadb::MaterializeMode materialization) {
            orvadb::QueryOptions o = options(QueryMode::parallel, false, false);
            o.schedule = schedule;
            o.materialization = materialization;
            return o;
        };
        reg("orvadb_parallel_ranges" + n, [=](benchmark::State& s) {
            run_orvadb(s, "ranges" + n, rows, scan,
                       parallel(orvadb::ScheduleMode::ranges, orvadb::MaterializeMode::lists), "sq_scan" + n,
                       "readN" + n);
        });
        reg("orvadb_parallel_tasks" + n, [=](benchmark::State& s) {
            run_orvadb(s, "tasks" + n, rows, scan,
                       parallel(orvadb::ScheduleMode::tasks, orvadb::MaterializeMode::lists), "sq_scan" + n,
                       "readN" + n);
        });
        reg("orvadb_parallel_bitmap" + n, [=](benchmark::State& s) {
            run_orvadb(s, "bitmap" + n, rows, scan,
                       parallel(orvadb::ScheduleMode::ranges, orvadb::MaterializeMode::bitmap), "sq_scan" + n,
                       "readN" + n);
        });
        reg("orvadb_automatic_scan" + n, [=](benchmark::State& s) {
            run_orvadb(s, "auto" + n, rows, scan, options(QueryMode::automatic, false, true), "sq_scan" + n,
                       "readN" + n, "read8" + n);
        });
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closes both databases and drops their folder while main is still running, not during static
    // destruction.
    current.reset();
    return 0;
}
