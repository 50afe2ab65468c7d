// The recent drawings panel: the recent list as rows of thumbnail, title and what a click does, centred over
// the canvas; the wheel scrolls it and a click switches to the entry's tab or reopens its file.

#include <algorithm>
#include <string>

#include "app/panels/panels.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Panels;

namespace {

// Titles longer than this are cut to their first kTitleKeep bytes and "...".
constexpr std::size_t kTitleLimit = 35;
constexpr std::size_t kTitleKeep = 32;

bool inside(const Rect& r, int x, int y) { return x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom(); }

// How many rows a panel of this height shows (at least one).
std::uint64_t visibleRows(int panelHeight, float s) {
    return static_cast<std::uint64_t>(std::max(1, (panelHeight - scaled(60, s)) / scaled(79, s)));
}

// A long title keeps its first bytes, less a character the cut would split.
std::string shownTitle(const std::string& title) {
    if (title.size() <= kTitleLimit) return title;
    std::size_t keep = kTitleKeep;
    while (keep > 0 && (static_cast<unsigned char>(title[keep]) & 0xC0) == 0x80) --keep;
    return title.substr(0, keep) + "...";
}

}  // namespace

void Panels::drawRecentPanel() {
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    commands.flows.finishRecentPreviews();
    const std::vector<RecentDrawing>& list = commands.flows.state().recentDrawings;
    const std::uint64_t n = list.size();
    const Rect canvasRect = host.layout().canvas;

    // 1. The box, sized for its entries (as for one when there are none), within the canvas.
    const int PW = std::min(L(490), canvasRect.width - L(28));
    const int PH = std::min(scaled(68.0 + 79.0 * static_cast<double>(std::max<std::uint64_t>(n, 1)), s),
                            canvasRect.height - L(28));
    const Rect P{canvasRect.x + (canvasRect.width - PW) / 2, canvasRect.y + (canvasRect.height - PH) / 2, PW, PH};
    panelsState.recentPanelRect = P;
    panelsState.recentHits.clear();
    if (PW <= 0 || PH <= 0) return;  // no room: nothing painted, nothing to hit
    painter.fill(P, paintState.panelPixel);
    painter.stroke(P, painter.borderColor());

    // 2. The heading.
    painter.textRect(Rect{P.x + L(12), P.y + L(10), PW - L(24), L(30)}, "RECENT DRAWINGS - reopen or switch",
                     paintState.textPixel, true, 0, 4.0f, true);

    // 3. The first entry shown stays where a full page of rows still fits.
    const std::uint64_t visible = visibleRows(PH, s);
    panelsState.recentScroll = visible < n ? std::min(panelsState.recentScroll, n - visible) : 0;

    // 4. The rows.
    const int TW = L(103), TH = L(74) - L(10);
    int rowY = P.y + L(52);
    for (std::uint64_t i = panelsState.recentScroll; i < n && rowY + L(77) <= P.y + PH - L(8); ++i, rowY += L(79)) {
        const RecentDrawing& entry = list[i];
        const Rect row{P.x + L(12), rowY, PW - L(24), L(74)};
        painter.fill(row, paintState.controlPixel);
        painter.stroke(row, painter.borderColor());

        // The thumbnail: its boxes as one-pixel outlines, each at least a pixel wide and high.
        const Rect thumb{row.x + L(5), rowY + L(5), TW, TH};
        painter.fillPlain(thumb, paintState.canvasPixel);
        if (host.display && host.gc && paintState.drawTarget && !entry.preview.empty()) {
            XSetForeground(host.display, host.gc, paintState.mutedPixel);
            for (const RecentDrawing::PreviewBox& b : entry.preview) {
                const long long w = static_cast<long long>(b.width) * TW, h = static_cast<long long>(b.height) * TH;
                const int bw = w < 2000 ? 1 : static_cast<int>(w / 1000);
                const int bh = h < 2000 ? 1 : static_cast<int>(h / 1000);
                // XDrawRectangle covers one pixel more than its size each way.
                XDrawRectangle(host.display, paintState.drawTarget, host.gc,
                               thumb.x + static_cast<int>(static_cast<long long>(b.x) * TW / 1000),
                               thumb.y + static_cast<int>(static_cast<long long>(b.y) * TH / 1000),
                               static_cast<unsigned>(bw - 1), static_cast<unsigned>(bh - 1));
            }
        }

        painter.textRect(Rect{row.x + L(115), rowY + L(10), row.width - L(121), L(22)}, shownTitle(entry.title),
                         paintState.textPixel, true, 0, 5.0f);
        const bool tabOpen = entry.tabId != 0 && host.sessions.tabs.record(entry.tabId) != nullptr;
        const char* subtitle = tabOpen               ? "Click to switch document"
                               : !entry.path.empty() ? "Click to reopen from disk"
                                                     : "Unsaved session preview";
        painter.textRect(Rect{row.x + L(115), rowY + L(36), row.width - L(121), L(22)}, subtitle, paintState.mutedPixel,
                         true, 0, 5.0f);
        panelsState.recentHits.push_back({i, row});
    }

    // 5-6. An empty list says so; a list longer than the rows shows where it stands.
    if (n == 0)
        painter.textRect(Rect{P.x + L(20), P.y + L(52), PW - L(40), L(30)}, "No recent drawings yet",
                         painter.rgbPixel(0x6C7471), true, 0, 5.0f);
    if (visible < n)
        painter.textRect(Rect{P.x + PW - L(142), P.y + L(13), L(125), L(24)},
                         std::to_string(panelsState.recentScroll + 1) + " / " + std::to_string(n) + "  (wheel)",
                         paintState.mutedPixel, true, 0, 5.0f);
}

void Panels::recentPanelPress(unsigned button, int x, int y) {
    const std::vector<RecentDrawing>& list = commands.flows.state().recentDrawings;
    const std::uint64_t n = list.size();
    if (button == Button4 || button == Button5) {
        const std::uint64_t visible = visibleRows(panelsState.recentPanelRect.height, paintState.metrics.scale);
        std::uint64_t& scroll = panelsState.recentScroll;
        if (button == Button4 && scroll > 0) --scroll;
        if (button == Button5 && visible < n && scroll < n - visible) ++scroll;
        host.draw(true);
        return;
    }
    if (button != Button1) return;
    panelsState.recentPanelOpen = false;
    for (const PanelsState::RecentHitRow& hit : panelsState.recentHits) {
        if (!inside(hit.row, x, y) || hit.entry >= n) continue;
        // A copy: switching or opening rewrites the list.
        const RecentDrawing entry = list[hit.entry];
        if (entry.tabId != 0 && host.sessions.tabs.record(entry.tabId)) {
            // The tab in front already: only the panel goes.
            if (entry.tabId == host.activeTabId()) return host.draw(true);
            return commands.flows.switchToTab(entry.tabId);
        }
        if (!entry.path.empty()) return commands.flows.openDocumentPath(entry.path);
        host.statusText = "Recent preview has no saved source; use OPEN";
        break;
    }
    host.draw(true);
}
