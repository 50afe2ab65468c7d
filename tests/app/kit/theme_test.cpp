// Themes: the palettes and their names, the spring that carries one palette to the next (its closed-form
// step against a fine numeric integration, its one-second stall bound), the window's animated switch seen
// in pixels, the stored theme, the bevel colours, the realtime wash and the HSV conversions against Python.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <sstream>
#include <thread>

#include "app/kit/theme.h"
#include "app_fixture.h"
#include "core/compute/solar_context.h"
#include "test_support/child_process.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ov::app_test {
namespace {

using ui_common::LogDampedThemeSpring;
using ui_common::ThemeMode;

// The server answers with 16 bits a channel; the high byte of each is kept, so a red of 0xF6F6
// becomes 0xF6. Going through the colormap makes the result independent of how the visual packs
// its pixels.
std::uint32_t rgbOf(App& app, unsigned long pixel) {
    XColor colour;
    colour.pixel = pixel;
    XQueryColor(app.display, app.colormap, &colour);
    return (static_cast<std::uint32_t>(colour.red >> 8) << 16) | (static_cast<std::uint32_t>(colour.green >> 8) << 8) |
           (colour.blue >> 8);
}

// Reads the back buffer, not the window, so what is checked is what was painted there and not what
// the server currently shows. The failure value has bits above the 24 of a colour, so it can equal
// no expected colour.
std::uint32_t pixelAt(App& app, int x, int y) {
    XImage* image = XGetImage(app.display, app.paintState.backBuffer, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return rgbOf(app, pixel);
}

TEST(ThemeNames, ExactUpperCaseNamesOnly) {
    struct Case {
        const char* name;
        ThemeMode mode;
    };
    // LILAC is a second name for lavender. Names are neither trimmed nor case-folded here: "DARK "
    // with its trailing space falls back to light like any unknown word.
    for (const Case& c :
         {Case{"DARK", ThemeMode::Dark}, Case{"LAVENDER", ThemeMode::Lavender}, Case{"LILAC", ThemeMode::Lavender},
          Case{"CORAL", ThemeMode::Coral}, Case{"LIGHT", ThemeMode::Light}, Case{"Dark", ThemeMode::Light},
          Case{"dark", ThemeMode::Light}, Case{"", ThemeMode::Light}, Case{"DARK ", ThemeMode::Light}})
        EXPECT_EQ(ui_common::themeFromName(c.name), c.mode) << c.name;
    // The picker order cycles light, lavender, coral, dark; anything else goes to light.
    ThemeMode m = ThemeMode::Light;
    std::string seen;
    // Four steps from light visit each theme once and end on light again.
    for (int i = 0; i < 4; ++i) {
        m = ui_common::nextThemeInPickerOrder(m);
        seen += std::string(ui_common::themeName(m)) + " ";
    }
    EXPECT_EQ(seen, "LAVENDER CORAL DARK LIGHT ");
    EXPECT_EQ(ui_common::nextThemeInPickerOrder(static_cast<ThemeMode>(7)), ThemeMode::Light);
    EXPECT_EQ(ui_common::themeName(static_cast<ThemeMode>(9)), "LIGHT");
    EXPECT_EQ(ui_common::themeLabel(ThemeMode::Dark), "Charcoal");
}

TEST(ThemeColours, BevelMixesAndPaletteRoles) {
    EXPECT_EQ(ui_common::mixTowardGrey(0xFBF9F4, 255, 0.6), 0xFDFDFBu);
    EXPECT_EQ(ui_common::mixTowardGrey(0xD8D4CA, 41, 0.2), 0xB5B2AAu);
    EXPECT_EQ(ui_common::mixTowardGrey(0x000000, 255, 1.0), 0xFFFFFFu);
    EXPECT_EQ(ui_common::mixTowardGrey(0x808080, 0, 2.0), 0x000000u);  // clamped
    EXPECT_EQ(ui_common::kDarkPalette[10], 0x808784u);
    EXPECT_EQ(ui_common::kCoralPalette[13], 0xE1CAC0u);
}

// x'' = -2ωx' - ω²x integrated with RK4 in steps of 10 µs.
void integrate(double& x, double& v, double omega, double seconds) {
    // The count is rounded to a whole number and the step then derived from it, so the steps add
    // up to exactly the time asked for: 0.016 s takes 1600 steps.
    const int steps = static_cast<int>(std::lround(seconds / 1e-5));
    const double h = seconds / steps;
    auto acc = [omega](double px, double pv) { return -2.0 * omega * pv - omega * omega * px; };
    for (int i = 0; i < steps; ++i) {
        // The slope of x is v and the slope of v is the acceleration, so each stage advances both
        // together. x and v change only after all four stages, since each stage starts from the
        // old values.
        const double k1x = v, k1v = acc(x, v);
        const double k2x = v + 0.5 * h * k1v, k2v = acc(x + 0.5 * h * k1x, v + 0.5 * h * k1v);
        const double k3x = v + 0.5 * h * k2v, k3v = acc(x + 0.5 * h * k2x, v + 0.5 * h * k2v);
        const double k4x = v + h * k3v, k4v = acc(x + h * k3x, v + h * k3v);
        x += h / 6.0 * (k1x + 2 * k2x + 2 * k3x + k4x);
        v += h / 6.0 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
}

TEST(ThemeSpring, ClosedFormStepMatchesAFineIntegration) {
    for (const double dt : {0.001, 0.016, 0.05, 0.3, 1.0}) {
        // The three starts are a displacement at rest, one already moving towards the target, and
        // a spring on its target but in motion, which has to leave it and come back.
        for (const auto& [x0, v0] : {std::pair{1.0, 0.0}, std::pair{-0.4, 3.0}, std::pair{0.0, -10.0}}) {
            double x = x0, v = v0;
            ui_common::criticallyDampedStep(x, v, 27.0, dt);
            double rx = x0, rv = v0;
            integrate(rx, rv, 27.0, dt);
            EXPECT_NEAR(x, rx, 1e-9) << dt;
            EXPECT_NEAR(v, rv, 1e-7) << dt;
        }
    }
}

TEST(ThemeSpring, StepsOfAnyLengthComposeAndSettleExactly) {
    // A fresh spring rests on the light palette. The two take the same target, one in a single
    // step and one in eight, to show that the frame rate does not change the path.
    LogDampedThemeSpring one, many;
    one.retarget(ThemeMode::Dark);
    many.retarget(ThemeMode::Dark);
    // Slots 8 to 11 switch at once; the animated ones have not moved yet.
    EXPECT_EQ(one.value()[10], 0x808784u);
    EXPECT_EQ(one.value()[0], 0xF6F3EBu);
    one.advance(0.08);
    // Eight steps of 0.01 s equal the single 0.08 s up to rounding, because the closed form is
    // exact for any step length. A step-by-step approximation would miss these tolerances.
    for (int i = 0; i < 8; ++i) many.advance(0.01);
    for (std::size_t c = 0; c < one.current.size(); ++c) {
        EXPECT_NEAR(one.current[c], many.current[c], 1e-12);
        EXPECT_NEAR(one.velocity[c], many.velocity[c], 1e-10);
    }
    // The lowest byte has left light's 0xEB and not yet reached dark's 0x45, so the spring is
    // truly under way when it is copied below.
    const std::uint32_t mid = one.value()[0];
    EXPECT_LT(mid & 0xFF, 0xEBu);
    EXPECT_GT(mid & 0xFF, 0x45u);
    // A stall counts as one second at most; the spring settles exactly on the palette.
    LogDampedThemeSpring stalled = one, second = one;
    stalled.advance(3.0);
    second.advance(1.0);
    // Exact equality is right here: with the step capped, both copies do the same arithmetic from
    // the same state.
    EXPECT_EQ(stalled.current, second.current);
    int steps = 0;
    while (one.moving && steps < 1000) one.advance(0.016), ++steps;
    EXPECT_FALSE(one.moving);
    // The motion decays exponentially and would by itself only come ever closer, so equality needs
    // the spring to snap to its target once it is near enough. The limit of 60 steps of 0.016 s is
    // 0.96 s.
    EXPECT_EQ(one.value(), ui_common::kDarkPalette);
    EXPECT_LT(steps, 60);
    // Not finite: no motion.
    LogDampedThemeSpring frozen;
    // The new target sets the spring moving, so the unchanged colours below are due to the NaN
    // step and not to a spring at rest.
    frozen.retarget(ThemeMode::Coral);
    const auto before = frozen.current;
    frozen.advance(std::nan(""));
    EXPECT_EQ(frozen.current, before);
}

TEST(ThemeSpring, ASecondChangeContinuesFromTheColoursOnScreen) {
    LogDampedThemeSpring spring;
    spring.retarget(ThemeMode::Dark);
    spring.advance(0.05);
    const ui_common::Palette shown = spring.value();
    const auto velocity = spring.velocity;
    spring.retarget(ThemeMode::Coral);
    // Only the target changes for an animated slot: colour and velocity carry over, so there is no
    // jump or kink on screen. Slot 10 is one of those that switch at once and shows coral
    // immediately.
    EXPECT_EQ(spring.value()[0], shown[0]);
    EXPECT_EQ(spring.velocity, velocity);
    EXPECT_EQ(spring.value()[10], ui_common::kCoralPalette[10]);
    EXPECT_TRUE(spring.moving);
    // Retargeting onto where it rests is no motion.
    LogDampedThemeSpring still;
    still.retarget(ThemeMode::Light);
    EXPECT_FALSE(still.moving);
}

TEST(RealtimeWash, SmoothstepOfTheSunsAltitude) {
    struct Case {
        double altitude, wash;
    };
    // The wash depends on the altitude's size, not its sign, and fades to nothing at 12 degrees.
    // At 3 degrees t = 1 - 3/12 = 0.75, and 3t² - 2t³ = 1.6875 - 0.84375 = 0.84375. NaN counts as
    // no wash.
    for (const Case& c : {Case{0, 1.0}, Case{6, 0.5}, Case{-6, 0.5}, Case{12, 0.0}, Case{-12, 0.0}, Case{40, 0.0},
                          Case{3, 0.84375}, Case{std::nan(""), 0.0}})
        EXPECT_DOUBLE_EQ(ui_common::realtimeWashFromAltitude(c.altitude), c.wash) << c.altitude;
}

TEST(Hsv, FixedExamples) {
    // The two weaker channels are 255 * (1 - 0.78) = 56.1, rounded to 56 = 0x38.
    EXPECT_EQ(ui_common::hsvToRgb(0, 0.78, 1), 0xFF3838u);
    const ui_common::Hsv red = ui_common::rgbToHsv(0xFF0000);
    EXPECT_EQ(red.hue, 0.0);
    EXPECT_EQ(red.saturation, 1.0);
    EXPECT_EQ(red.value, 1.0);
    EXPECT_EQ(ui_common::hsvToRgb(-120, 1, 1), 0x0000FFu);  // hue modulo 360, made non-negative
    EXPECT_EQ(ui_common::hsvToRgb(720, 2, -1), 0x000000u);  // saturation and value clamped
    EXPECT_EQ(ui_common::hsvToRgb(60, 1, 1), 0xFFFF00u);
}

// Python's colorsys over a grid: hue, saturation and value of RGB colours, and RGB components of HSV triples.
TEST(Hsv, AgreesWithPythonColorsysOverAGrid) {
    // repr prints enough digits for a double to be read back unchanged, so the tight tolerances
    // below measure the conversion and not the printing. Hue is scaled to degrees and the
    // components to 255 to match this side.
    const char* script = R"(
import colorsys
for r in range(0, 256, 17):
    for g in range(0, 256, 17):
        for b in range(0, 256, 51):
            h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
            print('H', r, g, b, repr(h * 360), repr(s), repr(v))
for hi in range(0, 361, 15):
    for si in range(0, 11):
        for vi in range(0, 11, 2):
            r, g, b = colorsys.hsv_to_rgb((hi % 360) / 360, si / 10, vi / 10)
            print('R', hi, si, vi, repr(r * 255), repr(g * 255), repr(b * 255))
)";
    int status = -1;
    const std::string out = ov::testing::runTool({"/usr/bin/python3", "-c", script}, {}, &status);
    ASSERT_EQ(status, 0);
    std::istringstream in(out);
    std::string kind;
    int hsvRows = 0, rgbRows = 0;
    while (in >> kind) {
        if (kind == "H") {
            int r, g, b;
            double h, s, v;
            in >> r >> g >> b >> h >> s >> v;
            const ui_common::Hsv ours = ui_common::rgbToHsv(static_cast<std::uint32_t>(r << 16 | g << 8 | b));
            EXPECT_NEAR(ours.hue, h, 1e-9) << r << "," << g << "," << b;
            EXPECT_NEAR(ours.saturation, s, 1e-12);
            EXPECT_NEAR(ours.value, v, 1e-12);
            ++hsvRows;
        } else {
            int hi, si, vi;
            double r, g, b;
            in >> hi >> si >> vi >> r >> g >> b;
            const std::uint32_t ours = ui_common::hsvToRgb(hi, si / 10.0, vi / 10.0);
            // Python's floats rounded half away from zero; a component a hair from .5 may go either way.
            for (const auto& [channel, want] :
                 {std::pair{(ours >> 16) & 0xFF, r}, std::pair{(ours >> 8) & 0xFF, g}, std::pair{ours & 0xFF, b}})
                EXPECT_NEAR(static_cast<double>(channel), want, 0.5 + 1e-6) << hi << " " << si << " " << vi;
            ++rgbRows;
        }
    }
    // The reading loop ends quietly at the first word it cannot get, so the row counts prove that
    // the whole grid was compared: 16 steps of 17 for red and green and 6 of 51 for blue, then 25
    // hues, 11 saturations and 6 values.
    EXPECT_EQ(hsvRows, 16 * 16 * 6);
    EXPECT_EQ(rgbRows, 25 * 11 * 6);
}

// ---- The window.

using Themes = AppOnXvfb;

std::filesystem::path stateFile(const ov::testing::TempDir& config, const char* name) {
    return config.path() / "orvaline" / name;
}

TEST_F(Themes, StartsLightWithTheBevelColoursOfItsPalette) {
    EXPECT_EQ(app->paintState.themeMode, ThemeMode::Light);
    EXPECT_EQ(app->paintState.palette, ui_common::kLightPalette);
    // These are the two results of the bevel mixes tested above, now read back from pixels
    // allocated on the server.
    EXPECT_EQ(rgbOf(*app, app->paintState.bevelLightPixel), 0xFDFDFBu);
    EXPECT_EQ(rgbOf(*app, app->paintState.bevelDarkPixel), 0xB5B2AAu);
    EXPECT_EQ(rgbOf(*app, app->paintState.windowPixel), 0xF6F3EBu);
    EXPECT_FALSE(app->paintState.darkTheme);
    // The border colour shows only once a painter allocated it; until then the muted text colour stands in.
    EXPECT_EQ(app->painter.borderColor(), app->paintState.mutedPixel);
    const unsigned long border = app->painter.rgbPixel(0xD8D4CA);
    EXPECT_EQ(app->painter.borderColor(), border);
}

TEST_F(Themes, ASwitchAnimatesTheWindowColoursFrameByFrameAndIsStored) {
    const Rect c = app->layout().canvas;
    const int mx = 2, my = c.y + 10;  // the left margin shows the window colour
    ASSERT_EQ(pixelAt(*app, mx, my), 0xF6F3EBu);
    app->painter.setTheme(ThemeMode::Dark);
    EXPECT_TRUE(app->paintState.themeTransitionActive);
    EXPECT_TRUE(app->paintState.darkTheme);
    EXPECT_EQ(app->statusText, "Theme: Charcoal (UI only)");
    // The choice is stored as soon as the switch begins, not when the animation ends.
    EXPECT_EQ(ov::testing::readWhole(stateFile(config, "theme.txt")), "DARK\n");
    std::vector<std::uint32_t> seen;
    // Frames 16 ms apart on the spring's clock, however slowly this machine paints them.
    for (int frame = 0; frame < 200 && app->paintState.themeTransitionActive; ++frame) {
        // Moving the last tick back makes the next update see about 16 ms however long the
        // previous draw took, so the number of frames does not hang on the machine's speed.
        app->paintState.themeLastTick = std::chrono::steady_clock::now() - std::chrono::milliseconds(16);
        app->painter.updateThemeTransition();
        app->draw(true);
        seen.push_back(pixelAt(*app, mx, my));
    }
    EXPECT_FALSE(app->paintState.themeTransitionActive);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.back(), 0x454545u);
    int intermediate = 0;
    // Red falls from 0xF6 in light to 0x45 in dark, so it must stay between the two and never rise
    // from one frame to the next.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const std::uint32_t red = seen[i] >> 16;
        EXPECT_LE(red, 0xF6u);
        EXPECT_GE(red, 0x45u);
        if (i > 0) {
            EXPECT_LE(red, seen[i - 1] >> 16) << "frame " << i;  // critically damped: no overshoot
        }
        if (seen[i] != 0xF6F3EBu && seen[i] != 0x454545u) ++intermediate;
    }
    // A switch that jumped straight to the end would pass the range checks above; requiring
    // colours that belong to neither palette shows it was animated.
    EXPECT_GE(intermediate, 3);
    // The end of the transition repainted the scene in the new colours (the canvas shadow is the control colour).
    EXPECT_EQ(pixelAt(*app, c.x + 20, c.bottom() + 1), 0x3D3D3Du);
    EXPECT_EQ(app->paintState.palette, ui_common::kDarkPalette);
}

TEST_F(Themes, TheEventLoopCarriesATransitionToItsEndAndRefreshesTheWash) {
    app->painter.setTheme(ThemeMode::Coral);
    ASSERT_TRUE(app->paintState.themeTransitionActive);
    // Here the real clock drives the spring, so the number of turns varies; the bound keeps a
    // transition that never ends from hanging the test.
    for (int turn = 0; turn < 400 && app->paintState.themeTransitionActive; ++turn) app->loopTurn();
    EXPECT_FALSE(app->paintState.themeTransitionActive);
    EXPECT_EQ(app->paintState.palette, ui_common::kCoralPalette);
    EXPECT_EQ(pixelAt(*app, 2, app->layout().canvas.y + 10), 0xFCECE4u);
    // A due realtime refresh recomputes the wash and sets the next one a minute ahead.
    app->paintState.realtimeThemeEnabled = true;
    // Cleared so that finding it set after the turn shows the refresh ran.
    app->paintState.realtimeThemeActive = false;
    app->paintState.realtimeThemeDeadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    app->loopTurn();
    EXPECT_TRUE(app->paintState.realtimeThemeActive);
    // Five seconds less than the minute, to allow for a slow turn.
    EXPECT_GT(app->paintState.realtimeThemeDeadline - std::chrono::steady_clock::now(), std::chrono::seconds(55));
}

TEST_F(Themes, ReducedMotionSnapsInTheSameFrame) {
    app->reducedMotion = true;
    app->painter.setTheme(ThemeMode::Coral);
    EXPECT_FALSE(app->paintState.themeTransitionActive);
    EXPECT_EQ(app->paintState.palette, ui_common::kCoralPalette);
    // Nothing is drawn by the test itself, so setTheme has to have repainted the back buffer
    // before it returned.
    EXPECT_EQ(pixelAt(*app, 2, app->layout().canvas.y + 10), 0xFCECE4u);
    EXPECT_EQ(ov::testing::readWhole(stateFile(config, "theme.txt")), "CORAL\n");
}

TEST_F(Themes, OneStepAfterAThreeSecondStallMovesOneSecond) {
    app->painter.setTheme(ThemeMode::Lavender);
    ASSERT_TRUE(app->paintState.themeTransitionActive);
    // The copy is taken before any further update, so it starts from the same state as the
    // window's spring.
    LogDampedThemeSpring expected = app->paintState.themeSpring;
    expected.advance(1.0);
    // The time the test itself takes comes on top of the three seconds, yet the results can be
    // compared exactly because everything over one second is cut off.
    app->paintState.themeLastTick -= std::chrono::seconds(3);
    app->painter.updateThemeTransition();
    EXPECT_EQ(app->paintState.themeSpring.current, expected.current);
    EXPECT_EQ(app->paintState.themeSpring.velocity, expected.velocity);
}

TEST_F(Themes, ChoosingTheCurrentThemeOnlyAdvancesARunningTransition) {
    app->painter.setTheme(ThemeMode::Dark);
    const std::filesystem::path stored = stateFile(config, "theme.txt");
    // With the file gone and the status replaced, a second save or a second message would show.
    std::filesystem::remove(stored);
    app->statusText = "unchanged";
    const auto before = app->paintState.themeSpring.current;
    // The spring moves by the time since its last tick, so some time has to pass for the change to
    // be visible.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    app->painter.setTheme(ThemeMode::Dark);
    EXPECT_NE(app->paintState.themeSpring.current, before);
    EXPECT_EQ(app->statusText, "unchanged");
    EXPECT_FALSE(std::filesystem::exists(stored));
}

TEST_F(Themes, ThemeWordsCycleAndSelect) {
    for (const char* status : {"Theme: Lavender (UI only)", "Theme: Coral (UI only)", "Theme: Charcoal (UI only)",
                               "Theme: Offwhite (UI only)"}) {
        submit("THEME");
        EXPECT_EQ(app->statusText, status);
    }
    EXPECT_EQ(app->paintState.themeMode, ThemeMode::Light);
    // themeFromName on its own would turn a lower-case name into light, so the command has to
    // accept the word in either case.
    submit("theme lilac");
    EXPECT_EQ(app->paintState.themeMode, ThemeMode::Lavender);
    submit("DARKMODE");
    EXPECT_EQ(app->paintState.themeMode, ThemeMode::Dark);
    submit("MODE");
    EXPECT_EQ(app->paintState.themeMode, ThemeMode::Light);
    submit("LIGHTMODE");  // already light: nothing to report
    // The text is still the one MODE left behind.
    EXPECT_EQ(app->statusText, "Theme: Offwhite (UI only)");
    EXPECT_EQ(app->commandLineState.commandText, "");
    EXPECT_EQ(ov::testing::readWhole(stateFile(config, "theme.txt")), "LIGHT\n");
}

TEST_F(Themes, RealtimeWordSwitchesTheWashFromTheSunAtTheSite) {
    // Taken before the word is submitted, so it is a lower bound for the moment the deadline was
    // set; the clock read after it gives the upper bound.
    const auto submitted = std::chrono::steady_clock::now();
    submit("REALTIME ON");
    EXPECT_TRUE(app->paintState.realtimeThemeEnabled);
    EXPECT_TRUE(app->paintState.realtimeThemeActive);
    EXPECT_EQ(ov::testing::readWhole(stateFile(config, "realtime_theme.txt")), "1\n");
    char elevation[64];
    std::snprintf(elevation, sizeof elevation, "%.1f", app->paintState.realtimeSunAltitude);
    EXPECT_EQ(app->statusText,
              std::string("REALTIME ON | solar elevation ") + elevation + " deg | lavender/coral twilight chrome");
    EXPECT_DOUBLE_EQ(app->paintState.realtimeWash,
                     ui_common::realtimeWashFromAltitude(app->paintState.realtimeSunAltitude));
    // The altitude is the sun's at the drawing's site now, by the reference solar model.
    const compute::SolarContext& site = app->runtime.sunContext;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm counts years from 1900 and months from 0, so both are shifted to calendar values.
    const compute::CivilTime t{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                               utc.tm_min,         utc.tm_sec,     0.0};
    const compute::SolarComputeResult sun = compute::solarReference(
        {compute::SolarContext::daysSinceJ2000Utc(t), site.latitude, site.longitude, site.northOffset});
    // The sun's altitude changes by at most about a quarter of a degree a minute, so half a degree
    // covers the time between the two readings.
    EXPECT_NEAR(app->paintState.realtimeSunAltitude, sun.elevation, 0.5);
    // The next refresh is a minute after the word, however long the word itself took.
    EXPECT_GE(app->paintState.realtimeThemeDeadline - submitted, std::chrono::seconds(60));
    EXPECT_LE(app->paintState.realtimeThemeDeadline - std::chrono::steady_clock::now(), std::chrono::seconds(60));

    // An unknown argument, like a surplus one below, answers with the usage and leaves the setting
    // as it was.
    submit("REALTIME MAYBE");
    EXPECT_EQ(app->statusText, "REALTIME [ON|OFF]");
    EXPECT_TRUE(app->paintState.realtimeThemeEnabled);
    submit("REALTIME ON OFF");
    EXPECT_EQ(app->statusText, "REALTIME [ON|OFF]");
    submit("realtime");  // no argument toggles
    EXPECT_FALSE(app->paintState.realtimeThemeEnabled);
    // Switching off clears the wash and the altitude too, which is why the message reports 0.0
    // degrees.
    EXPECT_EQ(app->paintState.realtimeWash, 0.0);
    EXPECT_EQ(app->statusText, "REALTIME OFF | solar elevation 0.0 deg | lavender/coral twilight chrome");
    EXPECT_EQ(ov::testing::readWhole(stateFile(config, "realtime_theme.txt")), "0\n");
}

TEST_F(Themes, AFailedSaveIsNamedAndTheSettingStands) {
    // The state folder is a file: nothing can be written there.
    std::filesystem::remove_all(config.path() / "orvaline");
    // A plain file under the folder's name makes each save below fail, whatever rights the test
    // runs with.
    config.file("orvaline", "not a folder");
    submit("REALTIME 1");
    EXPECT_TRUE(app->paintState.realtimeThemeEnabled);
    EXPECT_NE(app->statusText.find(" | settings not saved"), std::string::npos) << app->statusText;
    app->painter.setTheme(ThemeMode::Coral);  // a failed theme save is not reported
    EXPECT_EQ(app->statusText, "Theme: Coral (UI only)");
}

// A stored theme and realtime flag are restored at start-up.
TEST(ThemeStartup, TheStoredThemeAndRealtimeFlagComeBack) {
    ov::testing::XvfbServer server;
    ov::testing::TempDir config{"orv-theme-config"};
    // The display and the configuration folder have to be set before the application starts, since
    // it looks for both then.
    useOwnEnvironment(server.name(), config.path());
    config.file("orvaline/theme.txt", "lilac\n");
    config.file("orvaline/realtime_theme.txt", "1\n");
    App app;
    ASSERT_EQ(app.startUp(std::nullopt), 0);
    EXPECT_EQ(app.paintState.themeMode, ThemeMode::Lavender);
    // The stored theme is in place at once, without an animation from light, so the first pixels
    // already have its colours.
    EXPECT_FALSE(app.paintState.themeTransitionActive);
    EXPECT_EQ(app.paintState.palette, ui_common::kLavenderPalette);
    EXPECT_EQ(pixelAt(app, 2, app.layout().canvas.y + 10), 0xEEEAF6u);
    EXPECT_TRUE(app.paintState.realtimeThemeActive);
    EXPECT_DOUBLE_EQ(app.paintState.realtimeWash,
                     ui_common::realtimeWashFromAltitude(app.paintState.realtimeSunAltitude));
    // Closes the application while its display server is still running; the server object is
    // destroyed only at the end of the test.
    app.shutDown();
}

}  // namespace
}  // namespace ov::app_test
