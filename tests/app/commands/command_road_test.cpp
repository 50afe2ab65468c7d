// The command road of the window: Return hands the line to exactly one handler; the mutation wrapper
// records undo steps and refuses action codes the window does not handle; replies move the view and fill
// the report sheet.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/commands/command_index.h"
#include "app/kit/review_archive.h"
#include "app/kit/word_table.h"
#include "app_fixture.h"
#include "core/compute/solar_commands.h"
#include "core/document/transaction_journal.h"
#include "core/drawing/linetype_catalog.h"
#include "html_lint.h"
#include "test_support/env_override.h"
#include "test_support/eventually.h"
#include "test_support/temp_dir.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xutil.h>

namespace ov::app_test {
namespace {

using CommandRoad = AppOnXvfb;
namespace fs = std::filesystem;

struct Route {
    std::string line;
    std::string status;       // the status line afterwards
    std::string activeAfter;  // the runtime's active command afterwards
};

TEST_F(CommandRoad, EachLineReachesItsHandler) {
    const std::vector<Route> routes{
        // Nothing to repeat yet: the runtime answers the empty line with its prompt.
        {"", "Command:", ""},
        // Aliases expand before anything else looks at the line; command words pass as typed.
        {"l", "Specify first point:", "LINE"},
        {"line", "Specify first point:", "LINE"},
        {"  co", "Select objects:", "COPY"},
        // Two blanks make no GUI word: the runtime gets the line.
        {"RULER  ON", "Unknown command: RULER", ""},
        {"ruler on", "RULER ON (F1) / drag from top or right ruler", ""},
        {"REGEN", "Refreshed native X11 DPI / UiMetrics / fonts / snap cache (legacy scaling bypassed)", ""},
        {"re", "Refreshed native X11 DPI / UiMetrics / fonts / snap cache (legacy scaling bypassed)", ""},
        {"alley", "ALLEY -> World Origin 0,0,0", ""},
        {"GS 25", "GUMBALL step: 25 mm", ""},
        {"GUMBALLSTEP 2.5", "GUMBALLSTEP requires positive integer <= 1000000", ""},
        {"GUMBALLSTEP 12mm", "GUMBALLSTEP requires positive integer <= 1000000", ""},
        {"GUMBALLSTEP 1000001", "GUMBALLSTEP requires positive integer <= 1000000", ""},
        {"GUMBALLSTEP", "GUMBALLSTEP <positive integer mm>", ""},
        {"gumball", "GUMBALL ON (integer move)", ""},
        {"UISTATUS", "UI size 1.00 | button 1.00 | spacing 1.00 | font 1.00 | tracking 0.15 DIP", ""},
        {"SNAP OFF", "SNAP MASTER OFF", ""},
        {"SNAP", "SNAP MASTER ON", ""},
        {"THEME", "Theme: Lavender (UI only)", ""},
        {"DARKMODE", "Theme: Charcoal (UI only)", ""},
        {"APPLOAD SCAN /x",
         "APPLOAD preview: SHX 0 fonts 0 LIN 0 LSP 0 FAS/VLX unsupported 0 | APPLOAD IMPORT to approve", ""},
        {"APPLOAD LIST", "APPLOAD [SCAN [directory] | IMPORT]", ""},
        {"SHXIMPORT", "SHXSCAN first; no eligible SHX fonts confirmed", ""},
        // The version store's words: a commit without an attached store says so.
        {"GITCOMMIT first", "Initialize Repository first", ""},
        // The LISP words reach the LISP command handling (an empty library here).
        {"LISPRUN 1", "LISP script index is invalid", ""},
        {"LISPLOAD", "Usage: LISPLOAD <script index 1..N>", ""},
        // An untitled drawing asks for a file name in the file dialog.
        {"QS", "Select file in Ubuntu system dialog", ""},
        {"KEYLIST", "Shortcut settings \xC2\xB7 wheel to browse \xC2\xB7 KEYBIND / KEYUNBIND / KEYRESET", ""},
        {"NEW", "New drawing tab", ""},
        {"NEXTTAB", "Active tab: Untitled", ""},
        {"DWGIN", "Select file in Ubuntu system dialog", ""},
        {"PRINT", "PRINT / STEP 1: choose paper, orientation and fixed 1:N scale, then PLACE BOX", ""},
        {"PLOTMARGIN 5", "Print margin: 5.000000 mm", ""},
        // A host action of the runtime: the file dialog of its action.
        {"PDF", "Select file in Ubuntu system dialog", ""},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.line);
        if (!app->runtime.activeCommand.empty()) app->runtime.cancel();
        submit(r.line);
        EXPECT_EQ(app->statusText, r.status);
        EXPECT_EQ(app->runtime.activeCommand, r.activeAfter);
        EXPECT_EQ(app->commandLineState.commandText, "");
        settleFileDialog();
    }
    EXPECT_EQ(app->canvasState.gumballStep, 25);
    EXPECT_TRUE(app->canvasState.gumballOn);
    EXPECT_TRUE(app->document.snapMaster);
}

// A folder typed as it is (letter case and all), previewed, then imported into the user's resource folder.
TEST_F(CommandRoad, AppLoadPreviewsAndImportsAFolder) {
    ov::testing::TempDir dir("AppLoad");
    ov::testing::EnvOverride data("XDG_DATA_HOME", (dir / "data").string());
    dir.file("Cad Support/tool.lsp", "(defun c:tool () (princ))");
    dir.file("Cad Support/ROADLINES.LIN", "*ROADAPPLOAD,road\nA,2,-1\n");
    dir.file("Cad Support/old.fas", "compiled");
    dir.file("Cad Support/txt.shx", "AutoCAD-86 shapes 1.0\r\n\x1a" + std::string(40, '\0'));
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "Cad Support/Road Sans.ttf");
    submit("APPLOAD SCAN \"" + (dir / "Cad Support").string() + "\"");
    EXPECT_EQ(app->statusText,
              "APPLOAD preview: SHX 1 fonts 1 LIN 1 LSP 1 FAS/VLX unsupported 1 | APPLOAD IMPORT to approve");
    EXPECT_EQ(app->commandLineState.commandText, "");
    submit("appload import");
    EXPECT_EQ(app->statusText, "APPLOAD: SHX 1 fonts 1 LIN 1 LSP 1 rejected 1; LSP activation requires LISPLIB");
    const std::filesystem::path imported = dir / "data/orvaline/appload/lisp_library/imported";
    ASSERT_TRUE(std::filesystem::is_directory(imported));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::directory_iterator(imported)->path() / "tool.lsp"));
    EXPECT_NE(ov::findLinetype("ROADAPPLOAD"), nullptr);
    // The imported font is registered for CAD text at once, from where the start-up registration finds it.
    const std::filesystem::path fonts = dir / "data/orvaline/appload/fonts";
    ASSERT_TRUE(std::filesystem::is_directory(fonts));
    const std::filesystem::path font = std::filesystem::directory_iterator(fonts)->path() / "Road Sans.ttf";
    EXPECT_TRUE(std::filesystem::is_regular_file(font));
    EXPECT_TRUE(app->canvasState.registeredCadFonts.contains(font.string()));
}

// The SHX fonts of a folder typed with blanks in quotes: verified, kept, then copied into the user's font
// cache, and found there as already stored when imported again.
TEST_F(CommandRoad, ShxFontsOfAFolderAreScannedThenImported) {
    ov::testing::TempDir dir("ShxScan");
    ov::testing::EnvOverride data("XDG_DATA_HOME", (dir / "data").string());
    const std::string shapes = "AutoCAD-86 shapes 1.0\r\n\x1a" + std::string(40, '\0');
    dir.file("Cad Fonts/txt.shx", shapes);
    dir.file("Cad Fonts/Sub/ROMANS.SHX", "AutoCAD-86 unifont 1.0\r\n\x1a" + std::string(40, '\0'));
    dir.file("Cad Fonts/broken.shx", "not a font at all, just text of some length");
    submit("shxscan \"" + (dir / "Cad Fonts").string() + "\"");
    EXPECT_EQ(app->statusText, "AutoCAD SHX: 2 verified font(s), 1 rejected. SHXIMPORT to approve local copy.");
    EXPECT_EQ(app->commandLineState.commandText, "");
    ASSERT_EQ(app->commandLineState.shxScan.candidates.size(), 2u);
    EXPECT_EQ(app->commandLineState.shxScan.candidates[0].name, "ROMANS.SHX");
    submit("SHXIMPORT");
    EXPECT_EQ(app->statusText, "SHX copied: 2 / reused: 0 / rejected: 0 [OrvaDB indexed]");
    const fs::path fonts = dir / "data/orvaline/shx_cache/fonts";
    ASSERT_TRUE(fs::is_directory(fonts));
    EXPECT_EQ(std::distance(fs::directory_iterator(fonts), fs::directory_iterator()), 2);
    submit("SXI");
    EXPECT_EQ(app->statusText, "SHX copied: 0 / reused: 2 / rejected: 0 [OrvaDB indexed]");
    // A folder with no fonts leaves nothing to import.
    submit("SHXSCAN \"" + (dir / "data").string() + "/none\"");
    EXPECT_EQ(app->statusText, "AutoCAD SHX: 0 verified font(s), 0 rejected. SHXIMPORT to approve local copy.");
    submit("SHXIMPORT");
    EXPECT_EQ(app->statusText, "SHXSCAN first; no eligible SHX fonts confirmed");
}

TEST_F(CommandRoad, SunStudyLinesRunThroughTheSunStudy) {
    submit("sunstatus");
    EXPECT_EQ(app->statusText.rfind("Sun azimuth", 0), 0u) << app->statusText;
    EXPECT_EQ(app->commandLineState.commandText, "");
    for (const char* word : {"SHADOW", "SUNTIME", "SHADOWS", "SETNORTH", "SUNSTATUS", "SUNLOCATION"}) {
        ASSERT_TRUE(ov::solar::isCommand(word)) << word;
        EXPECT_NE(app->words.find(word), nullptr) << word;
    }
}

// Space after a window word that takes arguments (or an alias of one) types the blank before them; after any
// other word, a control's id or a runtime command it submits the line.
TEST_F(CommandRoad, SpaceTypesABlankAfterAWordThatTakesArgumentsOrThatNothingKnows) {
    for (const char* line :
         {"APPLOAD", "shxscan", "GITCOMPARE", "GITCOMMIT", "GITBRANCH", "GITEXPORT", "GITBINDER", "GITRESTORE",
          "RULERUNIT", "RULER", "SNAP", "GUMBALL", "GUMBALLSTEP", "GS", "THEME", "KEYBIND", "KEYUNBIND", "PLOTPRESET",
          "PLOTMARGIN", "PLOTDEVICE", "PLOTDUPLEX", "PLOTCOPIES", "PLOTPAPER", "PLOTORIENTATION", "PLOTFIT",
          "PLOTSCALE", "PLOTAUTOREDUCE", "PLOTBOUNDARY", "GRID", "GRIDSPACING", "SNAPSPACING", "LINETYPE", "LINLOAD",
          "MULTIVIEW", "SPLITVIEW", "SNAPSTATS", "OSNAPSTATS", "REALTIME", "UIBUTTON", "UIBUTTONSCALE", "UICHARSPACE",
          "UIPADDING", "UISPACING", "UITRACKING", "LISPRUN", "LISPLOAD", "LISPUNLOAD", "SUNLOCATION", "SUNTIME",
          "SETNORTH", "SHADOW", "SHADOWS", "plotpaper a2",
          // An unknown word: Return refuses the whole line, so nothing after it runs on its own.
          "NOSUCHWORD", "ZOOM"})
        EXPECT_TRUE(app->commands.spaceTypesBlank(line)) << line;
    for (const char* line :
         {"", "LINE", "MOVE", "MODE", "PLOTDEVICES", "PLOTSTATUS", "SUNSTATUS", "KEYLIST", "LISPLIB", "LISPRESCAN",
          "GITSTATUS", "GITINIT", "DARKMODE", "$SNAP", "$THEME", "$RULER", "REFRESH", "E", "ze"})
        EXPECT_FALSE(app->commands.spaceTypesBlank(line)) << line;
    submit("LINE");
    EXPECT_FALSE(app->commands.spaceTypesBlank("SNAP"));  // a running command takes what follows
    press(XK_Escape);
}

// The LISP library's words, typed or from a control, run at once and clear only a typed line.
TEST_F(CommandRoad, TheLispWordsAreRowsOfTheWordTable) {
    const bool open = app->commandLineState.lispPanelOpen;
    app->commandLineState.commandText = "LI";
    app->commands.invoke("LISPLIB");
    EXPECT_NE(app->commandLineState.lispPanelOpen, open);
    EXPECT_EQ(app->commandLineState.commandText, "LI");
    submit("lisplib");
    EXPECT_EQ(app->commandLineState.lispPanelOpen, open);
    EXPECT_EQ(app->commandLineState.commandText, "");
    submit("LISPRUN");
    EXPECT_EQ(app->statusText, "Usage: LISPRUN <script index 1..N>");
    submit("lispload 999999");
    EXPECT_EQ(app->statusText, "LISP script index is invalid");
}

TEST_F(CommandRoad, AWordTypedWhileACommandRunsIsThatCommandsInput) {
    submit("LINE");
    submit("snap off");
    // Not the GUI word: the snap switch stays, and LINE answered the text itself.
    EXPECT_TRUE(app->document.snapMaster);
    EXPECT_NE(app->statusText, "SNAP MASTER OFF");
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
    submit("ruler on");
    EXPECT_FALSE(app->canvasState.rulerGuides.enabled);
}

TEST_F(CommandRoad, ALineSessionAddsTheLineWithOneUndoStepLabelledByTheReply) {
    const TransactionJournal* journal = app->sessions.activeJournal();
    ASSERT_NE(journal, nullptr);
    ASSERT_EQ(journal->checkpoints.size(), 1u);
    EXPECT_EQ(journal->checkpoints.back().label, "Session baseline");
    for (const char* line : {"LINE", "0,0", "100,0", ""}) submit(line);
    EXPECT_EQ(app->document.geometry.liveCount(), 1u);
    EXPECT_EQ(app->runtime.activeCommand, "");
    ASSERT_EQ(journal->checkpoints.size(), 2u);
    // The step is named by what was done, without the prompt that followed it.
    EXPECT_EQ(journal->checkpoints.back().label, "LINE created #1");
    const std::uint64_t line = app->document.geometry.allIds().front();
    EXPECT_EQ(app->document.geometry.line(line)->b, (Vec2{100, 0}));
    // The empty line now repeats LINE.
    submit("");
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
    press(XK_Escape);

    // A copy goes on after each placement; its undo does not show the placement's prompt again.
    app->document.selectedEntities = {line};
    const std::size_t before = app->document.geometry.liveCount();
    for (const char* typed : {"COPY", "0,0", "0,50"}) submit(typed);
    ASSERT_EQ(app->runtime.activeCommand, "COPY");
    EXPECT_EQ(journal->checkpoints.back().label, "COPY placed 1 object(s).");
    press(XK_Escape);
    press('z', ControlMask);
    EXPECT_EQ(app->statusText.rfind("UNDO compiled revision #", 0), 0u) << app->statusText;
    EXPECT_EQ(app->statusText.find("Specify"), std::string::npos) << app->statusText;
    EXPECT_EQ(app->document.geometry.liveCount(), before);
}

// Every window word the command index lists is a row of the word table, and every indexed row is listed.
TEST_F(CommandRoad, TheIndexListsTheIndexedRowsOfTheWordTable) {
    const std::vector<std::string> known = ov::ui_common::compiledIndexedCommands();
    auto listed = [&known](const std::string& word) {
        return std::find(known.begin(), known.end(), word) != known.end();
    };
    for (const ov::app::WordRow& row : app->words.rows()) {
        EXPECT_TRUE(!row.indexed || (listed(row.word) && row.word.front() != '$')) << row.word;
    }
    for (const std::string_view word : ov::ui_common::kShellInputCommands) {
        const ov::app::WordRow* row = app->words.find(word);
        EXPECT_TRUE(row && row->word == word && row->indexed) << word;
    }
    for (const char* word : {"NEXTTAB", "PREVTAB", "RECENT", "ABOUT"}) EXPECT_TRUE(listed(word)) << word;
}

// A control and the word it types are one row: the control leaves the command line as it is, while the typed
// word clears it; a control's own id typed in the command line is no window word.
TEST_F(CommandRoad, AControlAndItsTypedWordAreOneRow) {
    for (const auto& [id, word] : {std::pair{"$SNAP", "SNAP"}, std::pair{"$RULER", "RULER"},
                                   std::pair{"$THEME", "THEME"}, std::pair{"$REFRESH", "REFRESH"}})
        EXPECT_EQ(app->words.find(id), app->words.find(word)) << id;
    const bool snap = app->document.snapMaster;
    app->commandLineState.commandText = "LI";
    app->commands.invoke("$SNAP");
    EXPECT_NE(app->document.snapMaster, snap);
    EXPECT_EQ(app->commandLineState.commandText, "LI");
    submit("SNAP");
    EXPECT_EQ(app->document.snapMaster, snap);
    EXPECT_EQ(app->commandLineState.commandText, "");
    app->commands.invoke("$RULER");
    EXPECT_TRUE(app->canvasState.rulerGuides.enabled);
    EXPECT_EQ(app->statusText, "RULER ON (F1) / drag from top or right ruler");
    submit("ruler");
    EXPECT_FALSE(app->canvasState.rulerGuides.enabled);
    submit("$SNAP");
    EXPECT_EQ(app->document.snapMaster, snap);
    EXPECT_EQ(app->statusText, "Unknown command: $SNAP");
}

// A window control pressed while a command runs acts on the window; the command goes on, and its input is
// not the control's word.
TEST_F(CommandRoad, AWindowControlDuringACommandActsOnTheWindow) {
    submit("LINE");
    ASSERT_EQ(app->runtime.activeCommand, "LINE");
    const bool gumball = app->canvasState.gumballOn;
    app->commands.invoke("GUMBALL");
    EXPECT_NE(app->canvasState.gumballOn, gumball);
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
    EXPECT_EQ(app->statusText, app->canvasState.gumballOn ? "GUMBALL ON (integer move)" : "GUMBALL OFF");
    submit("0,0");
    EXPECT_EQ(app->statusText.rfind("Specify next point", 0), 0u) << app->statusText;
}

// Each host action of a reply reaches the part that owns it.
TEST_F(CommandRoad, EachReplyActionReachesItsPart) {
    using ov::CommandAction;
    using ov::linux_ui::PendingFileAction;
    const std::pair<CommandAction, PendingFileAction> files[] = {
        {CommandAction::ExportPdf, PendingFileAction::PdfExport},
        {CommandAction::ImportDwg, PendingFileAction::DwgImport},
        {CommandAction::ImportDwgLayersKeep, PendingFileAction::LayersKeep},
        {CommandAction::ImportDwgLayersReplace, PendingFileAction::LayersReplace},
        {CommandAction::ImportDwgLayersRename, PendingFileAction::LayersRename},
        {CommandAction::ImportPdf, PendingFileAction::PdfImport},
        {CommandAction::ImportAi, PendingFileAction::AiImport},
        {CommandAction::ImportCtb, PendingFileAction::PlotStyleImport},
        {CommandAction::Import3dm, PendingFileAction::ThreeDmImport},
        {CommandAction::Export3dm, PendingFileAction::ThreeDmExport},
        {CommandAction::OrthoViewsFrom3dm, PendingFileAction::Ortho5},
        {CommandAction::ImportSvg, PendingFileAction::SvgImport},
        {CommandAction::ExportSvg, PendingFileAction::SvgExport},
        {CommandAction::MapImageToBoundary, PendingFileAction::ImageSource},
    };
    for (const auto& [action, file] : files) {
        SCOPED_TRACE(static_cast<int>(action));
        ov::CommandReply reply = ov::replyOk("asked");
        reply.action = action;
        app->commands.apply(reply);
        EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
        EXPECT_EQ(app->flowsState.fileChooser.action, file);
        settleFileDialog();
    }
    // A DWG export this build cannot do is refused before any dialog.
    ov::CommandReply dwg = ov::replyOk("asked");
    dwg.action = CommandAction::ExportDwg;
    app->commands.apply(dwg);
    EXPECT_EQ(app->statusText, "DWG export is not available in this build.");
    EXPECT_FALSE(app->flowsState.fileChooser.running());
    ov::CommandReply plot = ov::replyOk("PLOT");
    plot.action = CommandAction::Plot;
    app->commandLineState.commandText = "left over";
    app->commands.apply(plot);
    EXPECT_EQ(app->statusText, "PRINT / STEP 1: choose paper, orientation and fixed 1:N scale, then PLACE BOX");
    EXPECT_EQ(app->commandLineState.commandText, "");
    ov::CommandReply areas = ov::replyOk("AREACSV");
    areas.action = CommandAction::ExportAreasCsv;
    app->commands.apply(areas);
    EXPECT_TRUE(app->areaCsvState.areaCsvVisible);
    // No action: the reply's message is the status.
    app->commands.apply(ov::replyOk("done"));
    EXPECT_EQ(app->statusText, "done");
}

TEST_F(CommandRoad, ARejectedFilePathCancelsThePendingAction) {
    app->flowsState.pendingFileAction = 1;
    submit("");
    EXPECT_EQ(app->statusText, "File path is required; action cancelled");
    EXPECT_EQ(app->flowsState.pendingFileAction, 0);
}

TEST_F(CommandRoad, TheWrapperRefusesUnhandledActionsAndCommitsOnlyTouchingReplies) {
    const TransactionJournal* journal = app->sessions.activeJournal();
    auto reply = [](bool ok, bool changed, int action, std::string message) {
        CommandReply r;
        r.ok = ok;
        r.changed = changed;
        r.action = static_cast<CommandAction>(action);
        r.message = std::move(message);
        r.extra = "x";
        return r;
    };
    // Action 21 and a negative code: refused, whatever the reply said.
    for (const auto& [message, expected] : std::vector<std::pair<std::string, std::string>>{
             {"EXPORT NOW", "EXPORT NOW is unavailable on Linux in this build."},
             {"", "Command action is unavailable on Linux in this build."}}) {
        for (const int action : {21, -3}) {
            const CommandReply out =
                app->commands.runCommandMutation([&] { return reply(true, true, action, message); });
            EXPECT_FALSE(out.ok);
            EXPECT_FALSE(out.changed);
            EXPECT_EQ(static_cast<int>(out.action), 0);
            EXPECT_EQ(out.extra, "");
            EXPECT_EQ(out.message, expected);
        }
    }
    // A failed reply comes back unchanged even when it says changed; nothing is recorded.
    app->document.geometry.addLine({0, 0}, {1, 1}, app->document.currentEntityStyle());
    const CommandReply failed = app->commands.runCommandMutation([&] { return reply(false, true, 0, "no"); });
    EXPECT_EQ(failed.message, "no");
    EXPECT_TRUE(failed.changed);
    EXPECT_EQ(journal->checkpoints.size(), 1u);
    // ok with action 0 and changed unset: no commit.
    app->commands.runCommandMutation([&] { return reply(true, false, 0, "quiet"); });
    EXPECT_EQ(journal->checkpoints.size(), 1u);
    // An action reply counts as touching: the changed drawing is recorded under the message.
    app->commands.runCommandMutation([&] { return reply(true, false, 2, "PDF export"); });
    ASSERT_EQ(journal->checkpoints.size(), 2u);
    EXPECT_EQ(journal->checkpoints.back().label, "PDF export");
    // An empty message records under the last started command; an unchanged drawing records nothing.
    app->runtime.lastStartedCommand = "MOVE";
    app->document.geometry.addLine({0, 0}, {2, 2}, app->document.currentEntityStyle());
    app->commands.runCommandMutation([&] { return reply(true, true, 0, ""); });
    ASSERT_EQ(journal->checkpoints.size(), 3u);
    EXPECT_EQ(journal->checkpoints.back().label, "MOVE");
    app->commands.runCommandMutation([&] { return reply(true, true, 0, "same"); });
    EXPECT_EQ(journal->checkpoints.size(), 3u);
}

TEST_F(CommandRoad, StatusTextStandsInForAnEmptyMessage) {
    CommandReply r;
    r.ok = true;
    app->commands.apply(r);
    EXPECT_EQ(app->statusText, "OK");
    r.ok = false;
    app->commands.apply(r);
    EXPECT_EQ(app->statusText, "Failed");
}

TEST_F(CommandRoad, BlockEditTwiceAndCloseTwiceBringBackTheFirstView) {
    // A definition of one line placed twice, far apart; block editing enters the instances in turn.
    Document& doc = app->document;
    const auto lineId = doc.geometry.addLine({0, 0}, {10, 5}, doc.currentEntityStyle());
    const auto def = doc.blocks.define("B", std::vector<std::uint64_t>{lineId}, doc.geometry, -1.0f);
    const auto first = doc.blocks.instantiate(def, AffineFunction2D{{1000, 1000}, {1, 0}, {0, 1}}, 0, 0, "");
    const auto second = doc.blocks.instantiate(def, AffineFunction2D{{-500, 200}, {2, 0}, {0, 2}}, 0, 0, "");
    app->canvasState.viewCenter = {3, 4};
    app->canvasState.zoom = 0.25;
    CommandReply changed;
    changed.ok = true;
    changed.changed = true;
    app->runtime.lastStartedCommand = "BLOCKEDIT";
    doc.blockEditStack = {first};
    app->commands.apply(changed);
    // The block fills 78 % of the canvas in its tighter direction, centred.
    EXPECT_DOUBLE_EQ(app->canvasState.viewCenter.x, 1005.0);
    EXPECT_DOUBLE_EQ(app->canvasState.viewCenter.y, 1002.5);
    EXPECT_NEAR(app->canvasState.zoom,
                std::min(app->layout().canvas.width * 0.78 / 10.0, app->layout().canvas.height * 0.78 / 5.0), 1e-9);
    doc.blockEditStack = {first, second};
    app->commands.apply(changed);
    EXPECT_DOUBLE_EQ(app->canvasState.viewCenter.x, -490.0);
    EXPECT_EQ(app->canvasState.blockEditViews.size(), 2u);
    app->runtime.lastStartedCommand = "BCLOSE";
    doc.blockEditStack = {first};
    app->commands.apply(changed);
    EXPECT_DOUBLE_EQ(app->canvasState.viewCenter.x, 1005.0);
    doc.blockEditStack.clear();
    app->commands.apply(changed);
    EXPECT_DOUBLE_EQ(app->canvasState.viewCenter.x, 3.0);
    EXPECT_DOUBLE_EQ(app->canvasState.viewCenter.y, 4.0);
    EXPECT_DOUBLE_EQ(app->canvasState.zoom, 0.25);
    // A BCLOSE with an empty stack keeps the view.
    app->commands.apply(changed);
    EXPECT_DOUBLE_EQ(app->canvasState.viewCenter.x, 3.0);
    EXPECT_TRUE(app->canvasState.blockEditViews.empty());
}

TEST_F(CommandRoad, ReportRepliesFillTheReportSheet) {
    CommandReply r;
    r.ok = true;
    r.action = CommandAction::ShowReport;
    r.message = "BLOCKTREE: 2 roots";
    r.extra = "line one\nline two\n";
    app->commands.apply(r);
    EXPECT_EQ(app->panelsState.reportLines, (std::vector<std::string>{"line one", "line two", ""}));
    EXPECT_TRUE(app->panelsState.sheetVisible);
    EXPECT_TRUE(app->panelsState.groupingAvailable);
    EXPECT_EQ(app->panelsState.reportGeneration, 1u);
    EXPECT_GE(app->panelsState.sheetOpenHeight, 300);
    EXPECT_EQ(app->statusText, "BLOCKTREE / BT · wheel to browse hierarchy");
    r.message = "PATLIST: 3 patterns";
    r.extra = "";
    app->commands.apply(r);
    EXPECT_EQ(app->panelsState.reportLines, (std::vector<std::string>{""}));
    EXPECT_FALSE(app->panelsState.groupingAvailable);
    EXPECT_EQ(app->statusText, "PATLIST · wheel to browse patterns");
}

TEST_F(CommandRoad, ARevisionCloudCaptureSaysWhyItWasSkipped) {
    CommandReply r;
    r.ok = true;
    r.changed = true;
    r.action = CommandAction::CaptureRevisionCloud;
    const fs::path root = app->flows.reviewArchiveRoot();
    app->canvasState.viewCenter = {0, 0};
    app->canvasState.zoom = 1.0;
    const auto inView = app->document.geometry.addLine({0, 0}, {50, 50}, app->document.currentEntityStyle());
    const auto farAway =
        app->document.geometry.addLine({1e6, 1e6}, {1e6 + 5, 1e6 + 5}, app->document.currentEntityStyle());
    const std::string skipped = "REVCLOUD created; review capture skipped: ";
    auto capture = [&](const std::string& extra) {
        r.extra = extra;
        app->commands.apply(r);
        return app->statusText;
    };
    EXPECT_EQ(capture("abc"), "REVCLOUD created; invalid review capture ID");
    EXPECT_EQ(capture("-1"), "REVCLOUD created; invalid review capture ID");
    EXPECT_EQ(capture("999"), "REVCLOUD capture target not found");
    EXPECT_EQ(capture(std::to_string(farAway)), skipped + "Review cloud outside viewport: zoom to region and retry");
    app->canvas.changeSplitMode(ov::ui_common::MultiViewMode::Vertical);
    EXPECT_EQ(capture(std::to_string(inView)), skipped + "Switch to single viewport for review capture");
    app->canvas.changeSplitMode(ov::ui_common::MultiViewMode::Single);
    // No image and no row for a capture that was skipped; the drawing keeps the cloud.
    EXPECT_FALSE(fs::exists(root / "manifest.csv"));
    EXPECT_TRUE(std::filesystem::is_empty(root));
    EXPECT_TRUE(app->document.geometry.exists(inView));

    // An archive folder that cannot be made gives no number.
    fs::remove(root);
    fs::create_directories(root.parent_path());
    std::ofstream(root) << "in the way";
    EXPECT_EQ(capture(std::to_string(inView))
                  .rfind("Review archive ID failed: could not create review archive directory: ", 0),
              0u)
        << app->statusText;
    fs::remove(root);
    // A cloud within the canvas is captured.
    EXPECT_EQ(capture(std::to_string(inView)).rfind("REVCLOUD archived #1 / rev_", 0), 0u) << app->statusText;
}

// The X pixel of the scene image at (x, y) as 0xRRGGBB (a TrueColor visual of 8 bits a channel).
std::vector<unsigned char> sceneRgb(App& app, int x, int y, unsigned w, unsigned h) {
    XImage* image = XGetImage(app.display, app.paintState.scenePixmap, x, y, w, h, AllPlanes, ZPixmap);
    std::vector<unsigned char> rgb;
    if (!image) return rgb;
    for (unsigned j = 0; j < h; ++j)
        for (unsigned i = 0; i < w; ++i) {
            const unsigned long p = XGetPixel(image, static_cast<int>(i), static_cast<int>(j));
            rgb.insert(rgb.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                   static_cast<unsigned char>(p)});
        }
    XDestroyImage(image);
    return rgb;
}

std::vector<unsigned char> decodePng(const fs::path& file, unsigned& w, unsigned& h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    w = image.width;
    h = image.height;
    return out;
}

TEST_F(CommandRoad, ARevisionCloudIsArchivedAndTheArchiveOpens) {
    ov::testing::TempDir work{"orv-revcloud"};
    const fs::path log = work / "xdg-open.log";
    work.file("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + log.string() + "\n");
    fs::permissions(work / "bin/xdg-open", fs::perms::owner_all);
    ov::testing::EnvOverride path("PATH", (work / "bin").string() + ":" + std::getenv("PATH"));
    app->canvasState.viewCenter = {100, 75};
    app->canvasState.zoom = 2.0;
    app->paintState.metrics.scale = 1.0f;

    submit("REVCLOUD");
    submit("0,0");
    submit("200,150");
    const std::vector<std::uint64_t> ids = app->document.geometry.allIds();
    ASSERT_FALSE(ids.empty());
    const std::uint64_t cloud = *std::max_element(ids.begin(), ids.end());
    const fs::path root = app->flows.reviewArchiveRoot();
    const ov::ReviewArchive archive(root);
    const std::vector<ov::ReviewCaptureRecord> rows = archive.records();
    ASSERT_EQ(rows.size(), 1u) << app->statusText;
    const ov::ReviewCaptureRecord& row = rows[0];
    EXPECT_EQ(app->statusText, "REVCLOUD archived #1 / " + row.image);
    const std::string tail = "_cap000001_entity" + std::to_string(cloud) + ".png";
    EXPECT_EQ(row.image.substr(row.image.size() - std::min(row.image.size(), tail.size())), tail);
    EXPECT_EQ(row.image.rfind("rev_", 0), 0u);
    EXPECT_EQ(row.entityId, cloud);
    EXPECT_EQ(row.sourceDrawing, "Untitled");
    EXPECT_EQ(row.geometryRevision, app->document.geometry.revision);
    const ov::Aabb2 box = app->document.geometry.bounds(cloud);
    EXPECT_EQ(row.bounds.minX, box.minX);
    EXPECT_EQ(row.bounds.maxY, box.maxY);
    // The region with its 6-pixel margin at scale 1: the cloud's pixel box and 12 more each way.
    EXPECT_NEAR(row.widthPx, (box.maxX - box.minX) * 2.0 + 12, 2.0);
    EXPECT_NEAR(row.heightPx, (box.maxY - box.minY) * 2.0 + 12, 2.0);

    // The file: a PNG pngcheck accepts, holding the scene's pixels of that region.
    const fs::path image = root / row.image;
    const std::string check = ov::testing::runTool({"pngcheck", image.string()}, {});
    EXPECT_EQ(check.rfind("OK: ", 0), 0u) << check;
    unsigned w = 0, h = 0;
    const std::vector<unsigned char> pixels = decodePng(image, w, h);
    EXPECT_EQ(w, row.widthPx);
    EXPECT_EQ(h, row.heightPx);
    const auto [left, top] = app->canvas.worldToScreen({box.minX, box.maxY});
    EXPECT_TRUE(pixels == sceneRgb(*app, left - 6, top - 6, w, h));
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
        colours.insert((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
    EXPECT_GE(colours.size(), 2u);  // the cloud on the canvas, not a blank

    // The manifest has the twelve columns; the gallery page is sound HTML with the capture's card.
    const std::string manifest = ov::testing::readWhole(archive.manifestPath());
    EXPECT_EQ(manifest.substr(0, manifest.find('\n')), std::string(ov::review_archive::kManifestHeader));
    EXPECT_EQ(ov::review_archive::parseCsvLine(
                  manifest.substr(manifest.find('\n') + 1, manifest.size() - manifest.find('\n') - 2))
                  .size(),
              12u);
    EXPECT_EQ(htmlProblems(archive.indexPath()), "");
    EXPECT_NE(ov::testing::readWhole(archive.indexPath()).find("<b>Capture #1</b>"), std::string::npos);

    // REVIEWARCHIVE audits the folder and hands the page to the desktop's viewer.
    submit("REVIEWARCHIVE");
    EXPECT_EQ(app->statusText, "Review Archive: 1 records; 0 missing images");
    // The viewer writes its log while we read: wait for the whole line, not only for the file.
    const std::string opened = archive.indexPath().string() + "\n";
    ov::testing::eventually([&] { return ov::testing::readWhole(log) == opened; });
    EXPECT_EQ(ov::testing::readWhole(log), opened);

    // A flipped byte in the image: it counts as missing.
    {
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(45);
        f.put('\x7f');
    }
    submit("REVIEWARCHIVE");
    EXPECT_EQ(app->statusText, "Review Archive: 1 records; 1 missing images");
    // A second cloud takes the next number.
    submit("REVCLOUD");
    submit("10,10");
    submit("120,90");
    EXPECT_EQ(archive.records().back().captureId, 2u);
    EXPECT_EQ(app->statusText.rfind("REVCLOUD archived #2 / rev_", 0), 0u) << app->statusText;
}

}  // namespace
}  // namespace ov::app_test
