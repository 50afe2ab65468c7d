// The notice popup and the overwrite prompt in a real window: what they say, where they are, the presses and
// keys that answer them, and that Y replaces nothing the user has not seen.

#include <gtest/gtest.h>

#include <chrono>

#include "app_fixture.h"
#include "pixel_probe.h"
#include "window_text.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

namespace live_notice = ov::ui_common::live_notice;

// Tests that press Refresh with this address install their own noticeTransport first, so the reply
// comes from a lambda in the test.
constexpr const char* kEndpoint = "https://notices.orvaline.com/api/notices/v1";

// Drives the popup through the app's own state: a test fills feed(), show() opens and paints the
// popup, and popupText() reads the result back from the window. finishFetch() is needed only after
// a press that started a real fetch.
class ChromeNoticePopup : public AppOnXvfb {
protected:
    live_notice::Controller& feed() { return app->panelsState.noticeFeed; }
    // rebuildLayout() comes last because it has to see both values. Rectangles taken from the
    // layout before this call are out of date afterwards.
    void setScale(float uiSize) {
        app->screenDpi = 96.0f;  // the test server's height in millimetres makes it 95.96
        app->paintState.displaySettings.uiSize = uiSize;
        app->rebuildLayout();
    }
    // Paints at once, so the caller can read pixels straight away. It leaves the feed alone and
    // also serves to reopen the popup after a press has closed it.
    void show() {
        app->panelsState.noticePopupOpen = true;
        app->draw(true);
    }
    // The popup's text, and its buttons' labels read inside their outlines.
    std::string popupText() {
        // Button 0 is Close and button 1 is Refresh; the press tests below rely on the same order.
        return readText(*app, app->layout().noticePopup) + readInside(*app, app->layout().noticePopupButtons[0]) +
               readInside(*app, app->layout().noticePopupButtons[1]);
    }
    // n may be 0 to 8, the number of names. Earlier notices are dropped first, so the list holds
    // exactly n.
    void notices(int n) {
        static const char* names[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel"};
        feed().display.clear();
        for (int i = 0; i < n; ++i)
            feed().display.push_back({names[i], names[i], std::string("Body of ") + names[i], {}, {}});
    }
    // Runs the fetch a Refresh press started to its end, as the event loop does.
    void finishFetch() {
        // Without a fetch in flight there is nothing to wait for, so this check stands before
        // wait(). A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(feed().inFlight);
        feed().pending.wait();
        // The finished reply reaches the feed only here: harvesting takes the result and clears
        // inFlight, so status and display must be read after it.
        app->harvestFeeds();
        ASSERT_FALSE(feed().inFlight);
    }
};

TEST_F(ChromeNoticePopup, WhatItSaysInEachStateOfTheFeed) {
    struct Case {
        const char* name;
        std::function<void(live_notice::Controller&)> set;
        std::vector<std::string> read;
    } cases[] = {
        {"no endpoint",
         [](live_notice::Controller&) {},
         {"Wendrell Notices", "Close", "Live feed: not configured", "Notices not connected",
          "Configure the Wendrell notice feed", "No server set"}},
        {"not refreshed yet",
         [](live_notice::Controller& f) { f.endpoint = kEndpoint; },
         {"Not configured", "Not checked yet", "Waiting for the first refresh", "Refresh"}},
        {"a refresh in flight",
         [](live_notice::Controller& f) {
             f.endpoint = kEndpoint;
             // Only the flag is set and no fetch runs behind it, so finishFetch() must not be used
             // in this case.
             f.inFlight = true;
         },
         {"Checking notices", "Fetching announcements"}},
        {"connected, nothing announced",
         [](live_notice::Controller& f) {
             f.endpoint = kEndpoint;
             f.status = "Connected";
         },
         {"Connected", "No current notices", "No announcements were returned"}},
        {"the last refresh failed",
         [](live_notice::Controller& f) {
             f.endpoint = kEndpoint;
             f.status = "Notice feed unavailable";
         },
         {"Notice feed unavailable", "Notice feed not available", "Use Refresh to retry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One app serves every case, so these fields go back to their start values first;
        // otherwise the case in flight would leak into the next ones. The second case relies on
        // this too: it sets only the endpoint, and the "Not configured" it reads is the status set
        // here.
        feed().endpoint.clear();
        feed().status = "Not configured";
        feed().inFlight = false;
        c.set(feed());
        show();
        const std::string text = popupText();
        for (const std::string& phrase : c.read) EXPECT_TRUE(reads(text, phrase)) << phrase << "\n" << text;
    }
    feed().inFlight = false;

    // Notices by priority: critical and important say so before the title, any other priority shows it bare.
    feed().endpoint = kEndpoint;
    feed().status = "Connected";
    // The cast makes a priority with no tag of its own. Charlie must still be listed, with its
    // title bare.
    feed().display = {{"a", "Alpha", "Maintenance tonight", {}, live_notice::Priority::Critical},
                      {"b", "Bravo", "New hatch patterns", {}, live_notice::Priority::Important},
                      {"c", "Charlie", "Plain news", {}, static_cast<live_notice::Priority>(7)}};
    show();
    const std::string text = popupText();
    for (const char* phrase :
         {"[CRITICAL] Alpha", "Maintenance tonight", "[IMPORTANT] Bravo", "New hatch patterns", "Charlie"})
        EXPECT_TRUE(reads(text, phrase)) << phrase << "\n" << text;
    // Either tag ends in "]", so this one phrase rules out both "[CRITICAL] Charlie" and
    // "[IMPORTANT] Charlie".
    EXPECT_FALSE(reads(text, "] Charlie")) << text;
    EXPECT_FALSE(reads(text, "No current notices")) << text;
}

// Only the notices whose heading and body fit above Refresh are drawn; the popup measures in whole pixels
// per unit (1.4 counts as 1, 1.6 as 2), so at 1.4 more fit than at 1 and at 1.6 fewer.
TEST_F(ChromeNoticePopup, OnlyTheNoticesThatFitAreDrawn) {
    // K is the whole number of pixels per unit at that size, and drawn is how many notices must
    // then fit.
    struct Case {
        float uiSize;
        int K, drawn;
    } cases[] = {{1.0f, 1, 3}, {1.4f, 1, 5}, {1.6f, 2, 2}};
    // Eight is more than the largest expected count, 5, so the room in the popup sets the limit
    // and not the length of the list.
    notices(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiSize);
        setScale(c.uiSize);
        show();
        const Rect P = app->layout().noticePopup;
        const Rect refresh = app->layout().noticePopupButtons[1];
        const int y0 = P.y + 64 * c.K;
        // The strip starts 2 pixels inside the sides and stops at the top of Refresh, so neither
        // the popup's border nor the button counts as ink.
        const Snapshot s = grab(*app, Rect{P.x + 2, y0, P.width - 4, refresh.y - y0});
        const Rect ink = inkBox(s, rgbOf(*app, app->paintState.panelPixel));
        // Notices follow each other every 69 units. With K = 1 and 3 drawn, the last starts at y0
        // + 138, so the ink must end after y0 + 163 and no later than y0 + 197; a fourth would
        // start at y0 + 207 and break the upper bound.
        const int last = y0 + 69 * c.K * (c.drawn - 1);
        EXPECT_GT(ink.bottom(), last + 25 * c.K);  // the last notice's body
        EXPECT_LE(ink.bottom(), last + 59 * c.K);  // and nothing below it
    }
}

TEST_F(ChromeNoticePopup, PressesRefreshIgnoreTheInsideAndCloseOnCloseOrOutside) {
    show();
    const Rect P = app->layout().noticePopup;
    const Rect close = app->layout().noticePopupButtons[0];
    const Rect refresh = app->layout().noticePopupButtons[1];
    // A mouse press at a point; within this test it hides the fixture's press(), which sends keys.
    auto press = [&](int x, int y) { button(ButtonPress, Button1, x, y); };

    // Inside, off the buttons: nothing. Refresh without a feed address: nothing to fetch.
    press(P.x + P.width / 2, P.y + P.height / 2);
    EXPECT_TRUE(app->panelsState.noticePopupOpen);
    press(refresh.x + 5, refresh.y + 5);
    EXPECT_TRUE(app->panelsState.noticePopupOpen);
    EXPECT_FALSE(feed().inFlight);

    // Refresh with an address fetches through the transport, and the popup shows what came back.
    feed().endpoint = kEndpoint;
    // The transport writes this through a reference, so it is read only after finishFetch() has
    // waited for the fetch. It also has to outlive that fetch.
    std::string asked;
    app->chromeState.noticeTransport = [&asked](const std::string& url) {
        asked = url;
        return live_notice::TransportResult{
            true,
            R"({"version":1,"notices":[{"id":"n1","title":"Zulu release","body":"Out now","priority":"critical"}]})"};
    };
    press(refresh.x + 5, refresh.y + 5);
    EXPECT_TRUE(app->panelsState.noticePopupOpen);
    finishFetch();
    EXPECT_EQ(asked, kEndpoint);
    // The reply has gone the whole way: the JSON priority "critical" becomes the "[CRITICAL]" tag
    // before the title in the text read below.
    EXPECT_EQ(feed().status, "Connected");
    const std::string text = popupText();
    EXPECT_TRUE(reads(text, "[CRITICAL] Zulu release")) << text;
    EXPECT_TRUE(reads(text, "Out now")) << text;

    press(close.x + close.width / 2, close.y + close.height / 2);
    EXPECT_FALSE(app->panelsState.noticePopupOpen);
    show();
    // Left of the popup and below it, so outside on both axes.
    press(P.x - 5, P.bottom() + 5);
    EXPECT_FALSE(app->panelsState.noticePopupOpen);
}

TEST_F(ChromeNoticePopup, AFailedFetchReportsTheFeedUnavailable) {
    feed().endpoint = kEndpoint;
    // A default TransportResult carries no successful reply and stands for a failed request.
    app->chromeState.noticeTransport = [](const std::string&) { return live_notice::TransportResult{}; };
    show();
    const Rect refresh = app->layout().noticePopupButtons[1];
    button(ButtonPress, Button1, refresh.x + 5, refresh.y + 5);
    finishFetch();
    EXPECT_EQ(feed().status, "Notice feed unavailable");
    show();
    const std::string text = popupText();
    EXPECT_TRUE(reads(text, "Notice feed not available")) << text;
}

// Puts the prompt up by setting the state of a pending file action directly, with no file dialog
// or existing file involved. The answer then shows in two places: the prompt's state and the
// status line.
class ChromeOverwritePrompt : public AppOnXvfb {
protected:
    // Sets state only and does not paint. Callers draw when they want the prompt seen, which lets
    // a test press a key between opening and painting.
    void open() {
        app->flowsState.overwritePromptShown = true;
        app->flowsState.overwriteAction = ov::linux_ui::PendingFileAction::SvgExport;
        app->flowsState.overwritePath = "/a/b/plan.ovbin";
    }
    bool shown() const { return app->flowsState.overwritePromptShown; }
    // Changes the size the app lays out for, not the X window itself. The prompt's rectangles and
    // its drawn flag follow at the next draw.
    void resize(int width, int height) {
        app->windowWidth = width;
        app->windowHeight = height;
        app->rebuildLayout();
    }
};

// The prompt waits on an SVG export of the empty drawing: replacing runs it, and it refuses.
constexpr const char* kReplaced = "File action failed: No visible/plottable geometry to export";
constexpr const char* kCancelled = "File replacement cancelled";

TEST_F(ChromeOverwritePrompt, WhereItIsAtScaleOneAndOnePointFour) {
    // Both boxes are centred on (750, 460), and sizes scale with rounding: 520 x 164 at 1.4 gives
    // 728 x 229.6, so 728 x 230, and a button height of 31 gives 43.4, so 43.
    struct Case {
        float uiSize;
        Rect box, replace, cancel;
    } cases[] = {
        {1.0f, {490, 378, 520, 164}, {505, 498, 240, 31}, {754, 498, 240, 31}},
        {1.4f, {386, 345, 728, 230}, {407, 513, 336, 43}, {756, 513, 336, 43}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiSize);
        app->screenDpi = 96.0f;
        app->paintState.displaySettings.uiSize = c.uiSize;
        app->rebuildLayout();
        open();
        app->draw(true);
        EXPECT_EQ(app->flowsState.overwritePromptRect, c.box);
        EXPECT_EQ(app->flowsState.overwriteButtons[0], c.replace);
        EXPECT_EQ(app->flowsState.overwriteButtons[1], c.cancel);
        EXPECT_EQ(probe(*app, c.box.x + 4, c.box.y + c.box.height / 2), rgbOf(*app, app->paintState.panelPixel));
        // Left of the labels, clear of the rounded corners.
        const int mid = c.replace.y + c.replace.height / 2;
        // The two buttons have different fills, control colour for Replace and surface colour for
        // Cancel, so swapped buttons would fail here even with the right rectangles.
        EXPECT_EQ(probe(*app, c.replace.x + 12, mid), rgbOf(*app, app->paintState.controlPixel));
        EXPECT_EQ(probe(*app, c.cancel.x + 12, mid), rgbOf(*app, app->paintState.surfacePixel));
    }
    const std::string text = readText(*app, app->flowsState.overwritePromptRect);
    for (const char* phrase : {"Replace existing file?", "plan.ovbin"})
        EXPECT_TRUE(reads(text, phrase)) << phrase << "\n" << text;
    // The prompt names the file without its folder. This text is read at 1.4, the scale the loop
    // ended on.
    EXPECT_FALSE(reads(text, "/a/b")) << text;
    const std::string replace = readInside(*app, app->flowsState.overwriteButtons[0]);
    const std::string cancel = readInside(*app, app->flowsState.overwriteButtons[1]);
    EXPECT_TRUE(reads(replace, "REPLACE (Y)")) << replace;
    EXPECT_TRUE(reads(cancel, "CANCEL (N/Esc)")) << cancel;
}

TEST_F(ChromeOverwritePrompt, KeysThatAnswerAndKeysItIgnores) {
    // Letters answer in either case but not with Ctrl or Alt held, while Escape cancels even with
    // Ctrl. Return and space are ignored, so the prompt has no default answer that a stray key
    // could trigger.
    struct Case {
        KeySym sym;
        unsigned state;
        const char* status;  // nullptr: ignored
    } cases[] = {
        {XK_y, 0, kReplaced},         {'Y', 0, kReplaced},        {XK_n, 0, kCancelled},
        {'N', 0, kCancelled},         {XK_Escape, 0, kCancelled}, {XK_Escape, ControlMask, kCancelled},
        {XK_a, 0, nullptr},           {XK_Return, 0, nullptr},    {XK_space, 0, nullptr},
        {XK_y, ControlMask, nullptr}, {XK_n, Mod1Mask, nullptr},  {XK_F2, 0, nullptr},
        {XK_BackSpace, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << XKeysymToString(c.sym) << " " << c.state);
        open();
        // Y counts only once the prompt has been painted, so without this draw the replacing cases
        // would fail.
        app->draw(true);
        // A known status before the key tells an ignored key, which leaves "Ready", from one that
        // answered.
        app->statusText = "Ready";
        app->commandLineState.commandText.clear();
        press(c.sym, c.state);
        if (c.status) {
            EXPECT_FALSE(shown());
            EXPECT_EQ(app->statusText, c.status);
            // Either answer clears the path and the action, so no pending file action stays behind
            // for a later key.
            EXPECT_TRUE(app->flowsState.overwritePath.empty());
            EXPECT_EQ(app->flowsState.overwriteAction, ov::linux_ui::PendingFileAction::NoAction);
        } else {
            EXPECT_TRUE(shown());
            EXPECT_EQ(app->statusText, "Ready");
            EXPECT_EQ(app->flowsState.overwritePath, "/a/b/plan.ovbin");
        }
        EXPECT_TRUE(app->commandLineState.commandText.empty());  // no key reaches the command line behind it
        // Ignored keys leave the prompt up; it is taken down by hand before the next case.
        app->flowsState.overwritePromptShown = false;
    }
}

TEST_F(ChromeOverwritePrompt, YDoesNotReplaceUntilThePromptHasBeenSeen) {
    // Opened but not yet painted: Y waits, N answers.
    open();
    press(XK_y);
    EXPECT_TRUE(shown());
    press(XK_n);
    EXPECT_FALSE(shown());
    EXPECT_EQ(app->statusText, kCancelled);

    // Painted once at full size, then the window shrinks below the prompt's least size (246 < 260 wide).
    open();
    app->draw(true);
    // Copied before the window shrinks, because the next draw empties the button rectangles and
    // the press below needs the old place.
    const Rect replace = app->flowsState.overwriteButtons[0];
    resize(270, 700);
    app->draw(true);
    EXPECT_FALSE(app->flowsState.overwritePromptDrawn);
    EXPECT_EQ(app->flowsState.overwriteButtons[0], Rect{});
    app->statusText = "Ready";
    press(XK_y);
    EXPECT_TRUE(shown());
    button(ButtonPress, Button1, replace.x + 5, replace.y + 5);  // where Replace was: nothing there now
    EXPECT_TRUE(shown());
    EXPECT_EQ(app->statusText, "Ready");
    // Cancelling needs no visible prompt, so a user whose window is too small to show it can still
    // get out.
    press(XK_Escape);
    EXPECT_FALSE(shown());
    EXPECT_EQ(app->statusText, kCancelled);

    // Too low as well (h = 116 < 120); big enough again, Y answers once the prompt shows.
    open();
    // The width is ample here, so the height alone keeps the prompt from being drawn: 140 less 24
    // leaves 116.
    resize(900, 140);
    app->draw(true);
    press(XK_y);
    EXPECT_TRUE(shown());
    resize(900, 400);
    app->draw(true);
    // An ASSERT, since the Y below proves nothing unless the prompt was really painted.
    ASSERT_TRUE(app->flowsState.overwritePromptDrawn);
    press(XK_y);
    EXPECT_FALSE(shown());
    EXPECT_EQ(app->statusText, kReplaced);
}

TEST_F(ChromeOverwritePrompt, OnlyALeftPressOnReplaceOrCancelAnswers) {
    open();
    app->draw(true);
    const Rect box = app->flowsState.overwritePromptRect;
    const Rect replace = app->flowsState.overwriteButtons[0];
    const Rect cancel = app->flowsState.overwriteButtons[1];
    // Places the pointer over Replace without a motion event, as canvasPointerState() is asked
    // directly.
    app->pointerInside = true;
    app->lastPointerX = replace.x + 5;
    app->lastPointerY = replace.y + 5;
    EXPECT_FALSE(app->canvas.canvasPointerState());  // the prompt's buttons are no drawing canvas
    app->statusText = "Ready";
    // In turn: inside the box but off the buttons, outside the prompt, a right press on Replace
    // and a wheel step on Cancel. Unlike the notice popup, a press outside does not close this
    // one.
    for (const auto& [number, x, y] :
         {std::tuple{Button1, box.x + 10, box.y + 10}, std::tuple{Button1, 20, 20},
          std::tuple{Button3, replace.x + 5, replace.y + 5}, std::tuple{Button5, cancel.x + 5, cancel.y + 5}}) {
        // The wheel and the right button normally zoom and pan the canvas. Checking both shows
        // that the prompt swallows the press and does not pass it to the drawing behind.
        const double zoom = app->canvasState.zoom;
        button(ButtonPress, number, x, y);
        EXPECT_TRUE(shown()) << number << " " << x << " " << y;
        EXPECT_EQ(app->canvasState.zoom, zoom);
        EXPECT_FALSE(app->canvasState.rightPanActive);
    }
    EXPECT_EQ(app->statusText, "Ready");
    button(ButtonPress, Button1, replace.x + 5, replace.y + 5);
    EXPECT_FALSE(shown());
    EXPECT_EQ(app->statusText, kReplaced);
    open();
    app->draw(true);
    // Two pixels in from the far corner still counts, so the button's hit area reaches out to its
    // edges and not just around the label.
    button(ButtonPress, Button1, cancel.right() - 2, cancel.bottom() - 2);
    EXPECT_FALSE(shown());
    EXPECT_EQ(app->statusText, kCancelled);
}

}  // namespace
}  // namespace ov::app_test
