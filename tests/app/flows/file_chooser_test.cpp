// The desktop's file dialog: its argument vector per action, the decoding of its answer, the start folder,
// and what the window does with each answer of a stand-in dialog; then the actions run on the chosen path,
// their files read back by independent tools.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/flows/system_file_chooser.h"
#include "app_fixture.h"
#include "test_support/child_process.h"
#include "test_support/env_override.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

using ov::linux_ui::FileChoiceStatus;
using ov::linux_ui::PendingFileAction;
namespace fs = std::filesystem;

TEST(FileChooserArgs, TitleSaveStartAndFilterPerAction) {
    ov::testing::TempDir dir{"orv-chooser-args"};
    const std::string folder = dir.path().string();
    using V = std::vector<std::string>;
    EXPECT_EQ(ov::linux_ui::zenityFileArgs(PendingFileAction::NoAction, ""),
              (V{"zenity", "--file-selection", "--title=Orvaline \xE2\x80\x94 ", "--filename=./"}));
    EXPECT_EQ(
        ov::linux_ui::zenityFileArgs(PendingFileAction::SaveAs, folder),
        (V{"zenity", "--file-selection", "--title=Orvaline \xE2\x80\x94 SAVEAS (.ovbin / .dxf)", "--save",
           "--filename=" + folder + "/", "--file-filter=Orvaline and CAD drawings | *.ovbin *.OVBIN *.dxf *.DXF"}));
    // A folder already ending in "/" and a path that is no folder pass unchanged.
    EXPECT_EQ(ov::linux_ui::zenityFileArgs(PendingFileAction::DwgImport, folder + "/")[3],
              "--filename=" + folder + "/");
    EXPECT_EQ(ov::linux_ui::zenityFileArgs(PendingFileAction::Open, "/no/such/dir")[3], "--filename=/no/such/dir");
    const std::pair<PendingFileAction, const char*> filters[] = {
        {PendingFileAction::SvgExport, "SVG | *.svg *.SVG"},
        {PendingFileAction::Ortho5, "Rhino 3DM | *.3dm *.3DM"},
        {PendingFileAction::LayersRename, "AutoCAD DWG/DXF | *.dwg *.DWG *.dxf *.DXF"},
        {PendingFileAction::PlotPdf, "PDF | *.pdf *.PDF"},
        {PendingFileAction::AiImport, "Adobe Illustrator | *.ai *.AI"},
        {PendingFileAction::AreaCsv, "CSV | *.csv *.CSV"},
        {PendingFileAction::DwgExport, "AutoCAD DWG | *.dwg *.DWG"},
        {PendingFileAction::PlotStyleSave, "Plot styles | *.ctb *.CTB *.ovplot *.OVPLOT"},
        {PendingFileAction::ImageSource, "Images | *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG"},
    };
    for (const auto& [action, filter] : filters) {
        const V args = ov::linux_ui::zenityFileArgs(action, folder);
        EXPECT_EQ(args.back(), std::string("--file-filter=") + filter);
        EXPECT_EQ(args[3] == "--save", ov::linux_ui::isOutputAction(action));
    }
    EXPECT_EQ(ov::linux_ui::zenityFileArgs(static_cast<PendingFileAction>(22), folder).size(), 4u);
}

TEST(FileChooserAnswer, StatusAndOutputDecoded) {
    struct Case {
        int waitStatus;
        bool invalid;
        std::string output;
        FileChoiceStatus status;
        std::string pathOrMessage;
    } cases[] = {
        {0, false, "/a/b.dxf\n", FileChoiceStatus::Chosen, "/a/b.dxf"},
        {0, false, "/a/b.dxf\r\n", FileChoiceStatus::Chosen, "/a/b.dxf"},
        {0, false, "/a/b\n\n", FileChoiceStatus::Chosen, "/a/b\n"},  // a name may hold a line feed
        {0, false, "/a/line\nfeed.ovbin", FileChoiceStatus::Chosen, "/a/line\nfeed.ovbin"},
        {0, false, "", FileChoiceStatus::Failed, "File picker returned an empty or invalid path"},
        {0, false, "\r\n", FileChoiceStatus::Failed, "File picker returned an empty or invalid path"},
        {0, false, std::string("/a\0b", 4), FileChoiceStatus::Failed, "File picker returned an empty or invalid path"},
        {1 << 8, false, "/ignored\n", FileChoiceStatus::Cancelled, ""},
        {127 << 8, false, "", FileChoiceStatus::ProgramMissing, ""},
        {5 << 8, false, "/x\n", FileChoiceStatus::Failed, "System file picker failed"},
        {9, false, "/x\n", FileChoiceStatus::Failed, "System file picker failed"},  // killed by a signal
        {0, true, "", FileChoiceStatus::Failed, "File picker returned an invalid path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const ov::linux_ui::SystemFileChoice choice = ov::linux_ui::decodeFileChoice(c.waitStatus, c.invalid, c.output);
        EXPECT_EQ(choice.status, c.status);
        EXPECT_EQ(c.status == FileChoiceStatus::Chosen ? choice.path.string() : choice.message, c.pathOrMessage);
    }
    // 65,536 bytes are taken; one more empties the output for good.
    std::string output;
    bool invalid = false;
    ov::linux_ui::appendChooserOutput(output, invalid, std::string(65535, 'a'));
    ov::linux_ui::appendChooserOutput(output, invalid, "b");
    EXPECT_FALSE(invalid);
    EXPECT_EQ(output.size(), 65536u);
    ov::linux_ui::appendChooserOutput(output, invalid, "c");
    EXPECT_TRUE(invalid);
    EXPECT_TRUE(output.empty());
    ov::linux_ui::appendChooserOutput(output, invalid, "d");
    EXPECT_TRUE(output.empty());
}

class FlowsFileChooser : public AppOnXvfb {
protected:
    // The stand-in dialog records its arguments one a line, then runs body.
    void dialog(const std::string& body) {
        writeFakeZenity(config.path(),
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsFile().string() + "'\n" + body);
    }
    fs::path argsFile() const { return work / "args.txt"; }
    std::string lastArgs() const { return ov::testing::readWhole(argsFile()); }
    void request(PendingFileAction action) {
        app->flows.requestFileAction(action);
        ASSERT_EQ(app->statusText, "Select file in Ubuntu system dialog");
        settleFileDialog();
        EXPECT_FALSE(app->flowsState.fileChooser.running());
    }
    std::map<std::string, std::string> toolEnv() const { return ov::testing::programEnvironment(work.path()); }

    ov::testing::TempDir work{"orv-file-chooser"};
};

TEST_F(FlowsFileChooser, EachAnswerOfTheDialog) {
    const fs::path chosen = work / "sub" / "out.svg";
    fs::create_directories(chosen.parent_path());
    app->document.geometry.addLine({0, 0}, {10, 5}, ov::EntityStyle{});
    // Chosen: the path is checked and exported, and its folder starts the next dialog.
    dialog("printf '%s\\n' '" + chosen.string() + "'");
    request(PendingFileAction::SvgExport);
    EXPECT_EQ(app->statusText, "Exported: " + chosen.string());
    EXPECT_EQ(app->flowsState.lastFileDialogFolder, chosen.parent_path());
    int rc = -1;
    ov::testing::runTool({"xmllint", "--noout", chosen.string()}, toolEnv(), &rc);
    EXPECT_EQ(rc, 0);
    ov::testing::runTool({"rsvg-convert", "-o", (work / "out.png").string(), chosen.string()}, toolEnv(), &rc);
    EXPECT_EQ(rc, 0);
    app->flows.requestFileAction(PendingFileAction::Open);
    settleFileDialog();
    EXPECT_NE(lastArgs().find("--filename=" + chosen.parent_path().string() + "/"), std::string::npos);
    EXPECT_NE(lastArgs().find("--title=Orvaline \xE2\x80\x94 OPEN (DWG/DXF/OVBIN/3DM/SVG/PDF/AI)"), std::string::npos);

    // Cancelled with output: the output is ignored and a waiting quit chain ends.
    dialog("echo /ignored.ovbin; exit 1");
    app->flowsState.quitSavePending = true;
    request(PendingFileAction::SaveAs);
    EXPECT_EQ(app->statusText, "Exit cancelled: save selection was cancelled");
    EXPECT_FALSE(app->flowsState.quitSavePending);

    // Every other ending falls back to the built-in browser.
    for (const std::string& body :
         {std::string("exit 127"), std::string("exit 3"), std::string("kill -9 $$"), std::string("exit 0"),
          std::string("printf '/a\\000b'"), std::string("head -c 65537 /dev/zero | tr '\\000' a")}) {
        SCOPED_TRACE(body);
        dialog(body);
        request(PendingFileAction::Open);
        EXPECT_EQ(app->statusText, "System file picker unavailable; using built-in browser");
        EXPECT_TRUE(app->flowsState.fileBrowser.active);
    }
    // Exactly 65,536 bytes of one name are a name (too long to exist, so the open refuses it).
    dialog("printf '/'; head -c 65535 /dev/zero | tr '\\000' a");
    request(PendingFileAction::Open);
    EXPECT_EQ(app->statusText, "Unsupported file type for this command");
}

TEST_F(FlowsFileChooser, OneDialogAtATimeAndNoInputMeanwhile) {
    dialog("exec sleep 30");
    app->flows.requestFileAction(PendingFileAction::Open);
    ASSERT_TRUE(app->flowsState.fileChooser.running());
    const int pid = app->flowsState.fileChooser.pid;
    app->commandLineState.commandText = "LINE";
    app->statusText = "kept";
    app->flows.requestFileAction(PendingFileAction::SaveAs);
    EXPECT_EQ(app->commandLineState.commandText, "");
    EXPECT_EQ(app->statusText, "kept");
    EXPECT_EQ(app->flowsState.fileChooser.pid, pid);
    EXPECT_FALSE(app->flows.pollFileChooser());
    // A key press reaching the window while the dialog is open does nothing.
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = app->display;
    e.xkey.window = app->window;
    e.xkey.keycode = XKeysymToKeycode(app->display, 'l');
    app->dispatch(e);
    EXPECT_EQ(app->commandLineState.commandText, "");
    // The window's end ends the dialog too.
    app->shutDown();
    app.reset();
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(FlowsFileChooser, TheShortcutThatOpenedTheDialogOpensItAgainAfterIt) {
    // The dialog ends when the test removes its flag; the keys are let go while it is open.
    const fs::path flag = work.file("open.flag");
    dialog("while [ -e '" + flag.string() + "' ]; do sleep 0.02; done\nexit 1");
    auto key = [this](int type, KeySym sym, unsigned state) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = app->display;
        e.xkey.window = app->window;
        e.xkey.root = RootWindow(app->display, app->screen);
        e.xkey.same_screen = True;
        e.xkey.state = state;
        e.xkey.keycode = XKeysymToKeycode(app->display, sym);
        app->dispatch(e);
    };
    for (const auto& [sym, state] : {std::pair<KeySym, unsigned>{'s', ControlMask | ShiftMask}, {'o', ControlMask}}) {
        SCOPED_TRACE(static_cast<char>(sym));
        for (int round = 0; round < 2; ++round) {
            std::ofstream(flag) << "open";
            key(KeyPress, sym, state);
            ASSERT_TRUE(app->flowsState.fileChooser.running()) << round;
            key(KeyRelease, sym, state);
            fs::remove(flag);
            settleFileDialog();
            ASSERT_FALSE(app->flowsState.fileChooser.running());
        }
    }
}

TEST_F(FlowsFileChooser, TheEnterThatAskedForTheDialogIsNotLeftDown) {
    // No dialog program: the built-in browser takes over once the chooser has ended.
    dialog("exit 127");
    Time time = 1000;
    auto key = [&](int type) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = app->display;
        e.xkey.window = app->window;
        e.xkey.keycode = XKeysymToKeycode(app->display, XK_Return);
        e.xkey.time = time += 50;
        app->dispatch(e);
    };
    app->commandLineState.commandText = "OPEN";
    key(KeyPress);
    ASSERT_TRUE(app->flowsState.fileChooser.running());
    key(KeyRelease);  // let go while the dialog opens
    settleFileDialog();
    ASSERT_TRUE(app->flowsState.fileBrowser.active);
    // The browser's first Enter is taken: with nothing typed it asks for a name.
    key(KeyPress);
    EXPECT_EQ(app->flowsState.fileBrowser.message, "Enter a file name or select a file");
}

TEST_F(FlowsFileChooser, StartFolderAndNoDesktop) {
    dialog("exit 1");
    const fs::path home = work / "home";
    fs::create_directories(home);
    {
        ov::testing::EnvOverride h("HOME", home.string());
        EXPECT_EQ(app->flows.fileActionStartFolder(), home);
        fs::create_directories(home / "Documents");
        EXPECT_EQ(app->flows.fileActionStartFolder(), home / "Documents");
        app->flows.setActiveDocumentPath("/data/site/plan.ovbin");
        EXPECT_EQ(app->flows.fileActionStartFolder(), fs::path("/data/site"));
        app->flows.setActiveDocumentPath("plan.ovbin");  // no folder: the next rule
        EXPECT_EQ(app->flows.fileActionStartFolder(), home / "Documents");
        app->flowsState.lastFileDialogFolder = "/tmp/x";
        EXPECT_EQ(app->flows.fileActionStartFolder(), fs::path("/tmp/x"));
        app->flowsState.lastFileDialogFolder.clear();
    }
    {
        ov::testing::EnvOverride h("HOME", std::nullopt);
        EXPECT_EQ(app->flows.fileActionStartFolder(), fs::current_path());
    }
    ov::testing::EnvOverride d("DISPLAY", std::nullopt);
    {
        ov::testing::EnvOverride w("WAYLAND_DISPLAY", std::string("wayland-0"));
        request(PendingFileAction::Open);
    }
    ov::testing::EnvOverride w("WAYLAND_DISPLAY", std::nullopt);
    std::string error;
    EXPECT_FALSE(app->flowsState.fileChooser.launch(PendingFileAction::Open, ".", &error));
    EXPECT_EQ(error, "No graphical desktop session");
    // The window says why, then hands over to the built-in browser.
    app->flows.requestFileAction(PendingFileAction::Open);
    EXPECT_FALSE(app->flowsState.fileChooser.running());
    EXPECT_EQ(app->statusText,
              "System file dialog unavailable (No graphical desktop session); built-in browser active");
    EXPECT_TRUE(app->flowsState.fileBrowser.active);
}

TEST_F(FlowsFileChooser, RepliesAndWordsAskForTheirFiles) {
    dialog("exit 1");
    struct Case {
        const char* line;
        PendingFileAction action;
    } cases[] = {
        {"EXPORTPDF", PendingFileAction::PdfExport},     {"IMPORTSVG", PendingFileAction::SvgImport},
        {"EXPORTSVG", PendingFileAction::SvgExport},     {"IMPORTDWG", PendingFileAction::DwgImport},
        {"EXPORT3DM", PendingFileAction::ThreeDmExport}, {"IMPORT3DM", PendingFileAction::ThreeDmImport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (!app->runtime.activeCommand.empty()) app->runtime.cancel();
        submit(c.line);
        EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
        EXPECT_EQ(app->flowsState.fileChooser.action, c.action);
        settleFileDialog();
    }
    // A DWG export this build cannot do says so before any dialog.
    submit("EXPORTDWG");
    EXPECT_EQ(app->statusText, "DWG export is not available in this build.");
    EXPECT_FALSE(app->flowsState.fileChooser.running());
    // A path after IMPORTDWG is checked as a chosen one; more words show the usage.
    submit("IMPORTDWG \"" + (work / "no such.dwg").string() + "\"");
    EXPECT_EQ(app->statusText, "Selected file does not exist or cannot be accessed");
    submit("IMPORTDWG a b");
    EXPECT_EQ(app->statusText, "Usage: IMPORTDWG/EXPORTDWG \"file path\"");
    // A path whose quote is never closed is not taken to the end of the line.
    app->document.geometry.addLine({0, 0}, {1, 0}, ov::EntityStyle{});
    submit("EXPORTDWG \"" + (work / "new").string());
    EXPECT_EQ(app->statusText, "The file path's double quote is not closed; nothing was done");
    EXPECT_FALSE(fs::exists(work / "new"));
    EXPECT_FALSE(fs::exists(work / "new.dwg"));
}

TEST_F(FlowsFileChooser, ExportsAndImportsOnTheirPaths) {
    app->document.geometry.addLine({0, 0}, {100, 50}, ov::EntityStyle{});
    int rc = -1;
    // PDF export: A4 landscape; the plot: the print setup's A3 landscape inside the placed boundary.
    app->flows.handleFileAction(PendingFileAction::PdfExport, work / "sheet");
    EXPECT_EQ(app->statusText, "Exported: " + (work / "sheet.pdf").string());
    ov::testing::runTool({"qpdf", "--check", (work / "sheet.pdf").string()}, toolEnv(), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(ov::testing::runTool({"pdfinfo", (work / "sheet.pdf").string()}, toolEnv()).find("841.89 x 595.2"),
              std::string::npos);
    app->flows.handleFileAction(PendingFileAction::PlotPdf, work / "plot.pdf");
    EXPECT_EQ(app->statusText, "File action failed: No manual print boundary selected");
    EXPECT_FALSE(fs::exists(work / "plot.pdf"));
    app->printState.printRegion.bounds = ov::Aabb2{0, 0, 100, 50};
    app->printState.printRegion.placed = true;
    app->flows.handleFileAction(PendingFileAction::PlotPdf, work / "plot.pdf");
    EXPECT_EQ(app->statusText, "Exported: " + (work / "plot.pdf").string());
    EXPECT_NE(ov::testing::runTool({"pdfinfo", (work / "plot.pdf").string()}, toolEnv()).find("1190.55 x 841.89"),
              std::string::npos);

    // The SVG written comes back in as an import of the drawing.
    app->flows.handleFileAction(PendingFileAction::SvgExport, work / "art");
    ASSERT_EQ(app->statusText, "Exported: " + (work / "art.svg").string());
    const std::size_t before = app->document.geometry.liveCount();
    app->flows.acceptFileSelection(PendingFileAction::SvgImport, work / "art.svg");
    EXPECT_EQ(app->statusText, "Imported: art.svg");
    EXPECT_GT(app->document.geometry.liveCount(), before);
    app->flows.acceptFileSelection(PendingFileAction::SvgImport, work / "missing.svg");
    EXPECT_EQ(app->statusText, "Selected file does not exist or cannot be accessed");

    // This build refuses a DWG export and leaves the snaps as they were.
    app->flows.handleFileAction(PendingFileAction::DwgExport, work / "out");
    EXPECT_EQ(app->statusText, "File action failed: DWG export is not available in this build.");
    EXPECT_TRUE(app->document.snapMaster && app->document.gridSnap && app->document.objectSnap);
    // The area CSV without a chosen layer, and a value beyond the table.
    app->flows.handleFileAction(PendingFileAction::AreaCsv, work / "area.csv");
    EXPECT_EQ(app->statusText, "File action failed: ");
    // With a layer confirmed in the area table popup: its closed regions, under the very name chosen.
    std::vector<ov::PolylineVertex> square{{{0, 0}, 0}, {{2000, 0}, 0}, {{2000, 1000}, 0}, {{0, 1000}, 0}};
    app->document.geometry.addPolyline(square, true, ov::EntityStyle{});
    app->flowsState.areaCsvLayerChosen = true;
    app->flowsState.areaCsvLayerId = 0;
    app->flows.acceptFileSelection(PendingFileAction::AreaCsv, work / "area.CSV");
    EXPECT_EQ(app->statusText, "Exported: " + (work / "area.CSV").string());
    const std::string csv = ov::testing::readWhole(work / "area.CSV");
    EXPECT_NE(csv.find("2000000"), std::string::npos) << csv;
    app->flows.handleFileAction(PendingFileAction::AreaCsv, work / "table");
    EXPECT_EQ(app->statusText, "Exported: " + (work / "table.csv").string());
    app->flows.handleFileAction(PendingFileAction::AreaCsv, work / "no" / "such" / "area.csv");
    EXPECT_EQ(app->statusText.rfind("File action failed: ", 0), 0u);
    EXPECT_GT(app->statusText.size(), std::string("File action failed: ").size());
    app->flows.handleFileAction(static_cast<PendingFileAction>(22), work / "x");
    EXPECT_EQ(app->statusText, "File action failed: ");
    app->flows.handleFileAction(PendingFileAction::DwgImport, work / "x.svg");
    EXPECT_EQ(app->statusText, "IMPORTDWG accepts DWG or DXF");

    // A save as DXF reads back in an independent reader.
    app->flows.acceptFileSelection(PendingFileAction::SaveAs, work / "plan.DXF");
    EXPECT_EQ(app->statusText, "CAD interchange exported: " + (work / "plan.DXF").string() +
                                   " | Keep .ovbin for native blocks/XREF/revisions");
    const std::string lines =
        ov::testing::runTool({"/usr/bin/python3", "-c",
                              "import ezdxf,sys; print(len(ezdxf.readfile(sys.argv[1]).modelspace().query('LINE')))",
                              (work / "plan.DXF").string()},
                             toolEnv(), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_GE(std::stoi(lines.empty() ? "0" : lines), 1);
}

TEST_F(FlowsFileChooser, ATypedPathAsksBeforeReplacingAFile) {
    const fs::path plan = work.file("plan.ovbin", "native drawing bytes");
    app->flowsState.pendingFileAction = static_cast<int>(PendingFileAction::PdfExport);
    submit(plan.string());
    EXPECT_TRUE(app->flowsState.overwritePromptShown);
    EXPECT_EQ(app->flowsState.overwritePath, plan);
    app->flows.resolveOverwrite(false);
    EXPECT_EQ(app->statusText, "File replacement cancelled");
    EXPECT_EQ(ov::testing::readWhole(plan), "native drawing bytes");
}

}  // namespace
}  // namespace ov::app_test
