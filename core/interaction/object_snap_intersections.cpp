// Crossings of the straight pieces near the pointer. Segments are bucketed into cells the size of the snap
// tolerance and only pairs that share a cell are tested, each once.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/geometry/line_intersection.h"
#include "object_snap_build.h"

namespace ov {

namespace {

// A segment whose (cut) box covers more cells than this is tested against the others by its cell range
// instead of being entered cell by cell, so a long segment or a huge index range cannot blow up the table.
constexpr double kMaxCellsPerSegment = 256.0;
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;

// The cell range of one segment, as doubles so that no float-to-int conversion can overflow.
struct CellSpan {
    double x0, x1, y0, y1;
    bool overlaps(const CellSpan& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

bool inInt32(double v) { return v >= kInt32Min && v <= kInt32Max; }

std::uint64_t cellKey(std::int32_t ix, std::int32_t iy) {
    return (std::uint64_t{static_cast<std::uint32_t>(ix)} << 32) | static_cast<std::uint32_t>(iy);
}

bool insideInclusive(const Aabb2& box, Vec2 p) {
    return p.x >= box.minX && p.x <= box.maxX && p.y >= box.minY && p.y <= box.maxY;
}

// Neighbouring pieces of one outline meet at their shared vertex; that is no crossing.
bool sameOutlineNeighbours(const ObjectSnapSegmentSnapshot& a, const ObjectSnapSegmentSnapshot& b) {
    if (a.entityId != b.entityId || a.instanceId != b.instanceId) return false;
    const std::uint32_t d = a.pieceIndex > b.pieceIndex ? a.pieceIndex - b.pieceIndex : b.pieceIndex - a.pieceIndex;
    if (d < 2) return true;
    return a.closed && a.pieceCount > 1 && d == a.pieceCount - 1;
}

}  // namespace

std::vector<ObjectSnapCandidate> intersectSegments(std::span<const ObjectSnapSegmentSnapshot> segments,
                                                   const Aabb2& box, double tolerance, Vec2 cursor,
                                                   std::uint64_t limit) {
    // Positions travel as 32-bit halves of the pair key.
    const std::size_t n = std::min<std::size_t>(segments.size(), std::numeric_limits<std::uint32_t>::max());
    if (n < 2) return {};
    const double cell = tolerance >= 1e-9 ? tolerance : 1e-9;
    const bool windowed = box.minX <= box.maxX && box.minY <= box.maxY;

    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;  // (cell key, position)
    std::vector<std::uint32_t> kept, large;
    std::vector<CellSpan> spans(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ObjectSnapSegmentSnapshot& s = segments[i];
        // A segment without finite ends has no carrier to cross.
        if (!isFinite(s.a) || !isFinite(s.b)) continue;
        double minX = std::min(s.a.x, s.b.x), maxX = std::max(s.a.x, s.b.x);
        double minY = std::min(s.a.y, s.b.y), maxY = std::max(s.a.y, s.b.y);
        if (windowed) {
            minX = std::max(minX, box.minX);
            minY = std::max(minY, box.minY);
            maxX = std::min(maxX, box.maxX);
            maxY = std::min(maxY, box.maxY);
            if (maxX < minX || maxY < minY) continue;
        }
        const CellSpan span{std::floor(minX / cell), std::floor(maxX / cell), std::floor(minY / cell),
                            std::floor(maxY / cell)};
        // A quotient beyond the range of doubles leaves an infinite span, which the range test still handles.
        if (std::isnan(span.x0) || std::isnan(span.x1) || std::isnan(span.y0) || std::isnan(span.y1)) continue;
        spans[i] = span;
        const auto pos = static_cast<std::uint32_t>(i);
        kept.push_back(pos);
        const double cells = (span.x1 - span.x0 + 1.0) * (span.y1 - span.y0 + 1.0);
        if (!inInt32(span.x0) || !inInt32(span.x1) || !inInt32(span.y0) || !inInt32(span.y1) ||
            !(cells <= kMaxCellsPerSegment)) {
            large.push_back(pos);
            continue;
        }
        const auto ix0 = static_cast<std::int32_t>(span.x0), ix1 = static_cast<std::int32_t>(span.x1);
        const auto iy0 = static_cast<std::int32_t>(span.y0), iy1 = static_cast<std::int32_t>(span.y1);
        for (std::int64_t ix = ix0; ix <= ix1; ++ix)
            for (std::int64_t iy = iy0; iy <= iy1; ++iy)
                entries.emplace_back(cellKey(static_cast<std::int32_t>(ix), static_cast<std::int32_t>(iy)), pos);
    }
    if (entries.empty() && large.empty()) return {};
    // Cells in key order, positions ascending within each cell.
    std::sort(entries.begin(), entries.end());

    const bool bounded = limit > 0;
    const double exact = std::max(cell * 1e-9, 1e-12);
    std::vector<bool> isLarge(n, false);
    for (const std::uint32_t l : large) isLarge[l] = true;
    std::vector<ObjectSnapCandidate> found;
    TopSnapCandidates best(bounded ? static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX)) : 0,
                           kSnapDistanceTolerance);
    std::optional<ObjectSnapCandidate> atCursor;

    // Tests positions p < q; false stops the search (a crossing at the cursor in bounded mode).
    const auto test = [&](std::uint32_t p, std::uint32_t q) {
        const ObjectSnapSegmentSnapshot& a = segments[p];
        const ObjectSnapSegmentSnapshot& b = segments[q];
        if (sameOutlineNeighbours(a, b)) return true;
        Vec2 pt;
        if (!ops::lineIntersection(a.a, a.b, b.a, b.b, pt, 1e-10)) return true;
        if (!isFinite(pt)) return true;
        if (windowed && !insideInclusive(box, pt)) return true;
        const ObjectSnapCandidate c{a.entityId, pt, ObjectSnapKind::Intersection};
        if (!bounded) {
            found.push_back(c);
            return true;
        }
        const Vec2 d = pt - cursor;
        const double d2 = d.x * d.x + d.y * d.y;
        if (d2 <= exact * exact) {
            atCursor = c;
            return false;
        }
        best.push(RankedSnapCandidate{c, d2});
        return true;
    };

    // Each pair once: in the table, only in the lowest cell the two share; a large segment against the
    // others by cell range, two large ones from the later of them.
    const auto search = [&] {
        for (std::size_t first = 0; first < entries.size();) {
            std::size_t last = first + 1;
            const std::uint64_t key = entries[first].first;
            while (last < entries.size() && entries[last].first == key) ++last;
            const double cx = static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32));
            const double cy = static_cast<std::int32_t>(static_cast<std::uint32_t>(key & 0xFFFFFFFFu));
            for (std::size_t p = first; p < last; ++p) {
                const CellSpan& a = spans[entries[p].second];
                for (std::size_t q = p + 1; q < last; ++q) {
                    const CellSpan& b = spans[entries[q].second];
                    if (std::max(a.x0, b.x0) != cx || std::max(a.y0, b.y0) != cy) continue;
                    if (!test(entries[p].second, entries[q].second)) return;
                }
            }
            first = last;
        }
        for (const std::uint32_t l : large)
            for (const std::uint32_t o : kept) {
                if (o == l || (isLarge[o] && o < l) || !spans[l].overlaps(spans[o])) continue;
                if (!test(std::min(l, o), std::max(l, o))) return;
            }
    };
    search();

    if (atCursor) return {*atCursor};
    if (!bounded) return found;
    std::vector<ObjectSnapCandidate> out;
    for (const RankedSnapCandidate& r : best.take()) out.push_back(r.candidate);
    return out;
}

std::vector<ObjectSnapCandidate> buildObjectSnapIntersections(const ObjectSnapDeferredWork& work) {
    return intersectSegments(work.segments, work.box, work.tolerance, work.cursor, work.limit);
}

}  // namespace ov
