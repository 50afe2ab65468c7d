/*
 * Works out the final look of a line from the entity's style, its layer and the plot style table.
 * resolveLineStyle settles by-layer values first and then lays the plot pen over them, because the
 * pen is chosen from the settled style. paperColor answers for colour alone and does no layer
 * lookup, so by-layer colours must be resolved before it is called.
 */
#include "core/drawing/line_style_engine.h"

#include <algorithm>
#include <cmath>

namespace ov {

ResolvedLineStyle resolveLineStyle(const EntityStyle& style, const LayerTable& layers, const PlotStyleTable& plotStyles,
                                   bool usePlotStyles, double globalLinetypeScale,
                                   const DrawingLinetypeTable* linetypes) {
    ResolvedLineStyle out;
    out.style = style;
    const LayerRecord* layer = layers.view(style.layer);

    // Must come before resolveAci reads out.style below. An unknown layer leaves the entity's own
    // colour.
    if ((style.flags & style_flags::kColorByLayer) != 0 && layer) out.style.color = layer->color;

    const LinetypeDefinition* continuous = &standardLinetypeCatalog()[0];
    if ((style.flags & style_flags::kLinetypeByLayer) != 0) {
        if (!layer)
            out.linetype = continuous;
        else
            out.linetype = linetypes ? linetypes->find(layer->linetype) : findLinetype(layer->linetype);
    } else {
        out.linetype = linetypes ? linetypes->forCode(style.linetype) : standardLinetypeFor(style.linetype);
    }
    // Any of the lookups may find nothing; from here on linetype is not null.
    if (!out.linetype) out.linetype = continuous;

    out.color = out.style.color & 0xFFFFFFu;
    // Unusable factors count as 1: global 2 with entity 0.5 gives 1, and with entity 0 gives 2.
    const double g = std::isfinite(globalLinetypeScale) && globalLinetypeScale > 1e-12 ? globalLinetypeScale : 1.0;
    const double e = style.linetypeScale;
    out.linetypeScale = std::isfinite(e) && e > 1e-12 ? g * e : g;

    if (!usePlotStyles || (style.flags & style_flags::kPlotStyleMappingOff) != 0) return out;

    const PlotStyleEntry& pen = plotStyles.at(plotStyles.resolveAci(out.style));
    out.plotStyleApplied = true;
    out.lineweightMm = pen.lineweightMm > 0.0 ? pen.lineweightMm : 0.0;
    out.plotLinetype = pen.linetype;
    out.screening = pen.screening;
    out.grayscale = pen.grayscale;
    out.dithering = pen.dithering;
    out.endStyle = pen.endStyle;
    out.joinStyle = pen.joinStyle;
    out.fillStyle = pen.fillStyle;

    // The pen's colour has to be in place first, since screening works on whichever colour will be
    // plotted.
    if (!pen.useObjectColor) out.color = pen.color & 0xFFFFFFu;
    out.color = PlotStyleTable::applyScreening(out.color, pen.screening, pen.grayscale);

    // A null here means the pen names no linetype of its own, so the object's stays.
    if (const LinetypeDefinition* plotted = plotLinetypeFor(pen.linetype)) {
        out.linetype = plotted;
        out.linetypeFromPlotStyle = true;
    }
    return out;
}

// 0.5 mm gives about 1.89; 0.25 mm gives 0.94, which a floor of 1 lifts to 1.
float lineweightDip96(double millimetres, float floor) {
    if (!std::isfinite(millimetres) || !(millimetres > 1e-12)) return floor > 0.0f ? floor : 0.0f;
    const float width = static_cast<float>(millimetres * 3.7795275590551185);  // 96 / 25.4
    return std::max(width, floor);
}

std::uint32_t paperColor(const EntityStyle& style, const PlotStyleTable& table, bool usePlotStyles) {
    const std::uint32_t rgb = style.color & 0xFFFFFF;
    // The palette walk of resolveAci is paid only when the answer matters.
    if (rgb != 0xFFFFFF && !usePlotStyles) return rgb;
    const std::uint8_t aci = table.resolveAci(style);
    const PlotStyleEntry& pen = table.at(aci);
    const bool mappingOff = (style.flags & style_flags::kPlotStyleMappingOff) != 0;
    // White that resolves to colour 7 turns black on paper unless the pen sets its own colour.
    if (rgb == 0xFFFFFF && aci == 7) {
        if (!usePlotStyles) return 0x000000;
        if (mappingOff) return pen.useObjectColor ? 0x000000 : 0xFFFFFF;
        return PlotStyleTable::applyScreening(pen.useObjectColor ? 0x000000 : pen.color, pen.screening, pen.grayscale);
    }
    if (!usePlotStyles || mappingOff) return rgb;
    return PlotStyleTable::applyScreening(pen.useObjectColor ? rgb : pen.color, pen.screening, pen.grayscale);
}

}  // namespace ov
