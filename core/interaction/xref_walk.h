#pragma once
// One query's walk through the drawings that a document references: their content bounds, pick distance
// and crossing test, seen through placements, arrays and clips. The walk remembers the extents of the
// referenced drawings it met, so large arrays are narrowed to the cells a box can reach.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/types.h"
#include "placement_cells.h"

namespace ov {

struct Document;

namespace selection_query {

class XrefWalk {
public:
    explicit XrefWalk(const XrefRegistry& registry) : registry_(registry), extents_(registry) {}

    const XrefRegistry& registry() const { return registry_; }

    // The visible content of a referenced drawing through a placement and the clips collected so far; empty at
    // depth 65 and beyond.
    Aabb2 subtreeBounds(const Document& document, std::uint64_t asset, const AffineFunction2D& toWorld,
                        std::span<const ClipStackEntry> clipStack, bool followNested,
                        std::vector<std::uint64_t>& ancestry, std::uint64_t depth);
    double subtreePickDistance(const Document& document, std::uint64_t asset, const AffineFunction2D& toWorld,
                               std::span<const ClipStackEntry> clipStack, bool followNested,
                               std::vector<std::uint64_t>& chain, std::uint64_t depth, Vec2 p, double tol);
    bool subtreeCrosses(const Document& document, std::uint64_t asset, const AffineFunction2D& toWorld,
                        std::span<const ClipStackEntry> clipStack, bool followNested,
                        std::vector<std::uint64_t>& visited, std::uint64_t depth, const Aabb2& window);

    // The world box of the first cell of a placement: the clip outline for a clipped placement whose content
    // is never looked at (outlineOnly), else everything its drawing can show. None when unbounded.
    std::optional<Aabb2> firstCellBox(const PlacementCells& cells, bool outlineOnly);

private:
    // Unites into `into` the bounds of the cells of one nested placement.
    void unitePlacementBounds(const PlacementCells& cells, const Document& child, std::span<const ClipStackEntry> stack,
                              std::vector<std::uint64_t>& ancestry, std::uint64_t depth, Aabb2& into);
    Aabb2 cellBounds(const PlacementCells& cells, std::uint32_t row, std::uint32_t column, const Document& child,
                     std::span<const ClipStackEntry> stack, std::vector<std::uint64_t>& ancestry, std::uint64_t depth);

    const XrefRegistry& registry_;
    SubtreeExtents extents_;
};

}  // namespace selection_query
}  // namespace ov
