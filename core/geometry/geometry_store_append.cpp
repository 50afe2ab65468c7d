// Appending whole stores: the bulk path of loaders that build parts of a drawing on several threads.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "core/geometry/geometry_store.h"
#include "core/geometry/parallel_for.h"

namespace ov {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

template <class Rec>
EntityType kindOf(const Rec&, EntityType kind) {
    return kind;
}
EntityType kindOf(const PathRec& r, EntityType) { return r.kind; }

// Where each part's records of one kind go: the running totals, starting after what the store holds.
template <class Member>
std::vector<std::size_t> offsetsOf(std::size_t held, std::span<GeometryStore> parts, Member member) {
    std::vector<std::size_t> at(parts.size() + 1, held);
    for (std::size_t p = 0; p < parts.size(); ++p) at[p + 1] = at[p] + (parts[p].*member).size();
    return at;
}

}  // namespace

bool GeometryStore::appendStores(std::span<GeometryStore> parts) {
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

    // The id map first, filled by all parts at once, so that an id found twice leaves this store as it was.
    IdMap<Ref> merged = refs;
    merged.reserve(merged.size() + records);
    std::vector<std::size_t> entered(parts.size());
    std::vector<std::uint64_t> largest(parts.size());
    std::atomic<bool> unique{true};
    parallelFor(parts.size(), bulkWorkers(), [&](std::size_t p) {
        const GeometryStore& part = parts[p];
        std::size_t count = 0;
        std::uint64_t top = 0;
        bool fine = true;
        const auto enter = [&](const auto& records, EntityType kind, std::size_t at) {
            for (const auto& r : records) {
                const auto index = static_cast<std::uint32_t>(at++);
                if (!fine || !r.alive) continue;
                fine = merged.insertShared(r.id, Ref{kindOf(r, kind), index});
                ++count;
                top = std::max(top, r.id);
            }
        };
        enter(part.lines, EntityType::Line, lineAt[p]);
        enter(part.paths, EntityType::Polyline, pathAt[p]);
        enter(part.points, EntityType::Point, pointAt[p]);
        enter(part.dimensions, EntityType::Dimension, dimensionAt[p]);
        enter(part.texts, EntityType::Text, textAt[p]);
        enter(part.surfaces, EntityType::Surface, surfaceAt[p]);
        if (!fine) unique = false;
        entered[p] = count;
        largest[p] = top;
    });
    if (!unique) return false;
    std::size_t added = 0;
    for (std::size_t n : entered) added += n;
    merged.sharedInserted(added);
    restartBoxChanges();  // a whole drawing's worth of changes: observers start over
    if (token_ != 0) {
        const auto note = [&](const auto& records) {
            for (const auto& r : records)
                if (r.alive) noteChange(r.id);
        };
        for (const GeometryStore& part : parts) {
            note(part.lines);
            note(part.paths);
            note(part.points);
            note(part.dimensions);
            note(part.texts);
            note(part.surfaces);
        }
    }
    std::uint64_t top = 0;
    for (std::uint64_t id : largest) top = std::max(top, id);
    refs.forEach([&](std::uint64_t id, const Ref&) { top = std::max(top, id); });

    // Then the records, each part moved to its own place on a thread of its own, a group of parts at a time:
    // the lists grow within their room by what the group needs and each part gives its memory back once it
    // is in, so the parts and the joined store are never held whole side by side. (The pages come as they
    // are written: asking for huge pages stalls in the kernel's compaction when free memory is short.)
    lines.reserve(lineAt.back());
    paths.reserve(pathAt.back());
    points.reserve(pointAt.back());
    dimensions.reserve(dimensionAt.back());
    texts.reserve(textAt.back());
    surfaces.reserve(surfaceAt.back());
    pointArena.reserve(arenaAt.back());
    loopArena.reserve(loopAt.back());
    const unsigned workers = bulkWorkers();
    const std::size_t group = 2 * std::size_t{workers};
    for (std::size_t from = 0; from < parts.size(); from += group) {
        const std::size_t to = std::min(parts.size(), from + group);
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
            const auto arenaOffset = static_cast<std::uint32_t>(arenaAt[p]);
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
            part = GeometryStore();
        });
        // The parts were allocated on worker threads, whose malloc arenas keep freed memory: give it back,
        // or the joined store and the parts it was made of stay resident together.
        ::malloc_trim(0);
    }
    refs = std::move(merged);
    if (top >= nextId) nextId = top == std::numeric_limits<std::uint64_t>::max() ? top : top + 1;
    sortedIdsStale = true;
    markWholeSpatialIndexDirty();
    bumpRevision();
    return true;
}

}  // namespace ov
