#pragma once
// Ruler display units and the ruler scale: which unit the labels are in, how far apart the ticks are, what a
// label says. Labels only: drawing coordinates stay millimetres.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ov::ui_common {

enum class RulerUnit : std::uint8_t { Mm = 0, Cm = 1, M = 2, In = 3, Ft = 4 };

inline constexpr std::array<RulerUnit, 5> kRulerUnits{RulerUnit::Mm, RulerUnit::Cm, RulerUnit::M, RulerUnit::In,
                                                      RulerUnit::Ft};

// Millimetres in one unit; any value outside the five counts as mm.
double rulerUnitMillimetres(RulerUnit unit);
// "mm", "cm", "m", "in", "ft"; any value outside the five is "mm".
const char* rulerUnitName(RulerUnit unit);
// The unit words in any letter case ("MM", "METERS", "FEET", ...); nothing for other texts.
std::optional<RulerUnit> parseRulerUnit(std::string_view text);
// The label of a tick at value (mm) in unit, with as many decimals as the step (display units) needs.
std::string rulerLabel(double valueMm, RulerUnit unit, double step);
// The unit `direction` places away in kRulerUnits (−1 back, anything else forward), wrapping round.
RulerUnit cycledRulerUnit(RulerUnit current, int direction);

// Tick spacing in display units for a view of `scale` pixels per millimetre; empty when the view cannot be
// ruled (non-finite or extreme scale).
struct RulerSteps {
    double minor = 0.0;
    double major = 0.0;
};
std::optional<RulerSteps> rulerSteps(double scale, RulerUnit unit);

}  // namespace ov::ui_common
