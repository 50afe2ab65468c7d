// The sun-study flyout: its steps as command lines, the dial drags' angles, and in the window its layout, its
// presses (each step sends its command line to the runtime), the drags with Control snapping, and the
// ground shadows painted only with the 2.5D view and the shadow option both on.

#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.h"
#include "core/compute/shadow_projection.h"
#include "core/compute/solar_commands.h"
#include "pixel_probe.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

using ov::compute::CivilTime;
using ov::compute::SolarContext;

// Sets only the four fields given here and leaves the rest of the context at its defaults. The
// default site explains why a case that passes just a latitude still expects 126.978 in its
// SUNLOCATION line.
SolarContext at(CivilTime time, double latitude = 37.5665, double longitude = 126.978, double north = 0.0) {
    SolarContext c;
    c.latitude = latitude;
    c.longitude = longitude;
    c.northOffset = north;
    c.time = time;
    return c;
}

TEST(SunFlyoutSteps, EachStepIsOneCommandLineClampedOrCarried) {
    // The day before the leap day of 2024, so one date step up must give the 29th and not 1 March.
    const CivilTime noon{2024, 2, 28, 12, 0, 0, 9.0};
    struct Case {
        SolarContext context;
        // Row of the flyout: 0 latitude, 1 longitude, 2 hours from UTC, 3 date, 4 clock, 5 north
        // offset. Rows 0 and 1 share one command, as do rows 2 to 4, so a step on one of them must
        // repeat the others unchanged.
        int field;
        bool up;
        const char* line;
    };
    // Limited values stop at their bounds: 179.5 plus one degree gives 180, and an offset of 14
    // hours stays at 14. Date and clock carry instead: 23:30 plus an hour is 00:30 on the next
    // day, and 00:10 on 1 March minus an hour is 23:10 on 29 February.
    const Case cases[] = {
        {at(noon, 90), 0, true, "SUNLOCATION 90 126.978"},
        {at(noon, 12.5), 0, false, "SUNLOCATION 11.5 126.978"},
        {at(noon, 10, -180), 1, false, "SUNLOCATION 10 -180"},
        {at(noon, 10, 179.5), 1, true, "SUNLOCATION 10 180"},
        {at({2024, 2, 28, 12, 0, 0, 14.0}), 2, true, "SUNTIME 2024-02-28 12:00 14"},
        {at({2024, 2, 28, 12, 0, 0, -3.5}), 2, false, "SUNTIME 2024-02-28 12:00 -4"},
        {at(noon), 3, true, "SUNTIME 2024-02-29 12:00 9"},
        {at({2023, 12, 31, 12, 0, 0, 9.0}), 3, true, "SUNTIME 2024-01-01 12:00 9"},
        {at({2024, 3, 1, 12, 0, 0, 9.0}), 3, false, "SUNTIME 2024-02-29 12:00 9"},
        {at({2024, 2, 28, 23, 30, 0, 9.0}), 4, true, "SUNTIME 2024-02-29 00:30 9"},
        {at({2024, 3, 1, 0, 10, 0, 9.0}), 4, false, "SUNTIME 2024-02-29 23:10 9"},
        {at(noon, 0, 0, 358), 5, true, "SETNORTH 360"},
        {at(noon, 0, 0, -357.5), 5, false, "SETNORTH -360"},
    };
    for (const Case& c : cases) EXPECT_EQ(ov::app::sunFieldStepCommand(c.context, c.field, c.up), c.line) << c.line;
}

TEST(SunFlyoutSteps, FieldTextsShownAndTyped) {
    // The latitude has more digits than either text keeps: the box shows four decimals, while the
    // edit text keeps 37.56651235 so that typing starts from a finer value. Edit texts also drop
    // trailing zeros, -3.25 against the shown -3.2500. Month 6 and hour 7 test the zero padding.
    const SolarContext c = at({2026, 6, 5, 7, 5, 0, 9.5}, 37.56651234567, -3.25, 12.5);
    EXPECT_EQ(ov::app::sunFieldShown(c, 0), "37.5665");
    EXPECT_EQ(ov::app::sunFieldEditText(c, 0), "37.56651235");
    EXPECT_EQ(ov::app::sunFieldShown(c, 1), "-3.2500");
    EXPECT_EQ(ov::app::sunFieldEditText(c, 1), "-3.25");
    EXPECT_EQ(ov::app::sunFieldShown(c, 2), "9.50");
    EXPECT_EQ(ov::app::sunFieldShown(c, 3), "2026-06-05");
    EXPECT_EQ(ov::app::sunFieldEditText(c, 3), "2026-06-05");
    EXPECT_EQ(ov::app::sunFieldShown(c, 4), "07:05");
    EXPECT_EQ(ov::app::sunFieldShown(c, 5), "12.50");
    EXPECT_EQ(ov::app::sunFieldEditText(c, 5), "12.5");
}

TEST(SunFlyoutDrag, NorthDialPutsTheRayUnderThePointer) {
    // 360 and -300 lie outside the range of the returned offset, so the function has to wrap its
    // result and can't just add the pointer's movement to the old offset.
    for (const double north : {0.0, 360.0, -300.0, 97.3}) {
        for (const double azimuth : {0.0, 123.4, 359.9}) {
            for (const double pointer : {-170.0, 12.0, 47.6, 181.0, 300.0}) {
                // The azimuth passed in is the drawn one, with north already subtracted, so adding
                // north recovers the true azimuth. With 123.4 and 97.3 that is 220.7; a pointer at
                // 12 needs an offset of 208.7, which wraps to -151.3.
                const double trueAzimuth = azimuth + north;
                const double offset = ov::app::sunDragNorthOffset(pointer, azimuth, north, false, false);
                // The lower bound is strict and the upper one is not, so a half turn has a single
                // form, 180.
                EXPECT_GT(offset, -180.0);
                EXPECT_LE(offset, 180.0);
                // fmod keeps the sign of its first argument, so a negative angle needs the added
                // 360 and a second fmod to land in 0 up to 360.
                const double ray = std::fmod(std::fmod(trueAzimuth - offset, 360.0) + 360.0, 360.0);
                const double want = std::fmod(pointer + 360.0, 360.0);
                // The remainder measures the distance round the circle, so a ray just under 360
                // still matches a wanted 0.
                EXPECT_NEAR(std::remainder(ray - want, 360.0), 0.0, 1e-9) << north << " " << azimuth << " " << pointer;
                // With Control the ray lands on a multiple of 5 degrees.
                const double snapped = ov::app::sunDragNorthOffset(pointer, azimuth, north, true, false);
                // No wrapping is needed before the check below, since a full turn is itself a
                // multiple of 5.
                const double snappedRay = trueAzimuth - snapped;
                EXPECT_NEAR(std::remainder(snappedRay, 5.0), 0.0, 1e-9) << pointer;
            }
        }
    }
    // Shift moves the ray a fifth of the way.
    const double fine = ov::app::sunDragNorthOffset(150.0, 100.0, 0.0, false, true);
    // The pointer is 50 degrees past the ray at 100, a fifth of that is 10, so the ray goes to 110
    // and the offset is -10.
    EXPECT_NEAR(100.0 - fine, 110.0, 1e-9);
}

TEST(SunFlyoutDrag, ElevationTargetsClampSnapAndFine) {
    EXPECT_EQ(ov::app::sunDragElevation(120.0, 10.0, false, false), 90.0);
    EXPECT_EQ(ov::app::sunDragElevation(-179.0, 10.0, false, false), -90.0);
    // The snap rounds to the nearest 5: 32.4 / 5 is 6.48 and goes down to 30, 32.6 / 5 is 6.52 and
    // goes up to 35.
    EXPECT_EQ(ov::app::sunDragElevation(32.4, 10.0, true, false), 30.0);
    EXPECT_EQ(ov::app::sunDragElevation(32.6, 10.0, true, false), 35.0);
    // A fifth of the way from the present 10 to the asked 30 is 4 degrees, hence 14.
    EXPECT_DOUBLE_EQ(ov::app::sunDragElevation(30.0, 10.0, false, true), 14.0);
}

// Starts each test with the Solar tab open and drawn, so the hit rectangles in st() can be clicked
// at once.
class SunFlyout : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        // The tab rectangle is read from the hits after this draw, and the second draw below lays
        // out the flyout that the press opened. Keep the order draw, press, draw.
        app->draw(true);
        const Rect tab = app->panelsState.rightPanelHits.tabs[5];
        button(ButtonPress, 1, tab.x + tab.width / 2, tab.y + tab.height / 2);
        app->draw(true);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test clicks at
        // rectangles of a flyout that isn't there.
        ASSERT_TRUE(app->panels.sunFlyout.shown());
    }
    // A reference to the live state: tests see each change at once and can also write to it, as
    // they do with the typed text.
    ov::app::SunFlyoutState& st() { return app->panelsState.sunStudy; }
    void click(const Rect& r) {
        button(ButtonPress, 1, r.x + r.width / 2, r.y + r.height / 2);
        button(ButtonRelease, 1, r.x + r.width / 2, r.y + r.height / 2);
    }
    // Scales one design length at the display's current scale. Sums add separately scaled terms,
    // because scaling the total could round to a different pixel.
    int S(double k) const { return scaled(k, app->paintState.metrics.scale); }
    // The runtime's repeat line serves as the record of which command text a click sent.
    std::string lastLine() const { return app->runtime.repeatLine.str(); }
};

TEST_F(SunFlyout, TheSolarTabShowsItBesideTheRightPanel) {
    const Rect canvas = app->layout().canvas, panel = app->layout().rightPanel;
    // The width follows the canvas less 24 but stays within 270 to 440: a canvas of 400 gives 376,
    // one of 200 still gives 270. The height does the same with the panel, within 420 to 682.
    const int W = std::min(S(440), std::max(S(270), canvas.width - S(24)));
    const int H = std::min(S(682), std::max(S(420), panel.height - S(20)));
    // The box ends 10 left of the panel, unless that would put it past the canvas's left margin;
    // then the margin wins.
    const Rect expected{std::max(canvas.x + S(10), panel.x - W - S(10)), panel.y + S(36), W, H};
    EXPECT_EQ(st().flyout, expected);
    EXPECT_EQ(st().dialRadius, S(71));
    EXPECT_EQ(st().dialY, expected.y + S(10) + S(57) + S(4) + S(71));
    const int L = expected.x + S(10), IW = W - 2 * S(10);
    EXPECT_EQ(st().northX, L + IW / 4);
    EXPECT_EQ(st().values[0], (Rect{L + S(133), st().dialY + S(71) + S(40), std::max(S(48), IW - S(165)), S(29)}));
    EXPECT_EQ(st().plus[5].x, expected.x + W - S(39));
    // Filled with the panel colour; the sun ray of the noon sun is in the accent colour.
    EXPECT_EQ(probe(*app, expected.x + 3, st().dialY), rgbOf(*app, app->paintState.panelPixel));
    const ov::compute::SolarComputeResult sun = app->runtime.sunContext.current(app->runtime.computeScheduler);
    ASSERT_GT(sun.elevation, 0.0);
    // Azimuth runs clockwise from twelve o'clock and screen y grows downwards, so x takes the sine
    // and y subtracts the cosine. At 180 degrees the probe lies straight below the dial's centre.
    const double a = sun.azimuth * M_PI / 180.0;
    const int rx = st().northX + static_cast<int>(std::lround(0.5 * st().dialRadius * std::sin(a)));
    const int ry = st().dialY - static_cast<int>(std::lround(0.5 * st().dialRadius * std::cos(a)));
    // A 5 by 5 patch, since rounding can put the drawn line a pixel beside the computed point.
    const Snapshot around = grab(*app, Rect{rx - 2, ry - 2, 5, 5});
    EXPECT_NE(std::find(around.rgb.begin(), around.rgb.end(), rgbOf(*app, app->paintState.accentPixel)),
              around.rgb.end());
    // The pointer over the flyout is not over the drawing.
    app->lastPointerX = expected.x + 20;
    app->lastPointerY = expected.y + 20;
    // Set so that the false below comes from the flyout covering the point and not from a pointer
    // outside the window.
    app->pointerInside = true;
    EXPECT_FALSE(app->canvas.canvasPointerState());

    // CLOSE goes back to the Layer tab; a press outside the flyout is not its own.
    click(st().close);
    EXPECT_EQ(app->panelsState.rightPanelPage, 2);
    EXPECT_FALSE(app->panels.sunFlyout.shown());
    // The point lies inside the rectangle the flyout had before CLOSE; a hidden flyout leaves the
    // press to others and returns 0.
    EXPECT_EQ(app->panels.sunFlyout.solarMouse(expected.x + 20, expected.y + 20), 0);
}

TEST_F(SunFlyout, StepsSendTheirCommandLinesAndTheStatusShowsTheReply) {
    // Latitude at its limit, north 2 degrees short of its own and the clock half an hour before
    // the leap day, so the presses below meet both clamps and the carry.
    app->runtime.sunContext.latitude = 90.0;
    app->runtime.sunContext.northOffset = 358.0;
    app->runtime.sunContext.time = {2024, 2, 28, 23, 30, 0, 9.0};
    app->draw(true);
    click(st().plus[0]);
    // A step that the clamp leaves without effect still sends its line.
    EXPECT_EQ(lastLine(), "SUNLOCATION 90 126.978");
    EXPECT_DOUBLE_EQ(app->runtime.sunContext.latitude, 90.0);
    const std::string message = app->statusText;
    EXPECT_FALSE(message.empty());
    click(st().plus[5]);
    EXPECT_EQ(lastLine(), "SETNORTH 360");
    // From here each press builds on the context left by the one before: the hour step moves to
    // the 29th at 00:30, the date step goes back to the 28th and keeps 00:30, and the zone step
    // adds half an hour to 9. Reordering them changes the expected lines.
    click(st().plus[4]);
    EXPECT_EQ(lastLine(), "SUNTIME 2024-02-29 00:30 9");
    EXPECT_EQ(app->runtime.sunContext.time.day, 29);
    click(st().minus[3]);
    EXPECT_EQ(lastLine(), "SUNTIME 2024-02-28 00:30 9");
    click(st().plus[2]);
    EXPECT_EQ(lastLine(), "SUNTIME 2024-02-28 00:30 9.5");
    // The value boxes show the new values after the repaint.
    EXPECT_EQ(ov::app::sunFieldShown(app->runtime.sunContext, 3), "2024-02-28");

    // A press inside that hits nothing is taken and changes nothing.
    const ov::compute::SolarContext before = app->runtime.sunContext;
    // The bottom left corner, 2 pixels in, holds no control. The result 1 means the press was
    // taken, against 0 for a hidden flyout.
    EXPECT_EQ(app->panels.sunFlyout.solarMouse(st().flyout.x + 2, st().flyout.bottom() - 2), 1);
    EXPECT_EQ(app->runtime.sunContext.latitude, before.latitude);
}

TEST_F(SunFlyout, ValueBoxesTypeAndButtonsRunTheirWords) {
    click(st().values[0]);
    EXPECT_EQ(st().field, 0);
    EXPECT_EQ(st().fieldText, "37.5665");
    click(st().values[3]);  // another box switches without applying
    EXPECT_EQ(st().field, 3);
    EXPECT_EQ(st().fieldText, "2026-01-01");
    EXPECT_DOUBLE_EQ(app->runtime.sunContext.latitude, 37.5665);
    // The text is put straight into the state and Return applies it. Dates and clocks without
    // their leading zeros are refused, here 2024-2-5 and below 7:05.
    st().fieldText = "2024-2-5";
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Invalid solar date");
    click(st().values[4]);
    st().fieldText = "7:05";
    press(XK_Return);
    EXPECT_EQ(app->statusText, "Invalid solar clock");
    click(st().values[1]);
    press('x');
    EXPECT_EQ(st().fieldText, "126.978");  // a letter changes nothing
    click(st().minus[1]);                  // a step ends the typing without applying it
    EXPECT_EQ(st().field, -1);
    // The step starts from the context's 126.978, and the latitude is still 37.5665.
    EXPECT_EQ(lastLine(), "SUNLOCATION 37.5665 125.978");
    click(st().values[5]);
    const Rect tab = app->panelsState.rightPanelHits.tabs[3];
    click(tab);  // a tab change ends it too
    EXPECT_EQ(st().field, -1);
    // Opens the Solar tab again and redraws before the flyout's buttons are used.
    click(app->panelsState.rightPanelHits.tabs[5]);
    app->draw(true);

    click(st().heightButton);
    EXPECT_EQ(app->commandLineState.commandText, "SOLARHEIGHT 3000");
    EXPECT_EQ(app->statusText, "Select objects; enter SOLARHEIGHT in drawing units");
    // The height button only fills in the command line and runs nothing, so its text is removed
    // before the next presses.
    app->commandLineState.commandText.clear();
    click(st().shadowButton);
    EXPECT_EQ(lastLine(), "SHADOW ON");
    EXPECT_TRUE(app->runtime.shadowsEnabled);
    // The same button now switches the option off, as its line depends on the present state.
    click(st().shadowButton);
    EXPECT_FALSE(app->runtime.shadowsEnabled);
    click(st().solarSwitch);
    EXPECT_TRUE(app->runtime.solarMode);
    click(st().solarSwitch);
    EXPECT_FALSE(app->runtime.solarMode);
    click(st().statusButton);
    EXPECT_EQ(lastLine(), "SUNSTATUS");
    EXPECT_TRUE(st().noticeCollapsed);
    click(st().noticeHeader);
    EXPECT_FALSE(st().noticeCollapsed);
}

TEST_F(SunFlyout, DialDragsTurnTheNorthAndPickTheMinuteOfAnElevation) {
    // Press on the north dial, drag with Control: the ray lands on a multiple of 5 degrees.
    button(ButtonPress, 1, st().northX + 10, st().dialY - 30);
    // 1 marks a drag of the north dial, 2 one of the elevation dial, and 0 no drag.
    EXPECT_EQ(st().dragMode, 1);
    // onMotion receives only the modifier keys, so the pointer position has to be stored before
    // the call.
    app->lastPointerX = st().northX + 40;
    app->lastPointerY = st().dialY - 17;
    app->input.onMotion(ControlMask);
    // The release carries Control too, so the final position is snapped like the motion before it.
    button(ButtonRelease, 1, st().northX + 40, st().dialY - 17, ControlMask);
    EXPECT_EQ(st().dragMode, 0);
    const ov::compute::SolarComputeResult sun = app->runtime.sunContext.current(app->runtime.computeScheduler);
    EXPECT_NEAR(std::remainder(sun.azimuth, 5.0), 0.0, 1e-6) << sun.azimuth;
    EXPECT_GE(app->runtime.sunContext.northOffset, -180.0);
    EXPECT_LE(app->runtime.sunContext.northOffset, 180.0);
    // 40 right and 17 up is about 67 degrees from twelve o'clock, and the nearest multiple of 5 is
    // 65.
    const double pointer = std::atan2(40.0, 17.0) * 180.0 / M_PI;
    EXPECT_NEAR(sun.azimuth, std::round(pointer / 5) * 5, 1e-6);

    // The elevation dial: straight up asks for more than the winter noon sun reaches.
    button(ButtonPress, 1, st().elevationX + 5, st().dialY - 5);
    EXPECT_EQ(st().dragMode, 2);
    // No motion comes before this release, so its own position sets the target.
    button(ButtonRelease, 1, st().elevationX, st().dialY - 60);
    EXPECT_EQ(app->statusText, "Elevation unavailable at this date/site");
    // 10 degrees above the horizon: a minute of that elevation on the same date.
    const ov::compute::CivilTime date = app->runtime.sunContext.time;
    button(ButtonPress, 1, st().elevationX + 5, st().dialY - 5);
    const double t = 10.0 * M_PI / 180.0;
    // At 60 pixels from the centre, 10 degrees rounds to 59 across and 10 up, which is really
    // about 9.6 degrees. The check below therefore recomputes the angle from the pixels. Its
    // tolerance of 1 degree leaves room for whole minutes, in which the sun climbs a quarter
    // degree at most.
    const int x = st().elevationX + static_cast<int>(std::lround(60 * std::cos(t)));
    const int y = st().dialY - static_cast<int>(std::lround(60 * std::sin(t)));
    button(ButtonRelease, 1, x, y);
    const double reached = app->runtime.sunContext.current(app->runtime.computeScheduler).elevation;
    EXPECT_NEAR(reached, std::atan2(st().dialY - y, x - st().elevationX) * 180.0 / M_PI, 1.0);
    EXPECT_EQ(app->runtime.sunContext.time.day, date.day);
}

TEST_F(SunFlyout, ShadowsNeedTheShadowOptionAndThe25dView) {
    EntityStyle style;
    const std::uint64_t wall = app->document.geometry.addLine({0, 0}, {10000, 0}, style);
    app->document.entitySolarHeights[wall] = 3000.0;
    const ov::compute::SolarComputeResult sun = app->runtime.sunContext.current(app->runtime.computeScheduler);
    const auto quads = ov::compute::solar25d::project(app->document, sun.azimuth, sun.elevation, nullptr, 10);
    // Fatal, because the next lines index the first quad.
    ASSERT_EQ(quads.size(), 1u);
    ov::Vec2 centre{0, 0};
    // A quarter of each of the four corners adds up to their mean, a point inside the shadow and
    // away from its edges.
    for (const ov::Vec2& p : quads[0].corners) centre = centre + p * 0.25;
    app->canvasState.viewCenter = centre;
    app->canvasState.zoom = 0.03;
    // Redraws and then reads the pixel at the same world point, so results differ only through the
    // switches and the sun.
    auto shade = [&] {
        app->draw(false);
        const auto [x, y] = app->canvas.worldToScreen(centre);
        return probe(*app, x, y);
    };
    const std::uint32_t bare = shade();
    // If the background already had the fill colour, the comparisons below would prove nothing.
    EXPECT_NE(bare, 0x38517Du);
    app->commands.solarCommand("SHADOW ON");
    EXPECT_EQ(shade(), bare);  // the option alone paints nothing
    // Switched off again before the view goes on, so that the next check sees the 2.5D view by
    // itself.
    app->commands.solarCommand("SHADOW OFF");
    app->commands.solarCommand("SOLAR ON");
    EXPECT_EQ(shade(), bare);  // nor the 2.5D view alone
    app->commands.solarCommand("SHADOW ON");
    EXPECT_EQ(shade(), 0x38517Du);
    // A sun at the horizon casts none.
    app->commands.solarCommand("SUNTIME 2026-01-01 07:30 9");
    // Both switches are still on, so only the new time can have removed the fill. The assertion
    // first makes sure that this time really puts the sun at half a degree or lower.
    ASSERT_LE(app->runtime.sunContext.current(app->runtime.computeScheduler).elevation, 0.5);
    EXPECT_EQ(shade(), bare);
}

}  // namespace
}  // namespace ov::app_test
