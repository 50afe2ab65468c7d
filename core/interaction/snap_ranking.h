#pragma once
// Ranking of snap entries by distance with a tolerance. "Distances within a tolerance tie" is not a strict
// weak order (a ~ b and b ~ c do not give a ~ c), so sorts and heaps never use it: they use the exact
// order (distance with NaN last, then the entry's tie keys), and only the final list reorders each run of
// distances within the tolerance of the run's first entry by the tie keys. The result depends only on the
// set of entries, never on their input order, and a bounded top N equals the first N of the whole ranking.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/interaction/object_snap.h"

namespace ov::snap_rank {

// Total order on doubles for tie keys: NaN after every number; -0 and +0 equal.
inline bool lessNaNLast(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

inline bool pointLess(Vec2 a, Vec2 b) {
    if (lessNaNLast(a.x, b.x)) return true;
    if (lessNaNLast(b.x, a.x)) return false;
    return lessNaNLast(a.y, b.y);
}

// Entry has a double distanceSq; Tie is a strict weak order on the remaining keys.
template <class Entry, class Tie>
struct ExactOrder {
    Tie tie;
    bool operator()(const Entry& a, const Entry& b) const {
        if (lessNaNLast(a.distanceSq, b.distanceSq)) return true;
        if (lessNaNLast(b.distanceSq, a.distanceSq)) return false;
        return tie(a, b);
    }
};

// Sorts by the exact order, then reorders each run whose distances lie within `tolerance` of the run's
// first distance by the tie keys alone.
template <class Entry, class Tie>
void rank(std::vector<Entry>& entries, double tolerance, Tie tie) {
    std::sort(entries.begin(), entries.end(), ExactOrder<Entry, Tie>{tie});
    std::size_t i = 0;
    const std::size_t n = entries.size();
    while (i < n) {
        std::size_t j = i + 1;
        const double first = entries[i].distanceSq;
        while (j < n && entries[j].distanceSq - first <= tolerance) ++j;  // false for NaN and inf - inf
        if (j - i > 1)
            std::sort(entries.begin() + static_cast<std::ptrdiff_t>(i),
                      entries.begin() + static_cast<std::ptrdiff_t>(j), tie);
        i = j;
    }
}

// The best `capacity` entries of a stream under rank(): a heap by the exact order whose top is the worst
// kept entry, plus the dropped entries within the tolerance of that worst distance, which a final run may
// still lift into the result.
template <class Entry, class Tie>
class TopRanked {
public:
    TopRanked(std::size_t capacity, double tolerance, Tie tie = {})
        : capacity_(capacity), tolerance_(tolerance), order_{tie} {}

    std::size_t size() const { return heap_.size(); }
    bool full() const { return heap_.size() >= capacity_; }
    // The worst kept distance; the list must not be empty.
    double worstDistance() const { return heap_.front().distanceSq; }

    // Returns true when the list was full, so the entry had to compete.
    bool push(const Entry& e) {
        if (capacity_ == 0) return true;
        if (heap_.size() < capacity_) {
            heap_.push_back(e);
            std::push_heap(heap_.begin(), heap_.end(), order_);
            return false;
        }
        if (order_(e, heap_.front())) {
            std::pop_heap(heap_.begin(), heap_.end(), order_);
            const Entry out = heap_.back();
            heap_.back() = e;
            std::push_heap(heap_.begin(), heap_.end(), order_);
            keepNearTie(out);
        } else {
            keepNearTie(e);
        }
        return true;
    }

    // Ranked best first, at most `capacity` entries. Leaves the object empty.
    std::vector<Entry> take() {
        std::vector<Entry> all = std::move(heap_);
        if (!all.empty()) {
            const double worst = std::max_element(all.begin(), all.end(), order_)->distanceSq;
            for (const Entry& e : nearTies_)
                if (e.distanceSq - worst <= tolerance_) all.push_back(e);
        }
        heap_.clear();
        nearTies_.clear();
        rank(all, tolerance_, order_.tie);
        if (all.size() > capacity_) all.resize(capacity_);
        return all;
    }

private:
    void keepNearTie(const Entry& e) {
        const double worst = heap_.front().distanceSq;
        if (!(e.distanceSq - worst <= tolerance_)) return;
        nearTies_.push_back(e);
        // The worst kept distance only falls, so an entry out of reach now stays out of reach.
        if (nearTies_.size() > capacity_ + 64) {
            std::erase_if(nearTies_, [&](const Entry& t) { return !(t.distanceSq - worst <= tolerance_); });
        }
    }

    std::size_t capacity_;
    double tolerance_;
    ExactOrder<Entry, Tie> order_;
    std::vector<Entry> heap_;
    std::vector<Entry> nearTies_;
};

}  // namespace ov::snap_rank

namespace ov {

// A candidate with its squared distance from the cursor of the build or search.
struct RankedSnapCandidate {
    ObjectSnapCandidate candidate;
    double distanceSq = 0.0;
};

// Ties of candidates at one distance: kind priority, then the smaller id (unsigned), then the point and
// the kind value, so that no two different candidates are equivalent.
struct SnapCandidateTie {
    bool operator()(const RankedSnapCandidate& a, const RankedSnapCandidate& b) const {
        const std::uint32_t pa = objectSnapKindPriority(a.candidate.kind);
        const std::uint32_t pb = objectSnapKindPriority(b.candidate.kind);
        if (pa != pb) return pa < pb;
        if (a.candidate.entityId != b.candidate.entityId) return a.candidate.entityId < b.candidate.entityId;
        if (snap_rank::pointLess(a.candidate.point, b.candidate.point)) return true;
        if (snap_rank::pointLess(b.candidate.point, a.candidate.point)) return false;
        return a.candidate.kind < b.candidate.kind;
    }
};

// The exact order of ranked candidates (a strict weak order): the order of every sort and heap.
using BetterSnapCandidate = snap_rank::ExactOrder<RankedSnapCandidate, SnapCandidateTie>;

// Distances of world-space candidates tie within 1e-18.
inline constexpr double kSnapDistanceTolerance = 1e-18;

inline void rankSnapCandidates(std::vector<RankedSnapCandidate>& entries, double tolerance = kSnapDistanceTolerance) {
    snap_rank::rank(entries, tolerance, SnapCandidateTie{});
}

using TopSnapCandidates = snap_rank::TopRanked<RankedSnapCandidate, SnapCandidateTie>;

}  // namespace ov
