#pragma once
// Whole entities kept apart from their store, each under its id: what a set of ids held at one moment, or
// that an id held nothing. The undo history and the write previews keep only these, the changed entities,
// and a store puts them back with GeometryStore::exchange.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/geometry/entity.h"

namespace ov {

class GeometryStore;

struct EntityImages {
    struct Entry {
        std::uint64_t id = 0;
        EntityType kind = EntityType::None;  // None: the id held no entity
        std::uint32_t record = 0;            // index in the list of that kind below
        std::uint32_t slot = 0;              // where the store kept the record (a hint, checked before use)
    };

    std::vector<Entry> entries;  // each id once
    std::vector<LineRec> lines;
    std::vector<PointRec> points;
    std::vector<DimensionRec> dimensions;
    std::vector<TextRec> texts;
    std::vector<PathRec> paths;        // firstPoint indexes `arena`
    std::vector<SurfaceRec> surfaces;  // firstLoop indexes `loops`
    std::vector<LoopRef> loops;        // firstPoint indexes `arena`
    std::vector<Vec2> arena;
    // A whole store that replaces the store's content before the entries go in: what a store held before
    // it was replaced wholesale (assigned over, cleared).
    std::shared_ptr<GeometryStore> whole;

    bool empty() const { return entries.empty() && !whole; }
    // Gives back what the lists hold beyond their content.
    void compact();
    // Memory the images hold (the whole store's included).
    std::uint64_t heldBytes() const;
};

}  // namespace ov
