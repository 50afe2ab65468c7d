#pragma once
// The drawing-wide settings that the DXF and the DWG road both take into the document they build: the
// drawing's own linetypes and the dimension settings of its header.

#include <string>
#include <unordered_map>
#include <vector>

#include "core/document/document.h"
#include "core/drawing/drawing_linetypes.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/validation_report.h"

namespace ov {

// The drawing's own linetypes by upper-case name, their dashes in the file's units (millimetres times
// unitScale), defined in the table in the order of those names; each the table refuses, or whose dashes the
// reader refused, is named in the report. Defined with the DXF import.
void adoptDrawingLinetypes(DrawingLinetypeTable& table,
                           const std::unordered_map<std::string, ParsedDxf::LinetypeSrc>& linetypes, double unitScale,
                           DwgValidationReport* report = nullptr);

// The dimension settings of the drawing's header, lengths in the file's units.
void adoptDimensionHeader(Document& doc, const ParsedDxf::DimensionHeader& h, double unitScale);
// The file's dimension styles, the one $DIMSTYLE names current with the header's settings over its own.
void adoptDimensionStyles(Document& doc, const ParsedDxf& dxf, double unitScale);

}  // namespace ov
