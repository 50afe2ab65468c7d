#pragma once
// Hatching a surface with a named pattern of the process-wide catalogue: the selected surface itself, or a
// new planar surface made from the selected closed curves. Shared by HATCH's interactive and one-line forms.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ov {

struct Document;

// The id of the hatched surface, or nothing (unknown pattern, a locked or unreachable target, no closed
// loop). A surface made here is erased again when the hatch cannot be applied, so nothing changes then.
std::optional<std::uint64_t> applyNamedHatch(Document& document, std::span<const std::uint64_t> ids,
                                             std::string_view name, double scale, double angle);
// ANSI31 at scale 1 and angle 0.
std::optional<std::uint64_t> applyDefaultHatch(Document& document, std::span<const std::uint64_t> ids);

}  // namespace ov
