// The document tab strip above the canvas: one tab per open drawing in creation order, "+" for a new one and,
// when not all fit, "..." with the list of the tabs left out. The presses run the file flows' tab operations.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/chrome/chrome.h"

using ov::app::Chrome;
namespace document_tabs = ov::ui_common::document_tabs;

namespace {

// Places, paints and hit-tests the tabs from the session's records. Painting and pressing are
// joined by the rectangles in chromeState: drawDocumentTabs records tabs and buttons,
// drawDocumentTabOverflow hangs its list on the "..." rectangle and so has to run after it, and
// documentTabPress tests the pointer against what these two stored. Both painters get their
// placement from documentTabLayout, so the strip and the list agree on which tabs are left out.
// Hits carry tab ids rather than indices, and switching, closing and creating tabs is handed to
// the flows.
int roundi(float v) { return static_cast<int>(std::lround(v)); }

// Half-open, as painted: a rectangle's right and bottom edges belong to its neighbour.
bool within(const Rect& r, int x, int y) {
    // Buttons that are absent are stored as zero rectangles, and the empty test keeps those from
    // matching a press. With x 100 and width 50, the columns 100 to 149 hit.
    return !r.empty() && x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
}

bool pointerIn(const ov::app::Host& host, int x0, int y0, int x1, int y1) {
    // The last pointer position outlives the pointer's stay in the window, so pointerInside is
    // asked first.
    return host.pointerInside && host.lastPointerX >= x0 && host.lastPointerX <= x1 && host.lastPointerY >= y0 &&
           host.lastPointerY <= y1;
}

}  // namespace

// Turns the strip into layout input: 7 units of margin at each side, tabs up to 190 wide, buttons
// up to 28, gaps up to 4, all scaled. Example at scale 1 with a strip from 0 to 614 and four tabs:
// 600 are usable, 536 remain beside the two buttons and gaps, so two tabs of 190 fit. With the
// last tab active, indices 2 and 3 show and 0 and 1 go to the list.
document_tabs::Layout Chrome::documentTabLayout() const {
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return static_cast<float>(scaled(n, s)); };
    const Rect strip = host.layout().tabStrip;
    const std::vector<ov::DocumentTabRecord>& records = host.sessions.tabs.records;
    const std::uint64_t activeId = host.activeTabId();
    // Stays 0 when no record has the active id, which makes the layout favour the first tab.
    std::uint64_t activeIndex = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].id == activeId) activeIndex = i;
    return document_tabs::layout(records.size(), activeIndex, static_cast<float>(strip.x) + L(7),
                                 static_cast<float>(strip.right()) - L(7), L(190), L(28), L(4));
}

bool Chrome::tabModified(std::uint64_t index) const {
    const std::vector<ov::DocumentTabRecord>& records = host.sessions.tabs.records;
    // An index past the end counts as unmodified instead of reading outside the records.
    return index < records.size() && records[index].modified();
}

void Chrome::drawDocumentTab(const document_tabs::VisibleTab& tab, bool active) {
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const Rect strip = host.layout().tabStrip;
    // Unchecked access: tab.index must come from a layout built over the current records.
    const ov::DocumentTabRecord& record = host.sessions.tabs.records[tab.index];
    // Must match the rectangle drawDocumentTabs stores as the hit, or presses would miss the
    // painted tab. The width is at least 1 even when rounding leaves nothing.
    const Rect T{roundi(tab.x0), strip.y, std::max(roundi(tab.x1 - tab.x0), 1), strip.height};
    const std::map<std::uint64_t, std::string>& titles = commands.flows.state().tabTitles;
    const auto named = titles.find(record.id);
    // stripTitle leaves up to 21 bytes alone and cuts longer titles to at most 18 bytes plus
    // "...".
    const std::string title = document_tabs::stripTitle(named != titles.end() ? named->second : "Drawing");
    const bool hovered = pointerIn(host, T.x, T.y, T.right(), T.bottom());
    if (T.height >= 1) {
        painter.fill(T, active ? paintState.surfacePixel : hovered ? paintState.panelPixel : paintState.controlPixel);
        painter.stroke(T, hovered ? paintState.accentPixel : painter.borderColor());
        // The bevel is drawn only when a cairo context is available. The flush completes cairo's
        // pending drawing before the title is put on top.
        if (cairo_t* cr = painter.vectorChrome()) {
            painter.vectorBevel(cr, T, active);
            cairo_surface_flush(paintState.chromeSurface);
        }
    }
    painter.textRect(Rect{T.x, T.y, std::max(T.width - L(26), 1), T.height}, title,
                     active ? paintState.textPixel : paintState.mutedPixel, true, 1, 5.0f);
    // The same 26 units at the right edge are the close zone in documentTabPress. Under the
    // pointer the cross takes the place of the modified dot.
    const Rect mark{T.right() - L(26), T.y, L(26), T.height};
    if (hovered)
        painter.textRect(mark, "×", paintState.textPixel, true, 1, 5.0f);
    else if (record.modified())
        painter.textRect(mark, "•", paintState.accentPixel, true, 1, 5.0f);
}

void Chrome::drawDocumentTabs() {
    // Cleared before the early return, so that no hit of an earlier frame survives when there are
    // no records.
    chromeState.tabHits.clear();
    chromeState.tabOverflowRows.clear();
    chromeState.tabAddButton = chromeState.tabOverflowButton = Rect{};
    chromeState.tabOverflowPanel = Rect{};
    const std::vector<ov::DocumentTabRecord>& records = host.sessions.tabs.records;
    if (records.empty()) return;
    const Rect strip = host.layout().tabStrip;
    const std::uint64_t activeId = host.activeTabId();
    const document_tabs::Layout layout = documentTabLayout();

    // The active tab last, so that it lies over its neighbours.
    for (const document_tabs::VisibleTab& tab : layout.visible)
        if (records[tab.index].id != activeId) drawDocumentTab(tab, false);
    for (const document_tabs::VisibleTab& tab : layout.visible)
        if (records[tab.index].id == activeId) drawDocumentTab(tab, true);
    // Hits are stored in strip order, independent of the painting order above.
    for (const document_tabs::VisibleTab& tab : layout.visible)
        chromeState.tabHits.push_back(
            {records[tab.index].id, Rect{roundi(tab.x0), strip.y, std::max(roundi(tab.x1 - tab.x0), 1), strip.height}});

    const document_tabs::Span add = layout.addButton;
    chromeState.tabAddButton = Rect{roundi(add.x0), strip.y, std::max(roundi(add.x1 - add.x0), 1), strip.height};
    if (strip.height > 0) {
        painter.drawControlSurface(chromeState.tabAddButton, paintState.panelPixel, false, false, 0);
        painter.textRect(chromeState.tabAddButton, "+", paintState.accentPixel, true, 1, 5.0f);
    }
    // Without "..." there is nothing for the list to hang on, so an open list is closed as soon as
    // all tabs fit.
    if (!layout.overflow) {
        chromeState.tabOverflowOpen = false;
        return;
    }
    const document_tabs::Span more = layout.overflowButton;
    chromeState.tabOverflowButton =
        Rect{roundi(more.x0), strip.y, std::max(roundi(more.x1 - more.x0), 1), strip.height};
    if (strip.height > 0) {
        painter.drawControlSurface(chromeState.tabOverflowButton,
                                   chromeState.tabOverflowOpen ? paintState.surfacePixel : paintState.panelPixel, false,
                                   chromeState.tabOverflowOpen, 0);
        painter.textRect(chromeState.tabOverflowButton, "...", paintState.accentPixel, true, 1, 5.0f);
    }
}

void Chrome::drawDocumentTabOverflow() {
    chromeState.tabOverflowRows.clear();
    chromeState.tabOverflowPanel = Rect{};
    // Written by drawDocumentTabs; a zero width means there is no "..." in this frame.
    const Rect O = chromeState.tabOverflowButton;
    if (!chromeState.tabOverflowOpen || O.width <= 0) return;
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const std::vector<ov::DocumentTabRecord>& records = host.sessions.tabs.records;
    const document_tabs::Layout layout = documentTabLayout();
    // Record indices missing from the visible tabs, in record order.
    std::vector<std::uint64_t> hidden;
    for (std::uint64_t i = 0; i < records.size(); ++i)
        if (std::none_of(layout.visible.begin(), layout.visible.end(),
                         [i](const document_tabs::VisibleTab& t) { return t.index == i; }))
            hidden.push_back(i);
    const std::uint64_t h = hidden.size();
    // Limits the scroll so that a full page of ten remains: with 14 hidden tabs first is at most
    // 4, which lists entries 4 to 13. The stored scroll itself is not changed here.
    const std::uint64_t first = std::min(chromeState.tabOverflowScroll, h > 10 ? h - 10 : 0);
    // Holds only when nothing is hidden, since otherwise first stays below h.
    if (first == h) return;

    const int mw = std::min(L(290), host.layout().tabStrip.width - L(14));
    const int rows = static_cast<int>(std::min<std::uint64_t>(h - first, 10));
    const int rh = L(30);
    const int R = O.right();
    const int rx = R - mw;
    const int ry = O.bottom() + L(5);
    // The panel reaches 4 units beyond the rows on each side; that border lights up on hover but
    // belongs to no row.
    chromeState.tabOverflowPanel = Rect{rx - L(4), ry - L(4), mw + L(8), rows * rh + L(8)};
    painter.fill(chromeState.tabOverflowPanel, paintState.panelPixel);
    painter.stroke(chromeState.tabOverflowPanel, painter.borderColor());
    const std::uint64_t activeId = host.activeTabId();
    const std::map<std::uint64_t, std::string>& titles = commands.flows.state().tabTitles;
    for (int k = 0; k < rows; ++k) {
        const std::uint64_t index = hidden[first + static_cast<std::uint64_t>(k)];
        const std::uint64_t id = records[index].id;
        const int y = ry + k * rh;
        const Rect row{rx, y, mw, rh};
        const bool active = id == activeId;
        if (active) {
            painter.fill(row, paintState.surfacePixel);
            painter.stroke(row, paintState.accentPixel);
        }
        const auto named = titles.find(id);
        // The text starts 9 units in and ends 4 units before the 28 wide mark. Titles are passed
        // in full here, not through stripTitle.
        painter.textRect(Rect{rx + L(9), y, mw - L(28) - L(13), rh}, named != titles.end() ? named->second : "Untitled",
                         active ? paintState.textPixel : paintState.mutedPixel, true, 0, 5.0f);
        const Rect mark{R - L(28), y, L(28), rh};
        if (pointerIn(host, rx, y, R, y + rh))
            painter.textRect(mark, "×", paintState.textPixel, true, 1, 5.0f);
        else if (records[index].modified())
            painter.textRect(mark, "•", paintState.accentPixel, true, 1, 5.0f);
        chromeState.tabOverflowRows.push_back({id, row});
    }
}

bool Chrome::documentTabPress(int x, int y, unsigned button) {
    constexpr unsigned kLeft = 1, kWheelUp = 4, kWheelDown = 5;
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    Flows& flows = commands.flows;

    // The open list takes every press: a row's button or wheel, anything else only closes it.
    if (chromeState.tabOverflowOpen) {
        // A copy, because redrawing and the tab operations can rewrite tabOverflowRows while row
        // still points into the list.
        const std::vector<ChromeState::TabHit> rows = chromeState.tabOverflowRows;
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [x, y](const ChromeState::TabHit& r) { return within(r.rect, x, y); });
        if (row != rows.end() && (button == kWheelUp || button == kWheelDown)) {
            // Counted afresh from the layout, so the upper limit follows the current tabs: 14
            // hidden tabs stop the scroll at 4.
            const std::uint64_t hidden = documentTabLayout().hiddenCount;
            std::uint64_t& scroll = chromeState.tabOverflowScroll;
            // The scroll is unsigned; without the test, a step up from 0 would wrap to a huge
            // value.
            if (button == kWheelUp)
                scroll = scroll > 0 ? scroll - 1 : 0;
            else
                scroll = std::min(scroll + 1, hidden > 10 ? hidden - 10 : 0);
            host.draw(true);
            return true;
        }
        // Reached by anything but a wheel step over a row, including a wheel turn beside the list.
        chromeState.tabOverflowOpen = false;
        if (row != rows.end() && button == kLeft) {
            // The list is closed first: the tab operation finds the strip as it will stay.
            if (x >= row->rect.right() - L(28))
                flows.closeTabFromStrip(row->tabId);
            else if (row->tabId != host.activeTabId())
                flows.switchToTab(row->tabId);
            else
                host.draw(true);  // the tab is already in front: only the list goes
            return true;
        }
        host.draw(true);
        return true;
    }
    // With the list closed only the left button counts; wheel and other buttons are left to the
    // caller.
    if (button != kLeft) return false;
    if (within(chromeState.tabOverflowButton, x, y)) {
        // The scroll is kept from the last time the list was open; the painter limits it to the
        // tabs now hidden.
        chromeState.tabOverflowOpen = true;
        host.draw(true);
        return true;
    }
    if (within(chromeState.tabAddButton, x, y)) {
        flows.newDocumentTab();
        return true;
    }
    // A tab operation may rewrite tabHits, so the loop must return right after it and not touch
    // tab again. For a tab from 7 to 197 at scale 1, x from 171 on closes and anything left of it
    // switches.
    for (const ChromeState::TabHit& tab : chromeState.tabHits) {
        if (!within(tab.rect, x, y)) continue;
        if (x >= tab.rect.right() - L(26))
            flows.closeTabFromStrip(tab.tabId);
        else if (tab.tabId != host.activeTabId())
            flows.switchToTab(tab.tabId);
        return true;  // the active tab is already in front
    }
    return false;
}

// Asks the stored rectangles of the last painted strip, not a new layout; the gaps and the free
// part of the strip do not count.
bool Chrome::overDocumentTab(int x, int y) const {
    if (within(chromeState.tabAddButton, x, y) || within(chromeState.tabOverflowButton, x, y)) return true;
    return std::any_of(chromeState.tabHits.begin(), chromeState.tabHits.end(),
                       [x, y](const ChromeState::TabHit& tab) { return within(tab.rect, x, y); });
}

bool Chrome::documentTabHover(int x, int y) const {
    // The list's panel is a zero rectangle when it was not painted, so it then adds nothing.
    return within(chromeState.tabOverflowPanel, x, y) || overDocumentTab(x, y);
}
