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

unsigned long Painter::rgbPixel(std::uint32_t rgb) {
    const auto hit = rgbPixelCache.find(rgb);
    if (hit != rgbPixelCache.end()) return hit->second;
    XColor colour{};
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (!display || !XAllocColor(display, colormap, &colour)) return textPixel;
    rgbPixelCache.emplace(rgb, colour.pixel);
    return colour.pixel;
}

void Painter::applyCurrentTheme() {
    using ov::ui_common::slot;
    using ov::ui_common::ThemeSlot;
    windowPixel = rgbPixel(palette[slot(ThemeSlot::Window)]);
    panelPixel = rgbPixel(palette[slot(ThemeSlot::Panel)]);
    surfacePixel = rgbPixel(palette[slot(ThemeSlot::Surface)]);
    controlPixel = rgbPixel(palette[slot(ThemeSlot::Control)]);
    textPixel = rgbPixel(palette[slot(ThemeSlot::Text)]);
    mutedPixel = rgbPixel(palette[slot(ThemeSlot::TextMuted)]);
    accentPixel = rgbPixel(palette[slot(ThemeSlot::Accent)]);
    highlightPixel = rgbPixel(palette[slot(ThemeSlot::Highlight)]);
    bevelDarkPixel = rgbPixel(ov::ui_common::mixTowardGrey(palette[slot(ThemeSlot::Border)], 41, 0.2));
    bevelLightPixel = rgbPixel(ov::ui_common::mixTowardGrey(palette[slot(ThemeSlot::Panel)], 255, 0.6));
    darkTheme = themeMode == ov::ui_common::ThemeMode::Dark;
}

unsigned long Painter::borderColor() const {
    // Never allocates: the border colour shows once some painter has allocated it.
    const auto hit = rgbPixelCache.find(palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::Border)]);
    return hit != rgbPixelCache.end() ? hit->second : mutedPixel;
}

void Painter::setTheme(ov::ui_common::ThemeMode mode) {
    const Clock::time_point now = Clock::now();
    if (themeTransitionActive) {
        themeSpring.advance(std::chrono::duration<double>(now - themeLastTick).count());
        themeLastTick = now;
        themeTransitionActive = themeSpring.moving;
        palette = themeSpring.value();
        if (!themeTransitionActive) sceneCacheValid = false;
        applyCurrentTheme();
    }
    if (mode == themeMode) return;
    themeMode = mode;
    themeLastTick = now;
    if (reducedMotion) {
        themeSpring.snap(mode);
        themeTransitionActive = false;
    } else {
        themeSpring.retarget(mode);
        themeTransitionActive = themeSpring.moving;
    }
    palette = themeSpring.value();
    applyCurrentTheme();
    // A failed save keeps the theme for this run; nothing is reported.
    ov::linux_ui::saveThemeName(ov::ui_common::themeName(mode));
    statusText = "Theme: " + std::string(ov::ui_common::themeLabel(mode)) + " (UI only)";
    sceneCacheValid = false;
    draw(false);
}

void Painter::updateThemeTransition() {
    const Clock::time_point now = Clock::now();
    if (themeSpring.moving) themeSpring.advance(std::chrono::duration<double>(now - themeLastTick).count());
    themeLastTick = now;
    themeTransitionActive = themeSpring.moving;
    palette = themeSpring.value();
    if (!themeTransitionActive) sceneCacheValid = false;
    applyCurrentTheme();
}

void Painter::updateRealtimeTheme() {
    realtimeThemeActive = realtimeThemeEnabled;
    realtimeWash = 0.0;
    realtimeSunAltitude = 0.0;
    realtimeThemeDeadline = Clock::now() + std::chrono::seconds(60);
    if (!realtimeThemeEnabled) return;
    ov::compute::SolarContext context = runtime.sunContext;
    const std::time_t wall = std::time(nullptr);
    std::tm local{};
    if (wall != static_cast<std::time_t>(-1) && localtime_r(&wall, &local)) {
        context.time =
            ov::compute::CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,           local.tm_hour,
                                   local.tm_min,         local.tm_sec,     local.tm_gmtoff / 3600.0};
    } else {
        context.time = ov::compute::CivilTime{2026, 1, 1, 12, 0, 0, 9.0};
    }
    realtimeSunAltitude = context.current(computeScheduler).elevation;
    realtimeWash = ov::ui_common::realtimeWashFromAltitude(realtimeSunAltitude);
}

void Painter::realtimeCommand(const std::vector<std::string>& arguments) {
    bool on = !realtimeThemeEnabled;
    if (arguments.size() > 1) {
        statusText = "REALTIME [ON|OFF]";
        draw(true);
        return;
    }
    if (arguments.size() == 1) {
        const std::string& word = arguments.front();
        if (word == "ON" || word == "1") {
            on = true;
        } else if (word == "OFF" || word == "0") {
            on = false;
        } else {
            statusText = "REALTIME [ON|OFF]";
            draw(true);
            return;
        }
    }
    realtimeThemeEnabled = on;
    updateRealtimeTheme();
    const bool saved = ov::linux_ui::saveRealtimeThemeEnabled(on);
    char elevation[64];
    std::snprintf(elevation, sizeof elevation, "%.1f", on ? realtimeSunAltitude : 0.0);
    statusText = std::string("REALTIME ") + (on ? "ON" : "OFF") + " | solar elevation " + elevation +
                 " deg | lavender/coral twilight chrome" + (saved ? "" : " | settings not saved");
    draw(true);
}
