#pragma once
// Curves that come in from vector artwork are not left loose in model space: each becomes the single member of
// a block definition of its own, shown through one identity instance, so it stays available as a named
// prototype while the drawing shows it where it was imported.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ov {

struct Document;

// Marks the curve (entity kind Curve) as a block member, defines prefix + "_CURVE_" + id with the curve as its
// one component (source tag prefix + "_CURVE_SOURCE"; "IMPORT" when the prefix is empty) and places one
// identity instance of it. The label is stored as the definition's handle, the component's name and the
// instance's text. Returns (definition id, instance id), or nothing when the id is not a live curve or a step is
// refused; a refused step is not undone (callers discard their working copy). Store and manager exceptions pass.
std::optional<std::pair<std::uint32_t, std::uint64_t>> preserveImportedCurveAsPrototype(Document& document,
                                                                                        std::uint64_t entityId,
                                                                                        std::string_view prefix,
                                                                                        std::string label);

}  // namespace ov
