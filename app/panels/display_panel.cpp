// The Display & UI panel: a modal box over the whole window with the screen facts, the window size presets,
// the ruler unit, the five size sliders, the SHX font import from AutoCAD folders, auto-detect, reset, the
// realtime theme and the four theme swatches. Every change is saved at once and lays the window out again.

#include "app/panels/display_panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/canvas/ruler_units.h"
#include "app/kit/theme.h"
#include "app/kit/ui_settings.h"
#include "app/panels/panels.h"
#include "text/shx/font_import.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Panels;
using ov::app::WordCall;
namespace ui = ov::ui_common;

// Steps through the presets in a ring. A size that matches no preset counts as index 1, so
// stepping back gives the first one and stepping on the third. A direction of 0 counts as forward.
std::pair<std::int32_t, std::int32_t> ui::steppedResolutionPreset(std::int32_t width, std::int32_t height,
                                                                  int direction) {
    std::size_t index = 1;
    for (std::size_t i = 0; i < kResolutionPresets.size(); ++i)
        if (kResolutionPresets[i] == std::pair<std::int32_t, std::int32_t>{width, height}) index = i;
    const std::size_t n = kResolutionPresets.size();
    // Adds n - 1 instead of subtracting 1, since the index is unsigned: from 0, a step back lands
    // on the last preset.
    return kResolutionPresets[(index + (direction < 0 ? n - 1 : 1)) % n];
}

namespace {

constexpr std::uint32_t kDimGrey = 0x6C7471;

// The hover test, edges included. It has no margin, so a press just outside a button can still
// count through controlHit while the button is not lit.
bool inside(const Rect& r, int x, int y) { return x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom(); }

// A negative side, as from a failed query, becomes 0, which the panel treats as not set.
std::int32_t screenSide(int side) { return std::clamp(side, 0, 65536); }

struct SliderSpec {
    const char* label;
    double min, max;
};
// The order is shared with sliderValue, WindowLayout::displaySliders and the drag number, so
// entries must not be moved on their own. Apart from text tracking, the ranges equal the bounds
// computeWindowLayout puts on the same settings.
constexpr SliderSpec kSliders[5] = {{"UI Size", 0.7, 1.55},
                                    {"Font Size", 0.75, 1.6},
                                    {"Text Tracking (DIP)", -1.0, 4.0},
                                    {"Button Scale", 0.7, 1.6},
                                    {"UI Spacing", 0.65, 1.75}};

double sliderValue(const ui::DisplayUiSettings& d, int slider) {
    switch (slider) {
        case 0: return d.uiSize;
        case 1: return d.fontSize;
        case 2: return d.textTracking;
        case 3: return d.buttonScale;
        // Index 4, the last row of kSliders.
        default: return d.uiSpacing;
    }
}

}  // namespace

// Paints from back to front using the rectangles of the current layout. It also stores the swatch
// rectangles that displayPanelPress tests, so the panel must have been drawn before a swatch can
// be pressed.
void Panels::drawDisplayPanel() {
    const float s = paintState.metrics.scale;
    const auto R = [s](double k) { return scaled(k, s); };
    const WindowLayout& L = host.layout();
    const Rect box = L.displayPanel;
    const int bottom = box.bottom();
    const ui::DisplayUiSettings& d = paintState.displaySettings;
    // The last pointer position outlives the pointer's leaving the window, hence the pointerInside
    // test.
    const auto hovered = [this](const Rect& r) {
        return host.pointerInside && !r.empty() && inside(r, host.lastPointerX, host.lastPointerY);
    };
    // A surface with its label at (label x, the middle of the button + 5).
    const auto labelled = [&](const Rect& r, const std::string& label, unsigned long fill, unsigned long ink,
                              int labelX) {
        painter.drawControlSurface(r, fill, hovered(r), false, 0);
        painter.text(r.x + labelX, r.y + r.height / 2 + R(5), label, ink, true);
    };

    // Has to come first: it covers the whole window with a solid colour, and the box goes on top.
    painter.fillPlain(Rect{0, 0, host.windowWidth, host.windowHeight}, paintState.controlPixel);
    painter.fill(box, paintState.panelPixel);
    painter.stroke(box, paintState.accentPixel);
    painter.text(box.x + R(24), box.y + R(34), "Display & UI", paintState.textPixel, false, true);

    // The screen facts.
    std::int32_t width = screenSide(host.screenWidth), height = screenSide(host.screenHeight);
    // With auto-detect off the stored size replaces the screen's, side by side: a stored side of 0
    // keeps the native value.
    if (!d.autoDetect) {
        if (d.resolutionWidth > 0) width = d.resolutionWidth;
        if (d.resolutionHeight > 0) height = d.resolutionHeight;
    }
    const std::string facts[4][2] = {{"Monitor", "X11 native (legacy scaling bypass)"},
                                     {"Resolution", std::to_string(width) + " x " + std::to_string(height) +
                                                        (d.autoDetect ? "  (Auto / native)" : "  (stored)")},
                                     {"DPI", std::to_string(std::lround(host.screenDpi)) + " detected"},
                                     {"UI Font", paintState.uiFontFamily}};
    const int baselines[4] = {R(72), R(106), R(136), R(164)};
    for (int i = 0; i < 4; ++i) {
        painter.text(box.x + R(26), box.y + baselines[i], facts[i][0], paintState.mutedPixel, false);
        painter.text(box.x + R(200), box.y + baselines[i], facts[i][1], paintState.textPixel, false);
    }
    // Placed by the measured width of the family name, which must be measured in the same style as
    // it was drawn for the tag to follow directly.
    painter.text(box.x + R(200) + painter.textW(paintState.uiFontFamily, false), box.y + baselines[3],
                 paintState.uiFontIsHalden ? "  [canonical]" : "  [fallback]",
                 paintState.uiFontIsHalden ? paintState.accentPixel : paintState.highlightPixel, false);

    // Window size presets and the ruler unit.
    for (int i = 0; i < 2; ++i) {
        const Rect& r = L.displaySmallButtons[static_cast<std::size_t>(i)];
        painter.drawControlSurface(r, paintState.controlPixel, hovered(r), false, 0);
        painter.text(r.x + R(12), r.y + R(20), i == 0 ? "<" : ">", paintState.textPixel, false);
    }
    const bool rulerOver = hovered(L.displayField);
    painter.drawControlSurface(L.displayField, rulerOver ? paintState.surfacePixel : paintState.controlPixel, rulerOver,
                               false, rulerOver ? paintState.accentPixel : painter.borderColor());
    painter.textRect(L.displayField, std::string("RULER ") + ui::rulerUnitName(canvasState.rulerUnit) + "  mm/in",
                     paintState.textPixel, true, 1, 2.0f, true);

    // Sliders; a short panel shows the words that set the last two instead.
    const int sliders = L.displayPanelTall ? 5 : 3;
    // Must stop at the same count as computeWindowLayout, which places only three sliders on a
    // short panel.
    for (int i = 0; i < sliders; ++i)
        painter.drawSlider(L.displaySliders[static_cast<std::size_t>(i)], sliderValue(d, i), kSliders[i].min,
                           kSliders[i].max, kSliders[i].label);
    if (!L.displayPanelTall) {
        // The middle of the row where the fourth slider would be, rebuilt from the slider offsets
        // in computeWindowLayout: 196 + 174 + 14 = 384 below the box's top at scale 1. If those
        // offsets change, this must follow.
        const int middle = box.y + R(196) + 3 * R(58) + std::max(28, R(28)) / 2;
        painter.text(box.x + R(26), middle + R(5), "Button / spacing", paintState.mutedPixel, false);
        painter.text(box.x + R(200), middle + R(5), "UIBUTTON / UISPACING", painter.rgbPixel(kDimGrey), false);
    }

    // SHX fonts from AutoCAD folders.
    labelled(L.displayButtons[0], "SCAN AUTOCAD SHX", paintState.controlPixel, paintState.textPixel, R(10));
    // The import button is lit only when a scan found something; pressed without that, it answers
    // with a hint.
    const bool scanned = !panelsState.shxScan.candidates.empty();
    labelled(L.displayButtons[1], "IMPORT SHX (CONFIRM)", scanned ? paintState.accentPixel : paintState.controlPixel,
             scanned ? paintState.windowPixel : paintState.mutedPixel, R(10));
    // Starts 9 units right of the import button, which ends at 198 + 192 = 390.
    painter.text(box.x + R(399), L.displayButtons[0].y + R(23),
                 std::to_string(panelsState.shxScan.candidates.size()) + " found / " +
                     std::to_string(panelsState.shxStored) + " stored",
                 paintState.mutedPixel, true);

    // The bottom row.
    labelled(L.displayBottomButtons[0], "AUTO DETECT", d.autoDetect ? paintState.accentPixel : paintState.controlPixel,
             d.autoDetect ? paintState.windowPixel : paintState.textPixel, R(10));
    labelled(L.displayBottomButtons[1], "RESET", paintState.controlPixel, paintState.textPixel, R(14));
    if (!L.displayWideField.empty()) {
        const bool on = paintState.realtimeThemeEnabled;
        painter.drawControlSurface(L.displayWideField, on ? paintState.accentPixel : paintState.controlPixel,
                                   hovered(L.displayWideField), false, 0);
        painter.textRect(L.displayWideField, on ? "REALTIME ON" : "REALTIME OFF",
                         on ? paintState.windowPixel : paintState.textPixel, true, 1, 5.0f, true);
    }
    labelled(L.displayBottomButtons[2], "CLOSE", paintState.controlPixel, paintState.textPixel, R(14));

    // Theme swatches, each in its own theme's colours.
    const int swatchWidth = (box.width - 2 * R(24) - 3 * R(7)) / 4;
    for (std::size_t i = 0; i < panelsState.themeSwatches.size(); ++i) {
        const auto mode = static_cast<ui::ThemeMode>(ui::kThemePickerOrder[i]);
        const ui::Palette& palette = ui::paletteOf(mode);
        const Rect r{box.x + R(24) + static_cast<int>(i) * (swatchWidth + R(7)), bottom - R(124), swatchWidth, R(32)};
        // Kept for the press handler, which reads the same index through kThemePickerOrder.
        panelsState.themeSwatches[i] = r;
        // The theme in use is marked by its own accent as outline; the others get their own border
        // colour.
        const std::uint32_t outline =
            palette[ui::slot(mode == paintState.themeMode ? ui::ThemeSlot::Accent : ui::ThemeSlot::Border)];
        painter.drawControlSurface(r, painter.rgbPixel(palette[ui::slot(ui::ThemeSlot::Panel)]), false, false,
                                   painter.rgbPixel(outline));
        painter.textRect(r, std::string(ui::themeLabel(mode)), painter.rgbPixel(palette[ui::slot(ui::ThemeSlot::Text)]),
                         true, 1, 2.0f, true);
    }
    painter.text(box.x + R(26), bottom - R(75), "THEME (UI only): Offwhite / Lavender / Coral / Charcoal",
                 paintState.mutedPixel, true);
    painter.text(box.x + R(26), bottom - R(60), "Theme transition never changes CAD zoom or entity geometry.",
                 paintState.mutedPixel, true);
}

// Tests the controls one after another and acts on the first hit, so the order settles presses in
// overlapping margins. A press that hits nothing changes nothing.
void Panels::displayPanelPress(int x, int y, unsigned state) {
    const WindowLayout& L = host.layout();
    // The empty test is needed because controlHit accepts points around an empty rectangle: a
    // slider or button that was not placed would otherwise still react.
    const auto hit = [this, x, y](const Rect& r) { return !r.empty() && painter.controlHit(r, x, y); };
    // A reference to the live settings, so an edit takes effect at once and stays in force even if
    // saving fails.
    ui::DisplayUiSettings& d = paintState.displaySettings;
    const auto screenSize = [this, &d] {
        d.resolutionWidth = screenSide(host.screenWidth);
        d.resolutionHeight = screenSide(host.screenHeight);
    };
    // Saves, lays out again with fonts of the new sizes and repaints; a failed save is reported.
    const auto applySettings = [this, &d](const std::string& done) {
        std::string error;
        const bool saved = ov::linux_ui::saveUiSettings(d, &error);
        host.rebuildLayout();
        painter.reloadFonts();
        // A failed save takes precedence over the success text; with an empty done the earlier
        // status stays.
        if (!saved)
            host.statusText = "Display settings save failed: " + error;
        else if (!done.empty())
            host.statusText = done;
        host.draw(false);
    };

    if (hit(L.displayButtons[0])) {
        // Scanning only collects candidates; nothing is imported until the second button is
        // pressed. The stored count is reset because it belongs to the previous scan.
        panelsState.shxScan = ov::shx::scan(ov::shx::autoCadFontRoots(), 4096);
        panelsState.shxStored = 0;
        host.statusText = "AutoCAD SHX scan: " + std::to_string(panelsState.shxScan.candidates.size()) + " found, " +
                          std::to_string(panelsState.shxScan.rejected) + " rejected; click IMPORT SHX to approve";
        return host.draw(true);
    }
    if (hit(L.displayButtons[1])) {
        if (panelsState.shxScan.candidates.empty()) {
            host.statusText = "Scan AutoCAD SHX first";
            return host.draw(true);
        }
        const ov::shx::ImportResult r = ov::shx::importApproved(panelsState.shxScan, ov::shx::userCacheRoot());
        if (r.imported + r.reused + r.rejected == 0 && !r.message.empty()) {
            // The cache itself was refused: no candidate was looked at.
            host.statusText = "SHX import failed: " + r.message;
            return host.draw(true);
        }
        // Fonts already in the cache count as stored too: 3 imported and 2 reused show as 5.
        panelsState.shxStored = r.imported + r.reused;
        host.statusText = "SHX: " + std::to_string(r.imported) + " imported, " + std::to_string(r.reused) +
                          " reused, " + std::to_string(r.rejected) + " rejected" +
                          (r.indexed ? " (OrvaDB indexed)" : " (catalog indexed)");
        return host.draw(true);
    }
    for (int i = 0; i < 2; ++i) {
        if (!hit(L.displaySmallButtons[static_cast<std::size_t>(i)])) continue;
        const auto [width, height] =
            ui::steppedResolutionPreset(d.resolutionWidth, d.resolutionHeight, i == 0 ? -1 : 1);
        d.resolutionWidth = width;
        d.resolutionHeight = height;
        // Without this the panel would go on showing the native size, as it reads the stored one
        // only with auto-detect off.
        d.autoDetect = false;
        std::string error;
        const bool saved = ov::linux_ui::saveUiSettings(d, &error);
        // The setting keeps the full preset, while the window is limited to the screen: a 2560
        // wide preset on a 1920 screen asks for 1920. The limit itself is never below 800 × 550,
        // so a screen size of 0 still gives a usable window.
        if (host.display && host.window)
            XResizeWindow(host.display, host.window,
                          static_cast<unsigned>(std::min(width, std::max(host.screenWidth, 800))),
                          static_cast<unsigned>(std::min(height, std::max(host.screenHeight, 550))));
        host.rebuildLayout();
        host.statusText = saved ? "Custom window size set (limited by monitor); native CAD scale preserved"
                                : "Display settings save failed: " + error;
        return host.draw(false);
    }
    if (hit(L.displayField)) {
        using ui::RulerUnit;
        if (state & ShiftMask) return canvas.cycleRulerUnit(1);
        // A plain press switches between inches and millimetres, and from another unit goes to
        // inches; Shift steps through the units instead.
        return canvas.selectRulerUnit(canvasState.rulerUnit == RulerUnit::In ? RulerUnit::Mm : RulerUnit::In);
    }
    for (std::size_t i = 0; i < panelsState.themeSwatches.size(); ++i)
        if (hit(panelsState.themeSwatches[i]))
            return painter.setTheme(static_cast<ui::ThemeMode>(ui::kThemePickerOrder[i]));
    for (std::size_t i = 0; i < L.displaySliders.size(); ++i) {
        if (!hit(L.displaySliders[i])) continue;
        // Stored as index + 1, since 0 means that no slider is being dragged. The value jumps to
        // the pressed position at once, before any pointer motion.
        panelsState.displaySliderDrag = static_cast<int>(i) + 1;
        return painter.setSliderFromX(panelsState.displaySliderDrag, x);
    }
    if (hit(L.displayBottomButtons[0])) {
        d.autoDetect = !d.autoDetect;
        // Switching on takes the screen's size afresh. Switching off keeps the stored size, unless
        // a side is missing.
        if (d.autoDetect || d.resolutionWidth <= 0 || d.resolutionHeight <= 0) screenSize();
        return applySettings("");
    }
    if (hit(L.displayBottomButtons[1])) {
        d = ui::DisplayUiSettings{};
        // Has to follow the reset, which replaces the whole record, including the stored
        // resolution.
        screenSize();
        return applySettings("Display & UI reset (native logical resolution / 2x drafting strokes)");
    }
    if (hit(L.displayWideField)) {
        // Goes through the word table, so the button runs the same handler as the REALTIME
        // command. typed is false, so a handler made by statusWord would not clear what stands in
        // the command line.
        host.words.dispatch(WordCall::of("REALTIME", false));
        return;
    }
    if (hit(L.displayBottomButtons[2])) {
        panelsState.displayPanelOpen = false;
        // Ends a drag in progress, so that none is left recorded for a panel that is no longer
        // open.
        panelsState.displaySliderDrag = 0;
        host.draw(true);
    }
}
