// The plot-style file actions: a table file loaded into the drawing or into the editor, and the edited table
// saved to a .ctb or .ovplot file, becoming the drawing's table as a revision of its own.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app_fixture.h"
#include "export/plot/plot_style_files.h"
#include "test_support/child_process.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using ov::linux_ui::PendingFileAction;

class CtbFiles : public AppOnXvfb {
protected:
    ov::app::CtbEditorState& st() { return app->ctbEditorState; }
    // A table unlike the default one, written as .ctb and .ovplot.
    ov::PlotStyleTable sample() const {
        ov::PlotStyleTable t;
        t.entries[10].screening = 40;
        t.entries[10].lineweightMm = 0.7;
        t.entries[3].grayscale = true;
        return t;
    }
    void handOver(const ov::PlotStyleTable& table) {
        submit("CTBCREATE");
        st().ctbSession->table = table;
        st().ctbSaveTable = table;
        st().ctbEditorVisible = false;
    }
    std::string bytes(const fs::path& p) const { return ov::testing::readWhole(p); }
    bool temporaryLeft() const {
        for (const auto& e : fs::directory_iterator(work.path()))
            if (e.path().filename().string().starts_with(".")) return true;
        return false;
    }

    ov::testing::TempDir work{"orv-ctb-files"};
};

TEST_F(CtbFiles, ATableFileLoadsIntoTheDrawingAsAnImport) {
    const fs::path ctb = work / "site.CTB";
    ASSERT_TRUE(ov::saveCtb(sample(), ctb));
    app->canvasState.zoom = 3.5;
    const std::uint64_t steps = app->sessions.activeJournal()->currentSequence();
    app->flows.acceptFileSelection(PendingFileAction::PlotStyleImport, ctb);
    EXPECT_EQ(app->statusText, "Plot style loaded: site.CTB");
    EXPECT_EQ(app->document.plotStyles.entries[10].screening, 40);
    EXPECT_GT(app->sessions.activeJournal()->currentSequence(), steps);
    EXPECT_EQ(app->canvasState.zoom, 3.5);  // the view is not refitted

    ASSERT_TRUE(ov::saveBinary(ov::PlotStyleTable{}, work / "plain.ovplot"));
    app->flows.handleFileAction(PendingFileAction::PlotStyleImport, work / "plain.ovplot");
    EXPECT_EQ(app->statusText, "Plot style loaded: plain.ovplot");
    EXPECT_EQ(app->document.plotStyles.entries[10].screening, 100);

    // A typed path skips the chooser's checks: the action checks the extension itself.
    app->flows.handleFileAction(PendingFileAction::PlotStyleImport, work / "site.pdf");
    EXPECT_EQ(app->statusText, "File action failed: CTBIMPORT supports .ctb and .ovplot");
    std::ofstream(work / "broken.ctb") << "not a table";
    app->flows.handleFileAction(PendingFileAction::PlotStyleImport, work / "broken.ctb");
    EXPECT_EQ(app->statusText.rfind("File action failed: ", 0), 0u);
    EXPECT_GT(app->statusText.size(), std::string("File action failed: ").size());
    EXPECT_EQ(app->document.plotStyles.entries[10].screening, 100);
}

TEST_F(CtbFiles, OpeningIntoTheEditorLeavesTheDrawingsTable) {
    const ov::PlotStyleTable drawing = app->document.plotStyles;
    ASSERT_TRUE(ov::saveCtb(sample(), work / "pens.ctb"));
    submit("CTBCREATE");
    st().ctbSession->selectedAci = 40;
    st().ctbEditorVisible = false;  // OPEN CTB hides the editor while the file is chosen
    app->flows.handleFileAction(PendingFileAction::PlotStyleOpen, work / "pens.ctb");
    EXPECT_EQ(app->statusText, "CTB loaded into editor (not applied): pens.ctb");
    ASSERT_TRUE(app->ctbEditor.shown());
    EXPECT_EQ(st().ctbSession->selectedAci, 1);
    EXPECT_EQ(st().ctbSession->table.entries[10].screening, 40);
    EXPECT_EQ(app->document.plotStyles, drawing);

    // Refusals leave the editor as it was.
    const ov::PlotStyleTable working = st().ctbSession->table;
    app->flows.handleFileAction(PendingFileAction::PlotStyleOpen, work / "pens.pdf");
    EXPECT_EQ(app->statusText, "CTB editor open failed: Unsupported format");
    app->flows.handleFileAction(PendingFileAction::PlotStyleOpen, work / "missing.ovplot");
    EXPECT_EQ(app->statusText.rfind("CTB editor open failed: ", 0), 0u);
    EXPECT_NE(app->statusText, "CTB editor open failed: Unsupported format");
    EXPECT_EQ(st().ctbSession->table, working);
    EXPECT_EQ(app->document.plotStyles, drawing);
}

TEST_F(CtbFiles, SavingWritesTheFileThenMakesItTheDrawingsTable) {
    app->document.plotStylesEnabled = false;
    handOver(sample());
    // No extension: .ctb is added; the bytes are the CTB writer's.
    app->flows.handleFileAction(PendingFileAction::PlotStyleSave, work / "plotstyles");
    EXPECT_EQ(app->statusText, "Saved plot style: plotstyles.ctb");
    ASSERT_TRUE(ov::saveCtb(sample(), work / "reference.ctb"));
    EXPECT_EQ(bytes(work / "plotstyles.ctb"), bytes(work / "reference.ctb"));
    EXPECT_EQ(app->document.plotStyles, sample());
    EXPECT_TRUE(app->document.plotStylesEnabled);
    EXPECT_FALSE(st().ctbSaveTable.has_value());
    EXPECT_FALSE(temporaryLeft());
    // Nothing handed over any more.
    app->flows.handleFileAction(PendingFileAction::PlotStyleSave, work / "again.ctb");
    EXPECT_EQ(app->statusText, "CTB save cancelled: no edited table");
    EXPECT_FALSE(fs::exists(work / "again.ctb"));

    // The native table by the extension in any letter case.
    handOver(ov::PlotStyleTable{});
    app->flows.handleFileAction(PendingFileAction::PlotStyleSave, work / "native.OVPLOT");
    EXPECT_EQ(app->statusText, "Saved plot style: native.OVPLOT");
    EXPECT_EQ(bytes(work / "native.OVPLOT").substr(0, 7), "OVPLOT1");
    EXPECT_FALSE(temporaryLeft());
}

TEST_F(CtbFiles, AFailedSaveKeepsTheTableTheFileAndTheDrawing) {
    handOver(sample());
    const ov::PlotStyleTable drawing = app->document.plotStyles;
    app->flows.handleFileAction(PendingFileAction::PlotStyleSave, work / "pens.txt");
    EXPECT_EQ(app->statusText, "CTB save accepts .ctb or .ovplot");
    // A link to a read-only file is refused with the reason: neither it nor what it names changes.
    std::ofstream(work / "target.ctb") << "kept";
    fs::permissions(work / "target.ctb", fs::perms::owner_read);
    fs::create_symlink(work / "target.ctb", work / "link.ctb");
    app->flows.handleFileAction(PendingFileAction::PlotStyleSave, work / "link.ctb");
    EXPECT_EQ(app->statusText,
              "CTB save failed: Refusing to replace a read-only file: its permissions allow no writing");
    EXPECT_TRUE(fs::is_symlink(work / "link.ctb"));
    EXPECT_EQ(bytes(work / "target.ctb"), "kept");
    EXPECT_EQ(fs::status(work / "target.ctb").permissions() & fs::perms::all, fs::perms::owner_read);
    // A folder in the target's place cannot be replaced by the rename.
    fs::create_directory(work / "folder.ctb");
    app->flows.handleFileAction(PendingFileAction::PlotStyleSave, work / "folder.ctb");
    EXPECT_EQ(app->statusText.rfind("CTB save failed: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(work / "folder.ctb"));
    EXPECT_FALSE(temporaryLeft());
    EXPECT_EQ(app->document.plotStyles, drawing);
    ASSERT_TRUE(st().ctbSaveTable.has_value());  // the same table can go to another file
    app->flows.handleFileAction(PendingFileAction::PlotStyleSave, work / "other.ctb");
    EXPECT_EQ(app->statusText, "Saved plot style: other.ctb");
}

TEST_F(CtbFiles, TheSavedTableIsARevisionThatQuitAsksAboutAndUndoTakesBack) {
    app->flows.requestQuit();
    ASSERT_TRUE(app->flowsState.quitRequested);  // an unchanged drawing quits at once
    app->flowsState.quitRequested = false;
    handOver(sample());
    app->flows.handleFileAction(PendingFileAction::PlotStyleSave, work / "pens.ctb");
    ASSERT_EQ(app->statusText, "Saved plot style: pens.ctb");
    app->flows.requestQuit();
    EXPECT_TRUE(app->flowsState.quitPromptOpen);
    EXPECT_FALSE(app->flowsState.quitRequested);
    app->flows.respondQuit(0);
    press('z', ControlMask);
    EXPECT_EQ(app->document.plotStyles, ov::PlotStyleTable{});
}

TEST_F(CtbFiles, TheEditorsPensReadBackInAnIndependentReaderAndReopenToTheSameBytes) {
    submit("CTBCREATE");
    ov::ui_common::CtbEditSession& session = *st().ctbSession;
    session.setPreset(ov::ui_common::CtbPreset::Tech);
    session.selectedAci = 10;
    ASSERT_EQ(ov::ui_common::applyCtbField(session, 1, "ff8000"), "");
    ASSERT_EQ(ov::ui_common::applyCtbField(session, 2, "0.7"), "");
    ASSERT_EQ(ov::ui_common::applyCtbField(session, 3, "40"), "");
    ASSERT_EQ(ov::ui_common::applyCtbField(session, 4, "1-7"), "");
    app->ctbEditor.ctbEditorClick(st().save.x + 2, st().save.y + 2);
    settleFileDialog();
    const fs::path saved = work / "tech.ctb";
    app->flows.handleFileAction(PendingFileAction::PlotStyleSave, saved);
    ASSERT_EQ(app->statusText, "Saved plot style: tech.ctb");

    int rc = -1;
    const std::string pens =
        "\n" + ov::testing::runTool(
                   {"/usr/bin/python3", ORV_SOURCE_DIR "/tests/export/plot/ctb_ezdxf.py", "read", saved.string()},
                   ov::testing::programEnvironment(work.path()), &rc);
    ASSERT_EQ(rc, 0) << pens;
    // ACI, colour, dithering, grayscale, screen, lineweight, ...: pens 1..7 and 10 alike.
    for (const char* aci : {"1 ", "7 ", "10 "})
        EXPECT_NE(pens.find(std::string("\n") + aci + std::to_string(0xFF8000) + " "), std::string::npos) << aci;
    EXPECT_NE(pens.find("\n10 16744448 1 0 40 0.69999998"), std::string::npos) << pens.substr(0, 600);

    EXPECT_NE(pens.find("\n8 0 1 0 100 0.25 "), std::string::npos);  // the TECH pen beyond the copy
    // OPEN CTB on that file and SAVE CTB again: the same bytes.
    app->flows.handleFileAction(PendingFileAction::PlotStyleOpen, saved);
    ASSERT_TRUE(app->ctbEditor.shown());
    app->ctbEditor.ctbEditorClick(st().save.x + 2, st().save.y + 2);
    settleFileDialog();
    app->flows.handleFileAction(PendingFileAction::PlotStyleSave, work / "again.ctb");
    EXPECT_EQ(ov::testing::readWhole(work / "again.ctb"), ov::testing::readWhole(saved));
}

TEST_F(CtbFiles, TheEditorsButtonsReachTheirFilesThroughTheDialog) {
    const fs::path chosen = work / "dialog.ctb";
    writeFakeZenity(config.path(), "printf '%s\\n' '" + chosen.string() + "'");
    submit("CTBCREATE");
    app->draw(true);
    st().ctbSession->selectedAci = 10;
    ASSERT_EQ(ov::ui_common::applyCtbField(*st().ctbSession, 3, "55"), "");
    button(ButtonPress, 1, st().save.x + 4, st().save.y + 4);
    button(ButtonRelease, 1, st().save.x + 4, st().save.y + 4);
    settleFileDialog();
    EXPECT_EQ(app->statusText, "Saved plot style: dialog.ctb");
    EXPECT_EQ(app->document.plotStyles.entries[10].screening, 55);

    // OPEN CTB on the same file: the editor shows it, the drawing's table is not touched.
    app->document.plotStyles.entries[10].screening = 100;
    submit("CTBCREATE");
    app->draw(true);
    button(ButtonPress, 1, st().open.x + 4, st().open.y + 4);
    button(ButtonRelease, 1, st().open.x + 4, st().open.y + 4);
    settleFileDialog();
    EXPECT_EQ(app->statusText, "CTB loaded into editor (not applied): dialog.ctb");
    ASSERT_TRUE(app->ctbEditor.shown());
    EXPECT_EQ(st().ctbSession->table.entries[10].screening, 55);
    EXPECT_EQ(app->document.plotStyles.entries[10].screening, 100);
}

}  // namespace
}  // namespace ov::app_test
