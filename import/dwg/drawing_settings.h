#pragma once
// The drawing-wide settings that the DXF and the DWG road both take into the document they build: the
// drawing's own linetypes and the dimension settings of its header.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/document/document.h"

namespace ov {

// The drawing's own linetypes by name, their dashes in the file's units (millimetres times unitScale), the
// catalogue's in millimetres. A drawing whose linetypes are the catalogue's at another size (a drawing in
// metres, or patterns of another linetype file) draws them at that size, so its linetype scale takes the ratio
// (the middle one of its linetypes the catalogue knows). Linetypes the program does not know yet are
// registered with the drawing's dashes at that scale, `source` naming where they came from.
void adoptDrawingLinetypes(Document& doc, const std::unordered_map<std::string, std::vector<double>>& linetypes,
                           double unitScale, const std::string& source);

// The dimension settings of the drawing's header (lengths in the file's units), in millimetres, scaled by its
// overall dimension scale. Header is a record of optional textHeight, arrowSize, extOffset, extOverrun,
// tickSize, scale and decimals.
template <class Header>
void adoptDimensionHeader(Document& doc, const Header& h, double unitScale) {
    const double scale = h.scale && *h.scale > 0 ? *h.scale * unitScale : unitScale;
    const auto set = [&](const std::optional<double>& value, double& into, bool positive) {
        if (value && (!positive || *value > 0)) into = *value * scale;
    };
    set(h.textHeight, doc.dimTextHeight, true);
    set(h.arrowSize, doc.dimArrowSize, true);
    set(h.extOffset, doc.dimExtOffset, false);
    set(h.extOverrun, doc.dimExtOverrun, false);
    if (h.tickSize && *h.tickSize > 0) {
        doc.dimArchTick = true;
        doc.dimTickSize = *h.tickSize * scale;
    }
    if (h.decimals) doc.dimPrecision = *h.decimals;
}

}  // namespace ov
