#pragma once
// Where the document's selection lies: the world box of its live selected entities, its visible selected
// block instances and the stored boxes of its selected imported objects (the gumball sits at its centre).

#include <optional>

#include "core/geometry/types.h"

namespace ov {

struct Document;

// None when nothing selected has a box.
std::optional<Aabb2> logicalSelectionBounds(const Document& document);

}  // namespace ov
