// Two panels painted over the chrome: the notice popup with the notice feed's announcements, and the prompt
// that asks before a save or export replaces an existing file.

#include <algorithm>
#include <cmath>
#include <string>

#include "app/chrome/chrome.h"

using ov::app::Chrome;
namespace live_notice = ov::ui_common::live_notice;

namespace {

// The right() and bottom() edges count as inside. An empty rectangle takes no press; without that
// test one left at zero would match a press at 0,0.
bool inside(const Rect& r, int x, int y) {
    return !r.empty() && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

// Both pointers refer to string literals, so the struct can be returned by value and owns nothing.
struct EmptyFeedText {
    const char* heading;
    const char* explanation;
};

// What the popup says when it has no notice to show, by the feed's state.
EmptyFeedText emptyFeedText(const live_notice::Controller& feed) {
    // The order of the tests matters. A feed without an endpoint says so whatever its status
    // holds, and a refresh under way hides the status of the one before.
    if (feed.endpoint.empty())
        return {"Notices not connected", "Configure the Wendrell notice feed to receive updates."};
    if (feed.inFlight) return {"Checking notices", "Fetching announcements from the configured feed."};
    // The status is compared as exact text, so a status worded in another way falls through to the
    // last answer below.
    if (feed.status == "Connected")
        return {"No current notices", "No announcements were returned by the latest successful refresh."};
    // The endpoint is known to be set here, so this status means that no refresh has replaced it
    // yet.
    if (feed.status == "Not configured")
        return {"Not checked yet", "Waiting for the first refresh of the configured feed."};
    return {"Notice feed not available", "The latest notices could not be confirmed. Use Refresh to retry."};
}

// Priorities 2 and 1 get a prefix; any other value, including one outside the enum, shows the bare
// title.
std::string noticeHeading(const live_notice::Item& item) {
    switch (static_cast<std::int32_t>(item.priority)) {
        case 2: return "[CRITICAL] " + item.title;
        case 1: return "[IMPORTANT] " + item.title;
        default: return item.title;
    }
}

}  // namespace

// Reads the feed and the layout and changes neither. noticePopupPress tests the same layout
// rectangles, button 0 for Close and button 1 for Refresh, so the two methods must keep the same
// indices.
void Chrome::drawNoticePopup() {
    // The popup measures in whole pixels per design unit: the UI scale rounded.
    const int K = std::max(1, static_cast<int>(std::lround(paintState.metrics.scale)));
    const Rect P = host.layout().noticePopup;
    const Rect close = host.layout().noticePopupButtons[0];
    const Rect refresh = host.layout().noticePopupButtons[1];
    const live_notice::Controller& feed = panelsState.noticeFeed;
    const bool configured = !feed.endpoint.empty();

    painter.fill(P, paintState.panelPixel);
    painter.stroke(P, paintState.accentPixel);
    painter.textRect(Rect{P.x + 10 * K, P.y + 6 * K, P.width - 112 * K, 29 * K}, "Wendrell Notices",
                     paintState.textPixel, false, 0, 5.0f, true);
    painter.fill(close, paintState.controlPixel);
    painter.stroke(close, painter.borderColor());
    painter.textRect(close, "Close", paintState.textPixel, true, 1, 5.0f);
    // Without an endpoint the feed's own status text is not shown, whatever it says.
    painter.textRect(Rect{P.x + 10 * K, P.y + 35 * K, P.width - 20 * K, 25 * K},
                     configured ? feed.status : std::string("Live feed: not configured"), paintState.mutedPixel, true,
                     0, 5.0f);

    const int y0 = P.y + 64 * K;
    if (!feed.display.empty()) {
        // No scrolling: a notice whose heading and body do not fit above Refresh is left out.
        int y = y0;
        for (const live_notice::Item& item : feed.display) {
            // Later notices start lower still, so the loop can stop at the first that does not
            // fit. With K = 1 and Refresh 270 below the popup's top, notices start at 64, 133 and
            // 202; the third needs 202 + 65 = 267 and fits, a fourth at 271 would not.
            if (y + 65 * K > refresh.y) break;
            painter.textRect(Rect{P.x + 10 * K, y, P.width - 20 * K, 26 * K}, noticeHeading(item), paintState.textPixel,
                             true, 0, 5.0f);
            painter.textRect(Rect{P.x + 10 * K, y + 25 * K, P.width - 20 * K, 34 * K}, item.body, paintState.mutedPixel,
                             true, 0, 5.0f);
            // The step is 4 * K more than the height tested above, and the body ends 59 * K below
            // y, so neighbouring notices stay 10 * K apart.
            y += 69 * K;
        }
    } else {
        const EmptyFeedText text = emptyFeedText(feed);
        painter.textRect(Rect{P.x + 10 * K, y0, P.width - 20 * K, 31 * K}, text.heading, paintState.textPixel, false, 0,
                         5.0f);
        painter.textRect(Rect{P.x + 10 * K, y0 + 30 * K, P.width - 20 * K, 45 * K}, text.explanation,
                         paintState.mutedPixel, true, 0, 5.0f);
    }

    painter.fill(refresh, paintState.controlPixel);
    painter.stroke(refresh, painter.borderColor());
    // Only the label depends on the endpoint: noticePopupPress treats the button alike in both
    // cases.
    painter.textRect(refresh, configured ? "Refresh" : "No server set", paintState.textPixel, true, 1, 5.0f);
}

// Refresh keeps the popup open, Close or a press outside the popup closes it, and a press
// elsewhere on the popup does nothing.
void Chrome::noticePopupPress(int x, int y) {
    const Rect close = host.layout().noticePopupButtons[0];
    const Rect refresh = host.layout().noticePopupButtons[1];
    if (inside(refresh, x, y)) {
        panels.refreshNoticeFeed(chromeState.noticeTransport);
        host.draw(true);
        return;
    }
    // Close has to be excepted here, or its presses would be swallowed with those on the rest of
    // the popup. What passes this line is a press on Close or outside.
    if (inside(host.layout().noticePopup, x, y) && !inside(close, x, y)) return;
    panels.closeNoticePopup();
    host.draw(true);
}

// Each call ends by telling commands.flows whether the prompt was painted, and where its buttons
// are. overwritePromptPress works from that record, so no path may return without one of the two
// reports.
void Chrome::drawOverwritePrompt() {
    const FlowsState& flowsState = commands.flows.state();
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const int W = host.windowWidth;
    const int H = host.windowHeight;
    // The box shrinks with the window to keep 12 units free on either side. At scale 1 a window
    // 284 wide leaves 260, the least accepted below; one of 283 shows no prompt.
    const int w = std::min(L(520), W - L(24));
    const int h = std::min(L(164), H - L(24));
    if (w < L(260) || h < L(120)) {
        // Too small to show: nothing on screen may be pressed or confirmed.
        commands.flows.overwritePromptNotPainted();
        return;
    }
    const Rect B{(W - w) / 2, (H - h) / 2, w, h};
    painter.fill(B, paintState.panelPixel);
    painter.stroke(B, paintState.highlightPixel);
    painter.textRect(Rect{B.x + L(15), B.y + L(13), w - L(30), L(27)}, "Replace existing file?", paintState.textPixel,
                     true, 0, 2.0f, true);
    // Only the file name is shown, without its directories.
    painter.textRect(Rect{B.x + L(15), B.y + L(49), w - L(30), L(38)}, flowsState.overwritePath.filename().string(),
                     paintState.mutedPixel, true, 0, 5.0f);
    // The 39 units are the two side margins of 15 and the gap of 9. At scale 1 and w = 520 each
    // button is 240 wide: REPLACE runs from 15 to 255, CANCEL from 264 to 504.
    const int bw = (w - L(39)) / 2;
    const int top = B.y + h - L(44);
    const Rect replace{B.x + L(15), top, bw, L(31)};
    const Rect cancel{B.x + L(15) + bw + L(9), top, bw, L(31)};
    painter.fill(replace, paintState.controlPixel);
    painter.stroke(replace, paintState.highlightPixel);
    painter.textRect(replace, "REPLACE (Y)", paintState.textPixel, true, 1, 5.0f);
    painter.fill(cancel, paintState.surfacePixel);
    painter.stroke(cancel, painter.borderColor());
    painter.textRect(cancel, "CANCEL (N/Esc)", paintState.textPixel, true, 1, 5.0f);
    // The order is a contract: overwritePromptPress takes button 0 as replace and button 1 as
    // cancel.
    commands.flows.overwritePromptPainted(B, {replace, cancel});
}

// A press that misses both buttons decides nothing and leaves the prompt waiting.
void Chrome::overwritePromptPress(int x, int y) {
    const FlowsState& flowsState = commands.flows.state();
    // Until the prompt has been drawn the user has not seen the question, so a press must not
    // answer it.
    if (!flowsState.overwritePromptDrawn) return;
    if (inside(flowsState.overwriteButtons[0], x, y)) return commands.flows.resolveOverwrite(true);
    if (inside(flowsState.overwriteButtons[1], x, y)) return commands.flows.resolveOverwrite(false);
}
