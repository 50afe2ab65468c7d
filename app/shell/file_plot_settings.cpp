// The page set-up of the PDFs the file actions write, from the print setup the print tools keep.

#include <algorithm>

#include "app/shell/app.h"
#include "export/plot/plot_export.h"

// Shared values (margin, scale, plot styles) are set first, then plotOutput picks the branch:
// false gives a fixed landscape page fitted to the paper, true takes paper, orientation and window
// from the print state. When it returns false, error is set and settings is only partly filled.
bool App::filePlotSettings(bool plotOutput, ov::PlotSettings& settings, std::string& error) {
    const ov::ui_common::PrintSetupModel& setup = printState.printSetup;
    settings = ov::PlotSettings{};
    settings.marginMm = std::clamp(setup.marginMm, 0.0, 100.0);
    // Drawing-to-paper ratio: a sanitized denominator of 100 gives 0.01.
    settings.scale = 1.0 / ov::ui_common::sanitizedPlotDenominator(setup.scaleDenominator);
    settings.centre = true;
    settings.usePlotStyles = document.plotStylesEnabled;
    if (!plotOutput) {
        settings.paper = 4;
        settings.landscape = true;
        settings.fitToPage = true;
        settings.useWindow = false;
        return true;
    }
    const ov::Aabb2& box = printState.printRegion.bounds;
    if (!printState.printRegion.present()) {
        error = "No manual print boundary selected";
        return false;
    }
    // Paper values above 4 become 4, the paper of the other branch.
    settings.paper = std::min(static_cast<int>(setup.paper), 4);
    settings.landscape = setup.landscape;
    settings.fitToPage = !setup.fixedScale;
    settings.window = box;
    settings.useWindow = true;
    return true;
}
