/*
 * Turns colour text and style declarations into the two paints of a Style. inheritedStyle starts
 * from a copy of the parent's style, cuts the element's "style" text into name and value pairs and
 * hands them, like the presentation attributes, to applyStylePair. That function lets parseColor
 * read stroke and fill, and for a line width it can only add a warning to the report. Nothing is
 * kept between calls, so the caller has to carry the returned Style down to the children.
 */
#include "svg_style.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/geometry/color_hex.h"
#include "svg_number.h"

namespace ov::svg {

namespace {

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 10> kNamedColors{{
    {"black", 0x000000},
    {"white", 0xFFFFFF},
    {"red", 0xFF0000},
    {"green", 0x008000},
    {"blue", 0x0000FF},
    {"gray", 0x808080},
    {"grey", 0x808080},
    {"yellow", 0xFFFF00},
    {"cyan", 0x00FFFF},
    {"magenta", 0xFF00FF},
}};

constexpr std::array<std::string_view, 6> kPresentationAttributes{"stroke",       "fill",           "opacity",
                                                                  "fill-opacity", "stroke-opacity", "stroke-width"};

// Clamped before the cast, because converting a double outside the target's range is undefined:
// 300 gives 255 and -3 gives 0.
std::uint32_t channel(double v) {
    const double r = std::clamp(std::round(v), 0.0, 255.0);
    return static_cast<std::uint32_t>(r);
}

}  // namespace

std::optional<std::uint32_t> parseColor(std::string_view value) {
    std::string v = lower(trimView(value));
    if (v.empty() || v == "none" || v == "transparent") return std::nullopt;
    if (v.front() == '#') {
        // Each digit is doubled: "#1af" becomes "#11aaff".
        if (v.size() == 4) v = std::string{'#', v[1], v[1], v[2], v[2], v[3], v[3]};
        if (const auto c = colorFromHex(v)) return c;
    }
    if (v.size() > 3 && v.starts_with("rgb(") && v.back() == ')') {
        // A text that begins with "rgb(" and ends in ")" has at least five characters, so the
        // length cannot wrap below zero; "rgb()" gives an empty list text.
        const std::vector<double> n = numberList(std::string_view(v).substr(4, v.size() - 5));
        // rgb(255, 128, 0) gives 0xFF8000.
        if (n.size() == 3) return channel(n[0]) << 16 | channel(n[1]) << 8 | channel(n[2]);
    }
    for (const auto& [name, rgb] : kNamedColors)
        if (v == name) return rgb;
    return std::nullopt;
}

void applyStylePair(Style& style, std::string_view name, std::string_view value, SvgImportReport& report) {
    const std::string key = lower(trimView(name));
    const std::string_view v = trimView(value);
    if (key == "stroke") {
        // Assigned even when empty, so "none" removes a paint inherited from the parent.
        style.stroke = parseColor(v);
    } else if (key == "fill") {
        style.fill = parseColor(v);
    } else if (key == "stroke-width") {
        if (v != "1" && v != "1px")
            report.warnings.emplace_back(
                "SVG stroke-width preserved only as visual metadata; Orvaline CTB remains authoritative for "
                "lineweight.");
    }
}

Style inheritedStyle(const Style& parent, const SvgAttributes& attributes, SvgImportReport& report) {
    Style style = parent;
    if (const std::string* declarations = attributes.find("style")) {
        std::string_view rest = *declarations;
        for (;;) {
            const std::size_t semicolon = rest.find(';');
            // Without a further semicolon the piece is the whole rest, so a last declaration needs
            // no ";" after it. A piece without a colon, such as the empty one after a trailing
            // ";", is skipped.
            const std::string_view piece = rest.substr(0, semicolon);
            const std::size_t colon = piece.find(':');
            if (colon != std::string_view::npos)
                applyStylePair(style, piece.substr(0, colon), piece.substr(colon + 1), report);
            if (semicolon == std::string_view::npos) break;
            rest.remove_prefix(semicolon + 1);
        }
    }
    for (const std::string_view name : kPresentationAttributes)
        if (const std::string* value = attributes.find(name)) applyStylePair(style, name, *value, report);
    return style;
}

}  // namespace ov::svg
