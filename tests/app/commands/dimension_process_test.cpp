// Dimensions picked on the real Orvaline's canvas. A drawing made by orvaline_cli: two lines from the origin, a
// circle and two more lines; its extents (0,0 to 170,60 times the drawing's scale) are found in a screenshot,
// so a world point maps to the pixel that shows it. A click on the circle and one for the placement give its
// diameter (the status trace), not a length of nothing drawn; DIMANGLE on two picked lines draws its arc; a
// line that carries a dimension is the line FILLET takes.

#include <gtest/gtest.h>

#include <cmath>

#include "gui_process.h"

namespace ov::app_test {
namespace {

using ov::testing::Child;

class DimensionProcess : public GuiProcess {
protected:
    void SetUp() override {
        startInSetUp = false;
        GuiProcess::SetUp();
        const auto at = [&](double x, double y) {
            return std::to_string(static_cast<long>(x * scale)) + "," + std::to_string(static_cast<long>(y * scale));
        };
        const std::string script = "LINE\n" + at(0, 0) + "\n" + at(80, 0) + "\n\nLINE\n" + at(0, 0) + "\n" +
                                   at(80, 60) + "\n\nCIRCLE\n" + at(130, 40) + "\n" + std::to_string(15 * scale) +
                                   "\nLINE\n" + at(100, 0) + "\n" + at(160, 0) + "\n\nLINE\n" + at(170, 10) + "\n" +
                                   at(170, 60) + "\n\nSAVE d.ovbin\nQUIT\n";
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
                    if (whiteInk(s.at(x, y))) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            return right - left > 100;
        }));
        k = (right - left) / (170.0 * scale);
        ASSERT_NEAR((bottom - top) / (60.0 * scale), k, 0.05 * k) << "the extents do not map to the drawing";
    }
    // World points below are given at scale 1.
    int sx(double x) const { return left + static_cast<int>(std::lround(x * scale * k)); }
    int sy(double y) const { return bottom - static_cast<int>(std::lround(y * scale * k)); }
    void clickWorld(double x, double y) { clickAt(sx(x), sy(y)); }
    // Ink within two pixels of the pixel that shows a world point.
    static bool inkNear(const ov::testing::WindowShot& s, int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (whiteInk(s.at(x + dx, y + dy))) return true;
        return false;
    }
    bool inkAt(double x, double y) const {
        return ov::testing::eventually([&] { return inkNear(shot(), sx(x), sy(y)); });
    }

    int left = 0, right = 0, top = 0, bottom = 0;
    double k = 1.0;
    int scale = 1;
};

// The same drawing a hundred times larger, where the default dimension style (text 250, arrows 120) sits as
// on a real drawing of metres in millimetres.
class DimensionProcessLarge : public DimensionProcess {
protected:
    void SetUp() override {
        scale = 100;
        DimensionProcess::SetUp();
    }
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

TEST_F(DimensionProcessLarge, DimangleDrawsItsArcAndFilletTakesADimensionedLine) {
    // DIMANGLE on the two lines from the origin (36.87 degrees apart), its text in the sector between them.
    const double r = std::hypot(50.0, 15.0);
    const auto onArc = [&](double degrees) {
        return std::pair{r * std::cos(degrees * 3.141592653589793 / 180),
                         r * std::sin(degrees * 3.141592653589793 / 180)};
    };
    const auto [ax, ay] = onArc(8);
    const auto [bx, by] = onArc(30);
    {
        const ov::testing::WindowShot before = shot();
        ASSERT_FALSE(inkNear(before, sx(ax), sy(ay)));
        ASSERT_FALSE(inkNear(before, sx(bx), sy(by)));
    }
    typeLine("DIMANGLE");
    ASSERT_TRUE(statusShown("Select first line:")) << gui->err();
    clickWorld(40, 0);
    ASSERT_TRUE(statusShown("Select second line:")) << gui->err();
    clickWorld(40, 30);
    ASSERT_TRUE(statusShown("Specify angular dimension text point:")) << gui->err();
    clickWorld(50, 15);
    ASSERT_TRUE(statusBegins("DIMANGLE created #")) << gui->err();
    moveTo(5, 5);
    key("Escape");
    // The arc runs through the text point from one line to the other; nothing is drawn far outside the sector.
    EXPECT_TRUE(inkAt(ax, ay));
    EXPECT_TRUE(inkAt(bx, by));
    EXPECT_FALSE(inkNear(shot(), sx(20), sy(50)));

    // A dimension on the line from (100,0) to (160,0), then FILLET of that line and the upright one.
    typeLine("DIM");
    ASSERT_TRUE(statusShown("Select entity:")) << gui->err();
    clickWorld(120, 0);
    ASSERT_TRUE(statusShown("Specify dimension placement point:")) << gui->err();
    clickWorld(130, 12);
    ASSERT_TRUE(statusBegins("DIM created #")) << gui->err();
    moveTo(5, 5);
    key("Escape");
    typeLine("FILLET");
    ASSERT_TRUE(statusBegins("Select first LINE/ARC")) << gui->err();
    clickWorld(110, 0);
    ASSERT_TRUE(statusBegins("Select second LINE/ARC")) << gui->err();
    clickWorld(170, 40);
    ASSERT_TRUE(statusBegins("FILLET complete")) << gui->err();
    // The lines now meet at the corner (170,0), which neither reached before.
    moveTo(5, 5);
    key("Escape");
    EXPECT_TRUE(inkAt(169, 0));
}

}  // namespace
}  // namespace ov::app_test
