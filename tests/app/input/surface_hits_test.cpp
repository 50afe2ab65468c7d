// The window's own list of surfaces, asked in process against an own X server: which surface a press at a
// control is offered to first (the tabs, the top dock, the command line, the import's clear-queue button and
// the version store's sidebar take presses there without hiding what lies below), and what a pointer motion
// away from the canvas repaints: the controls that light up under it and the highlight it leaves, counted in
// frames painted.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/versions/orvagit_ui.h"
#include "app_fixture.h"

namespace ov::app_test {
namespace {

using Names = std::vector<std::string_view>;

class SurfaceHits : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        app->draw(false);  // the tabs, rows and buttons are laid out as they are painted
        ASSERT_FALSE(app->chromeState.tabHits.empty());
    }
    const Rect& firstTab() const { return app->chromeState.tabHits.front().rect; }
    static int midX(const Rect& r) { return r.x + r.width / 2; }
    static int midY(const Rect& r) { return r.y + r.height / 2; }
    // The surface a press at the middle of the rectangle is offered to first.
    std::string first(const Rect& r) const {
        const Names at = app->surfaces.at(midX(r), midY(r));
        return at.empty() ? "" : std::string(at.front());
    }
    Names lit(const Rect& r) { return app->surfaces.hover(midX(r), midY(r), false).lit; }
    // The pointer moved to the middle of the rectangle as the event loop delivers it; whether a frame was
    // painted.
    bool moveRepaints(const Rect& r) {
        const std::uint64_t before = app->frameCounter;
        app->pointerInside = true;
        app->lastPointerX = midX(r);
        app->lastPointerY = midY(r);
        app->input.onMotion(0);
        return app->frameCounter != before;
    }
    // A spot of the top dock band between SET and the first quick action, where nothing lights up.
    Rect dockGap() const {
        const WindowLayout& L = app->layout();
        const int x = (L.groupButtons[2].right() + L.quickActions[0].rect.x) / 2;
        return Rect{x, L.topDock.y + 1, 1, 1};
    }
};

TEST_F(SurfaceHits, APressIsOfferedFirstToTheSurfaceWhoseControlLiesThere) {
    const WindowLayout& L = app->layout();
    struct Case {
        const char* name;
        Rect r;
        std::string surface;
        bool covered;  // it hides what lies below
    };
    const Case cases[] = {
        {"a tab", firstTab(), "tabs", false},
        {"+", app->chromeState.tabAddButton, "tabs", false},
        {"the brand box", L.brandBox, "top dock", false},
        {"a quick action", L.quickActions[0].rect, "top dock", false},
        {"NOTICE", L.noticeButton, "top dock", false},
        {"the command line", Rect{L.commandLine.x, L.commandLine.y, 20, L.commandLine.height}, "command line", false},
        // The command line is offered a press on the canvas first: it clears its click mark and passes it on.
        {"the canvas", L.canvas, "command line", false},
        {"the status bar", L.statusBar, "status bar", true},
        {"the right panel", L.rightPanel, "right panel", true},
        {"a tool card", L.cardSlots[0], "tool cards", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first(c.r), c.surface);
        EXPECT_EQ(app->surfaces.covered(midX(c.r), midY(c.r)), c.covered);
    }
    // Between the dock's controls the dock takes nothing: what reaches everywhere comes first.
    const Names gap = app->surfaces.at(midX(dockGap()), midY(dockGap()));
    EXPECT_EQ(std::count(gap.begin(), gap.end(), "top dock"), 0);
    EXPECT_EQ(gap.back(), "canvas");

    // The import's clear-queue button takes presses while files wait, and hides no canvas under it.
    const Rect clear{L.canvas.x + 10, L.canvas.bottom() - 40, 80, 24};
    app->flowsState.cadClearQueueRect = clear;
    app->flowsState.cadImportActive = true;
    EXPECT_EQ(first(clear), "command line");  // no file waits
    app->flowsState.cadImportQueue.push_back("waiting.dwg");
    EXPECT_EQ(first(clear), "import progress");
    EXPECT_FALSE(app->surfaces.covered(midX(clear), midY(clear)));
    app->flowsState.cadImportQueue.clear();
    app->flowsState.cadImportActive = false;

    // The version store's sidebar, and the canvas on its binder page.
    app->versions.toggleSidebar(false);
    ASSERT_TRUE(app->versionsState.orvaGitSidebarVisible);
    EXPECT_EQ(first(app->layout().versionSidebar), "version store");
    EXPECT_NE(first(app->layout().canvas), "version store");
    app->versionsState.orvaGitPage = ov::ui_common::orvagit::kBinderPage;
    EXPECT_EQ(first(app->layout().canvas), "version store");
    app->versionsState.orvaGitPage = 0;
    app->versions.toggleSidebar(false);
    EXPECT_EQ(first(app->layout().canvas), "command line");
}

TEST_F(SurfaceHits, AHoverRepaintsTheControlsLitUnderThePointerAndTheHighlightItLeaves) {
    const WindowLayout& L = app->layout();
    struct Case {
        const char* name;
        Rect r;
        Names lit;
    };
    const Case cases[] = {
        {"a tab", firstTab(), {"tabs"}},
        {"a quick action", L.quickActions[0].rect, {"top dock"}},
        {"REPORT", L.reportButton, {"top dock"}},
        {"the status bar", L.statusBar, {"status bar"}},
        {"the right panel", L.rightPanel, {"right panel"}},
        {"a tool card", L.cardSlots[0], {"tool cards"}},
        {"the dock between its controls", dockGap(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lit(c.r), c.lit);
    }
    // While the view is dragged the dock follows no pointer.
    app->canvasState.middlePanActive = true;
    EXPECT_EQ(lit(L.quickActions[0].rect), Names{});
    EXPECT_EQ(lit(firstTab()), Names{"tabs"});
    app->canvasState.middlePanActive = false;
    // The notice popup and the Display & UI panel light up over their own rectangles while open.
    app->panelsState.noticePopupOpen = true;
    EXPECT_EQ(lit(L.noticePopup).front(), "notice popup");
    app->panelsState.noticePopupOpen = false;
    app->panelsState.displayPanelOpen = true;
    EXPECT_EQ(lit(L.displayPanel).front(), "display panel");
    app->panelsState.displayPanelOpen = false;
    EXPECT_EQ(lit(L.rulerCorner), Names{});  // no rulers

    // Moved as the event loop moves it: a frame for each control entered and for the highlight left, none
    // while nothing lights up; the canvas repaints under every motion.
    struct Move {
        const char* name;
        Rect r;
        bool repaints;
    };
    const Move moves[] = {
        {"to the dock's gap", dockGap(), false},
        {"onto +", app->chromeState.tabAddButton, true},
        {"back to the gap", dockGap(), true},
        {"still there", dockGap(), false},
        {"onto the status bar", L.statusBar, true},
        {"along it", Rect{L.statusBar.x + 4, L.statusBar.y + 2, 1, 1}, true},
        {"onto the canvas", L.canvas, true},
        {"within the canvas", Rect{midX(L.canvas) + 5, midY(L.canvas), 1, 1}, true},
        {"back to the gap from the canvas", dockGap(), false},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(moveRepaints(m.r), m.repaints);
    }
}

}  // namespace
}  // namespace ov::app_test
