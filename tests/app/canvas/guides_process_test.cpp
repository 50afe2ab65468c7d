// The real Orvaline with its rulers on, guides dragged out of the side ruler with xdotool: one dropped back on
// the ruler is cancelled and leaves no guide; one dropped a few pixels off a point of the snap lattice lands
// on that point (the status line and the guide painted across the canvas say so).

#include <gtest/gtest.h>

#include <cmath>

#include "gui_process.h"

namespace ov::app_test {
namespace {

using RulerGuidesProcess = GuiProcess;

TEST_F(RulerGuidesProcess, AGuideDroppedOffTheCanvasIsCancelledAndOneNearALatticePointLandsOnIt) {
    typeLine("RULER ON");
    ASSERT_TRUE(statusShown("RULER ON (F1) / drag from top or right ruler")) << gui->err();
    // A lattice point every 1,000 mm: 100 pixels at the start-up zoom of a tenth of a pixel a millimetre.
    typeLine("SNAPSPACING 1000");
    ASSERT_TRUE(statusShown("Local grid/snap spacing: 1000.000000")) << gui->err();
    const WindowLayout ruled = defaultWindowLayout(server.name(), {}, true);
    const Rect c = ruled.canvas, side = ruled.sideRuler;
    // The view is on the origin: world y = -1000 lies 100 pixels below the canvas's middle.
    const int lattice = static_cast<int>(std::lround(c.y + c.height * 0.5 + 100));
    const int dropY = lattice + 13, x = c.x + c.width / 3;
    const std::string window = std::to_string(id);
    auto drag = [&](int toX, int toY) {
        xdotool({"mousemove", "--window", window, std::to_string(side.x + side.width / 2), std::to_string(dropY)});
        xdotool({"mousedown", "1"});
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(dropY - 30)});
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(dropY)});
        xdotool({"mousemove", "--window", window, std::to_string(toX), std::to_string(toY)});
        xdotool({"mouseup", "1"});
    };
    // The guide's colour in a column left of where it was dropped, within a pixel of a row.
    auto guideAt = [&](const ov::testing::WindowShot& s, int row) {
        for (int y = row - 1; y <= row + 1; ++y)
            if (s.at(c.x + 40, y) == 0x55A7FFu) return true;
        return false;
    };

    // Back onto the ruler it came from: no guide.
    drag(side.x + side.width / 2, dropY);
    ASSERT_TRUE(statusShown("Guide drag cancelled")) << gui->err();
    ov::testing::WindowShot s = shot();
    EXPECT_FALSE(guideAt(s, lattice));
    EXPECT_FALSE(guideAt(s, dropY));

    // Onto the canvas 13 pixels below the lattice row: the guide lies on the row.
    drag(x, dropY);
    ASSERT_TRUE(statusShown("Guide placed (1)")) << gui->err();
    ov::testing::eventually([&] { return guideAt(s = shot(), lattice); });
    EXPECT_TRUE(guideAt(s, lattice));
    EXPECT_FALSE(guideAt(s, dropY));
    typeLine("GUIDECLEAR");
    EXPECT_TRUE(statusShown("Cleared 1 construction guide(s)")) << gui->err();
}

}  // namespace
}  // namespace ov::app_test
