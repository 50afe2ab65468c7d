// The painters whose picture is the point, each held by a small golden PNG under tests/data/app/painters/:
// the right panel's layer page, the command line and its suggestions, the status bar, a tool card's flyout and
// the top dock. Each is painted in process and compared by ink, within a pixel, in one run of the comparer.
// ORV_PAINTER_GOLDEN_WRITE=1 writes the pictures as the new goldens (look at them before committing).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "pixel_probe.h"
#include "test_support/ink_compare.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldens = fs::path(ORV_TEST_DATA_DIR) / "app" / "painters";

class PainterPictures : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        app->reducedMotion = true;
    }
    void pointAt(int x, int y) {
        app->lastPointerX = x;
        app->lastPointerY = y;
        app->pointerInside = true;
        app->input.onMotion();
    }
};

TEST_F(PainterPictures, EachPainterShowsItsGoldenPicture) {
    struct Case {
        const char* name;
        // Brings the window to the state, paints it, and gives the rectangle the picture is.
        std::function<Rect()> paint;
    };
    const std::vector<Case> cases{
        {"right_panel_layers",
         [&] {
             auto& layers = app->document.layers;
             const std::uint32_t off = *layers.create("OFF");
             const std::uint32_t frozen = *layers.create("FROZEN");
             const std::uint32_t locked = *layers.create("LOCKED");
             layers.setOn(off, false);
             layers.setPlottable(off, false);
             layers.setFrozen(frozen, true);
             layers.setLocked(locked, true);
             layers.setColor(locked, 0x2040C0);
             app->panelsState.rightPanelPage = 2;
             app->draw(false);
             return app->layout().rightPanel;
         }},
        {"command_line",
         [&] {
             typeText("li");
             app->draw(false);
             return app->layout().commandLine;
         }},
        {"suggestions",
         [&] {
             typeText("li");
             app->draw(false);
             const auto& rows = app->chromeState.suggestionRows;
             if (rows.empty()) return Rect{};
             const Rect first = rows.front().row, last = rows.back().row;
             return Rect{first.x - 3, first.y - 3, first.width + 6, last.bottom() - first.y + 6};
         }},
        {"status_bar",
         [&] {
             app->draw(false);
             return app->layout().statusBar;
         }},
        {"tool_card_flyout",
         [&] {
             const Rect c = app->layout().cardSlots[7];
             pointAt(c.x + c.width / 2, c.y + c.height / 2);
             app->draw(false);
             const Rect f = app->chromeState.cardFlyoutBox;
             const int x0 = std::min(c.x, f.x), y0 = std::min(c.y, f.y);
             return Rect{x0, y0, std::max(c.right(), f.right()) - x0, std::max(c.bottom(), f.bottom()) - y0};
         }},
        {"top_dock",
         [&] {
             app->draw(false);
             return app->layout().topDock;
         }},
    };

    const bool regenerate = std::getenv("ORV_PAINTER_GOLDEN_WRITE") != nullptr;
    const fs::path ours = config / "ours";
    // Kept after the test for a look at what differs: matched ink grey, ours only red, the golden's only blue.
    const fs::path diffs = fs::path(::testing::TempDir()) / "orv-painter-diffs";
    fs::create_directories(ours);
    fs::create_directories(diffs);
    std::vector<ov::testing::InkCase> compared;
    for (const Case& c : cases) {
        // Every picture starts from the same window: nothing hovered, nothing typed.
        pointAt(5, app->windowHeight - 5);
        app->commandLineState.commandText.clear();
        const Rect area = c.paint();
        ASSERT_GT(area.width, 0) << c.name;
        ASSERT_GT(area.height, 0) << c.name;
        const Snapshot picture = grab(*app, area);
        ASSERT_TRUE(writePng(picture, ours / (std::string(c.name) + ".png"))) << c.name;
        if (regenerate) {
            ASSERT_TRUE(writePng(picture, kGoldens / (std::string(c.name) + ".png"))) << c.name;
        }
        compared.push_back({c.name, {0, 0, 1, 1, area.width, area.height}});
    }
    const fs::path list = config / "cases.json";
    ASSERT_TRUE(ov::testing::writeInkCases(list, compared));
    const auto scores = ov::testing::compareInkCases(list, kGoldens, ours, 1, 0, diffs);
    for (const ov::testing::InkCase& c : compared) {
        const auto it = scores.find(c.name);
        ASSERT_NE(it, scores.end()) << c.name << ": no golden picture of this size in " << kGoldens;
        // Some ink, and all of it within a pixel of the golden's but a few pixels: a changed icon is more.
        EXPECT_GT(it->second.refInk, 100) << c.name;
        EXPECT_GE(it->second.f1, 0.999) << it->second.output << " (diff: " << (diffs / (c.name + ".png")).string()
                                        << ")";
    }
}

}  // namespace
}  // namespace ov::app_test
