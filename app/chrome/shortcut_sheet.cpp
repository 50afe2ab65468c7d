// The shortcut sheet over the lower canvas: compact, a strip of key hints; dragged open by its grip, the
// command browser (the indexed commands filtered by the command line, a click runs one) or a read-only view
// of report lines (the keymap guide, a command's report, BLOCKTREE rows that may be folded).

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/chrome/chrome.h"
#include "app/commands/command_index.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Chrome;

namespace {

// The width test keeps a button that was not laid out, and so is still Rect{}, from taking a press
// at 0,0.
bool insideInclusive(const Rect& r, int x, int y) {
    return r.width > 0 && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

}  // namespace

// Layout and painting happen in one pass. The rectangles and command rows left in chromeState are
// what sheetPress tests, so a press is judged by the sheet as last drawn.
void Chrome::drawShortcutWhitepaper() {
    ChromeState& c = chromeState;
    const PanelsState& p = panelsState;
    // Cleared before the visibility test, so that a hidden sheet leaves no rectangles or rows
    // behind to be pressed.
    c.browserRows.clear();
    c.sheet = c.sheetGrip = c.sheetGroupButton = c.sheetCloseButton = Rect{};
    if (!p.sheetVisible) return;
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const Rect canvasRect = host.layout().canvas;
    const int m = L(8);
    // The sheet starts 54% down the canvas but at least 158 units: at scale 1 a canvas 600 high
    // gives 324, one 200 high gives 158 instead of 108.
    const int top = canvasRect.y + std::max(static_cast<int>(std::lround(0.54 * canvasRect.height)), L(158));
    const int right = canvasRect.x + canvasRect.width - m;
    const int w = std::max(canvasRect.width - 2 * m, 1);
    const int x = right - w;
    // The compact height of 116 plus what was dragged open, limited by the room above the status
    // bar. With scale 1, a window 900 high, top 400 and a bar of 30, the room is 462, so an open
    // height of 500 gives 462 and not 616. The sheet is never lower than 116, even where there is
    // less room.
    const int height = std::min(L(116) + std::max(p.sheetOpenHeight, 0),
                                std::max(L(116), host.windowHeight - top - host.layout().statusBar.height - m));
    // The same threshold of 36 units decides in sheetPress whether the wheel scrolls and in
    // endSheetDrag which message appears; the three must agree.
    const bool expanded = p.sheetOpenHeight > L(36);
    // Also guards the call of front() below, which needs at least one line.
    const bool report = !p.reportLines.empty();
    c.sheet = Rect{x, top, w, height};
    painter.fill(c.sheet, paintState.panelPixel);
    painter.stroke(c.sheet, painter.borderColor());

    std::string title;
    if (!report)
        title =
            host.runtime.activeCommand.empty() ? "Command Browser" : "Command Browser / " + host.runtime.activeCommand;
    else
        title = p.reportLines.front().rfind("Custom shortcuts", 0) == 0 ? "Shortcut Settings" : "Results / Hierarchy";
    // Buttons not set here keep the empty rectangle from the start of the method, which neither
    // gets painted nor takes a press.
    if (report && expanded) {
        c.sheetCloseButton = Rect{right - L(35), top + L(3), L(33), L(29)};
        if (p.groupingAvailable && w >= L(245)) c.sheetGroupButton = Rect{right - L(162), top + L(3), L(123), L(29)};
    }
    // The title ends before the leftmost button present, or near the sheet's right edge when there
    // is none.
    const int titleRight = c.sheetGroupButton.width > 0   ? c.sheetGroupButton.x
                           : c.sheetCloseButton.width > 0 ? c.sheetCloseButton.x
                                                          : right - L(8);
    painter.textRect(Rect{x + L(10), top + L(6), std::max(titleRight - x - L(14), L(24)), L(27)}, title,
                     paintState.textPixel, false, 0, 3.0f, true);
    // Shown for the command browser only; over a report the same strip holds the buttons.
    if (!report)
        painter.textRect(Rect{x + L(10), top + L(6), w - L(20), L(27)},
                         expanded ? "wheel scroll · type to search" : "drag ↓ · wheel commands", paintState.mutedPixel,
                         true, 2, 5.0f);
    if (c.sheetCloseButton.width > 0) {
        painter.fill(c.sheetCloseButton, paintState.controlPixel);
        painter.stroke(c.sheetCloseButton, painter.borderColor());
        painter.textRect(c.sheetCloseButton, "X", paintState.textPixel, true, 1, 5.0f);
    }
    if (c.sheetGroupButton.width > 0) {
        painter.fill(c.sheetGroupButton, paintState.controlPixel);
        painter.stroke(c.sheetGroupButton, painter.borderColor());
        // The label names what a press will do, not the present state.
        painter.textRect(c.sheetGroupButton, p.groupingOn ? "Show all" : "Group similar", paintState.accentPixel, true,
                         1, 0.85f);
    }
    painter.fillPlain(Rect{x + L(8), top + L(34), right - L(8) - (x + L(8)), 1}, painter.borderColor());
    // The area that takes the press is 10 units high, the painted bar only 4, which makes the grip
    // easier to catch. It is set for the compact sheet too, since that is how the sheet gets
    // opened.
    c.sheetGrip = Rect{x + w / 2 - L(36), top + L(35), L(72), L(10)};
    painter.fillPlain(Rect{c.sheetGrip.x, top + L(35) + L(2), L(72), L(4)}, paintState.accentPixel);

    const int y0 = top + L(48);
    // The compact sheet returns before any command row is recorded, so a press on its hints runs
    // nothing.
    if (!expanded) {
        const Rect line{x + L(9), y0, w - L(18), L(20)};
        painter.textRect(line, "RUL F1 · GRID F6 · GSNAP F9", paintState.accentPixel, true, 0, 0.88f);
        painter.textRect(Rect{line.x, y0 + L(21), line.width, line.height}, "OSNAP F3 · ORTHO F8 · POLAR F10",
                         paintState.accentPixel, true, 0, 0.88f);
        painter.textRect(Rect{line.x, y0 + L(21) + L(21), line.width, line.height},
                         "SNAP / CTB: click or command (no F-key)", paintState.mutedPixel, true, 0, 0.88f);
        return;
    }

    const int rh = L(22);
    if (report) {
        const std::vector<std::string>* lines = &panels.shownReportLines();
        // Only whole rows count, but at least one. At scale 1 a sheet 400 high has 400 - 48 - 8 =
        // 344 left, which is 15 rows of 22.
        const int rows = std::max(1, (top + height - y0 - L(8)) / rh);
        const int n = static_cast<int>(lines->size());
        // Must come before the loop, which reads the scroll offset. The argument is the furthest
        // useful offset and is negative when everything fits: 10 lines in 15 rows give -5.
        panels.fitSheetScroll(n - rows);
        // The accent colour goes to the first row on screen, whichever line the scroll has brought
        // there.
        for (int i = 0; i < rows && p.sheetScroll + i < n; ++i)
            painter.textRect(Rect{x + L(12), y0 + i * rh, w - L(24), rh},
                             (*lines)[static_cast<std::size_t>(p.sheetScroll + i)],
                             i == 0 ? paintState.accentPixel : paintState.textPixel, true, 0, 1.0f);
        return;
    }

    const Rect hint{x + L(10), y0, w - L(20), L(20)};
    painter.textRect(hint, "Bottom-right: RUL F1 · GRID F6 · GSNAP F9", paintState.accentPixel, true, 0, 0.95f);
    painter.textRect(Rect{hint.x, y0 + L(21), hint.width, hint.height}, "OSNAP F3 · ORTHO F8 · POLAR F10",
                     paintState.accentPixel, true, 0, 0.95f);
    painter.textRect(Rect{hint.x, y0 + L(21) + L(21), hint.width, hint.height}, "SNAP/CTB: click or command (no F-key)",
                     paintState.mutedPixel, true, 0, 0.95f);
    const int y1 = y0 + L(21) + L(21) + L(22);
    const int rows = std::max(1, (top + height - y1 - L(8)) / rh);
    // While a command is active the text on the command line does not filter the list, and all
    // commands are listed.
    const std::string search = host.runtime.activeCommand.empty() ? commandLineState.commandText : std::string();
    const std::vector<const ov::ui_common::CommandIndexEntry*> entries =
        ov::ui_common::commandBrowserEntries(search, 0);
    const int n = static_cast<int>(entries.size());
    // One row fewer than fits, because the line with the count takes the first.
    panels.fitSheetScroll(n - (rows - 1));
    painter.textRect(Rect{x + L(12), y1, w - L(24), rh},
                     search.empty() ? "All commands · " + std::to_string(n)
                                    : "Search: " + search + " · " + std::to_string(n) + " result(s)",
                     paintState.mutedPixel, true, 0, 1.0f);
    const unsigned long softAccent =
        painter.rgbPixel(paintState.palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::AccentSoft)]);
    // The command gets 42% of the text width and the description the rest after a gap of 4. At
    // scale 1 and w = 384, a is 358 and cw 150, so the description starts at x + 166 and is 204
    // wide.
    const int a = std::max(w - L(26), 1);
    const int cw = a * 42 / 100;
    for (int i = 0; i < rows - 1 && p.sheetScroll + i < n; ++i) {
        const ov::ui_common::CommandIndexEntry& entry = *entries[static_cast<std::size_t>(p.sheetScroll + i)];
        const int y = y1 + (i + 1) * rh;
        const Rect row{x, y, w, rh};
        // Only rows drawn in this pass are recorded, so a command scrolled out of view cannot be
        // pressed.
        c.browserRows.push_back({row, entry.command});
        const bool hovered = host.pointerInside && host.lastPointerX >= x && host.lastPointerX <= right &&
                             host.lastPointerY >= y && host.lastPointerY <= y + rh;
        if (hovered) painter.fillPlain(row, softAccent);
        painter.textRect(Rect{x + L(12), y, cw, rh}, entry.command,
                         hovered ? paintState.accentPixel : paintState.textPixel, true, 0, 1.0f, true);
        painter.textRect(Rect{x + L(12) + cw + L(4), y, std::max(a - cw - L(4), 1), rh}, entry.description,
                         paintState.mutedPixel, true, 0, 1.0f);
    }
}

// Returns whether the sheet took the press. The order is wheel, buttons, grip, command rows and
// then the bare sheet, which swallows what is left.
bool Chrome::sheetPress(int button, int x, int y) {
    const PanelsState& p = panelsState;
    ChromeState& c = chromeState;
    if (!p.sheetVisible) return false;
    const bool expanded = p.sheetOpenHeight > scaled(36, paintState.metrics.scale);
    // The wheel over the sheet is the sheet's, scrolled or not: the drawing under it never turns.
    if (button == 4 || button == 5) {
        if (!insideInclusive(c.sheet, x, y)) return false;
        if (expanded) {
            // Three rows a notch, with up as negative; the redraw then fits the offset to the rows
            // there are.
            panels.scrollSheet(button == 4 ? -3 : 3);
            host.draw(true);
        }
        return true;
    }
    // Buttons other than the left one and the wheel are not taken, even over the sheet.
    if (button != 1) return false;
    if (!p.reportLines.empty() && insideInclusive(c.sheetCloseButton, x, y)) {
        panels.closeReportSheet();
        host.statusText = "Hierarchy browser closed";
        host.draw(true);
        return true;
    }
    if (!p.reportLines.empty() && insideInclusive(c.sheetGroupButton, x, y)) {
        // toggleReportGrouping() returns the new state, which picks the message.
        host.statusText = panels.toggleReportGrouping() ? "BLOCKTREE: similar definition names grouped (view only)"
                                                        : "BLOCKTREE: all original rows shown";
        host.draw(true);
        return true;
    }
    if (insideInclusive(c.sheetGrip, x, y)) {
        // The grab sends motion and release to this window wherever the pointer goes, in its
        // coordinates, until endSheetDrag lets go. Without a display or window the drag starts
        // with no grab.
        panels.beginSheetDrag(y);
        if (host.display && host.window)
            XGrabPointer(host.display, host.window, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, 0, 0, CurrentTime);
        host.statusText = "Command flap: drag downward";
        host.draw(true);
        return true;
    }
    for (const ChromeState::CommandRowHit& hit : c.browserRows) {
        if (!insideInclusive(hit.row, x, y)) continue;
        // A copy, because a redraw clears browserRows and would leave hit referring to a destroyed
        // row while the command is being handled.
        const std::string word = hit.command;
        commands.chooseCommandEntry(word);
        return true;
    }
    // The canvas under the sheet is hidden by it: a left press there picks nothing.
    return insideInclusive(c.sheet, x, y);
}

// Returns false when no drag is under way, so the motion is left to others.
bool Chrome::sheetDragMotion(int y) {
    const PanelsState& p = panelsState;
    if (!p.sheetDragging) return false;
    // The room from the anchor down to the status bar, less 12 units. At scale 1, a window 900
    // high with the anchor at 500 and a bar of 30 allows 358; no room at all becomes 0.
    int limit =
        host.windowHeight - p.sheetDragAnchor - host.layout().statusBar.height - scaled(12, paintState.metrics.scale);
    if (limit < 1) limit = 0;
    panels.dragSheet(y, limit);
    host.draw(true);
    return true;
}

// The cancel flag picks only the message: the same calls end the drag either way.
bool Chrome::endSheetDrag(bool cancel) {
    const PanelsState& p = panelsState;
    if (!p.sheetDragging) return false;
    panels.endSheetDrag();
    if (host.display) XUngrabPointer(host.display, CurrentTime);
    // Read after panels.endSheetDrag(), so the message describes the height the sheet is left
    // with.
    host.statusText = cancel                                                     ? "Command flap drag cancelled"
                      : p.sheetOpenHeight > scaled(36, paintState.metrics.scale) ? "Command flap expanded"
                                                                                 : "Whitepaper compact";
    host.draw(true);
    return true;
}
