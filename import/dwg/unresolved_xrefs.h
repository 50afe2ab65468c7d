#pragma once
// External references are resolved by the XREF subsystem, which this build does not have: each one is
// counted as discovered and left unresolved, with one warning, on both the DXF and the DWG road.

#include <string>
#include <vector>

#include "import/dxf/validation_report.h"

namespace ov {

// Counts the named XREF definitions (any order) into the report, one warning each, and the status check.
void noteUnresolvedXrefs(DwgValidationReport& report, std::vector<std::string> names);

}  // namespace ov
