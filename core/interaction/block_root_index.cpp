/*
 * Answers box queries over top-level block instances from a uniform grid stored as two flat
 * arrays, one of offsets and one of items. A query first rebuilds the grid if the block manager's
 * stamp has moved, then merges the ungridded instances with those in the cells the box touches.
 * Instances are handled by their position in storage order, which lets a final sort restore that
 * order before positions become ids.
 */
#include "block_root_index.h"

#include <algorithm>
#include <cmath>

#include "core/document/document.h"

namespace ov {

namespace {

// An instance box spanning more cells than this is listed for every query instead.
constexpr double kMaxCellsPerEntry = 64.0;

// The placed box of a definition, as the leaf walk computes it to cull, grown a little so that rounding
// can only widen it. Empty when it cannot be told.
Aabb2 placedBox(const BlockManager& blocks, const BlockInstance& inst) {
    if (std::any_of(inst.attributes.begin(), inst.attributes.end(), [](const auto& a) { return a.hasTransform; }))
        return {};
    const auto children = blocks.childrenIndex.find(inst.id);
    if (children != blocks.childrenIndex.end() && !children->second.empty()) return {};
    const BlockDefinition* def = blocks.definition(inst.definitionId);
    if (!def || !def->boundsValid) return {};
    const auto& b = def->bounds;
    // Written as a negated test so that a NaN bound is rejected along with an inverted box.
    if (!(b[0] <= b[2] && b[1] <= b[3])) return {};
    const AffineFunction2D& t = inst.transform;
    const double hw = (static_cast<double>(b[2]) - b[0]) / 2, hh = (static_cast<double>(b[3]) - b[1]) / 2;
    const Vec2 c = t.apply(Vec2{(static_cast<double>(b[0]) + b[2]) / 2, (static_cast<double>(b[1]) + b[3]) / 2});
    // Half extents of the transformed box, from the absolute axis components. A quarter turn with
    // hw = 3 and hh = 1 has axes (0, 1) and (-1, 0), which gives ex = 1 and ey = 3.
    const double ex = std::fabs(t.xAxis.x) * hw + std::fabs(t.yAxis.x) * hh;
    const double ey = std::fabs(t.xAxis.y) * hw + std::fabs(t.yAxis.y) * hh;
    // The relative part covers rounding at large coordinates; the absolute part keeps a margin
    // when centre and extent are both zero.
    const double gx = 1e-9 * (std::fabs(c.x) + ex) + 1e-12, gy = 1e-9 * (std::fabs(c.y) + ey) + 1e-12;
    const Aabb2 box{c.x - ex - gx, c.y - ey - gy, c.x + ex + gx, c.y + ey + gy};
    if (!std::isfinite(box.minX) || !std::isfinite(box.minY) || !std::isfinite(box.maxX) || !std::isfinite(box.maxY))
        return {};
    return box;
}

}  // namespace

void BlockRootIndex::rebuild(const Document& doc) {
    const BlockManager& blocks = doc.blocks;
    ids_.clear();
    always_.clear();
    bounds_ = {};
    std::vector<Aabb2> boxes;
    for (const BlockInstance& inst : blocks.instances) {
        if (inst.parent != 0) continue;
        const Aabb2 box = placedBox(blocks, inst);
        // The size is read before the id is pushed, so it is this instance's own position. The
        // empty box is still stored below to keep boxes parallel to ids_.
        if (box.empty()) always_.push_back(static_cast<std::uint32_t>(ids_.size()));
        bounds_.expand(box);
        boxes.push_back(box);
        ids_.push_back(inst.id);
    }
    const std::size_t n = ids_.size();
    // Aims at about four instances per cell: 100 instances give sqrt(25) = 5 cells per axis. The
    // cap of 1024 bounds the size of the offset table.
    cells_ =
        bounds_.empty()
            ? 0
            : static_cast<std::uint32_t>(std::clamp(std::ceil(std::sqrt(static_cast<double>(n) / 4.0)), 1.0, 1024.0));
    // The lower limit keeps the divisor in cellOf above zero.
    cellW_ = cells_ ? std::max((bounds_.maxX - bounds_.minX) / cells_, 1e-300) : 1.0;
    cellH_ = cells_ ? std::max((bounds_.maxY - bounds_.minY) / cells_, 1e-300) : 1.0;
    // With no cells this still holds one zero, so back() below is valid and the item list becomes
    // empty.
    cellStart_.assign(static_cast<std::size_t>(cells_) * cells_ + 1, 0);
    cellItems_.clear();
    // Two passes (count, then fill) over the same cell ranges.
    std::vector<std::uint32_t> x0(n), x1(n), y0(n), y1(n);
    const auto cellOf = [&](double v, double origin, double size) -> std::uint32_t {
        const double c = std::floor((v - origin) / size);
        // Also catches NaN, which must not reach the integer cast. The upper clamp puts the far
        // edge of the bounds, where c equals cells_, into the last cell.
        if (!(c > 0)) return 0;
        if (c >= cells_ - 1) return cells_ - 1;
        return static_cast<std::uint32_t>(c);
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (boxes[i].empty() || cells_ == 0) continue;
        x0[i] = cellOf(boxes[i].minX, bounds_.minX, cellW_);
        x1[i] = cellOf(boxes[i].maxX, bounds_.minX, cellW_);
        y0[i] = cellOf(boxes[i].minY, bounds_.minY, cellH_);
        y1[i] = cellOf(boxes[i].maxY, bounds_.minY, cellH_);
        if (double(x1[i] - x0[i] + 1) * double(y1[i] - y0[i] + 1) > kMaxCellsPerEntry) {
            always_.push_back(static_cast<std::uint32_t>(i));
            // Emptying the box makes the fill pass skip what was not counted here. A span of 9 by
            // 8 cells (72) ends up in always_, while 8 by 8 (64) stays in the grid.
            boxes[i] = {};
            continue;
        }
        // Counts go one slot past their cell, so the running sum turns them into start offsets:
        // counts 2, 0, 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
        for (std::uint32_t x = x0[i]; x <= x1[i]; ++x)
            for (std::uint32_t y = y0[i]; y <= y1[i]; ++y) ++cellStart_[std::size_t{y} * cells_ + x + 1];
    }
    for (std::size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
    cellItems_.resize(cellStart_.back());
    // A copy serves as the write cursors, because cellStart_ must keep the starts for queries.
    std::vector<std::uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (boxes[i].empty() || cells_ == 0) continue;
        for (std::uint32_t x = x0[i]; x <= x1[i]; ++x)
            for (std::uint32_t y = y0[i]; y <= y1[i]; ++y)
                cellItems_[fill[std::size_t{y} * cells_ + x]++] = static_cast<std::uint32_t>(i);
    }
    std::sort(always_.begin(), always_.end());
    seen_.assign(n, 0);
    stamp_ = 0;
    blocksStamp_ = blocks.mutationStamp;
    valid_ = true;
}

// The result refers to a member that the next call overwrites, so a caller that needs it longer
// must copy it.
const std::vector<std::uint64_t>& BlockRootIndex::candidates(const Document& doc, const Aabb2& box) {
    if (!valid_ || blocksStamp_ != doc.blocks.mutationStamp) rebuild(doc);
    // When the counter wraps to zero, old marks could equal a new stamp and hide instances, so the
    // marks are cleared and counting restarts at 1.
    if (++stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        stamp_ = 1;
    }
    hits_.assign(always_.begin(), always_.end());
    for (const std::uint32_t i : always_) seen_[i] = stamp_;
    // An inverted or NaN box fails this test and gets just the always_ entries.
    const bool valid = box.maxX >= box.minX && box.maxY >= box.minY;
    if (valid && cells_ > 0 && box.maxX >= bounds_.minX && box.minX <= bounds_.maxX && box.maxY >= bounds_.minY &&
        box.minY <= bounds_.maxY) {
        // Must round and clamp as in rebuild: since the mapping is monotonic, a box that overlaps
        // an instance's box then shares a cell with it.
        const auto cellOf = [&](double v, double origin, double size) -> std::uint32_t {
            const double c = std::floor((v - origin) / size);
            if (!(c > 0)) return 0;
            if (c >= cells_ - 1) return cells_ - 1;
            return static_cast<std::uint32_t>(c);
        };
        const std::uint32_t cx0 = cellOf(box.minX, bounds_.minX, cellW_), cx1 = cellOf(box.maxX, bounds_.minX, cellW_);
        const std::uint32_t cy0 = cellOf(box.minY, bounds_.minY, cellH_), cy1 = cellOf(box.maxY, bounds_.minY, cellH_);
        for (std::uint32_t y = cy0; y <= cy1; ++y)
            for (std::uint32_t x = cx0; x <= cx1; ++x) {
                const std::size_t c = std::size_t{y} * cells_ + x;
                for (std::uint32_t k = cellStart_[c]; k < cellStart_[c + 1]; ++k) {
                    const std::uint32_t i = cellItems_[k];
                    // An instance is stored in each cell it spans, so a query over several cells
                    // can meet it more than once.
                    if (seen_[i] == stamp_) continue;
                    seen_[i] = stamp_;
                    hits_.push_back(i);
                }
            }
    }
    std::sort(hits_.begin(), hits_.end());
    out_.clear();
    for (const std::uint32_t i : hits_) out_.push_back(ids_[i]);
    return out_;
}

}  // namespace ov
