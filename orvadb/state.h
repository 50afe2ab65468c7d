#pragma once
// The in-memory data model of one database generation.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cache.h"
#include "orvadb/runtime.h"
#include "orvadb/types.h"

namespace orvadb::detail {

// Rows kChunkRows * i .. kChunkRows * i + kChunkRows - 1; every column vector and alive have one entry per row.
struct Chunk {
    std::vector<ColumnStorage> columns;
    std::vector<std::uint8_t> alive;

    explicit Chunk(const std::vector<Field>& schema);
    // Grows every vector to room for a whole chunk, so filling it never reallocates.
    void reserve_full();
    std::size_t rows() const { return alive.size(); }
};

// Per-column structures derived lazily from a generation; built by the query code.
struct DerivedColumn;

struct DerivedMetadata {
    DerivedMetadata(std::uint64_t chunk_count, std::size_t columns) : chunk_count(chunk_count), slots(columns) {}

    std::uint64_t chunk_count = 0;
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<DerivedColumn>> slots;
    std::shared_ptr<const DerivedMetadata> base;
    std::vector<std::uint64_t> dirty_chunks;
    std::vector<std::uint64_t> changed_rows;
    std::uint8_t depth = 0;
};

struct State {
    std::uint64_t generation = 0;
    std::uint64_t physical_rows = 0;
    std::uint64_t live_rows = 0;
    std::vector<Field> schema;
    std::vector<std::shared_ptr<Chunk>> chunks;
    std::shared_ptr<DerivedMetadata> derived;
    std::shared_ptr<Cache> cache;
    std::shared_ptr<Runtime> runtime;
};

// Throws "column type mismatch" when value is not of type t.
void valid_value(Type t, const Value& value);

// The order-preserving unsigned key of a value; none for NaN.
std::optional<std::uint64_t> order_key(const Value& value);

// How many row mutations a commit may make and still link its derived table to the previous one.
std::uint64_t derived_refresh_limit(std::uint64_t physical_rows);

}  // namespace orvadb::detail
