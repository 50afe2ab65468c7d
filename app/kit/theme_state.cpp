// The window's theme: palette pixels, the animated switch between themes, its steps from the event loop,
// and the realtime twilight wash from the sun at the drawing's site.

#include "app/kit/painter.h"

#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/compute/solar_context.h"

using ov::app::Painter;

using Clock = std::chrono::steady_clock;

// Returns the X pixel for 0xRRGGBB and asks the server only once per colour that succeeds. A
// failure returns the text pixel and is not cached, so the next call tries again.
unsigned long Painter::rgbPixel(std::uint32_t rgb) {
    const auto hit = paintState.rgbPixelCache.find(rgb);
    if (hit != paintState.rgbPixelCache.end()) return hit->second;
    XColor colour{};
    // X channels have 16 bits; multiplying by 257 maps 0 to 0 and 255 to 65535 exactly.
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (!host.display || !XAllocColor(host.display, host.colormap, &colour)) return paintState.textPixel;
    paintState.rgbPixelCache.emplace(rgb, colour.pixel);
    return colour.pixel;
}

// Has to follow every change of the palette, because the stored pixels do not update themselves.
void Painter::applyCurrentTheme() {
    using ov::ui_common::slot;
    using ov::ui_common::ThemeSlot;
    paintState.windowPixel = rgbPixel(paintState.palette[slot(ThemeSlot::Window)]);
    paintState.panelPixel = rgbPixel(paintState.palette[slot(ThemeSlot::Panel)]);
    paintState.surfacePixel = rgbPixel(paintState.palette[slot(ThemeSlot::Surface)]);
    paintState.controlPixel = rgbPixel(paintState.palette[slot(ThemeSlot::Control)]);
    paintState.textPixel = rgbPixel(paintState.palette[slot(ThemeSlot::Text)]);
    paintState.mutedPixel = rgbPixel(paintState.palette[slot(ThemeSlot::TextMuted)]);
    paintState.accentPixel = rgbPixel(paintState.palette[slot(ThemeSlot::Accent)]);
    paintState.highlightPixel = rgbPixel(paintState.palette[slot(ThemeSlot::Highlight)]);
    // The bevels and the shadow are derived rather than themed: the border a fifth of the way to
    // grey 41, the panel 60 percent to white, the border 35 percent to black.
    paintState.bevelDarkPixel =
        rgbPixel(ov::ui_common::mixTowardGrey(paintState.palette[slot(ThemeSlot::Border)], 41, 0.2));
    paintState.bevelLightPixel =
        rgbPixel(ov::ui_common::mixTowardGrey(paintState.palette[slot(ThemeSlot::Panel)], 255, 0.6));
    paintState.shadowPixel =
        rgbPixel(ov::ui_common::mixTowardGrey(paintState.palette[slot(ThemeSlot::Border)], 0, 0.35));
    // Follows the chosen mode, not the blended colours, so it flips at the start of a transition.
    paintState.darkTheme = paintState.themeMode == ov::ui_common::ThemeMode::Dark;
}

unsigned long Painter::borderColor() const {
    // Never allocates: the border colour shows once some painter has allocated it.
    const auto hit =
        paintState.rgbPixelCache.find(paintState.palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::Border)]);
    return hit != paintState.rgbPixelCache.end() ? hit->second : paintState.mutedPixel;
}

void Painter::setTheme(ov::ui_common::ThemeMode mode) {
    const Clock::time_point now = Clock::now();
    // Brings a running transition up to the present first, so that the new one starts from the
    // colours due now and not from those of the last tick.
    if (paintState.themeTransitionActive) {
        paintState.themeSpring.advance(std::chrono::duration<double>(now - paintState.themeLastTick).count());
        paintState.themeLastTick = now;
        paintState.themeTransitionActive = paintState.themeSpring.moving;
        paintState.palette = paintState.themeSpring.value();
        if (!paintState.themeTransitionActive) host.sceneCacheValid = false;
        applyCurrentTheme();
    }
    // Choosing the current theme again saves nothing and redraws nothing; a running transition
    // simply goes on.
    if (mode == paintState.themeMode) return;
    paintState.themeMode = mode;
    // Without this the first step of the new transition would also count the time since the last
    // tick of an older one.
    paintState.themeLastTick = now;
    if (host.reducedMotion) {
        paintState.themeSpring.snap(mode);
        paintState.themeTransitionActive = false;
    } else {
        paintState.themeSpring.retarget(mode);
        // Can be false straight away when the spring already sits at the new target.
        paintState.themeTransitionActive = paintState.themeSpring.moving;
    }
    paintState.palette = paintState.themeSpring.value();
    applyCurrentTheme();
    // A failed save keeps the theme for this run; nothing is reported.
    ov::linux_ui::saveThemeName(ov::ui_common::themeName(mode));
    host.statusText = "Theme: " + std::string(ov::ui_common::themeLabel(mode)) + " (UI only)";
    // Cleared before the draw, since the cached scene belongs to the previous colours.
    host.sceneCacheValid = false;
    host.draw(false);
}

// One animation step: advance the spring by the real time since the last tick, then republish the
// palette and its pixels.
void Painter::updateThemeTransition() {
    const Clock::time_point now = Clock::now();
    if (paintState.themeSpring.moving)
        paintState.themeSpring.advance(std::chrono::duration<double>(now - paintState.themeLastTick).count());
    paintState.themeLastTick = now;
    paintState.themeTransitionActive = paintState.themeSpring.moving;
    paintState.palette = paintState.themeSpring.value();
    // When the motion ends the cached scene is dropped, so that it is rebuilt with the final
    // colours.
    if (!paintState.themeTransitionActive) host.sceneCacheValid = false;
    applyCurrentTheme();
}

// The results are reset first, so switching the feature off leaves no wash behind. The deadline
// moves 60 seconds ahead in either case.
void Painter::updateRealtimeTheme() {
    paintState.realtimeThemeActive = paintState.realtimeThemeEnabled;
    paintState.realtimeWash = 0.0;
    paintState.realtimeSunAltitude = 0.0;
    paintState.realtimeThemeDeadline = Clock::now() + std::chrono::seconds(60);
    if (!paintState.realtimeThemeEnabled) return;
    // A copy, so setting the time below does not alter the shared context.
    ov::compute::SolarContext context = host.runtime.sunContext;
    const std::time_t wall = std::time(nullptr);
    std::tm local{};
    // The tm fields count years from 1900 and months from 0, and tm_gmtoff is in seconds east of
    // UTC: 32400 becomes 9.0 hours.
    if (wall != static_cast<std::time_t>(-1) && localtime_r(&wall, &local)) {
        context.time =
            ov::compute::CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,           local.tm_hour,
                                   local.tm_min,         local.tm_sec,     local.tm_gmtoff / 3600.0};
    } else {
        // A fixed noon stands in when the clock cannot be read, so the altitude is still computed
        // from a complete time.
        context.time = ov::compute::CivilTime{2026, 1, 1, 12, 0, 0, 9.0};
    }
    paintState.realtimeSunAltitude = context.current(host.computeScheduler).elevation;
    paintState.realtimeWash = ov::ui_common::realtimeWashFromAltitude(paintState.realtimeSunAltitude);
}
