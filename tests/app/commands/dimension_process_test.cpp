// DIM picked on the real Orvaline's canvas. A drawing made by orvaline_cli: two lines from the origin, a
// circle and two more lines; its extents (0,0 to 170,60) are found in a screenshot, so a world point maps to
// the pixel that shows it. A click on the circle and one for the placement give its diameter (the status
// trace), not a length of nothing drawn.

#include <gtest/gtest.h>

#include <cmath>

#include "gui_process.h"

namespace ov::app_test {
namespace {

using ov::testing::Child;

// Drawn ink: the white of layer 0, not the grey axes or the canvas.
bool ink(std::uint32_t p) { return ((p >> 16) & 0xFF) >= 0xA0 && ((p >> 8) & 0xFF) >= 0xA0 && (p & 0xFF) >= 0xA0; }

class DimensionProcess : public GuiProcess {
protected:
    void SetUp() override {
        startInSetUp = false;
        GuiProcess::SetUp();
        const std::string script =
            "LINE\n0,0\n80,0\n\nLINE\n0,0\n80,60\n\nCIRCLE\n130,40\n15\nLINE\n100,0\n160,0\n\nLINE\n170,10\n170,60\n\n"
            "SAVE d.ovbin\nQUIT\n";
        Child cli({ORVALINE_CLI_PATH}, {{"HOME", home.path().string()}}, home.file("script.txt", script), home.path());
        ASSERT_EQ(cli.wait(), 0) << cli.err();
        start({(home / "d.ovbin").string()});
        ASSERT_TRUE(statusShown("Opened d.ovbin")) << gui->err();
        // The ink's bounds are the drawing's extents.
        moveTo(5, 5);
        const Rect& c = layout.canvas;
        ASSERT_TRUE(ov::testing::eventually([&] {
            const ov::testing::WindowShot s = shot();
            if (s.width == 0) return false;
            left = c.x + c.width, right = c.x, top = c.y + c.height, bottom = c.y;
            for (int y = c.y + 2; y < c.y + c.height - 2; ++y)
                for (int x = c.x + 2; x < c.x + c.width - 2; ++x)
                    if (ink(s.at(x, y))) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            return right - left > 100;
        }));
        k = (right - left) / 170.0;
        ASSERT_NEAR((bottom - top) / 60.0, k, 0.05 * k) << "the extents do not map to the drawing";
    }
    int sx(double x) const { return left + static_cast<int>(std::lround(x * k)); }
    int sy(double y) const { return bottom - static_cast<int>(std::lround(y * k)); }
    void clickWorld(double x, double y) { clickAt(sx(x), sy(y)); }
    // Ink within two pixels of the pixel that shows a world point.
    static bool inkNear(const ov::testing::WindowShot& s, int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (ink(s.at(x + dx, y + dy))) return true;
        return false;
    }
    bool inkAt(double x, double y) const {
        return ov::testing::eventually([&] { return inkNear(shot(), sx(x), sy(y)); });
    }

    int left = 0, right = 0, top = 0, bottom = 0;
    double k = 1.0;
};

TEST_F(DimensionProcess, DimOnACircleGivesItsDiameter) {
    // DIM on the circle: its diameter.
    typeLine("DIM");
    ASSERT_TRUE(statusShown("Select entity:")) << gui->err();
    clickWorld(145, 40);
    ASSERT_TRUE(statusShown("Specify dimension placement point:")) << gui->err();
    clickWorld(135, 45);
    ASSERT_TRUE(statusBegins("DIM created #")) << gui->err();
    EXPECT_NE(gui->err().find("(diameter 30.00 mm)"), std::string::npos) << gui->err();
    // The diameter line runs through the centre, which the circle alone leaves empty.
    moveTo(5, 5);
    key("Escape");
    EXPECT_TRUE(inkAt(130, 40));
}

}  // namespace
}  // namespace ov::app_test
