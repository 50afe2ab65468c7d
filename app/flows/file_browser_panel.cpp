// The built-in file browser in the window: opening it for a file action, its CONFIRM and CANCEL, the panel
// painted over the canvas (with the hit rectangles of what it painted), and its clicks and keys. The panel
// takes every press and key while it is open, so nothing under it reacts.

#include <algorithm>
#include <string>

#include "app/flows/flows.h"

// X11 last: its macros must not reach the headers above.
#include <X11/keysym.h>

using ov::app::Flows;
using ov::linux_ui::PendingFileAction;

namespace fs = std::filesystem;

namespace {

// Edges included; a rectangle never painted is hit nowhere.
bool within(const Rect& r, int x, int y) {
    return !r.empty() && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

const char* confirmLabel(PendingFileAction action) {
    switch (action) {
        case PendingFileAction::Open: return "OPEN";
        case PendingFileAction::SaveAs: return "SAVE AS";
        case PendingFileAction::DwgImport: return "IMPORT DWG";
        case PendingFileAction::DwgExport: return "EXPORT DWG";
        default: return "CONFIRM";
    }
}

// A double click on a file row: the second click within this many seconds of the first.
constexpr double kDoubleClickSeconds = 0.42;

}  // namespace

void Flows::openFileBrowser(PendingFileAction action, const fs::path& startFolder) {
    flowsState.fileBrowserLastRow = -1;
    flowsState.fileBrowserLastClick = {};
    flowsState.fileBrowser.begin(action, startFolder);
}

void Flows::commitFileBrowser() {
    ov::linux_ui::NativeFileBrowser& browser = flowsState.fileBrowser;
    if (browser.typedName.empty()) {
        browser.message = "Enter a file name or select a file";
        host.draw(true);
        return;
    }
    acceptFileSelection(browser.action, browser.target());
}

void Flows::cancelFileBrowser() {
    flowsState.pendingCloseTabId = flowsState.returnTabId = 0;
    flowsState.orvaGitInitAfterSave = false;
    if (flowsState.quitSavePending) {
        flowsState.quitSavePending = false;
        host.statusText = "Exit cancelled: save selection was cancelled";
    }
    flowsState.fileBrowser.close();
    flowsState.fileBrowser.message.clear();
    host.draw(false);
}

std::uint64_t Flows::fileBrowserVisibleRows() const {
    const int row = std::max(1, scaled(30, paintState.metrics.scale));
    return static_cast<std::uint64_t>(std::max(1, flowsState.fileBrowserHits.list.height / row));
}

void Flows::drawFileBrowser() {
    ov::linux_ui::NativeFileBrowser& browser = flowsState.fileBrowser;
    FlowsState::FileBrowserHits& hits = flowsState.fileBrowserHits;
    if (!browser.active) return;
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    // 1-2. Too small a window paints nothing; the browser stays open and keeps its keys.
    const int E = std::min(L(720), host.windowWidth - L(48));
    const int G = std::min(L(590), host.windowHeight - L(60));
    if (E <= 120 || G <= 140) return;
    const int x0 = (host.windowWidth - E) / 2;
    const int y0 = (host.windowHeight - G) / 2;
    hits.panel = Rect{x0, y0, E, G};
    painter.fill(hits.panel, paintState.panelPixel);
    painter.stroke(hits.panel, paintState.accentPixel);
    // 3-4.
    const int M = L(18), B = L(30);
    painter.text(x0 + M, y0 + L(28), "File browser \u2014 " + std::string(ov::linux_ui::fileActionHint(browser.action)),
                 paintState.textPixel, false, true);
    // 5-6.
    hits.up = Rect{x0 + M, y0 + L(39), L(85), B};
    if (!hits.up.empty()) painter.drawControlSurface(hits.up, paintState.controlPixel, false, false, 0);
    painter.textRect(hits.up, "UP  ..", paintState.textPixel, true, 1, 5);
    const Rect folderField{hits.up.right() + L(9), hits.up.y, E - 3 * M - hits.up.width, B};
    painter.fill(folderField, paintState.controlPixel);
    painter.textRect(folderField, browser.folder.string(), paintState.mutedPixel, true, 0, 5);
    // 7-8.
    hits.list = Rect{x0 + M, y0 + L(79), E - 2 * M, G - L(174)};
    painter.fill(hits.list, paintState.controlPixel);
    painter.stroke(hits.list, painter.borderColor());
    hits.rows.clear();
    const std::uint64_t count = browser.entries.size();
    const std::uint64_t visible = fileBrowserVisibleRows();
    browser.scroll = visible < count ? std::min(browser.scroll, count - visible) : 0;
    // 9. Only the visible rows are painted.
    const std::uint32_t softAccent = paintState.palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::AccentSoft)];
    for (std::uint64_t i = 0; i < visible && browser.scroll + i < count; ++i) {
        const std::uint64_t index = browser.scroll + i;
        const Rect row{hits.list.x + L(4), hits.list.y + L(3) + static_cast<int>(i) * B, hits.list.width - L(8), B};
        hits.rows.push_back(row);
        const bool chosen = browser.selected >= 0 && index == static_cast<std::uint64_t>(browser.selected);
        if (chosen) painter.fill(row, softAccent != 0 ? painter.rgbPixel(softAccent) : paintState.surfacePixel);
        const ov::linux_ui::FileBrowserEntry& entry = browser.entries[index];
        const std::string label = (entry.isDirectory ? "[DIR]  " : "       ") + entry.path.filename().string();
        painter.textRect(Rect{row.x + L(8), row.y, row.width - L(12), B}, label,
                         chosen ? paintState.textPixel : paintState.mutedPixel, true, 0, 5);
    }
    // 10.
    if (count == 0)
        painter.text(hits.list.x + L(10), hits.list.y + L(26), "No matching files \u2014 navigate or type a path below",
                     paintState.mutedPixel, true);
    // 11. A name too long for the field shows its end, where the typing happens.
    hits.name = Rect{x0 + M, y0 + G - L(87), E - 2 * M, L(31)};
    painter.fill(hits.name, paintState.controlPixel);
    painter.stroke(hits.name, paintState.accentPixel);
    std::string shown = browser.typedName.empty() ? "File name or absolute path (type here)" : browser.typedName;
    const int room = hits.name.width - 2 * L(5);
    if (!browser.typedName.empty() && room > 0 && painter.textW(shown, true) > room) {
        std::size_t cut = 0;
        while (cut < shown.size() && painter.textW("..." + shown.substr(cut), true) > room) {
            ++cut;
            while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) ++cut;
        }
        shown = "..." + shown.substr(cut);
    }
    painter.textRect(hits.name, shown, paintState.textPixel, true, 0, 5);
    // 12.
    if (!browser.message.empty())
        painter.text(x0 + M, y0 + G - L(94), browser.message, paintState.highlightPixel, true);
    // 13.
    hits.cancel = Rect{x0 + E - L(122), y0 + G - L(44), L(102), B};
    hits.confirm = Rect{hits.cancel.x - L(117), hits.cancel.y, L(107), B};
    if (!hits.confirm.empty()) painter.drawControlSurface(hits.confirm, paintState.accentPixel, false, false, 0);
    painter.textRect(hits.confirm, confirmLabel(browser.action), paintState.windowPixel, true, 1, 5);
    if (!hits.cancel.empty()) painter.drawControlSurface(hits.cancel, paintState.controlPixel, false, false, 0);
    painter.textRect(hits.cancel, "CANCEL", paintState.textPixel, true, 1, 5);
}

void Flows::fileBrowserPress(unsigned button, int x, int y, std::chrono::steady_clock::time_point now) {
    ov::linux_ui::NativeFileBrowser& browser = flowsState.fileBrowser;
    const FlowsState::FileBrowserHits& hits = flowsState.fileBrowserHits;
    if (button == 4 || button == 5) {
        browser.scrollBy(button == 4 ? -3 : 3, fileBrowserVisibleRows());
        host.draw(true);
        return;
    }
    if (button != 1) return;
    // 1. At the root the parent is the root itself.
    if (within(hits.up, x, y)) {
        browser.navigate(browser.folder.parent_path());
        browser.typedName.clear();
        host.draw(true);
        return;
    }
    // 2-3.
    if (within(hits.confirm, x, y)) return commitFileBrowser();
    if (within(hits.cancel, x, y)) return cancelFileBrowser();
    // 4. The remembered row is an entry index of the listing shown.
    for (std::size_t i = 0; i < hits.rows.size(); ++i) {
        if (!within(hits.rows[i], x, y)) continue;
        const std::uint64_t index = browser.scroll + i;
        if (index >= browser.entries.size()) return;
        const auto signedIndex = static_cast<std::int64_t>(index);
        const bool again = flowsState.fileBrowserLastRow == signedIndex;
        const auto before = flowsState.fileBrowserLastClick;
        flowsState.fileBrowserLastRow = signedIndex;
        flowsState.fileBrowserLastClick = now;
        browser.select(signedIndex);
        const ov::linux_ui::FileBrowserEntry entry = browser.entries[index];
        if (entry.isDirectory) {
            // A new listing forgets the click: the second click of a double click that opened a folder must
            // not also open whatever file comes at that index inside it.
            browser.navigate(entry.path);
            browser.typedName.clear();
            flowsState.fileBrowserLastRow = -1;
            flowsState.fileBrowserLastClick = {};
            host.draw(true);
            return;
        }
        const double seconds = std::chrono::duration<double>(now - before).count();
        if (again && seconds >= 0.0 && seconds < kDoubleClickSeconds) return commitFileBrowser();
        host.draw(true);
        return;
    }
    // 5. Anywhere else: nothing.
}

void Flows::fileBrowserKey(std::uint64_t keysym, const std::string& text, bool control, bool alt) {
    ov::linux_ui::NativeFileBrowser& browser = flowsState.fileBrowser;
    const std::uint64_t visible = fileBrowserVisibleRows();
    switch (keysym) {
        case XK_Up:
        case XK_KP_Up: browser.moveSelection(-1, visible); break;
        case XK_Down:
        case XK_KP_Down: browser.moveSelection(1, visible); break;
        case XK_Page_Up:
        case XK_KP_Page_Up: browser.scrollBy(-static_cast<std::int64_t>(visible), visible); break;
        case XK_Page_Down:
        case XK_KP_Page_Down: browser.scrollBy(static_cast<std::int64_t>(visible), visible); break;
        case XK_Return:
        case XK_KP_Enter: return commitFileBrowser();
        case XK_Escape: return cancelFileBrowser();
        case XK_BackSpace: browser.eraseLastCharacter(); break;
        default:
            if (control && !alt && (keysym == XK_l || keysym == XK_L)) {
                browser.typeFolderPath();
                break;
            }
            // Keys that type nothing, and shortcuts with Ctrl or Alt, change nothing.
            if (text.empty() || control || alt) return;
            browser.appendTyped(text);
            break;
    }
    host.draw(true);
}
