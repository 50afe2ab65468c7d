#pragma once
// What an entity's stored style draws and plots as: ByLayer colour and linetype resolved through the layer
// table, the combined linetype scale and, with plot styles on, the pen of the plot style table.

#include <cstdint>

#include "core/drawing/drawing_linetypes.h"
#include "core/drawing/layer_table.h"
#include "core/drawing/linetype_catalog.h"
#include "core/drawing/plot_style_table.h"
#include "core/geometry/entity.h"

namespace ov {

struct ResolvedLineStyle {
    EntityStyle style;                             // the input, with the layer's colour when ByLayer
    std::uint32_t color = 0;                       // effective 0xRRGGBB
    double lineweightMm = 0.0;                     // from the pen; never negative
    const LinetypeDefinition* linetype = nullptr;  // never null after resolution; valid while the drawing lives
    double linetypeScale = 1.0;
    bool plotStyleApplied = false;
    bool linetypeFromPlotStyle = false;
    // The pen's values; the defaults are those of a default pen.
    std::int32_t plotLinetype = 31;
    std::int32_t screening = 100;
    bool grayscale = false;
    bool dithering = true;
    std::int32_t endStyle = 4;
    std::int32_t joinStyle = 5;
    std::int32_t fillStyle = 73;
};

// `linetypes` is the drawing's own linetype table, looked up before the process-wide linetypes; without one,
// a drawing code (kFirstDrawingLinetype on) is continuous.
ResolvedLineStyle resolveLineStyle(const EntityStyle& style, const LayerTable& layers, const PlotStyleTable& plotStyles,
                                   bool usePlotStyles, double globalLinetypeScale,
                                   const DrawingLinetypeTable* linetypes = nullptr);

// Lineweight in millimetres as a stroke width in 96-dpi pixels, never below floor (floor itself when the
// lineweight is unusable or not positive; 0 when floor is not positive either).
float lineweightDip96(double millimetres, float floor);

// The colour an entity plots in on paper, 0xRRGGBB, from a style whose colour is resolved: the white of ACI 7 is
// the foreground, black on paper (then through its pen), unless a fixed-colour pen says otherwise.
std::uint32_t paperColor(const EntityStyle& style, const PlotStyleTable& table, bool usePlotStyles);

}  // namespace ov
