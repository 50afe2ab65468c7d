/*
 * Takes a drawing's own linetypes into a document whose catalogue may hold the same names at
 * another scale. One ratio is measured over the names both sides know; it goes into the document's
 * linetype scale and is divided out of every pattern registered afterwards, so scale times pattern
 * still gives the drawn length.
 */
#include "drawing_settings.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/drawing/linetype_catalog.h"

namespace ov {

void adoptDrawingLinetypes(Document& doc, const std::unordered_map<std::string, std::vector<double>>& linetypes,
                           double unitScale, const std::string& source) {
    const auto total = [](auto&& dashes) {
        double sum = 0;
        for (const double d : dashes) sum += std::fabs(d);
        return sum;
    };
    std::vector<double> ratios;
    for (const auto& [name, dashes] : linetypes) {
        const LinetypeDefinition* known = findStandardLinetype(name);
        if (!known || known->pattern.empty() || dashes.empty()) continue;
        const double ratio = total(dashes) * unitScale / total(known->pattern);
        if (std::isfinite(ratio) && ratio > 1e-9 && ratio < 1e9) ratios.push_back(ratio);
    }
    double ratio = 1.0;
    if (!ratios.empty()) {
        // The median, so one odd linetype cannot set the scale; of four ratios it is the third
        // smallest.
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        ratio = ratios[ratios.size() / 2];
    }
    if (std::fabs(ratio - 1.0) > 1e-6) doc.ltscale *= ratio;
    for (const auto& [name, dashes] : linetypes) {
        if (dashes.empty() || total(dashes) <= 0 || findLinetype(name)) continue;
        std::vector<double> pattern;
        pattern.reserve(dashes.size());
        for (const double d : dashes) pattern.push_back(d * unitScale / ratio);
        registerCustomLinetype(name, {}, std::move(pattern), source, false);
    }
}

}  // namespace ov
