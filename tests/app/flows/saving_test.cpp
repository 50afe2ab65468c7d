// Saving the drawing in front, undo, and quitting: Ctrl+S and SAVE write the native file (in place, whatever the
// letter case of its extension), a failed save keeps the changes, undo gives back a LINE segment or a journal
// step, and the quit request with its refusals, its question and the chain that saves every changed drawing.

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "core/document/binary_format.h"
#include "test_support/child_process.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

class FlowsSaving : public AppOnXvfb {
protected:
    void drawLine() {
        app->document.geometry.addLine({0, 0}, {10, 5}, ov::EntityStyle{});
        std::string error;
        ASSERT_TRUE(app->sessions.commitIfChanged("LINE", &error)) << error;
    }
    std::uint64_t openFile(const fs::path& path) {
        EXPECT_TRUE(ov::BinaryFormat::save(ov::Document{}, path, nullptr));
        app->flows.openDocumentPath(path);
        return app->activeTabId();
    }
    bool modified() const { return app->sessions.tabs.record(app->activeTabId())->modified(); }
    std::size_t linesIn(const fs::path& file) const {
        ov::Document doc;
        std::string error;
        EXPECT_TRUE(ov::BinaryFormat::load(doc, file, &error)) << error;
        return doc.geometry.liveCount();
    }

    ov::testing::TempDir work{"orv-saving"};
};

TEST_F(FlowsSaving, CtrlSAndSaveWriteTheDrawingToItsOwnFile) {
    // Capitals in the extension are still the native format: saved in place.
    const fs::path plan = work / "plan.OVBIN";
    const std::uint64_t tab = openFile(plan);
    drawLine();
    ASSERT_TRUE(modified());
    press('s', ControlMask);
    EXPECT_EQ(app->statusText, "Saved: " + plan.string());
    EXPECT_FALSE(modified());
    EXPECT_EQ(linesIn(plan), 1u);
    EXPECT_EQ(app->flowsState.tabSavePaths[tab], plan);
    EXPECT_EQ(app->sessions.tabs.record(tab)->title, L"plan.OVBIN");
    EXPECT_FALSE(fs::exists(work / "plan.ovbin"));
    // Saving again without a change writes the same bytes.
    const std::string first = ov::testing::readWhole(plan);
    drawLine();
    submit("SAVE");
    EXPECT_EQ(linesIn(plan), 2u);
    EXPECT_EQ(app->commandLineState.commandText, "");
    const std::string second = ov::testing::readWhole(plan);
    submit("QSAVE");
    EXPECT_EQ(ov::testing::readWhole(plan), second);
    EXPECT_NE(first, second);
}

TEST_F(FlowsSaving, AFailedSaveKeepsTheChangesAndTheFile) {
    const fs::path plan = work / "plan.ovbin";
    openFile(plan);
    drawLine();
    const std::string before = ov::testing::readWhole(plan);
    // The file's place became a folder: the writer refuses, nothing is lost.
    fs::remove(plan);
    fs::create_directory(plan);
    press('s', ControlMask);
    EXPECT_EQ(app->statusText, "Save failed: cannot replace something that is not a regular file");
    EXPECT_TRUE(modified());
    EXPECT_TRUE(fs::is_directory(plan));
}

TEST_F(FlowsSaving, ADrawingWithoutANativeFileAsksForAName) {
    drawLine();
    for (const unsigned state : {0u, static_cast<unsigned>(ShiftMask)}) {
        app->statusText = "Ready";
        press('s', ControlMask | state);
        EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
        EXPECT_EQ(app->flowsState.fileChooser.action, ov::linux_ui::PendingFileAction::SaveAs);
        settleFileDialog();
        EXPECT_TRUE(modified());
        app->flows.cancelFileBrowser();
    }
    // A drawing whose file is an interchange format is not written over by a plain save either.
    app->flows.setActiveDocumentPath(work / "site.dxf");
    app->statusText = "Ready";
    app->flows.save();
    EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
    settleFileDialog();
    EXPECT_FALSE(fs::exists(work / "site.dxf"));
}

TEST_F(FlowsSaving, UndoGivesBackALineSegmentOrAJournalStep) {
    press('z', ControlMask);
    EXPECT_EQ(app->statusText, "Nothing to undo");

    // Two segments of a running LINE: undo takes the last one back and LINE goes on.
    submit("LINE");
    submit("0,0");
    submit("10,0");
    submit("10,10");
    ASSERT_EQ(app->document.geometry.liveCount(), 2u);
    const std::uint64_t steps = app->sessions.activeJournal()->currentSequence();
    press('z', ControlMask);
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
    EXPECT_EQ(app->document.geometry.liveCount(), 1u);
    EXPECT_GE(app->sessions.activeJournal()->currentSequence(), steps);  // not rewound
    submit("20,0");
    EXPECT_EQ(app->document.geometry.liveCount(), 2u);
    press(XK_Escape);

    // A journal step: the command, the selection and block editing end, the view goes back to where the
    // first block edit began.
    app->document.selectedEntities = app->document.geometry.allIds();
    app->canvasState.blockEditViews.push_back({ov::Vec2{7, 8}, 4.0});
    app->canvasState.blockEditViews.push_back({ov::Vec2{1, 1}, 9.0});
    submit("CIRCLE");
    const std::string label = "Before the last step";
    app->document.geometry.addLine({0, 0}, {1, 1}, ov::EntityStyle{});
    std::string error;
    ASSERT_TRUE(app->sessions.commitIfChanged(label, &error)) << error;
    const std::size_t lines = app->document.geometry.liveCount();
    press('z', ControlMask);
    EXPECT_EQ(app->document.geometry.liveCount(), lines - 1);
    EXPECT_TRUE(app->runtime.activeCommand.empty());
    EXPECT_TRUE(app->document.selectedEntities.empty());
    EXPECT_TRUE(app->canvasState.blockEditViews.empty());
    EXPECT_EQ(app->canvasState.viewCenter.x, 7.0);
    EXPECT_EQ(app->canvasState.zoom, 4.0);
    const std::uint64_t revision = app->sessions.activeJournal()->currentSequence();
    EXPECT_EQ(app->statusText.rfind("UNDO compiled revision #" + std::to_string(revision), 0), 0u) << app->statusText;
    EXPECT_NE(app->statusText.find(" | "), std::string::npos) << app->statusText;
}

TEST_F(FlowsSaving, QuitAtOnceWhenAllIsSavedElseAskOrRefuse) {
    app->flows.requestQuit();
    EXPECT_TRUE(app->flowsState.quitRequested);
    app->flowsState.quitRequested = false;

    drawLine();
    struct Refusal {
        const char* name;
        void (*set)(App&);
        const char* status;
    } refusals[] = {
        {"a close waits for its save", [](App& a) { a.flowsState.pendingCloseTabId = a.activeTabId(); },
         "Finish saving the closing drawing first"},
        {"the quit chain saves", [](App& a) { a.flowsState.quitSavePending = true; },
         "Finish the open save dialog before exiting"},
        {"the replace question is open", [](App& a) { a.flowsState.overwritePromptShown = true; },
         "Finish the open save dialog before exiting"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        r.set(*app);
        app->flows.requestQuit();
        EXPECT_EQ(app->statusText, r.status);
        EXPECT_FALSE(app->flowsState.quitPromptOpen);
        EXPECT_FALSE(app->flowsState.quitRequested);
        app->flowsState.pendingCloseTabId = 0;
        app->flowsState.quitSavePending = app->flowsState.overwritePromptShown = false;
    }
    app->flows.requestQuit();
    ASSERT_TRUE(app->flowsState.quitPromptOpen);
    EXPECT_EQ(app->flowsState.quitPromptTab, 0u);
    press(XK_Escape);
    EXPECT_EQ(app->statusText, "Exit cancelled");
    EXPECT_FALSE(app->flowsState.quitRequested);
    app->flows.requestQuit();
    press('d');
    EXPECT_TRUE(app->flowsState.quitRequested);
}

TEST_F(FlowsSaving, SaveAllSavesEachChangedDrawingThenQuits) {
    const fs::path a = work / "a.ovbin", b = work / "b.OVBIN";
    openFile(a);
    drawLine();
    openFile(b);
    drawLine();
    drawLine();
    app->flows.switchToTab(app->sessions.tabs.records.front().id);  // the clean untitled tab in front
    app->flows.requestQuit();
    ASSERT_TRUE(app->flowsState.quitPromptOpen);
    press('s');
    EXPECT_TRUE(app->flowsState.quitRequested);
    EXPECT_FALSE(app->flowsState.quitSavePending);
    EXPECT_EQ(linesIn(a), 1u);
    EXPECT_EQ(linesIn(b), 2u);
}

TEST_F(FlowsSaving, TheQuitChainStopsWhereASaveFails) {
    const fs::path a = work / "a.ovbin";
    openFile(a);
    drawLine();
    fs::remove(a);
    fs::create_directory(a);
    app->flows.requestQuit();
    press('s');
    EXPECT_EQ(app->statusText, "Exit cancelled: save failed");
    EXPECT_FALSE(app->flowsState.quitRequested);
    EXPECT_FALSE(app->flowsState.quitSavePending);
    EXPECT_TRUE(modified());
}

}  // namespace
}  // namespace ov::app_test
