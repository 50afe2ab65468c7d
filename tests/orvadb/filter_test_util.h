/*
 * Builds complete database states directly from cell values, bypassing any write path, and
 * computes the rows a filter must return. Both builders split rows into chunks of kChunkRows, then
 * attach empty derived metadata, a new cache and the runtime from shared_runtime(). A test wraps
 * the state in a Snapshot and compares its filter with brute_filter, which relies only on reading
 * single cells and alive flags. The builders return mutable states, so a test can damage one
 * before querying it.
 */
#pragma once
// In-memory database states for the filter tests, and the brute-force answer they are held to.

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "cache.h"
#include "orvadb/database.h"
#include "state.h"

namespace orvadb::test {

// One column's cells for every physical row.
using Cells = std::vector<Value>;

// A state holding the given columns (all the same length) with the given alive bytes.
inline std::shared_ptr<detail::State> make_state(const std::vector<Field>& schema, const std::vector<Cells>& columns,
                                                 const std::vector<std::uint8_t>& alive, std::uint64_t generation = 1) {
    auto state = std::make_shared<detail::State>();
    state->generation = generation;
    state->schema = schema;
    // The alive bytes set the row count, so every column needs at least that many cells. Zero rows
    // give a state without chunks.
    const std::uint64_t rows = alive.size();
    for (std::uint64_t start = 0; start < rows; start += kChunkRows) {
        auto chunk = std::make_shared<detail::Chunk>(schema);
        const std::uint64_t end = std::min(rows, start + kChunkRows);
        for (std::size_t c = 0; c < schema.size(); ++c) {
            // The column's element type selects the cell type to read. A cell of another type
            // throws std::bad_variant_access rather than being converted.
            std::visit(
                [&](auto& vec) {
                    using T = typename std::decay_t<decltype(vec)>::value_type;
                    for (std::uint64_t r = start; r < end; ++r) vec.push_back(std::get<T>(columns[c][r]));
                },
                chunk->columns[c]);
        }
        chunk->alive.assign(alive.begin() + static_cast<std::ptrdiff_t>(start),
                            alive.begin() + static_cast<std::ptrdiff_t>(end));
        state->chunks.push_back(std::move(chunk));
    }
    state->physical_rows = rows;
    // Adds up the bytes themselves, so they must be 0 or 1 for the sum to be a row count.
    for (std::uint8_t a : alive) state->live_rows += a;
    // Sized by the number of chunks, so it has to come after the loop that adds them.
    state->derived = std::make_shared<detail::DerivedMetadata>(state->chunks.size(), schema.size());
    state->cache = std::make_shared<detail::Cache>(64u << 20);
    state->runtime = detail::shared_runtime();
    return state;
}

// One signed column holding f(row) for every row, all alive.
template <class F>
std::shared_ptr<detail::State> make_i64_state(std::uint64_t rows, F f) {
    auto state = std::make_shared<detail::State>();
    state->schema = {{"v", Type::i64}};
    for (std::uint64_t start = 0; start < rows; start += kChunkRows) {
        auto chunk = std::make_shared<detail::Chunk>(state->schema);
        auto& vec = std::get<0>(chunk->columns[0]);
        const std::uint64_t end = std::min(rows, start + kChunkRows);
        // Calls f once per row in ascending order with the global row number, not the slot within
        // the chunk.
        for (std::uint64_t r = start; r < end; ++r) vec.push_back(f(r));
        // The last chunk may be short: 999999 rows make 244 chunks of 4096 and one of 575.
        chunk->alive.assign(end - start, 1);
        state->chunks.push_back(std::move(chunk));
    }
    state->generation = 1;
    state->physical_rows = rows;
    state->live_rows = rows;
    state->derived = std::make_shared<detail::DerivedMetadata>(state->chunks.size(), 1);
    state->cache = std::make_shared<detail::Cache>(64u << 20);
    state->runtime = detail::shared_runtime();
    return state;
}

// The cell's type decides which alternative is read from both sides, so a value of another type
// throws. Any comparison other than equal or greater is treated as less.
inline bool brute_match(const Value& cell, Compare compare, const Value& value) {
    const auto cmp = [&](auto a, auto b) {
        switch (compare) {
            case Compare::equal: return a == b;
            case Compare::greater: return a > b;
            default: return a < b;
        }
    };
    switch (cell.index()) {
        case 0: return cmp(std::get<0>(cell), std::get<0>(value));
        case 1: return cmp(std::get<1>(cell), std::get<1>(value));
        default: return cmp(std::get<2>(cell), std::get<2>(value));
    }
}

// Every live row whose cell compares true, read cell by cell through the snapshot.
inline std::vector<std::uint64_t> brute_filter(const Snapshot& s, std::uint64_t column, Compare compare,
                                               const Value& value) {
    std::vector<std::uint64_t> out;
    // Walks rows upwards, so the result is in ascending order, and filter must return the same
    // order to compare equal.
    for (std::uint64_t r = 0; r < s.physical_rows(); ++r) {
        if (s.alive(r) && brute_match(s.get(r, column), compare, value)) out.push_back(r);
    }
    return out;
}

// Works on a copy and leaves mode, threads, schedule and materialization as given, so a test can
// still choose how the plain scan runs.
inline QueryOptions no_routes(QueryOptions o = {}) {
    o.use_cache = false;
    o.manifold_pruning = false;
    o.rule_chart = false;
    o.synthetic_equality = false;
    return o;
}

}  // namespace orvadb::test
