// The top dock across the window: the brand box, the FILE, VIEW and SET buttons whose flyouts open on hover,
// the quick actions, REPORT, OrvaGit and NOTICE. Quick actions and flyout items arm on the press and run on
// the release; the brand box and REPORT run at once.

#include <algorithm>
#include <cmath>
#include <string>

#include "app/chrome/chrome.h"

using ov::app::Chrome;

namespace {

// OrvaGit's face while its sidebar is open, and the three passes of its embossed label.
constexpr std::uint32_t kOrvaGitOpenFill = 0x4F5682;
constexpr std::uint32_t kEmbossShadow = 0x14233D;
constexpr std::uint32_t kEmbossLight = 0x8F9DC6;
constexpr std::uint32_t kEmbossFace = 0xE2E6F1;

// FILE lists these after its table rows.
constexpr ov::ui_common::TopAction kFileExtras[] = {
    {0, "NEW", "NEW"}, {0, "SAVE AS", "SAVEAS"}, {0, "RECENT", "RECENT"}};

// Points on the edges count as inside. An empty rect is never hit, so a closed flyout's cleared
// box and unused button rects need no separate check.
bool insideInclusive(const Rect& r, int x, int y) {
    return !r.empty() && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

std::int32_t roundi(double v) { return static_cast<std::int32_t>(std::lround(v)); }

}  // namespace

// Stacks the dock's rows in one column under its button, in table order. A dock outside 0 to 2
// gives an empty flyout. It reads only its arguments and the tables, and rebuildTopFlyout stores
// the result.
ov::ui_common::TopFlyout ov::ui_common::topFlyoutLayout(std::int32_t dock, const Rect& dockButton,
                                                        std::int32_t dockHeight, float scale,
                                                        const DisplayUiSettings& settings) {
    TopFlyout flyout;
    if (dock < 0 || dock > 2) return flyout;
    const double s = scale;
    // Item size follows both scales: window scale 1 with button scale 1.5 gives 165 by 51 pixels.
    // The gap below follows the spacing setting instead of the button scale.
    const std::int32_t width = roundi(s * settings.buttonScale * 110.0);
    const std::int32_t height = roundi(s * settings.buttonScale * 34.0);
    const std::int32_t gap = roundi(5.0 * settings.uiSpacing * s);
    // Items start below the whole dock, not below the button, so they do not cover the dock when
    // the button ends above its lower edge.
    std::int32_t y = dockHeight + scaled(3, scale);
    auto place = [&](const TopAction& row) {
        flyout.items.push_back(
            ButtonRect{Rect{dockButton.x, y, width, height}, std::string(row.label), std::string(row.command)});
        y += height + gap;
    };
    for (const TopAction& row : kTopActions)
        if (row.dock == dock) place(row);
    if (dock == 0)
        for (const TopAction& row : kFileExtras) place(row);
    // The box reaches up to the button, so the pointer can cross to the first item without leaving
    // both. At scale 1 with dock height 48, button bottom 44 and two items 34 tall with gap 5, the
    // items span 51 to 85 and 90 to 124, and the box 44 to 129.
    const std::int32_t top = dockButton.bottom();
    // back() needs at least one item. FILE has its extras; the other two docks depend on
    // kTopActions holding a row for them.
    flyout.box = Rect{dockButton.x, top, width, std::max(0, flyout.items.back().rect.bottom() + gap - top)};
    return flyout;
}

// Clears first, so a closed flyout leaves no items for topDockControlAt to hit and no box to hold
// the pointer. Set topFlyoutOpen before calling.
void Chrome::rebuildTopFlyout() {
    chromeState.topFlyoutButtons.clear();
    chromeState.topFlyoutBox = Rect{};
    const std::int32_t open = chromeState.topFlyoutOpen;
    if (open < 0 || open > 2) return;
    ov::ui_common::TopFlyout flyout = ov::ui_common::topFlyoutLayout(
        open, host.layout().groupButtons[static_cast<std::size_t>(open)], host.layout().topDock.height,
        paintState.metrics.scale, paintState.displaySettings);
    chromeState.topFlyoutButtons = std::move(flyout.items);
    chromeState.topFlyoutBox = flyout.box;
}

// Opens, keeps or closes the flyout for the pointer position and returns true only when the open
// one changed. It does not draw.
bool Chrome::topDockMotion(int x, int y) {
    const std::int32_t before = chromeState.topFlyoutOpen;
    std::int32_t open = -1;
    for (std::size_t i = 0; i < host.layout().groupButtons.size(); ++i)
        if (insideInclusive(host.layout().groupButtons[i], x, y)) open = static_cast<std::int32_t>(i);
    // Tested after the buttons so that the open flyout wins: its box may be wider than its button
    // and touch a neighbour's lower edge, and without this the flyout would switch there.
    if (before >= 0 && insideInclusive(chromeState.topFlyoutBox, x, y)) open = before;
    chromeState.topFlyoutOpen = open;
    // The same flyout keeps its stored items; only a change pays for a rebuild, which reads the
    // value stored just above.
    if (open == before) return false;
    rebuildTopFlyout();
    return true;
}

// Covers the controls that drawTopDock lights. The brand box is left out because it is drawn
// without a hover look.
bool Chrome::topDockLit(int x, int y) const {
    const WindowLayout& L = host.layout();
    const auto over = [x, y](const Rect& r) { return insideInclusive(r, x, y); };
    return std::any_of(L.groupButtons.begin(), L.groupButtons.end(), over) || over(L.reportButton) ||
           over(L.versionButton) || over(L.noticeButton) ||
           std::any_of(L.quickActions.begin(), L.quickActions.end(),
                       [&](const ButtonRect& quick) { return over(quick.rect); });
}

// The box is empty while no flyout is open, so the answer is then false.
bool Chrome::topFlyoutLit(int x, int y) const { return insideInclusive(chromeState.topFlyoutBox, x, y); }

// The order decides overlaps: flyout items come after the brand box, REPORT and the quick actions
// but before OrvaGit and NOTICE. FILE, VIEW and SET are not looked up at all, since hover opens
// them and a press on them has no action.
Chrome::DockControl Chrome::topDockControlAt(int x, int y) const {
    const WindowLayout& L = host.layout();
    if (painter.controlHit(L.brandBox, x, y)) return {DockControl::Brand};
    if (painter.controlHit(L.reportButton, x, y)) return {DockControl::Report};
    // Slots without a rect hold no shown action and are skipped. The index returned is the slot's
    // own position, which topDockPress uses to fetch it again.
    for (std::size_t i = 0; i < L.quickActions.size(); ++i)
        if (!L.quickActions[i].rect.empty() && painter.controlHit(L.quickActions[i].rect, x, y))
            return {DockControl::Quick, i};
    for (std::size_t i = 0; i < chromeState.topFlyoutButtons.size(); ++i)
        if (painter.controlHit(chromeState.topFlyoutButtons[i].rect, x, y)) return {DockControl::FlyoutItem, i};
    if (insideInclusive(L.versionButton, x, y)) return {DockControl::Version};
    if (insideInclusive(L.noticeButton, x, y)) return {DockControl::Notice};
    return {};
}

// Returns true when a control took the press, and false when the point is on none of them.
bool Chrome::topDockPress(int x, int y) {
    const DockControl hit = topDockControlAt(x, y);
    switch (hit.kind) {
        case DockControl::None: return false;
        case DockControl::Brand: commands.invoke("$TOPVIEW"); return true;
        case DockControl::Report: commands.invoke("$REPORT"); return true;
        case DockControl::Quick: arm(host.layout().quickActions[hit.index]); return true;
        case DockControl::FlyoutItem: {
            // The item is copied out: arming repaints, and a repaint may rebuild the items.
            const ButtonRect item = chromeState.topFlyoutButtons[hit.index];
            arm(item);
            return true;
        }
        case DockControl::Version: links.toggleVersionStore(); return true;
        case DockControl::Notice:
            panels.toggleNoticePopup();
            host.draw(true);
            return true;
    }
    return false;
}

// Draws the dock from the layout and the current state; the flyout is left to drawTopFlyout. While
// a modal surface is open, several faces and frames use the plain layout rect instead of the one
// from controlVisualRect.
void Chrome::drawTopDock() {
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const WindowLayout& layout = host.layout();
    const bool pointerIn = host.pointerInside;
    const int px = host.lastPointerX, py = host.lastPointerY;
    // The last pointer position outlives the pointer leaving the window, so pointerInside is
    // checked too; otherwise a button would stay lit.
    auto hoveredOver = [&](const Rect& r) { return pointerIn && insideInclusive(r, px, py); };
    const bool modal = host.surfaces.modalOpen();
    const unsigned long border = painter.borderColor();

    // 1. The brand box runs the top view.
    const Rect brand = layout.brandBox;
    painter.drawControlSurface(brand, paintState.panelPixel, false, false, paintState.textPixel);
    // The inset is taken off both sides, giving 26 pixels at scale 1. The minimum of 1 keeps the
    // size positive at tiny scales.
    if (!brand.empty()) painter.drawBrandIcon(brand.x + L(3), brand.y + L(3), std::max(1, L(32) - L(6)));

    // 2. FILE, VIEW and SET: the open one lit while its flyout shows.
    for (const ov::ui_common::TopDockButton& dock : ov::ui_common::kTopDock) {
        // The id serves as index into groupButtons and is compared with topFlyoutOpen, so the ids
        // in kTopDock must match the button order in the layout.
        const Rect r = layout.groupButtons[static_cast<std::size_t>(dock.id)];
        if (r.empty()) continue;
        // Lit by the open flyout rather than by the pointer, so the button stays lit while the
        // pointer is down among the items.
        const bool open = chromeState.topFlyoutOpen == dock.id;
        const Rect visual = painter.controlVisualRect(r, "top:" + std::to_string(dock.id), open);
        painter.drawMotionSurface(r, visual, open ? paintState.surfacePixel : paintState.panelPixel, open,
                                  open ? paintState.accentPixel : border);
        painter.directionalTopFrame(modal ? r : visual, false);
        painter.textRect(visual, std::string(dock.label), open ? paintState.textPixel : paintState.mutedPixel, true, 1,
                         5.0f);
    }

    // 3. Quick actions: pressed while armed, else lit under the pointer.
    for (const ButtonRect& quick : layout.quickActions) {
        if (quick.rect.empty()) continue;
        // An empty armedCommand means nothing is armed. Without the first test, an action with an
        // empty command would look pressed all the time.
        const bool pressed = !chromeState.armedCommand.empty() && quick.command == chromeState.armedCommand;
        const bool hovered = !pressed && hoveredOver(quick.rect);
        const Rect visual = painter.controlVisualRect(quick.rect, "quick:" + quick.command, hovered, pressed);
        const Rect surface = modal ? quick.rect : visual;
        painter.drawControlSurface(surface, hovered ? paintState.surfacePixel : paintState.panelPixel, hovered, pressed,
                                   hovered ? paintState.accentPixel : border);
        painter.directionalTopFrame(surface, false);
        painter.textRect(visual, quick.label, paintState.textPixel, true, 1, 5.0f);
    }

    // 4. REPORT.
    const Rect report = layout.reportButton;
    const bool reportHovered = hoveredOver(report);
    const Rect reportVisual = painter.controlVisualRect(report, "top:report", reportHovered);
    painter.drawMotionSurface(report, reportVisual, paintState.highlightPixel, reportHovered, paintState.textPixel);
    painter.directionalTopFrame(modal ? report : reportVisual, false);
    painter.textRect(reportVisual, "REPORT", paintState.textPixel, true, 1, 5.0f);

    // 5. OrvaGit: embossed on its own face while the version-store sidebar is open.
    const Rect orvagit = layout.versionButton;
    const bool sidebar = canvasState.versionStoreMode;
    const bool orvagitHovered = hoveredOver(orvagit);
    const Rect orvagitVisual = painter.controlVisualRect(orvagit, "top:orvagit", orvagitHovered);
    painter.drawMotionSurface(orvagit, orvagitVisual,
                              sidebar ? painter.rgbPixel(kOrvaGitOpenFill) : paintState.panelPixel, orvagitHovered,
                              orvagitHovered ? paintState.accentPixel : border);
    painter.directionalTopFrame(modal ? orvagit : orvagitVisual, false);
    if (sidebar) {
        // At least one pixel, so the three passes do not fall on top of each other at small
        // scales.
        const int lift = std::max(1, L(0.8));
        Rect up = orvagitVisual, down = orvagitVisual;
        up.y -= lift;
        down.y += lift;
        // The order matters: shadow above, light below, and the face last in the middle, so that
        // only thin edges of the first two remain visible.
        painter.textRect(up, "OrvaGit", painter.rgbPixel(kEmbossShadow), true, 1, 5.0f);
        painter.textRect(down, "OrvaGit", painter.rgbPixel(kEmbossLight), true, 1, 5.0f);
        painter.textRect(orvagitVisual, "OrvaGit", painter.rgbPixel(kEmbossFace), true, 1, 5.0f);
    } else {
        painter.textRect(orvagitVisual, "OrvaGit", paintState.textPixel, true, 1, 5.0f);
    }

    // 6. NOTICE: accented, with a mark, while a notice has not been seen.
    const Rect notice = layout.noticeButton;
    // Both are needed: an unread flag with nothing to display leaves the button plain.
    const bool waiting = panelsState.noticeFeed.unread && !panelsState.noticeFeed.display.empty();
    const bool noticeHovered = hoveredOver(notice);
    const Rect noticeVisual = painter.controlVisualRect(notice, "top:notice", noticeHovered);
    painter.drawMotionSurface(notice, noticeVisual, waiting ? paintState.accentPixel : paintState.controlPixel,
                              noticeHovered, paintState.textPixel);
    painter.directionalTopFrame(modal ? notice : noticeVisual, false);
    painter.textRect(noticeVisual, waiting ? "NOTICE !" : "NOTICE", paintState.textPixel, true, 1, 5.0f);

    // 7. With no quick action shown, the product mark fills the empty dock when there is room for it.
    const int markX = report.right() + L(15);
    // The first slot's zero width stands for no quick actions. At scale 1 with REPORT ending at
    // 300, the mark runs from 315 to 343 and is drawn only if OrvaGit starts beyond 350, which
    // keeps more than 7 pixels clear.
    if (layout.quickActions[0].rect.width == 0 && markX + L(35) < orvagit.x) painter.drawBrandIcon(markX, L(6), L(28));
}

// Paints the items stored by rebuildTopFlyout, so a change of scale or settings shows here only
// after a rebuild.
void Chrome::drawTopFlyout() {
    if (chromeState.topFlyoutOpen < 0 || chromeState.topFlyoutButtons.empty()) return;
    const bool pointerIn = host.pointerInside;
    const int px = host.lastPointerX, py = host.lastPointerY;
    const bool modal = host.surfaces.modalOpen();
    const unsigned long border = painter.borderColor();
    // The fill comes before the items and also covers the gaps between them and the strip under
    // the button.
    painter.fill(chromeState.topFlyoutBox, paintState.panelPixel);
    painter.stroke(chromeState.topFlyoutBox, paintState.accentPixel);
    for (const ButtonRect& item : chromeState.topFlyoutButtons) {
        const bool pressed = !chromeState.armedCommand.empty() && item.command == chromeState.armedCommand;
        // Pressed excludes hovered, so an armed item keeps the pressed fill and the plain border
        // even under the pointer.
        const bool hovered = !pressed && pointerIn && insideInclusive(item.rect, px, py);
        const Rect visual = painter.controlVisualRect(item.rect, "action:" + item.command, hovered, pressed);
        painter.drawControlSurface(modal ? item.rect : visual,
                                   pressed   ? paintState.controlPixel
                                   : hovered ? paintState.surfacePixel
                                             : paintState.panelPixel,
                                   hovered, pressed, hovered ? paintState.accentPixel : border);
        painter.textRect(visual, item.label, paintState.textPixel, true, 1, 5.0f);
    }
}
