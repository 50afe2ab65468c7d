#pragma once
// orvadb: one typed column table per file, immutable snapshots, one write transaction at a time,
// crash-safe checkpoint and journal files.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "orvadb/runtime.h"
#include "orvadb/types.h"

namespace orvadb {

namespace detail {
struct Core;
struct State;
struct TransactionImpl;
}  // namespace detail

class Snapshot;
namespace detail {
// The generation behind a snapshot, for the database's own read paths.
const std::shared_ptr<const State>& snapshot_state(const Snapshot& snapshot);
}  // namespace detail

// An immutable generation of the table; cheap to copy, readable from any thread without locks.
class Snapshot {
public:
    explicit Snapshot(std::shared_ptr<const detail::State> state);

    std::uint64_t generation() const;
    std::uint64_t physical_rows() const;
    std::uint64_t size() const;
    const std::vector<Field>& schema() const;
    bool alive(std::uint64_t row) const;
    Value get(std::uint64_t row, std::uint64_t column) const;
    // Live rows whose cell in column compares true with value (cell == value, cell > value, cell < value),
    // ascending and without duplicates, whatever route, kernel or worker count answers.
    std::vector<std::uint64_t> filter(std::uint64_t column, Compare compare, Value value,
                                      QueryOptions options = QueryOptions{}) const;
    const ColumnStorage& column_storage(std::uint64_t chunk, std::uint64_t column) const;
    CacheStats cache_stats() const;
    detail::RuntimeStats runtime_stats() const;

private:
    friend const std::shared_ptr<const detail::State>& detail::snapshot_state(const Snapshot& snapshot);
    std::shared_ptr<const detail::State> state_;
};

// The database's one write transaction. Move-only; ends on the thread that began it.
class Transaction {
public:
    explicit Transaction(std::unique_ptr<detail::TransactionImpl> impl);
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&& other) noexcept;
    ~Transaction();

    std::uint64_t append(std::span<const Value> values);
    void update(std::uint64_t row, std::uint64_t column, Value value);
    void erase(std::uint64_t row);
    void commit();
    void rollback() noexcept;

private:
    detail::TransactionImpl& open_impl();
    std::unique_ptr<detail::TransactionImpl> impl_;
};

// "AVX2 (i64)" when the signed column scans run on AVX2, otherwise "scalar".
const char* scan_backend();

class Database {
public:
    // Opens the database at path, creating it with schema when the file does not exist.
    // An empty schema opens an existing file with whatever schema it holds.
    Database(const std::filesystem::path& path, std::vector<Field> schema, std::uint64_t cache_capacity,
             Durability durability = Durability::synced);

    Snapshot snapshot() const;
    Transaction transaction();

private:
    std::shared_ptr<detail::Core> core_;
};

// Sorted equality index over one column of a snapshot.
class Index {
public:
    Index(Snapshot snapshot, std::uint64_t column);
    // Rows whose value equals value, ascending.
    std::vector<std::uint64_t> equal(Value value) const;
    // The same rows as a view into the index, valid while it lives: a probe per cell allocates nothing.
    std::span<const std::uint64_t> equal_rows(Value value) const;

private:
    Snapshot snapshot_;
    std::uint64_t column_;
    std::vector<std::uint64_t> rows_;
    std::vector<std::uint64_t> keys_;  // order key of each entry of rows_: look-ups search this contiguous array
};

}  // namespace orvadb
