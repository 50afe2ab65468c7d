// The print flow's painters: the print box on the canvas, the preflight's magenta marks over a stippled view,
// and the modal print popup, which records the rectangle of every control it paints for the next click.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/print/print.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

#include "app/kit/scene_viewport_clip.h"

using ov::app::Print;
namespace ui = ov::ui_common;

namespace {

constexpr std::uint32_t kMagenta = 0xFF00FF;

// The part of segment a-b inside the box (parametric clipping); false when none of it is.
bool clipSegment(ov::Vec2& a, ov::Vec2& b, const ov::Aabb2& box) {
    // The kept part runs from t0 to t1 as fractions of a-b, and each axis can only narrow it. With
    // a box of 0..10 on both axes, a=(-5,5) and b=(15,5), x gives 0.25..0.75 and y leaves that
    // alone, so the ends become (0,5) and (10,5).
    double t0 = 0.0, t1 = 1.0;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double p[2] = {a.x, a.y};
    const double lo[2] = {box.minX, box.minY}, hi[2] = {box.maxX, box.maxY};
    for (int axis = 0; axis < 2; ++axis) {
        // A segment that barely moves along this axis has no usable crossing to divide by. It is
        // either outside the slab for its whole length or unrestricted by it, so a zero-length
        // segment inside the box is kept as a point.
        if (std::abs(d[axis]) < 1e-20) {
            if (p[axis] < lo[axis] || p[axis] > hi[axis]) return false;
            continue;
        }
        double ta = (lo[axis] - p[axis]) / d[axis], tb = (hi[axis] - p[axis]) / d[axis];
        // A segment running towards smaller coordinates meets the high edge first, so the two
        // crossings are put in order before they narrow the range.
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        // Equal values pass: a segment that only touches a corner or edge is kept as a single
        // point.
        if (t0 > t1) return false;
    }
    // Both new ends are measured from the old start, and a is overwritten first, so the start has
    // to be copied.
    const ov::Vec2 from = a;
    a = {from.x + d[0] * t0, from.y + d[1] * t0};
    b = {from.x + d[0] * t1, from.y + d[1] * t1};
    // Comparisons with NaN are false, so NaN input can get through the loop. It is stopped here,
    // before the ends are turned into pixel coordinates.
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y);
}

// %g with 7 significant digits: 100 reads 100, 0.5 reads 0.5.
std::string sevenDigits(double v) {
    char text[64];
    // From ten million on, this form switches to an exponent: 20000000 reads 2e+07.
    std::snprintf(text, sizeof text, "%.7g", v);
    return text;
}

// The margin as "%f" cut to five characters: 10 reads 10.00, 100 reads 100.0.
std::string marginText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    // The cut drops digits and does not round: 12.349 reads 12.34.
    return std::string(text).substr(0, 5) + " mm";
}

}  // namespace

// Builds the status line that drawPrintPopup shows. An incomplete scan takes precedence over the
// number of findings, so a partial count is never presented as the result. Three findings with the
// marks on read "PREFLIGHT: 3 issue(s)  |  MAGENTA ON".
std::string Print::preflightStatusText() const {
    const ov::PlotPreflightReport& report = printState.printPreflight;
    std::string text = report.incomplete         ? std::string("PREFLIGHT INCOMPLETE")
                       : report.findings.empty() ? std::string("PREFLIGHT: scanned segments clean")
                                                 : "PREFLIGHT: " + std::to_string(report.findings.size()) + " issue(s)";
    // During the setup step the hint replaces the preflight text altogether, while the confirm
    // notice below is appended in either step.
    if (printState.printSetupStep)
        text = "NEXT: click PLACE BOX, then click the canvas anchor";
    else
        text += std::string("  |  MAGENTA ") + (printState.showPreflightMarks ? "ON" : "OFF");
    if (printState.printOutputConfirm != 0) text += "  |  CONFIRM: CLICK OUTPUT AGAIN";
    return text;
}

// An incomplete scan counts as flagged even with no findings, which keeps the popup's status line
// magenta until a full scan comes back empty.
bool Print::preflightFlagged() const {
    return !printState.printPreflight.findings.empty() || printState.printPreflight.incomplete;
}

void Print::drawPrintBox() {
    if (!host.display || !host.gc || canvasState.versionStoreMode) return;
    ov::Aabb2 box;
    // While the anchor is being picked, the box under the pointer hides any box already placed. It
    // is computed in a local model, so previewing never alters printRegion.
    if (printState.printAnchorPicking) {
        ui::PrintRegionModel preview;
        if (!preview.placePrintableFromAnchor(printState.printAnchorPreview, printState.printSetup)) return;
        box = preview.bounds;
    } else if (printState.printRegion.present() && printState.printBoundaryPreview) {
        box = printState.printRegion.bounds;
    } else {
        return;
    }
    const Rect c = canvas.activeCanvas();
    // Opposite corners are converted, and the min and abs calls below turn them into a valid
    // rectangle whichever way the screen axes run. X takes unsigned sizes, so a negative
    // difference would become a huge one.
    const auto [x0, y0] = canvas.worldToScreen({box.minX, box.maxY});
    const auto [x1, y1] = canvas.worldToScreen({box.maxX, box.minY});
    const float s = paintState.metrics.scale;
    // This has to be a named object: a temporary would be destroyed at the end of the statement,
    // before anything is drawn.
    ov::linux_ui::SceneViewportClip clip({host.display, host.gc, nullptr, nullptr}, ov::linux_ui::workspaceOf(c));
    XSetForeground(host.display, host.gc, painter.rgbPixel(0xD28B55));
    // The floor of 1 matters because X treats width 0 as a special thin line. The 1L matches the
    // long that lround returns, as std::max needs both arguments of one type.
    const unsigned width = static_cast<unsigned>(std::max(1L, std::lround(2.0f * s)));
    XSetLineAttributes(host.display, host.gc, width, LineSolid, CapButt, JoinMiter);
    XDrawRectangle(host.display, paintState.drawTarget, host.gc, std::min(x0, x1), std::min(y0, y1),
                   static_cast<unsigned>(std::abs(x1 - x0)), static_cast<unsigned>(std::abs(y1 - y0)));
    // The corner handles scale with the interface but never go below 3 pixels. At scale 1 they are
    // 6 pixels wide and start 3 pixels before the corner, which centres them on it.
    const int handle = static_cast<int>(std::max(3L, std::lround(6.0f * s)));
    for (const auto& [hx, hy] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}})
        XFillRectangle(host.display, paintState.drawTarget, host.gc, hx - handle / 2, hy - handle / 2,
                       static_cast<unsigned>(handle), static_cast<unsigned>(handle));
    // The graphics context is shared with the other painters, so the wide line must not stay set
    // in it.
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
}

void Print::drawPreflightOverlay() {
    // The report has to be brought up to date before findings is bound and tested, or the marks
    // could show an earlier state.
    ensurePrintPreflight();
    const std::vector<ov::PlotPreflightFinding>& findings = printState.printPreflight.findings;
    if (findings.empty() || !host.display || !host.gc || !printState.printRegion.present()) return;
    const Rect c = canvas.activeCanvas();
    if (c.empty()) return;
    ov::linux_ui::SceneViewportClip clip({host.display, host.gc, nullptr, nullptr}, ov::linux_ui::workspaceOf(c));
    // The bitmap is created on the first paint that needs it and kept in printState for later
    // ones. If X returns none, the veil is skipped and the marks are still drawn.
    if (!printState.preflightStipple) {
        static const char kRows[8] = {0x10, 0x00, 0x01, 0x00, 0x04, 0x00, 0x20, 0x00};
        printState.preflightStipple = XCreateBitmapFromData(host.display, host.window, kRows, 8, 8);
    }
    if (printState.preflightStipple) {
        XSetStipple(host.display, host.gc, printState.preflightStipple);
        // FillStippled paints only where the bitmap has set bits, so the drawing stays visible
        // between the dots.
        XSetFillStyle(host.display, host.gc, FillStippled);
        XSetForeground(host.display, host.gc, painter.rgbPixel(0xA8A8A8));
        XFillRectangle(host.display, paintState.drawTarget, host.gc, c.x, c.y, static_cast<unsigned>(c.width),
                       static_cast<unsigned>(c.height));
        // Without the return to solid fill, the magenta lines and whatever is painted next with
        // this context would come out dotted as well.
        XSetFillStyle(host.display, host.gc, FillSolid);
    }
    const ov::Aabb2 view = canvas.interactionViewport().visible;
    const float s = paintState.metrics.scale;
    const unsigned width = static_cast<unsigned>(std::max(3L, std::lround(3.0f * s)));
    XSetForeground(host.display, host.gc, painter.rgbPixel(kMagenta));
    XSetLineAttributes(host.display, host.gc, width, LineSolid, CapRound, JoinRound);
    std::vector<XSegment> batch;
    // Segments are sent in groups, not one request each. The vector is cleared but keeps its
    // storage, so later groups need no new allocation.
    auto flush = [&] {
        if (!batch.empty())
            XDrawSegments(host.display, paintState.drawTarget, host.gc, batch.data(), static_cast<int>(batch.size()));
        batch.clear();
    };
    for (const ov::PlotPreflightFinding& f : findings) {
        ov::Vec2 a = f.from, b = f.to;
        // Clipping in model space comes before the conversion because XSegment holds shorts. An
        // end at pixel 100000 would wrap to -31072 and draw a line across the view.
        if (!clipSegment(a, b, view)) continue;
        const auto [ax, ay] = canvas.worldToScreen(a);
        const auto [bx, by] = canvas.worldToScreen(b);
        batch.push_back(
            XSegment{static_cast<short>(ax), static_cast<short>(ay), static_cast<short>(bx), static_cast<short>(by)});
        if (batch.size() == 512) flush();
    }
    // Sends the remainder below 512: 1200 visible findings go out as 512, 512 and 176.
    flush();
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
}

// Paints from the current print state and fills popupHits in the same pass, so what can be clicked
// is what was last drawn. A control moved or added here needs its rectangle stored as well.
void Print::drawPrintPopup() {
    PrintState::PopupHits& h = printState.popupHits;
    // Starting from empty rectangles matters because AUTO FIT, REPLACE BOX and PRINT CUPS are set
    // only after the setup step. Otherwise their places from an earlier paint would still take
    // clicks.
    h = PrintState::PopupHits{};
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const int W = std::min(L(760), host.windowWidth - L(24));
    const int H = std::min(L(655), host.windowHeight - L(24));
    // Too small to show: nothing on screen may be clicked.
    if (W < L(350) || H < L(435)) return;
    // Runs after the size test, so a window too small for the popup does not ask for a scan, and
    // before the status line reads the report.
    ensurePrintPreflight();
    const Rect P{(host.windowWidth - W) / 2, (host.windowHeight - H) / 2, W, H};
    h.popup = P;
    const bool step1 = printState.printSetupStep;
    const ui::PrintSetupModel& setup = printState.printSetup;
    const ov::linux_ui::cups::Settings& cups = printState.cupsSettings;

    painter.fill(P, paintState.panelPixel);
    painter.stroke(P, paintState.accentPixel);
    painter.text(P.x + L(20), P.y + L(29),
                 step1 ? "PRINT / STEP 1  |  Choose scale" : "PRINT / PLOT  |  Orvaline Native", paintState.textPixel,
                 false, true);
    painter.text(P.x + L(20), P.y + L(53),
                 step1 ? "Choose paper, orientation and 1:N BEFORE placing print box"
                       : "CUPS print queues  /  1:N sheet  /  printer presets",
                 paintState.mutedPixel, true);

    auto button = [&](const Rect& r, const std::string& label) {
        painter.drawControlSurface(r, paintState.controlPixel, false, false, 0);
        painter.textRect(r, label, paintState.textPixel, true, 1, 4.0f);
    };
    auto plainText = [&](const Rect& r, const std::string& text) {
        painter.textRect(r, text, paintState.textPixel, true, 0, 2.0f);
    };
    // Rows spread out when there is height and close up when there is not. Taking L(n) as n, H=655
    // gives 481/8=60, capped at 49. H=435 gives 32, so the last control ends at 333, just above
    // the status line at 341.
    const int rowH = std::min(L(49), std::max(L(31), (H - L(174)) / 8));
    auto rowTop = [&](int i) { return P.y + L(78) + i * rowH; };
    // The x and w given here are unscaled units measured from the popup's left edge; L applies the
    // scale once, so callers must not scale them again.
    auto at = [&](int i, double x, double w) { return Rect{P.x + L(x), rowTop(i), L(w), L(31)}; };
    // A stepper: "<", the value (a text field when one is given), ">".
    auto stepper = [&](int i, Rect& prev, Rect& next, Rect* field, const std::string& value, bool editing) {
        // Across the row, in unscaled units, "<" covers 144 to 181, the value 185 to 263 and ">"
        // 267 to 304. Extra controls in a stepper row start beyond 304.
        prev = at(i, 144, 37);
        next = at(i, 144 + 123, 37);
        const Rect valueArea = at(i, 144 + 41, 78);
        // A null field means the value can only be stepped: no frame is drawn and no click target
        // is recorded for it.
        if (field) {
            *field = valueArea;
            painter.fill(valueArea, paintState.windowPixel);
            painter.stroke(valueArea, editing ? paintState.accentPixel : painter.borderColor());
        }
        button(prev, "<");
        button(next, ">");
        painter.textRect(valueArea, value, paintState.textPixel, true, 1, 2.0f, editing);
    };
    static const char* const kLabels[8] = {"PAPER",   "SCALE",          "ORIENTATION", "PLOT STYLE",
                                           "PRINTER", "SIDES / COPIES", "MARGIN",      "PRESET"};
    for (int i = 0; i < 8; ++i)
        painter.text(P.x + L(20), rowTop(i) + L(21), kLabels[i], paintState.mutedPixel, true, true);

    // Only the paper and printable sizes are read from this result, so a default box is passed in
    // place of real drawing bounds.
    const ui::PrintSetupAnalysis a = ui::analyzePrintSetup(ov::Aabb2{}, setup);
    // The same cleaned denominator feeds the scale label and the printable model size, so the two
    // cannot disagree.
    const double n = ui::sanitizedPlotDenominator(setup.scaleDenominator);
    // 0. Paper.
    stepper(0, h.paperPrev, h.paperNext, nullptr, ui::paperLabel(setup.paper), false);
    plainText(at(0, 316, 160), std::to_string(std::llround(a.paperWidthMm)) + " x " +
                                   std::to_string(std::llround(a.paperHeightMm)) + " mm");
    // 1. Scale.
    const std::string scale = printState.printScaleEditing ? "1:" + printState.printScaleText + "_"
                              : setup.fixedScale           ? "1:" + sevenDigits(n)
                                                           : std::string("FIT");
    // Text being typed is shown raw with a trailing "_" as its caret, and it takes precedence over
    // both the fixed scale and FIT.
    stepper(1, h.scalePrev, h.scaleNext, &h.scaleField, scale, printState.printScaleEditing);
    if (!step1) {
        h.autoFit = at(1, 316, 115);
        button(h.autoFit, "AUTO FIT");
    }
    // 2. Orientation.
    h.orientation = at(2, 144, 145);
    button(h.orientation, setup.landscape ? "LANDSCAPE" : "PORTRAIT");
    // 3. Plot style.
    h.ctb = at(3, 144, 152);
    button(h.ctb, host.document.plotStylesEnabled ? "CTB ON / IMPORT" : "CTB OFF / IMPORT");
    h.newCtb = at(3, 306, 106);
    button(h.newCtb, "NEW CTB");
    // 4. Printer.
    const std::vector<std::string>& queues = printState.cupsDestinations.queues;
    // An index past the end of the choices gives an empty name, which below means the default
    // queue.
    const std::string chosen = printState.printQueueIndex < printState.printQueueChoices.size()
                                   ? printState.printQueueChoices[printState.printQueueIndex]
                                   : std::string();
    std::string printer;
    if (chosen.empty())
        printer = printState.cupsDestinations.defaultQueue.empty()
                      ? std::string("DEFAULT")
                      : "DEFAULT: " + printState.cupsDestinations.defaultQueue;
    else
        printer = chosen + (std::find(queues.begin(), queues.end(), chosen) == queues.end() ? " [OFFLINE]" : "");
    // A chosen queue that is absent from the current CUPS list keeps its name and gains
    // "[OFFLINE]", so the selection does not silently change to another printer.
    stepper(4, h.printerPrev, h.printerNext, nullptr, printer, false);
    h.refresh = at(4, 316, 106);
    button(h.refresh, "REFRESH");
    // 5. Sides and copies.
    static const char* const kSides[3] = {"SIMPLEX", "LONG EDGE", "SHORT EDGE"};
    h.sides = at(5, 144, 151);
    // The test guards the three-entry table: a larger value shows INVALID and does not read past
    // the end.
    button(h.sides, cups.sides <= 2 ? kSides[cups.sides] : "INVALID");
    h.copiesMinus = at(5, 307, 37);
    button(h.copiesMinus, "-");
    painter.textRect(at(5, 349, 61), std::to_string(cups.copies) + "x", paintState.textPixel, true, 1, 2.0f, true);
    h.copiesPlus = at(5, 415, 37);
    button(h.copiesPlus, "+");
    // 6. Margin.
    const std::string margin =
        printState.printMarginEditing ? printState.printMarginText + "_" : marginText(setup.marginMm);
    stepper(6, h.marginPrev, h.marginNext, &h.marginField, margin, printState.printMarginEditing);
    // Printable paper size times N gives the model extent that fits: 200 mm at 1:50 reads 10000.
    plainText(at(6, 316, 240), "PRINTABLE MODEL " + std::to_string(std::llround(a.printableWidthMm * n)) + " x " +
                                   std::to_string(std::llround(a.printableHeightMm * n)));
    // 7. Presets.
    const std::vector<std::string>& names = printState.printPresetNames;
    const std::string preset = printState.printPresetNameEditing            ? printState.printPresetNameText + "_"
                               : names.empty()                              ? std::string("(NO PRESETS)")
                               : printState.printPresetIndex < names.size() ? names[printState.printPresetIndex]
                                                                            : std::string();
    // The name being typed comes first, then the empty-list notice. An index beyond the list shows
    // a blank value.
    stepper(7, h.presetPrev, h.presetNext, &h.presetField, preset, printState.printPresetNameEditing);
    h.saveAs = at(7, 312, 92);
    button(h.saveAs, "SAVE AS");
    h.load = at(7, 409, 84);
    button(h.load, "LOAD");
    h.remove = at(7, 499, 94);
    // While the deletion is armed the same rectangle reads CONFIRM, so the click that deletes
    // lands where the first one did.
    button(h.remove, printState.printPresetDeleteArmed ? "CONFIRM" : "DELETE");

    // The preflight line: magenta while findings remain.
    h.statusLine = Rect{P.x + L(20), P.y + H - L(94), W - L(40), L(31)};
    // Read once, so that the border, text colour and emphasis always agree.
    const bool flagged = preflightFlagged();
    painter.fill(h.statusLine, paintState.windowPixel);
    painter.stroke(h.statusLine, flagged ? painter.rgbPixel(kMagenta) : painter.borderColor());
    painter.textRect(h.statusLine, preflightStatusText(), flagged ? painter.rgbPixel(kMagenta) : paintState.textPixel,
                     true, 0, 8.0f, flagged);

    // The bottom row.
    const int bottom = P.y + H - L(53);
    if (!step1) {
        h.replaceBox = Rect{P.x + L(20), bottom, L(125), L(31)};
        button(h.replaceBox, "REPLACE BOX");
    }
    h.cancel = Rect{P.x + L(157), bottom, L(89), L(31)};
    button(h.cancel, "CANCEL");
    // This rectangle serves two actions: PLACE BOX in the setup step and SAVE PDF afterwards.
    // Whoever handles a hit on savePdf has to look at printSetupStep too.
    h.savePdf = Rect{P.x + W - L(245), bottom, L(112), L(31)};
    button(h.savePdf, step1 ? "PLACE BOX" : "SAVE PDF");
    if (!step1) {
        h.printCups = Rect{P.x + W - L(121), bottom, L(102), L(31)};
        button(h.printCups, "PRINT CUPS");
    }
}
