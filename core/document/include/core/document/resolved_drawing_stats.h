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

}  // namespace ov
