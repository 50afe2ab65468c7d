// The tool cards down the left of the window and the flyout of the hovered card: a titled box to the card's
// right with the card's command buttons in wrapping rows, scrolled by the wheel when they do not fit. Hover
// opens it, never a click; its buttons arm on the press and run on the release like every chrome button.

#include "app/chrome/tool_cards.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/chrome/chrome.h"

using ov::app::Chrome;

namespace {

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
std::int32_t roundi(double v) { return static_cast<std::int32_t>(std::lround(v)); }

// All four edges count as inside, so a point on an edge shared by two rects belongs to both. A
// rect without width or height holds no point, which is how a cleared flyout box stops taking the
// pointer.
bool insideInclusive(const Rect& r, int x, int y) {
    return r.width > 0 && r.height > 0 && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

// The warning scheme is fixed: the same in every theme.
constexpr std::uint32_t kWarningPressed = 0x853B08;
constexpr std::uint32_t kWarningHovered = 0xC56516;
constexpr std::uint32_t kWarningIdle = 0xA94D0A;
constexpr std::uint32_t kWarningOutline = 0xDF8737;
constexpr std::uint32_t kWarningInk = 0xFFF0DB;

constexpr const char* kPlannedText =
    "Revit Family (.rfa/.rvt) import/export: planned, not implemented. No file conversion performed.";

}  // namespace

// The argument is a position in kCards, whereas a row names its card by id, so the position is
// turned into the id first. The result points into kCommands and keeps the table's order; a
// position out of range gives an empty list.
std::vector<const ov::ui_common::ToolCommand*> ov::ui_common::cardFlyoutRows(std::int32_t card) {
    std::vector<const ToolCommand*> rows;
    if (card < 0 || card >= static_cast<std::int32_t>(kCards.size())) return rows;
    const std::int32_t id = kCards[static_cast<std::size_t>(card)].id;
    for (const ToolCommand& row : kCommands) {
        if (row.card != id) continue;
        // The card with id 8 leaves out these two rows.
        if (id == 8 && (row.command == "GRID" || row.command == "$REFRESH")) continue;
        rows.push_back(&row);
    }
    return rows;
}

// Places the buttons as if unscrolled, sizes the box from them, and only then shifts them by the
// clamped scroll. A card without rows gives the default geometry with no items.
ov::ui_common::CardFlyoutGeometry ov::ui_common::layoutCardFlyout(std::int32_t card, const CardFlyoutFrame& frame,
                                                                  std::int32_t scroll) {
    CardFlyoutGeometry g;
    const std::vector<const ToolCommand*> rows = cardFlyoutRows(card);
    if (rows.empty()) return g;
    const double s = frame.scale;
    const double bs = frame.buttonScale;
    auto L = [s](double n) { return roundi(n * s); };

    // The box starts slightly inside the card's right edge. With a gap there, the pointer would
    // leave both on its way across and updateCardHover would close the flyout.
    const std::int32_t x0 = frame.card.right() - L(2);
    const std::int32_t pad = L(12);
    const std::int32_t gap = roundi(7.0 * frame.uiSpacing * s);
    // The width follows the button scale at a fifth of its change, held to 0.9 to 1.15. At scale
    // 1, a button scale of 1.5 gives 1.1 * 292 = 321 pixels, and 2.0 gives 1.2, cut to 1.15, so
    // 336.
    const std::int32_t width = roundi(std::clamp((bs - 1.0) * 0.2 + 1.0, 0.9, 1.15) * 292.0 * s);
    const std::int32_t floorTop = frame.band + L(12);
    // The box lines up with its card but moves up when too little room is left below, and never
    // above floorTop. At scale 1 with band 40, workBottom 700 and a card at y 600, floorTop is 52
    // and the top is min(595, 480) = 480.
    const std::int32_t top =
        std::min(std::max(floorTop, frame.card.y - L(5)), std::max(floorTop, frame.workBottom - L(220)));

    const std::int32_t left = x0 + pad;
    const std::int32_t limit = x0 + width - pad;
    std::int32_t x = left;
    std::int32_t y = top + L(40);
    std::int32_t lowest = y;
    // Stops a wrap before the first button, which would leave an empty row. It needs no reset,
    // since a wrap is followed at once by a button on the new row.
    bool rowHolds = false;
    for (const ToolCommand* row : rows) {
        const ToolTierSize tier = kToolTierSizes[static_cast<std::size_t>(std::clamp(row->tier, 0, 2))];
        const std::int32_t w = roundi(tier.width * bs * s);
        const std::int32_t h = roundi(tier.height * bs * s);
        // With left 112, limit 380, gap 7 and buttons 130 wide, the second starts at 249 and ends
        // at 379, so it fits; the third would start at 386 and wraps.
        if (x + w > limit && rowHolds) {
            x = left;
            y = lowest + gap;
        }
        // A button wider than the whole row keeps a row of its own, narrowed to it.
        g.items.push_back(ButtonRect{Rect{x, y, std::max(std::min(w, limit - x), L(36)), h}, std::string(row->label),
                                     std::string(row->command)});
        rowHolds = true;
        // Advances by the full width, not the narrowed one, so whatever follows an overwide button
        // starts past the limit and wraps.
        x += w + gap;
        // Tiers differ in height, so the next row starts below the tallest button so far, not
        // below the last one.
        lowest = std::max(lowest, y + h);
    }

    // The box ends below its last button or a margin above the work area's bottom, whichever is
    // higher, but is at least L(44) tall.
    const std::int32_t height = std::max(std::min(frame.workBottom - L(12), lowest + pad) - top, L(44));
    g.box = Rect{x0, top, width, height};
    g.viewport = Rect{x0 + pad, top + L(36), width - 2 * pad, std::max(0, height - L(36) - pad)};
    // Measured on unscrolled positions, so it must come before the shift below. With lowest 600,
    // pad 12, top 100 and height 400 it is 612 - 500 = 112; fully scrolled, the last button ends
    // at 488, exactly the viewport's bottom, and so still counts as whole.
    g.maxScroll = std::max(0, lowest + pad - (top + height));
    g.scroll = std::clamp(scroll, 0, g.maxScroll);
    for (ButtonRect& item : g.items) item.rect.y -= g.scroll;
    return g;
}

// Call this after each change of hoveredCard or cardFlyoutScroll: drawing and hit tests read the
// stored result, not the layout function. With no card hovered the empty geometry clears the
// items, box and scroll.
void Chrome::rebuildFlyout() {
    const ov::ui_common::CardFlyoutGeometry g =
        chromeState.hoveredCard < 0 || chromeState.hoveredCard >= 9
            ? ov::ui_common::CardFlyoutGeometry{}
            : ov::ui_common::layoutCardFlyout(
                  chromeState.hoveredCard,
                  ov::ui_common::CardFlyoutFrame{
                      host.layout().cardSlots[static_cast<std::size_t>(chromeState.hoveredCard)],
                      host.layout().topDock.height, host.layout().canvas.bottom(), paintState.metrics.scale,
                      paintState.displaySettings.buttonScale, paintState.displaySettings.uiSpacing},
                  chromeState.cardFlyoutScroll);
    chromeState.cardFlyoutItems = g.items;
    chromeState.cardFlyoutBox = g.box;
    chromeState.cardFlyoutViewport = g.viewport;
    // Stores the clamped value, so a scroll that no longer fits after a layout change does not
    // linger.
    chromeState.cardFlyoutScroll = g.scroll;
    chromeState.cardFlyoutMaxScroll = g.maxScroll;
}

// Returns true only when the hovered card changed. It stores the new state but does not draw.
bool Chrome::updateCardHover() {
    const int x = host.lastPointerX;
    const int y = host.lastPointerY;
    std::int32_t card = -1;
    // At large scales the lowest cards run under the command line, which is painted over them.
    if (host.pointerInside && !canvasState.versionStoreMode && !insideInclusive(host.layout().commandLine, x, y)) {
        // The first card hit wins, so on a shared edge the lower index is chosen.
        for (std::size_t i = 0; i < host.layout().cardSlots.size() && card < 0; ++i)
            if (insideInclusive(host.layout().cardSlots[i], x, y)) card = static_cast<std::int32_t>(i);
        // The stored box still belongs to the previously hovered card, so a pointer inside it
        // keeps that card open. Cards are tested first, so one lying under the box's edge takes
        // over.
        if (card < 0 && chromeState.hoveredCard >= 0 && insideInclusive(chromeState.cardFlyoutBox, x, y))
            card = chromeState.hoveredCard;
    }
    if (card == chromeState.hoveredCard) return false;
    chromeState.hoveredCard = card;
    // A newly opened card starts at its top. The reset comes before the rebuild, which reads this
    // value.
    chromeState.cardFlyoutScroll = 0;
    rebuildFlyout();
    return true;
}

bool Chrome::overToolCards(int x, int y) const {
    if (canvasState.versionStoreMode) return false;
    if (chromeState.hoveredCard >= 0 && insideInclusive(chromeState.cardFlyoutBox, x, y)) return true;
    for (const Rect& card : host.layout().cardSlots)
        if (insideInclusive(card, x, y)) return true;
    return false;
}

// Returns true when the press is used up, even if nothing runs. The box is tested before the cards
// because it overlaps its own card.
bool Chrome::toolCardPress(unsigned button, int x, int y) {
    if (canvasState.versionStoreMode) return false;
    const bool open = chromeState.hoveredCard >= 0 && !chromeState.cardFlyoutBox.empty();
    if (open && insideInclusive(chromeState.cardFlyoutBox, x, y)) {
        // X11 reports the wheel as buttons 4 (up) and 5 (down). The offset is clamped, so a scroll
        // of 40 with a notch of 70 goes up to 0, not -30.
        if (button == 4 || button == 5) {
            const std::int32_t notch = scaled(70, paintState.metrics.scale);
            chromeState.cardFlyoutScroll = std::clamp(chromeState.cardFlyoutScroll + (button == 4 ? -notch : notch), 0,
                                                      chromeState.cardFlyoutMaxScroll);
            rebuildFlyout();
            host.draw(true);
            return true;
        }
        if (button != 1) return true;  // the box covers the canvas: other buttons do nothing under it
        const Rect vp = chromeState.cardFlyoutViewport;
        // The title strip and the margins swallow the press.
        if (!insideInclusive(vp, x, y)) return true;
        for (const ButtonRect& item : chromeState.cardFlyoutItems) {
            // The same whole-button test as in drawToolCards, so a button that is not drawn cannot
            // be pressed. Change both together.
            if (item.rect.y < vp.y || item.rect.bottom() > vp.bottom() || !painter.controlHit(item.rect, x, y))
                continue;
            // A planned command only explains itself in the status line and is not armed, so the
            // release has nothing to run.
            if (ov::ui_common::isPlannedToolCommand(item.command)) {
                host.statusText = kPlannedText;
                host.draw(true);
            } else {
                arm(item);
            }
            return true;
        }
        return true;
    }
    // A press on a card itself does nothing: hover opens its flyout.
    for (const Rect& card : host.layout().cardSlots)
        if (insideInclusive(card, x, y)) return true;
    return false;
}

// Paints the stored flyout after the cards, so the box covers them where they overlap. It changes
// no hover or scroll state.
void Chrome::drawToolCards() {
    if (canvasState.versionStoreMode) return;
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const bool modal = host.surfaces.modalOpen();

    for (std::size_t i = 0; i < host.layout().cardSlots.size(); ++i) {
        const Rect card = host.layout().cardSlots[i];
        const bool hovered = static_cast<std::int32_t>(i) == chromeState.hoveredCard;
        const Rect visual = painter.controlVisualRect(card, "card:" + std::to_string(i), hovered);
        painter.drawMotionSurface(card, visual, hovered ? paintState.surfacePixel : paintState.panelPixel, hovered,
                                  hovered ? paintState.accentPixel : painter.borderColor());
        painter.drawIcon(ov::ui_common::kCards[i].icon, modal ? card : visual,
                         hovered ? paintState.accentPixel : paintState.mutedPixel);
    }

    // A hovered card without rows has an empty box, so only the card itself is drawn.
    const Rect box = chromeState.cardFlyoutBox;
    if (chromeState.hoveredCard < 0 || box.width <= 0) return;
    painter.fill(box, paintState.panelPixel);
    painter.stroke(box, paintState.accentPixel);
    painter.textRect(Rect{box.x + L(10), box.y + L(5), box.width - L(20), L(30)},
                     std::string(ov::ui_common::kCards[static_cast<std::size_t>(chromeState.hoveredCard)].title),
                     paintState.textPixel, false, 0, 5.0f, true);
    if (chromeState.cardFlyoutMaxScroll > 0) {
        // Centred on its place and never cut: a face a pixel wider than the place still reads whole.
        const std::string hint = "WHEEL TO SCROLL";
        // Half the overflow, rounded up to leave a spare pixel on each side. Text 97 wide in a
        // place of 94 gives (97 - 94 + 1) / 2 + 1 = 3, so the rect grows to 100 around the same
        // centre; text of 90 gives 0.
        const int spill = std::max(0, (painter.textW(hint, true) - L(94) + 1) / 2 + 1);
        painter.textRect(Rect{box.right() - L(106) - spill, box.y + L(9), L(94) + 2 * spill, L(20)}, hint,
                         paintState.mutedPixel, true, 1, 0.0f);
    }

    const Rect vp = chromeState.cardFlyoutViewport;
    const bool pointerIn = host.pointerInside;
    const int px = host.lastPointerX, py = host.lastPointerY;
    for (const ButtonRect& item : chromeState.cardFlyoutItems) {
        const Rect r = item.rect;
        if (r.y < vp.y || r.bottom() > vp.bottom()) continue;  // cut by the box: neither shown nor hit
        // Planned commands get a flat, muted face without hover, press or glyph.
        if (ov::ui_common::isPlannedToolCommand(item.command)) {
            painter.fill(r, paintState.controlPixel);
            painter.stroke(r, painter.borderColor());
            painter.textRect(r, item.label, paintState.mutedPixel, true, 1, 1.0f);
            continue;
        }
        const bool pressed = item.command == chromeState.armedCommand;
        // Pressed rules out hovered, so an armed button under the pointer shows only its pressed
        // look.
        const bool hovered = !pressed && pointerIn && insideInclusive(r, px, py);
        const Rect visual = painter.controlVisualRect(r, "flyout:" + item.command, hovered, pressed);
        unsigned long fill, outline, ink;
        if (ov::ui_common::isWarningToolCommand(item.command)) {
            fill = painter.rgbPixel(pressed ? kWarningPressed : hovered ? kWarningHovered : kWarningIdle);
            outline = painter.rgbPixel(kWarningOutline);
            ink = painter.rgbPixel(kWarningInk);
        } else {
            fill = pressed ? paintState.controlPixel : paintState.surfacePixel;
            outline = hovered ? paintState.accentPixel : painter.borderColor();
            ink = paintState.textPixel;
        }
        painter.drawControlSurface(modal ? r : visual, fill, hovered, pressed, outline);
        const ov::ui_common::IconKind icon = ov::ui_common::iconForCommand(item.command);
        // The glyph leaves the lower 25 units to the label but keeps at least 22 of height: at
        // scale 1 a face 60 tall gives it 35, one 40 tall gives 22.
        if (icon != ov::ui_common::kIconNone) {
            painter.drawIcon(
                icon,
                Rect{visual.x + L(4), visual.y + L(3), visual.width - L(8), std::max(L(22), visual.height - L(25))},
                ink);
            painter.textRect(Rect{visual.x + L(2), visual.bottom() - L(24), visual.width - L(4), L(20)}, item.label,
                             ink, true, 1, 1.0f);
        } else {
            // No glyph: the label takes the whole face.
            painter.textRect(Rect{visual.x + L(2), visual.y, visual.width - L(4), visual.height}, item.label, ink, true,
                             1, 1.0f);
        }
    }
}
