// CAD text: the user's imported font files registered with fontconfig (depth, links and the entry budget in
// a scratch XDG_DATA_HOME), and text records painted with cairo at the view's scale.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app_fixture.h"
#include "core/geometry/entity.h"
#include "lisp/appload_folder.h"
#include "pixel_probe.h"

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

}  // namespace
}  // namespace ov::app_test
