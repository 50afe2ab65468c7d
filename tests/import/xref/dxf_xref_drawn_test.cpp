// A host drawing with references rendered into an in-memory cairo image: the loaded reference is inked along
// its LINE as python3-ezdxf's INSERT matrix places it; missing and cyclic ones leave their places blank.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "core/render/cairo_cad_text.h"
#include "core/render/cairo_image_backend.h"
#include "core/render/scene_renderer.h"
#include "xref_test_support.h"

namespace ov::xreftest {
namespace {

const auto* const kStage = ::testing::AddGlobalTestEnvironment(new XrefStageEnvironment);

class CairoCaches : public ::testing::Environment {
public:
    void TearDown() override {
        render::forgetCadFonts();  // the CAD text painter's fonts first: they hold cairo's
        cairo_debug_reset_static_data();
        FcFini();
    }
};
const auto* const kCairoCaches = ::testing::AddGlobalTestEnvironment(new CairoCaches);

constexpr int kSize = 256;

// The host rendered 1:1 into a kSize square (world x to pixel x, world y to kSize - y).
struct Drawn {
    render::CairoImageBackend image{kSize, kSize, {0x000000, 1.0, false}};
    render::SceneRenderStats stats;
    explicit Drawn(const Document& doc) {
        render::FrameInfo frame;
        frame.visibleWorld = {0, 0, kSize, kSize};
        frame.worldPerPixel = 1.0;
        frame.pixelRatio = 1.0;
        render::SceneRenderOptions options;
        options.drawNativeAtRoot = true;
        render::CoreSceneRenderer renderer;
        stats = renderer.render(doc, frame, image, options);
    }
    // Ink within a pixel of a world point.
    bool inked(Vec2 w) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.pixel(static_cast<int>(std::floor(w.x)) + dx, kSize - static_cast<int>(std::floor(w.y)) + dy))
                    return true;
        return false;
    }
};

// The points of a set's expected.txt by label.
std::map<std::string, std::vector<Vec2>> expectedPoints(const fs::path& file) {
    std::map<std::string, std::vector<Vec2>> expected;
    std::ifstream in(file);
    std::string name;
    Vec2 p;
    while (in >> name >> p.x >> p.y) expected[name].push_back(p);
    return expected;
}

TEST(DxfXrefDrawn, TheReferenceIsInkedWhereItsInsertPlacesIt) {
    ov::testing::TempDir dir("dxf-xref-drawn");
    makeSets(dir.path(), {"drawn"});
    const Imported r = importDxf(dir / "drawn/host.dxf");
    ASSERT_TRUE(r.ok) << r.error;
    auto expected = expectedPoints(dir / "drawn/expected.txt");
    ASSERT_EQ(expected.size(), 3u);

    const Drawn drawn(r.doc);
    EXPECT_EQ(drawn.stats.xrefPlacements, 1u);
    for (const Vec2 q : expected["PART"]) EXPECT_TRUE(drawn.inked(q)) << q.x << " " << q.y;
    for (const char* blank : {"MISS", "SELF"})
        for (const Vec2 q : expected[blank]) EXPECT_FALSE(drawn.inked(q)) << blank << " " << q.x << " " << q.y;
    EXPECT_TRUE(drawn.inked({10, 0.5}));  // the host's own line
}

// A reference placed inside a reference, a reference placed by an arrayed ordinary block, and an overlay
// whose own reference is not followed: ink ("INK") and blank ("BLANK") where python3-ezdxf's INSERT
// matrices, composed from the innermost out, put each referenced LINE.
TEST(DxfXrefDrawn, NestedArrayedAndOverlaidReferencesLandWhereTheirMatricesSay) {
    ov::testing::TempDir dir("dxf-xref-drawn-sets");
    makeSets(dir.path(), {"drawnnested", "drawnarray", "drawnoverlay"});
    const struct {
        const char* set;
        std::size_t ink, blank, placements;
    } cases[] = {
        {"drawnnested", 10, 0, 2},  // B in the host, C in B
        {"drawnarray", 30, 0, 6},   // six cells
        {"drawnoverlay", 5, 5, 1},  // the overlay alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const Imported r = importDxf(dir / c.set / "host.dxf");
        ASSERT_TRUE(r.ok) << r.error;
        auto expected = expectedPoints(dir / c.set / "expected.txt");
        ASSERT_EQ(expected["INK"].size(), c.ink);
        ASSERT_EQ(expected["BLANK"].size(), c.blank);
        const Drawn drawn(r.doc);
        EXPECT_EQ(drawn.stats.xrefPlacements, c.placements);
        for (const Vec2 q : expected["INK"]) EXPECT_TRUE(drawn.inked(q)) << q.x << " " << q.y;
        for (const Vec2 q : expected["BLANK"]) EXPECT_FALSE(drawn.inked(q)) << q.x << " " << q.y;
    }
}

}  // namespace
}  // namespace ov::xreftest
