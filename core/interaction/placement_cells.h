#pragma once
// The cells of an arrayed placement of a referenced drawing, and which of them a query has to look at. A
// placement puts its drawing down max(rows, 1) x max(columns, 1) times; cells differ only by a translation,
// so the cells whose content can meet a box are those whose offset from cell (0, 0) lies in a box of
// offsets. Arrays read from files can hold 65,535 x 65,535 cells: only small arrays are walked whole.

#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/drawing/xref_domain.h"
#include "core/geometry/types.h"

namespace ov {

struct Document;

namespace selection_query {

// Arrays of at most this many cells are walked cell by cell without any box test.
inline constexpr std::uint64_t kSmallArrayCells = 64;

struct PlacementCells {
    const XrefPlacementEdge& edge;
    AffineFunction2D parent;  // the parent level's map into world

    std::uint32_t columns() const { return edge.columns == 0 ? 1u : edge.columns; }
    std::uint32_t rows() const { return edge.rows == 0 ? 1u : edge.rows; }
    std::uint64_t count() const { return std::uint64_t{columns()} * rows(); }
    // The cell's map into the parent level, and into world.
    AffineFunction2D local(std::uint32_t row, std::uint32_t column) const;
    AffineFunction2D world(std::uint32_t row, std::uint32_t column) const {
        return compose(parent, local(row, column));
    }
    // World offsets of one column and one row.
    Vec2 columnOffset() const { return parent.applyLinear(edge.columnStep); }
    Vec2 rowOffset() const { return parent.applyLinear(edge.rowStep); }
};

// Offsets d for which a box b + d meets q (touching counts), widened by a rounding margin.
Aabb2 offsetsMeeting(const Aabb2& b, const Aabb2& q);
// Offsets d for which b + d lies inside w, widened by a rounding margin.
Aabb2 offsetsInside(const Aabb2& b, const Aabb2& w);

// Calls visit(row, column) in row-major order for every cell whose world offset from cell (0, 0) may lie in
// `offsets` (a superset: the caller's own test decides each visited cell); visit returns false to stop.
// Offsets or steps that are not finite visit nothing. Returns false when stopped.
template <class F>
bool visitCellsWithOffsetIn(const PlacementCells& cells, const Aabb2& offsets, F&& visit);

// A box, in the coordinates of a referenced drawing, that holds everything any pick, rectangle or bounds
// walk can reach in it: its selectable entities (with their selection shapes), its block leaves and,
// through its placements, the content and clip outlines of the drawings it places. Results are kept for
// the life of the object (one query).
class SubtreeExtents {
public:
    explicit SubtreeExtents(const XrefRegistry& registry) : registry_(registry) {}
    // None when the content cannot be bounded (chains of references deeper than the walks ever go).
    std::optional<Aabb2> of(std::uint64_t asset);

private:
    struct Result {
        Aabb2 box;
        bool bounded = true;
        bool cut = false;  // a placement was skipped because its drawing lay on the current path
    };
    Result compute(std::uint64_t asset);

    const XrefRegistry& registry_;
    std::unordered_map<std::uint64_t, Aabb2> memo_;
    std::unordered_map<std::uint64_t, bool> unboundedMemo_;
    std::vector<std::uint64_t> path_;
};

// Every cell, row-major; visit returns false to stop.
template <class F>
bool visitAllCells(const PlacementCells& cells, F&& visit) {
    for (std::uint32_t r = 0; r < cells.rows(); ++r)
        for (std::uint32_t c = 0; c < cells.columns(); ++c)
            if (!visit(r, c)) return false;
    return true;
}

// The cells of one placement that a query box can reach: every cell of a small array; otherwise those whose
// box (the first cell's box, from firstCellBox(), moved by the cell's offset) meets the query. firstCellBox
// returns none when the content is unbounded (every cell is visited). Row-major; visit returns false to stop.
template <class BoxFn, class F>
bool visitCellsMeeting(const PlacementCells& cells, const Aabb2& query, BoxFn&& firstCellBox, F&& visit) {
    if (cells.count() <= kSmallArrayCells) return visitAllCells(cells, visit);
    const std::optional<Aabb2> first = firstCellBox();
    Aabb2 offsets{-INFINITY, -INFINITY, INFINITY, INFINITY};
    if (first) {
        if (first->empty()) return true;
        offsets = offsetsMeeting(*first, query);
    }
    return visitCellsWithOffsetIn(cells, offsets, visit);
}

namespace detail {
// The integer range [lo, hi] of k in [0, n - 1] with a <= k s <= b (s may be 0: all or nothing); empty when lo > hi.
bool stepRange(double a, double b, double s, std::uint32_t n, std::int64_t& lo, std::int64_t& hi);
}  // namespace detail

template <class F>
bool visitCellsWithOffsetIn(const PlacementCells& cells, const Aabb2& offsets, F&& visit) {
    const Vec2 u = cells.columnOffset(), v = cells.rowOffset();
    if (!isFinite(u) || !isFinite(v) || offsets.empty() || std::isnan(offsets.minX) || std::isnan(offsets.minY))
        return true;
    const std::uint32_t columns = cells.columns(), rows = cells.rows();
    const double lastColumn = static_cast<double>(columns - 1);
    // Rows for which some column can reach the box: the column term spans [min(0, (C-1)u), max(0, (C-1)u)].
    const double cuxLo = std::fmin(0.0, lastColumn * u.x), cuxHi = std::fmax(0.0, lastColumn * u.x);
    const double cuyLo = std::fmin(0.0, lastColumn * u.y), cuyHi = std::fmax(0.0, lastColumn * u.y);
    std::int64_t r0 = 0, r1 = 0, ry0 = 0, ry1 = 0;
    if (!detail::stepRange(offsets.minX - cuxHi, offsets.maxX - cuxLo, v.x, rows, r0, r1)) return true;
    if (!detail::stepRange(offsets.minY - cuyHi, offsets.maxY - cuyLo, v.y, rows, ry0, ry1)) return true;
    r0 = std::max(r0, ry0);
    r1 = std::min(r1, ry1);
    for (std::int64_t r = r0; r <= r1; ++r) {
        const double rx = static_cast<double>(r) * v.x, ry = static_cast<double>(r) * v.y;
        std::int64_t c0 = 0, c1 = 0, cy0 = 0, cy1 = 0;
        if (!detail::stepRange(offsets.minX - rx, offsets.maxX - rx, u.x, columns, c0, c1)) continue;
        if (!detail::stepRange(offsets.minY - ry, offsets.maxY - ry, u.y, columns, cy0, cy1)) continue;
        c0 = std::max(c0, cy0);
        c1 = std::min(c1, cy1);
        for (std::int64_t c = c0; c <= c1; ++c)
            if (!visit(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c))) return false;
    }
    return true;
}

}  // namespace selection_query
}  // namespace ov
