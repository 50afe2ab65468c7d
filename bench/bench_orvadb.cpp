// The embedded database against SQLite (WAL, synchronous=FULL) doing the same work on the same disk:
// one transaction of 10,000,000 rows of three columns, 1,000 one-row commits on top of it, reopening, and
// equality look-ups on the 10,000,000-row key column: through the sorted index, by a full scan of the
// column, and in SQLite through an index on the column and by a full table scan.
// Files go to a fresh folder under the system temporary folder (TMPDIR), removed at exit.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvadb/database.h"
#include "test_support/temp_dir.h"

namespace {

constexpr std::uint64_t kBulkRows = 10000000;
constexpr int kSmallCommits = 1000;
constexpr std::uint64_t kCache = 8388608;

const std::vector<orvadb::Field> kSchema{
    {"id", orvadb::Type::i64}, {"key", orvadb::Type::u64}, {"x", orvadb::Type::f64}};

// Row r of every data set: (r, r * 2654435761 mod 2^64, r / 4).
std::int64_t id_of(std::uint64_t r) { return static_cast<std::int64_t>(r); }
std::uint64_t key_of(std::uint64_t r) { return r * 2654435761ull; }
double x_of(std::uint64_t r) { return static_cast<double>(r) * 0.25; }

// The i-th look-up asks for the key of a row spread over the whole bulk load; every key is present once.
std::uint64_t probe_key(std::uint64_t i) { return key_of((i * 7919 + 12345) % kBulkRows); }
constexpr std::uint64_t kKeyColumn = 1;

class Folder {
public:
    std::filesystem::path orvadb() const { return dir_ / "bench.ovdb"; }
    std::filesystem::path sqlite() const { return dir_ / "bench.sqlite"; }

private:
    ov::testing::TempDir dir_{"orvadb-bench"};
};

Folder& folder() {
    static Folder f;
    return f;
}

void remove_orvadb() {
    for (const char* suffix : {"", ".journal", ".pending", ".lock"}) {
        std::filesystem::remove(folder().orvadb().string() + suffix);
    }
}

void remove_sqlite() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(folder().sqlite().string() + suffix);
}

// Times fill on a database from make; making and closing it are not timed.
template <class Make, class Fill>
void time_bulk(benchmark::State& state, Make make, Fill fill) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = make();
        state.ResumeTiming();
        fill(*db);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(kBulkRows);
}

// --- orvadb ---

void orvadb_bulk(orvadb::Database& db) {
    orvadb::Transaction t = db.transaction();
    std::array<orvadb::Value, 3> row;
    for (std::uint64_t r = 0; r < kBulkRows; ++r) {
        row[0] = id_of(r);
        row[1] = key_of(r);
        row[2] = x_of(r);
        t.append(row);
    }
    t.commit();
}

bool orvadb_ready = false;

// The bulk-loaded database with an index over its key column, kept open for the look-up benchmarks.
struct OrvadbLookup {
    std::unique_ptr<orvadb::Database> db;
    std::unique_ptr<orvadb::Snapshot> snapshot;
    std::unique_ptr<orvadb::Index> index;
};

OrvadbLookup& lookup_state() {
    folder();  // made before the open database, so removed only after it is closed
    static OrvadbLookup lookup;
    return lookup;
}

// A benchmark that opens the database itself, or makes it anew, closes the look-ups' handle first: run in a
// random order, any of them may come between two look-up runs, and the database opens once at a time.
void close_orvadb_lookup() {
    OrvadbLookup& lookup = lookup_state();
    lookup.index.reset();
    lookup.snapshot.reset();
    lookup.db.reset();
}

std::unique_ptr<orvadb::Database> fresh_orvadb() {
    close_orvadb_lookup();
    remove_orvadb();
    return std::make_unique<orvadb::Database>(folder().orvadb(), kSchema, kCache);
}

void ensure_orvadb_bulk() {
    if (orvadb_ready) return;
    orvadb_bulk(*fresh_orvadb());
    orvadb_ready = true;
}

void BM_OrvadbBulkAppend(benchmark::State& state) {
    time_bulk(state, fresh_orvadb, orvadb_bulk);
    orvadb_ready = true;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(folder().orvadb())) / 1e6;
}

void BM_OrvadbSmallCommits(benchmark::State& state) {
    ensure_orvadb_bulk();
    close_orvadb_lookup();
    orvadb::Database db(folder().orvadb(), kSchema, kCache);
    std::uint64_t r = db.snapshot().physical_rows();
    for (auto _ : state) {
        orvadb::Transaction t = db.transaction();
        const std::array<orvadb::Value, 3> row{id_of(r), key_of(r), x_of(r)};
        t.append(row);
        t.commit();
        ++r;
    }
    state.counters["journal_KB"] =
        static_cast<double>(std::filesystem::file_size(folder().orvadb().string() + ".journal")) / 1e3;
}

void BM_OrvadbReopen(benchmark::State& state) {
    ensure_orvadb_bulk();
    close_orvadb_lookup();
    std::uint64_t rows = 0;
    for (auto _ : state) {
        auto db = std::make_unique<orvadb::Database>(folder().orvadb(), kSchema, kCache);
        const orvadb::Snapshot s = db->snapshot();
        rows = s.physical_rows();
        benchmark::DoNotOptimize(s.get(rows - 1, 2));
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

OrvadbLookup& orvadb_lookup() {
    OrvadbLookup& lookup = lookup_state();
    if (lookup.db == nullptr) {
        ensure_orvadb_bulk();
        lookup.db = std::make_unique<orvadb::Database>(folder().orvadb(), kSchema, kCache);
        lookup.snapshot = std::make_unique<orvadb::Snapshot>(lookup.db->snapshot());
    }
    return lookup;
}

void BM_OrvadbIndexBuild(benchmark::State& state) {
    OrvadbLookup& lookup = orvadb_lookup();
    for (auto _ : state) {
        lookup.index.reset();
        lookup.index = std::make_unique<orvadb::Index>(*lookup.snapshot, kKeyColumn);
    }
    state.counters["rows"] = static_cast<double>(lookup.snapshot->size());
}

orvadb::Index& orvadb_index() {
    OrvadbLookup& lookup = orvadb_lookup();
    if (lookup.index == nullptr) lookup.index = std::make_unique<orvadb::Index>(*lookup.snapshot, kKeyColumn);
    return *lookup.index;
}

void BM_OrvadbIndexLookup(benchmark::State& state) {
    const orvadb::Index& index = orvadb_index();
    std::uint64_t i = 0;
    std::uint64_t found = 0;
    for (auto _ : state) {
        const std::vector<std::uint64_t> rows = index.equal(orvadb::Value{probe_key(i++)});
        found += rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows_found"] = static_cast<double>(found);
}

// The same look-up without the index: every chunk of the key column compared, live matches collected.
void BM_OrvadbScanLookup(benchmark::State& state) {
    const orvadb::Snapshot& s = *orvadb_lookup().snapshot;
    const std::uint64_t rows = s.physical_rows();
    std::uint64_t i = 0;
    std::uint64_t found = 0;
    for (auto _ : state) {
        const std::uint64_t key = probe_key(i++);
        std::vector<std::uint64_t> out;
        for (std::uint64_t chunk = 0; chunk * orvadb::kChunkRows < rows; ++chunk) {
            const auto& keys = std::get<std::vector<std::uint64_t>>(s.column_storage(chunk, kKeyColumn));
            for (std::size_t slot = 0; slot < keys.size(); ++slot) {
                if (keys[slot] != key) continue;
                const std::uint64_t row = chunk * orvadb::kChunkRows + slot;
                if (s.alive(row)) out.push_back(row);
            }
        }
        found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rows_found"] = static_cast<double>(found);
}

// --- SQLite ---

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + (db != nullptr ? sqlite3_errmsg(db) : "sqlite error"));
    }
}

struct Sqlite {
    sqlite3* db = nullptr;
    explicit Sqlite(const std::filesystem::path& path) {
        check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db, "open");
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
    }
    ~Sqlite() { sqlite3_close(db); }
    void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }
};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement(sqlite3* db, const char* sql) { check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db, sql); }
    ~Statement() { sqlite3_finalize(stmt); }
};

void insert_row(sqlite3* db, sqlite3_stmt* insert, std::uint64_t r) {
    sqlite3_bind_int64(insert, 1, id_of(r));
    sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(key_of(r)));
    sqlite3_bind_double(insert, 3, x_of(r));
    check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
}

void sqlite_bulk(Sqlite& s) {
    s.exec("BEGIN");
    Statement insert(s.db, "INSERT INTO t(id, key, x) VALUES (?, ?, ?)");
    for (std::uint64_t r = 0; r < kBulkRows; ++r) insert_row(s.db, insert.stmt, r);
    s.exec("COMMIT");
}

bool sqlite_ready = false;

std::unique_ptr<Sqlite> fresh_sqlite() {
    remove_sqlite();
    auto s = std::make_unique<Sqlite>(folder().sqlite());
    s->exec("CREATE TABLE t(id INTEGER NOT NULL, key INTEGER NOT NULL, x REAL NOT NULL)");
    return s;
}

void ensure_sqlite_bulk() {
    if (sqlite_ready) return;
    sqlite_bulk(*fresh_sqlite());
    sqlite_ready = true;
}

void BM_SqliteBulkAppend(benchmark::State& state) {
    time_bulk(state, fresh_sqlite, sqlite_bulk);
    sqlite_ready = true;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(folder().sqlite())) / 1e6;
}

void BM_SqliteSmallCommits(benchmark::State& state) {
    ensure_sqlite_bulk();
    Sqlite s(folder().sqlite());
    Statement insert(s.db, "INSERT INTO t(id, key, x) VALUES (?, ?, ?)");
    std::uint64_t r = kBulkRows;
    for (auto _ : state) insert_row(s.db, insert.stmt, r++);  // autocommit: one transaction each
}

// Opening is lazy in SQLite: this counts the open, the pragmas, the schema and one point read.
void BM_SqliteReopen(benchmark::State& state) {
    ensure_sqlite_bulk();
    for (auto _ : state) {
        Sqlite s(folder().sqlite());
        Statement last(s.db, "SELECT x FROM t WHERE rowid = (SELECT max(rowid) FROM t)");
        check(sqlite3_step(last.stmt), s.db, "select");
        benchmark::DoNotOptimize(sqlite3_column_double(last.stmt, 0));
    }
}

// Reopening and reading every row: the closer match to a database that loads its table whole.
void BM_SqliteReopenFullScan(benchmark::State& state) {
    ensure_sqlite_bulk();
    for (auto _ : state) {
        Sqlite s(folder().sqlite());
        Statement sum(s.db, "SELECT count(*), total(id), total(key), total(x) FROM t");
        check(sqlite3_step(sum.stmt), s.db, "scan");
        benchmark::DoNotOptimize(sqlite3_column_int64(sum.stmt, 0));
    }
}

void BM_SqliteIndexBuild(benchmark::State& state) {
    ensure_sqlite_bulk();
    Sqlite s(folder().sqlite());
    for (auto _ : state) {
        state.PauseTiming();
        s.exec("DROP INDEX IF EXISTS t_key");
        state.ResumeTiming();
        s.exec("CREATE INDEX t_key ON t(key)");
    }
}

// Runs the prepared one-parameter query for each probe key and collects the row ids.
void time_sqlite_lookups(benchmark::State& state, const char* sql) {
    ensure_sqlite_bulk();
    Sqlite s(folder().sqlite());
    s.exec("CREATE INDEX IF NOT EXISTS t_key ON t(key)");
    Statement query(s.db, sql);
    std::uint64_t i = 0;
    std::uint64_t found = 0;
    for (auto _ : state) {
        std::vector<std::uint64_t> out;
        sqlite3_bind_int64(query.stmt, 1, static_cast<sqlite3_int64>(probe_key(i++)));
        int rc = 0;
        while ((rc = sqlite3_step(query.stmt)) == SQLITE_ROW) {
            // SQLite numbers rows from 1 in insertion order; orvadb from 0.
            out.push_back(static_cast<std::uint64_t>(sqlite3_column_int64(query.stmt, 0)) - 1);
        }
        check(rc, s.db, "look-up");
        sqlite3_reset(query.stmt);
        found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rows_found"] = static_cast<double>(found);
}

void BM_SqliteIndexLookup(benchmark::State& state) {
    time_sqlite_lookups(state, "SELECT rowid FROM t INDEXED BY t_key WHERE key = ? ORDER BY rowid");
}

void BM_SqliteScanLookup(benchmark::State& state) {
    time_sqlite_lookups(state, "SELECT rowid FROM t NOT INDEXED WHERE key = ? ORDER BY rowid");
}

}  // namespace

BENCHMARK(BM_OrvadbBulkAppend)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteBulkAppend)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrvadbSmallCommits)->Iterations(kSmallCommits)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SqliteSmallCommits)->Iterations(kSmallCommits)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OrvadbReopen)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteReopen)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteReopenFullScan)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrvadbIndexBuild)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteIndexBuild)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrvadbIndexLookup)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SqliteIndexLookup)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OrvadbScanLookup)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteScanLookup)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
