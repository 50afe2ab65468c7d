// ISO paper sizes and the fit of a print boundary on them.

#include "app/print/print_setup.h"

#include <algorithm>
#include <cmath>

namespace ov::ui_common {

std::string paperLabel(PrintPaperSize paper) {
    switch (static_cast<int>(paper)) {
        case 0: return "A0";
        case 1: return "A1";
        case 2: return "A2";
        case 3: return "A3";
        default: return "A4";
    }
}

double sanitizedPlotDenominator(double denominator) {
    if (!std::isfinite(denominator) || !(denominator > 1e-9)) return 100.0;
    return std::min(std::max(denominator, 1e-6), 1e9);
}

PrintSetupAnalysis analyzePrintSetup(const ov::Aabb2& boundary, const PrintSetupModel& setup) {
    // Short and long sides of A0 .. A4 in millimetres.
    static constexpr double kSides[5][2] = {{841, 1189}, {594, 841}, {420, 594}, {297, 420}, {210, 297}};
    const int index = std::clamp(static_cast<int>(setup.paper), 0, 4);
    PrintSetupAnalysis out;
    out.paperWidthMm = setup.landscape == 1 ? kSides[index][1] : kSides[index][0];
    out.paperHeightMm = setup.landscape == 1 ? kSides[index][0] : kSides[index][1];
    const double margin = std::isfinite(setup.marginMm) ? std::clamp(setup.marginMm, 0.0, 100.0) : 0.0;
    out.printableWidthMm = std::max(1.0, out.paperWidthMm - 2.0 * margin);
    out.printableHeightMm = std::max(1.0, out.paperHeightMm - 2.0 * margin);
    if (boundary.empty()) {
        out.fitMinimumDenominator = 1.0;
    } else {
        const double w = std::max(boundary.maxX - boundary.minX, 1e-9);
        const double h = std::max(boundary.maxY - boundary.minY, 1e-9);
        out.fitMinimumDenominator = std::max({w / out.printableWidthMm, h / out.printableHeightMm, 1e-9});
    }
    out.effectiveDenominator =
        setup.fixedScale ? sanitizedPlotDenominator(setup.fixedDenominator) : out.fitMinimumDenominator;
    return out;
}

}  // namespace ov::ui_common
