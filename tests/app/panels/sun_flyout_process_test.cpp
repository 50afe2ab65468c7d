// The real Orvaline clicked at with xdotool: the Solar tab shows the sun-study flyout whose title and values a
// person reads, a + step moves the site, a Control drag of the north dial lands the sun ray on a multiple of
// 5 degrees, the height button readies SOLARHEIGHT for the selection, and the ground shadows of walls with a
// solar height show only while SHADOW and the 2.5D view are both on.

#include <cmath>

#include "app/panels/right_panel.h"

// Its X11 headers last: their macros must not reach the headers above.
#include "gui_process.h"

namespace ov::app_test {
namespace {

class SunFlyoutProcess : public GuiProcess {
protected:
    // The flyout's layout for the program's first window.
    struct Flyout {
        Rect box;
        int L = 0, IW = 0, R = 0, cy = 0, x1 = 0;
        Rect value(int i) const { return Rect{L + 133, cy + R + 40 + 39 * i, std::max(48, IW - 165), 29}; }
        Rect plus(int i, int W) const { return Rect{box.x + W - 39, cy + R + 40 + 39 * i, 29, 29}; }
    };
    Flyout flyout() const {
        // At 96 dpi every design length rounds to itself.
        EXPECT_NEAR(layout.metrics.scale, 1.0f, 0.001f);
        Flyout f;
        const Rect canvas = layout.canvas, panel = layout.rightPanel;
        const int W = std::min(440, std::max(270, canvas.width - 24));
        const int H = std::min(682, std::max(420, panel.height - 20));
        f.box = Rect{std::max(canvas.x + 10, panel.x - W - 10), panel.y + 36, W, H};
        f.L = f.box.x + 10;
        f.IW = W - 20;
        f.R = 71;
        f.cy = f.box.y + 10 + 57 + 4 + f.R;
        f.x1 = f.L + f.IW / 4;
        return f;
    }
    void openSolarTab() {
        const ov::ui_common::RightPanelGeometry g =
            ov::ui_common::rightPanelGeometry(layout.rightPanel, layout.metrics.scale);
        clickOn(g.tabs[5]);
    }
    // Pixels of the shadows' fill colour in the canvas left of the flyout.
    int shadowPixels() const {
        const ov::testing::WindowShot s = shot();
        int n = 0;
        for (int y = layout.canvas.y; y < layout.canvas.bottom(); ++y)
            for (int x = layout.canvas.x; x < flyout().box.x; ++x) n += s.at(x, y) == 0x38517Du;
        return n;
    }
};

TEST_F(SunFlyoutProcess, TheFlyoutIsReadStepsAndDragsWithControlSnapping) {
    openSolarTab();
    const Flyout f = flyout();
    const std::string title = readUntil(Rect{f.L, f.box.y + 10, f.IW - 70, 26}, "Solar/SunPosition");
    EXPECT_TRUE(reads(title, "Solar/SunPosition")) << title;
    EXPECT_TRUE(reads(read(f.value(0)), "37.5665"));

    clickOn(f.plus(0, f.box.width));
    ASSERT_TRUE(statusShown("Sun location updated")) << gui->err();
    const std::string latitude = readUntil(f.value(0), "38.5665");
    EXPECT_TRUE(reads(latitude, "38.5665")) << latitude;

    // A Control drag of the north dial to 32 degrees from twelve o'clock: the ray lands on 30.
    const std::string window = std::to_string(id);
    xdotool({"mousemove", "--window", window, std::to_string(f.x1), std::to_string(f.cy - 30)});
    xdotool({"mousedown", "1"});
    xdotool({"keydown", "ctrl"});
    const double a = 32.0 * M_PI / 180.0;
    const int px = f.x1 + static_cast<int>(std::lround(50 * std::sin(a)));
    const int py = f.cy - static_cast<int>(std::lround(50 * std::cos(a)));
    xdotool({"mousemove", "--window", window, std::to_string(px - 4), std::to_string(py + 2)});
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    xdotool({"mousemove", "--window", window, std::to_string(px), std::to_string(py)});
    xdotool({"mouseup", "1"});
    xdotool({"keyup", "ctrl"});
    ASSERT_TRUE(statusShown("Drawing north offset updated")) << gui->err();
    const Rect azimuth{f.L, f.cy + f.R + 6, f.IW / 2, 25};
    const std::string az = readUntil(azimuth, "Az30.00");
    EXPECT_TRUE(reads(az, "Az30.00")) << az;
}

TEST_F(SunFlyoutProcess, ShadowsShowWithTheShadowOptionAndThe25dViewOnly) {
    typeLine("RECT");
    typeLine("0,0");
    typeLine("10000");
    typeLine("10000");
    typeLine("ZOOMEXTENTS");
    xdotool({"key", "ctrl+a"});
    openSolarTab();
    const Flyout f = flyout();
    const int yb = f.cy + f.R + 40 + 6 * 39 + 4, HW = (f.IW - 8) / 2;
    const Rect shadowButton{f.L + HW + 8, yb, HW, 31}, solarSwitch{f.L, yb + 37, HW, 31};
    const Rect heightButton{f.L + HW + 8, yb + 37, HW, 31};
    // The height button puts its line into the command line (a typed blank would end the word); Return runs it.
    clickOn(heightButton);
    ASSERT_TRUE(statusShown("Select objects; enter SOLARHEIGHT in drawing units")) << gui->err();
    xdotool({"key", "Return"});
    ASSERT_TRUE(statusShown("Solar height set for 1 selected object(s)")) << gui->err();
    EXPECT_EQ(shadowPixels(), 0);
    clickOn(shadowButton);
    ASSERT_TRUE(statusShown("SHADOW state ON (no shadow geometry or occlusion solver)")) << gui->err();
    EXPECT_EQ(shadowPixels(), 0);  // the option alone paints nothing
    clickOn(solarSwitch);
    ASSERT_TRUE(statusShown("Solar 2.5D ON")) << gui->err();
    int shaded = 0;
    ov::testing::eventually([&] { return (shaded = shadowPixels()) >= 1000; }, std::chrono::milliseconds(50),
                            std::chrono::seconds(60), 20);
    EXPECT_GE(shaded, 1000) << gui->err();
    const std::string label = read(solarSwitch);
    EXPECT_TRUE(reads(label, "2.5DSOLARON")) << label;
    clickOn(shadowButton);
    ASSERT_TRUE(statusShown("SHADOW state OFF (no shadow geometry or occlusion solver)")) << gui->err();
    EXPECT_EQ(shadowPixels(), 0);
}

}  // namespace
}  // namespace ov::app_test
