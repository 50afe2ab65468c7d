#pragma once
// The print setup the window keeps (paper, orientation, fixed scale or fit, margin), the scales it gives for
// an extent, the text of a typed 1:N scale, and the print box placed from one anchor. Pure values; the print
// popup, the presets and the plot writers read the same records. Drawing units are millimetres: a
// denominator N shows N drawing millimetres on one paper millimetre.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/geometry/types.h"

namespace ov::ui_common {

// ISO 216 sheets; a value above 4 reads as A4 in labels and sizes.
enum class PrintPaperSize : std::uint8_t { A0 = 0, A1 = 1, A2 = 2, A3 = 3, A4 = 4 };

// The fields the print popup's steppers move.
enum class PrintFlapField : std::uint8_t { Paper = 0, Scale = 1, Orientation = 2 };

// The standard scales of the stepper, ascending.
inline constexpr std::array<double, 16> kPrintScaleDenominators = {1,   2,   5,   10,   20,   50,   100,  200,
                                                                   300, 500, 600, 1000, 1500, 2000, 5000, 10000};
// Shift+P while the print box is placed: A3, then ever larger sheets, then A4.
inline constexpr std::array<std::uint8_t, 5> kPrintPlacementPaperCycle = {3, 2, 1, 0, 4};
// Lineweights (mm) of the technical plot-style preset for the pens of ACI 1 to 7.
inline constexpr std::array<double, 7> kTechnicalWeightMm = {0.5, 0.18, 0.25, 0.13, 0.35, 0.7, 0.25};

struct PrintSetupModel {
    PrintPaperSize paper = PrintPaperSize::A3;
    bool landscape = true;    // the long side is the sheet's width
    bool fixedScale = false;  // clear: the denominator is fitted to what is printed
    double scaleDenominator = 100.0;
    double marginMm = 10.0;  // blank on each side of the sheet; the window keeps it within 0..100

    // Paper: one size towards A4 for a positive direction (no wrap); Scale: the neighbouring standard scale
    // (fixed scale set); Orientation: turned over whatever the sign. A direction of 0 changes nothing.
    void step(PrintFlapField field, int direction);
};

struct PrintSetupAnalysis {
    double paperWidthMm = 0.0, paperHeightMm = 0.0;
    double printableWidthMm = 0.0, printableHeightMm = 0.0;
    double scaleDenominator = 1.0;  // in force: the fixed one, else fitDenominator
    double fitDenominator = 1.0;    // the smallest at which the extent fits the printable area
};

// The printable area placed in drawing coordinates; present only while placed and not inside out.
struct PrintRegionModel {
    ov::Aabb2 bounds{0.0, 0.0, 0.0, 0.0};
    bool placed = false;
    ov::Vec2 anchor{0.0, 0.0};

    bool present() const { return placed && !bounds.empty(); }
    // The box of the printable size at the setup's denominator, grown from the anchor towards +X and +Y.
    // False (and not placed, bounds and anchor kept) when the anchor is not finite or the box would vanish
    // in rounding.
    bool placePrintableFromAnchor(ov::Vec2 anchor, const PrintSetupModel& setup);
};

// "A0" .. "A3" for 0..3, "A4" for any other value.
std::string paperLabel(PrintPaperSize paper);
// The sheet's short and long sides in mm (A4 for a value above 4).
double paperShortSideMm(PrintPaperSize paper);
double paperLongSideMm(PrintPaperSize paper);
// A denominator that is not finite or not above 1e-9 counts as 100; below 1e-6 as 1e-6; at most 1e9.
double sanitizedPlotDenominator(double denominator);
// A typed scale: "100", "1:100", " 1: 100 ", "0.5"; plain decimal only (no sign, no exponent), within 1e-6
// to 1e9. On false `denominator` is left alone.
bool parsePlotScaleDenominator(std::string_view text, double& denominator);
// The oriented sheet, the printable area inside the margin (clamped to 0..100 mm, each side at least 1 mm),
// the fit denominator of the extent (1 for an empty one) and the denominator in force.
PrintSetupAnalysis analyzePrintSetup(const ov::Aabb2& extent, const PrintSetupModel& setup);

}  // namespace ov::ui_common
