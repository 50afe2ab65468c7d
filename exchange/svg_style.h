#pragma once
// The one visual property an imported SVG element keeps: its colour, from the stroke and fill paint inherited
// down the element tree. Line widths are left to the plot style table; opacity has no effect.

#include <cstdint>
#include <optional>
#include <string_view>

#include "exchange/svg_io.h"
#include "svg_xml_reader.h"

namespace ov::svg {

struct Style {
    std::optional<std::uint32_t> stroke;  // 0xRRGGBB; empty is no stroke paint
    std::optional<std::uint32_t> fill;
};

// SVG's initial paint: no stroke, black fill.
inline Style rootStyle() { return Style{std::nullopt, 0x000000u}; }

// The stroke colour, else the fill colour, else the import's base colour.
inline std::uint32_t drawingColor(const Style& style, std::uint32_t base) {
    return style.stroke ? *style.stroke : style.fill ? *style.fill : base;
}

// "#rgb", "#rrggbb", "rgb(r, g, b)" and ten names; anything else is no colour. An rgb() whose arguments are
// not plain numbers throws "Invalid SVG numeric list".
std::optional<std::uint32_t> parseColor(std::string_view value);
void applyStylePair(Style& style, std::string_view name, std::string_view value, SvgImportReport& report);
// The parent's style with the element's "style" declarations, then its presentation attributes, applied.
Style inheritedStyle(const Style& parent, const SvgAttributes& attributes, SvgImportReport& report);

}  // namespace ov::svg
