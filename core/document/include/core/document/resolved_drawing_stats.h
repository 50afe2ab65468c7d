#pragma once
// How much a document shows in model space once every block instance is expanded, and the box it covers.
// Importers report it, the CLI prints it after a load, and the projections place their output beside it.

#include <cstdint>

#include "core/geometry/types.h"

namespace ov {

struct Document;

struct ResolvedDrawingStats {
    // Model-space entities with a non-empty box, plus the leaf count of every top-level block instance.
    std::uint64_t count = 0;
    // Union of the boxes that took part; empty when nothing did.
    Aabb2 bounds;
};

// Reads the document only. Instance boxes come from the definitions' cached boxes, so no entity inside a
// block is visited geometrically.
ResolvedDrawingStats resolvedDrawingStats(const Document& document);

// The placements a full expansion of the document's external references makes: every array cell of every
// placement, at every level, each with the block instances its drawing expands to. Counted over the XREF
// graph, never expanded; saturated at cap + 1.
std::uint64_t expandedXrefPlacements(const Document& document, std::uint64_t cap);

}  // namespace ov
