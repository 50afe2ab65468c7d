#pragma once
// HATCH records: boundary paths as closed point loops (polyline paths with bulges; edge paths of lines,
// circular arcs, elliptic arcs and splines) in the hatch's OCS, scaled to millimetres; the pattern name, the
// solid flag and the pattern line families; and the final normalisation of pattern lines through the
// wrap-around grid projection of the loops' box.

#include <span>
#include <string>
#include <vector>

#include "core/geometry/entity.h"
#include "core/geometry/types.h"
#include "import/dxf/dxf_records.h"

namespace ov {

// Appends one loop per boundary path (closed implicitly: the first point is not repeated; at least 3 points).
// One unusable path fails the whole call; loops already appended are then to be discarded. True when at
// least one loop was read. Never throws for bad input.
bool parseHatchPolylineLoops(const EntityRecord& record, double scale, std::vector<std::vector<Vec2>>& loops);

// Pattern name (group 2, "HATCH" when absent) and solid flag (group 70); a solid hatch returns true with no
// lines. Otherwise the line families after group 78 (angle 53, base 43/44, offset 45/46, dashes 49 cut to 79),
// scaled; a family missing one of 43..46 is dropped. True when at least one family remains.
bool parseHatchPatternDefinition(const EntityRecord& record, double scale, std::string& patternName, bool& solid,
                                 std::vector<HatchPatternLineDef>& lines);

// Each family's origin, offset and direction passed through the wrap-around projection of the box around the
// loops and the families; angles come back in (-pi, pi], dashes rescaled by the direction's length change.
// Unusable input returns the families unchanged.
std::vector<HatchPatternLineDef> projectHatchPatternDefinitionsToTopology(std::span<const HatchPatternLineDef> lines,
                                                                          const std::vector<std::vector<Vec2>>& loops);

}  // namespace ov
