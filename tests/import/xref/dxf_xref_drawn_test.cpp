// A host drawing with references rendered into an in-memory cairo image: the loaded reference is inked along
// its LINE as python3-ezdxf's INSERT matrix places it; missing and cyclic ones leave their places blank.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "core/render/cairo_image_backend.h"
#include "core/render/scene_renderer.h"
#include "xref_test_support.h"

namespace ov::xreftest {
namespace {

const auto* const kStage = ::testing::AddGlobalTestEnvironment(new XrefStageEnvironment);

class CairoCaches : public ::testing::Environment {
public:
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};
const auto* const kCairoCaches = ::testing::AddGlobalTestEnvironment(new CairoCaches);

constexpr int kSize = 256;

TEST(DxfXrefDrawn, TheReferenceIsInkedWhereItsInsertPlacesIt) {
    ov::testing::TempDir dir("dxf-xref-drawn");
    makeSets(dir.path(), {"drawn"});
    const Imported r = importDxf(dir / "drawn/host.dxf");
    ASSERT_TRUE(r.ok) << r.error;

    std::map<std::string, std::vector<Vec2>> expected;
    std::ifstream in(dir / "drawn/expected.txt");
    std::string name;
    Vec2 p;
    while (in >> name >> p.x >> p.y) expected[name].push_back(p);
    ASSERT_EQ(expected.size(), 3u);

    render::CairoImageBackend image(kSize, kSize, {0x000000, 1.0, false});
    render::FrameInfo frame;
    frame.visibleWorld = {0, 0, kSize, kSize};
    frame.worldPerPixel = 1.0;
    frame.pixelRatio = 1.0;
    render::SceneRenderOptions options;
    options.drawNativeAtRoot = true;
    render::CoreSceneRenderer renderer;
    const render::SceneRenderStats stats = renderer.render(r.doc, frame, image, options);
    EXPECT_EQ(stats.xrefPlacements, 1u);

    // Ink within a pixel of a world point (the frame maps x to x and y to kSize - y).
    const auto inked = [&](Vec2 w) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.pixel(static_cast<int>(std::floor(w.x)) + dx, kSize - static_cast<int>(std::floor(w.y)) + dy))
                    return true;
        return false;
    };
    for (const Vec2 q : expected["PART"]) EXPECT_TRUE(inked(q)) << q.x << " " << q.y;
    for (const char* blank : {"MISS", "SELF"})
        for (const Vec2 q : expected[blank]) EXPECT_FALSE(inked(q)) << blank << " " << q.x << " " << q.y;
    EXPECT_TRUE(inked({10, 0.5}));  // the host's own line
}

}  // namespace
}  // namespace ov::xreftest
