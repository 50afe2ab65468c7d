/*
 * Declares a mutex-guarded map from query keys to row lists, with the counters and the latest hint
 * that its eviction scores depend on. Callers receive copies of the rows, so an eviction cannot
 * invalidate what they hold.
 */
#pragma once
// The query result cache that each database generation owns.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvadb/types.h"

namespace orvadb::detail {

class Cache {
public:
    static constexpr std::uint64_t kMaxEntries = 1024;
    static constexpr std::uint64_t kMaxCost = 1000000000000ull;

    explicit Cache(std::uint64_t capacity) : capacity(capacity) {}

    // True with out replaced by the cached rows; false with out unchanged.
    bool get(const std::string& key, std::vector<std::uint64_t>& out, const CacheHint& hint);
    void put(const std::string& key, const std::vector<std::uint64_t>& rows, std::uint64_t cost, const CacheHint& hint);
    CacheStats stats();

    // A limit in entry_bytes units, not measured memory; const, so it is readable without the
    // lock.
    const std::uint64_t capacity;

private:
    struct Entry {
        std::vector<std::uint64_t> rows;
        // Starts at 1, so the insertion counts as a use.
        std::uint64_t hits = 1;
        std::uint64_t last_used = 0;
        std::uint64_t cost = 0;
        bool has_anchor = false;
        std::int32_t anchor_x = 0;
        std::int32_t anchor_y = 0;
    };

    void take_hint(const CacheHint& hint);
    double bias(bool has_anchor, std::int32_t anchor_x, std::int32_t anchor_y) const;
    double score(const Entry& e) const;

    // Equals the sum of entry_bytes over entries_ and stays within capacity.
    std::uint64_t bytes_ = 0;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
    // Advanced by get alone, hits and misses alike, so age is measured in lookups, not time.
    std::uint64_t tick_ = 0;
    bool hint_active_ = false;
    std::int32_t focus_x_ = 0;
    std::int32_t focus_y_ = 0;
    std::int16_t heading_x_ = 0;
    std::int16_t heading_y_ = 0;
    std::uint8_t confidence_ = 0;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace orvadb::detail
