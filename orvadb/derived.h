#pragma once
// Per-state derived column data: chunk bounds, rule manifolds and charts, and the hash routes that answer
// equality on large signed columns. Built lazily by querying threads, published once, never persisted.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "orvadb/rules.h"
#include "state.h"

namespace orvadb::detail {

// Order keys of the live values of one chunk lie in [low, low + span]; {true, 0, 2^64 - 1} is unknown.
struct ChunkBounds {
    bool has_values = false;
    std::uint64_t low = 0;
    std::uint64_t span = 0;
    bool operator==(const ChunkBounds&) const = default;
};

struct EqualityCandidates {
    const std::uint32_t* entries = nullptr;
    std::uint64_t count = 0;
    std::uint8_t tag = 0;
    bool tagged = false;
};

// Live rows of one signed column grouped by the route of their value; built once over a whole state.
struct SyntheticEqualityRouteI64 {
    static constexpr std::uint32_t kBuckets = 8191;
    static constexpr std::uint32_t kSubRoutes = 381;
    static constexpr std::uint32_t kRoutes = kBuckets * kSubRoutes;  // 3,120,771
    static constexpr std::uint64_t kMinLiveRows = 1000000;
    static constexpr std::uint64_t kTagRows = std::uint64_t{1} << 28;

    std::vector<std::uint32_t> bucket_base;
    std::vector<std::uint16_t> local_offsets;
    std::vector<std::uint32_t> overflow_index;
    std::vector<std::uint32_t> overflow_offsets;
    std::vector<std::uint32_t> entries;
    bool tagged = false;

    static std::shared_ptr<SyntheticEqualityRouteI64> build(const State& state, std::uint64_t column);
    static std::uint32_t route_for(std::int64_t value);
    static std::uint8_t tag_for(std::int64_t value);
    EqualityCandidates candidates(std::int64_t value) const;
};

// The rows changed since the equality route was built, by route.
struct SyntheticDeltaRouteI64 {
    struct Entry {
        std::uint32_t route = 0;
        std::uint32_t row = 0;
    };
    std::vector<Entry> entries;

    static std::shared_ptr<SyntheticDeltaRouteI64> build(const State& state, std::uint64_t column,
                                                         std::span<const std::uint64_t> rows);
    std::span<const Entry> candidates(std::int64_t value) const;
};

struct ChunkDerived {
    std::atomic<bool> bounds_ready{false};
    ChunkBounds bounds;
    std::atomic<bool> manifold_ready{false};
    std::shared_ptr<const v2::RuleManifoldI64> manifold;
};

// Each ready flag turns true once, after (release) its value is stored under mutex; a reader that sees it
// true (acquire) may read the value, which never changes again.
struct DerivedColumn {
    explicit DerivedColumn(std::uint64_t chunks) : chunk_count(chunks), chunks(new ChunkDerived[chunks]) {}

    const std::uint64_t chunk_count;
    std::unique_ptr<ChunkDerived[]> chunks;
    std::atomic<bool> chart_ready{false};
    std::shared_ptr<const v2::RuleChartI64> chart;
    std::atomic<bool> prefer_decided{false};
    bool prefer_synthetic = false;
    std::atomic<bool> routes_ready{false};
    std::shared_ptr<const SyntheticEqualityRouteI64> equality;
    std::shared_ptr<const SyntheticDeltaRouteI64> delta;
    std::vector<std::uint64_t> delta_rows;
    mutable std::mutex mutex;
};

std::shared_ptr<DerivedColumn> derived_column(const State& state, std::uint64_t column);
ChunkBounds lazy_bounds(const State& state, DerivedColumn& derived, std::uint64_t chunk, std::uint64_t column);
std::shared_ptr<const v2::RuleManifoldI64> lazy_rule_manifold(const State& state, DerivedColumn& derived,
                                                              std::uint64_t chunk, std::uint64_t column);
std::shared_ptr<const v2::RuleChartI64> lazy_rule_chart(const State& state, DerivedColumn& derived,
                                                        std::uint64_t column);
bool prefer_synthetic_equality(const State& state, DerivedColumn& derived, std::uint64_t column);
std::pair<std::shared_ptr<const SyntheticEqualityRouteI64>, std::shared_ptr<const SyntheticDeltaRouteI64>>
lazy_synthetic_equality(const State& state, DerivedColumn& derived, std::uint64_t column);
void prepare_synthetic_delta(const State& state, DerivedColumn& derived, std::uint64_t column);

// Commit step for a linked table with changed rows: the columns whose routes the base had ready get their
// delta routes built now, so the first query on the new state finds them.
void refresh_synthetic_routes(const State& state);

}  // namespace orvadb::detail
