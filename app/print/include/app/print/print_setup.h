#pragma once
// The print setup the window keeps (paper, orientation, fixed scale or fit, margin) and the scales it gives
// for a boundary box. Pure values; the print popup and the plot writers read the same record.

#include <cstdint>
#include <string>

#include "core/geometry/types.h"

namespace ov::ui_common {

enum class PrintPaperSize : std::uint8_t { A0 = 0, A1 = 1, A2 = 2, A3 = 3, A4 = 4 };

struct PrintSetupModel {
    PrintPaperSize paper = PrintPaperSize::A3;
    int landscape = 1;
    bool fixedScale = false;  // clear: fit the boundary to the paper
    double fixedDenominator = 100.0;
    double marginMm = 10.0;
};

struct PrintSetupAnalysis {
    double paperWidthMm = 0.0, paperHeightMm = 0.0;
    double printableWidthMm = 0.0, printableHeightMm = 0.0;
    double fitMinimumDenominator = 1.0;
    double effectiveDenominator = 1.0;
};

// "A0" .. "A3" for 0..3, "A4" for any other value.
std::string paperLabel(PrintPaperSize paper);
// A denominator that is not finite or not above 1e-9 counts as 100; below 1e-6 as 1e-6; at most 1e9.
double sanitizedPlotDenominator(double denominator);
// The ISO sheet (long side across in landscape), the printable area inside the margin (clamped to 0..100 mm,
// each side at least 1 mm), the smallest denominator that fits the boundary (1 for an empty box) and the
// denominator in force.
PrintSetupAnalysis analyzePrintSetup(const ov::Aabb2& boundary, const PrintSetupModel& setup);

}  // namespace ov::ui_common
