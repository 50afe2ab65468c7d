#pragma once
// An import's outcome in a user's words, read from its validation report: what came in, and what was left
// out of the drawing and why. The report's own lines stay the record for the JSON file.

#include <cstdint>
#include <string>
#include <vector>

#include "import/dxf/validation_report.h"

namespace ov {

// Objects of one kind left out for one reason.
struct LeftOutKind {
    std::string type;    // the DXF or DWG entity name ("WIPEOUT"), or "more" for objects the report names not
    std::string reason;  // "not supported", or the importer's own words
    std::uint64_t count = 0;
};

// The left-out objects the report's lines name, grouped by kind and reason, most first. DWG objects the
// bridge counted but did not list come as "more" with the reason "not listed in the report".
std::vector<LeftOutKind> leftOutKinds(const DwgValidationReport& report);

// "196 objects on 5 layers".
std::string importedSummary(const DwgValidationReport& report);

// "14 left out: 2 REGION, 2 WIPEOUT, ... not supported; 1 POLYLINE_PFACE: mesh has no 2D outline", then the
// references that could not be placed ("2 XREFs not found"); empty when nothing was left out.
std::string leftOutSummary(const DwgValidationReport& report);

}  // namespace ov
