/*
 * Opens or creates a database and gives readers fixed views of it. The Database constructor builds
 * a Core, obtains a State by creating or loading one, and stores it as the current generation;
 * snapshot copies that shared pointer, so a Snapshot keeps its generation alive whatever is stored
 * later. Index makes a sorted copy of one column of a Snapshot and answers equality lookups by
 * binary search.
 */
#include "orvadb/database.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "core.h"

namespace orvadb {

namespace {

// Runs only when a database is created; load applies its own checks to a stored schema. The type
// test catches enum values cast from arbitrary integers.
void check_new_schema(const std::vector<Field>& schema) {
    if (schema.empty() || schema.size() > kMaxColumns) throw std::invalid_argument("schema requires 1..1024 columns");
    std::unordered_set<std::string> names;
    for (const Field& f : schema) {
        if (f.name.empty() || f.name.size() > kMaxFieldName || static_cast<std::uint8_t>(f.type) > 2 ||
            !names.insert(f.name).second) {
            throw std::invalid_argument("invalid or duplicate field");
        }
    }
}

// Does not check slot; callers must have bounded it by the chunk's row count.
Value cell(const ColumnStorage& column, std::size_t slot) {
    switch (column.index()) {
        case 0: return std::get<0>(column)[slot];
        case 1: return std::get<1>(column)[slot];
        default: return std::get<2>(column)[slot];
    }
}

// Index order: the value's order key, NaN after everything.
std::uint64_t index_key(const Value& v) { return detail::order_key(v).value_or(UINT64_MAX); }

}  // namespace

// The reference points into the snapshot, so code that may outlive the snapshot has to copy the
// shared pointer.
const std::shared_ptr<const detail::State>& detail::snapshot_state(const Snapshot& snapshot) { return snapshot.state_; }

Snapshot::Snapshot(std::shared_ptr<const detail::State> state) : state_(std::move(state)) {}

std::uint64_t Snapshot::generation() const { return state_->generation; }
std::uint64_t Snapshot::physical_rows() const { return state_->physical_rows; }
// Counts live rows only. Row ids run up to physical_rows, so this is not a bound for loops over
// rows.
std::uint64_t Snapshot::size() const { return state_->live_rows; }
const std::vector<Field>& Snapshot::schema() const { return state_->schema; }

bool Snapshot::alive(std::uint64_t row) const {
    // This test is what permits the unchecked indexing below. The row id splits into chunk and
    // slot: row kChunkRows + 5 is slot 5 of chunk 1.
    if (row >= state_->physical_rows) return false;
    return state_->chunks[row >> kChunkShift]->alive[row & (kChunkRows - 1)] != 0;
}

// A bad row, a deleted row and a bad column all end in std::out_of_range, the last through at().
Value Snapshot::get(std::uint64_t row, std::uint64_t column) const {
    if (!alive(row)) throw std::out_of_range("missing or deleted row");
    return cell(state_->chunks[row >> kChunkShift]->columns.at(column), row & (kChunkRows - 1));
}

const ColumnStorage& Snapshot::column_storage(std::uint64_t chunk, std::uint64_t column) const {
    return state_->chunks.at(chunk)->columns.at(column);
}

CacheStats Snapshot::cache_stats() const { return state_->cache ? state_->cache->stats() : CacheStats{}; }

detail::RuntimeStats Snapshot::runtime_stats() const {
    return state_->runtime ? state_->runtime->stats() : detail::RuntimeStats{};
}

Database::Database(const std::filesystem::path& path, std::vector<Field> schema, std::uint64_t cache_capacity,
                   Durability durability) {
    if (path.empty()) throw std::invalid_argument("empty database path");
    // Core takes its file lock during construction, so the choice below between creating and
    // loading is made with the lock held. weakly_canonical accepts a path that does not exist yet.
    auto core = std::make_shared<detail::Core>(std::filesystem::weakly_canonical(path), cache_capacity, durability);
    const std::filesystem::file_status status = std::filesystem::status(core->path);
    std::shared_ptr<const detail::State> state;
    if (status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::none) {
        check_new_schema(schema);
        auto fresh = std::make_shared<detail::State>();
        fresh->schema = std::move(schema);
        fresh->derived = std::make_shared<detail::DerivedMetadata>(0, fresh->schema.size());
        fresh->cache = std::make_shared<detail::Cache>(cache_capacity);
        fresh->runtime = detail::shared_runtime();
        // The journal is reset only once the checkpoint is saved; if save throws, the journal is
        // left alone.
        detail::save(core->path, *fresh, core->flush);
        detail::reset_journal(core->path);
        state = std::move(fresh);
    } else {
        auto loaded = detail::load(core->path, cache_capacity);
        // An empty schema accepts whatever is stored. Otherwise names, types and column order must
        // all agree.
        if (!schema.empty() && schema != loaded->schema) throw std::invalid_argument("schema mismatch");
        state = std::move(loaded);
    }
    // The state is stored before core_ is set, so snapshot never meets an empty current pointer.
    core->current.store(std::move(state));
    core_ = std::move(core);
}

Snapshot Database::snapshot() const { return Snapshot(core_->current.load()); }

Transaction Database::transaction() { return Transaction(std::make_unique<detail::TransactionImpl>(core_)); }

Index::Index(Snapshot snapshot, std::uint64_t column) : snapshot_(std::move(snapshot)), column_(column) {
    (void)snapshot_.schema().at(column);
    const std::uint64_t rows = snapshot_.physical_rows();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keyed;
    keyed.reserve(snapshot_.size());
    for (std::uint64_t chunk = 0; chunk * kChunkRows < rows; ++chunk) {
        const ColumnStorage& values = snapshot_.column_storage(chunk, column);
        // The last chunk may be partly filled: with kChunkRows + 3 rows, chunk 1 contributes 3
        // slots.
        const std::size_t n = static_cast<std::size_t>(std::min(kChunkRows, rows - chunk * kChunkRows));
        for (std::size_t slot = 0; slot < n; ++slot) {
            const std::uint64_t row = chunk * kChunkRows + slot;
            if (snapshot_.alive(row)) keyed.emplace_back(index_key(cell(values, slot)), row);
        }
    }
    // Pairs sort by key and then by row, so rows with equal values come out ascending. Values 5,
    // 3, 5 in rows 0, 1, 2 give rows_ = 1, 0, 2.
    std::sort(keyed.begin(), keyed.end());
    rows_.reserve(keyed.size());
    keys_.reserve(keyed.size());
    for (const auto& k : keyed) {
        // keys_ and rows_ run in parallel: position i in both describes the same row.
        keys_.push_back(k.first);
        rows_.push_back(k.second);
    }
}

std::vector<std::uint64_t> Index::equal(Value value) const {
    const std::span<const std::uint64_t> rows = equal_rows(value);
    return {rows.begin(), rows.end()};
}

// The span points into rows_ and is valid only while this Index keeps that storage; equal returns
// a copy instead.
std::span<const std::uint64_t> Index::equal_rows(Value value) const {
    // keys_ holds bare words without a type, so the value is checked against the column type
    // before its key is compared.
    detail::valid_value(snapshot_.schema()[column_].type, value);
    const std::optional<std::uint64_t> key = detail::order_key(value);
    // NaN has no order key and equals nothing, so the result is empty even though NaN rows are in
    // the index.
    if (!key) return {};
    const auto [first, last] = std::equal_range(keys_.begin(), keys_.end(), *key);
    return std::span<const std::uint64_t>(rows_).subspan(static_cast<std::size_t>(first - keys_.begin()),
                                                         static_cast<std::size_t>(last - first));
}

}  // namespace orvadb
