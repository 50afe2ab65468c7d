#pragma once
// A flattened copy of a document's geometry: its own entities plus one world-space copy of every block leaf,
// without the entities that exist only as block-definition components.

#include "core/document/document.h"
#include "core/geometry/geometry_store.h"

namespace ov {

GeometryStore materializeResolvedGeometry(const Document& document);

}  // namespace ov
