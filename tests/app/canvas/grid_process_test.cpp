// The real Orvaline starts with grid snap on: its lattice is on the canvas from the first frame, a click a few
// pixels off a lattice point lands on it, and switching the snap off takes the lattice away again; the GRID
// toggle says why the lattice stays while grid snap shows it.

#include <gtest/gtest.h>

#include <vector>

#include "gui_process.h"

namespace ov::app_test {
namespace {

using GridProcess = GuiProcess;

constexpr std::uint32_t kCanvas = 0x232323, kGrid = 0x4E4E4E;

// The columns (or rows) of the canvas that the grid colour fills for more than half their length.
std::vector<int> latticeLines(const ov::testing::WindowShot& s, const Rect& c, bool columns) {
    std::vector<int> lines;
    const int along = columns ? c.width : c.height, across = columns ? c.height : c.width;
    for (int i = 2; i < along - 2; ++i) {
        int grid = 0;
        for (int j = 2; j < across - 2; ++j)
            if (s.at(columns ? c.x + i : c.x + j, columns ? c.y + j : c.y + i) == kGrid) ++grid;
        if (grid * 2 > across) lines.push_back((columns ? c.x : c.y) + i);
    }
    return lines;
}

TEST_F(GridProcess, GridOnWhileTheLatticeIsShownForGridSnapSaysWhyNothingChanges) {
    // The lattice is up for grid snap, so the GRID toggle (F7, as its chip) is lit: switching it on says that
    // the lattice was shown already instead of a bare GRID ON that nobody sees.
    key("F7");
    EXPECT_TRUE(statusShown("GRID ON \xC2\xB7 already shown for GRID SNAP (F9); stays when it goes off")) << gui->err();
    EXPECT_EQ(gui->err().find("[Orvaline status] GRID ON\n"), std::string::npos) << gui->err();
    key("F7");
    EXPECT_TRUE(statusShown("GRID OFF \xC2\xB7 shown while GRID SNAP is on (F9)")) << gui->err();
}

TEST_F(GridProcess, TheSnapLatticeIsShownAndAClickOffAPointLandsOnIt) {
    const Rect& c = layout.canvas;
    xdotool({"mousemove", "--window", std::to_string(id), "5", "5"});  // no crosshair over the canvas
    ov::testing::WindowShot s = shot();
    ASSERT_GT(s.width, 0);
    const std::vector<int> xs = latticeLines(s, c, true), ys = latticeLines(s, c, false);
    ASSERT_GE(xs.size(), 8u) << "no lattice columns on the start-up canvas";
    ASSERT_GE(ys.size(), 8u) << "no lattice rows on the start-up canvas";
    // Lines of two pixels (every tenth) count twice; the step is the smallest gap between distinct lines.
    int step = c.width;
    for (std::size_t i = 1; i < xs.size(); ++i)
        if (xs[i] - xs[i - 1] > 2) step = std::min(step, xs[i] - xs[i - 1]);
    ASSERT_GE(step, 12);

    // A row and two columns about the middle, five lattice steps apart.
    const int y0 = ys[ys.size() / 2];
    const int x0 = xs[xs.size() / 3];
    int x1 = x0;
    for (int x : xs)
        if (x >= x0 + 5 * step - 2) {
            x1 = x;
            break;
        }
    ASSERT_GT(x1, x0 + 4 * step);
    const int off = step / 4;  // well inside the nearest lattice point's cell
    typeLine("LINE");
    ASSERT_TRUE(statusShown("Specify first point:")) << gui->err();
    clickAt(x0 + off, y0 + off);
    ASSERT_TRUE(statusShown("Specify next point [Undo] <Enter/Space to finish>:")) << gui->err();
    clickAt(x1 - off, y0 + off);
    ASSERT_TRUE(statusShown("LINE created #1; Specify next point [Undo] <Enter/Space to finish>:")) << gui->err();
    xdotool({"key", "Return"});
    ASSERT_TRUE(statusShown("LINE finished")) << gui->err();
    xdotool({"mousemove", "--window", std::to_string(id), "5", "5"});

    // The segment lies on the lattice row, not on the row that was clicked; sampled between the columns.
    auto drawnAt = [&](const ov::testing::WindowShot& w, int row) {
        int ink = 0;
        for (int k = 1; k < 5; ++k) {
            const std::uint32_t p = w.at(x0 + k * step + step / 2, row);
            if (p != kCanvas && p != kGrid) ++ink;
        }
        return ink == 4;
    };
    ASSERT_TRUE(ov::testing::eventually([&] { return drawnAt(s = shot(), y0); }));
    EXPECT_FALSE(drawnAt(s, y0 + off));

    // Snapping off (a typed word, not a toggle button): the lattice goes with it.
    typeLine("SNAP OFF");
    ASSERT_TRUE(statusShown("SNAP MASTER OFF")) << gui->err();
    xdotool({"mousemove", "--window", std::to_string(id), "5", "5"});
    EXPECT_TRUE(ov::testing::eventually([&] { return latticeLines(s = shot(), c, true).empty(); }));
    EXPECT_TRUE(latticeLines(s, c, false).empty());
    EXPECT_TRUE(drawnAt(s, y0));
}

}  // namespace
}  // namespace ov::app_test
