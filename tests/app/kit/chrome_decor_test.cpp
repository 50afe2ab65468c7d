// Chrome decorations by pixel probes: the display sliders and the settings they set, the busy ring, the
// program icon at two sizes and the realtime wash.

#include <gtest/gtest.h>

#include <cmath>

#include "app/kit/app_icon.h"
#include "app/kit/chrome_decor.h"
#include "app/kit/ui_settings.h"
#include "app_fixture.h"
#include "pixel_probe.h"

namespace ov::app_test {
namespace {

using namespace ov::ui_common;

TEST(ChromeDecorMath, SliderRangesRingAndIcon) {
    const std::pair<int, std::pair<double, double>> ranges[] = {
        {1, {0.70, 1.55}}, {2, {0.75, 1.60}}, {3, {-1.0, 4.0}}, {4, {0.70, 1.60}}, {5, {0.65, 1.75}}};
    for (const auto& [k, range] : ranges) {
        EXPECT_NEAR(sliderSettingValue(k, -3.0), range.first, 1e-12) << k;
        EXPECT_NEAR(sliderSettingValue(k, 9.0), range.second, 1e-12) << k;
    }
    EXPECT_DOUBLE_EQ(sliderSettingValue(3, 0.5), 1.5);
    EXPECT_EQ(sliderKnobOffset(200, -5, 0, 1), 0);
    EXPECT_EQ(sliderKnobOffset(200, 5, 0, 1), 200);
    EXPECT_EQ(sliderKnobOffset(200, 0.25, 0, 1), 50);
    EXPECT_EQ(busyRadius(100, 100, 1.0), 28);  // not 100 / 14 = 7
    EXPECT_EQ(busyRadius(1400, 1000, 1.0), 71);
    EXPECT_EQ(busyRadius(100, 100, 2.0), 56);
    // Hue 0 at phase 0: red at full value, the rest at the 0.22 floor.
    EXPECT_EQ(busyDashColor(0.0, 0), 0xFF3838u);
    EXPECT_EQ(busyDashColor(0.0, 6), 0x38FF38u);               // 120 degrees
    EXPECT_EQ(busyDashColor(-1.0, 0), busyDashColor(0.0, 7));  // -220 wraps to 140 = 7 dashes on
    // At 64 each icon pixel covers 2 × 2; at 16 every second one is taken.
    for (int y = 0; y < 32; y += 5) {
        for (int x = 0; x < 32; x += 3) {
            const std::uint32_t p = brandIconPixel(x, y, 32, 0x102030);
            EXPECT_EQ(brandIconPixel(2 * x, 2 * y, 64, 0x102030), p);
            EXPECT_EQ(brandIconPixel(2 * x + 1, 2 * y + 1, 64, 0x102030), p);
            if (x % 2 == 0 && y % 2 == 0) {
                EXPECT_EQ(brandIconPixel(x / 2, y / 2, 16, 0x102030), p);
            }
        }
    }
    EXPECT_EQ(brandIconPixel(0, 0, 32, 0x102030), 0x102030u);  // transparent corner shows the background
}

class ChromeDecor : public AppOnXvfb {};

TEST_F(ChromeDecor, SliderPaintsAndSetsTheSetting) {
    app->paintState.metrics.scale = 1.0f;
    app->layout().displayPanel = {100, 100, 500, 600};
    const Rect track{300, 300, 200, 28};
    app->painter.drawSlider(track, 1.5, -1.0, 4.0, "Text tracking");
    const int mid = track.y + track.height / 2;
    EXPECT_EQ(probe(*app, track.x + 100 - 5, mid - 7), rgbOf(*app, app->paintState.accentPixel));  // knob at t = 0.5
    EXPECT_EQ(probe(*app, track.x + 20, mid), rgbOf(*app, app->painter.borderColor()));
    app->painter.drawSlider(track, 9.0, -1.0, 4.0, "Text tracking");
    EXPECT_EQ(probe(*app, track.right() + 4, mid + 6), rgbOf(*app, app->paintState.accentPixel));  // at the right end

    const Rect s3 = app->layout().displaySliders[2];
    ASSERT_GT(s3.width, 0);
    app->painter.setSliderFromX(3, s3.x + s3.width / 2);
    EXPECT_EQ(app->statusText, "Text tracking: 1.500000 DIP");
    ov::ui_common::DisplayUiSettings stored;
    ASSERT_TRUE(ov::linux_ui::loadUiSettings(stored));
    EXPECT_FLOAT_EQ(stored.textTracking, 1.5f);
    app->painter.setSliderFromX(5, s3.x - 50);
    EXPECT_FLOAT_EQ(app->paintState.displaySettings.uiSpacing, 0.65f);
    EXPECT_EQ(app->statusText, "UI spacing: 0.650000");
    app->painter.setSliderFromX(4, s3.x + 10 * s3.width);
    EXPECT_FLOAT_EQ(app->paintState.displaySettings.buttonScale, 1.6f);
    app->painter.setSliderFromX(9, 0);
    EXPECT_EQ(app->statusText, "Display/UI live preview");
    app->layout().displaySliders[1].width = 0;  // a zero-width track divides by 1
    app->painter.setSliderFromX(2, app->layout().displaySliders[1].x + 1);
    EXPECT_FLOAT_EQ(app->paintState.displaySettings.fontSize, 1.60f);
}

TEST_F(ChromeDecor, BusyRingIconAndWash) {
    app->paintState.metrics.scale = 1.0f;
    app->layout().canvas = {200, 200, 100, 100};
    app->paintState.busyPhase = 0.0;
    app->painter.drawBusyTorus("Opening");
    // r = 28 about (250, 250): dash 0 starts at angle 0, the right end of the ring, drawn 8 px wide.
    EXPECT_EQ(probe(*app, 250 + 28, 250 - 2), busyDashColor(0.0, 0));
    EXPECT_EQ(probe(*app, 250, 250), rgbOf(*app, app->paintState.panelPixel));            // the backdrop inside
    EXPECT_EQ(probe(*app, 250 - 28 - 30, 250), rgbOf(*app, app->paintState.panelPixel));  // 34 px left of the ring
    EXPECT_NE(probe(*app, 250 - 28 - 40, 250), rgbOf(*app, app->paintState.panelPixel));  // beyond the backdrop

    const std::uint32_t window = app->paintState.palette[slot(ThemeSlot::Window)];
    app->painter.drawBrandIcon(10, 400, 64);
    const Snapshot icon = grab(*app, Rect{10, 400, 64, 64});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::uint32_t want = brandIconPixel(x, y, 32, window);
            ASSERT_EQ(icon.at(10 + 2 * x, 400 + 2 * y), want) << x << "," << y;
            ASSERT_EQ(icon.at(11 + 2 * x, 401 + 2 * y), want) << x << "," << y;
        }

    // The wash at full strength over a plain area: alpha 0.14 of the gradient's first stop at its corner.
    app->paintState.realtimeThemeActive = true;
    app->paintState.realtimeWash = 1.0;
    app->layout().topDock = {0, 0, 400, 40};
    app->layout().commandLine = app->layout().statusBar = app->layout().tabStrip = app->layout().rightPanel = Rect{};
    app->painter.fillPlain(app->layout().topDock, app->painter.rgbPixel(0x000000));
    app->painter.drawRealtimeChromeWash();
    const std::uint32_t corner = probe(*app, 0, 0);
    EXPECT_NEAR(static_cast<int>(corner >> 16), std::lround(217 * 0.14), 1);
    EXPECT_NEAR(static_cast<int>(corner >> 8 & 0xFF), std::lround(200 * 0.14), 1);
    EXPECT_NEAR(static_cast<int>(corner & 0xFF), std::lround(242 * 0.14), 1);
    app->painter.fillPlain(app->layout().topDock, app->painter.rgbPixel(0x000000));
    app->paintState.realtimeWash = 0.00005;
    app->painter.drawRealtimeChromeWash();
    EXPECT_EQ(probe(*app, 0, 0), 0u);
}

}  // namespace
}  // namespace ov::app_test
