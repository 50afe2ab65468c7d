// The sun-study flyout: its painter, its presses, the dial drags and the command lines of its steps.

#include "app/panels/sun_flyout.h"

#include <algorithm>
#include <cmath>

#include "app/commands/sun_field.h"
#include "app/kit/input_rules.h"
#include "app/panels/panels.h"
#include "core/compute/solar_commands.h"
#include "core/compute/solar_drag.h"
#include "core/geometry/number_text.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cairo.h>

using ov::app::SunFlyout;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Empty rectangles never match. drawSolarFlyout resets its rectangles while the flyout is hidden,
// and without the size test such a one would still catch a press on its corner.
bool inside(const Rect& r, int x, int y) {
    return r.width > 0 && r.height > 0 && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

// Into [0, 360). fmod keeps the sign, so -30 needs the added turn to become 330. A tiny negative
// value such as -1e-20 rounds to exactly 360 in that addition, which the last line turns into 0.
double normalize(double degrees) {
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360.0;
    return a >= 360.0 ? 0.0 : a;
}

// Into (-180, 180].
double wrap(double degrees) {
    // 270 becomes -90, while 180 and -180 both become 180.
    const double a = normalize(degrees);
    return a > 180.0 ? a - 360.0 : a;
}

// Ten significant digits without trailing zeros: 48.5 stays "48.5".
std::string tenDigits(double v) { return ov::formatText("%.10g", v); }

}  // namespace

namespace ov::app {

// The field number is the row in the flyout, 0 to 5. This function, the edit text, the step
// command and kSunFieldLabels must all keep the same order.
std::string sunFieldShown(const ov::compute::SolarContext& c, int field) {
    switch (field) {
        case 0: return formatText("%.4f", c.latitude);
        case 1: return formatText("%.4f", c.longitude);
        case 2: return formatText("%.2f", c.time.utcOffsetHours);
        case 3: return formatText("%04d-%02d-%02d", c.time.year, c.time.month, c.time.day);
        case 4: return formatText("%02d:%02d", c.time.hour, c.time.minute);
        case 5: return formatText("%.2f", c.northOffset);
        default: return {};
    }
}

// The numbers open for editing with more digits than the row shows. Otherwise pressing Enter on an
// untouched latitude of 48.137154 would send the rounded 48.1372. Date and time use the displayed
// form.
std::string sunFieldEditText(const ov::compute::SolarContext& c, int field) {
    switch (field) {
        case 0: return tenDigits(c.latitude);
        case 1: return tenDigits(c.longitude);
        case 2: return tenDigits(c.time.utcOffsetHours);
        case 5: return tenDigits(c.northOffset);
        default: return sunFieldShown(c, field);
    }
}

// Changes nothing itself: it returns the command line for the step, and the caller runs it. An
// unknown field gives an empty text.
std::string sunFieldStepCommand(const ov::compute::SolarContext& c, int field, bool up) {
    const double sign = up ? 1.0 : -1.0;
    // One command carries both coordinates, so the one that is not stepped is taken over from the
    // context.
    ov::compute::SolarLocation location{c.latitude, c.longitude};
    ov::compute::CivilTime time = c.time;
    switch (field) {
        case 0:
            location.latitude = std::clamp(c.latitude + sign, -90.0, 90.0);
            return ov::solar::locationCommand(location);
        case 1:
            location.longitude = std::clamp(c.longitude + sign, -180.0, 180.0);
            return ov::solar::locationCommand(location);
        case 2:
            // Half-hour steps, as from 5.5 to 6. Only the offset changes; the local date and clock
            // time in the command stay as they were.
            time.utcOffsetHours = std::clamp(c.time.utcOffsetHours + 0.5 * sign, -14.0, 14.0);
            return ov::solar::timeCommand(time);
        // A day is stepped as 1440 minutes and an hour as 60. Adding to the day or hour directly
        // could give day 32 or hour 24, so the carry is left to the shift.
        case 3: return ov::solar::timeCommand(ov::solar::shiftLocalMinutes(time, up ? 1440 : -1440));
        case 4: return ov::solar::timeCommand(ov::solar::shiftLocalMinutes(time, up ? 60 : -60));
        case 5: return ov::solar::northCommand(std::clamp(c.northOffset + 5.0 * sign, -360.0, 360.0));
        default: return {};
    }
}

// Turns north so that the sun's ray lands under the pointer. The offset grows by azimuth minus
// pointer angle: with azimuth 100, offset 10 and the pointer at 130, it becomes 10 - 30 = -20.
double sunDragNorthOffset(double pointerAngle, double azimuth, double northOffset, bool control, bool shift) {
    double a = normalize(pointerAngle);
    // Snaps to multiples of 5 degrees. The second normalize is needed because 358 rounds to 360,
    // which has to become 0.
    if (control) a = normalize(std::round(a / 5.0) * 5.0);
    // Shift moves the ray only a fifth of the way, for fine work. wrap picks the short way round:
    // from azimuth 350 to a pointer at 10 the difference is 20, not -340, and the result 354. With
    // both keys held, the snapped angle is the target of that fifth.
    if (shift) a = normalize(azimuth + 0.2 * wrap(a - azimuth));
    return wrap(northOffset + wrap(azimuth - a));
}

// A pointer left of the vertical is clamped, so 135 counts as 90 and -170 as -90. Shift again
// takes a fifth of the way: from 30 towards 50 gives 34. No wrapping is needed within this range.
double sunDragElevation(double pointerAngle, double elevation, bool control, bool shift) {
    double t = std::clamp(pointerAngle, -90.0, 90.0);
    if (control) t = std::round(t / 5.0) * 5.0;
    if (shift) t = elevation + 0.2 * (t - elevation);
    return t;
}

}  // namespace ov::app

ov::app::SunFlyoutState& SunFlyout::st() { return panelsState.sunStudy; }

bool SunFlyout::shown() const { return panelsState.rightPanelPage == 6 && !canvas.state().versionStoreMode; }

// The position is worked out anew only when solarRevision differs from the one it was cached for,
// so a change to the sun context that leaves the revision alone would go unnoticed here. The
// reference points into the cache, and a later call may overwrite what it shows.
const ov::compute::SolarComputeResult& SunFlyout::sun() {
    SunFlyoutState& s = st();
    if (!s.cacheValid || s.cacheRevision != host.runtime.solarRevision) {
        s.cachedSun = host.runtime.sunContext.current(host.runtime.computeScheduler);
        s.cacheValid = true;
        s.cacheRevision = host.runtime.solarRevision;
    }
    return s.cachedSun;
}

void SunFlyout::fieldKey(std::uint64_t sym, const std::string& text, unsigned state) {
    namespace input = ov::linux_ui::input;
    const input::Modifiers mods = input::modifiersOf(state);
    if (sym == XK_Escape) {
        endFieldEdit();
    } else if (sym == XK_BackSpace) {
        eraseFieldChar();
    } else if (input::isEnter(sym)) {
        // Field and text are copied first because endFieldEdit clears both.
        const int field = st().field;
        const std::string typed = st().fieldText;
        endFieldEdit();
        const input::SunFieldResult result = input::sunFieldCommand(field, typed, host.runtime.sunContext);
        // A command that came out well is run and the function ends here, without the draw below.
        // On an error the edit is closed all the same, and the message goes to the status line.
        if (!result.command.empty()) return commands.solarCommand(result.command);
        host.statusText = result.error;
    } else if (!mods.control && !mods.alt) {
        // Reached only without Control and Alt, so that key chords leave no characters in the
        // field.
        typeFieldText(text);
    }
    host.draw(true);
}

void SunFlyout::endFieldEdit() {
    // -1 stands for no field, as 0 is already the latitude.
    st().field = -1;
    st().fieldText.clear();
}

// Filters byte by byte: characters a field cannot take are dropped and the rest of the text is
// kept. It does not check that a field is open.
void SunFlyout::typeFieldText(const std::string& text) {
    for (const char c : text)
        if (ov::linux_ui::input::sunFieldByte(c)) st().fieldText.push_back(c);
}

void SunFlyout::eraseFieldChar() { ov::ui_common::utf8PopBack(st().fieldText); }

// Limits drag updates to one per 55 ms, about 18 a second. A true answer also restarts the
// interval, so ask once per move and act on it. solarMouse sets the time back to the clock's
// epoch, which lets the first move after a press through.
bool SunFlyout::dragUpdateDue(std::chrono::steady_clock::time_point now) {
    if (now - st().lastDragUpdate < std::chrono::milliseconds(55)) return false;
    st().lastDragUpdate = now;
    return true;
}

void SunFlyout::drawSolarFlyout() {
    SunFlyoutState& s = st();
    // Cleared before the shown() test, so that a hidden flyout leaves no rectangle behind that a
    // press could hit. The dial centres and radius keep their last values, which is why hoverDial
    // and solarMouse test shown() and the flyout before they call dialAt.
    s.flyout = s.close = s.noticeHeader = s.solarSwitch = s.heightButton = s.statusButton = s.shadowButton = Rect{};
    s.values = s.minus = s.plus = {};
    if (!shown()) return;
    const float scale = paintState.metrics.scale;
    auto S = [scale](double k) { return scaled(k, scale); };
    const Rect canvasRect = host.layout().canvas;
    const Rect panel = host.layout().rightPanel;
    // The available width is held between 270 and 440. At scale 1 a canvas 400 wide gives 376, and
    // one 200 wide still gives 270, since the lower bound is applied to the canvas width.
    const int W = std::min(S(440), std::max(S(270), canvasRect.width - S(24)));
    const int H = std::min(S(682), std::max(S(420), panel.height - S(20)));
    // Sits to the left of the right panel, but never starts further left than 10 units into the
    // canvas; on a narrow canvas it reaches over the panel instead.
    const int x = std::max(canvasRect.x + S(10), panel.x - W - S(10));
    const int y = panel.y + S(36);
    s.flyout = Rect{x, y, W, H};
    painter.fillPlain(s.flyout, paintState.panelPixel);
    painter.stroke(s.flyout, paintState.accentPixel);
    const int L = x + S(10), IW = W - 2 * S(10);
    const unsigned long secondary = paintState.mutedPixel;
    const unsigned long warm = paintState.highlightPixel;
    const bool pointerIn = host.pointerInside;
    auto pushButton = [&](const Rect& r, const std::string& id, const std::string& label) {
        const bool hovered = pointerIn && inside(r, host.lastPointerX, host.lastPointerY);
        const Rect visual = painter.controlVisualRect(r, id, hovered);
        painter.drawMotionSurface(r, visual, paintState.controlPixel, hovered, 0);
        painter.textRect(visual, label, paintState.textPixel, true, 1, 2.0f);
    };
    auto plainBox = [&](const Rect& r, const std::string& label) {
        painter.fillPlain(r, paintState.controlPixel);
        painter.stroke(r, paintState.accentPixel);
        painter.textRect(r, label, paintState.textPixel, true, 1, 2.0f);
    };

    painter.textRect(Rect{L, y + S(10), IW - S(70), S(26)}, "Solar / Sun Position", paintState.textPixel, false, 0,
                     0.0f, true);
    s.close = Rect{x + W - S(10) - S(65), y + S(10), S(65), S(28)};
    pushButton(s.close, "solar:close", "CLOSE");
    const ov::compute::SolarComputeResult position = sun();
    const double az = position.azimuth, el = position.elevation;
    const bool up = el >= 0;
    painter.textRect(Rect{L, y + S(10) + S(28), IW, S(23)}, up ? "Sun above horizon" : "Sun below horizon",
                     up ? paintState.accentPixel : warm, true, 0, 0.0f);

    // The dials.
    const int R = S(71);
    // At scale 1 the dial centre lies 10 + 57 + 4 + 71 = 142 pixels below the flyout's top.
    // Everything further down, except the last line of text, is placed from cy and R.
    const int cy = y + S(10) + S(57) + S(4) + R;
    const int x1 = L + IW / 4, x2 = L + 3 * IW / 4;
    // dialAt and solarPointer measure distances and angles from these stored centres, so they have
    // to match what is drawn.
    s.northX = x1;
    s.elevationX = x2;
    s.dialY = cy;
    s.dialRadius = R;
    const unsigned long ray = up ? paintState.accentPixel : warm;
    // The dragged dial keeps its large knob even when the pointer has left the dial.
    auto knobRadius = [&](int dial) { return s.hoveredDial == dial || s.dragMode == dial ? S(7) : S(5); };
    const double azr = az * kPi / 180.0, elr = el * kPi / 180.0;
    // Azimuth runs clockwise from the top and y grows downwards, hence sine for x and a subtracted
    // cosine for y. Azimuth 90 points right, 0.85 * 71 = 60 pixels from the centre at scale 1, so
    // the knob stays inside the circle.
    const int northEndX = x1 + static_cast<int>(std::lround(0.85 * R * std::sin(azr)));
    const int northEndY = cy - static_cast<int>(std::lround(0.85 * R * std::cos(azr)));
    // Elevation runs counter-clockwise from the right, hence cosine for x and a subtracted sine
    // for y: 90 points straight up.
    const int elevationEndX = x2 + static_cast<int>(std::lround(0.85 * R * std::cos(elr)));
    const int elevationEndY = cy - static_cast<int>(std::lround(0.85 * R * std::sin(elr)));
    if (cairo_t* cr = painter.vectorChrome()) {
        cairo_save(cr);
        cairo_set_line_width(cr, std::max(1.0, 1.5 * scale));
        auto stroke = [&](unsigned long pixel) {
            painter.vectorColor(cr, pixel);
            cairo_stroke(cr);
        };
        // North dial: the circle, the vertical axis, the ray with its knob and the azimuth arc from twelve
        // o'clock clockwise.
        cairo_new_path(cr);
        cairo_arc(cr, x1, cy, R, 0, 2 * kPi);
        stroke(secondary);
        // The half pixel puts the line on the middle of a pixel column instead of on the border
        // between two.
        cairo_move_to(cr, x1 + 0.5, cy - R - S(10));
        cairo_line_to(cr, x1 + 0.5, cy + R + S(7));
        stroke(secondary);
        cairo_new_path(cr);
        // Cairo's zero is at three o'clock and its angles grow clockwise on screen, so -90 degrees
        // is twelve o'clock.
        cairo_arc(cr, x1, cy, S(27), -kPi / 2, -kPi / 2 + azr);
        stroke(secondary);
        cairo_move_to(cr, x1, cy);
        cairo_line_to(cr, northEndX, northEndY);
        stroke(ray);
        cairo_new_path(cr);
        cairo_arc(cr, northEndX, northEndY, knobRadius(1), 0, 2 * kPi);
        painter.vectorColor(cr, ray);
        cairo_fill(cr);
        // Elevation dial: the horizon, the upper half circle, the ray with its knob and the elevation arc from
        // three o'clock, counter-clockwise above the horizon.
        cairo_move_to(cr, x2 - R, cy + 0.5);
        cairo_line_to(cr, x2 + R, cy + 0.5);
        stroke(secondary);
        cairo_new_path(cr);
        cairo_arc(cr, x2, cy, S(30), kPi, 2 * kPi);
        stroke(secondary);
        cairo_new_path(cr);
        // The direction must follow the sign. For elevation 30 the arc ends at -30 degrees, and
        // cairo_arc would add a full turn and draw the other 330 degrees; for -20 it ends at +20,
        // where cairo_arc takes the short way below the horizon.
        if (el >= 0)
            cairo_arc_negative(cr, x2, cy, S(26), 0, -elr);
        else
            cairo_arc(cr, x2, cy, S(26), 0, -elr);
        stroke(secondary);
        cairo_move_to(cr, x2, cy);
        cairo_line_to(cr, elevationEndX, elevationEndY);
        stroke(ray);
        cairo_new_path(cr);
        cairo_arc(cr, elevationEndX, elevationEndY, knobRadius(2), 0, 2 * kPi);
        painter.vectorColor(cr, ray);
        cairo_fill(cr);
        cairo_restore(cr);
        cairo_surface_flush(paintState.chromeSurface);
    }
    painter.textRect(Rect{x1 - S(12), cy - R - S(32), S(24), S(22)}, "N", paintState.textPixel, true, 1, 0.0f, true);
    painter.textRect(Rect{L, cy + R + S(6), IW / 2, S(25)}, "Az " + formatText("%.2f", az) + "\xC2\xB0",
                     paintState.textPixel, true, 1, 0.0f);
    painter.textRect(Rect{L + IW / 2, cy + R + S(6), IW / 2, S(25)}, "El " + formatText("%.2f", el) + "\xC2\xB0",
                     paintState.textPixel, true, 1, 0.0f);

    // The six fields.
    const ov::compute::SolarContext& context = host.runtime.sunContext;
    for (int i = 0; i < 6; ++i) {
        const int yi = cy + R + S(40) + i * S(39);
        painter.textRect(Rect{L, yi, S(100), S(29)}, kSunFieldLabels[i], secondary, true, 0, 0.0f);
        s.minus[i] = Rect{L + S(101), yi, S(29), S(29)};
        s.plus[i] = Rect{x + W - S(10) - S(29), yi, S(29), S(29)};
        // The value box fills the space between the two buttons. At scale 1 and full width that is
        // 420 - 101 - 58 - 6 = 255, with a gap of 3 on either side.
        s.values[i] = Rect{L + S(101) + S(29) + S(3), yi, std::max(S(48), IW - S(101) - 2 * S(29) - S(6)), S(29)};
        // Every button needs an id of its own: row 3 gets "solar:step:6" and "solar:step:7".
        pushButton(s.minus[i], "solar:step:" + std::to_string(2 * i), "-");
        pushButton(s.plus[i], "solar:step:" + std::to_string(2 * i + 1), "+");
        const bool editing = s.field == i;
        painter.fillPlain(s.values[i], paintState.controlPixel);
        painter.stroke(s.values[i], editing ? paintState.accentPixel : painter.borderColor());
        // An open field shows the raw typed text with "_" as its caret. The sun context does not
        // see that text before Enter.
        painter.textRect(s.values[i], editing ? s.fieldText + "_" : sunFieldShown(context, i), paintState.textPixel,
                         true, 1, 2.0f);
    }

    // The buttons and the notice.
    const int yb = cy + R + S(40) + 6 * S(39) + S(4);
    const int HW = (IW - S(8)) / 2;
    s.statusButton = Rect{L, yb, HW, S(31)};
    s.shadowButton = Rect{L + HW + S(8), yb, HW, S(31)};
    pushButton(s.statusButton, "solar:btn:0", "SUNSTATUS");
    pushButton(s.shadowButton, "solar:btn:1",
               host.runtime.shadowsEnabled ? "SHADOW ON (option)" : "SHADOW OFF (option)");
    s.solarSwitch = Rect{L, yb + S(37), HW, S(31)};
    s.heightButton = Rect{L + HW + S(8), yb + S(37), HW, S(31)};
    plainBox(s.solarSwitch, host.runtime.solarMode ? "2.5D SOLAR ON" : "2.5D SOLAR OFF");
    plainBox(s.heightButton, "HEIGHT: SOLARHEIGHT");
    s.noticeHeader = Rect{L, yb + S(78), IW, S(31)};
    painter.fillPlain(s.noticeHeader, paintState.controlPixel);
    painter.textRect(s.noticeHeader, s.notice.title + "  [" + (s.noticeCollapsed ? "+" : "-") + "]", secondary, true, 0,
                     4.0f);
    if (!s.noticeCollapsed)
        painter.textRect(Rect{L, yb + S(78) + S(31), IW, S(45)}, s.notice.body, secondary, true, 0, 4.0f);
    // Placed from the bottom edge, unlike the rows above, which follow the dials.
    painter.textRect(Rect{L, y + H - S(32), IW, S(25)}, "2.5D ground shadows; no occlusion / day study", warm, true, 0,
                     0.0f);
}

// 0 is no dial, 1 north and 2 elevation, the same numbers as in dragMode and hoveredDial. A zero
// radius means that nothing has been laid out yet.
int SunFlyout::dialAt(int x, int y) const {
    const SunFlyoutState& s = panelsState.sunStudy;
    if (s.dialRadius <= 0) return 0;
    // Eight extra pixels make the rim easier to catch. At scale 1 and the smallest width the
    // centres are 125 apart while the two reaches add up to 158; where they overlap, north wins
    // because it is tested first.
    const double reach = s.dialRadius + 8.0;
    if (std::hypot(x - s.northX, y - s.dialY) <= reach) return 1;
    if (std::hypot(x - s.elevationX, y - s.dialY) <= reach) return 2;
    return 0;
}

// True only when the hovered dial has changed, which tells the caller when a redraw is worthwhile.
bool SunFlyout::hoverDial(int x, int y) {
    const int dial = shown() && inside(st().flyout, x, y) ? dialAt(x, y) : 0;
    if (dial == st().hoveredDial) return false;
    st().hoveredDial = dial;
    return true;
}

// 0 means that the press is not for the flyout. Any press inside it returns 1, even on an empty
// spot, so it does not fall through to what lies beneath.
int SunFlyout::solarMouse(int x, int y) {
    SunFlyoutState& s = st();
    if (!shown() || !inside(s.flyout, x, y)) return 0;
    if (const int dial = dialAt(x, y)) {
        // The grab keeps motion and release coming to this window while the pointer is outside it;
        // endDrag gives it back.
        XGrabPointer(host.display, host.window, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
        s.dragMode = dial;
        s.lastDragUpdate = std::chrono::steady_clock::time_point{};
        endFieldEdit();
        host.draw(true);
        return 1;
    }
    if (inside(s.close, x, y)) {
        endFieldEdit();
        // There is no separate open flag: shown() depends on the page, so leaving page 6 is what
        // closes the flyout.
        panelsState.rightPanelPage = 2;  // the "Layer" tab
        rebuildLayerHits();
        host.draw(true);
        return 1;
    }
    if (inside(s.noticeHeader, x, y)) {
        s.noticeCollapsed = !s.noticeCollapsed;
        host.draw(true);
        return 1;
    }
    const ov::compute::SolarContext context = host.runtime.sunContext;
    for (int i = 0; i < 6; ++i) {
        if (inside(s.values[i], x, y)) {
            // Opening a field replaces the text of one that was already open, without sending it.
            s.field = i;
            s.fieldText = sunFieldEditText(context, i);
            host.draw(true);
            return 1;
        }
        if (inside(s.minus[i], x, y) || inside(s.plus[i], x, y)) {
            endFieldEdit();
            // One branch serves both buttons; the last argument tells them apart, true for plus.
            commands.solarCommand(sunFieldStepCommand(context, i, inside(s.plus[i], x, y)));
            return 1;
        }
    }
    if (inside(s.solarSwitch, x, y)) {
        commands.solarCommand(host.runtime.solarMode ? "SOLAR OFF" : "SOLAR ON");
        // If the command has already dropped the scene cache, no further redraw is asked for here.
        if (host.sceneCacheValid) {
            host.sceneCacheValid = false;
            host.draw(false);
        }
        return 1;
    }
    if (inside(s.heightButton, x, y)) {
        endFieldEdit();
        // Only fills in the command line and does not run it, so objects can be selected and the
        // height changed first.
        commands.setCommandText("SOLARHEIGHT 3000");
        host.statusText = "Select objects; enter SOLARHEIGHT in drawing units";
        host.draw(true);
        return 1;
    }
    if (inside(s.statusButton, x, y)) {
        commands.solarCommand("SUNSTATUS");
        return 1;
    }
    if (inside(s.shadowButton, x, y)) {
        commands.solarCommand(host.runtime.shadowsEnabled ? "SHADOW OFF" : "SHADOW ON");
        return 1;
    }
    return 1;
}

void SunFlyout::solarPointer(int x, int y, unsigned state) {
    SunFlyoutState& s = st();
    // The bits are X11's ControlMask (4) and ShiftMask (1).
    const bool control = (state & 4u) != 0, shift = (state & 1u) != 0;
    if (s.dragMode == 1) {
        // Read afresh, not through the cache, because azimuth and northOffset must belong together
        // below: an older azimuth would apply the previous correction a second time.
        const ov::compute::SolarComputeResult now = host.runtime.sunContext.current(host.runtime.computeScheduler);
        // The arguments are x first and then height, which gives an angle clockwise from the top:
        // a pointer straight to the right yields 90.
        const double pointer = std::atan2(x - s.northX, s.dialY - y) * 180.0 / kPi;
        const double offset =
            sunDragNorthOffset(pointer, now.azimuth, host.runtime.sunContext.northOffset, control, shift);
        commands.solarCommand(ov::solar::northCommand(offset));
    } else if (s.dragMode == 2) {
        // The usual order here, counter-clockwise from the right, to match the elevation dial.
        const double pointer = std::atan2(s.dialY - y, x - s.elevationX) * 180.0 / kPi;
        const double target = sunDragElevation(pointer, sun().elevation, control, shift);
        // An elevation cannot be set directly; the helper looks for a command that brings the sun
        // there. Without one, only the status line changes.
        const std::optional<std::string> line =
            ov::ui_common::solar_drag::elevationCommand(host.runtime.sunContext, host.runtime.computeScheduler, target);
        if (line) {
            commands.solarCommand(*line);
        } else {
            host.statusText = "Elevation unavailable at this date/site";
            host.draw(true);
        }
    }
}

void SunFlyout::endDrag(int x, int y, unsigned state) {
    if (st().dragMode == 0) return;
    // The release position is applied without asking dragUpdateDue, so a last move that was held
    // back is not lost. dragMode is cleared only afterwards because solarPointer uses it to choose
    // the dial.
    solarPointer(x, y, state);
    st().dragMode = 0;
    XUngrabPointer(host.display, CurrentTime);
    host.draw(true);
}
