#pragma once
// The drawing-wide settings that the DXF and the DWG road both take into the document they build: the
// drawing's own linetypes and the dimension settings of its header.

#include <string>
#include <unordered_map>
#include <vector>

#include "core/document/document.h"
#include "import/dxf/dxf_reader.h"

namespace ov {

// The drawing's own linetypes by name, their dashes in the file's units (millimetres times unitScale);
// `source` names where they came from. Defined with the DXF import.
void adoptDrawingLinetypes(Document& doc, const std::unordered_map<std::string, std::vector<double>>& linetypes,
                           double unitScale, const std::string& source);

// The dimension settings of the drawing's header, lengths in the file's units.
void adoptDimensionHeader(Document& doc, const ParsedDxf::DimensionHeader& h, double unitScale);

}  // namespace ov
