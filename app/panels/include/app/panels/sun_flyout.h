#pragma once
// The sun-study flyout, floating over the canvas just left of the right panel while the panel shows its
// "Solar" tab: where the sun stands for the drawing's sun-study context (an azimuth dial and an elevation
// dial), the site, date, local time, UTC offset and north offset to type, step or drag, and the shadow and
// 2.5D switches. It never writes the context itself: every change is a sun-study command line run by the
// drawing's command runtime, whose reply goes to the status line.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "app/commands/commands.h"
#include "core/compute/solar_context.h"

namespace ov::solar {

// A notice the flyout shows under its header.
struct Notice {
    std::string title;
    std::string body;
};

}  // namespace ov::solar

namespace ov::app {

struct PanelsState;

struct SunFlyoutState {
    // The field being typed (-1 none; 0 latitude, 1 longitude, 2 UTC offset, 3 date, 4 local time, 5 north
    // offset) and its text.
    int field = -1;
    std::string fieldText;
    int dragMode = 0;     // 0 none, 1 north dial, 2 elevation dial
    int hoveredDial = 0;  // the same numbers, from the pointer's motion
    std::chrono::steady_clock::time_point lastDragUpdate{};
    bool noticeCollapsed = true;
    ov::solar::Notice notice{"Notice",
                             "\xEC\x9D\xBC\xEC\xA1\xB0 \xEB\xB6\x84\xEC\x84\x9D \xEA\xB4\x80\xEB\xA0\xA8 "
                             "\xEC\x95\x88\xEB\x82\xB4\xEC\x82\xAC\xED\x95\xAD\xEC\x9D\xB4 \xEC\x9D\xB4\xEA\xB3\xB3"
                             "\xEC\x97\x90 \xED\x91\x9C\xEC\x8B\x9C\xEB\x90\xA9\xEB\x8B\x88\xEB\x8B\xA4."};

    // The sun for the dials, computed again when the runtime's sun-study revision moves.
    bool cacheValid = false;
    std::uint64_t cacheRevision = 0;
    ov::compute::SolarComputeResult cachedSun;

    // The layout as the last paint left it; presses test these.
    Rect flyout, close, noticeHeader, solarSwitch, heightButton, statusButton, shadowButton;
    std::array<Rect, 6> values{}, minus{}, plus{};
    int northX = 0, elevationX = 0, dialY = 0, dialRadius = 0;
};

// The six fields: label, the value shown and the text typing starts with.
inline constexpr std::array<const char*, 6> kSunFieldLabels{"Latitude", "Longitude",  "UTC offset",
                                                            "Date",     "Local time", "North offset"};
std::string sunFieldShown(const ov::compute::SolarContext& context, int field);
std::string sunFieldEditText(const ov::compute::SolarContext& context, int field);
// The command line of a - (up false) or + step of a field, clamped or carried as the field steps.
std::string sunFieldStepCommand(const ov::compute::SolarContext& context, int field, bool up);
// The north offset a drag of the north dial sets: the pointer angle (degrees clockwise from twelve o'clock)
// snapped to 5 degrees with Control, moved a fifth of the way with Shift, turned so that the sun ray ends
// under it; within -180..180.
double sunDragNorthOffset(double pointerAngle, double azimuth, double northOffset, bool control, bool shift);
// The elevation a drag of the elevation dial aims at: the pointer angle above the horizon clamped to -90..90,
// snapped with Control, a fifth of the way from the current elevation with Shift.
double sunDragElevation(double pointerAngle, double elevation, bool control, bool shift);

class SunFlyout {
public:
    // rebuildLayerHits: the panels' layer page rows again, when CLOSE turns to the "Layer" tab.
    SunFlyout(Host& host, Painter& painter, Canvas& canvas, Commands& commands, PanelsState& panelsState,
              std::function<void()> rebuildLayerHits)
        : host(host),
          painter(painter),
          paintState(painter.paintState),
          canvas(canvas),
          commands(commands),
          rebuildLayerHits(std::move(rebuildLayerHits)),
          panelsState(panelsState) {}
    SunFlyout(const SunFlyout&) = delete;
    SunFlyout& operator=(const SunFlyout&) = delete;

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Canvas& canvas;
    Commands& commands;
    std::function<void()> rebuildLayerHits;

    // The flyout is shown: the right panel's "Solar" tab, outside the version store.
    bool shown() const;
    void drawSolarFlyout();
    // A left press: 1 when it lay inside the shown flyout (taken, whatever it hit), else 0.
    int solarMouse(int x, int y);
    // A dial drag to the pointer (state: the X modifier mask; Shift 1, Control 4); nothing without a drag.
    void solarPointer(int x, int y, unsigned state);
    // The pointer's motion: the hovered dial; true when it changed.
    bool hoverDial(int x, int y);
    // The drag's end at its release: the last update, then the grab goes.
    void endDrag(int x, int y, unsigned state);
    // Typing into a field ends without being applied; a typed byte that a field takes is added, BackSpace
    // takes the last character away.
    void endFieldEdit();
    void typeFieldText(const std::string& text);
    void eraseFieldChar();
    // A key while a field is typed (state: the X modifier mask): Escape ends the typing, BackSpace erases,
    // Return applies the field through the sun-study commands, and typed text goes in.
    void fieldKey(std::uint64_t sym, const std::string& text, unsigned state);
    // A dial drag follows the pointer at most every 55 ms: true (and the time kept) when the next update is due.
    bool dragUpdateDue(std::chrono::steady_clock::time_point now);

private:
    PanelsState& panelsState;

    SunFlyoutState& st();
    const ov::compute::SolarComputeResult& sun();
    int dialAt(int x, int y) const;
};

}  // namespace ov::app
