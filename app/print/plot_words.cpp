// The plot words of the shell: PRINT and PLOT start the print flow; the print box's auto fit and boundary
// preview, and the plot status line.

#include <optional>
#include <string>
#include <vector>

#include "app/print/print.h"

using ov::app::Print;
using ov::app::printfF;

namespace {

// The toggle rule's one argument: ON, YES, 1 or OFF, NO, 0.
std::optional<bool> plotToggleWord(const std::string& upper) {
    if (upper == "ON" || upper == "YES" || upper == "1") return true;
    if (upper == "OFF" || upper == "NO" || upper == "0") return false;
    return std::nullopt;
}

}  // namespace

std::string Print::plotStatusText() const {
    namespace ui = ov::ui_common;
    std::string text = "Plot " + ui::paperLabel(printState.printSetup.paper) + " " +
                       (printState.printSetup.landscape ? "LANDSCAPE" : "PORTRAIT") +
                       (printState.printSetup.fixedScale ? " · FIXED" : " · AUTO FIT") +
                       " · fixed 1:" + printfF(ui::sanitizedPlotDenominator(printState.printSetup.scaleDenominator)) +
                       " · boundary preview " + (printState.printBoundaryPreview ? "ON" : "OFF");
    if (printState.printRegion.present()) {
        const ui::PrintSetupAnalysis a = ui::analyzePrintSetup(printState.printRegion.bounds, printState.printSetup);
        text += " · effective 1:" + printfF(a.scaleDenominator) + " · fit minimum 1:" + printfF(a.fitDenominator);
    } else {
        text += " · no selected print boundary";
    }
    return text;
}

bool Print::plotWord(const std::string& word, const std::vector<std::string>& args,
                     const std::vector<std::string>& upperArgs) {
    if ((word == "PRINT" || word == "PLOT") && args.empty()) {
        host.commandText.clear();
        startPrintBoundary();
        return true;
    }
    if (word == "PLOTAUTOREDUCE" || word == "PLOTBOUNDARY") {
        const bool autoFit = word == "PLOTAUTOREDUCE";
        std::optional<bool> on;
        if (upperArgs.empty())
            on = autoFit ? printState.printSetup.fixedScale : !printState.printBoundaryPreview;
        else if (upperArgs.size() == 1)
            on = plotToggleWord(upperArgs[0]);
        if (!on) {
            host.statusText = word + " [ON|OFF]";
            return true;
        }
        if (autoFit) {
            printState.printSetup.fixedScale = !*on;
            syncPrintSheet();
            host.statusText = std::string("Plot auto fit ") + (*on ? "ON" : "OFF");
        } else {
            printState.printBoundaryPreview = *on;
            host.sceneCacheValid = false;
            host.statusText = std::string("Print boundary preview ") + (*on ? "ON" : "OFF");
        }
        return true;
    }
    if (word == "PLOTSTATUS") {
        host.statusText = args.empty() ? plotStatusText() : "PLOTSTATUS takes no arguments";
        return true;
    }
    return false;
}
