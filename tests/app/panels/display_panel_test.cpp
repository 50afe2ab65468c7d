// The Display & UI panel in process: what it paints over the window, and every control's press: the window
// size presets, the ruler unit, the sliders and their drag, the SHX scan and import, auto-detect, reset,
// the realtime theme, the theme swatches and close; a short window's hint row takes no press.

#include <gtest/gtest.h>

#include "app/canvas/ruler_units.h"
#include "app/kit/theme.h"
#include "app/kit/ui_settings.h"
#include "app/panels/display_panel.h"
#include "app_fixture.h"
#include "pixel_probe.h"
#include "test_support/env_override.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

namespace ui = ov::ui_common;

TEST(PanelDisplayPresets, StepFromTheStoredSizeOrFrom1600By900) {
    struct Case {
        int width, height, direction, toWidth, toHeight;
    } cases[] = {
        {1920, 1080, 1, 2560, 1440}, {1920, 1080, -1, 1600, 900}, {3840, 2160, 1, 1280, 720},
        {1280, 720, -1, 3840, 2160}, {1000, 700, 1, 1920, 1080},  {1000, 700, -1, 1280, 720},
        {0, 0, 1, 1920, 1080},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::steppedResolutionPreset(c.width, c.height, c.direction), std::make_pair(c.toWidth, c.toHeight))
            << c.width << "x" << c.height << " " << c.direction;
}

class PanelDisplay : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        app->commands.invoke("$DISPLAYUI");
        ASSERT_TRUE(app->panelsState.displayPanelOpen);
    }
    void clickAt(int x, int y, unsigned state = 0) {
        button(ButtonPress, Button1, x, y, state);
        button(ButtonRelease, Button1, x, y, state);
    }
    void click(const Rect& r, unsigned state = 0) { clickAt(r.x + r.width / 2, r.y + r.height / 2, state); }
    ui::DisplayUiSettings saved() {
        ui::DisplayUiSettings s;
        s.uiSize = -1.0f;  // the file must set it
        EXPECT_TRUE(ov::linux_ui::loadUiSettings(s));
        return s;
    }
    const WindowLayout& L() { return app->layout(); }
};

TEST_F(PanelDisplay, PaintsOverTheWholeWindow) {
    app->draw(true);
    const Rect box = L().displayPanel;
    const std::uint32_t pressed = rgbOf(*app, app->paintState.controlPixel);
    // The window around the box is flat pressed colour, the chrome under it gone; the box is the panel colour.
    EXPECT_EQ(probe(*app, 3, 3), pressed);
    EXPECT_EQ(probe(*app, app->layout().rightPanel.x + 40, app->layout().rightPanel.y + 40), pressed);
    EXPECT_EQ(probe(*app, box.x + box.width / 2, box.y + 12), rgbOf(*app, app->paintState.panelPixel));
    // Four swatches along the row 124 above the bottom, each filled in its theme's panel colour.
    const auto& swatches = app->panelsState.themeSwatches;
    const int width = (box.width - 48 - 21) / 4;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(swatches[i], (Rect{box.x + 24 + static_cast<int>(i) * (width + 7), box.bottom() - 124, width, 32}));
        const ui::Palette& palette = ui::paletteOf(static_cast<ui::ThemeMode>(ui::kThemePickerOrder[i]));
        EXPECT_EQ(probe(*app, swatches[i].x + 5, swatches[i].y + swatches[i].height / 2), palette[1]) << i;
    }
    // A swatch switches the theme; the charcoal one is last.
    click(swatches[3]);
    EXPECT_EQ(app->paintState.themeMode, ui::ThemeMode::Dark);
    click(swatches[1]);
    EXPECT_EQ(app->paintState.themeMode, ui::ThemeMode::Lavender);
}

TEST_F(PanelDisplay, ResolutionArrowsStoreAPresetAndResizeTheWindow) {
    // Auto-detect stored the screen's 1920 x 1080 at start-up; a size that is no preset counts as 1600 x 900.
    ASSERT_EQ(app->paintState.displaySettings.resolutionWidth, 1920);
    app->paintState.displaySettings.resolutionWidth = 1000;
    app->paintState.displaySettings.resolutionHeight = 700;
    click(L().displaySmallButtons[1]);
    EXPECT_EQ(app->statusText, "Custom window size set (limited by monitor); native CAD scale preserved");
    ui::DisplayUiSettings s = saved();
    EXPECT_EQ(std::make_pair(s.resolutionWidth, s.resolutionHeight), std::make_pair(1920, 1080));
    EXPECT_FALSE(s.autoDetect);
    click(L().displaySmallButtons[0]);
    click(L().displaySmallButtons[0]);
    s = saved();
    EXPECT_EQ(std::make_pair(s.resolutionWidth, s.resolutionHeight), std::make_pair(1280, 720));
    XSync(app->display, False);
    XWindowAttributes a;
    XGetWindowAttributes(app->display, app->window, &a);
    EXPECT_EQ(std::make_pair(a.width, a.height), std::make_pair(1280, 720));
    // Beyond the screen the window stops at the screen's size while the preset is stored.
    click(L().displaySmallButtons[0]);  // wraps to 3840 x 2160
    EXPECT_EQ(saved().resolutionWidth, 3840);
    XSync(app->display, False);
    XGetWindowAttributes(app->display, app->window, &a);
    EXPECT_EQ(std::make_pair(a.width, a.height), std::make_pair(1920, 1080));
}

TEST_F(PanelDisplay, RulerUnitSlidersAndTheirDrag) {
    using ui::RulerUnit;
    app->canvas.selectRulerUnit(RulerUnit::Cm);
    click(L().displayField);
    EXPECT_EQ(app->canvasState.rulerUnit, RulerUnit::In);
    click(L().displayField);
    EXPECT_EQ(app->canvasState.rulerUnit, RulerUnit::Mm);
    click(L().displayField, ShiftMask);
    EXPECT_EQ(app->canvasState.rulerUnit, RulerUnit::Cm);

    // A press on a slider sets it from the pointer; motion drags it until the release.
    const Rect font = L().displaySliders[1];
    button(ButtonPress, Button1, font.right(), font.y + font.height / 2);
    EXPECT_FLOAT_EQ(app->paintState.displaySettings.fontSize, 1.6f);
    EXPECT_EQ(app->panelsState.displaySliderDrag, 2);
    app->lastPointerX = L().displaySliders[1].x;
    app->input.onMotion();
    EXPECT_FLOAT_EQ(app->paintState.displaySettings.fontSize, 0.75f);
    button(ButtonRelease, Button1, L().displaySliders[1].x, font.y);
    EXPECT_EQ(app->panelsState.displaySliderDrag, 0);
    app->lastPointerX = L().displaySliders[1].right();
    app->input.onMotion();
    EXPECT_FLOAT_EQ(app->paintState.displaySettings.fontSize, 0.75f);
    EXPECT_FLOAT_EQ(saved().fontSize, 0.75f);
    // The fifth slider sets the UI spacing.
    const Rect spacing = L().displaySliders[4];
    clickAt(spacing.x, spacing.y + spacing.height / 2);
    EXPECT_FLOAT_EQ(app->paintState.displaySettings.uiSpacing, 0.65f);
}

TEST_F(PanelDisplay, AShortWindowShowsTheHintRowWhichTakesNoPress) {
    // 600 high: short, and the hint row clear of the SHX buttons.
    app->windowHeight = 660;
    app->rebuildLayout();
    app->draw(true);
    ASSERT_FALSE(L().displayPanelTall);
    const Rect third = L().displaySliders[2];
    const Rect hint{third.x, third.y + 58, third.width, third.height};
    const Snapshot s = grab(*app, hint);
    EXPECT_NE(std::find(s.rgb.begin(), s.rgb.end(), 0x6C7471u), s.rgb.end());  // the words in dim grey
    const ui::DisplayUiSettings before = app->paintState.displaySettings;
    const std::string status = app->statusText;
    clickAt(hint.x + hint.width / 2, hint.y + hint.height / 2);
    EXPECT_EQ(app->paintState.displaySettings.buttonScale, before.buttonScale);
    EXPECT_EQ(app->paintState.displaySettings.uiSpacing, before.uiSpacing);
    EXPECT_EQ(app->statusText, status);
    EXPECT_EQ(app->panelsState.displaySliderDrag, 0);
    EXPECT_TRUE(app->panelsState.displayPanelOpen);
}

TEST_F(PanelDisplay, ShxScanThenImport) {
    ov::testing::TempDir fonts{"orv-shx"};
    std::string shapes = "AutoCAD-86 shapes 1.0\n";
    shapes.resize(40, '\x1A');
    fonts.file("Fonts/simplex.shx", shapes);
    fonts.file("Fonts/broken.shx", "not a font at all, but long enough");
    ov::testing::EnvOverride home("HOME", fonts.path().string());
    ov::testing::EnvOverride root("ORVALINE_SHX_SCAN_ROOT", (fonts / "Fonts").string());
    ov::testing::EnvOverride data("XDG_DATA_HOME", (fonts / "data").string());

    click(L().displayButtons[1]);
    EXPECT_EQ(app->statusText, "Scan AutoCAD SHX first");
    EXPECT_FALSE(std::filesystem::exists(fonts / "data"));

    click(L().displayButtons[0]);
    EXPECT_EQ(app->statusText, "AutoCAD SHX scan: 1 found, 1 rejected; click IMPORT SHX to approve");
    // With candidates the import button is painted in the accent colour.
    const Rect import = L().displayButtons[1];
    EXPECT_EQ(probe(*app, import.x + 4, import.y + import.height / 2), rgbOf(*app, app->paintState.accentPixel));
    click(import);
    EXPECT_EQ(app->statusText.rfind("SHX: 1 imported, 0 reused, 0 rejected (", 0), 0u) << app->statusText;
    EXPECT_EQ(app->panelsState.shxStored, 1u);
    click(import);
    EXPECT_EQ(app->statusText.rfind("SHX: 0 imported, 1 reused, 0 rejected (", 0), 0u) << app->statusText;
    // A new scan forgets the stored count.
    click(L().displayButtons[0]);
    EXPECT_EQ(app->panelsState.shxStored, 0u);
    // A cache folder that cannot be made is a failure, not "0 imported".
    fonts.file("blocked", "a file where the cache folder would go");
    ov::testing::EnvOverride blocked("XDG_DATA_HOME", (fonts / "blocked").string());
    click(import);
    EXPECT_EQ(app->statusText, "SHX import failed: Cannot create font cache directory");
    EXPECT_EQ(app->panelsState.shxStored, 0u);
}

TEST_F(PanelDisplay, AutoDetectResetRealtimeAndClose) {
    app->screenWidth = 1920;
    app->screenHeight = 1080;
    ASSERT_TRUE(app->paintState.displaySettings.autoDetect);
    app->paintState.displaySettings.resolutionWidth = 0;
    click(L().displayBottomButtons[0]);  // off, with no size stored: the screen's
    ui::DisplayUiSettings s = saved();
    EXPECT_FALSE(s.autoDetect);
    EXPECT_EQ(std::make_pair(s.resolutionWidth, s.resolutionHeight), std::make_pair(1920, 1080));
    app->paintState.displaySettings.resolutionWidth = 1280;
    app->paintState.displaySettings.resolutionHeight = 720;
    click(L().displayBottomButtons[0]);  // on: the screen's size again
    s = saved();
    EXPECT_TRUE(s.autoDetect);
    EXPECT_EQ(s.resolutionWidth, 1920);

    app->paintState.displaySettings.uiSize = 1.4f;
    app->paintState.displaySettings.textTracking = 2.0f;
    app->paintState.displaySettings.autoDetect = false;
    app->rebuildLayout();
    click(L().displayBottomButtons[1]);
    EXPECT_EQ(app->statusText, "Display & UI reset (native logical resolution / 2x drafting strokes)");
    s = saved();
    EXPECT_EQ(s.uiSize, 1.0f);
    EXPECT_FLOAT_EQ(s.textTracking, 0.15f);
    EXPECT_TRUE(s.autoDetect);
    EXPECT_EQ(std::make_pair(s.resolutionWidth, s.resolutionHeight), std::make_pair(1920, 1080));
    EXPECT_FLOAT_EQ(app->paintState.displaySettings.uiSize, 1.0f);

    // A settings file that cannot be written is reported; the reset still applies for this run.
    std::filesystem::remove(config / "orvaline" / "ui_settings.ini");
    config.file("orvaline/ui_settings.ini/keep", "a folder in the file's place");
    app->paintState.displaySettings.uiSize = 1.4f;
    click(L().displayBottomButtons[1]);
    EXPECT_EQ(app->statusText.rfind("Display settings save failed: ", 0), 0u) << app->statusText;
    EXPECT_FLOAT_EQ(app->paintState.displaySettings.uiSize, 1.0f);
    std::filesystem::remove_all(config / "orvaline" / "ui_settings.ini");

    const bool realtime = app->paintState.realtimeThemeEnabled;
    ASSERT_FALSE(L().displayWideField.empty());
    click(L().displayWideField);
    EXPECT_NE(app->paintState.realtimeThemeEnabled, realtime);

    // A press on no control does nothing; CLOSE closes.
    const std::string status = app->statusText;
    clickAt(L().displayPanel.x + 10, L().displayPanel.y + 10);
    EXPECT_EQ(app->statusText, status);
    EXPECT_TRUE(app->panelsState.displayPanelOpen);
    click(L().displayBottomButtons[2]);
    EXPECT_FALSE(app->panelsState.displayPanelOpen);
}

TEST_F(PanelDisplay, OpeningClosesTheLayerPicker) {
    app->panelsState.displayPanelOpen = false;
    app->panelsState.layerPickerOpen = true;
    app->commands.invoke("$DISPLAYUI");
    EXPECT_FALSE(app->panelsState.layerPickerOpen);
    EXPECT_EQ(app->statusText, "Display & UI");
}

}  // namespace
}  // namespace ov::app_test
