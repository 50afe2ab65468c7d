/*
 * Converts millimetre lengths to ruler text and chooses tick spacing for a zoom scale. The
 * millimetres-per-unit factor drives both: rulerSteps returns steps counted in the chosen unit,
 * and rulerLabel takes such a step beside a value still in millimetres. Unit parsing and cycling
 * keep no state.
 */
#include "app/canvas/ruler_units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/geometry/ascii_text.h"

namespace ov::ui_common {

double rulerUnitMillimetres(RulerUnit unit) {
    switch (unit) {
        case RulerUnit::Cm: return 10.0;
        case RulerUnit::M: return 1000.0;
        case RulerUnit::In: return 25.4;
        case RulerUnit::Ft: return 304.8;
        default: return 1.0;
    }
}

const char* rulerUnitName(RulerUnit unit) {
    switch (unit) {
        case RulerUnit::Cm: return "cm";
        case RulerUnit::M: return "m";
        case RulerUnit::In: return "in";
        case RulerUnit::Ft: return "ft";
        default: return "mm";
    }
}

std::optional<RulerUnit> parseRulerUnit(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    const std::string u = ov::upperAscii(std::string(text));
    if (u == "MM" || u == "MILLIMETER" || u == "MILLIMETERS") return RulerUnit::Mm;
    if (u == "CM" || u == "CENTIMETER" || u == "CENTIMETERS") return RulerUnit::Cm;
    if (u == "M" || u == "METER" || u == "METERS") return RulerUnit::M;
    if (u == "IN" || u == "INCH" || u == "INCHES") return RulerUnit::In;
    if (u == "FT" || u == "FOOT" || u == "FEET") return RulerUnit::Ft;
    return std::nullopt;
}

std::string rulerLabel(double valueMm, RulerUnit unit, double step) {
    const double value = unit == RulerUnit::Mm ? valueMm : valueMm / rulerUnitMillimetres(unit);
    if (!std::isfinite(value)) return {};
    // One decimal more than the step's magnitude needs: step 0.5 gives 2, step 20 gives 0.
    int decimals = static_cast<int>(std::ceil(-std::log10(std::max(step, 1e-12)))) + 1;
    decimals = std::clamp(decimals, 0, 6);
    // Rounding residue near the origin, and negative zero, would otherwise print as "-0".
    const double shown = std::fabs(value) < step * 1e-9 ? 0.0 : value;
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, shown);
    std::string text = buffer;
    // Only a fraction is trimmed: "2.50" becomes "2.5", while "100" keeps its zeros.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

RulerUnit cycledRulerUnit(RulerUnit current, int direction) {
    const std::size_t at =
        static_cast<std::size_t>(current) < kRulerUnits.size() ? static_cast<std::size_t>(current) : 0;
    // Adding 4 modulo 5 steps back without wrapping the unsigned index below zero; any direction
    // but -1 goes forward.
    return kRulerUnits[direction == -1 ? (at + 4) % 5 : (at + 1) % 5];
}

std::optional<RulerSteps> rulerSteps(double scale, RulerUnit unit) {
    // Written negated so that NaN is refused too.
    if (!(scale > 1e-12) || !std::isfinite(scale) || scale > 1e15) return std::nullopt;
    const double perUnit = scale * rulerUnitMillimetres(unit);
    // The smallest minor step, in units, that keeps ticks 11 apart on screen. At scale 1 in
    // millimetres t is 11 and p 10, so minor becomes 20 and major 100.
    const double t = 11.0 / perUnit;
    const double p = std::pow(10.0, std::floor(std::log10(t)));
    if (!(p > 0.0) || !std::isfinite(p)) return std::nullopt;
    RulerSteps steps;
    steps.minor = 10.0 * p;
    for (const double k : {1.0, 2.0, 5.0, 10.0}) {
        // The tolerance keeps rounding from skipping a step that fits exactly.
        if (k * p >= t * 0.9999999999) {
            steps.minor = k * p;
            break;
        }
    }
    steps.major = 100.0 * steps.minor;
    for (const double k : {2.0, 5.0, 10.0, 20.0, 50.0, 100.0}) {
        if (k * steps.minor * perUnit >= 78.0) {
            steps.major = k * steps.minor;
            break;
        }
    }
    return steps;
}

}  // namespace ov::ui_common
