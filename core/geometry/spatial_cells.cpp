#include "spatial_cells.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ov::spatial {

namespace {

constexpr double kEntriesPerCell = 4.0;
constexpr double kMaxCellsPerAxis = 2048.0;
constexpr std::uint64_t kMaxCellsPerEntry = 64;

bool meets(const Aabb2& a, const Aabb2& b) {
    return a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}

// A double as the nearest float, out-of-range values as infinities: the map keeps order (a < b gives
// toFloat(a) <= toFloat(b)), so floats that differ are ordered as the doubles they came from.
float toFloat(double d) {
    constexpr float kFloatMax = std::numeric_limits<float>::max();
    if (d > kFloatMax) return std::numeric_limits<float>::infinity();
    if (d < -kFloatMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

}  // namespace

std::uint32_t CellGrid::cellOf(double coord, double origin, double size) const {
    const double v = std::floor((coord - origin) / size);
    if (!(v > 0)) return 0;
    if (v >= cells_ - 1) return cells_ - 1;
    return static_cast<std::uint32_t>(v);
}

CellGrid::CellGrid(std::span<const Entry> entries, const Aabb2& bounds) : bounds_(bounds) {
    const std::size_t n = entries.size();
    if (n > std::uint64_t{0xFFFFFFFF}) throw std::length_error("too many spatial entries");
    cells_ = static_cast<std::uint32_t>(
        std::clamp(std::ceil(std::sqrt(static_cast<double>(n) / kEntriesPerCell)), 1.0, kMaxCellsPerAxis));
    const double spanX = bounds.maxX - bounds.minX, spanY = bounds.maxY - bounds.minY;
    cellWidth_ = std::max(spanX, 1e-9) / cells_;
    cellHeight_ = std::max(spanY, 1e-9) / cells_;
    exact_ = std::isfinite(spanX) && std::isfinite(spanY) && cellWidth_ > 0 && cellHeight_ > 0;
    if (!exact_) cells_ = 1;  // everything in one cell, each candidate tested

    const std::size_t cellCount = std::size_t{cells_} * cells_;
    start_.assign(cellCount + 1, 0);
    const auto range = [&](const Aabb2& b, std::uint32_t& x0, std::uint32_t& x1, std::uint32_t& y0, std::uint32_t& y1) {
        x0 = cellOf(b.minX, bounds_.minX, cellWidth_);
        x1 = cellOf(b.maxX, bounds_.minX, cellWidth_);
        y0 = cellOf(b.minY, bounds_.minY, cellHeight_);
        y1 = cellOf(b.maxY, bounds_.minY, cellHeight_);
        return std::uint64_t{x1 - x0 + 1} * (y1 - y0 + 1) <= kMaxCellsPerEntry;
    };
    // Counting sort of (cell, entry) in two passes, so no pair list is ever held.
    std::uint32_t x0, x1, y0, y1;
    for (std::size_t i = 0; i < n; ++i) {
        if (!range(entries[i].box, x0, x1, y0, y1)) continue;
        for (std::uint32_t y = y0; y <= y1; ++y)
            for (std::uint32_t x = x0; x <= x1; ++x) ++start_[std::size_t{y} * cells_ + x + 1];
    }
    for (std::size_t c = 0; c < cellCount; ++c) start_[c + 1] += start_[c];
    items_.resize(start_.back());
    itemBoxes_.resize(start_.back());
    std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const Aabb2& b = entries[i].box;
        if (!range(b, x0, x1, y0, y1)) {
            large_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        const CellBox rounded{toFloat(b.minX), toFloat(b.minY), toFloat(b.maxX), toFloat(b.maxY)};
        for (std::uint32_t y = y0; y <= y1; ++y)
            for (std::uint32_t x = x0; x <= x1; ++x) {
                const std::uint32_t at = next[std::size_t{y} * cells_ + x]++;
                items_[at] = static_cast<std::uint32_t>(i);
                itemBoxes_[at] = rounded;
            }
    }

    blockFirstId_.resize((n + 63) / 64);
    for (std::size_t b = 0; b < blockFirstId_.size(); ++b) {
        const std::size_t first = b * 64, last = std::min(n, first + 64) - 1;
        const std::uint64_t id = entries[first].id;
        blockFirstId_[b] = entries[last].id - id == last - first ? id : 0;
    }
}

void CellGrid::mark(std::span<const Entry> entries, const Aabb2& box, std::uint64_t* marks,
                    std::uint64_t* summary) const {
    const auto set = [&](std::uint32_t i) {
        marks[i >> 6] |= std::uint64_t{1} << (i & 63);
        summary[i >> 12] |= std::uint64_t{1} << ((i >> 6) & 63);
    };
    const auto test = [&](std::uint32_t i) {
        if (meets(entries[i].box, box)) set(i);
    };
    for (const std::uint32_t i : large_) test(i);
    // The query's edges as floats too. Rounding keeps order, so an item box whose float edge lies beyond a
    // query edge misses for certain, one that passes each query edge hits for certain, and only a box that
    // ties with a query edge in floats needs its exact box.
    const float qMinX = toFloat(box.minX), qMinY = toFloat(box.minY);
    const float qMaxX = toFloat(box.maxX), qMaxY = toFloat(box.maxY);
    const auto testItem = [&](std::uint32_t at) {
        const CellBox& b = itemBoxes_[at];
        if (b.maxX < qMinX || b.maxY < qMinY || b.minX > qMaxX || b.minY > qMaxY) return;
        if (b.maxX > qMinX && b.maxY > qMinY && b.minX < qMaxX && b.minY < qMaxY)
            set(items_[at]);
        else
            test(items_[at]);
    };
    if (!meets(bounds_, box)) return;

    const Aabb2 clipped{std::max(box.minX, bounds_.minX), std::max(box.minY, bounds_.minY),
                        std::min(box.maxX, bounds_.maxX), std::min(box.maxY, bounds_.maxY)};
    const std::uint32_t x0 = cellOf(clipped.minX, bounds_.minX, cellWidth_);
    const std::uint32_t x1 = cellOf(clipped.maxX, bounds_.minX, cellWidth_);
    const std::uint32_t y0 = cellOf(clipped.minY, bounds_.minY, cellHeight_);
    const std::uint32_t y1 = cellOf(clipped.maxY, bounds_.minY, cellHeight_);

    // An entry sits in every cell its box meets, up to the rounding of the cell arithmetic (a few units in
    // the last place of the quotient, far below a billionth of a cell). A cell whose region, widened by that
    // billionth, lies inside the query box therefore holds only hits, and its entries need no test.
    const double slackX = cellWidth_ * 1e-9, slackY = cellHeight_ * 1e-9;
    const auto inside = [&](std::uint32_t c, double origin, double size, double maxEdge, double slack, double lo,
                            double hi) {
        const double a = origin + c * size;
        const double b = c + 1 == cells_ ? maxEdge : origin + (c + 1) * size;
        return exact_ && a - slack >= lo && b + slack <= hi;
    };
    // The inside columns form one run.
    std::uint32_t insideFrom = x1 + 1, insideTo = x1;
    for (std::uint32_t x = x0; x <= x1; ++x)
        if (inside(x, bounds_.minX, cellWidth_, bounds_.maxX, slackX, box.minX, box.maxX)) {
            insideFrom = std::min(insideFrom, x);
            insideTo = x;
        }
    for (std::uint32_t y = y0; y <= y1; ++y) {
        const bool rowInside = inside(y, bounds_.minY, cellHeight_, bounds_.maxY, slackY, box.minY, box.maxY);
        const std::uint32_t* row = start_.data() + std::size_t{y} * cells_;
        for (std::uint32_t x = x0; x <= x1; ++x) {
            if (rowInside && x >= insideFrom && x <= insideTo) {
                for (std::uint32_t at = row[x]; at != row[x + 1]; ++at) set(items_[at]);
            } else {
                for (std::uint32_t at = row[x]; at != row[x + 1]; ++at) testItem(at);
            }
        }
    }
}

}  // namespace ov::spatial
