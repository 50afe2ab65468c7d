// The trigram text index beside SQLite FTS5 with its trigram tokenizer, on the same 1,000,000 texts: both
// index builds and both query paths. FTS5 trigram matching is case-insensitive like ours for ASCII.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "core/geometry/text_index.h"

namespace {

constexpr std::size_t kTexts = 1000000;

const std::vector<std::string>& corpus() {
    static const std::vector<std::string> texts = [] {
        static const char* words[] = {"DOOR",   "Window", "wall", "Room",   "stair", "Kitchen", "bath",
                                      "level",  "GRID",   "beam", "column", "slab",  "detail",  "section",
                                      "façade", "Straße", "図面", "elev",   "north", "south",   "east"};
        std::mt19937_64 rng(46);
        std::vector<std::string> out;
        out.reserve(kTexts);
        for (std::size_t i = 0; i < kTexts; ++i) {
            std::string s = words[rng() % std::size(words)];
            s += " " + std::to_string(rng() % 100000) + " ";
            s += words[rng() % std::size(words)];
            out.push_back(std::move(s));
        }
        return out;
    }();
    return texts;
}

std::vector<ov::TextIndexSource> sources() {
    std::vector<ov::TextIndexSource> out;
    const auto& texts = corpus();
    out.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) out.push_back({i + 1, texts[i]});
    return out;
}

const ov::Wendrell64TextIndex& builtIndex() {
    static const ov::Wendrell64TextIndex index = [] {
        ov::Wendrell64TextIndex built;
        const auto s = sources();
        built.rebuild(s, 1);
        return built;
    }();
    return index;
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

sqlite3* buildFts() {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    check(sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(body, tokenize='trigram')", nullptr, nullptr, nullptr),
          db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO t(rowid, body) VALUES(?, ?)", -1, &insert, nullptr), db);
    const auto& texts = corpus();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i + 1));
        sqlite3_bind_text(insert, 2, texts[i].data(), static_cast<int>(texts[i].size()), SQLITE_STATIC);
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    return db;
}

sqlite3* fts() {
    static sqlite3* db = buildFts();
    return db;
}

const char* kQueries[] = {"kitchen 4", "ÇADE", "room 123", "STRASSE", "図面", "door"};

void BM_TextIndexBuild(benchmark::State& state) {
    const auto s = sources();
    for (auto _ : state) {
        ov::Wendrell64TextIndex index;
        benchmark::DoNotOptimize(index.rebuild(s, 1));
    }
}
BENCHMARK(BM_TextIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Fts5TrigramBuild(benchmark::State& state) {
    for (auto _ : state) sqlite3_close(buildFts());
}
BENCHMARK(BM_Fts5TrigramBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TextIndexQuery(benchmark::State& state) {
    const auto& index = builtIndex();
    std::vector<std::uint64_t> ids;
    const char* q = kQueries[state.range(0)];
    for (auto _ : state) {
        index.tryQuery(q, ids);
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["hits"] = static_cast<double>(ids.size());
    state.SetLabel(q);
}
BENCHMARK(BM_TextIndexQuery)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_Fts5TrigramQuery(benchmark::State& state) {
    sqlite3* db = fts();
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE body LIKE ? ORDER BY rowid", -1, &stmt, nullptr), db);
    const std::string q = std::string("%") + kQueries[state.range(0)] + "%";
    std::vector<std::int64_t> ids;
    for (auto _ : state) {
        ids.clear();
        sqlite3_bind_text(stmt, 1, q.data(), static_cast<int>(q.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(ids.data());
    }
    sqlite3_finalize(stmt);
    state.counters["hits"] = static_cast<double>(ids.size());
    state.SetLabel(kQueries[state.range(0)]);
}
BENCHMARK(BM_Fts5TrigramQuery)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
