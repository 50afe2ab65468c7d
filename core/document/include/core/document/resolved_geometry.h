#pragma once
// A document's geometry as it is drawn in model space, flattened: every top-level block instance replaced by
// plain world-space copies of the entities it reaches, and the entities that exist only inside block
// definitions left out. The exports and the import validation read drawings through it.

#include "core/geometry/geometry_store.h"

namespace ov {

struct Document;

// A copy of the document's store: its own entities keep their ids, every leaf of every top-level instance
// (nested instances composed, at most 64 levels, a definition already on the path skipped) is added under a
// fresh id with its world transform, the attribute text its instance supplies and the block-member flag
// cleared, and every entity carrying that flag is erased. A leaf the transform would make not finite is left
// out. The document is not changed. Exceptions of the store and allocation failures reach the caller.
GeometryStore materializeResolvedGeometry(const Document& document);

}  // namespace ov
