#pragma once
// Linetypes: the fixed standard catalogue, the process-wide registry of custom linetypes (filled from .lin
// files), name and code lookups, and the cutting of one straight segment into dash strokes.
//
// Every definition handed out here stays valid and unchanged until the program ends: catalogue rows are
// constants and custom entries are never freed before exit, also after their name is registered again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

struct LinetypeDefinition {
    std::string_view name;
    std::string_view description;
    // Millimetres at linetype scale 1: positive dash, negative gap, 0 dot; empty is continuous.
    std::span<const double> pattern;
};

struct LinetypeStroke {
    Vec2 start;
    Vec2 end;
    bool dot = false;  // a dot has both ends at the same point
};

// The 35 standard rows; row 0 is CONTINUOUS, the fallback of every lookup here.
std::span<const LinetypeDefinition> standardLinetypeCatalog();
// Catalogue only; an empty name, BYLAYER and BYBLOCK give CONTINUOUS.
const LinetypeDefinition* findStandardLinetype(std::string_view name);
// Custom linetypes first, then the catalogue; null when no linetype bears the name. Any thread.
const LinetypeDefinition* findLinetype(std::string_view name);
// Registered custom names as registered, in ascending byte order.
std::vector<std::string> customLinetypeNames();
// Never null: unknown codes give CONTINUOUS.
const LinetypeDefinition* standardLinetypeFor(EntityLinetype code);
// Plot-style linetype numbers 0..30 (CTB numbering); null for every other number.
const LinetypeDefinition* plotLinetypeFor(std::int32_t number);
std::optional<EntityLinetype> entityLinetypeFromName(std::string_view name);
bool isContinuousLinetype(std::string_view name);

// A name of 1 to 255 bytes and at most 256 finite elements of magnitude at most 1e9.
bool acceptableLinetype(std::string_view name, std::span<const double> pattern);

// Refused (false, nothing stored) for an empty name or one over 255 bytes, more than 256 elements, or an
// element that is not finite or exceeds 1e9 in magnitude. With replace, an entry of the same name
// (without regard to ASCII case) is replaced and *replaced set; without it the call is refused.
bool registerCustomLinetype(std::string name, std::string description, std::vector<double> pattern, std::string source,
                            bool replace, bool* replaced = nullptr);

// Appends the strokes of pattern along a..b. phase is the path length already drawn before a; the stroke
// limit counts every stroke in out, including those already there.
void appendLinetypeStrokes(std::vector<LinetypeStroke>& out, Vec2 a, Vec2 b, std::span<const double> pattern,
                           double phase, double scale, std::size_t strokeLimit);

}  // namespace ov
