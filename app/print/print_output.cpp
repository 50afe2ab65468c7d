// The plot preflight of the print box and the two outputs: SAVE PDF (the plot-PDF file action) and PRINT
// CUPS (a PDF spooled to lp). Each output asks for a second click on its own button while findings remain.
// Also the page set-up of the PDFs the file actions write.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "app/print/print.h"
#include "export/plot/plot_export.h"

using ov::app::Print;
namespace ui = ov::ui_common;
namespace cups = ov::linux_ui::cups;

namespace {

// An incomplete report is not clean even with no findings, so it also asks for the second click.
bool clean(const ov::PlotPreflightReport& report) { return report.findings.empty() && !report.incomplete; }

}  // namespace

// Model units per paper millimetre for the preflight. With auto fit it is derived from the box; a
// box without a finite, positive size falls back to the setup's denominator.
double Print::preflightDenominator() const {
    const ui::PrintSetupModel& setup = printState.printSetup;
    if (setup.fixedScale) return ui::sanitizedPlotDenominator(setup.scaleDenominator);
    const ov::Aabb2& box = printState.printRegion.bounds;
    const double w = box.maxX - box.minX, h = box.maxY - box.minY;
    if (!(std::isfinite(w) && std::isfinite(h) && w > 0.0 && h > 0.0))
        return ui::sanitizedPlotDenominator(setup.scaleDenominator);
    // The printable area as the placement measures it: a negative margin counts as none.
    const double margin = std::isnan(setup.marginMm) || setup.marginMm < 0.0 ? 0.0 : setup.marginMm;
    const double sheetW = setup.landscape ? ui::paperLongSideMm(setup.paper) : ui::paperShortSideMm(setup.paper);
    const double sheetH = setup.landscape ? ui::paperShortSideMm(setup.paper) : ui::paperLongSideMm(setup.paper);
    // The floor of 1 mm keeps the divisor positive when the margins use up the sheet: 148 mm with
    // two margins of 100 would give -52.
    const double printableW = std::max(1.0, sheetW - 2.0 * margin);
    const double printableH = std::max(1.0, sheetH - 2.0 * margin);
    // The larger ratio makes both sides fit. A 210 x 297 sheet with a 10 mm margin leaves 190 x
    // 277; a box of 19000 x 13850 gives 100 across and 50 down, so the result is 100.
    return std::max(h / printableH, w / printableW);
}

// Runs the analysis only when the key differs from the stored one. The box is not part of the key,
// so code that moves or resizes it must call resetOutput(true), as syncPrintSheet does.
void Print::ensurePrintPreflight() {
    if (!printState.printRegion.present()) return;
    const double t = preflightDenominator();
    PrintState::PreflightKey& key = printState.printPreflightKey;
    const std::uint64_t revision = host.document.geometry.revision;
    const bool styles = host.document.plotStylesEnabled;
    if (key.denominator == t && key.geometryRevision == revision && key.plotStyles == styles) return;
    ov::PlotPreflightSettings settings;
    settings.unitsPerPaperMm = t;
    settings.inkGapMm = 0.0;
    settings.parallelCosine = 0.985;
    settings.minOverlapMm = 0.12;
    settings.hierarchyToleranceMm = 0.001;
    settings.maxPairChecks = 750000;
    settings.maxFindings = 2500;
    settings.maxHierarchyCandidates = 750000;
    settings.maxContourPoints = 4096;
    settings.checkInkDensity = settings.checkLayerRules = settings.checkHierarchy = settings.checkDuplicateWeights =
        true;
    settings.clipWindow = printState.printRegion.bounds;
    settings.rulesPath.reset();
    printState.printPreflight = ov::analyzePlotPreflight(host.document, settings);
    key = {t, revision, styles};
    // A new report voids an earlier confirmation. If the geometry changes between two clicks, the
    // second click warns again instead of going ahead.
    printState.printOutputConfirm = 0;
}

// The preflight must come before the confirmation test, because it may reset it. Value 1 belongs
// to this output and 2 to CUPS: after a warning here, a click on PRINT stores 2, and SAVE PDF then
// has to ask again.
void Print::savePdfOutput() {
    ensurePrintPreflight();
    if (clean(printState.printPreflight) || printState.printOutputConfirm == 1) {
        printState.printOutputConfirm = 0;
        printState.printPopupOpen = false;
        printState.printSetupStep = false;
        // The chosen path is plotted from the setup and the box by the file action.
        return flows.requestFileAction(ov::linux_ui::PendingFileAction::PlotPdf);
    }
    printState.printOutputConfirm = 1;
    host.statusText = "Preflight warning: review magenta marks; click SAVE PDF again";
    host.draw(true);
}

// Every exit goes through stop, including success, so each one leaves a status line and a redraw.
// The popup closes only when the job is accepted; after a failure it stays open for another try.
void Print::printCupsOutput() {
    auto stop = [this](std::string message) {
        host.statusText = std::move(message);
        host.draw(true);
    };
    // 1.
    ensurePrintPreflight();
    if (!clean(printState.printPreflight) && printState.printOutputConfirm != 2) {
        printState.printOutputConfirm = 2;
        return stop("Preflight warning: review magenta marks; click PRINT again");
    }
    // 2-3.
    printState.printOutputConfirm = 0;
    if (!printState.printRegion.present()) return stop("Print area missing");
    // Presets are copied into the settings without a range check, so the limits the popup buttons
    // keep are tested again here.
    const cups::Settings settings = printState.cupsSettings;
    if ((!settings.queue.empty() && !cups::validQueue(settings.queue)) || settings.sides > 2 || settings.copies < 1 ||
        settings.copies > 999)
        return stop("Invalid print queue, sides or copies");
    // 4-5. The queue must be there before any PDF is written.
    refreshPrintDestinations();
    const cups::Destinations& found = printState.cupsDestinations;
    if (!found.error.empty()) return stop(found.error);
    if (!settings.queue.empty() &&
        std::find(found.queues.begin(), found.queues.end(), settings.queue) == found.queues.end())
        return stop("Selected CUPS printer is disconnected: " + settings.queue);
    // An empty queue means the default printer, so it is an error only when CUPS reports none.
    if (settings.queue.empty() && found.defaultQueue.empty())
        return stop("CUPS has no default printer; choose a queue");
    // 6.
    char spool[] = "/tmp/orvaline-plot-XXXXXX.pdf";
    // mkstemps writes the unique name into this array, which is why it is not a const string. The
    // 4 is the length of ".pdf", kept after the replaced part. The descriptor is closed at once
    // because the export writes by path.
    const int fd = ::mkstemps(spool, 4);
    if (fd < 0) return stop("Could not allocate CUPS spool");
    ::close(fd);
    // 7.
    const ui::PrintSetupModel& setup = printState.printSetup;
    ov::PlotSettings plot;
    plot.paper = static_cast<int>(setup.paper) > 4 ? 4 : static_cast<std::int32_t>(setup.paper);
    plot.landscape = setup.landscape;
    plot.marginMm = std::isnan(setup.marginMm) ? 0.0 : std::clamp(setup.marginMm, 0.0, 100.0);
    plot.fitToPage = !setup.fixedScale;
    // The inverse of the denominator: 1:100 gives 0.01.
    plot.scale = 1.0 / ui::sanitizedPlotDenominator(setup.scaleDenominator);
    plot.centre = true;
    plot.usePlotStyles = host.document.plotStylesEnabled;
    plot.window = printState.printRegion.bounds;
    plot.useWindow = true;
    // 8.
    std::string resultText;
    // From here to the unlink the outcome is collected in variables instead of returned, so the
    // spool file is removed on failure too. A new early exit in between would leave it behind.
    bool printed = false;
    std::string error;
    if (!ov::PlotExport::pdf(host.document, plot, spool, &error)) {
        resultText = error;
    } else {
        const std::vector<std::string> args = cups::jobArgs(spool, settings, setup.paper);
        struct stat info {};
        if (args.empty()) {
            resultText = "Invalid CUPS print settings";
        } else if (::lstat(spool, &info) != 0 || !S_ISREG(info.st_mode)) {
            resultText = "PDF spool file is missing";
        } else {
            const cups::CommandResult run = cups::execute(args, cups::kJobTimeoutMs);
            printed = run.ok;
            resultText = run.output;
            // The status line holds one line: lp's closing line feed goes.
            while (!resultText.empty() && (resultText.back() == '\n' || resultText.back() == '\r'))
                resultText.pop_back();
            if (!run.ok && resultText.empty()) resultText = "CUPS lp failed (queue or driver settings)";
        }
    }
    // 9. lp has copied the file into its spool by the time it returns.
    ::unlink(spool);
    // 10.
    if (!printed) return stop("Print failed: " + resultText);
    printState.printPopupOpen = false;
    printState.printSetupStep = false;
    stop("CUPS accepted print job for " + (settings.queue.empty() ? found.defaultQueue : settings.queue));
}

// Fills the settings for a file written by a file action. On false, error is set and the settings
// are only partly filled, so they must not be plotted.
bool Print::filePlotSettings(bool plotOutput, ov::PlotSettings& settings, std::string& error) const {
    const ov::ui_common::PrintSetupModel& setup = printState.printSetup;
    settings = ov::PlotSettings{};
    settings.marginMm = std::clamp(setup.marginMm, 0.0, 100.0);
    settings.scale = 1.0 / ov::ui_common::sanitizedPlotDenominator(setup.scaleDenominator);
    settings.centre = true;
    settings.usePlotStyles = host.document.plotStylesEnabled;
    // Output that is not a plot ignores the box and the chosen paper and fits the drawing to a
    // fixed landscape page, so it works without a print box. The margin and the plot-style switch
    // still apply.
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
    // Paper values above 4 are written as 4, the same cap as in printCupsOutput; the two must stay
    // in step for PDF and print to match.
    settings.paper = std::min(static_cast<int>(setup.paper), 4);
    settings.landscape = setup.landscape;
    settings.fitToPage = !setup.fixedScale;
    settings.window = box;
    settings.useWindow = true;
    return true;
}
