// The status bar along the bottom of the window: the pointer's drawing coordinates and the drafting chips
// (rulers, snap master, grid snap, grid, ortho, object snap, polar, plot styles), each flipped by a click.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/chrome/chrome.h"

using ov::app::Chrome;

namespace {

// drawStatus uses shortLabel when the chips come out narrower than 40 units.
struct Chip {
    const char* label;
    const char* shortLabel;
};

// In display order; a chip's index is the drafting toggle it flips.
constexpr std::array<Chip, 7> kChips{{{"RUL", "RUL"},
                                      {"SNAP", "SNAP"},
                                      {"GSNAP", "GSN"},
                                      {"GRID", "GRD"},
                                      {"ORTHO", "ORT"},
                                      {"OSNAP", "OSN"},
                                      {"POLAR", "POL"}}};

// Two decimals for ordinary sizes, exponents for very large or small ones: 1234.5 gives "1234.50",
// 0.0005 gives "5.000e-04" and 2500000000 gives "2.500e+09". NaN and infinity give "--".
std::string coordinate(double v) {
    if (!std::isfinite(v)) return "--";
    // Zero is below 0.001 and would otherwise be written with an exponent; negative zero compares
    // equal and is caught as well.
    if (v == 0.0) return "0.00";
    char text[64];
    const double a = std::fabs(v);
    std::snprintf(text, sizeof text, a >= 1e9 || a < 0.001 ? "%.3e" : "%.2f", v);
    return text;
}

bool insideInclusive(const Rect& r, int x, int y) { return x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom(); }

}  // namespace

// Z is fixed text, as the pointer has only two coordinates.
std::string ov::ui_common::statusCoordinateText(double x, double y) {
    return "X " + coordinate(x) + "   Y " + coordinate(y) + "   Z 0.00";
}

// Lays the chips out while painting them and records each rectangle with its toggle number in
// statusToggles, which handleStatusToggleClick searches.
void Chrome::drawStatus() {
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const Rect bar = host.layout().statusBar;
    const Rect canvasRect = host.layout().canvas;
    painter.fillPlain(bar, paintState.panelPixel);
    // Before the pointer has given a canvas point, a default Vec2 is shown.
    const ov::Vec2 pointer = canvasState.lastCanvasPoint.value_or(ov::Vec2{});
    painter.textRect(Rect{canvasRect.x + canvasRect.width - L(280), bar.y, L(270), bar.height},
                     ov::ui_common::statusCoordinateText(pointer.x, pointer.y), paintState.mutedPixel, true, 2, 5.0f);

    const int windowWidth = host.windowWidth;
    const int panelX = host.layout().rightPanel.x;
    const int available = std::max(windowWidth - panelX - L(8), L(220));
    // Room is kept for seven gaps of 4 and 56 for the CTB chip. At scale 1, a window 1280 wide
    // with the panel at 980 has 292 available: (292 - 56 - 28) / 7 = 29, within 28..44 and narrow
    // enough for the short labels.
    const int width = std::clamp((available - L(56) - 7 * L(4)) / 7, L(28), L(44));
    const int y = bar.y + L(5);
    const int height = std::max(bar.height - L(10), L(18));
    // Must stay in the order of kChips, since one index picks the state, the label and the toggle.
    const bool on[7] = {canvasState.rulerGuides.enabled,
                        host.document.snapMaster,
                        host.document.gridSnap,
                        canvasState.gridVisible,
                        host.document.ortho,
                        host.document.objectSnap,
                        host.document.polar};
    const bool pointerIn = host.pointerInside;
    const int px = host.lastPointerX, py = host.lastPointerY;
    // Emptied on each draw, or rectangles from earlier layouts would pile up and still take
    // clicks.
    chromeState.statusToggles.clear();
    int x = panelX;
    for (int i = 0; i < 7; ++i) {
        const Rect chip{x, y, width, height};
        // The resting rectangle is recorded, not the visual one computed below for hovering.
        chromeState.statusToggles.push_back({chip, i});
        const bool hovered = pointerIn && insideInclusive(chip, px, py);
        const Rect visual = painter.controlVisualRect(chip, "status:" + std::to_string(i), hovered);
        // Under an open modal the surface is painted at its resting place.
        const Rect surface = host.surfaces.modalOpen() ? chip : visual;
        painter.drawControlSurface(surface, on[i] ? paintState.textPixel : paintState.controlPixel, hovered, false,
                                   hovered ? paintState.accentPixel : painter.borderColor());
        const Chip& c = kChips[static_cast<std::size_t>(i)];
        painter.textRect(visual, width < L(40) ? c.shortLabel : c.label,
                         on[i] ? paintState.windowPixel : paintState.mutedPixel, true, 1, 1.0f);
        x += width + L(4);
    }
    // Takes what the seven chips leave, between 42 and 56 units. In the example above x is 1211,
    // which leaves 61, so the chip is 56 wide.
    const int ctbWidth = std::max(std::min(L(56), windowWidth - x - L(8)), L(42));
    const Rect ctb{x, y, ctbWidth, height};
    // Number 7 follows the chips' 0 to 6.
    chromeState.statusToggles.push_back({ctb, 7});
    const bool ctbOn = host.document.plotStylesEnabled;
    const bool ctbHovered = pointerIn && insideInclusive(ctb, px, py);
    const Rect ctbVisual = painter.controlVisualRect(ctb, "status:ctb", ctbHovered);
    painter.drawMotionSurface(ctb, ctbVisual, ctbOn ? paintState.accentPixel : paintState.controlPixel, ctbHovered, 0);
    painter.textRect(ctbVisual, ctbOn ? "CTB ON" : "CTB OFF", ctbOn ? paintState.windowPixel : paintState.mutedPixel,
                     true, 1, 1.0f);
}

// The first chip hit is toggled and true returned. Before the first draw the list is empty, so the
// click is not taken.
bool Chrome::handleStatusToggleClick(int x, int y) {
    for (const ChromeState::StatusToggleHit& hit : chromeState.statusToggles) {
        if (!painter.controlHit(hit.rect, x, y)) continue;
        canvas.toggleDraft(hit.toggle);
        return true;
    }
    return false;
}
