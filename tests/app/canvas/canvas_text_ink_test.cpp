// The canvas paints drawing text as an independent renderer draws the same DXF: the drawings python3-ezdxf
// writes for the ink comparison (every TEXT justification, paragraph text with codes at each attachment point,
// block attributes, Hangul, under-, over- and strike-through lines) are imported into the App, each case's
// window is shown on the canvas, and the canvas's back buffer is compared by ink with ezdxf's picture of that
// window (of the case's yardstick drawing) within 2 pixels.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "import/dwg/dwg_import.h"
#include "pixel_probe.h"
#include "test_support/child_process.h"
#include "test_support/ink_compare.h"
#include "util/json/json.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;
namespace json = ov::mcp::json;
using ov::testing::InkCase;

constexpr double kPixelsPerUnit = 4.0;

class CanvasTextInk : public AppOnXvfb {};

TEST_F(CanvasTextInk, EveryKindOfTextLooksAsEzdxfDrawsIt) {
    ov::testing::TempDir dir{"orv-canvas-text-ink"};
    int status = -1;
    ov::testing::runTool({"/usr/bin/python3", ORV_TEST_DATA_DIR "/text/make_text_drawings.py", dir.path().string()},
                         {{"PATH", "/usr/bin:/bin"}}, &status);
    ASSERT_EQ(status, 0) << "python3-ezdxf could not write the text drawings";
    json::Value manifest;
    ASSERT_TRUE(json::parse(ov::testing::readWhole(dir / "cases.json"), manifest, nullptr, {1 << 22, 16, 1 << 20}));
    std::map<std::string, std::vector<InkCase>> cases;
    std::map<std::string, std::string> references;
    for (const json::Value& c : *manifest.get("cases")->as<json::Array>()) {
        const json::Array& w = *c.get("window")->as<json::Array>();
        InkCase k;
        k.name = *c.get("name")->as<std::string>();
        k.window = {*w[0].as<double>(), *w[1].as<double>(), *w[2].as<double>(), *w[3].as<double>(), 0, 0};
        k.window.width = static_cast<int>(std::lround((k.window.x1 - k.window.x0) * kPixelsPerUnit));
        k.window.height = static_cast<int>(std::lround((k.window.y1 - k.window.y0) * kPixelsPerUnit));
        const std::string drawing = *c.get("drawing")->as<std::string>();
        const json::Value* reference = c.get("reference");
        references[drawing] = reference ? *reference->as<std::string>() : drawing;
        cases[drawing].push_back(k);
    }
    for (const auto& [drawing, inks] : cases) {
        SCOPED_TRACE(drawing);
        const fs::path dxf = dir / (drawing + ".dxf");
        Document doc;
        std::string error;
        ASSERT_TRUE(DwgImport::importDxf(doc, dxf, nullptr, &error)) << error;
        ASSERT_TRUE(app->flows.adoptDocument(std::move(doc), dxf, true, std::nullopt));
        const fs::path ours = dir / drawing / "canvas", ref = dir / drawing / "ref";
        fs::create_directories(ours);
        for (const InkCase& c : inks) {
            const Rect canvas = app->canvas.activeCanvas();
            ASSERT_LE(c.window.width, canvas.width);
            ASSERT_LE(c.window.height, canvas.height);
            app->canvasState.fitActive = false;  // no frame of the fitted bounds across the window
            app->canvasState.zoom = kPixelsPerUnit;
            app->canvasState.viewCenter = {(c.window.x0 + c.window.x1) / 2, (c.window.y0 + c.window.y1) / 2};
            app->draw(false);
            const auto [x0, y0] = app->canvas.worldToScreen({c.window.x0, c.window.y1});
            ASSERT_TRUE(writePng(grab(*app, Rect{x0, y0, c.window.width, c.window.height}), ours / (c.name + ".png")));
        }
        const fs::path list = dir / drawing / "cases.json";
        ASSERT_TRUE(ov::testing::writeInkCases(list, inks));
        std::string why;
        ASSERT_TRUE(ov::testing::renderDxfReferences(dir / (references[drawing] + ".dxf"), list, ref, &why)) << why;
        // ezdxf draws a string of Hangul about 5 % smaller than the cap height of its font predicts (its capitals
        // of the same font stand as tall as the text height, as the canvas's do), so Hangul compares as glyph
        // blobs: ink closed over 4 pixels, which keeps place and extent and drops the strokes inside.
        const int close = drawing == "cjk" ? 4 : 0;
        const auto scores = ov::testing::compareInkCases(list, ref, ours, 2, close, dir / drawing / "diff");
        for (const InkCase& c : inks) {
            const auto s = scores.find(c.name);
            ASSERT_NE(s, scores.end()) << c.name;
            EXPECT_GE(s->second.f1, 0.9) << s->second.output;
        }
    }
}

}  // namespace
}  // namespace ov::app_test
