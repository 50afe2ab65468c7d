// CAD text: the user's imported font files registered with fontconfig (depth, links and the entry budget in
// a scratch XDG_DATA_HOME), and text records painted with cairo at the view's scale.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app_fixture.h"
#include "core/geometry/entity.h"
#include "lisp/appload_folder.h"
#include "pixel_probe.h"

// X11 last: its macros must not reach the headers above.
#include <cairo.h>

#include "app/kit/scene_viewport_clip.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

const fs::path kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class CadText : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        fonts = ov::appload::userResourceRoot() / "fonts";
        fs::create_directories(fonts);
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        AppOnXvfb::TearDown();
    }
    fs::path font(const fs::path& rel) {
        fs::create_directories((fonts / rel).parent_path());
        fs::copy_file(kSystemFont, fonts / rel);
        return fonts / rel;
    }

    ov::testing::TempDir data{"orv-cad-fonts"};
    fs::path fonts;
};

TEST(CadFontFolder, FollowsXdgDataHomeThenHome) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string keep = savedData ? savedData : "";
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(ov::appload::userResourceRoot(), fs::path("/x/data/orvaline/appload"));
    ::setenv("XDG_DATA_HOME", "", 1);
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/h", 1);
    EXPECT_EQ(ov::appload::userResourceRoot(), fs::path(std::getenv("HOME")) / ".local/share/orvaline/appload");
    if (savedData)
        ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(CadText, RegistrationWalksThreeLevelsFollowsNoLinkAndNeverRepeats) {
    ASSERT_TRUE(fs::exists(kSystemFont));
    const fs::path top = font("Top.TTF");
    const fs::path deep = font("a/b/c/deep.otf");
    font("a/b/c/d/tooDeep.ttf");
    std::ofstream(fonts / "notes.txt") << "not a font";
    ov::testing::TempDir elsewhere{"orv-cad-fonts-elsewhere"};
    fs::copy_file(kSystemFont, elsewhere / "linked.ttf");
    fs::create_directory_symlink(elsewhere.path(), fonts / "linkedFolder");
    fs::create_symlink(elsewhere / "linked.ttf", fonts / "linkedFile.ttf");

    app->canvas.registerApprovedCadFonts();
    EXPECT_EQ(app->canvasState.registeredCadFonts, (std::unordered_set<std::string>{top.string(), deep.string()}));
    app->canvas.registerApprovedCadFonts();
    EXPECT_EQ(app->canvasState.registeredCadFonts.size(), 2u);

    // A fonts folder that is itself a link registers nothing.
    fs::remove_all(fonts);
    fs::create_directory_symlink(elsewhere.path(), fonts);
    app->canvasState.registeredCadFonts.clear();
    app->canvas.registerApprovedCadFonts();
    EXPECT_TRUE(app->canvasState.registeredCadFonts.empty());
}

TEST_F(CadText, TheWalkStopsAfterAThousandAndTwentyFourEntries) {
    const fs::path first = font("many/f0.ttf");
    for (int i = 1; i < 1100; ++i) fs::create_hard_link(first, fonts / "many" / ("f" + std::to_string(i) + ".ttf"));
    app->canvas.registerApprovedCadFonts();
    EXPECT_EQ(app->canvasState.registeredCadFonts.size(), 1023u);  // the folder itself is the first entry
}

TEST_F(CadText, PaintsAtTheViewScaleOrDeclines) {
    TextRec text;
    text.text = "I\nI";
    text.height = 10;
    text.lineSpacing = 1.2;
    text.fontName = "DejaVuSansMono.ttf";
    app->canvasState.viewCenter = {0, 0};
    app->canvasState.zoom = 2.0;  // 20 px
    const unsigned long white = app->painter.rgbPixel(0xFFFFFF);
    EXPECT_TRUE(app->canvas.paintCadText(text, {0, 0}, 0.0, 1.0, 1.0, white));
    const auto [x, y] = app->canvas.worldToScreen({0, 0});
    const Snapshot s = grab(*app, Rect{x - 2, y - 30, 30, 80});
    // The two baselines: the bottom ink row of each line, 1.2 × 20 = 24 px apart.
    std::vector<int> bottoms;
    bool inLine = false;
    for (int row = s.area.y; row < s.area.bottom(); ++row) {
        bool ink = false;
        for (int col = s.area.x; col < s.area.right(); ++col) ink = ink || s.at(col, row) == 0xFFFFFFu;
        if (!ink && inLine) bottoms.push_back(row - 1);
        inLine = ink;
    }
    ASSERT_EQ(bottoms.size(), 2u);
    EXPECT_EQ(bottoms[1] - bottoms[0], 24);
    EXPECT_NEAR(bottoms[0], y - 1, 1);

    // Nothing to paint: too small, no height, no scale. Unusable rotation or scale: the caller's fallback.
    text.height = 2.5;
    app->canvasState.zoom = 0.2;
    EXPECT_TRUE(app->canvas.paintCadText(text, {0, 0}, 0.0, 1.0, 1.0, white));
    text.height = 0;
    EXPECT_TRUE(app->canvas.paintCadText(text, {0, 0}, 0.0, 1.0, 1.0, white));
    text.height = 10;
    app->canvasState.zoom = 2.0;
    EXPECT_FALSE(app->canvas.paintCadText(text, {0, 0}, NAN, 1.0, 1.0, white));
    EXPECT_FALSE(app->canvas.paintCadText(text, {0, 0}, 0.0, 1.0, INFINITY, white));
}

// The scene paints its texts under its own clip to the canvas, one after another with the font state the
// previous text left: the pixels are those of texts clipped and painted each on its own, a text across the
// canvas's edge is cut at it either way, and the caller's colour is the context's again afterwards.
TEST_F(CadText, TextsUnderTheScenesClipPaintAsTextsClippedEachOnItsOwn) {
    app->canvasState.viewCenter = {0, 0};
    app->canvasState.zoom = 1.0;
    const Rect area = app->canvas.activeCanvas();
    struct Placed {
        const char* text;
        double height, rotation;
        int x, y;  // pixels from the canvas's top left
        std::uint32_t rgb;
    };
    const std::vector<Placed> texts = {
        {"Room 17", 3, 0, 20, 20, 0xFFFFFF},     {"Room 18", 3, 0, 60, 21, 0xFFFFFF},
        {"AVATAR To", 14, 0, 20, 60, 0xE0C020},  {"Wave", 14, 0.5, 150, 70, 0xE0C020},
        {"Room 19", 3, 0, 100, 22, 0xFFFFFF},    {"Edge of it", 20, 0, -30, 120, 0x40FF40},
        {"AVATAR To", 14, 0, 20, 160, 0xFFFFFF},
    };
    ASSERT_GE(area.x, 40);  // room left of the canvas to see the cut
    const Rect probe{area.x - 40, area.y, 260, 200};
    const auto paintAll = [&] {
        app->painter.fillPlain(Rect{probe.x, probe.y, probe.width, probe.height}, app->painter.rgbPixel(0x101010));
        for (const Placed& t : texts) {
            TextRec text;
            text.text = t.text;
            text.height = t.height;
            text.fontName = "DejaVu Sans";
            const ov::Vec2 at = app->canvas.screenToWorld(area.x + t.x, area.y + t.y);
            ASSERT_TRUE(app->canvas.paintCadText(text, at, t.rotation, 1.0, 1.0, app->painter.rgbPixel(t.rgb)));
        }
    };
    cairo_t* cr = app->painter.vectorChrome();
    ASSERT_NE(cr, nullptr);
    paintAll();
    const Snapshot alone = grab(*app, probe);
    EXPECT_EQ(alone.at(area.x - 10, area.y + 115), 0x101010u);  // left of the canvas: cut
    {
        app->painter.vectorChrome();
        ov::linux_ui::SceneViewportClip clip(
            {app->display, app->gc, app->paintState.xftDraw, app->paintState.chromeContext},
            ov::linux_ui::workspaceOf(area));
        cairo_set_source_rgb(cr, 0.25, 0.5, 0.75);
        cairo_pattern_t* before = cairo_get_source(cr);
        paintAll();
        EXPECT_EQ(cairo_get_source(cr), before);
        // Twice: the second time with every font already drawn with.
        paintAll();
    }
    EXPECT_TRUE(grab(*app, probe) == alone);
}

}  // namespace
}  // namespace ov::app_test
