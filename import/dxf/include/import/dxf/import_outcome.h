#pragma once
// An import's outcome in a user's words, read from its validation report: what came in, and what was left
// out of the drawing and why, from the counts the import kept as it left each out.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/dxf/validation_report.h"

namespace ov {

// The reason a kind is left out for, from the importer's message about it: without the entity name it may
// begin with, and "not supported" for the messages that only say the kind is unknown.
std::string leftOutReason(std::string_view type, std::string_view message);

// What the import counted as left out, most first.
std::vector<LeftOutKind> leftOutKinds(const DwgValidationReport& report);

// "196 objects on 5 layers".
std::string importedSummary(const DwgValidationReport& report);

// "14 left out: 2 REGION, 2 WIPEOUT, ... not supported; 1 POLYLINE_PFACE: mesh has no 2D outline", then the
// references that could not be placed ("2 XREFs not found"); empty when nothing was left out.
std::string leftOutSummary(const DwgValidationReport& report);

}  // namespace ov
