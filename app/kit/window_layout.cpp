/*
 * Computes the window's regions, controls and popups as rectangles from the window size, DPI,
 * display settings and the ruler and version-store flags, keeping nothing between calls.
 * computeWindowLayout first bounds the settings to a scale and fills the metrics, then places the
 * outer regions from the window's edges inwards. Later steps read and cut rectangles set by
 * earlier ones, the canvas above all, so their order matters. Design sizes are rounded to whole
 * pixels through scaled or roundi before they are added up, which lets neighbouring edges meet
 * exactly.
 */
#include "app/kit/window_layout.h"

#include <algorithm>
#include <cmath>

namespace {

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
std::int32_t roundi(double v) { return static_cast<std::int32_t>(std::lround(v)); }

}  // namespace

// Rounds each design size on its own: 7 at a scale of 1.5 is 10.5 and becomes 11.
std::int32_t scaled(double k, float scale) { return roundi(k * static_cast<double>(scale)); }

WindowLayout computeWindowLayout(const LayoutInputs& in) {
    WindowLayout L;
    const std::int32_t W = in.width;
    const std::int32_t H = in.height;
    const ov::ui_common::DisplayUiSettings& set = in.settings;

    // 1-5: DPI, scale, fonts, window size factor, card factor.
    float dpi = static_cast<float>(in.dpi);
    // A DPI of 30 or less, or one that is not finite, counts as unknown and becomes 96, while a
    // merely low one is raised to 72. So 20 gives 96 but 50 gives 72.
    if (!std::isfinite(dpi) || !(dpi > 30.0f))
        dpi = 96.0f;
    else if (dpi < 72.0f)
        dpi = 72.0f;
    dpi = std::min(dpi, 240.0f);
    const float dpiScale = dpi / 96.0f;
    // The user's size is bounded before the DPI factor is applied: 1.0 at 144 DPI gives 1.5. With
    // both parts in range the product runs from 0.525 to 3.875.
    const float s = clampf(clampf(set.uiSize, 0.7f, 1.55f) * dpiScale, 0.5f, 4.0f);
    const float f = clampf(set.fontSize, 0.75f, 1.6f);
    const float sp = clampf(set.uiSpacing, 0.65f, 1.75f);
    const float bs = clampf(set.buttonScale, 0.7f, 1.6f);
    const std::int32_t minSide = std::min(W, H);
    // Grows with the square root of the shorter side: 900 pixels give 1, 3600 give 2, and 225 or
    // fewer give 0.5. The test for less than 2 keeps zero and negative sizes out of the root.
    const float sizeFactor =
        minSide < 2 ? 0.5f : clampf(static_cast<float>(std::sqrt(static_cast<double>(minSide) / 900.0)), 0.5f, 4.0f);
    // Docks and cards follow the button scale at only 35 percent of its change: 1.6 gives 1.21.
    const float c = clampf(1.0f + 0.35f * (set.buttonScale - 1.0f), 0.85f, 1.22f);
    const double u = set.uiSpacing;

    // 6: the metrics record.
    UiMetrics& m = L.metrics;
    m.scale = s;
    m.dpiScale = dpiScale;
    m.strokeFactor = clampf(dpiScale, 0.5f, 4.0f);
    m.windowSizeFactor = sizeFactor;
    m.topDockHeight = 46.0f * s;
    m.toolCardWidth = 52.0f * s;
    m.sidePanelWidth = 292.0f * s;
    m.rowHeight = 30.0f * s * sp;
    m.buttonHeight = 42.0f * s * bs;
    m.gap = 12.0f * s * sp;
    m.padding = 8.0f * s;
    m.commandHeight = 70.0f * s;
    m.statusHeight = 30.0f * s;
    m.uiFontPixels = clampf(dpiScale * 13.0f * f, 6.0f, 64.0f);
    m.smallFontPixels = clampf(dpiScale * 10.5f * f, 5.0f, 52.0f);
    m.iconSize = 20.0f * s;

    auto R = [s](double k) { return scaled(k, s); };
    const double sd = s;
    const double cd = c;

    // 7: main regions.
    const std::int32_t M = roundi(12.0 * u * sd);
    const std::int32_t T = R(46);
    const std::int32_t S = R(30);
    const std::int32_t C = R(66);
    // 16 percent of the width, bounded in design units and then scaled back. A width of 1920 gives
    // 307 at scale 1; at 1.5 it is 204.8 units, raised to 280, so 420 pixels.
    const std::int32_t RP = roundi(std::clamp(0.16 * W / sd, 280.0, 360.0) * sd);
    const std::int32_t LD = roundi(46.0 * cd * sd);
    const std::int32_t G = roundi(9.0 * u * sd);
    L.topDock = {0, 0, W, T};
    L.statusBar = {0, H - S, W, S};
    // The lower regions stack upwards from the window's bottom: status bar, a gap of 8, then the
    // command line.
    const std::int32_t cy = H - S - C - R(8);
    L.commandLine = {M, cy, std::max(40, W - 2 * M), C};
    // The height left between top dock and command line after a margin at each end; it turns
    // negative in a short window, so each use is bounded. With height 900, scale 1 and spacing 1
    // it is 796 - 46 - 24 = 726, and the work area ends at 784.
    const std::int32_t a = cy - T - 2 * M;
    const std::int32_t wb = M + T + std::max(a, 0);
    L.rightPanel = {W - M - RP, T + M, RP, std::max(a, R(40))};
    const std::int32_t th = std::min(std::max(a, 0), R(26));
    Rect& cv = L.canvas;
    cv.x = M + LD + G;
    // Keeps a gap to the dock and to the right panel, but holds a minimum width even where a
    // narrow window has no room for it.
    cv.width = std::max(R(40), (W - M - RP) - (cv.x + G));
    // Starts below the tab strip, though never past the work area's end, so the height cannot go
    // negative.
    cv.y = std::min(M + T + th + R(7), wb);
    cv.height = std::max(0, wb - cv.y);
    L.tabStrip = {M, T + M, std::max(0, cv.right() - M), th};
    L.leftDock = {M, cv.y, LD, std::max(0, L.rightPanel.bottom() - cv.y)};

    // 8: rulers.
    if (in.rulersOn) {
        // The rulers are cut out of the canvas, and they give way first so that 40 units stay for
        // drawing. At scale 1 a 1000 × 600 canvas keeps 944 × 570 beside a 56 wide side ruler and
        // below a 30 high top ruler.
        const std::int32_t vx = std::max(cv.x + R(40), cv.right() - R(56));
        const std::int32_t ny = std::min(cv.y + R(30), cv.bottom() - R(40));
        L.topRuler = {cv.x, cv.y, vx - cv.x, ny - cv.y};
        L.sideRuler = {vx, ny, cv.right() - vx, cv.bottom() - ny};
        L.rulerCorner = {vx, cv.y, cv.right() - vx, ny - cv.y};
        // Must follow the three ruler rectangles, which are measured on the uncut canvas.
        cv = {cv.x, ny, vx - cv.x, cv.bottom() - ny};
        cv.width = std::max(cv.width, R(40));
        cv.height = std::max(cv.height, R(40));
    }

    // 9: version-store mode.
    if (in.versionStoreMode) {
        const std::int32_t w = (W - M - RP) - 3 * M;
        const std::int32_t sw = std::max(320, w);
        const std::int32_t g = w > 719 ? std::min(20, sw / 90) : 8;
        Rect& sb = L.versionSidebar;
        sb.x = M + g;
        // Leaves the sidebar about a fifth of the width. With a window of 1600, scale 1 and
        // spacing 1, sw is 1272 and g is 14, so the canvas starts at 253 and the sidebar is 213
        // wide.
        const std::int32_t cx = sw + M - (sw * 80) / 100 - g;
        const std::int32_t canvasRight = cv.right();
        // True while at least 40 pixels remain for the canvas. Otherwise the canvas is pinned to
        // 40 at its right edge and the sidebar takes what is left, down to nothing.
        if (cx < canvasRight - 39) {
            sb.width = std::max(36, cx - sb.x - g);
            cv.x = cx;
            cv.width = canvasRight - cx;
        } else {
            cv.x = canvasRight - 40;
            cv.width = 40;
            sb.width = std::max(0, cv.x - sb.x - 8);
        }
        sb.y = cv.y;
        sb.height = std::max(40, cv.height);
        cv.height = sb.height;
        L.topRuler = L.sideRuler = L.rulerCorner = Rect{};
        const std::int32_t hb = sb.y + std::min(R(63), sb.height / 6);
        // Six rows share the height between the heading and the upper action button, at most 38
        // units each. Raising the room to 6 keeps the division at 1 or more; at exactly 1 the rows
        // become single-pixel lines.
        const std::int32_t rh = std::min(R(38), std::max(6, sb.bottom() - R(41) - R(43) - std::max(2, R(8)) - hb) / 6);
        for (std::int32_t i = 0; i < 6; ++i) {
            L.versionNavRows[i] =
                rh <= 1 ? Rect{sb.x, hb + i, sb.width, 1}
                        : Rect{sb.x, hb + i * rh, sb.width, std::max(1, std::min(rh - std::max(1, R(4)), R(33)))};
        }
        L.versionActions[0] = {sb.x, sb.bottom() - R(41), sb.width, std::max(1, R(33))};
        L.versionActions[1] = {sb.x, sb.bottom() - R(41) - R(43), sb.width, std::max(1, R(34))};
    }

    // 10, 11: command input and tool card slots.
    L.commandInput = {M + R(118), cy + R(28), std::max(L.commandLine.width - R(136), R(20)), R(28)};
    const std::int32_t slotH = roundi(48.0 * cd * sd);
    const std::int32_t slotStep = slotH + roundi(4.0 * u * sd);
    for (std::int32_t i = 0; i < 9; ++i) L.cardSlots[i] = {M, cv.y + R(4) + i * slotStep, LD, slotH};

    // 12: top dock controls.
    const std::int32_t gap = roundi(5.0 * u * sd);
    L.brandBox = {R(8), R(5), R(32), R(32)};
    std::int32_t x = R(52);
    for (std::int32_t i = 0; i < 3; ++i) {
        const std::int32_t w = roundi((i < 2 ? 56.0 : 48.0) * cd * sd);
        L.groupButtons[i] = {x, R(6), w, R(32)};
        x += w + gap;
    }
    L.reportButton = {L.groupButtons[2].right() + gap + R(12), R(6), R(88), R(32)};
    L.versionButton = {W - R(214), R(6), R(96), R(32)};
    L.noticeButton = {W - R(111), R(6), R(94), R(32)};
    static constexpr double kQuickWidths[7] = {64, 78, 78, 64, 64, 86, 77};
    // The quick actions must end 8 units before the version button, whose left edge is also at W -
    // R(214).
    const std::int32_t limit = W - R(214) - R(8);
    x = L.reportButton.right() + R(8);
    bool placing = true;
    for (std::size_t i = 0; i < L.quickActions.size(); ++i) {
        ButtonRect& b = L.quickActions[i];
        b.label = ov::ui_common::kLinuxTopQuickActions[i].label;
        b.command = ov::ui_common::kLinuxTopQuickActions[i].command;
        const std::int32_t w = roundi(kQuickWidths[i] * cd * sd);
        // Once one button does not fit, the later ones are left out too, even narrower ones, so no
        // gap appears in the row. Their label and command are filled in all the same.
        if (placing && x + w > limit) placing = false;
        if (!placing) continue;
        b.rect = {x, R(6), w, R(32)};
        x += w + gap;
    }

    // 13: notices popup.
    const std::int32_t pw = std::min(R(440), std::max(R(275), W - R(42)));
    const std::int32_t ph = std::min(R(340), std::max(R(160), H - T - R(45)));
    std::int32_t px = L.noticeButton.x;
    // Opens below the notice button but slides left to keep 12 units from the window's right edge;
    // the left bound, applied last, wins if both cannot hold.
    if (px + pw > W - R(12)) px = W - R(12) - pw;
    px = std::max(px, R(10));
    const std::int32_t py = T + R(5);
    L.noticePopup = {px, py, pw, ph};
    L.noticePopupButtons[0] = {px + pw - R(87), py + R(8), R(76), R(26)};
    L.noticePopupButtons[1] = {px + R(10), py + ph - R(39), R(116), R(29)};

    // 14: Display & UI panel.
    const std::int32_t dw = std::min(std::max(R(540), 460), std::max(460, W - 40));
    const std::int32_t dh = std::min(std::max(R(690), 460), std::max(460, H - 60));
    const std::int32_t dx = (W - dw) / 2;
    const std::int32_t dy = (H - dh) / 2;
    L.displayPanel = {dx, dy, dw, dh};
    // At scale 1 a window 700 high gives a 640 panel, which is tall; one 680 high gives 620, which
    // is not.
    L.displayPanelTall = dh >= R(625);
    const std::int32_t right = dx + dw;
    const std::int32_t bottom = dy + dh;
    // Five sliders; a short panel has room for three, and its fourth row holds a hint instead.
    const std::int32_t sliders = L.displayPanelTall ? 5 : 3;
    for (std::int32_t i = 0; i < sliders; ++i)
        L.displaySliders[i] = {dx + R(200), dy + R(196) + i * R(58), dw - R(232), std::max(28, R(28))};
    L.displayButtons[0] = {dx + R(24), bottom - R(170), R(162), R(34)};
    L.displayButtons[1] = {dx + R(198), bottom - R(170), R(192), R(34)};
    L.displaySmallButtons[0] = {right - R(116), dy + R(84), R(41), R(29)};
    L.displaySmallButtons[1] = {right - R(69), dy + R(84), R(41), R(29)};
    L.displayField = {dx + R(373), dy + R(118), std::max(dw - R(399), R(70)), R(28)};
    const std::int32_t by = bottom - R(58);
    L.displayBottomButtons[0] = {dx + R(24), by, R(118), R(34)};
    L.displayBottomButtons[1] = {L.displayBottomButtons[0].right() + R(12), by, R(92), R(34)};
    L.displayBottomButtons[2] = {right - R(98), by, R(74), R(34)};
    const std::int32_t wideX = L.displayBottomButtons[1].right() + R(9);
    const std::int32_t wideW = (right - R(98) - R(9)) - wideX;
    // An empty rectangle marks the button as left out, and the display panel tests for that before
    // drawing it or accepting a press.
    L.displayWideField = wideW >= R(90) ? Rect{wideX, by, wideW, R(34)} : Rect{};

    // 15: layer colour picker of the right panel.
    const std::int32_t q = std::clamp(R(210), 180, 300);
    const Rect& rp = L.rightPanel;
    L.layerPicker = {rp.x + std::max((rp.width - q) / 2, R(8)), rp.y + R(144), q, q};
    // Half the picker's side, set in by a quarter, so it sits centred: 210 gives 105 at an offset
    // of 52.
    L.layerPickerSquare = {L.layerPicker.x + q / 4, L.layerPicker.y + q / 4, q / 2, q / 2};
    return L;
}
