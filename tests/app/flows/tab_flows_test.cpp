// The document tabs: new tabs titled by their ids, cycling with its wrap by key and by word, each tab's own
// view and file, and closing: at once when clean, through the save/discard/cancel question when not, one tab
// always left.

#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.h"
#include "core/document/binary_format.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

class FlowsTabs : public AppOnXvfb {
protected:
    void drawLine() {
        app->document.geometry.addLine({0, 0}, {10, 5}, ov::EntityStyle{});
        std::string error;
        ASSERT_TRUE(app->sessions.commitIfChanged("LINE", &error)) << error;
    }
    // A native drawing on disk, opened in a new tab in front.
    std::uint64_t openFile(const std::string& name) {
        const fs::path path = work / name;
        EXPECT_TRUE(ov::BinaryFormat::save(ov::Document{}, path, nullptr));
        app->flows.openDocumentPath(path);
        return app->activeTabId();
    }
    std::uint64_t idAt(std::size_t index) const { return app->sessions.tabs.records.at(index).id; }
    std::size_t tabCount() const { return app->sessions.tabs.records.size(); }
    bool modified(std::uint64_t id) const { return app->sessions.tabs.record(id)->modified(); }

    ov::testing::TempDir work{"orv-tabs"};
};

TEST_F(FlowsTabs, NewTabsAreTitledByTheirIdsAndStartWithAFreshView) {
    app->canvasState.zoom = 4.0;
    app->canvasState.viewCenter = {30, 40};
    app->canvasState.gridVisible = true;
    app->flows.setActiveDocumentPath(work / "left.ovbin");
    press('n', ControlMask);
    EXPECT_EQ(app->statusText, "New drawing tab");
    EXPECT_EQ(app->flowsState.tabTitles[app->activeTabId()], "Untitled 2");
    EXPECT_EQ(app->canvasState.zoom, 1.0);
    EXPECT_EQ(app->canvasState.viewCenter.x, 0.0);
    EXPECT_EQ(app->canvasState.viewCenter.y, 0.0);
    EXPECT_FALSE(app->canvasState.gridVisible);
    EXPECT_TRUE(app->flows.activeDocumentPath().empty());
    EXPECT_EQ(app->document.geometry.liveCount(), 0u);
    submit("NEW");
    EXPECT_EQ(app->flowsState.tabTitles[app->activeTabId()], "Untitled 3");
    // The title follows the id, not the number of untitled tabs.
    app->flows.closeTabNow(idAt(1));
    app->commands.invoke("NEW");
    EXPECT_EQ(tabCount(), 3u);
    EXPECT_EQ(app->flowsState.tabTitles[app->activeTabId()], "Untitled 4");
    EXPECT_EQ(app->flowsState.tabTitles.count(idAt(1)), 1u);
}

TEST_F(FlowsTabs, CyclingWrapsBothWaysByKeyAndByWord) {
    // One tab: nothing moves and the status stays.
    press(XK_Tab, ControlMask);
    EXPECT_EQ(app->statusText, "Ready");
    submit("NEXTTAB");
    EXPECT_EQ(app->statusText, "Ready");
    EXPECT_TRUE(app->commandLineState.commandText.empty());

    openFile("b.ovbin");
    openFile("c.ovbin");  // tabs 0, 1, 2 in strip order; the last in front
    struct Step {
        const char* how;
        std::size_t active;  // index in strip order afterwards
    } steps[] = {
        {"ctrl+tab", 0},                                                      // from the last tab to the first
        {"ctrl+tab", 1},       {"ctrl+shift+tab", 0}, {"ctrl+shift+tab", 2},  // from the first back to the last
        {"ctrl+shift+Tab", 1}, {"NEXTTAB", 2},        {"nexttab", 0},        {"PREVTAB", 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.how << " to " << s.active);
        const std::string how = s.how;
        if (how == "ctrl+tab")
            press(XK_Tab, ControlMask);
        else if (how == "ctrl+shift+tab")
            press(XK_ISO_Left_Tab, ControlMask | ShiftMask);
        else if (how == "ctrl+shift+Tab")
            press(XK_Tab, ControlMask | ShiftMask);  // a keyboard without ISO_Left_Tab
        else
            submit(how);
        EXPECT_EQ(app->activeTabId(), idAt(s.active));
        EXPECT_EQ(app->statusText, "Active tab: " + app->flowsState.tabTitles[idAt(s.active)]);
    }
}

TEST_F(FlowsTabs, EachTabKeepsItsViewAndItsFile) {
    const std::uint64_t b = openFile("b.ovbin");
    app->canvasState.zoom = 3.0;
    app->canvasState.viewCenter = {5, 6};
    app->canvasState.gridVisible = true;
    drawLine();
    app->document.selectedEntities = app->document.geometry.allIds();
    app->flows.switchToTab(idAt(0));
    EXPECT_EQ(app->statusText, "Active tab: Untitled");
    EXPECT_TRUE(app->flows.activeDocumentPath().empty());
    EXPECT_EQ(app->document.geometry.liveCount(), 0u);
    EXPECT_TRUE(app->document.selectedEntities.empty());

    app->flows.switchToTab(b);
    EXPECT_EQ(app->statusText, "Active tab: b.ovbin");
    EXPECT_EQ(app->flows.activeDocumentPath(), work / "b.ovbin");
    EXPECT_EQ(app->canvasState.zoom, 3.0);
    EXPECT_EQ(app->canvasState.viewCenter.x, 5.0);
    EXPECT_EQ(app->canvasState.viewCenter.y, 6.0);
    EXPECT_TRUE(app->canvasState.gridVisible);
    EXPECT_EQ(app->document.geometry.liveCount(), 1u);
    EXPECT_TRUE(modified(b));
    // The tab in front again: nothing happens, the status stays.
    app->statusText = "Ready";
    app->flows.switchToTab(b);
    EXPECT_EQ(app->statusText, "Ready");
    // A tab that does not exist.
    app->flows.switchToTab(999);
    EXPECT_EQ(app->statusText.rfind("Tab switch failed: ", 0), 0u) << app->statusText;
    EXPECT_EQ(app->activeTabId(), b);
}

TEST_F(FlowsTabs, CleanTabsCloseAtOnceAndOneTabAlwaysStays) {
    const std::uint64_t first = idAt(0);
    const std::uint64_t b = openFile("b.ovbin");
    app->canvasState.zoom = 2.0;
    // A clean tab behind: the one in front and its view stay.
    app->flows.closeTabFromStrip(first);
    EXPECT_EQ(app->statusText, "Tab closed");
    EXPECT_EQ(tabCount(), 1u);
    EXPECT_EQ(app->activeTabId(), b);
    EXPECT_EQ(app->canvasState.zoom, 2.0);
    EXPECT_EQ(app->flows.activeDocumentPath(), work / "b.ovbin");
    EXPECT_EQ(app->flowsState.tabTitles.count(first), 0u);
    // The only tab, by Ctrl+W: a fresh untitled drawing takes its place.
    press('w', ControlMask);
    EXPECT_EQ(app->statusText, "Tab closed");
    ASSERT_EQ(tabCount(), 1u);
    EXPECT_NE(app->activeTabId(), b);
    EXPECT_EQ(app->flowsState.tabTitles[app->activeTabId()], "Untitled " + std::to_string(app->activeTabId()));
    EXPECT_TRUE(app->flows.activeDocumentPath().empty());
    EXPECT_EQ(app->flowsState.tabSavePaths.count(b), 0u);
    // Closing the tab in front that has no file, from the words: the next tab's file becomes the drawing's.
    const std::uint64_t c = openFile("c.ovbin");
    app->flows.newDocumentTab();
    submit("CLOSETAB");
    EXPECT_EQ(app->activeTabId(), c);
    EXPECT_EQ(app->flows.activeDocumentPath(), work / "c.ovbin");
    submit("CLOSE");
    EXPECT_EQ(tabCount(), 1u);
    EXPECT_TRUE(app->flows.activeDocumentPath().empty());
}

TEST_F(FlowsTabs, AChangedTabAsksFirstAndEachAnswerDoesItsPart) {
    const std::uint64_t untitled = idAt(0);
    drawLine();
    const std::uint64_t b = openFile("b.ovbin");
    drawLine();
    const std::uint64_t c = openFile("c.ovbin");

    // Escape: nothing closes.
    app->flows.closeTabFromStrip(b);
    ASSERT_TRUE(app->flowsState.quitPromptOpen);
    EXPECT_EQ(app->flowsState.quitPromptTab, b);
    press(XK_Escape);
    EXPECT_FALSE(app->flowsState.quitPromptOpen);
    EXPECT_EQ(app->statusText, "Close cancelled");
    EXPECT_EQ(tabCount(), 3u);

    // S on a drawing with its own file behind the one in front: brought forward, saved, closed, and the tab
    // that was in front comes back.
    app->flows.closeTabFromStrip(b);
    press('s');
    EXPECT_EQ(tabCount(), 2u);
    EXPECT_EQ(app->sessions.tabs.record(b), nullptr);
    EXPECT_EQ(app->activeTabId(), c);
    ov::Document saved;
    ASSERT_TRUE(ov::BinaryFormat::load(saved, work / "b.ovbin", nullptr));
    EXPECT_EQ(saved.geometry.liveCount(), 1u);
    EXPECT_EQ(app->flowsState.pendingCloseTabId, 0u);

    // S on the untitled drawing: it needs a name; the file dialog is cancelled, so the tab stays.
    app->flows.closeTabFromStrip(untitled);
    press('S');
    EXPECT_EQ(app->statusText, "Select file in Ubuntu system dialog");
    EXPECT_EQ(app->flowsState.pendingCloseTabId, untitled);
    settleFileDialog();
    EXPECT_EQ(tabCount(), 2u);
    EXPECT_EQ(app->activeTabId(), untitled);
    EXPECT_EQ(app->flowsState.pendingCloseTabId, 0u);

    // D: closed with its changes dropped.
    app->flows.closeTabFromStrip(untitled);
    press('d');
    EXPECT_EQ(app->statusText, "Tab closed");
    EXPECT_EQ(tabCount(), 1u);
    EXPECT_EQ(app->activeTabId(), c);
}

TEST_F(FlowsTabs, APendingCloseWhoseSaveFailsKeepsTheTab) {
    const fs::path folder = work / "gone";
    fs::create_directories(folder);
    const fs::path path = folder / "d.ovbin";
    ASSERT_TRUE(ov::BinaryFormat::save(ov::Document{}, path, nullptr));
    app->flows.openDocumentPath(path);
    const std::uint64_t d = app->activeTabId();
    drawLine();
    fs::remove_all(folder);
    press('w', ControlMask);
    press('s');
    EXPECT_EQ(app->statusText, "Close cancelled: drawing was not saved");
    EXPECT_EQ(app->activeTabId(), d);
    EXPECT_TRUE(modified(d));
    EXPECT_EQ(tabCount(), 2u);
}

TEST_F(FlowsTabs, RestoringATabsViewLeavesNothingOfTheTabBefore) {
    app->canvasState.splitMode = ov::ui_common::MultiViewMode::Vertical;
    app->canvasState.splitRatio = 0.3;
    app->canvasState.activePane = 1;
    app->canvasState.paneViews[1] = {5.0, 6.0, 7.0};
    app->canvasState.blockEditViews.push_back({});
    const std::uint64_t line = app->document.geometry.addLine({0, 0}, {10, 0}, ov::EntityStyle{});
    app->document.selectedEntities = {line};
    submit("CIRCLE");
    ASSERT_EQ(app->runtime.activeCommand, "CIRCLE");
    app->sceneCacheValid = true;

    app->flows.restoreTabView(ov::DocumentTabViewState{2.5, ov::Vec2{30.0, -4.0}, true});
    EXPECT_EQ(app->canvasState.splitMode, ov::ui_common::MultiViewMode::Single);
    EXPECT_EQ(app->canvasState.splitRatio, 0.5);
    EXPECT_EQ(app->canvasState.activePane, 0u);
    for (const auto& pane : app->canvasState.paneViews) {
        EXPECT_EQ(pane.centerX, 0.0);
        EXPECT_EQ(pane.centerY, 0.0);
        EXPECT_EQ(pane.scale, 1.0);
    }
    EXPECT_EQ(app->canvasState.zoom, 2.5);
    EXPECT_EQ(app->canvasState.viewCenter.x, 30.0);
    EXPECT_EQ(app->canvasState.viewCenter.y, -4.0);
    EXPECT_TRUE(app->canvasState.gridVisible);
    EXPECT_FALSE(app->sceneCacheValid);
    EXPECT_TRUE(app->runtime.activeCommand.empty());
    EXPECT_TRUE(app->canvasState.blockEditViews.empty());
    EXPECT_TRUE(app->document.selectedEntities.empty());

    // A saved zoom out of range is brought back into it; one that is not a number becomes 1.
    struct Case {
        double saved, zoom;
    } zooms[] = {{1e12, 1e9}, {0.0, 1e-9}, {-3.0, 1e-9}, {std::nan(""), 1.0}};
    for (const Case& c : zooms) {
        app->flows.restoreTabView(ov::DocumentTabViewState{c.saved, ov::Vec2{}, false});
        EXPECT_EQ(app->canvasState.zoom, c.zoom) << c.saved;
        EXPECT_FALSE(app->canvasState.gridVisible);
    }
}

}  // namespace
}  // namespace ov::app_test
