// A small hatched box in a wide drawing, seen at fit zoom in the real Orvaline: its default ANSI31 pattern,
// whose lines lie far closer than a pixel there, shows the solid tone it prints with, not sparse stripes.

#include <gtest/gtest.h>

#include "gui_process.h"

namespace ov::app_test {
namespace {

using ov::testing::Child;

class HatchProcess : public GuiProcess {
protected:
    void SetUp() override {
        startInSetUp = false;
        GuiProcess::SetUp();
    }
};

TEST_F(HatchProcess, ADensePatternFarOffShowsTheSolidToneItPrints) {
    // The box, 4000 by 3000, hatched; a line along the bottom makes the drawing 25 times as wide.
    const std::string script =
        "PLINE\n0,0\n4000,0\n4000,3000\n0,3000\nC\nHATCH\nLINE\n0,0\n100000,0\n\nSAVE h.ovbin\nQUIT\n";
    Child cli({ORVALINE_CLI_PATH}, {{"HOME", home.path().string()}}, home.file("script.txt", script), home.path());
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    start({(home / "h.ovbin").string()});
    ASSERT_TRUE(statusShown("Opened h.ovbin")) << gui->err();
    moveTo(5, 5);
    const Rect& c = layout.canvas;
    int inked = 0, area = 0;
    ASSERT_TRUE(ov::testing::eventually([&] {
        const ov::testing::WindowShot s = shot();
        if (s.width == 0) return false;
        // The drawing's extents are the ink's: the line gives its width, the box its height.
        int left = c.x + c.width, right = c.x, top = c.y + c.height, bottom = c.y;
        for (int y = c.y + 2; y < c.y + c.height - 2; ++y)
            for (int x = c.x + 2; x < c.x + c.width - 2; ++x)
                if (whiteInk(s.at(x, y))) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        if (right - left < 400 || bottom - top < 8) return false;
        // The box's inside, two pixels clear of its outline.
        const double k = (right - left) / 100000.0;
        const int boxRight = left + static_cast<int>(4000 * k);
        inked = area = 0;
        for (int y = top + 2; y <= bottom - 2; ++y)
            for (int x = left + 2; x <= boxRight - 2; ++x) {
                ++area;
                inked += whiteInk(s.at(x, y)) ? 1 : 0;
            }
        return area > 100;
    })) << gui->err();
    // Lines closer than a pixel ink the whole box, as the PDF and the plot show it.
    EXPECT_GT(inked, area * 9 / 10) << inked << " of " << area;
}

}  // namespace
}  // namespace ov::app_test
