// Appending whole stores: the bulk path of loaders that build parts of a drawing on several threads.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "core/geometry/geometry_store.h"
#include "util/workers/bulk_memory.h"
#include "util/workers/parallel_for.h"

namespace ov {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

template <class Rec>
EntityType kindOf(const Rec&, EntityType kind) {
    return kind;
}
EntityType kindOf(const PathRec& r, EntityType) { return r.kind; }

// Where a part's first line, path, point, dimension, text and surface go in the joined lists.
using RecordStarts = std::array<std::size_t, 6>;

// Visits the live records of a part as (id, ref in the joined store), lines first, in the order of the
// joined lists; stops at the first visit that answers false, and answers whether none did.
template <class Visit>
bool forEachLive(const GeometryStore& part, RecordStarts at, Visit&& visit) {
    const auto walk = [&](const auto& list, EntityType kind, std::size_t first) {
        for (const auto& r : list) {
            const auto index = static_cast<std::uint32_t>(first++);
            if (r.alive && !visit(r.id, GeometryStore::Ref{kindOf(r, kind), index})) return false;
        }
        return true;
    };
    return walk(part.lines, EntityType::Line, at[0]) && walk(part.paths, EntityType::Polyline, at[1]) &&
           walk(part.points, EntityType::Point, at[2]) && walk(part.dimensions, EntityType::Dimension, at[3]) &&
           walk(part.texts, EntityType::Text, at[4]) && walk(part.surfaces, EntityType::Surface, at[5]);
}

// Where each part's records of one kind go: the running totals, starting after what the store holds.
template <class Member>
std::vector<std::size_t> offsetsOf(std::size_t held, std::span<GeometryStore> parts, Member member) {
    std::vector<std::size_t> at(parts.size() + 1, held);
    for (std::size_t p = 0; p < parts.size(); ++p) at[p + 1] = at[p] + (parts[p].*member).size();
    return at;
}

}  // namespace

bool GeometryStore::appendStores(std::span<GeometryStore> parts, bool keepPartMemory) {
    const auto lineAt = offsetsOf(lines.size(), parts, &GeometryStore::lines);
    const auto pathAt = offsetsOf(paths.size(), parts, &GeometryStore::paths);
    const auto pointAt = offsetsOf(points.size(), parts, &GeometryStore::points);
    const auto dimensionAt = offsetsOf(dimensions.size(), parts, &GeometryStore::dimensions);
    const auto textAt = offsetsOf(texts.size(), parts, &GeometryStore::texts);
    const auto surfaceAt = offsetsOf(surfaces.size(), parts, &GeometryStore::surfaces);
    const auto arenaAt = offsetsOf(pointArena.size(), parts, &GeometryStore::pointArena);
    const auto loopAt = offsetsOf(loopArena.size(), parts, &GeometryStore::loopArena);
    if (arenaAt.back() > kU32Max) throw std::length_error("shared point arena exceeds 32-bit range");
    if (loopAt.back() > kU32Max) throw std::length_error("surface loop arena exceeds 32-bit range");
    for (const auto* at : {&lineAt, &pathAt, &pointAt, &dimensionAt, &textAt, &surfaceAt})
        if (at->back() > kU32Max + 1) throw std::length_error("too many records");
    const std::size_t records = lineAt.back() - lineAt.front() + pathAt.back() - pathAt.front() + pointAt.back() -
                                pointAt.front() + dimensionAt.back() - dimensionAt.front() + textAt.back() -
                                textAt.front() + surfaceAt.back() - surfaceAt.front();

    // The ids first, entered by all parts at once; an id found twice takes out again what went in, so that the
    // map is left as it was. A store that records its changes notes each id as absent before the id goes in,
    // so its map is filled as a copy and taken only once all is well; any other store's map is filled in place
    // (a copy of a large map for each join would cost more than the join).
    std::vector<std::uint64_t> largest(parts.size());
    const auto startsOf = [&](std::size_t p) {
        return RecordStarts{lineAt[p], pathAt[p], pointAt[p], dimensionAt[p], textAt[p], surfaceAt[p]};
    };
    const auto enterIds = [&](IdMap<Ref>& map) {
        map.reserve(map.size() + records);
        std::vector<std::size_t> entered(parts.size());
        std::atomic<bool> unique{true};
        parallelFor(parts.size(), bulkWorkers(), [&](std::size_t p) {
            std::size_t count = 0;
            std::uint64_t top = 0;
            const bool fine = forEachLive(parts[p], startsOf(p), [&](std::uint64_t id, const Ref& ref) {
                if (!map.insertShared(id, ref)) return false;
                ++count;
                top = std::max(top, id);
                return true;
            });
            if (!fine) unique = false;
            entered[p] = count;
            largest[p] = top;
        });
        std::size_t added = 0;
        for (std::size_t n : entered) added += n;
        map.sharedInserted(added);
        if (unique) return true;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            std::size_t left = entered[p];
            forEachLive(parts[p], startsOf(p), [&](std::uint64_t id, const Ref&) {
                if (left == 0) return false;
                map.erase(id);
                --left;
                return true;
            });
        }
        return false;
    };
    if (token_ == 0) {
        if (!enterIds(refs)) return false;
        restartBoxChanges();  // a whole drawing's worth of changes: observers start over
    } else {
        IdMap<Ref> merged = refs;
        if (!enterIds(merged)) return false;
        restartBoxChanges();
        for (const GeometryStore& part : parts)
            forEachLive(part, {}, [&](std::uint64_t id, const Ref&) {
                noteChange(id);
                return true;
            });
        refs = std::move(merged);
    }
    // The ids the store held lie below nextId already (its operations keep it so, and loaders only raise it):
    // the parts' largest decides.
    std::uint64_t top = 0;
    for (std::uint64_t id : largest) top = std::max(top, id);

    // Then the records, each part moved to its own place on a thread of its own, a group of parts at a time:
    // the lists grow within their room by what the group needs and each part gives its memory back once it
    // is in (unless kept), so the parts and the joined store are never held whole side by side.
    // A list that must move grows by half again at least, so that joins one after another move it seldom.
    const auto room = [](auto& list, std::size_t size) {
        if (size > list.capacity()) list.reserve(std::max(size, list.capacity() + list.capacity() / 2));
    };
    room(lines, lineAt.back());
    room(paths, pathAt.back());
    room(points, pointAt.back());
    room(dimensions, dimensionAt.back());
    room(texts, textAt.back());
    room(surfaces, surfaceAt.back());
    room(pointArena, arenaAt.back());
    room(loopArena, loopAt.back());
    const unsigned workers = bulkWorkers();
    const std::size_t group = 2 * std::size_t{workers};
    for (std::size_t from = 0; from < parts.size(); from += group) {
        const std::size_t to = std::min(parts.size(), from + group);
        // The room the group fills is backed with small pages on a few threads before the lists grow into it:
        // growing them here would take every page fault on this thread alone, and asking for huge pages
        // stalls in the kernel's compaction when free memory is short.
        std::vector<BulkRange> room;
        const auto grow = [&](auto& list, std::size_t size) {
            room.push_back({list.data() + list.size(), (size - list.size()) * sizeof(*list.data())});
        };
        grow(lines, lineAt[to]);
        grow(paths, pathAt[to]);
        grow(points, pointAt[to]);
        grow(dimensions, dimensionAt[to]);
        grow(texts, textAt[to]);
        grow(surfaces, surfaceAt[to]);
        grow(pointArena, arenaAt[to]);
        grow(loopArena, loopAt[to]);
        populateBulkMemory(room);
        lines.resize(lineAt[to]);
        paths.resize(pathAt[to]);
        points.resize(pointAt[to]);
        dimensions.resize(dimensionAt[to]);
        texts.resize(textAt[to]);
        surfaces.resize(surfaceAt[to]);
        pointArena.resize(arenaAt[to]);
        loopArena.resize(loopAt[to]);
        parallelFor(to - from, workers, [&](std::size_t k) {
            const std::size_t p = from + k;
            GeometryStore& part = parts[p];
            // A part with a point window wrote its points in place and named them there.
            const auto arenaOffset = part.window_ ? std::uint32_t{0} : static_cast<std::uint32_t>(arenaAt[p]);
            const auto loopOffset = static_cast<std::uint32_t>(loopAt[p]);
            for (PathRec& r : part.paths) r.firstPoint += arenaOffset;
            for (SurfaceRec& r : part.surfaces) r.firstLoop += loopOffset;
            for (LoopRef& l : part.loopArena) l.firstPoint += arenaOffset;
            std::move(part.lines.begin(), part.lines.end(), lines.begin() + lineAt[p]);
            std::move(part.paths.begin(), part.paths.end(), paths.begin() + pathAt[p]);
            std::move(part.points.begin(), part.points.end(), points.begin() + pointAt[p]);
            std::move(part.dimensions.begin(), part.dimensions.end(), dimensions.begin() + dimensionAt[p]);
            std::move(part.texts.begin(), part.texts.end(), texts.begin() + textAt[p]);
            std::move(part.surfaces.begin(), part.surfaces.end(), surfaces.begin() + surfaceAt[p]);
            std::copy(part.pointArena.begin(), part.pointArena.end(), pointArena.begin() + arenaAt[p]);
            std::copy(part.loopArena.begin(), part.loopArena.end(), loopArena.begin() + loopAt[p]);
            part.window_ = nullptr;
            part.windowAt_ = part.windowSize_ = part.windowUsed_ = 0;
            part.windowMissed_ = false;
            if (keepPartMemory) {
                part.clear();
            } else {
                part = GeometryStore();
            }
        });
        // The parts were allocated on worker threads, whose malloc arenas keep freed memory: give it back,
        // or the joined store and the parts it was made of stay resident together.
        if (!keepPartMemory) ::malloc_trim(0);
    }
    if (top >= nextId) nextId = top == std::numeric_limits<std::uint64_t>::max() ? top : top + 1;
    sortedIdsStale = true;
    markWholeSpatialIndexDirty();
    bumpRevision();
    return true;
}

std::size_t GeometryStore::extendLines(std::size_t n) {
    const std::size_t first = lines.size();
    if (n > kU32Max + 1 - std::min<std::size_t>(first, kU32Max + 1)) throw std::length_error("too many records");
    // As appendStores grows its lists: by half again at least, so that loads window by window move it seldom.
    if (first + n > lines.capacity()) lines.reserve(std::max(first + n, lines.capacity() + lines.capacity() / 2));
    const BulkRange room{lines.data() + first, n * sizeof(LineRec)};
    populateBulkMemory({&room, 1});
    lines.resize(first + n);
    return first;
}

bool GeometryStore::mapLines(std::size_t first) {
    if (token_ != 0) throw std::logic_error("lines written in place into a recording store");
    first = std::min(first, lines.size());
    constexpr std::size_t kPiece = 16384;
    const std::size_t pieces = (lines.size() - first + kPiece - 1) / kPiece;
    const auto pieceOf = [&](std::size_t k) {
        return std::pair{first + k * kPiece, std::min(lines.size(), first + (k + 1) * kPiece)};
    };
    refs.reserve(refs.size() + (lines.size() - first));
    std::vector<std::size_t> stop(pieces), entered(pieces);
    std::vector<std::uint64_t> largest(pieces);
    std::atomic<bool> unique{true};
    parallelFor(pieces, bulkWorkers(), [&](std::size_t k) {
        const auto [from, to] = pieceOf(k);
        std::uint64_t top = 0;
        std::size_t i = from, count = 0;
        // Each entry's slot is asked for a few lines ahead: the entering's atomic exchange waits for its slot,
        // a cache miss in a large map, before the next line's look-up may start.
        constexpr std::size_t kAhead = 16;
        for (std::size_t k = from; k < std::min(to, from + kAhead); ++k) refs.prefetch(lines[k].id);
        for (; i < to; ++i) {
            if (i + kAhead < to) refs.prefetch(lines[i + kAhead].id);
            const LineRec& r = lines[i];
            if (!r.alive) continue;
            if (!refs.insertShared(r.id, Ref{EntityType::Line, static_cast<std::uint32_t>(i)})) {
                unique = false;
                break;
            }
            ++count;
            top = std::max(top, r.id);
        }
        stop[k] = i;  // the live lines before i went in
        entered[k] = count;
        largest[k] = top;
    });
    std::size_t added = 0;
    for (std::size_t n : entered) added += n;
    refs.sharedInserted(added);
    if (!unique) {
        for (std::size_t k = 0; k < pieces; ++k)
            for (std::size_t i = pieceOf(k).first; i < stop[k]; ++i)
                if (lines[i].alive) refs.erase(lines[i].id);
        lines.resize(first);
        return false;
    }
    restartBoxChanges();  // a whole drawing's worth of changes: observers start over
    std::uint64_t top = 0;
    for (std::uint64_t id : largest) top = std::max(top, id);
    if (top >= nextId) nextId = top == std::numeric_limits<std::uint64_t>::max() ? top : top + 1;
    sortedIdsStale = true;
    markWholeSpatialIndexDirty();
    bumpRevision();
    return true;
}

}  // namespace ov
