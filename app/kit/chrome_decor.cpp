// Leaf pieces of the chrome: the display panel's sliders and the settings they set, the busy ring painted
// over a frozen frame, the program icon drawn from its built-in pixels, and the realtime theme's wash.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/kit/app_icon.h"
#include "app/kit/chrome_decor.h"
#include "app/kit/painter.h"
#include "app/kit/theme.h"
#include "app/kit/ui_settings.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

using ov::app::Painter;

namespace {

// Nearest integer, halves away from zero.
int rnd(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

namespace ov::ui_common {

// Maps a position along the track, 0 to 1, linearly onto the setting's range. The clamp keeps a
// drag past either end at that end's value. Slider 3 runs from -1 to 4, so its middle gives 1.5;
// an unknown slider gives 0.
double sliderSettingValue(int slider, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (slider) {
        case 1: return 0.70 + 0.85 * t;
        case 2: return 0.75 + 0.85 * t;
        case 3: return 5.0 * t - 1.0;
        case 4: return 0.70 + 0.90 * t;
        case 5: return 0.65 + 1.10 * t;
        default: return 0.0;
    }
}

// The way back from a setting to pixels: value 1.5 in the range -1 to 4 on a track 200 wide gives
// 100. The result stays within the track even for a value outside the range, but max must differ
// from min because their difference is the divisor.
int sliderKnobOffset(int width, double value, double min, double max) {
    const double t = std::clamp((value - min) / (max - min), 0.0, 1.0);
    return rnd(static_cast<double>(width) * t);
}

int busyRadius(int canvasWidth, int canvasHeight, double scale) {
    // The scaled minimum wins on small canvases: at scale 1 a shorter side of 900 gives 64, while
    // one of 300 would give 21 and is raised to 28.
    return std::max(std::min(canvasWidth, canvasHeight) / 14, rnd(28 * scale));
}

// Neighbouring dashes lie 20 degrees of hue apart, so the 18 dashes of the ring span the color
// wheel once, and the phase shifts them all together.
std::uint32_t busyDashColor(double phase, int i) { return hsvToRgb(220.0 * phase + 20.0 * i, 0.78, 1.0); }

std::uint32_t brandIconPixel(int column, int row, int size, std::uint32_t background) {
    // Nearest-pixel sampling of the 32 by 32 source: at size 64, column 10 reads source column 5.
    // The size must be positive, as it divides.
    const int sx = std::min(column * 32 / size, 31);
    const int sy = std::min(row * 32 / size, 31);
    const std::uint32_t src = kAppIconArgb32[static_cast<std::size_t>(sy * 32 + sx)];
    const std::uint32_t a = src >> 24;
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const std::uint32_t s = (src >> shift) & 0xFF, b = (background >> shift) & 0xFF;
        // The source color is not premultiplied, so it is weighted by its alpha here, and 127
        // rounds the division. With source 200, background 100 and alpha 128 the channel becomes
        // 150. The top byte of the result stays zero.
        out |= ((s * a + b * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

}  // namespace ov::ui_common

void Painter::drawSlider(const Rect& r, double value, double min, double max, const std::string& label) {
    if (!host.display || !host.gc) return;
    const float s = paintState.metrics.scale;
    const int mid = r.y + r.height / 2;
    // The label starts from the panel's left edge, not the track's, so labels line up whatever the
    // track's position.
    text(host.layout().displayPanel.x + rnd(26 * s), mid + rnd(5 * s), label, paintState.mutedPixel, false);
    XSetForeground(host.display, host.gc, borderColor());
    XDrawLine(host.display, paintState.drawTarget, host.gc, r.x, mid, r.x + r.width, mid);
    const int offset = ov::ui_common::sliderKnobOffset(r.width, value, min, max);
    // The knob is 12 units wide and starts 6 before the offset, which centers it on the value; at
    // either end half of it hangs over the track.
    fill(Rect{r.x + offset - rnd(6 * s), mid - rnd(8 * s), rnd(12 * s), rnd(16 * s)}, paintState.accentPixel);
}

// Applies a pointer position to one setting, then saves, lays out and repaints at once. A slider
// number outside 1 to 5 changes no setting but still goes through the save and the repaint.
void Painter::setSliderFromX(int slider, int x) {
    if (slider >= 1 && slider <= 5) {
        const Rect& r = host.layout().displaySliders[static_cast<std::size_t>(slider - 1)];
        // A track without width divides by 1 instead of zero.
        const double t = static_cast<double>(x - r.x) / (r.width <= 0 ? 1.0 : r.width);
        const float v = static_cast<float>(ov::ui_common::sliderSettingValue(slider, t));
        switch (slider) {
            case 1: paintState.displaySettings.uiSize = v; break;
            case 2: paintState.displaySettings.fontSize = v; break;
            case 3: paintState.displaySettings.textTracking = v; break;
            case 4: paintState.displaySettings.buttonScale = v; break;
            default: paintState.displaySettings.uiSpacing = v; break;
        }
    }
    std::string error;
    const bool saved = ov::linux_ui::saveUiSettings(paintState.displaySettings, &error);
    // The layout is rebuilt after the setting is stored, so it sees the new value. A failed save
    // does not undo the setting; it only changes the status text.
    host.rebuildLayout();
    if (slider == 1 || slider == 2) reloadFonts();
    auto shown = [](float v) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v));
        return std::string(buffer);
    };
    if (!saved)
        host.statusText = "UI setting save failed: " + error;
    else if (slider == 3)
        host.statusText = "Text tracking: " + shown(paintState.displaySettings.textTracking) + " DIP";
    else if (slider == 4)
        host.statusText = "Button scale: " + shown(paintState.displaySettings.buttonScale);
    else if (slider == 5)
        host.statusText = "UI spacing: " + shown(paintState.displaySettings.uiSpacing);
    else
        host.statusText = "Display/UI live preview";
    host.draw(false);
}

void Painter::drawBusyTorus(const std::string& label) {
    if (!host.display || !host.gc) return;
    const float s = paintState.metrics.scale;
    const Rect& c = host.layout().canvas;
    const int cx = c.x + c.width / 2, cy = c.y + c.height / 2;
    const int r = ov::ui_common::busyRadius(c.width, c.height, s);
    // The plate reaches 42 units below the ring, enough for the label, which ends 40 units below
    // it.
    fill(Rect{cx - r - rnd(34 * s), cy - r - rnd(42 * s), 2 * r + rnd(68 * s), 2 * r + rnd(84 * s)},
         paintState.panelPixel);
    // The stroke never gets thinner than 5 pixels, however small the scale.
    XSetLineAttributes(host.display, host.gc, static_cast<unsigned>(std::max(rnd(8 * s), 5)), LineSolid, CapRound,
                       JoinRound);
    for (int i = 0; i < 18; ++i) {
        XSetForeground(host.display, host.gc, rgbPixel(ov::ui_common::busyDashColor(paintState.busyPhase, i)));
        // X measures arc angles in 64ths of a degree: 922 is about 14.4 degrees, which leaves a
        // gap in each 20-degree step. A phase change of 1 turns the ring by 180 degrees.
        XDrawArc(host.display, paintState.drawTarget, host.gc, cx - r, cy - r, static_cast<unsigned>(2 * r),
                 static_cast<unsigned>(2 * r), rnd((180.0 * paintState.busyPhase + 20.0 * i) * 64.0), 922);
    }
    // The graphics context is shared, so the thin default line is put back; otherwise later lines,
    // such as a slider's track, would come out thick and round-capped.
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
    textRect(Rect{cx - r - rnd(24 * s), cy + r + rnd(12 * s), 2 * r + rnd(48 * s), rnd(28 * s)}, label,
             paintState.textPixel, true, 1, 1.0f, true);
}

void Painter::drawBrandIcon(int x, int y, int size) {
    if (!host.display || !host.gc || size < 1) return;
    Visual* visual = DefaultVisual(host.display, host.screen);
    const int depth = DefaultDepth(host.display, host.screen);
    // The image starts without data, and a zero line length lets Xlib work out bytes_per_line,
    // which the allocation below needs.
    XImage* image = XCreateImage(host.display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(size), static_cast<unsigned>(size), 32, 0);
    if (!image) return;
    // The buffer comes from calloc because XDestroyImage releases it with free, together with the
    // image.
    image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line) * size, 1));
    if (!image->data) {
        XDestroyImage(image);
        return;
    }
    // Scales an 8-bit channel to the width of the visual's mask and moves it into place. For mask
    // 0xF800 the shift is 11 and the maximum 31, so channel 128 becomes 16 in those bits.
    auto place = [](unsigned long mask, std::uint32_t channel) -> unsigned long {
        // An empty mask has no set bit, and the search below would never end.
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        return (((mask >> shift) * channel + 127) / 255) << shift;
    };
    // The icon's transparent parts are blended with the window color here, since XPutImage copies
    // pixels without alpha.
    const std::uint32_t background = paintState.palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::Window)];
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
            const std::uint32_t rgb = ov::ui_common::brandIconPixel(j, i, size, background);
            XPutPixel(image, j, i,
                      place(visual->red_mask, rgb >> 16 & 0xFF) | place(visual->green_mask, rgb >> 8 & 0xFF) |
                          place(visual->blue_mask, rgb & 0xFF));
        }
    }
    XPutImage(host.display, paintState.drawTarget, host.gc, image, 0, 0, x, y, static_cast<unsigned>(size),
              static_cast<unsigned>(size));
    XDestroyImage(image);
}

void Painter::drawRealtimeChromeWash() {
    // Written as a negated comparison, the test also turns away a NaN strength.
    if (!paintState.realtimeThemeActive || !(paintState.realtimeWash > 0.0001)) return;
    cairo_t* cr = vectorChrome();
    if (!cr) return;
    // Even at full strength the wash covers with only 14 percent opacity, so the chrome beneath
    // stays readable.
    const double alpha = std::clamp(paintState.realtimeWash, 0.0, 1.0) * 0.14;
    std::vector<Rect> areas{host.layout().topDock, host.layout().commandLine, host.layout().statusBar};
    // The tab strip and right panel are tinted only while the version sidebar takes no width.
    if (host.layout().versionSidebar.width <= 0) {
        areas.push_back(host.layout().tabStrip);
        areas.push_back(host.layout().rightPanel);
    }
    for (const Rect& r : areas) {
        if (r.width <= 0 || r.height <= 0) continue;
        cairo_save(cr);
        // The gradient runs from corner to corner of each area, so every area shows the full range
        // of color whatever its size.
        cairo_pattern_t* g = cairo_pattern_create_linear(r.x, r.y, r.x + r.width, r.y + r.height);
        cairo_pattern_add_color_stop_rgba(g, 0, 217 / 255.0, 200 / 255.0, 242 / 255.0, alpha);
        cairo_pattern_add_color_stop_rgba(g, 1, 242 / 255.0, 163 / 255.0, 155 / 255.0, alpha);
        cairo_set_source(cr, g);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_fill(cr);
        // The context holds its own reference to the pattern until the restore, so this one can be
        // dropped here.
        cairo_pattern_destroy(g);
        cairo_restore(cr);
    }
    // Cairo may hold drawing back; the flush completes it before anything else draws to the same
    // target.
    cairo_surface_flush(cairo_get_target(cr));
}

void Painter::registerSurfaces() {
    // The entry only paints and takes no input. It captures this painter, which must therefore
    // outlive the use of the list.
    host.surfaces.add({.name = "realtime wash", .paint = [this] { drawRealtimeChromeWash(); }});
}
