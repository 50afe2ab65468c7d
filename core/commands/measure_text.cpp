/*
 * Turns measured values into the fixed-format strings that commands show. The placed form of the
 * section report is derived from the one-line form, so the values and their formats are defined
 * once.
 */
#include "measure_text.h"

#include "core/geometry/number_text.h"

namespace ov {

std::string areaText(double squareMillimetres) { return formatText("%.3f m^2", squareMillimetres / 1000000.0); }

std::string mmText(double millimetres) { return formatText("%.2f mm", millimetres); }

std::string idsText(std::span<const std::uint64_t> ids) { return std::to_string(ids.size()) + " object(s) selected"; }

std::string sectionMomentText(const ops::SectionProperties2D& s) {
    constexpr double kPi = 3.141592653589793;
    std::string text = formatText("SECTIONMOMENT A=%.3f mm^2", s.area);
    text += formatText(" / C=(%.3f,%.3f) mm", s.centroid.x, s.centroid.y);
    text += formatText(" / Ix=%.6e mm^4", s.ix);
    text += formatText(" / Iy=%.6e mm^4", s.iy);
    text += formatText(" / Ixy=%.6e mm^4", s.ixy);
    text += formatText(" / Imax=%.6e mm^4", s.iMax);
    text += formatText(" / Imin=%.6e mm^4", s.iMin);
    // theta is held in radians: 0.5236 prints as 30.000 deg.
    text += formatText(" / theta=%.3f deg", s.theta * 180.0 / kPi);
    return text;
}

std::string sectionMomentPlacementText(const ops::SectionProperties2D& section) {
    const std::string line = sectionMomentText(section);
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        // The separator is matched with its blanks, so it must not occur inside a value. Skipping
        // 2 here plus the loop's own step passes all three characters.
        if (line.compare(i, 3, " / ") == 0) {
            out += '\n';
            i += 2;
        } else {
            out += line[i];
        }
    }
    return out;
}

}  // namespace ov
