// Where a key goes, sent by the X server to the window and taken by the event loop's own turns: a modal
// popup or panel keeps every key from the command line and the shortcuts, with nothing open the keys type
// into the command line and the window's shortcuts act, and the typed fields, drags and overlays keep their
// order when two of them are up at once (the one painted on top first).

#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

class KeyRouting : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        sender = XOpenDisplay(server.name().c_str());
        ASSERT_NE(sender, nullptr);
    }
    void TearDown() override {
        if (sender) XCloseDisplay(sender);
        AppOnXvfb::TearDown();
    }

    // A press and release of one key, sent through the X server as another client would, then the event
    // loop's turns until the window has taken every queued event.
    void key(KeySym sym, unsigned state = 0) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = sender;
        e.xkey.window = app->window;
        e.xkey.root = RootWindow(sender, DefaultScreen(sender));
        e.xkey.time = ++time;
        e.xkey.state = state;
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(sender, sym);
        ASSERT_NE(e.xkey.keycode, 0) << sym;
        XSendEvent(sender, app->window, True, KeyPressMask, &e);
        e.xkey.type = KeyRelease;
        e.xkey.time = ++time;
        XSendEvent(sender, app->window, True, KeyReleaseMask, &e);
        // The server queues the events for the window before it answers either round trip.
        XSync(sender, False);
        XSync(app->display, False);
        while (XPending(app->display) > 0) app->loopTurn();
    }
    void keys(const std::string& text) {
        for (const char c : text) key(static_cast<KeySym>(c));
    }
    void drawLine() {
        for (const char* line : {"LINE", "0,0", "10,0", ""}) submit(line);
        ASSERT_EQ(app->document.geometry.liveCount(), 1u);
    }

    Display* sender = nullptr;
    Time time = 1000;
};

TEST_F(KeyRouting, WithNothingOpenKeysTypeIntoTheCommandLineAndTheShortcutsAct) {
    drawLine();
    const bool grid = app->canvasState.gridVisible;
    key(XK_F7);
    EXPECT_NE(app->canvasState.gridVisible, grid);
    key('z', ControlMask);
    EXPECT_EQ(app->document.geometry.liveCount(), 0u);
    keys("li");
    EXPECT_EQ(app->commandLineState.commandText, "li");
    key(XK_BackSpace);
    key(XK_BackSpace);
    EXPECT_EQ(app->commandLineState.commandText, "");
    key('r', ControlMask);
    EXPECT_TRUE(app->panelsState.recentPanelOpen);
    key(XK_Escape);
    EXPECT_FALSE(app->panelsState.recentPanelOpen);
    key('p', ControlMask);
    EXPECT_TRUE(app->printState.printPopupOpen);
}

TEST_F(KeyRouting, AModalSurfaceKeepsEveryKeyFromTheCommandLineAndTheShortcuts) {
    struct Case {
        const char* name;
        std::function<void(App&)> open;
        std::function<bool(App&)> shown;
        bool escapeCloses;
    };
    const Case cases[] = {
        {"print popup", [](App& a) { a.print.startPrintBoundary(); },
         [](App& a) { return a.printState.printPopupOpen; }, true},
        {"area table", [](App& a) { a.areaCsvPopup.open(); },
         [](App& a) { return a.areaCsvPopup.areaState.areaCsvVisible; }, true},
        {"plot-style editor", [](App& a) { a.ctbEditor.openCtbEditor(true); },
         [](App& a) { return a.ctbEditor.ctbState.ctbEditorVisible; }, true},
        {"file browser",
         [](App& a) {
             a.flows.openFileBrowser(ov::linux_ui::PendingFileAction::Open, std::filesystem::temp_directory_path());
         },
         [](App& a) { return a.flowsState.fileBrowser.active; }, true},
        {"display panel", [](App& a) { a.panelsState.displayPanelOpen = true; },
         [](App& a) { return a.panelsState.displayPanelOpen; }, true},
        {"overwrite prompt", [](App& a) { a.flowsState.overwritePromptShown = true; },
         [](App& a) { return a.flowsState.overwritePromptShown; }, false},
    };
    drawLine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open(*app);
        app->draw(false);
        ASSERT_TRUE(c.shown(*app));
        const bool grid = app->canvasState.gridVisible;
        keys("l");
        key(XK_F7);
        key('z', ControlMask);
        EXPECT_EQ(app->commandLineState.commandText, "");
        EXPECT_EQ(app->canvasState.gridVisible, grid);
        EXPECT_EQ(app->document.geometry.liveCount(), 1u);
        EXPECT_TRUE(c.shown(*app));
        if (c.escapeCloses) {
            key(XK_Escape);
            EXPECT_FALSE(c.shown(*app));
        } else {
            app->flowsState.overwritePromptShown = false;
        }
        // Once it is gone the keys reach the command line again.
        keys("l");
        EXPECT_EQ(app->commandLineState.commandText, "l");
        key(XK_BackSpace);
    }
}

TEST_F(KeyRouting, FieldsDragsAndPanelsUpAtOnceKeepTheirOrder) {
    // A notice that arrives during a layer rename leaves the rename its keys.
    submit("LAYERADD");
    const std::uint64_t layer = app->document.layers.currentId();
    app->panelsState.layerRenameId = layer;
    app->commandLineState.commandText = "Walls";
    app->panelsState.noticePopupOpen = true;
    keys("x");
    EXPECT_EQ(app->commandLineState.commandText, "Wallsx");
    key(XK_Escape);
    EXPECT_EQ(app->panelsState.layerRenameId, 0u);
    EXPECT_TRUE(app->panelsState.noticePopupOpen);
    key(XK_Escape);
    EXPECT_FALSE(app->panelsState.noticePopupOpen);

    // The sidebar's input keeps typing under the recent drawings panel that Ctrl+R opened over it.
    app->versionsState.orvaGitSidebarVisible = true;
    app->versionsState.orvaGitFieldFocused = true;
    app->versionsState.orvaGitText.clear();
    key('r', ControlMask);
    ASSERT_TRUE(app->panelsState.recentPanelOpen);
    keys("ab");
    EXPECT_EQ(app->versionsState.orvaGitText, "ab");
    key(XK_Escape);
    EXPECT_FALSE(app->versionsState.orvaGitFieldFocused);
    EXPECT_TRUE(app->panelsState.recentPanelOpen);
    key(XK_Escape);
    EXPECT_FALSE(app->panelsState.recentPanelOpen);
    // The built-in file browser's name field takes the focus from it.
    app->versionsState.orvaGitFieldFocused = true;
    app->flows.openFileBrowser(ov::linux_ui::PendingFileAction::Open, std::filesystem::temp_directory_path());
    keys("cd");
    EXPECT_EQ(app->flowsState.fileBrowser.typedName, "cd");
    EXPECT_EQ(app->versionsState.orvaGitText, "ab");
    key(XK_Escape);
    EXPECT_FALSE(app->flowsState.fileBrowser.active);
    EXPECT_TRUE(app->versionsState.orvaGitFieldFocused);
    app->versionsState.orvaGitSidebarVisible = false;

    // The LISP panel lies over the import card: Escape closes the panel first.
    app->commandLineState.lispPanelOpen = true;
    app->flowsState.cadNoticeVisible = true;
    key(XK_Escape);
    EXPECT_FALSE(app->commandLineState.lispPanelOpen);
    EXPECT_TRUE(app->flowsState.cadNoticeVisible);
    keys("l");
    EXPECT_EQ(app->commandLineState.commandText, "");
    key(XK_Escape);
    EXPECT_FALSE(app->flowsState.cadNoticeVisible);

    // A pan during the print box's placement: Escape ends the pan, and the placement goes on.
    key('p', ControlMask);
    key(XK_Return);
    ASSERT_TRUE(app->printState.printAnchorPicking);
    ASSERT_FALSE(app->printState.printPopupOpen);
    app->canvasState.rightPanActive = true;
    key(XK_Escape);
    EXPECT_FALSE(app->canvasState.rightPanActive);
    EXPECT_TRUE(app->printState.printAnchorPicking);
    key(XK_Escape);
    EXPECT_FALSE(app->printState.printAnchorPicking);
    EXPECT_EQ(app->statusText, "Print placement cancelled; settings restored");

    // The notice popup painted over the Display & UI panel is the one Escape closes first.
    app->panelsState.displayPanelOpen = true;
    app->panelsState.noticePopupOpen = true;
    key(XK_Escape);
    EXPECT_FALSE(app->panelsState.noticePopupOpen);
    EXPECT_TRUE(app->panelsState.displayPanelOpen);
    key(XK_Escape);
    EXPECT_FALSE(app->panelsState.displayPanelOpen);
}

}  // namespace
}  // namespace ov::app_test
