// Entity bounds and id listings.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "core/geometry/dimension_graphics.h"
#include "core/geometry/geometry_store.h"
#include "core/geometry/text_layout.h"
#include "util/workers/parallel_for.h"

namespace ov {

namespace {

// Finds the box of a stored entity and lists the ids of live entities in rising order, by type or
// by colour. A box is read from the entity's record and its points in the shared arenas, and an
// unknown id gives an empty one. The sorted id list is a cache: entityIds fills it when
// sortedIdsStale is set, by a bitmap on the workers or by merging the record lists. noteIdAdded
// and noteIdRemoved patch a fresh list and mark it stale when patching no longer pays. allIds,
// idsByColor and, after ids were reassigned, idsByType read from that list.
Aabb2 boxOf(std::span<const Vec2> pts) {
    Aabb2 b;
    for (Vec2 p : pts) b.expand(p);
    return b;
}

// Text box: the laid-out lettering (alignment, wrapping, line spacing) turned into the drawing by the
// rotation.
Aabb2 textBounds(const TextRec& t) {
    Aabb2 b;
    const ShownText shown(t.text, t.multiline);
    for (const Vec2 c : textPickCorners(layoutInput(t, shown), t.position, t.rotation)) b.expand(c);
    return b;
}

}  // namespace

Aabb2 GeometryStore::bounds(std::uint64_t id) const {
    const Ref* r = find(id);
    return r ? bounds(*r) : Aabb2{};
}

// The index in the Ref must be that of a record in the list of its kind, as it is used unchecked.
// Ranges in the point and loop arenas are checked, and a range that does not fit adds nothing to
// the box.
Aabb2 GeometryStore::bounds(Ref at) const {
    const Ref* r = &at;
    switch (r->kind) {
        case EntityType::Line: {
            Aabb2 b;
            b.expand(lines[r->index].a);
            b.expand(lines[r->index].b);
            return b;
        }
        case EntityType::Point: {
            Aabb2 b;
            b.expand(points[r->index].position);
            return b;
        }
        case EntityType::Dimension: {
            const DimensionRec& d = dimensions[r->index];
            Aabb2 b;
            b.expand(d.p1);
            b.expand(d.p2);
            b.expand(d.p3);
            // What the drawing drew for it is what a fit view must show.
            if (d.drawn) b.expand(dimensionGraphicsBounds(*d.drawn));
            return b;
        }
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec& p = paths[r->index];
            Aabb2 b;
            // Added in 64 bits: in 32 bits a first point of 4294967290 with 10 points would wrap
            // to 4 and pass the check.
            if (std::uint64_t{p.firstPoint} + p.pointCount <= pointArena.size())
                b = boxOf({pointArena.data() + p.firstPoint, p.pointCount});
            // A spline with positive weights stays within the hull of its control points, so they
            // also cover the curve between its sampled points.
            if (p.spline)
                for (Vec2 c : p.spline->controlPoints) b.expand(c);
            if (p.kind == EntityType::Polyline && !b.empty() && !p.vertices.empty()) {
                double w = 0;
                // A NaN width is never picked, since it does not compare greater than w; an
                // infinite one is picked and then stopped by isfinite below.
                for (const PolylineVertex& v : p.vertices) w = std::max({w, v.startWidth, v.endWidth});
                // Each side moves out by twice the widest width: with widths 0.5 and 3, w is 3 and
                // the box grows by 6 on every side.
                const double grow = 2 * w;
                if (std::isfinite(grow) && grow > 0) {
                    b.minX -= grow;
                    b.minY -= grow;
                    b.maxX += grow;
                    b.maxY += grow;
                }
            }
            return b;
        }
        case EntityType::Surface: {
            Aabb2 b;
            const SurfaceRec& s = surfaces[r->index];
            if (std::uint64_t{s.firstLoop} + s.loopCount > loopArena.size()) return b;
            for (std::uint64_t i = 0; i < s.loopCount; ++i) {
                const LoopRef& l = loopArena[s.firstLoop + i];
                // A loop that does not fit the arena is passed over, and the other loops still
                // count.
                if (std::uint64_t{l.firstPoint} + l.pointCount > pointArena.size()) continue;
                for (Vec2 p : std::span<const Vec2>(pointArena.data() + l.firstPoint, l.pointCount)) b.expand(p);
            }
            return b;
        }
        case EntityType::Text: return textBounds(texts[r->index]);
        case EntityType::None: break;
    }
    return {};
}

// Many records: each live id marked in a bitmap on the workers, the bitmap then read out in order a chunk of
// words at a time, each chunk at its offset. False, with nothing listed, for few records or for ids so sparse
// that the bitmap would outweigh the list.
bool GeometryStore::listIdsOnWorkers() const {
    constexpr std::size_t kPiece = 32768;
    struct Piece {
        int list;
        std::size_t first, last;
    };
    std::vector<Piece> pieces;
    // Splits a list into index ranges that share no record: 70000 lines give 0 to 32768, 32768 to
    // 65536 and 65536 to 70000. An empty list gives no piece.
    const auto cut = [&](int list, std::size_t size) {
        for (std::size_t first = 0; first < size; first += kPiece)
            pieces.push_back({list, first, std::min(size, first + kPiece)});
    };
    cut(0, lines.size());
    cut(1, paths.size());
    cut(2, points.size());
    cut(3, dimensions.size());
    cut(4, texts.size());
    cut(5, surfaces.size());
    const std::size_t records =
        lines.size() + paths.size() + points.size() + dimensions.size() + texts.size() + surfaces.size();
    // The limit is 131072 records, erased ones included. It also means there is at least one piece
    // from here on, which max_element below needs.
    if (records < 4 * kPiece) return false;
    // The numbers in this switch must match those given to cut, or a piece would be read from the
    // wrong list.
    const auto visit = [&](const Piece& piece, auto&& f) {
        const auto each = [&](const auto& list) {
            for (std::size_t i = piece.first; i < piece.last; ++i)
                if (list[i].alive) f(list[i].id);
        };
        switch (piece.list) {
            case 0: each(lines); break;
            case 1: each(paths); break;
            case 2: each(points); break;
            case 3: each(dimensions); break;
            case 4: each(texts); break;
            default: each(surfaces); break;
        }
    };
    // One slot per piece, so that the workers find the highest id without sharing a variable.
    std::vector<std::uint64_t> top(pieces.size(), 0);
    parallelFor(pieces.size(), bulkWorkers(),
                [&](std::size_t k) { visit(pieces[k], [&](std::uint64_t id) { top[k] = std::max(top[k], id); }); });
    const std::uint64_t highest = *std::max_element(top.begin(), top.end());
    // The bitmap takes about highest / 8 bytes, so it may cost up to one byte per record against
    // eight for a listed id. With 200000 records a highest id of 1600000 still passes and 2000000
    // does not.
    if (highest / 8 > records) return false;
    std::vector<std::uint64_t> bits(static_cast<std::size_t>(highest / 64 + 1), 0);
    parallelFor(pieces.size(), bulkWorkers(), [&](std::size_t k) {
        visit(pieces[k], [&](std::uint64_t id) {
            // Pieces of different lists can hold ids of the same word, so the bit is set
            // atomically. Relaxed order is enough because the words are read in a later pass. Id
            // 130 sets bit 2 of word 2.
            std::atomic_ref<std::uint64_t>(bits[id / 64])
                .fetch_or(std::uint64_t{1} << (id % 64), std::memory_order_relaxed);
        });
    });
    constexpr std::size_t kWords = 4096;
    const std::size_t chunks = (bits.size() + kWords - 1) / kWords;
    // Counts are stored one place on, so that the running sum turns at[c] into the start of chunk
    // c. Counts 3, 0, 5 become offsets 0, 3, 3, 8, and the last one is the total.
    std::vector<std::size_t> at(chunks + 1, 0);
    parallelFor(chunks, bulkWorkers(), [&](std::size_t c) {
        std::size_t count = 0;
        for (std::size_t w = c * kWords, last = std::min(bits.size(), w + kWords); w < last; ++w)
            count += static_cast<std::size_t>(std::popcount(bits[w]));
        at[c + 1] = count;
    });
    for (std::size_t c = 0; c < chunks; ++c) at[c + 1] += at[c];
    sortedIds.clear();
    reserveOnWorkers(sortedIds, at[chunks]);
    // The list needs its full length before the workers write, as each chunk fills its own stretch
    // from at[c] to at[c + 1].
    sortedIds.resize(at[chunks]);
    parallelFor(chunks, bulkWorkers(), [&](std::size_t c) {
        std::uint64_t* out = sortedIds.data() + at[c];
        // Each round takes the lowest set bit and clears it with word & (word - 1), which gives
        // rising ids. Word 2 with bits 2 and 4 set yields 130 and then 132.
        for (std::size_t w = c * kWords, last = std::min(bits.size(), w + kWords); w < last; ++w)
            for (std::uint64_t word = bits[w]; word != 0; word &= word - 1)
                *out++ = w * 64 + static_cast<std::uint64_t>(std::countr_zero(word));
    });
    return true;
}

// Although const, this refills the cache when it is stale. The span views sortedIds itself, so an
// edit or a new listing can invalidate it; allIds gives a copy that lasts.
std::span<const std::uint64_t> GeometryStore::entityIds() const {
    if (sortedIdsStale && listIdsOnWorkers()) {
        sortedIdsStale = false;
        sortedIdsMidEdits = 0;
    }
    if (sortedIdsStale) {
        // The live ids of each record list in turn. Records are appended with growing ids, so each list is
        // usually in id order already and merging the lists replaces a sort of the whole.
        sortedIds.clear();
        sortedIds.reserve(refs.size());
        // Where each list's ids begin and end in sortedIds; the leading 0 is the start of the
        // first run.
        std::vector<std::size_t> runs{0};
        bool ordered = true;
        const auto gather = [&](const auto& records) {
            for (const auto& r : records) {
                if (!r.alive) continue;
                // The first id of a run is not compared with the run before it. An equal or lower
                // id inside a run clears the flag, and the whole is sorted instead.
                ordered = ordered && (sortedIds.size() == runs.back() || sortedIds.back() < r.id);
                sortedIds.push_back(r.id);
            }
            runs.push_back(sortedIds.size());
        };
        gather(lines);
        gather(paths);
        gather(points);
        gather(dimensions);
        gather(texts);
        gather(surfaces);
        if (!ordered) {
            std::sort(sortedIds.begin(), sortedIds.end());
        } else {
            for (std::size_t k = 2; k < runs.size(); ++k)
                std::inplace_merge(sortedIds.begin(), sortedIds.begin() + static_cast<std::ptrdiff_t>(runs[k - 1]),
                                   sortedIds.begin() + static_cast<std::ptrdiff_t>(runs[k]));
        }
        sortedIdsStale = false;
        sortedIdsMidEdits = 0;
    }
    return sortedIds;
}

// Ids mostly grow: an addition goes to the end of the list and taking it back shortens it. An id put back or
// erased inside the list moves what follows it, which a few times costs less than listing anew.
constexpr int kSortedIdsMidEdits = 16;

void GeometryStore::noteIdAdded(std::uint64_t id) {
    // A stale list is built from the records at the next listing, so there is nothing to keep up
    // here.
    if (sortedIdsStale) return;
    if (sortedIds.empty() || sortedIds.back() < id) {
        sortedIds.push_back(id);
        return;
    }
    // The last listed id is not below this one, so lower_bound finds an element and can be
    // dereferenced. Adding 6 to 2, 5, 9 stops at 9 and inserts before it.
    const auto at = std::lower_bound(sortedIds.begin(), sortedIds.end(), id);
    if (*at == id || ++sortedIdsMidEdits > kSortedIdsMidEdits)
        sortedIdsStale = true;  // listed already (the lists tell), or too many moves
    else
        sortedIds.insert(at, id);
}

void GeometryStore::noteIdRemoved(std::uint64_t id) {
    if (sortedIdsStale) return;
    if (!sortedIds.empty() && sortedIds.back() == id) {
        sortedIds.pop_back();
        return;
    }
    const auto at = std::lower_bound(sortedIds.begin(), sortedIds.end(), id);
    // An id that is not listed means list and records disagree, so the list is built anew. The end
    // is tested first because the id may be above all others or the list empty.
    if (at == sortedIds.end() || *at != id || ++sortedIdsMidEdits > kSortedIdsMidEdits)
        sortedIdsStale = true;
    else
        sortedIds.erase(at);
}

std::vector<std::uint64_t> GeometryStore::allIds() const {
    const auto ids = entityIds();
    return {ids.begin(), ids.end()};
}

std::vector<std::uint64_t> GeometryStore::idsByType(EntityType kind) const {
    std::vector<std::uint64_t> out;
    // Record lists are no longer in id order once an id was put back behind a higher one, so the
    // sorted list is filtered instead. Each listed id must then be in refs, as the result of find
    // is used directly.
    if (idsReassigned) {
        for (std::uint64_t id : entityIds())
            if (refs.find(id)->kind == kind) out.push_back(id);
        return out;
    }
    auto collect = [&](const auto& list, auto accept) {
        out.reserve(list.size());
        for (const auto& rec : list)
            if (rec.alive && accept(rec)) out.push_back(rec.id);
    };
    auto any = [](const auto&) { return true; };
    switch (kind) {
        case EntityType::Line: collect(lines, any); break;
        case EntityType::Polyline:
        // Polylines and curves share one list, so the record's own kind decides.
        case EntityType::Curve: collect(paths, [kind](const PathRec& p) { return p.kind == kind; }); break;
        case EntityType::Surface: collect(surfaces, any); break;
        case EntityType::Point: collect(points, any); break;
        case EntityType::Dimension: collect(dimensions, any); break;
        case EntityType::Text: collect(texts, any); break;
        default: break;
    }
    return out;
}

std::vector<std::uint64_t> GeometryStore::idsByColor(std::uint32_t color) const {
    std::vector<std::uint64_t> out;
    for (std::uint64_t id : entityIds())
        if (styleOf(id).color == color) out.push_back(id);
    return out;
}

}  // namespace ov
