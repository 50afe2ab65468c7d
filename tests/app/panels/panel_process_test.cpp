// The panels worked by hand with xdotool under their own X server. The real Orvaline opens a drawing of 40
// layers made by orvaline_cli: the layer manager's header range (read by OCR), the wheel, a refused and an
// accepted rename, the colour picker's grid and ring (read at pixels) and the undo label of every kind of
// panel step (from the status trace). The Display & UI panel of an App in process, opened by a click on the
// top dock's Settings button, resizes the real window with its "<" and ">" presets (xdotool
// getwindowgeometry) and resets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>
#include <thread>

#include "app/kit/theme.h"
#include "app_fixture.h"
#include "gui_process.h"

namespace ov::app_test {
namespace {

using ov::testing::Child;
using ov::testing::runTool;

// OCR text with blanks left out, since OCR splits or joins words at small letter spacings.
std::string squeezed(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), ::isspace), text.end());
    return text;
}

class PanelProcess : public GuiProcess {
protected:
    void SetUp() override {
        startInSetUp = false;
        GuiProcess::SetUp();
        // 39 layers besides layer 0, saved by the command-line program.
        std::string script;
        for (int i = 0; i < 39; ++i) script += "LAYERADD\n";
        script += "SAVE forty.ovbin\nQUIT\n";
        Child cli({ORVALINE_CLI_PATH}, {{"HOME", home.path().string()}}, home.file("script.txt", script), home.path());
        ASSERT_EQ(cli.wait(), 0) << cli.err();
        ASSERT_TRUE(std::filesystem::exists(home / "forty.ovbin"));

        // A window of 1024 x 600: room for ten layer rows.
        std::filesystem::create_directories(home / "config" / "orvaline");
        std::ofstream(home / "config" / "orvaline" / "ui_settings.ini")
            << "auto_detect=0\nresolution_width=1024\nresolution_height=600\n";
        Display* d = XOpenDisplay(server.name().c_str());
        ASSERT_NE(d, nullptr);
        LayoutInputs in;
        in.width = 1024;
        in.height = 600;
        in.dpi = ov::linux_ui::detectX11Dpi(DisplayWidth(d, 0), DisplayHeight(d, 0), DisplayWidthMM(d, 0),
                                            DisplayHeightMM(d, 0));
        XCloseDisplay(d);
        in.settings.autoDetect = false;
        layout = computeWindowLayout(in);
        s = layout.metrics.scale;

        start({(home / "forty.ovbin").string()});
        ASSERT_TRUE(statusShown("Opened forty.ovbin")) << gui->err();
    }
    int R(double k) const { return scaled(k, s); }
    // Ctrl+Z and the undo label it reports after the revision it returned to.
    bool undoes(const std::string& label) const {
        const std::size_t before = gui->err().size();
        key("ctrl+z");
        const std::regex line("\\[Orvaline status\\] UNDO compiled revision #[0-9]+ \\| " + label + "\n");
        for (int i = 0; i < 1000; ++i) {
            if (std::regex_search(gui->err().substr(before), line)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The layer manager's header, read by tesseract from the window enlarged three times, until it shows the
    // expected text (or after two seconds).
    std::string header(const std::string& expected) const {
        const Rect p = layout.rightPanel;
        const Rect h{p.x + 2 * R(8), p.y + R(52), p.width - 4 * R(8), R(28)};
        std::string text;
        for (int i = 0; i < 20; ++i) {
            text = squeezed(read(h, 7));
            if (text.find(expected) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return text;
    }
    // Row i of the layer list by the panel's row formula: top, and the x of each control.
    int rowTop(int i) const { return layout.rightPanel.y + R(88) + i * R(32); }
    int iconY(int i) const { return rowTop(i) + R(32) / 2; }
    int iconX(int column) const { return layout.rightPanel.x + 2 * R(8) + column * R(24) + R(10); }
    std::uint32_t pixel(int x, int y) const {
        ov::testing::WindowShot shot;
        for (int i = 0; i < 10 && shot.width == 0; ++i) shot = ov::testing::shootWindow(id, environment());
        return shot.width > x && shot.height > y ? shot.at(x, y) : 0xFFFFFFFFu;
    }

    float s = 1.0f;
};

TEST_F(PanelProcess, FortyLayersInTheLayerManager) {
    const Rect p = layout.rightPanel;
    const int left = p.x + 2 * R(8), tabWidth = (p.width - 4 * R(8)) / 6;
    clickAt(left + tabWidth + tabWidth / 2, p.y + R(8) + R(14));  // the "Layer" tab
    EXPECT_EQ(header("[1-10/40]"), "LayerManager[1-10/40]");

    // Three notches of the wheel: rows 10 to 19; many more stop at the last ten.
    moveTo(p.x + p.width / 2, p.y + p.height / 2);
    for (int i = 0; i < 3; ++i) xdotool({"click", "5"});
    EXPECT_EQ(header("[10-19/40]"), "LayerManager[10-19/40]");
    xdotool({"click", "--repeat", "12", "--delay", "20", "5"});
    EXPECT_EQ(header("[31-40/40]"), "LayerManager[31-40/40]");
    xdotool({"click", "--repeat", "12", "--delay", "20", "4"});
    EXPECT_EQ(header("[1-10/40]"), "LayerManager[1-10/40]");

    // Row 1 is "Layer 1": F2 over its name renames it in the command line. A colon is refused and the rename
    // stays open; a good name is taken.
    const int nameX = p.x + 2 * R(8) + R(72) + R(20) + R(6) + R(30);
    moveTo(nameX, iconY(1));
    key("F2");
    ASSERT_TRUE(statusShown("Rename layer · Enter to save / Esc to cancel")) << gui->err();
    for (int i = 0; i < 7; ++i) key("BackSpace");
    type("A:B");
    key("Return");
    ASSERT_TRUE(statusShown("Invalid layer name")) << gui->err();
    for (int i = 0; i < 3; ++i) key("BackSpace");
    type("Walls");
    key("Return");
    ASSERT_TRUE(statusShown("Layer renamed: Walls")) << gui->err();

    // Undo names the step it returns to, so each label shows on undoing the step after it. The lock of row 2
    // after the rename:
    clickAt(iconX(2), iconY(2));
    EXPECT_TRUE(undoes("LAYER rename")) << gui->err();

    // The lock again, then the swatch of row 1 opens the picker, whose grid's top-right corner gives the layer's
    // hue (white's 0: red) fully saturated.
    clickAt(iconX(2), iconY(2));
    clickAt(iconX(3), iconY(1));
    const int d = std::clamp(R(210), 180, 300);
    const int px = p.x + std::max((p.width - d) / 2, R(8)), py = p.y + R(144);
    const int cornerX = px + d / 4 + d / 2, cornerY = py + d / 4;
    clickAt(cornerX, cornerY);
    ASSERT_TRUE(statusShown("Layer color updated")) << gui->err();
    EXPECT_TRUE(undoes("LAYER properties")) << gui->err();

    // The corner again, then the ring's 120 degrees turns it green; the row's disc shows each colour.
    clickAt(cornerX, cornerY);
    ASSERT_TRUE(statusShown("Layer color updated")) << gui->err();
    const int discX = iconX(3), discY = iconY(1);
    const auto discShows = [&](double hue) {
        for (int i = 0; i < 20; ++i) {
            const std::uint32_t rgb = pixel(discX, discY);
            const ov::ui_common::Hsv hsv = ov::ui_common::rgbToHsv(rgb);
            if (std::fabs(hsv.hue - hue) < 3.0 && hsv.saturation > 0.99 && hsv.value > 0.99) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    EXPECT_TRUE(discShows(0.0));
    const double ring = d / 2 - R(8) - R(12);
    clickAt(static_cast<int>(std::lround(px + d / 2.0 + ring * std::cos(2.0943951))),
            static_cast<int>(std::lround(py + d / 2.0 - ring * std::sin(2.0943951))));
    EXPECT_TRUE(discShows(120.0));
    EXPECT_TRUE(undoes("LAYER color")) << gui->err();
    EXPECT_TRUE(discShows(0.0));

    // The grid page's spacing "+" and the text page's height "+", each undone after the other.
    const int plusX = left + (p.width - 4 * R(8)) - R(14);
    const auto gridPlus = [&] {
        clickAt(left + 2 * tabWidth + tabWidth / 2, p.y + R(22));
        clickAt(plusX, p.y + R(52) + R(84) + R(14));
    };
    const auto textPlus = [&] {
        clickAt(left + 3 * tabWidth + tabWidth / 2, p.y + R(22));
        clickAt(plusX, p.y + R(52) + R(42) + R(14));
    };
    gridPlus();
    ASSERT_TRUE(statusShown("Grid spacing +100")) << gui->err();
    textPlus();
    EXPECT_TRUE(undoes("Grid properties")) << gui->err();
    textPlus();
    gridPlus();
    EXPECT_TRUE(undoes("Text properties")) << gui->err();
}

// The Display & UI panel of an App in this process, worked through the real X server: xdotool's clicks reach
// the window as X events, which the event loop turns hand on.
class PanelDisplayOnXvfb : public AppOnXvfb {
protected:
    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", server.name()}, {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
    }
    std::string xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runTool(argv, environment());
    }
    // A click at the middle of a rectangle of the window, then event loop turns until the status is this.
    bool clickUntil(const Rect& r, const std::string& status) {
        XSync(app->display, False);
        xdotool({"mousemove", "--window", std::to_string(app->window), std::to_string(r.x + r.width / 2),
                 std::to_string(r.y + r.height / 2)});
        xdotool({"click", "1"});
        for (int i = 0; i < 200 && app->statusText != status; ++i) app->loopTurn();
        return app->statusText == status;
    }
    // xdotool's view of the window's size, once the window has taken it.
    std::string geometry(const std::string& expected) {
        std::string size;
        for (int i = 0; i < 40; ++i) {
            app->loopTurn();
            std::smatch m;
            const std::string out = xdotool({"getwindowgeometry", std::to_string(app->window)});
            if (std::regex_search(out, m, std::regex("Geometry: (\\d+x\\d+)"))) size = m[1].str();
            if (size == expected && app->windowWidth == std::stoi(expected)) break;
        }
        return size;
    }
};

TEST_F(PanelDisplayOnXvfb, ArrowsResizeTheWindowAndResetRestoresTheDefaults) {
    // The top dock's Settings button opens the panel.
    const ButtonRect& settings = app->layout().quickActions[6];
    ASSERT_EQ(settings.command, "$DISPLAYUI");
    ASSERT_FALSE(settings.rect.empty());
    ASSERT_TRUE(clickUntil(settings.rect, "Display & UI")) << app->statusText;
    ASSERT_TRUE(app->panelsState.displayPanelOpen);
    // The stored size is the screen's 1920 x 1080: "<" gives 1600 x 900, again 1280 x 720, ">" back up.
    const std::string done = "Custom window size set (limited by monitor); native CAD scale preserved";
    ASSERT_TRUE(clickUntil(app->layout().displaySmallButtons[0], done)) << app->statusText;
    EXPECT_EQ(geometry("1600x900"), "1600x900");
    app->statusText.clear();
    ASSERT_TRUE(clickUntil(app->layout().displaySmallButtons[0], done));
    EXPECT_EQ(geometry("1280x720"), "1280x720");
    app->statusText.clear();
    // The box is centred in the new window: its arrows moved with it.
    ASSERT_TRUE(clickUntil(app->layout().displaySmallButtons[1], done));
    EXPECT_EQ(geometry("1600x900"), "1600x900");
    EXPECT_FALSE(app->paintState.displaySettings.autoDetect);
    EXPECT_EQ(app->layout().displayPanel.x, (1600 - app->layout().displayPanel.width) / 2);

    ASSERT_TRUE(clickUntil(app->layout().displayBottomButtons[1],
                           "Display & UI reset (native logical resolution / 2x drafting strokes)"));
    ov::ui_common::DisplayUiSettings saved;
    ASSERT_TRUE(ov::linux_ui::loadUiSettings(saved));
    EXPECT_TRUE(saved.autoDetect);
    EXPECT_EQ(std::make_pair(saved.resolutionWidth, saved.resolutionHeight), std::make_pair(1920, 1080));
    // The panel reads it back: the screen's size, auto-detected.
    const Rect box = app->layout().displayPanel;
    const std::filesystem::path png = config.path() / "panel.png";
    runTool({"import", "-window", std::to_string(app->window), "-crop",
             std::to_string(box.width) + "x" + std::to_string(scaled(80, app->paintState.metrics.scale)) + "+" +
                 std::to_string(box.x) + "+" + std::to_string(box.y + scaled(85, app->paintState.metrics.scale)),
             "-resize", "300%", png.string()},
            environment());
    const std::string text = squeezed(runTool({"tesseract", png.string(), "-", "--psm", "6"}, environment()));
    EXPECT_NE(text.find("1920x1080(Auto/native)"), std::string::npos) << text;
}

}  // namespace
}  // namespace ov::app_test
