#include "import/dwg/dwg_spatial_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov {

namespace {

constexpr std::uint32_t kMaxGrid = 256;
constexpr std::uint64_t kLargeRootCells = 64;
constexpr std::uint64_t kDenseWeightCap = 4096;

bool meets(const Aabb2& a, const Aabb2& b) {
    return !a.empty() && !b.empty() && a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

struct DwgSpatialIndex::Impl {
    std::vector<DwgSpatialRoot> records;
    Aabb2 bounds;
    std::uint32_t gridSize = 0;
    double cellWidth = 1.0;
    double cellHeight = 1.0;
    std::vector<std::uint32_t> largeRoots;
    std::vector<std::vector<std::uint32_t>> cells;  // row-major
    std::uint64_t rows = 0;
    mutable std::atomic<std::uint64_t> queryCount{0};
    Backend backend = Backend::None;

    std::uint32_t column(double x) const { return slot((x - bounds.minX) / cellWidth); }
    std::uint32_t row(double y) const { return slot((y - bounds.minY) / cellHeight); }
    std::uint32_t slot(double q) const {
        if (!(q > 0.0)) return 0;  // negative or NaN
        if (q >= static_cast<double>(gridSize - 1)) return gridSize - 1;
        return static_cast<std::uint32_t>(q);
    }
};

DwgSpatialIndex::DwgSpatialIndex() : impl_(std::make_unique<Impl>()) {}
DwgSpatialIndex::~DwgSpatialIndex() = default;
DwgSpatialIndex::DwgSpatialIndex(DwgSpatialIndex&&) noexcept = default;
DwgSpatialIndex& DwgSpatialIndex::operator=(DwgSpatialIndex&&) noexcept = default;

bool DwgSpatialIndex::build(std::span<const DwgSpatialRoot> roots, const Aabb2& bounds, std::uint64_t key) {
    auto next = std::make_unique<Impl>();
    next->bounds = bounds;
    if (roots.empty() || bounds.empty()) {
        next->backend = Backend::Memory;
        impl_ = std::move(next);
        return true;
    }
    if (key == 0) {
        impl_ = std::move(next);
        return false;
    }
    next->records.assign(roots.begin(), roots.end());
    for (std::size_t i = 0; i < next->records.size(); ++i) {
        next->records[i].ordinal = static_cast<std::uint32_t>(i);
        if (next->records[i].weight == 0) next->records[i].weight = 1;
    }
    const auto n = static_cast<double>(next->records.size());
    next->gridSize =
        std::min<std::uint32_t>(kMaxGrid, std::max<std::uint32_t>(8, static_cast<std::uint32_t>(std::sqrt(n)) + 1));
    const double w = (bounds.maxX - bounds.minX) / next->gridSize;
    const double h = (bounds.maxY - bounds.minY) / next->gridSize;
    next->cellWidth = w > 1e-9 ? w : 1e-9;
    next->cellHeight = h > 1e-9 ? h : 1e-9;
    next->cells.assign(static_cast<std::size_t>(next->gridSize) * next->gridSize, {});
    for (const DwgSpatialRoot& r : next->records) {
        if (r.bounds.empty()) continue;
        const std::uint32_t c0 = next->column(r.bounds.minX), c1 = next->column(r.bounds.maxX);
        const std::uint32_t r0 = next->row(r.bounds.minY), r1 = next->row(r.bounds.maxY);
        const std::uint64_t covered = std::uint64_t{c1 - c0 + 1} * (r1 - r0 + 1);
        if (covered > kLargeRootCells) {
            next->largeRoots.push_back(r.ordinal);
            continue;
        }
        for (std::uint32_t y = r0; y <= r1; ++y)
            for (std::uint32_t x = c0; x <= c1; ++x)
                next->cells[static_cast<std::size_t>(y) * next->gridSize + x].push_back(r.ordinal);
        next->rows += covered;
    }
    next->backend = Backend::Memory;
    impl_ = std::move(next);
    return true;
}

void DwgSpatialIndex::query(const Aabb2& box, std::vector<std::uint32_t>& out, const DwgSpatialQueryHint& hint) const {
    out.clear();
    const Impl* s = impl_.get();
    if (!s || box.empty() || s->records.empty() || s->bounds.empty() || s->gridSize == 0 || !meets(box, s->bounds))
        return;
    s->queryCount.fetch_add(1, std::memory_order_relaxed);
    if (s->backend != Backend::Memory) return;
    // The hint orders probing for a cache that an in-memory grid does not have; the result is sorted anyway.
    (void)hint;
    const std::uint32_t c0 = s->column(box.minX), c1 = s->column(box.maxX);
    const std::uint32_t r0 = s->row(box.minY), r1 = s->row(box.maxY);
    for (std::uint32_t y = r0; y <= r1; ++y)
        for (std::uint32_t x = c0; x <= c1; ++x) {
            const auto& cell = s->cells[static_cast<std::size_t>(y) * s->gridSize + x];
            out.insert(out.end(), cell.begin(), cell.end());
        }
    out.insert(out.end(), s->largeRoots.begin(), s->largeRoots.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    std::erase_if(out, [&](std::uint32_t o) { return o >= s->records.size() || !meets(s->records[o].bounds, box); });
}

Aabb2 DwgSpatialIndex::denseBounds(double fraction) const {
    const Impl* s = impl_.get();
    if (!s) return Aabb2{};
    if (s->bounds.empty() || s->records.empty() || s->gridSize == 0) return s->bounds;
    std::vector<std::uint64_t> weight(s->cells.size(), 0);
    std::vector<std::vector<std::uint32_t>> members(s->cells.size());
    std::uint64_t total = 0;
    for (const DwgSpatialRoot& r : s->records) {
        if (r.bounds.empty()) continue;
        const std::uint64_t w = std::min(r.weight == 0 ? 1 : r.weight, kDenseWeightCap);
        const std::size_t cell =
            static_cast<std::size_t>(s->row(0.5 * r.bounds.minY + 0.5 * r.bounds.maxY)) * s->gridSize +
            s->column(0.5 * r.bounds.minX + 0.5 * r.bounds.maxX);
        weight[cell] = saturatingAdd(weight[cell], w);
        members[cell].push_back(r.ordinal);
        total = saturatingAdd(total, w);
    }
    if (total == 0) return s->bounds;
    struct CellScore {
        std::uint32_t cell;
        std::uint64_t weight;
    };
    std::vector<CellScore> scores;
    for (std::size_t i = 0; i < weight.size(); ++i)
        if (weight[i] != 0) scores.push_back({static_cast<std::uint32_t>(i), weight[i]});
    std::stable_sort(scores.begin(), scores.end(),
                     [](const CellScore& a, const CellScore& b) { return a.weight > b.weight; });
    const double f = std::min(0.9999, std::max(0.5, fraction));
    const auto target = static_cast<std::uint64_t>(std::ceil(static_cast<long double>(f) * total));
    Aabb2 out;
    std::uint64_t sum = 0;
    for (const CellScore& c : scores) {
        for (const std::uint32_t o : members[c.cell]) out.expand(s->records[o].bounds);
        const std::uint64_t next = saturatingAdd(sum, c.weight);
        const bool overflow = next == std::numeric_limits<std::uint64_t>::max();
        sum = next;
        if (overflow || sum >= target) break;
    }
    return out.empty() ? s->bounds : out;
}

DwgSpatialIndex::Stats DwgSpatialIndex::stats() const {
    Stats out;
    if (!impl_) return out;
    out.backend = static_cast<std::uint8_t>(impl_->backend);
    out.rows = impl_->rows;
    out.shards = impl_->backend == Backend::Memory ? 1 : 0;
    out.queries = impl_->queryCount.load(std::memory_order_relaxed);
    out.records = impl_->records.size();
    return out;
}

DwgSpatialIndex::Backend DwgSpatialIndex::backend() const { return impl_ ? impl_->backend : Backend::None; }

bool DwgSpatialIndex::empty() const { return !impl_ || impl_->records.empty(); }

}  // namespace ov
