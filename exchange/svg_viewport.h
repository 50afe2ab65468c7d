#pragma once
// SVG user units (CSS pixels, y down) onto drawing millimetres (y up): the root element's size, view box and
// aspect-ratio setting, element lengths with their units, and the drawing origin that our own export writes
// into the root element.

#include <optional>
#include <string_view>

#include "exchange/svg_io.h"
#include "svg_path.h"
#include "svg_xml_reader.h"

namespace ov::svg {

inline constexpr double kPxMm = 25.4 / 96.0;
inline constexpr double kDefaultPageHeightMm = 297.0;  // an A4 portrait sheet

// A root size attribute in millimetres; empty when absent, a percentage, not positive or of an unknown unit.
std::optional<double> rootLengthMm(const SvgAttributes& attributes, std::string_view name);
// A length or number in user units; the fallback when absent, empty when present but unreadable.
std::optional<double> attrNumber(const SvgAttributes& attributes, std::string_view name, double fallback);
// A plain decimal number of magnitude at most 1e12 that makes up the whole trimmed value.
std::optional<double> plainMetadataNumber(const SvgAttributes& attributes, std::string_view name);
// The map from the root's user units to millimetres. Throws "Invalid SVG viewBox", "SVG viewport exceeds safe
// CAD range" and "Invalid SVG numeric list"; appends the aspect-ratio and origin warnings.
Affine rootMapping(const XmlToken& root, SvgImportReport& report);

}  // namespace ov::svg
