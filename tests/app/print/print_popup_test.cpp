// The print flow in a real window, with lpstat and lp stood in for by scripts on PATH: step 1 and its
// snapshot, the anchor pick, the popup's controls and text fields, presets through the popup, the preflight's
// marks and confirmations, and the PRINT CUPS output with its refusals.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app_fixture.h"
#include "chrome/window_text.h"
#include "pixel_probe.h"
#include "test_support/env_override.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using ov::app::PrintState;
constexpr const char* kStep1 = "PRINT / STEP 1: choose paper, orientation and fixed 1:N scale, then PLACE BOX";

// Whether some pixel of the rectangle is (close to) magenta.
bool holdsMagenta(App& app, const Rect& r) {
    for (const std::uint32_t c : grab(app, r).rgb)
        if ((c >> 16) > 0xE0 && ((c >> 8) & 0xFF) < 0x40 && (c & 0xFF) > 0xE0) return true;
    return false;
}

class PrintPopup : public AppOnXvfb {
protected:
    void SetUp() override {
        // lpstat answers from files of the stub folder; lp records its arguments and a copy of the PDF.
        tool("lpstat", "if [ \"$1\" = -e ]; then cat \"$D/listing\"; exit 0; fi\ncat \"$D/default\"");
        tool("lp",
             "printf '%s ' \"$@\" > \"$D/lp-args\"\nfor a; do last=$a; done\ncp \"$last\" \"$D/spooled.pdf\"\n"
             "cat \"$D/lp-out\" 2>/dev/null\nexit $(cat \"$D/lp-code\" 2>/dev/null || echo 0)");
        std::ofstream(stubs.path() / "listing") << "Office_1\nlab\n";
        std::ofstream(stubs.path() / "default") << "system default destination: lab\n";
        AppOnXvfb::SetUp();
        // One drawing millimetre a hundredth of a pixel: the A3 box at 1:100 is 400 by 277 pixels.
        app->canvasState.zoom = 0.01;
        app->canvasState.viewCenter = {20000.0, 10000.0};
        app->canvasState.splitMode = ov::ui_common::MultiViewMode::Single;
        app->draw(false);
    }
    void tool(const std::string& name, const std::string& body) {
        const fs::path p = stubs.path() / name;
        std::ofstream(p) << "#!/bin/sh\nD='" << stubs.path().string() << "'\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    const PrintState::PopupHits& hits() { return app->printState.popupHits; }
    void click(const Rect& r) {
        ASSERT_FALSE(r.empty());
        button(ButtonPress, Button1, r.x + r.width / 2, r.y + r.height / 2);
        button(ButtonRelease, Button1, r.x + r.width / 2, r.y + r.height / 2);
    }
    void type(const std::string& text) {
        for (const char c : text) c == ':' ? press(XK_colon, ShiftMask) : press(static_cast<KeySym>(c));
    }
    // Ctrl+P, PLACE BOX and a click at the canvas pixel (x, y).
    void placeBoxAt(int x, int y) {
        press('p', ControlMask);
        ASSERT_TRUE(app->printState.printSetupStep);
        click(hits().savePdf);
        ASSERT_TRUE(app->printState.printAnchorPicking);
        button(ButtonPress, Button1, x, y);
        button(ButtonRelease, Button1, x, y);
        ASSERT_TRUE(app->printState.printPopupOpen);
        ASSERT_TRUE(app->printState.printRegion.present());
    }
    // A point left of the popup near the canvas's bottom.
    std::pair<int, int> anchorPixel() const {
        const Rect c = app->layout().canvas;
        return {c.x + 40, c.bottom() - 30};
    }

    ov::testing::TempDir stubs{"orv-print-stubs"};
    ov::testing::EnvOverride path{"PATH", stubs.path().string() + ":" + std::string(std::getenv("PATH"))};
};

TEST_F(PrintPopup, StepOneKeepsASnapshotAndThePickCyclesThePaper) {
    PrintState& s = app->printState;
    s.printSetup.scaleDenominator = 250;  // auto fit, A3 landscape
    press('p', ControlMask);
    EXPECT_EQ(app->statusText, kStep1);
    EXPECT_TRUE(s.printPopupOpen && s.printSetupStep);
    EXPECT_TRUE(s.printSetup.fixedScale);
    EXPECT_FALSE(s.printSetupSnapshot.fixedScale);
    EXPECT_EQ(s.printQueueChoices, (std::vector<std::string>{"", "Office_1", "lab"}));
    EXPECT_EQ(s.cupsDestinations.defaultQueue, "lab");
    // Step 1 has no REPLACE BOX, AUTO FIT or PRINT CUPS; its output button reads PLACE BOX.
    EXPECT_TRUE(hits().replaceBox.empty());
    EXPECT_TRUE(hits().autoFit.empty());
    EXPECT_TRUE(hits().printCups.empty());
    EXPECT_TRUE(reads(readInside(*app, hits().savePdf), "PLACE BOX")) << readInside(*app, hits().savePdf);
    EXPECT_EQ(app->print.preflightStatusText(), "NEXT: click PLACE BOX, then click the canvas anchor");
    // The canvas and the chrome take nothing while it is open.
    EXPECT_TRUE(app->surfaces.modalOpen());
    typeText("line");
    EXPECT_EQ(app->commandLineState.commandText, "");
    // Escape restores the setup taken at the start.
    click(hits().paperNext);
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A4);
    press(XK_Escape);
    EXPECT_EQ(app->statusText, "Print cancelled");
    EXPECT_FALSE(s.printPopupOpen);
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A3);
    EXPECT_FALSE(s.printSetup.fixedScale);

    // Return in step 1 starts the pick; its status tells the box's size.
    press('p', ControlMask);
    click(hits().paperNext);
    press(XK_Return);
    EXPECT_TRUE(s.printAnchorPicking);
    EXPECT_FALSE(s.printPopupOpen);
    EXPECT_EQ(app->statusText,
              "PRINT: click anchor for printable area A4 (1:250) = 69250 x 47500 model mm / Shift+P next / "
              "Ctrl+Shift+P previous");
    press('P');  // A4 -> A3
    EXPECT_EQ(app->statusText, "PRINT preset: A3 / placement 1:250");
    press('P');
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A2);
    press('P', ControlMask);
    press('P', ControlMask);  // A3 -> A4, cyclically
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A4);
    // Motion over the canvas moves the preview box; outside it a click is refused.
    const auto [ax, ay] = anchorPixel();
    app->lastPointerX = ax;
    app->lastPointerY = ay;
    app->input.onMotion();
    EXPECT_NEAR(s.printAnchorPreview.x, app->canvas.screenToWorld(ax, ay).x, 1e-6);
    button(ButtonPress, Button1, 5, app->layout().topDock.y + 5);
    EXPECT_EQ(app->statusText, "Place print anchor inside CAD canvas");
    EXPECT_TRUE(s.printAnchorPicking);
    press(XK_Escape);
    EXPECT_EQ(app->statusText, "Print placement cancelled; settings restored");
    EXPECT_FALSE(s.printAnchorPicking);
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A3);
    EXPECT_EQ(s.printSetup.scaleDenominator, 250);
    EXPECT_FALSE(s.printRegion.placed);
}

TEST_F(PrintPopup, TheBoxIsPlacedPaintedAndFollowsTheSetup) {
    PrintState& s = app->printState;
    const auto [ax, ay] = anchorPixel();
    placeBoxAt(ax, ay);
    EXPECT_EQ(app->statusText, "Print box placed. Adjust settings in Orvaline Print.");
    EXPECT_FALSE(s.printSetupStep);
    const ov::Vec2 anchor = app->canvas.screenToWorld(ax, ay);
    EXPECT_EQ(s.printRegion.bounds.minX, anchor.x);
    EXPECT_DOUBLE_EQ(s.printRegion.bounds.maxX, anchor.x + 40000);
    EXPECT_FALSE(hits().printCups.empty());
    EXPECT_FALSE(hits().replaceBox.empty());
    // The box's left side rises from the anchor in the box colour.
    bool orange = false;
    for (int dx = -1; dx <= 1; ++dx) orange = orange || probe(*app, ax + dx, ay - 40) == 0xD28B55;
    EXPECT_TRUE(orange);
    EXPECT_TRUE(reads(readInside(*app, hits().printCups), "PRINT CUPS"));

    // Steppers change the setup and place the box again from its anchor.
    click(hits().paperNext);
    EXPECT_DOUBLE_EQ(s.printRegion.bounds.maxX - anchor.x, 27700);  // A4 landscape, 10 mm
    click(hits().paperPrev);
    click(hits().paperPrev);
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A2);
    click(hits().scaleNext);
    EXPECT_EQ(s.printSetup.scaleDenominator, 200);
    click(hits().orientation);
    EXPECT_FALSE(s.printSetup.landscape);
    EXPECT_DOUBLE_EQ(s.printRegion.bounds.maxX - anchor.x, 400 * 200);
    click(hits().autoFit);
    EXPECT_FALSE(s.printSetup.fixedScale);
    // The scale field takes digits, ':' and '.'; Return commits.
    click(hits().scaleField);
    EXPECT_EQ(app->statusText, "Type 1:N scale, Enter to apply");
    type("1:2x50");
    EXPECT_EQ(s.printScaleText, "1:250");
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Print sheet resized: paper mm x 1:250.000000");
    EXPECT_TRUE(s.printSetup.fixedScale);
    EXPECT_FALSE(s.printScaleEditing);
    EXPECT_DOUBLE_EQ(s.printRegion.bounds.maxX - anchor.x, 400 * 250);
    // A refused scale keeps the field open and blocks the next click.
    click(hits().scaleField);
    type("1:");
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Invalid 1:N scale. Enter 100 or 1:100, then Enter.");
    EXPECT_TRUE(s.printScaleEditing);
    click(hits().paperNext);
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A2);
    press(XK_Escape);
    EXPECT_FALSE(s.printScaleEditing);
    EXPECT_TRUE(s.printPopupOpen);
    // With the margin field open, a click on PAPER ">" commits the margin first.
    click(hits().marginField);
    EXPECT_EQ(app->statusText, "Type margin in mm; Enter to apply");
    type("5a");
    click(hits().paperNext);
    EXPECT_EQ(s.printSetup.marginMm, 5);
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A3);
    EXPECT_DOUBLE_EQ(s.printRegion.bounds.maxX - anchor.x, 287 * 250);  // A3 portrait, 5 mm
    // Margins beyond 0..100 are refused; the steppers stop there.
    click(hits().marginField);
    type("150");
    click(hits().paperNext);
    EXPECT_EQ(app->statusText, "Invalid print margin (0..100mm and inside paper)");
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A3);
    click(hits().marginField);  // restarts it empty
    EXPECT_EQ(s.printMarginText, "");
    press(XK_BackSpace);
    type("99.5");
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Print margin: 99.500000 mm");
    click(hits().marginNext);
    click(hits().marginNext);
    EXPECT_EQ(s.printSetup.marginMm, 100);
    // Copies and sides.
    click(hits().copiesMinus);
    EXPECT_EQ(s.cupsSettings.copies, 1u);
    for (int i = 0; i < 2; ++i) click(hits().copiesPlus);
    EXPECT_EQ(s.cupsSettings.copies, 3u);
    s.cupsSettings.copies = 999;
    click(hits().copiesPlus);
    EXPECT_EQ(s.cupsSettings.copies, 999u);
    click(hits().sides);
    EXPECT_EQ(s.cupsSettings.sides, 1u);
    click(hits().sides);
    click(hits().sides);
    EXPECT_EQ(s.cupsSettings.sides, 0u);
    // The printer stepper stops at both ends; a chosen queue that went away stays, shown as offline.
    click(hits().printerPrev);
    EXPECT_EQ(s.printQueueIndex, 0u);
    for (int i = 0; i < 3; ++i) click(hits().printerNext);
    EXPECT_EQ(s.cupsSettings.queue, "lab");
    std::ofstream(stubs.path() / "listing") << "Office_1\n";
    click(hits().refresh);
    EXPECT_EQ(app->statusText, "CUPS queues refreshed");
    EXPECT_EQ(s.printQueueChoices, (std::vector<std::string>{"", "Office_1", "lab"}));
    EXPECT_EQ(s.printQueueIndex, 2u);
    EXPECT_TRUE(std::find(s.cupsDestinations.queues.begin(), s.cupsDestinations.queues.end(), "lab") ==
                s.cupsDestinations.queues.end());
    // CANCEL drops a typed margin, closes the popup and removes the box.
    click(hits().marginField);
    type("7");
    click(hits().cancel);
    EXPECT_FALSE(s.printPopupOpen);
    EXPECT_FALSE(s.printRegion.placed);
    EXPECT_EQ(s.printSetup.marginMm, 100);
    EXPECT_EQ(s.printMarginText, "");
    // A window too small for it shows no popup, and nothing of it can be clicked.
    press('p', ControlMask);
    app->windowWidth = 340;
    app->draw(true);
    EXPECT_TRUE(hits().popup.empty());
    EXPECT_TRUE(hits().savePdf.empty());
}

TEST_F(PrintPopup, PresetsAreSavedLoadedAndDeleted) {
    PrintState& s = app->printState;
    const auto [ax, ay] = anchorPixel();
    placeBoxAt(ax, ay);
    EXPECT_TRUE(s.printPresetNames.empty());
    click(hits().load);
    EXPECT_EQ(app->statusText, "No print preset available");
    click(hits().remove);
    EXPECT_EQ(app->statusText, "No preset to delete");
    // SAVE AS opens the name field; '/' never gets in; Return saves.
    click(hits().saveAs);
    EXPECT_TRUE(s.printPresetNameEditing);
    EXPECT_EQ(app->statusText, "Enter preset name, then Enter to save (same name overwrites)");
    type("Plot/A3");
    EXPECT_EQ(s.printPresetNameText, "PlotA3");
    press(XK_BackSpace);
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Saved printer preset: PlotA");
    EXPECT_FALSE(s.printPresetNameEditing);
    EXPECT_EQ(s.printPresetNames, (std::vector<std::string>{"PlotA"}));
    EXPECT_EQ(ov::testing::readWhole(config.path() / "orvaline" / "print_presets.tsv"),
              "ORVALINE_PRINT_PRESETS_V2\n506C6F7441\t\t3 1 1 100 10 0 1\n");
    // An empty name stays in its field.
    click(hits().presetField);
    EXPECT_EQ(s.printPresetNameText, "PlotA");
    for (int i = 0; i < 5; ++i) press(XK_BackSpace);
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Preset name must be 1..96 bytes without '/' or '\\'");
    EXPECT_TRUE(s.printPresetNameEditing);
    // SAVE AS while typing puts the selected name back; a click elsewhere ends the field.
    type("other");
    click(hits().saveAs);
    EXPECT_EQ(s.printPresetNameText, "PlotA");
    click(hits().copiesPlus);
    EXPECT_FALSE(s.printPresetNameEditing);
    EXPECT_EQ(s.printPresetNameText, "");
    // LOAD brings back every field.
    click(hits().paperNext);
    click(hits().printerNext);
    EXPECT_EQ(s.cupsSettings.copies, 2u);
    s.printOutputConfirm = 1;
    click(hits().load);
    EXPECT_EQ(app->statusText, "Print preset loaded: PlotA");
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A3);
    EXPECT_EQ(s.cupsSettings.copies, 1u);
    EXPECT_EQ(s.cupsSettings.queue, "");
    EXPECT_EQ(s.printOutputConfirm, 0);
    EXPECT_DOUBLE_EQ(s.printRegion.bounds.maxX - s.printRegion.anchor.x, 40000);
    // A preset removed behind the popup's back.
    ASSERT_TRUE(ov::ui_common::print_presets::saveOne(ov::ui_common::print_presets::defaultPath(), "Z",
                                                      ov::ui_common::print_presets::Preset{}, nullptr));
    app->print.refreshPrintPresets("Z");
    EXPECT_EQ(s.printPresetIndex, 1u);
    ASSERT_TRUE(ov::ui_common::print_presets::removeOne(ov::ui_common::print_presets::defaultPath(), "Z", nullptr));
    click(hits().load);
    EXPECT_EQ(app->statusText, "Print preset disappeared: Z");
    EXPECT_EQ(s.printPresetNames, (std::vector<std::string>{"PlotA"}));
    // DELETE asks for a second click; any other click disarms it.
    click(hits().remove);
    EXPECT_EQ(app->statusText, "Click DELETE again to remove selected preset");
    EXPECT_TRUE(s.printPresetDeleteArmed);
    click(hits().presetNext);
    EXPECT_FALSE(s.printPresetDeleteArmed);
    click(hits().remove);
    click(hits().remove);
    EXPECT_EQ(app->statusText, "Deleted print preset: PlotA");
    EXPECT_TRUE(s.printPresetNames.empty());
    // A damaged file is reported and leaves the list as it was.
    std::ofstream(ov::ui_common::print_presets::defaultPath()) << "garbage\n";
    s.printPresetNames = {"kept"};
    app->print.refreshPrintPresets("");
    EXPECT_EQ(app->statusText, "Print presets: Unknown print preset format");
    EXPECT_EQ(s.printPresetNames, (std::vector<std::string>{"kept"}));
}

TEST_F(PrintPopup, PreflightMarksAndPrintingThroughLp) {
    PrintState& s = app->printState;
    // A 0.25 mm pen on a wall layer is below the section rule: one finding, left of the popup.
    app->document.plotStyles.at(1).lineweightMm = 0.25;
    const std::uint32_t walls = *app->document.layers.create("Walls-Ext");
    ov::EntityStyle style;
    style.layer = walls;
    style.color = ov::PlotStyleTable::aciRgb(1);
    style.flags = ov::style_flags::kLinetypeByLayer;
    const auto [ax, ay] = anchorPixel();
    const ov::Vec2 a = app->canvas.screenToWorld(ax + 10, ay - 100);
    const ov::Vec2 b = app->canvas.screenToWorld(ax + 60, ay - 100);
    app->document.geometry.addLine(a, b, style);
    placeBoxAt(ax, ay);
    ASSERT_EQ(s.printPreflight.findings.size(), 1u);
    EXPECT_EQ(app->print.preflightStatusText(), "PREFLIGHT: 1 issue(s)  |  MAGENTA ON");
    EXPECT_TRUE(app->print.preflightFlagged());
    EXPECT_EQ(probe(*app, ax + 35, ay - 100), 0xFF00FFu);
    EXPECT_TRUE(holdsMagenta(*app, Rect{hits().statusLine.x - 1, hits().statusLine.y + 8, 3, 8}));  // the frame
    // Each output asks for a second click on its own button.
    click(hits().savePdf);
    EXPECT_EQ(app->statusText, "Preflight warning: review magenta marks; click SAVE PDF again");
    EXPECT_EQ(app->print.preflightStatusText(), "PREFLIGHT: 1 issue(s)  |  MAGENTA ON  |  CONFIRM: CLICK OUTPUT AGAIN");
    click(hits().printCups);
    EXPECT_EQ(app->statusText, "Preflight warning: review magenta marks; click PRINT again");
    EXPECT_EQ(s.printOutputConfirm, 2);
    click(hits().copiesPlus);  // a change asks again
    EXPECT_EQ(s.printOutputConfirm, 0);
    click(hits().printCups);
    EXPECT_EQ(s.printOutputConfirm, 2);
    // Editing the drawing runs the check again at the next paint and drops the confirmation.
    app->document.geometry.addLine({-1e6, -1e6}, {-1e6 + 1, -1e6}, ov::EntityStyle{});
    app->draw(true);
    EXPECT_EQ(s.printOutputConfirm, 0);
    // The status line switches the marks.
    click(hits().statusLine);
    EXPECT_FALSE(s.showPreflightMarks);
    EXPECT_NE(probe(*app, ax + 35, ay - 100), 0xFF00FFu);
    click(hits().statusLine);

    // Refusals come before any PDF is written.
    auto printTwice = [&] {
        click(hits().printCups);
        if (s.printPopupOpen && s.printOutputConfirm == 2) click(hits().printCups);
    };
    s.cupsSettings.queue = "Gone";
    printTwice();
    EXPECT_EQ(app->statusText, "Selected CUPS printer is disconnected: Gone");
    s.cupsSettings.queue = "bad queue";
    printTwice();
    EXPECT_EQ(app->statusText, "Invalid print queue, sides or copies");
    s.cupsSettings.queue.clear();
    std::ofstream(stubs.path() / "default") << "no system default destination\n";
    printTwice();
    EXPECT_EQ(app->statusText, "CUPS has no default printer; choose a queue");
    std::ofstream(stubs.path() / "default") << "system default destination: lab\n";
    std::ofstream(stubs.path() / "listing") << "";
    printTwice();
    EXPECT_EQ(app->statusText, "No CUPS printer queues found");
    std::ofstream(stubs.path() / "listing") << "Office_1\nlab\n";
    EXPECT_FALSE(fs::exists(stubs.path() / "lp-args"));
    // lp's own failure, with and without words.
    std::ofstream(stubs.path() / "lp-code") << "1";
    std::ofstream(stubs.path() / "lp-out") << "lp: The printer or class does not exist.\n";
    printTwice();
    EXPECT_EQ(app->statusText, "Print failed: lp: The printer or class does not exist.");
    EXPECT_TRUE(s.printPopupOpen);
    fs::remove(stubs.path() / "lp-out");
    printTwice();
    EXPECT_EQ(app->statusText, "Print failed: CUPS lp failed (queue or driver settings)");
    // Success: the default queue's job, the popup closed, the box kept, the spool file gone.
    fs::remove(stubs.path() / "lp-code");
    click(hits().copiesPlus);
    click(hits().sides);
    printTwice();
    EXPECT_EQ(app->statusText, "CUPS accepted print job for lab");
    EXPECT_FALSE(s.printPopupOpen);
    EXPECT_TRUE(s.printRegion.present());
    const std::string args = ov::testing::readWhole(stubs.path() / "lp-args");
    EXPECT_EQ(args.rfind("-n 3 -o media=iso_a3_297x420mm -o print-scaling=none -o sides=two-sided-long-edge -- "
                         "/tmp/orvaline-plot-",
                         0),
              0u)
        << args;
    EXPECT_EQ(ov::testing::readWhole(stubs.path() / "spooled.pdf").rfind("%PDF-", 0), 0u);
    const std::string spool = args.substr(args.find("/tmp/"), args.find(".pdf") + 4 - args.find("/tmp/"));
    EXPECT_FALSE(fs::exists(spool)) << spool;

    // SAVE PDF asks the file dialog for the plot-PDF file.
    press('p', ControlMask);
    click(hits().savePdf);
    button(ButtonPress, Button1, ax, ay);
    click(hits().savePdf);
    click(hits().savePdf);
    EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
    EXPECT_EQ(app->flowsState.fileChooser.action, ov::linux_ui::PendingFileAction::PlotPdf);
    EXPECT_FALSE(s.printPopupOpen);
    EXPECT_TRUE(s.printRegion.present());
    settleFileDialog();
}

// The print setup typed in the command line is the one the popup and the printed job use.
TEST_F(PrintPopup, TheSetupWordsOfTheCommandLineDriveTheJob) {
    PrintState& s = app->printState;
    const std::vector<std::pair<std::string, std::string>> words{
        {"PLOTSETUP",
         "PLOTSETUP: PLOTPAPER / PLOTORIENTATION / PLOTSCALE / PLOTMARGIN / PLOTDEVICES / PLOTDEVICE / PLOTDUPLEX / "
         "PLOTCOPIES"},
        {"plotpaper a2", "Plot paper: A2"},
        {"PLOTPAPER A5", "Usage: PLOTPAPER A0/A1/A2/A3/A4"},
        {"PLOTPAPER A22", "Usage: PLOTPAPER A0/A1/A2/A3/A4"},
        {"PLOTORIENTATION PORTRAIT", "Plot orientation updated"},
        {"PLOTFIT ON", "Plot fit mode updated"},
        {"PLOTSCALE", "PLOTSCALE denominator (example: PLOTSCALE 100 or PLOTSCALE 1:100)"},
        {"PLOTSCALE 1:x", "Usage: PLOTSCALE 100 or PLOTSCALE 1:100"},
        {"PLOTSCALE 0", "Usage: PLOTSCALE 100 or PLOTSCALE 1:100"},
        {"PLOTSCALE 1:50", "Plot fixed scale: 1:50.000000"},
        {"PLOTMARGIN 12.5", "Print margin: 12.500000 mm"},
        {"PLOTMARGIN 101", "PLOTMARGIN <millimetres 0..100>"},
        {"PLOTMARGIN 5mm", "PLOTMARGIN <millimetres 0..100>"},
        {"PLOTMARGIN NAN", "PLOTMARGIN <millimetres 0..100>"},
        {"PLOTCOPIES 0", "PLOTCOPIES 1..999"},
        {"PLOTCOPIES 1000", "PLOTCOPIES 1..999"},
        {"PLOTCOPIES 2.5", "PLOTCOPIES 1..999"},
        {"PLOTCOPIES 3", "Print copies: 3"},
        {"PLOTDUPLEX LONG", "Duplex: LONG EDGE"},
        {"plotduplex short", "Duplex: SHORT EDGE"},
        {"PLOTDEVICES", "CUPS queues: Office_1 lab"},
        {"PLOTDEVICE bad/queue", "Invalid CUPS queue name"},
        {"PLOTDEVICE", "Print device: system default"},
        {"plotdevice Office_1", "Print device: Office_1"},
        // Two blanks make no word: the runtime gets the line.
        {"PLOTDUPLEX  SIMPLEX", "Unknown command: PLOTDUPLEX"},
    };
    const auto typeAll = [this](const std::vector<std::pair<std::string, std::string>>& lines) {
        for (const auto& [line, status] : lines) {
            SCOPED_TRACE(line);
            submit(line);
            EXPECT_EQ(app->statusText, status);
            EXPECT_EQ(app->commandLineState.commandText, "");
        }
    };
    typeAll(words);
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A2);
    EXPECT_FALSE(s.printSetup.landscape);
    EXPECT_TRUE(s.printSetup.fixedScale);  // PLOTSCALE sets a fixed scale after PLOTFIT ON
    EXPECT_EQ(s.printSetup.scaleDenominator, 50.0);
    EXPECT_EQ(s.printSetup.marginMm, 12.5);
    EXPECT_EQ(s.cupsSettings.copies, 3u);
    EXPECT_EQ(s.cupsSettings.sides, 2u);
    EXPECT_EQ(s.cupsSettings.queue, "Office_1");

    // Named presets: saved from the setup in force, listed, loaded back over a change.
    typeAll({{"PLOTPRESET", "PLOTPRESET (0): "},
             {"PLOTPRESET SAVE \"Site A2\"", "Print preset saved: Site A2"},
             {"PLOTPRESET SAVE a/b", "Print preset error: Invalid print preset"},
             {"PLOTPAPER A4", "Plot paper: A4"},
             {"PLOTFIT ON", "Plot fit mode updated"},
             {"plotpresets", "PLOTPRESET (1): Site A2  "},
             {"PLOTPRESET LOAD nowhere", "Print preset not found: nowhere"},
             {"PLOTPRESET LOAD \"Site A2\"", "Print preset loaded: Site A2"},
             {"PLOTPRESET RENAME x", "PLOTPRESET SAVE/LOAD/DELETE <name> | LIST"},
             {"PLOTPRESET LIST more", "PLOTPRESET SAVE/LOAD/DELETE <name> | LIST"}});
    EXPECT_EQ(s.printSetup.paper, ov::ui_common::PrintPaperSize::A2);
    EXPECT_TRUE(s.printSetup.fixedScale);

    // The job: the typed paper, orientation, copies, sides and queue reach lp.
    const auto [ax, ay] = anchorPixel();
    placeBoxAt(ax, ay);
    EXPECT_EQ(s.printSetup.scaleDenominator, 50.0);
    click(hits().printCups);
    if (s.printPopupOpen && s.printOutputConfirm == 2) click(hits().printCups);
    EXPECT_EQ(app->statusText, "CUPS accepted print job for Office_1");
    const std::string args = ov::testing::readWhole(stubs.path() / "lp-args");
    EXPECT_EQ(args.rfind("-d Office_1 -n 3 -o media=iso_a2_420x594mm -o print-scaling=none "
                         "-o sides=two-sided-short-edge -- /tmp/orvaline-plot-",
                         0),
              0u)
        << args;

    typeAll({{"PLOTPRESET DELETE \"Site A2\"", "Print preset removed: Site A2"}, {"PLOTPRESET", "PLOTPRESET (0): "}});
    // A presets file that breaks the rules is reported, not read.
    std::ofstream(ov::ui_common::print_presets::defaultPath()) << "NOT A PRESETS FILE\n";
    submit("PLOTPRESET");
    EXPECT_EQ(app->statusText.rfind("PLOTPRESET: ", 0), 0u) << app->statusText;
}

TEST_F(PrintPopup, ThePlotActionAndTheShellWordsOpenIt) {
    submit("PRINT");
    EXPECT_EQ(app->statusText, kStep1);
    press(XK_Escape);
    EXPECT_FALSE(app->printState.printPopupOpen);
    ov::CommandReply reply;
    reply.ok = true;
    reply.action = ov::CommandAction::Plot;
    app->commands.apply(reply);
    EXPECT_TRUE(app->printState.printPopupOpen);
    EXPECT_EQ(app->statusText, kStep1);
    press(XK_Return);
    press(XK_Escape);
    // PLOTAUTOREDUCE places a present box again.
    const auto [ax, ay] = anchorPixel();
    placeBoxAt(ax, ay);
    click(app->printState.popupHits.cancel);
    app->printState.printRegion.placed = true;
    app->printState.printSetup.marginMm = 0;
    submit("PLOTAUTOREDUCE OFF");
    EXPECT_DOUBLE_EQ(app->printState.printRegion.bounds.maxX - app->printState.printRegion.anchor.x, 42000);
}

// The command browser over the lower canvas keeps its presses while the box is placed: the anchor is taken
// only where nothing lies over the canvas.
TEST_F(PrintPopup, ThePlacementLeavesTheCommandBrowserItsPresses) {
    PrintState& s = app->printState;
    press('p', ControlMask);
    click(hits().savePdf);
    ASSERT_TRUE(s.printAnchorPicking);
    press(XK_F11);
    app->draw(true);
    const Rect sheet = app->chromeState.sheet;
    ASSERT_FALSE(sheet.empty());
    const int x = sheet.x + 40;
    button(ButtonPress, Button1, x, sheet.y + sheet.height / 2);
    button(ButtonRelease, Button1, x, sheet.y + sheet.height / 2);
    EXPECT_TRUE(s.printAnchorPicking);
    EXPECT_FALSE(s.printRegion.present());
    button(ButtonPress, Button1, x, sheet.y - 20);
    button(ButtonRelease, Button1, x, sheet.y - 20);
    EXPECT_EQ(app->statusText, "Print box placed. Adjust settings in Orvaline Print.");
    EXPECT_TRUE(s.printRegion.present());
}

// The sun-study flyout over the canvas keeps its presses while the anchor is picked; a placed box belongs to
// its drawing and is gone in the next tab.
TEST_F(PrintPopup, TheSunFlyoutKeepsItsPressesAndTheBoxStaysWithItsDrawing) {
    PrintState& s = app->printState;
    app->panelsState.rightPanelPage = 6;
    app->draw(false);
    const Rect close = app->panelsState.sunStudy.close;
    ASSERT_FALSE(close.empty());
    press('p', ControlMask);
    click(hits().savePdf);
    ASSERT_TRUE(s.printAnchorPicking);
    click(close);
    EXPECT_EQ(app->panelsState.rightPanelPage, 2);  // the flyout closed
    EXPECT_TRUE(s.printAnchorPicking);
    EXPECT_FALSE(s.printPopupOpen);
    EXPECT_FALSE(s.printRegion.present());

    const auto [ax, ay] = anchorPixel();
    button(ButtonPress, Button1, ax, ay);
    button(ButtonRelease, Button1, ax, ay);
    ASSERT_TRUE(s.printRegion.present());
    // SAVE PDF (twice when the preflight asks) closes the popup and keeps the box; the dialog is cancelled.
    click(hits().savePdf);
    if (s.printPopupOpen) click(hits().savePdf);
    settleFileDialog();
    ASSERT_FALSE(s.printPopupOpen);
    ASSERT_TRUE(s.printRegion.present());

    const Rect canvas = app->layout().canvas;
    auto boxPixels = [&] {
        const Snapshot shot = grab(*app, canvas);
        return std::count(shot.rgb.begin(), shot.rgb.end(), 0xD28B55u);
    };
    app->draw(false);
    EXPECT_GT(boxPixels(), 0);
    submit("NEW");
    EXPECT_EQ(app->statusText, "New drawing tab");
    EXPECT_FALSE(s.printRegion.present());
    app->draw(false);
    EXPECT_EQ(boxPixels(), 0);
    submit("PLOTSTATUS");
    EXPECT_NE(app->statusText.find("no selected print boundary"), std::string::npos) << app->statusText;
}

}  // namespace
}  // namespace ov::app_test
