#pragma once
// The print flow of the window: the print setup and the print box placed on the canvas from one anchor, the
// modal print popup over the drawing (paper, scale, orientation, plot style, printer, sides, copies, margin,
// named presets), the plot preflight with its magenta marks, and the two outputs, SAVE PDF and PRINT CUPS;
// plus the plot words of the shell.

#include <cstdint>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/print/ctb_editor.h"
#include "app/print/cups.h"
#include "app/print/print_presets.h"
#include "app/print/print_setup.h"
#include "core/geometry/types.h"
#include "export/plot/plot_preflight.h"

namespace ov {
struct PlotSettings;
}

namespace ov::app {

struct PrintState {
    ov::ui_common::PrintSetupModel printSetup;
    // Taken when the flow starts; put back when step 1 or the anchor pick is cancelled.
    ov::ui_common::PrintSetupModel printSetupSnapshot;
    ov::ui_common::PrintRegionModel printRegion;
    bool printAnchorPicking = false;  // the next left click on the canvas places the box
    bool printPopupOpen = false;      // shown, and it takes the mouse and the keyboard
    bool printSetupStep = false;      // step 1: the setup before a box exists
    bool printBoundaryPreview = true;
    ov::Vec2 printAnchorPreview{0.0, 0.0};
    bool printScaleEditing = false;
    std::string printScaleText;  // at most 24 characters
    bool printMarginEditing = false;
    std::string printMarginText;  // at most 12 characters
    bool printPresetNameEditing = false;
    std::string printPresetNameText;  // at most 96 bytes

    ov::linux_ui::cups::Settings cupsSettings;
    ov::linux_ui::cups::Destinations cupsDestinations;
    std::vector<std::string> printQueueChoices{std::string()};  // entry 0: the CUPS default queue
    std::size_t printQueueIndex = 0;
    std::vector<std::string> printPresetNames;
    std::size_t printPresetIndex = 0;
    bool printPresetDeleteArmed = false;

    // The preflight of the box and what it was computed for (a denominator of -1: to be run again).
    ov::PlotPreflightReport printPreflight;
    struct PreflightKey {
        double denominator = -1.0;
        std::uint64_t geometryRevision = 0;
        bool plotStyles = false;
    } printPreflightKey;
    int printOutputConfirm = 0;  // 1 SAVE PDF, 2 PRINT CUPS armed despite findings
    bool showPreflightMarks = true;

    // The popup's controls as last painted; empty rectangles are not there.
    struct PopupHits {
        Rect popup;
        Rect paperPrev, paperNext, scalePrev, scaleNext, scaleField, autoFit, orientation, ctb, newCtb;
        Rect printerPrev, printerNext, refresh, sides, copiesMinus, copiesPlus;
        Rect marginPrev, marginNext, marginField, presetPrev, presetNext, presetField, saveAs, load, remove;
        Rect statusLine, replaceBox, cancel, savePdf, printCups;
    } popupHits;
    Pixmap preflightStipple = 0;  // made once on the window's display
};

// The print flow over the host, the parts below and its own state; the shell owns them all and hands it the
// plot replies of the command road and the PDF page set-up of the file flows.
class Print {
public:
    Print(Host& host, Painter& painter, Canvas& canvas, Flows& flows, Commands& commands, CtbEditor& ctbEditor,
          PrintState& printState)
        : host(host),
          painter(painter),
          paintState(painter.paintState),
          canvas(canvas),
          canvasState(canvas.state()),
          flows(flows),
          commands(commands),
          ctbEditor(ctbEditor),
          printState(printState) {
        registerWords();
        registerSurfaces();
    }
    Print(const Print&) = delete;
    Print& operator=(const Print&) = delete;

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Canvas& canvas;
    const CanvasState& canvasState;
    Flows& flows;
    Commands& commands;
    // The plot-style editor, which the CTB words open.
    CtbEditor& ctbEditor;
    // The part's state as the parts above read it; they change it through the part's methods.
    const PrintState& state() const { return printState; }

private:
    PrintState& printState;

public:
    std::string plotStatusText() const;
    // The word table's rows of the print part: the plot words and the print setup words below.
    void registerWords();
    // The print part's surfaces of the window (print_surfaces.cpp): the print popup and the print box's
    // placement.
    void registerSurfaces();
    // PRINT, PLOT, PLOTAUTOREDUCE, PLOTBOUNDARY, PLOTSTATUS; false when the word is not one.
    bool plotWord(const std::string& word, const std::vector<std::string>& args,
                  const std::vector<std::string>& upperArgs);
    // The print setup words of the command line (PLOTPAPER, PLOTORIENTATION, PLOTFIT, PLOTSCALE, PLOTMARGIN,
    // PLOTDEVICES, PLOTDEVICE, PLOTDUPLEX, PLOTCOPIES, PLOTSETUP, PLOTPRESET), given the line as typed; false
    // when the line is not one.
    bool printSetupWord(const std::string& typed);

    // The flow: step 1 (setup before a box), the anchor pick, the popup over a placed box.
    void startPrintBoundary();
    void beginPrintAnchorSelection();
    // A left press while the anchor is picked; motion over the canvas moves the preview box.
    void anchorPress(int x, int y);
    void anchorMotion(int x, int y);
    // A key while the popup is open or the anchor is picked; false when the key is not the flow's.
    bool keyPress(std::uint64_t sym, const std::string& text, bool control, bool shift, bool alt);
    void handlePrintPopupMouse(int x, int y);
    // True when nothing was being edited or the value was taken; false after a refusal (the field stays open).
    bool commitPrintScale();
    bool commitPrintMargin();
    // After a setup change: a present box is placed again from its anchor; the confirmation and the
    // preflight key reset.
    void syncPrintSheet();
    // Before the active drawing changes: the box belongs to the drawing it was placed on, so the flow ends
    // (a setup not yet confirmed is put back, as Escape does).
    void transitionStep();

    // The queue list from a fresh discovery; the preset names from the file, `name` selected.
    void refreshPrintDestinations();
    void refreshPrintPresets(std::string name);
    void applyPrintPreset(const ov::ui_common::print_presets::Preset& preset);
    void savePrintPresetEntry();

    // The preflight of the present box, recomputed only when the scale, the drawing or the plot-style
    // switch changed.
    void ensurePrintPreflight();
    // The two outputs.
    void savePdfOutput();
    void printCupsOutput();
    // The page set-up of a PDF that a file action writes: plotOutput, the print setup with its placed
    // boundary (false with the reason when none is placed); else a fitted A4 sheet.
    bool filePlotSettings(bool plotOutput, ov::PlotSettings& settings, std::string& error) const;

    // Painters: the print box on the canvas, the magenta marks, the popup.
    void drawPrintBox();
    void drawPreflightOverlay();
    void drawPrintPopup();
    // The popup's status line text and whether it shows in magenta.
    std::string preflightStatusText() const;
    bool preflightFlagged() const;

private:
    // PLOTPRESET [LIST | SAVE name | LOAD name | DELETE name] against the presets file.
    void plotPresetWord(const std::string& typed);
    // The print setup and the job settings in force, as a preset holds them.
    ov::ui_common::print_presets::Preset currentPreset() const;
    void resetOutput(bool setupChanged);
    void closeFields();
    void endFlow(bool restoreSnapshot);
    // The denominator the preflight and the printable model use.
    double preflightDenominator() const;
};

}  // namespace ov::app
