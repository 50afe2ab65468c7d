/*
 * Keeps query results within a byte budget and an entry limit, evicting the entry with the lowest
 * worth per byte. A lookup advances the clock and refreshes the entry it hits; an insertion
 * compares the newcomer with the weakest entry and gives up if that one is worth more. Both first
 * take in the caller's hint, which then weights the scores of all anchored entries. Everything
 * runs under one mutex, and the private helpers expect it to be held.
 */
#include "cache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvadb::detail {

namespace {

// The flat 256 gives even an empty result a size, so the divisions by it are never by zero; 100
// rows count as 1056 bytes.
std::uint64_t entry_bytes(std::size_t rows) { return 8 * static_cast<std::uint64_t>(rows) + 256; }

}  // namespace

void Cache::take_hint(const CacheHint& hint) {
    // A call without a hint leaves the previous one in force.
    if (hint.present == 0) return;
    hint_active_ = hint.confidence != 0 && (hint.heading_x != 0 || hint.heading_y != 0);
    focus_x_ = hint.focus_x;
    focus_y_ = hint.focus_y;
    heading_x_ = hint.heading_x;
    heading_y_ = hint.heading_y;
    confidence_ = hint.confidence;
}

double Cache::bias(bool has_anchor, std::int32_t anchor_x, std::int32_t anchor_y) const {
    if (!hint_active_ || !has_anchor) return 1.0;
    const std::int64_t dx = std::int64_t{anchor_x} - focus_x_;
    const std::int64_t dy = std::int64_t{anchor_y} - focus_y_;
    const std::int64_t m = std::llabs(dx) + std::llabs(dy);
    const std::int64_t n = std::llabs(std::int64_t{heading_x_}) + std::llabs(std::int64_t{heading_y_});
    if (m == 0 || n == 0) return 1.0;
    const double dot = static_cast<double>(std::int64_t{heading_x_} * dx + std::int64_t{heading_y_} * dy);
    // Dividing by the Manhattan lengths keeps c within -1 and 1. With full confidence, heading
    // (1,0) and an anchor 10 to the right of the focus give c = 1 and a bias of 1.75; 10 to the
    // left gives 0.25.
    const double c = std::clamp(dot / (static_cast<double>(m) * static_cast<double>(n)), -1.0, 1.0);
    return std::clamp(1.0 + (confidence_ / 255.0) * 0.75 * c, 0.25, 1.75);
}

double Cache::score(const Entry& e) const {
    // The added 1 keeps age at least 1 for an entry used on the current tick.
    const double age = static_cast<double>(tick_ - e.last_used + 1);
    return (static_cast<double>(e.cost) + 1.0) * (std::log2(static_cast<double>(e.hits) + 1.0) + 1.0) *
           bias(e.has_anchor, e.anchor_x, e.anchor_y) / (static_cast<double>(entry_bytes(e.rows.size())) * age);
}

bool Cache::get(const std::string& key, std::vector<std::uint64_t>& out, const CacheHint& hint) {
    std::lock_guard lock(mutex_);
    ++tick_;
    take_hint(hint);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        ++misses_;
        return false;
    }
    ++hits_;
    ++it->second.hits;
    it->second.last_used = tick_;
    out = it->second.rows;
    return true;
}

void Cache::put(const std::string& key, const std::vector<std::uint64_t>& rows, std::uint64_t cost,
                const CacheHint& hint) {
    std::lock_guard lock(mutex_);
    take_hint(hint);
    const std::uint64_t need = entry_bytes(rows.size());
    // One result may take at most a quarter of the budget.
    if (need > capacity / 4) return;
    if (entries_.count(key) != 0) return;
    Entry entry;
    entry.rows = rows;
    entry.cost = std::min(cost, kMaxCost);
    entry.last_used = tick_;
    if (hint.present != 0) {
        entry.has_anchor = true;
        entry.anchor_x = hint.anchor_x;
        entry.anchor_y = hint.anchor_y;
    }
    for (;;) {
        if (bytes_ + need <= capacity && entries_.size() < kMaxEntries) {
            bytes_ += need;
            entries_.emplace(key, std::move(entry));
            return;
        }
        auto victim = entries_.end();
        double victim_score = 0;
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            const double s = score(it->second);
            if (victim == entries_.end() || s < victim_score) {
                victim = it;
                victim_score = s;
            }
        }
        if (victim == entries_.end()) return;
        // This is score() for a fresh entry: one hit makes the logarithmic factor 2, and age is 1.
        const double own = 2.0 * (static_cast<double>(entry.cost) + 1.0) *
                           bias(entry.has_anchor, entry.anchor_x, entry.anchor_y) / static_cast<double>(need);
        if (victim_score > own) return;
        // Must precede the erase, which invalidates victim.
        bytes_ -= entry_bytes(victim->second.rows.size());
        entries_.erase(victim);
    }
}

CacheStats Cache::stats() {
    std::lock_guard lock(mutex_);
    return CacheStats{hits_, misses_, bytes_, entries_.size()};
}

}  // namespace orvadb::detail
