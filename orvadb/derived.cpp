/*
 * Computes per-column search aids for a State on first use and keeps them with that state: key
 * bounds and rule manifolds per chunk, a rule chart per column, and hash routes for equality on
 * i64 columns. derived_column supplies the record for a column, seeded from the previous
 * generation where the data did not change. The lazy functions share one protocol: test a ready
 * flag, compute without holding the record's mutex, then publish under it, where the first result
 * stored wins. Once a flag is set, its value must not be written again, because readers may use it
 * without the lock.
 */
#include "derived.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "mix.h"

namespace orvadb::detail {

namespace {

// Paired with a low of 0, this span covers every possible key, so such bounds exclude nothing.
constexpr std::uint64_t kUnknownSpan = UINT64_MAX;
// One start offset for each of the 381 sub-routes plus the end of the last, so sub-route s always
// spans entries s to s + 1.
constexpr std::uint32_t kOffsetsPerBucket = SyntheticEqualityRouteI64::kSubRoutes + 1;  // 382
constexpr std::uint32_t kNoOverflow = 0xFFFFFFFF;

// Building and lookup both hash through here and must agree. The cast to unsigned makes the
// addition wrap instead of overflowing.
std::uint64_t route_hash(std::int64_t v) {
    return splitmix_finish(static_cast<std::uint64_t>(v) + 0x103950A27E02E26Eull);
}

std::uint32_t route_of_hash(std::uint64_t h) {
    // Bucket h % 8191 times 381, plus a sub-route from 0 to 380. For h = 10000 the bucket is 1809
    // and the sub-route 94 * 3 + 1 = 283, giving route 689512. candidates repeats this split by
    // hand, so both must change together.
    return static_cast<std::uint32_t>((h % 8191) * 381 + (h % 127) * 3 + (h % 3));
}

// Four bits, bits 23 to 26 of the hash xor bits 44 to 47, small enough to sit above a 28-bit row
// id in an entry.
std::uint8_t tag_of_hash(std::uint64_t h) { return static_cast<std::uint8_t>((std::rotr(h, 23) ^ (h >> 44)) & 0xF); }

// Guards the std::get<0> accesses in this file, which throw on a column of another type.
bool signed_column(const State& state, std::uint64_t column) {
    return column < state.schema.size() && state.schema[column].type == Type::i64;
}

// Physical slots of chunk k that have both a value and an alive byte.
template <class Fn>
void for_each_live_i64(const State& state, std::uint64_t column, Fn fn) {
    for (std::uint64_t k = 0; k < state.chunks.size(); ++k) {
        const Chunk& chunk = *state.chunks[k];
        const std::vector<std::int64_t>& values = std::get<0>(chunk.columns.at(column));
        const std::size_t n = std::min(values.size(), chunk.alive.size());
        const std::uint64_t base = k << kChunkShift;
        for (std::size_t s = 0; s < n; ++s) {
            if (chunk.alive[s] != 0) fn(base + s, values[s]);
        }
    }
}

// Covers only live slots, leaving out NaN. Live keys 10, 14 and 12 give a low of 10 and a span of
// 4.
ChunkBounds compute_bounds(const Chunk& chunk, std::uint64_t column) {
    const ColumnStorage& storage = chunk.columns.at(column);
    std::uint64_t low = UINT64_MAX;
    std::uint64_t high = 0;
    bool any = false;
    const auto keep = [&](std::uint64_t key) {
        any = true;
        low = std::min(low, key);
        high = std::max(high, key);
    };
    std::visit(
        [&](const auto& values) {
            using T = typename std::decay_t<decltype(values)>::value_type;
            const std::size_t n = std::min(values.size(), chunk.alive.size());
            for (std::size_t s = 0; s < n; ++s) {
                if (chunk.alive[s] == 0) continue;
                if constexpr (std::is_same_v<T, double>) {
                    // NaN has no order key, so the dereference below would read an empty optional.
                    if (std::isnan(values[s])) continue;
                }
                keep(*order_key(Value(values[s])));
            }
        },
        storage);
    // A chunk with no live, comparable value gets default bounds, which differ from a real range
    // of span 0 in their first member.
    if (!any) return {};
    return {true, low, high - low};
}

}  // namespace

// Builds the record without holding the table's lock, so two threads may both build one; the
// second check at the end keeps the first and hands it to both. Earlier records are only read,
// under their own mutex.
std::shared_ptr<DerivedColumn> derived_column(const State& state, std::uint64_t column) {
    if (!state.derived || column >= state.derived->slots.size()) {
        throw std::logic_error("missing V3 derived metadata authority");
    }
    DerivedMetadata& table = *state.derived;
    {
        std::lock_guard lock(table.mutex);
        if (table.slots[column]) return table.slots[column];
    }
    auto record = std::make_shared<DerivedColumn>(table.chunk_count);
    std::shared_ptr<DerivedColumn> previous;
    if (table.base) {
        std::lock_guard lock(table.base->mutex);
        if (column < table.base->slots.size()) previous = table.base->slots[column];
    }
    if (previous) {
        const DerivedColumn& p = *previous;
        std::lock_guard lock(p.mutex);
        const std::uint64_t shared_chunks = std::min(p.chunk_count, record->chunk_count);
        for (std::uint64_t i = 0; i < shared_chunks; ++i) {
            // Binary search needs dirty_chunks in ascending order. A dirty chunk is skipped, so
            // its bounds and manifold are computed again from the new data.
            if (std::binary_search(table.dirty_chunks.begin(), table.dirty_chunks.end(), i)) continue;
            const ChunkDerived& from = p.chunks[i];
            ChunkDerived& to = record->chunks[i];
            if (from.bounds_ready.load(std::memory_order_acquire)) {
                to.bounds = from.bounds;
                // Relaxed is enough for the new record's flags: no other thread can reach it until
                // it is published under table.mutex.
                to.bounds_ready.store(true, std::memory_order_relaxed);
            }
            if (from.manifold_ready.load(std::memory_order_acquire)) {
                to.manifold = from.manifold;
                to.manifold_ready.store(true, std::memory_order_relaxed);
            }
        }
        // The chart spans the whole column, so one dirty chunk or a different chunk count rules
        // out reuse.
        if (table.dirty_chunks.empty() && p.chunk_count == record->chunk_count &&
            p.chart_ready.load(std::memory_order_acquire)) {
            record->chart = p.chart;
            record->chart_ready.store(true, std::memory_order_relaxed);
        }
        if (p.prefer_decided.load(std::memory_order_acquire)) {
            record->prefer_synthetic = p.prefer_synthetic;
            record->prefer_decided.store(true, std::memory_order_relaxed);
        }
        if (p.routes_ready.load(std::memory_order_acquire) && p.equality) {
            std::vector<std::uint64_t> merged;
            merged.reserve(p.delta_rows.size() + table.changed_rows.size());
            // delta_rows gathers the rows changed since the full equality route was built, across
            // generations: 3, 9 merged with 9, 40 gives 3, 9, 40. Both inputs must be sorted for
            // set_union.
            std::set_union(p.delta_rows.begin(), p.delta_rows.end(), table.changed_rows.begin(),
                           table.changed_rows.end(), std::back_inserter(merged));
            // Past this limit the record gets no equality route, so lazy_synthetic_equality later
            // builds a full one.
            if (merged.size() <= derived_refresh_limit(state.physical_rows)) {
                record->equality = p.equality;
                record->delta_rows = std::move(merged);
                record->prefer_synthetic = true;
                record->prefer_decided.store(true, std::memory_order_relaxed);
                // With no changed rows the old delta still fits. Otherwise routes_ready stays
                // false, because the delta must be rebuilt from the merged rows and the new
                // values.
                if (table.changed_rows.empty()) {
                    record->delta = p.delta;
                    record->routes_ready.store(true, std::memory_order_relaxed);
                }
            }
        }
    }
    std::lock_guard lock(table.mutex);
    if (!table.slots[column]) table.slots[column] = std::move(record);
    return table.slots[column];
}

ChunkBounds lazy_bounds(const State& state, DerivedColumn& derived, std::uint64_t chunk, std::uint64_t column) {
    // For a chunk outside the table, the widest bounds are returned, so a caller cannot wrongly
    // rule it out.
    if (chunk >= state.chunks.size() || chunk >= derived.chunk_count) return {true, 0, kUnknownSpan};
    ChunkDerived& slot = derived.chunks[chunk];
    if (slot.bounds_ready.load(std::memory_order_acquire)) return slot.bounds;
    const ChunkBounds computed = compute_bounds(*state.chunks[chunk], column);
    std::lock_guard lock(derived.mutex);
    // A relaxed load suffices under the mutex. A thread that lost the race drops its own result
    // and returns the stored one.
    if (!slot.bounds_ready.load(std::memory_order_relaxed)) {
        slot.bounds = computed;
        slot.bounds_ready.store(true, std::memory_order_release);
    }
    return slot.bounds;
}

// A null result is also cached: a set flag with a null pointer means that the chunk was examined
// and no usable rule was found.
std::shared_ptr<const v2::RuleManifoldI64> lazy_rule_manifold(const State& state, DerivedColumn& derived,
                                                              std::uint64_t chunk, std::uint64_t column) {
    if (chunk >= state.chunks.size() || chunk >= derived.chunk_count || !signed_column(state, column)) return {};
    ChunkDerived& slot = derived.chunks[chunk];
    if (slot.manifold_ready.load(std::memory_order_acquire)) return slot.manifold;
    const std::vector<std::int64_t>& values = std::get<0>(state.chunks[chunk]->columns.at(column));
    std::shared_ptr<const v2::RuleManifoldI64> built;
    if (!values.empty()) {
        // Takes all physical values, deleted rows included, so the manifold says nothing about
        // which slots are alive.
        auto m = v2::RuleManifoldI64::build(values, chunk << kChunkShift, column, 64);
        if (m.sequence.kind != v2::RuleKind::literal && m.valid_anchor()) {
            built = std::make_shared<const v2::RuleManifoldI64>(std::move(m));
        }
    }
    std::lock_guard lock(derived.mutex);
    if (!slot.manifold_ready.load(std::memory_order_relaxed)) {
        slot.manifold = std::move(built);
        slot.manifold_ready.store(true, std::memory_order_release);
    }
    return slot.manifold;
}

std::shared_ptr<const v2::RuleChartI64> lazy_rule_chart(const State& state, DerivedColumn& derived,
                                                        std::uint64_t column) {
    if (derived.chart_ready.load(std::memory_order_acquire)) return derived.chart;
    std::shared_ptr<const v2::RuleChartI64> built;
    if (signed_column(state, column) && !state.chunks.empty()) {
        // Owns the manifolds while the chart builder works on the raw pointers taken from them
        // below.
        std::vector<std::shared_ptr<const v2::RuleManifoldI64>> held;
        held.reserve(state.chunks.size());
        for (std::uint64_t i = 0; i < state.chunks.size(); ++i) {
            // This call locks derived.mutex itself, so the lock must not be held around the loop.
            auto m = lazy_rule_manifold(state, derived, i, column);
            if (!m || m->sequence.kind != v2::RuleKind::periodic) {
                // One chunk without a periodic rule ends the attempt, and the null chart is then
                // cached for the column.
                held.clear();
                break;
            }
            held.push_back(std::move(m));
        }
        if (!held.empty()) {
            std::vector<const v2::RuleManifoldI64*> pointers;
            pointers.reserve(held.size());
            for (const auto& m : held) pointers.push_back(m.get());
            auto chart = v2::RuleChartI64::build(pointers, state.physical_rows);
            if (chart.valid && chart.valid_anchor()) built = std::make_shared<const v2::RuleChartI64>(std::move(chart));
        }
    }
    std::lock_guard lock(derived.mutex);
    if (!derived.chart_ready.load(std::memory_order_relaxed)) {
        derived.chart = std::move(built);
        derived.chart_ready.store(true, std::memory_order_release);
    }
    return derived.chart;
}

// Decides from a few sampled chunks whether the hash route suits the column better than its
// periodic rules. The first decision is stored, and later generations inherit it through
// derived_column.
bool prefer_synthetic_equality(const State& state, DerivedColumn& derived, std::uint64_t column) {
    if (derived.prefer_decided.load(std::memory_order_acquire)) {
        std::lock_guard lock(derived.mutex);
        return derived.prefer_synthetic;
    }
    bool decision = false;
    const std::uint64_t n = state.chunks.size();
    if (signed_column(state, column) && state.live_rows >= SyntheticEqualityRouteI64::kMinLiveRows && n > 0) {
        std::vector<std::uint64_t> samples;
        if (n <= 3) {
            for (std::uint64_t i = 0; i < n; ++i) samples.push_back(i);
        } else {
            // Spreads four samples from the first chunk to the last: 10 chunks give 0, 3, 6 and 9.
            for (std::uint64_t i = 0; i < 4; ++i) samples.push_back(i * (n - 1) / 3);
        }
        std::uint64_t periodic = 0;
        for (std::uint64_t chunk : samples) {
            const auto m = lazy_rule_manifold(state, derived, chunk, column);
            periodic += m && m->sequence.kind == v2::RuleKind::periodic;
        }
        // True when fewer than half of the samples are periodic: 1 of 4 gives 2 < 4, while 2 of 4
        // gives 4 < 4 and false. With no samples the decision stays false.
        decision = 2 * periodic < samples.size();
    }
    std::lock_guard lock(derived.mutex);
    if (!derived.prefer_decided.load(std::memory_order_relaxed)) {
        derived.prefer_synthetic = decision;
        derived.prefer_decided.store(true, std::memory_order_release);
    }
    return derived.prefer_synthetic;
}

// Returns the full route with an optional delta for rows changed since it was built. An inherited
// route without changed rows is published as it is; one with changed rows needs a delta, and if
// that cannot be built, a full rebuild replaces both. Equality may still be null where the full
// build declines, and that outcome is cached too.
std::pair<std::shared_ptr<const SyntheticEqualityRouteI64>, std::shared_ptr<const SyntheticDeltaRouteI64>>
lazy_synthetic_equality(const State& state, DerivedColumn& derived, std::uint64_t column) {
    std::shared_ptr<const SyntheticEqualityRouteI64> equality;
    std::shared_ptr<const SyntheticDeltaRouteI64> delta;
    std::vector<std::uint64_t> delta_rows;
    {
        std::lock_guard lock(derived.mutex);
        if (derived.routes_ready.load(std::memory_order_relaxed)) return {derived.equality, derived.delta};
        equality = derived.equality;
        delta_rows = derived.delta_rows;
    }
    if (!equality) {
        equality = SyntheticEqualityRouteI64::build(state, column);
        // A fresh full route already reflects the present rows. delta_rows must list only later
        // changes, since the next generation merges from it.
        delta_rows.clear();
    } else if (!delta_rows.empty()) {
        delta = SyntheticDeltaRouteI64::build(state, column, delta_rows);
        if (!delta) {
            equality = SyntheticEqualityRouteI64::build(state, column);
            delta_rows.clear();
        }
    }
    std::lock_guard lock(derived.mutex);
    if (!derived.routes_ready.load(std::memory_order_relaxed)) {
        derived.equality = std::move(equality);
        derived.delta = std::move(delta);
        derived.delta_rows = std::move(delta_rows);
        derived.routes_ready.store(true, std::memory_order_release);
    }
    return {derived.equality, derived.delta};
}

void prepare_synthetic_delta(const State& state, DerivedColumn& derived, std::uint64_t column) {
    std::vector<std::uint64_t> delta_rows;
    {
        std::lock_guard lock(derived.mutex);
        if (derived.routes_ready.load(std::memory_order_relaxed) || !derived.equality || derived.delta_rows.empty()) {
            return;
        }
        delta_rows = derived.delta_rows;
    }
    auto delta = SyntheticDeltaRouteI64::build(state, column, delta_rows);
    // Leaves routes_ready unset, so a later lazy_synthetic_equality call can still fall back to a
    // full build.
    if (!delta) return;
    std::lock_guard lock(derived.mutex);
    if (!derived.routes_ready.load(std::memory_order_relaxed)) {
        derived.delta = std::move(delta);
        derived.routes_ready.store(true, std::memory_order_release);
    }
}

// Prepares deltas ahead of the first lookup, but only for columns whose previous record had
// finished equality routes. Columns without them stay lazy.
void refresh_synthetic_routes(const State& state) {
    if (!state.derived || !state.derived->base || state.derived->changed_rows.empty()) return;
    // Columns are collected first and handled after the base lock is released, because
    // derived_column may lock the same base mutex.
    std::vector<std::uint64_t> columns;
    {
        const DerivedMetadata& base = *state.derived->base;
        std::lock_guard lock(base.mutex);
        for (std::uint64_t c = 0; c < base.slots.size(); ++c) {
            const std::shared_ptr<DerivedColumn>& slot = base.slots[c];
            if (!slot || !slot->routes_ready.load(std::memory_order_acquire)) continue;
            std::lock_guard slot_lock(slot->mutex);
            if (slot->equality) columns.push_back(c);
        }
    }
    for (std::uint64_t c : columns) {
        const std::shared_ptr<DerivedColumn> record = derived_column(state, c);
        prepare_synthetic_delta(state, *record, c);
    }
}

std::uint32_t SyntheticEqualityRouteI64::route_for(std::int64_t value) { return route_of_hash(route_hash(value)); }

std::uint8_t SyntheticEqualityRouteI64::tag_for(std::int64_t value) { return tag_of_hash(route_hash(value)); }

// A counting sort of live rows by route: the first pass counts, the second places row ids. Entries
// are 32 bits wide, hence the limit on physical rows. Null means that the column cannot have a
// route.
std::shared_ptr<SyntheticEqualityRouteI64> SyntheticEqualityRouteI64::build(const State& state, std::uint64_t column) {
    if (!signed_column(state, column) || state.live_rows < kMinLiveRows ||
        state.physical_rows >= (std::uint64_t{1} << 32)) {
        return {};
    }
    try {
        std::vector<std::uint32_t> counters(std::size_t{kRoutes} + 1, 0);
        for_each_live_i64(state, column, [&](std::uint64_t, std::int64_t v) { ++counters[route_for(v) + 1]; });
        // Counts were stored one place up, so after summing counters[r] is the start of route r.
        // Counts 2, 0, 3 become starts 0, 2, 2 and the end 5.
        for (std::size_t k = 1; k <= kRoutes; ++k) counters[k] += counters[k - 1];
        const std::uint32_t total = counters[kRoutes];
        // The number of live slots found must match the state's own count, or no route is
        // produced.
        if (total != state.live_rows) return {};
        auto route = std::make_shared<SyntheticEqualityRouteI64>();
        route->tagged = state.physical_rows <= kTagRows;
        route->entries.resize(total);
        // Placement advances this copy; counters must keep the original starts for the offset
        // tables below.
        std::vector<std::uint32_t> cursor = counters;
        const bool tagged = route->tagged;
        std::uint32_t* entries = route->entries.data();
        for_each_live_i64(state, column, [&](std::uint64_t row, std::int64_t v) {
            const std::uint64_t h = route_hash(v);
            const std::uint32_t index = cursor[route_of_hash(h)]++;
            // The tag fills the top four bits: row 5 with tag 3 is stored as 0x30000005. Rows are
            // visited in ascending order, so they stay ascending within a route.
            entries[index] = tagged ? static_cast<std::uint32_t>(row | (std::uint64_t{tag_of_hash(h)} << 28))
                                    : static_cast<std::uint32_t>(row);
        });
        route->bucket_base.resize(kBuckets + 1);
        route->local_offsets.assign(std::size_t{kBuckets} * kOffsetsPerBucket, 0);
        route->overflow_index.assign(kBuckets, kNoOverflow);
        for (std::uint32_t b = 0; b < kBuckets; ++b) {
            const std::uint32_t base = counters[std::size_t{b} * kSubRoutes];
            const std::uint32_t end = counters[std::size_t{b + 1} * kSubRoutes];
            route->bucket_base[b] = base;
            // Offsets inside a bucket normally fit 16 bits. A bucket with, say, 70000 entries gets
            // a block of 32-bit offsets instead, and overflow_index records that block's number.
            if (end - base > 65535) {
                route->overflow_index[b] =
                    static_cast<std::uint32_t>(route->overflow_offsets.size() / kOffsetsPerBucket);
                for (std::uint32_t s = 0; s < kOffsetsPerBucket; ++s) {
                    route->overflow_offsets.push_back(counters[std::size_t{b} * kSubRoutes + s] - base);
                }
            } else {
                for (std::uint32_t s = 0; s < kOffsetsPerBucket; ++s) {
                    route->local_offsets[std::size_t{b} * kOffsetsPerBucket + s] =
                        static_cast<std::uint16_t>(counters[std::size_t{b} * kSubRoutes + s] - base);
                }
            }
        }
        route->bucket_base[kBuckets] = total;
        return route;
    } catch (...) {
        // Any exception, including failed allocation, gives the same null as an unsupported
        // column.
        return {};
    }
}

// Returns the entries that share the value's route. Different values can share a route, and even a
// tag, so each candidate must still be compared with the stored value. The pointer refers to
// entries and needs the route kept alive.
EqualityCandidates SyntheticEqualityRouteI64::candidates(std::int64_t value) const {
    if (bucket_base.size() != kBuckets + 1 || local_offsets.size() != std::size_t{kBuckets} * kOffsetsPerBucket ||
        overflow_index.size() != kBuckets) {
        return {};
    }
    const std::uint64_t h = route_hash(value);
    const auto b = static_cast<std::size_t>(h % 8191);
    const auto s = static_cast<std::size_t>((h % 127) * 3 + (h % 3));
    const std::uint64_t base = bucket_base[b];
    std::uint64_t low;
    std::uint64_t high;
    if (overflow_index[b] == kNoOverflow) {
        low = base + local_offsets[b * kOffsetsPerBucket + s];
        high = base + local_offsets[b * kOffsetsPerBucket + s + 1];
    } else {
        const std::size_t k = std::size_t{overflow_index[b]} * kOffsetsPerBucket + s;
        if (k + 1 >= overflow_offsets.size()) return {nullptr, 0, 0, tagged};
        low = base + overflow_offsets[k];
        high = base + overflow_offsets[k + 1];
    }
    if (high < low || high > entries.size()) return {nullptr, 0, 0, tagged};
    return {entries.data() + low, high - low, tag_of_hash(h), tagged};
}

// Indexes the current values of the changed rows. The full route may still list those rows under
// their old values, so its candidates have to be compared with the present state.
std::shared_ptr<SyntheticDeltaRouteI64> SyntheticDeltaRouteI64::build(const State& state, std::uint64_t column,
                                                                      std::span<const std::uint64_t> rows) {
    if (!signed_column(state, column) || state.physical_rows >= (std::uint64_t{1} << 32)) return {};
    try {
        auto route = std::make_shared<SyntheticDeltaRouteI64>();
        route->entries.reserve(rows.size());
        for (std::uint64_t r : rows) {
            if (r >= state.physical_rows) continue;
            const Chunk& chunk = *state.chunks[r >> kChunkShift];
            const std::size_t slot = r & (kChunkRows - 1);
            // A deleted row gets no entry, so the delta can be empty and still be a valid result.
            if (slot >= chunk.alive.size() || chunk.alive[slot] == 0) continue;
            const std::int64_t v = std::get<0>(chunk.columns.at(column)).at(slot);
            route->entries.push_back({SyntheticEqualityRouteI64::route_for(v), static_cast<std::uint32_t>(r)});
        }
        std::sort(route->entries.begin(), route->entries.end(), [](const Entry& a, const Entry& b) {
            return a.route != b.route ? a.route < b.route : a.row < b.row;
        });
        return route;
    } catch (...) {
        return {};
    }
}

std::span<const SyntheticDeltaRouteI64::Entry> SyntheticDeltaRouteI64::candidates(std::int64_t value) const {
    const std::uint32_t route = SyntheticEqualityRouteI64::route_for(value);
    // The comparison looks at the route alone, so the row 0 in the probe has no effect and the
    // whole run for that route is returned, ascending by row.
    const auto range = std::equal_range(entries.begin(), entries.end(), Entry{route, 0},
                                        [](const Entry& a, const Entry& b) { return a.route < b.route; });
    return {range.first, range.second};
}

}  // namespace orvadb::detail
