// Appending whole stores: the bulk path of loaders that build parts of a drawing on several threads.
#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "core/geometry/geometry_store.h"

namespace ov {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

template <class Rec>
void appendAll(std::vector<Rec>& to, std::vector<Rec>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

bool GeometryStore::appendStores(std::span<GeometryStore> parts) {
    // The id map first, so that an id found twice leaves this store as it was.
    IdMap<Ref> merged = refs;
    std::size_t lineAt = lines.size(), pathAt = paths.size(), pointAt = points.size(), dimensionAt = dimensions.size(),
                textAt = texts.size(), surfaceAt = surfaces.size();
    std::uint64_t arena = pointArena.size(), loops = loopArena.size(), records = 0;
    for (const GeometryStore& part : parts) {
        records += part.lines.size() + part.paths.size() + part.points.size() + part.dimensions.size() +
                   part.texts.size() + part.surfaces.size();
        arena += part.pointArena.size();
        loops += part.loopArena.size();
    }
    if (arena > kU32Max) throw std::length_error("shared point arena exceeds 32-bit range");
    if (loops > kU32Max) throw std::length_error("surface loop arena exceeds 32-bit range");
    merged.reserve(merged.size() + records);
    bool unique = true;
    const auto enter = [&](const auto& r, EntityType kind, std::size_t index) {
        if (index > kU32Max) throw std::length_error("too many records");
        if (!r.alive) return;
        unique = unique && !merged.contains(r.id);
        merged.assign(r.id, Ref{kind, static_cast<std::uint32_t>(index)});
    };
    for (const GeometryStore& part : parts) {
        for (const LineRec& r : part.lines) enter(r, EntityType::Line, lineAt++);
        for (const PathRec& r : part.paths) enter(r, r.kind, pathAt++);
        for (const PointRec& r : part.points) enter(r, EntityType::Point, pointAt++);
        for (const DimensionRec& r : part.dimensions) enter(r, EntityType::Dimension, dimensionAt++);
        for (const TextRec& r : part.texts) enter(r, EntityType::Text, textAt++);
        for (const SurfaceRec& r : part.surfaces) enter(r, EntityType::Surface, surfaceAt++);
        if (!unique) return false;
    }

    reserve({merged.size(), lineAt, pathAt, arena, pointAt, dimensionAt, textAt, surfaceAt, loops});
    for (GeometryStore& part : parts) {
        const auto arenaOffset = static_cast<std::uint32_t>(pointArena.size());
        const auto loopOffset = static_cast<std::uint32_t>(loopArena.size());
        for (PathRec& r : part.paths) r.firstPoint += arenaOffset;
        for (SurfaceRec& r : part.surfaces) r.firstLoop += loopOffset;
        for (LoopRef& l : part.loopArena) l.firstPoint += arenaOffset;
        appendAll(lines, part.lines);
        appendAll(paths, part.paths);
        appendAll(points, part.points);
        appendAll(dimensions, part.dimensions);
        appendAll(texts, part.texts);
        appendAll(surfaces, part.surfaces);
        pointArena.insert(pointArena.end(), part.pointArena.begin(), part.pointArena.end());
        loopArena.insert(loopArena.end(), part.loopArena.begin(), part.loopArena.end());
        part.clear();
    }
    refs = std::move(merged);
    std::uint64_t largest = 0;
    refs.forEach([&](std::uint64_t id, const Ref&) { largest = std::max(largest, id); });
    if (largest >= nextId) nextId = largest == std::numeric_limits<std::uint64_t>::max() ? largest : largest + 1;
    sortedIdsStale = true;
    markWholeSpatialIndexDirty();
    bumpRevision();
    return true;
}

}  // namespace ov
