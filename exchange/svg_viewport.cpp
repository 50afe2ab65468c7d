/*
 * Reads lengths from attributes and builds the affine map from SVG user units to drawing
 * millimetres. rootMapping takes the root's width and height through rootLengthMm, combines them
 * with the view box or the default page height, flips the y axis and finally adds the stored
 * drawing origin. attrNumber goes the other way for element lengths: it returns user units, so
 * that the map can be applied to them later. Unreadable lengths come back as empty optionals,
 * while an invalid view box or an oversized viewport throws.
 */
#include "svg_viewport.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "svg_number.h"

namespace ov::svg {

namespace {

// Millimetres per unit of the known length units; "" and "px" are pixels.
std::optional<double> unitMm(std::string_view unit) {
    if (unit.empty() || unit == "px") return kPxMm;
    if (unit == "mm") return 1.0;
    if (unit == "cm") return 10.0;
    if (unit == "in") return 25.4;
    if (unit == "pt") return 25.4 / 72.0;
    if (unit == "pc") return 25.4 / 6.0;
    return std::nullopt;
}

}  // namespace

std::optional<double> rootLengthMm(const SvgAttributes& attributes, std::string_view name) {
    const std::string* value = attributes.find(name);
    if (!value) return std::nullopt;
    const std::string_view v = trimView(*value);
    if (v.find('%') != std::string_view::npos) return std::nullopt;
    const NumberPrefix n = readNumberPrefix(v);
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!n.valid() || !(n.value > 0)) return std::nullopt;
    // The lower-cased text is a temporary that lives until the end of this statement, which is
    // long enough for unitMm. "2in" gives 2 * 25.4 = 50.8.
    const std::optional<double> mm = unitMm(lower(trimView(v.substr(n.consumed))));
    if (!mm) return std::nullopt;
    return n.value * *mm;
}

std::optional<double> attrNumber(const SvgAttributes& attributes, std::string_view name, double fallback) {
    const std::string* value = attributes.find(name);
    if (!value) return fallback;
    const std::string_view v = trimView(*value);
    const NumberPrefix n = readNumberPrefix(v);
    if (!n.valid()) return std::nullopt;
    const std::string unit = lower(trimView(v.substr(n.consumed)));
    // Pixels are the user unit already, so the value skips the trip through millimetres and its
    // rounding.
    if (unit.empty() || unit == "px") return n.value;
    double mm = n.value;
    if (unit == "mm") {
    } else if (unit == "cm") {
        mm = n.value * 10.0;
    } else if (unit == "in") {
        mm = n.value * 25.4;
    } else if (unit == "pt") {
        mm = n.value * 25.4 / 72.0;
    } else if (unit == "pc") {
        mm = n.value * 25.4 / 6.0;
    } else {
        return std::nullopt;
    }
    // "1in" is 25.4 mm, and 25.4 / (25.4 / 96) gives 96 user units.
    return mm / kPxMm;
}

std::optional<double> plainMetadataNumber(const SvgAttributes& attributes, std::string_view name) {
    const std::string* value = attributes.find(name);
    if (!value) return std::nullopt;
    const std::string_view v = trimView(*value);
    const NumberPrefix n = readNumberPrefix(v);
    // The number must use up the whole value, so "12mm" is refused here although attrNumber would
    // accept it.
    if (!n.valid() || n.consumed != v.size() || std::fabs(n.value) > 1e12) return std::nullopt;
    return n.value;
}

Affine rootMapping(const XmlToken& root, SvgImportReport& report) {
    const SvgAttributes& at = root.attributes;
    const std::optional<double> rootW = rootLengthMm(at, "width");
    const std::optional<double> rootH = rootLengthMm(at, "height");
    Affine map;
    if (const std::string* viewBox = at.find("viewbox")) {
        const std::vector<double> box = numberList(*viewBox);
        if (box.size() != 4 || !(box[2] > 0) || !(box[3] > 0)) throw std::runtime_error("Invalid SVG viewBox");
        const double vx = box[0], vy = box[1], vw = box[2], vh = box[3];
        // With no usable width the view box is taken as pixels: a width of 96 becomes 25.4 mm.
        // Height works the same way.
        const double W = rootW ? *rootW : vw * kPxMm;
        const double H = rootH ? *rootH : vh * kPxMm;
        // The negated form also stops NaN and an infinite product.
        if (!(W <= 1e12) || !(H <= 1e12)) throw std::runtime_error("SVG viewport exceeds safe CAD range");
        const double sx = W / vw, sy = H / vh;
        const std::string* aspect = at.find("preserveaspectratio");
        if (aspect && lower(trimView(*aspect)) == "none") {
            // The two axes scale independently. The view box's top edge, y = vy, lands on H and
            // its bottom edge, y = vy + vh, on 0.
            map = Affine{sx, 0, 0, -sy, -sx * vx, H + sy * vy};
        } else {
            if (std::fabs(sx - sy) > 1e-9)
                report.warnings.emplace_back("SVG viewBox used default xMidYMid meet aspect-ratio mapping.");
            const double s = std::min(sx, sy);
            // The smaller scale makes the whole box fit, and the spare length is halved on both
            // sides. A 200 x 100 mm root with viewBox "0 0 100 100" has sx = 2 and sy = 1, so s =
            // 1, x maps to x + 50 and y to 100 - y.
            map = Affine{s, 0, 0, -s, -s * vx + (W - vw * s) / 2.0, H - (H - vh * s) / 2.0 + s * vy};
        }
    } else {
        if ((rootW && *rootW > 1e12) || (rootH && *rootH > 1e12))
            throw std::runtime_error("SVG viewport exceeds safe CAD range");
        const double H = rootH ? *rootH : kDefaultPageHeightMm;
        // Without a view box one user unit is one pixel, and the width serves for the range check
        // alone. At the default height y = 96 maps to 297 - 25.4 = 271.6.
        map = Affine{kPxMm, 0, 0, -kPxMm, 0, H};
    }
    const bool hasX = at.contains("data-orvaline-origin-x"), hasY = at.contains("data-orvaline-origin-y");
    if (!hasX && !hasY) return map;
    const std::optional<double> ox = plainMetadataNumber(at, "data-orvaline-origin-x");
    const std::optional<double> oy = plainMetadataNumber(at, "data-orvaline-origin-y");
    if (ox && oy) {
        // mul applies its second argument first, so the shift is added after scaling and the
        // origin is in millimetres. Swapping the arguments would scale and flip the origin too.
        map = mul(Affine{1, 0, 0, 1, *ox, *oy}, map);
        report.warnings.emplace_back("Orvaline SVG CAD origin metadata restored.");
    } else {
        // One missing or unreadable coordinate drops both, so the drawing is not shifted along a
        // single axis.
        report.warnings.emplace_back("Malformed/incomplete Orvaline SVG origin metadata ignored.");
    }
    return map;
}

}  // namespace ov::svg
