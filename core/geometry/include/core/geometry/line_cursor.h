#pragma once
// Line records of a rising sequence of ids (the order of a spatial query). The store keeps its line list in
// ascending id order as it hands ids out, so a record is found by walking that list forward (galloping, then
// bisecting) instead of one random probe of the id map per entity; an id not found there (another kind, or a
// list that a load or an id reassignment left out of order) is looked up in the store.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/geometry/geometry_store.h"

namespace ov {

class LineCursor {
public:
    explicit LineCursor(const GeometryStore& store)
        : store_(store),
          lines_(store.lines),
          data_(lines_.data()),
          size_(lines_.size()),
          first_(lines_.empty() ? 0 : lines_[0].id) {}

    // The live line record of the id, or null when the id is no live line.
    const LineRec* find(std::uint64_t id) {
        const std::size_t n = lines_.size();
        if (n != 0 && id >= lines_[0].id) {
            // With ascending ids, line k carries an id of at least first + k: the record lies at or before
            // index id - first, right there when no id below it went to another kind.
            const std::uint64_t offset = id - lines_[0].id;
            const std::size_t guess = offset < n ? static_cast<std::size_t>(offset) : n - 1;
            if (guess >= pos_ && lines_[guess].id >= id) return settle(searchBelow(guess, id), id);
        }
        std::size_t lo = pos_, hi = pos_, step = 1;
        while (hi < n && lines_[hi].id < id) {
            lo = hi + 1;
            hi += step;
            step *= 2;
        }
        return settle(bisect(lo, std::min(hi, n), id), id);
    }

    // Asks the memory system early for the record the id points to (where find looks first): a rectangle
    // over a large drawing touches records scattered far apart, and fetching several at once hides latency.
    // The list is read once here: g++ drops a prefetch in a loop whose address it must reload from the vector.
    void prefetch(std::uint64_t id) const {
        const std::uint64_t offset = id - first_;
        if (offset < size_) __builtin_prefetch(data_ + offset);
    }

private:
    // The first index in [lo, hi) whose id is not below id (hi when none).
    std::size_t bisect(std::size_t lo, std::size_t hi, std::uint64_t id) const {
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (lines_[mid].id < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    // Galloping down from top (whose id is not below id) towards the cursor, then bisecting.
    std::size_t searchBelow(std::size_t top, std::uint64_t id) const {
        std::size_t hi = top, step = 1;
        while (hi > pos_ && lines_[hi - 1].id >= id) {
            const std::size_t probe = hi > pos_ + step ? hi - step : pos_;
            if (lines_[probe].id < id) return bisect(probe + 1, hi, id);
            hi = probe;
            step *= 2;
        }
        return hi;
    }
    const LineRec* settle(std::size_t at, std::uint64_t id) {
        pos_ = at;
        if (at < lines_.size() && lines_[at].id == id && lines_[at].alive) return &lines_[at];
        return store_.lineView(id);
    }

    const GeometryStore& store_;
    const std::vector<LineRec>& lines_;
    const LineRec* data_;
    std::size_t size_;
    std::uint64_t first_;
    std::size_t pos_ = 0;
};

}  // namespace ov
