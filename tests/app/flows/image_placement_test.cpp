// The image file action: the selection chooses where the picture goes (a rectangle at the cursor, a new
// surface on a closed boundary, the fill of a surface) before the file is read; the drawing keeps the image's
// path on an image-kind appearance.

#include <gtest/gtest.h>

#include "app_fixture.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
using ov::linux_ui::PendingFileAction;

// Fixture for the image file action: it swaps the picture decoder for a stub whose reported size
// the test sets, so placement is checked without a picture on disk. Tests set the selection and
// view, call place(), then read statusText, the selection and the geometry store. Both the
// selection and the store carry over between place() calls, so a test that places twice must
// prepare the selection again.
class ImagePlacement : public AppOnXvfb {
protected:
    // The base SetUp must run first, since app is used right after it.
    void SetUp() override {
        AppOnXvfb::SetUp();
        // The stub ignores the path and reads the size members through this at call time, so a
        // test may change them between two place() calls.
        app->canvasState.rasterDecoder = [this](const fs::path&, ov::linux_ui::raster::Pixels& out, std::string*) {
            out.width = pictureWidth;
            out.height = pictureHeight;
            // Four bytes a pixel, all zero: 400 x 200 gives 320000 bytes, and a picture with a
            // zero side gives an empty buffer.
            out.bytes.assign(static_cast<std::size_t>(out.width * out.height * 4), 0);
            return true;
        };
    }
    // Runs the action on a path with a detour in it: "/data/site/../site/photo.png" must be stored
    // as "/data/site/photo.png", which the tests check in materialTexts[0].
    void place(const std::string& name = "photo.png") {
        app->flows.handleFileAction(PendingFileAction::ImageSource, fs::path("/data/site/../site/") / name);
    }
    ov::GeometryStore& store() { return app->document.geometry; }
    // Adds a polyline through the points in order and returns its id; closed decides whether it
    // can serve as a boundary for a picture.
    std::uint64_t polyline(std::vector<ov::Vec2> points, bool closed) {
        std::vector<ov::PolylineVertex> vertices;
        for (const ov::Vec2& p : points) vertices.push_back({p, 0.0});
        return store().addPolyline(vertices, closed, ov::EntityStyle{});
    }
    ov::Aabb2 boxOf(std::uint64_t id) { return store().bounds(id); }

    std::int32_t pictureWidth = 400;
    std::int32_t pictureHeight = 200;
};

TEST_F(ImagePlacement, NothingSelectedPlacesAPictureShapedRectangle) {
    // The pointer over a panel: the view's centre.
    app->pointerInside = false;
    app->canvasState.viewCenter = {50, 20};
    app->canvasState.zoom = 2.0;
    place();
    ASSERT_EQ(app->statusText, "Imported: photo.png");
    // Fatal on purpose: front() on an empty selection would be undefined.
    ASSERT_EQ(app->document.selectedEntities.size(), 1u);
    const std::uint64_t id = app->document.selectedEntities.front();
    ASSERT_EQ(store().typeOf(id), ov::EntityType::Surface);
    // Centred on (50, 20) and 160 by 80, the box runs from (-30, -20) to (130, 60).
    const ov::Aabb2 box = boxOf(id);
    EXPECT_DOUBLE_EQ(box.maxX - box.minX, 160.0);  // 320 pixels at 2 pixels a unit
    EXPECT_DOUBLE_EQ(box.maxY - box.minY, 80.0);   // 400 x 200: twice as wide as high
    EXPECT_DOUBLE_EQ((box.minX + box.maxX) / 2, 50.0);
    EXPECT_DOUBLE_EQ((box.minY + box.maxY) / 2, 20.0);
    const std::optional<ov::SurfaceAppearance> look = store().surfaceAppearance(id);
    ASSERT_TRUE(look.has_value());
    // Kind 2 is the image appearance; a new surface starts with white as its base colour and 1.0
    // as its first parameter.
    EXPECT_EQ(look->kind, 2);
    EXPECT_EQ(look->baseColor, 0xFFFFFFu);
    EXPECT_EQ(look->materialParams[0], 1.0);
    EXPECT_EQ(look->materialTexts[0], "/data/site/photo.png");  // lexically normal

    // Close up the rectangle is never narrower than one unit; under the pointer when it is on the canvas.
    const Rect& canvas = app->layout().canvas;
    app->pointerInside = true;
    // A third of the way in, away from the middle, so that a rectangle put at the view's centre
    // would not pass for one under the pointer.
    app->lastPointerX = canvas.x + canvas.width / 3;
    app->lastPointerY = canvas.y + canvas.height / 3;
    // 320 pixels at 1000 pixels a unit would be 0.32 units wide, which the lower limit raises to
    // 1.
    app->canvasState.zoom = 1000.0;
    // Converted after the zoom is set, so the expected point comes from the same view that place()
    // uses.
    const ov::Vec2 under = app->canvas.screenToWorld(app->lastPointerX, app->lastPointerY);
    pictureWidth = pictureHeight = 0;  // a zero side counts as one pixel
    // The first placement left its rectangle selected; without this the second picture would fill
    // that surface instead of making a new one.
    app->document.selectedEntities.clear();
    place("photo.JPG");
    const ov::Aabb2 small = boxOf(app->document.selectedEntities.front());
    EXPECT_DOUBLE_EQ(small.maxX - small.minX, 1.0);
    EXPECT_DOUBLE_EQ(small.maxY - small.minY, 1.0);
    EXPECT_NEAR((small.minX + small.maxX) / 2, under.x, 1e-9);
    EXPECT_NEAR((small.minY + small.maxY) / 2, under.y, 1e-9);
}

TEST_F(ImagePlacement, AClosedBoundaryGetsASurfaceOfItsOwnAndAStyledSurfaceKeepsItsLook) {
    const std::uint64_t boundary = polyline({{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true);
    app->document.selectedEntities = {boundary};
    place();
    ASSERT_EQ(app->statusText, "Imported: photo.png");
    const std::uint64_t filled = app->document.selectedEntities.front();
    // The boundary stays in the drawing as it was; the new surface covers the same box and takes
    // over the selection.
    EXPECT_NE(filled, boundary);
    EXPECT_TRUE(store().exists(boundary));
    EXPECT_EQ(store().typeOf(filled), ov::EntityType::Surface);
    EXPECT_EQ(boxOf(filled), boxOf(boundary));
    EXPECT_EQ(store().surfaceAppearance(filled)->kind, 2);

    // A look that differs from a new surface's in kind, colour and first parameter, so the checks
    // below can tell what the second picture replaces and what it keeps.
    ov::SurfaceAppearance custom;
    custom.kind = 3;
    custom.baseColor = 0x336699;
    custom.materialParams[0] = 0.4;
    ASSERT_TRUE(store().setSurfaceAppearance(filled, custom));
    // Counted once the surface exists: an equal count later shows that the picture went into it
    // and added no entity.
    const std::size_t live = store().liveCount();
    app->document.selectedEntities = {filled};
    place("other.png");
    EXPECT_EQ(app->statusText, "Imported: other.png");
    EXPECT_EQ(store().liveCount(), live);
    EXPECT_EQ(app->document.selectedEntities, std::vector<std::uint64_t>{filled});
    const ov::SurfaceAppearance look = *store().surfaceAppearance(filled);
    // Only the kind and the path change; the colour and the 0.4 survive, where a new surface would
    // have white and 1.0.
    EXPECT_EQ(look.kind, 2);
    EXPECT_EQ(look.baseColor, 0x336699u);
    EXPECT_EQ(look.materialParams[0], 0.4);
    EXPECT_EQ(look.materialTexts[0], "/data/site/other.png");
}

TEST_F(ImagePlacement, SelectionsThatCannotTakeAPictureAreRefusedBeforeTheFileIsRead) {
    int decodes = 0;
    // Counts its calls and always fails. It holds a reference to the local counter, so it must not
    // be called once this test's body has ended.
    app->canvasState.rasterDecoder = [&](const fs::path&, ov::linux_ui::raster::Pixels&, std::string* error) {
        ++decodes;
        *error = "not a picture";
        return false;
    };
    const std::uint64_t open = polyline({{0, 0}, {10, 0}, {10, 5}}, false);
    const std::uint64_t line = store().addLine({0, 0}, {1, 1}, ov::EntityStyle{});
    const std::uint64_t text = store().addText({0, 0}, "A", 2.5, 0.0, ov::EntityStyle{});
    // One selection and the exact status it must lead to; blockInstance adds a selected block
    // instance.
    struct Case {
        std::vector<std::uint64_t> entities;
        bool blockInstance;
        const char* status;
    };
    // A single entity is refused for being open or of the wrong type, several entities or a block
    // instance for not being one boundary. The last case selects nothing, so it passes the checks
    // and fails in the decoder, whose message follows the common prefix.
    const Case cases[] = {
        {{open}, false, "File action failed: Selected boundary is not closed"},
        {{line}, false, "File action failed: Selection must be one closed boundary/surface"},
        {{text}, false, "File action failed: Selection must be one closed boundary/surface"},
        {{open, line},
         false,
         "File action failed: Clear selection to place image, or select one closed boundary/surface"},
        {{}, true, "File action failed: Clear selection to place image, or select one closed boundary/surface"},
        {{}, false, "File action failed: not a picture"},
    };
    const std::size_t live = store().liveCount();
    for (const Case& c : cases) {
        app->document.selectedEntities = c.entities;
        // No block instance is created here; 77 just makes the list non-empty. Both lists are set
        // on each pass, so no case inherits the selection of the one before.
        app->document.selectedBlockInstances =
            c.blockInstance ? std::vector<std::uint64_t>{77} : std::vector<std::uint64_t>{};
        place();
        EXPECT_EQ(app->statusText, c.status);
        // A refusal leaves the selection as the user made it.
        EXPECT_EQ(app->document.selectedEntities, c.entities);
    }
    EXPECT_EQ(decodes, 1);  // only the last case reached the file
    // Neither a refused selection nor a failed decode may leave an entity behind.
    EXPECT_EQ(store().liveCount(), live);

    // The real decoder, after the same checks: a missing file and an unsupported kind are refused with its
    // message and place nothing.
    app->canvasState.rasterDecoder = ov::linux_ui::raster::decode;
    app->document.selectedEntities.clear();
    app->document.selectedBlockInstances.clear();
    // Calls the handler directly, because place() would put its own directory in front of the
    // name.
    app->flows.handleFileAction(PendingFileAction::ImageSource, "/nonexistent-orvaline/photo.jpg");
    EXPECT_EQ(app->statusText, "File action failed: Cannot open JPEG image");
    place("photo.gif");
    EXPECT_EQ(app->statusText,
              "File action failed: Image format unsupported (PNG/JPEG only; check libpng/libjpeg installation)");
    EXPECT_EQ(store().liveCount(), live);
}

}  // namespace
}  // namespace ov::app_test
