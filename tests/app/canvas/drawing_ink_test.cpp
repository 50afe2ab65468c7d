// Drawings as their authors drew them: drawings made with ezdxf (every kind of dimension, linetypes, an
// outline drawing of segments under a pixel) and the public DWG samples, drawn by the canvas of a running
// App, the SVG export and the PDF plot, each compared by ink with ezdxf's drawing add-on (the DWG samples
// through the DXF that the dwg2dxf launcher writes), and the PDF plot compared with the canvas; text of every
// kind plotted as the canvas shows it, its words found in the plot by pdftotext.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/document/dwg_semantic_store.h"
#include "core/document/view_fitting.h"
#include "drawing_pictures.h"
#include "test_support/env_override.h"
#include "util/json/json.h"

namespace ov::app_test {
namespace {

namespace fs = std::filesystem;

constexpr double kMinF1 = 0.9;
constexpr int kTolerance = 2;

class DrawingInk : public AppOnXvfb {
protected:
    // Draws the document on the canvas fitted to its drawn box, exports it as SVG and plots it as PDF, and
    // compares each picture with ezdxf's of `reference` (in the file's own units), and the plot with the
    // canvas.
    void compareAll(const fs::path& reference, const std::string& what) {
        const std::optional<Aabb2> box = visibleGeometryBoundsImpl(app->document, false);
        ASSERT_TRUE(box) << what;
        const testing::InkWindow window = fitCanvas(*app, *box);
        app->canvasState.candidateLease = ViewportCandidateLease{};
        app->canvasState.blockCandidateLease = BlockViewportCandidateLease{};
        app->draw(false);
        ASSERT_TRUE(writeCanvasPicture(*app, dir.path() / "canvas.png"));
        ASSERT_TRUE(testing::renderDxfReference(reference, inFileUnits(window, dxfMillimetresPerUnit(reference)),
                                                dir.path() / "reference.png"))
            << what;
        std::string error;
        ASSERT_TRUE(writeSvgPicture(app->document, window, dir.path() / "drawing.svg", dir.path() / "svg.png", &error))
            << error;
        ASSERT_TRUE(writePdfPicture(app->document, window, dir.path() / "plot.pdf", dir.path() / "pdf.png", &error))
            << error;
        for (const char* picture : {"canvas", "svg", "pdf"}) {
            const testing::InkScore s = testing::compareInk(dir.path() / "reference.png",
                                                            dir.path() / (std::string(picture) + ".png"), kTolerance);
            ASSERT_TRUE(s.ok) << s.output;
            EXPECT_GE(s.f1, kMinF1) << what << ", " << picture << ": " << s.output;
        }
        const testing::InkScore plotted = testing::compareInk(dir.path() / "canvas.png", dir.path() / "pdf.png");
        EXPECT_GE(plotted.f1, kMinF1) << what << ", the plot against the canvas: " << plotted.output;
    }

    ov::testing::TempDir dir{"drawing-ink"};
};

TEST_F(DrawingInk, DrawingsMadeWithEzdxf) {
    for (const char* name : {"dimensions", "linetypes", "fills", "tiny"}) {
        SCOPED_TRACE(name);
        const fs::path file = fs::path(ORV_TEST_DATA_DIR) / "ink" / (std::string(name) + ".dxf");
        std::string error;
        Document doc;
        ASSERT_TRUE(importDrawing(file, doc, &error)) << error;
        app->document = std::move(doc);
        compareAll(file, name);
    }
}

// A block reference, turned and mirrored, whose attribute value stands six hundred times its definition's
// height (as a public drawing's does): the canvas draws the value at its size, as ezdxf's drawing does.
TEST_F(DrawingInk, AnAttributeValueFarLargerThanItsDefinitionDrawsAtItsSize) {
    const fs::path file = dir.path() / "placed.dxf";
    int status = -1;
    testing::runTool({"/usr/bin/python3", "-c",
                      "import ezdxf, sys\n"
                      "d = ezdxf.new('R2010')\n"
                      "b = d.blocks.new('BLOKO')\n"
                      "b.add_line((0, 0), (10, 0))\n"
                      "b.add_attdef('T', (0, 1), dxfattribs={'height': 0.1})\n"
                      "i = d.modelspace().add_blockref('BLOKO', (0, 0), dxfattribs={'xscale': 2, 'yscale': -1.5, "
                      "'rotation': 311})\n"
                      "i.add_attrib('T', 'valoro', (5, 5), dxfattribs={'height': 60, 'rotation': 311, 'width': 1.5})\n"
                      "d.saveas(sys.argv[1])\n",
                      file.string()},
                     testing::ink_detail::environment(), &status);
    ASSERT_EQ(status, 0) << "python3-ezdxf could not write the drawing";
    Document doc;
    std::string error;
    ASSERT_TRUE(importDrawing(file, doc, &error)) << error;
    app->document = std::move(doc);
    const std::optional<Aabb2> box = visibleGeometryBoundsImpl(app->document, false);
    ASSERT_TRUE(box);
    const testing::InkWindow window = fitCanvas(*app, *box);
    app->draw(false);
    ASSERT_TRUE(writeCanvasPicture(*app, dir.path() / "canvas.png"));
    ASSERT_TRUE(testing::renderDxfReference(file, inFileUnits(window, dxfMillimetresPerUnit(file)),
                                            dir.path() / "reference.png"));
    const testing::InkScore s =
        testing::compareInk(dir.path() / "reference.png", dir.path() / "canvas.png", kTolerance);
    ASSERT_TRUE(s.ok) << s.output;
    EXPECT_GE(s.f1, kMinF1) << s.output;
}

// A line of more dashes than a painter draws one by one is drawn dashed to its far end: a 100 m line of 24 mm
// dashes on the canvas and in the plot, against ezdxf's drawing of it, fitted (the dashes finer than a
// pixel) and zoomed in on its last metre, where each dash ezdxf draws is drawn too.
TEST_F(DrawingInk, ALongDashedLineIsDrawnToItsEnd) {
    const fs::path file = fs::path(ORV_TEST_DATA_DIR) / "ink" / "long_dashes.dxf";
    std::string error;
    Document doc;
    ASSERT_TRUE(importDrawing(file, doc, &error)) << error;
    app->document = std::move(doc);
    const struct {
        const char* name;
        Aabb2 box;
        int dashes;  // at least, in the reference
    } views[] = {{"fit", {0, -1, 100000, 1}, 0}, {"end", {99000, -100, 100100, 100}, 27}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        const testing::InkWindow window = fitCanvas(*app, v.box, 0.02);
        app->canvasState.candidateLease = ViewportCandidateLease{};
        app->canvasState.blockCandidateLease = BlockViewportCandidateLease{};
        app->draw(false);
        const fs::path canvas = dir.path() / (std::string(v.name) + "-canvas.png"),
                       reference = dir.path() / (std::string(v.name) + "-reference.png"),
                       plot = dir.path() / (std::string(v.name) + "-pdf.png");
        ASSERT_TRUE(writeCanvasPicture(*app, canvas));
        ASSERT_TRUE(testing::renderDxfReference(file, window, reference));
        ASSERT_TRUE(writePdfPicture(app->document, window, dir.path() / "plot.pdf", plot, &error)) << error;
        for (const fs::path& ours : {canvas, plot}) {
            const testing::InkScore s = testing::compareInk(reference, ours, kTolerance);
            ASSERT_TRUE(s.ok) << s.output;
            EXPECT_GT(s.refInk, 500) << ours;
            EXPECT_GE(s.f1, kMinF1) << ours << ": " << s.output;
            if (v.dashes == 0) continue;
            const int expected = testing::inkRunsAlongTheLine(reference);
            EXPECT_GE(expected, v.dashes);
            EXPECT_NEAR(testing::inkRunsAlongTheLine(ours), expected, 1) << ours;
        }
    }
}

// The text drawings of the canvas's text comparison (every TEXT justification, paragraph text with codes at
// each attachment, block attributes, Hangul): each case's cell fitted on the canvas and plotted as that
// window, the case's words read back from its plot by pdftotext, and the two pictures compared by ink where
// both draw the text in one font.
TEST_F(DrawingInk, TextPlotsAsTheCanvasShowsIt) {
    int status = -1;
    testing::runTool({"/usr/bin/python3", ORV_TEST_DATA_DIR "/text/make_text_drawings.py", dir.path().string()},
                     testing::ink_detail::environment(), &status);
    ASSERT_EQ(status, 0) << "python3-ezdxf could not write the text drawings";
    namespace json = ov::mcp::json;
    json::Value manifest;
    ASSERT_TRUE(json::parse(testing::readWhole(dir / "cases.json"), manifest, nullptr, {1 << 22, 16, 1 << 20}));
    std::map<std::string, std::vector<const json::Value*>> drawings;
    for (const json::Value& c : *manifest.get("cases")->as<json::Array>())
        drawings[*c.get("drawing")->as<std::string>()].push_back(&c);
    for (const auto& [drawing, cases] : drawings) {
        SCOPED_TRACE(drawing);
        Document doc;
        std::string error;
        ASSERT_TRUE(importDrawing(dir / (drawing + ".dxf"), doc, &error)) << error;
        app->document = std::move(doc);
        const fs::path canvas = dir / drawing / "canvas", plot = dir / drawing / "plot";
        fs::create_directories(canvas);
        fs::create_directories(plot);
        std::vector<testing::InkCase> inks;
        for (const json::Value* c : cases) {
            const std::string name = *c->get("name")->as<std::string>();
            const json::Array& w = *c->get("window")->as<json::Array>();
            const testing::InkWindow window =
                fitCanvas(*app, Aabb2{*w[0].as<double>(), *w[1].as<double>(), *w[2].as<double>(), *w[3].as<double>()});
            app->draw(false);
            ASSERT_TRUE(writeCanvasPicture(*app, canvas / (name + ".png")));
            const fs::path pdf = plot / (name + ".pdf");
            ASSERT_TRUE(writePdfPicture(app->document, window, pdf, plot / (name + ".png"), &error)) << error;
            inks.push_back({name, window});
            const std::string text =
                testing::runTool({"pdftotext", "-raw", pdf.string(), "-"}, testing::ink_detail::environment(), &status);
            ASSERT_EQ(status, 0);
            for (const json::Value& word : *c->get("words")->as<json::Array>())
                EXPECT_NE(text.find(*word.as<std::string>()), std::string::npos)
                    << name << ": " << *word.as<std::string>() << " not in:\n"
                    << text;
        }
        ASSERT_TRUE(testing::writeInkCases(dir / drawing / "cases.json", inks));
        // Latin text plots in the standard PDF font (Helvetica's widths), which the canvas does not draw with:
        // its glyphs are narrower than the canvas's, so only text that both set in one font (Hangul, from the
        // installed fonts) compares stroke for stroke; the others are held to their words above.
        if (drawing != "cjk") continue;
        const auto scores =
            testing::compareInkCases(dir / drawing / "cases.json", canvas, plot, kTolerance, 0, dir / drawing / "diff");
        for (const testing::InkCase& c : inks) {
            const auto s = scores.find(c.name);
            ASSERT_NE(s, scores.end()) << c.name;
            EXPECT_GE(s->second.f1, kMinF1) << "the plot against the canvas: " << s->second.output;
        }
    }
}

// Samples of distinct content that this program reads whole; the others lose parts before they are drawn
// (text, splines through fit points, the fill of solids, leaders), repeat these, or are drawings ezdxf
// cannot render.
class DwgSampleInk : public DrawingInk, public ::testing::WithParamInterface<const char*> {};

TEST_P(DwgSampleInk, LooksAsTheConvertedDxfDoes) {
    const fs::path sample = fs::path(ORV_DWG_SAMPLES_DIR) / (std::string(GetParam()) + ".dwg");
    if (!fs::exists(sample)) GTEST_SKIP() << sample << " is not here";
    const ov::testing::EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    Document doc;
    DwgValidationReport report;
    std::string error;
    ASSERT_TRUE(DwgImport::importFile(doc, sample, DwgImportOptions{}, &report, &error)) << error;
    app->document = std::move(doc);
    // The launcher writes the DXF beside the drawing.
    fs::copy_file(sample, dir.path() / "sample.dwg");
    int status = -1;
    testing::runTool({ORV_DWG2DXF, "-y", (dir.path() / "sample.dwg").string()}, testing::ink_detail::environment(),
                     &status);
    ASSERT_EQ(status, 0);
    compareAll(dir.path() / "sample.dxf", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shared, DwgSampleInk,
                         ::testing::Values("2000_Arc", "2000_Ellipse", "2000_Polyline", "2000_Multiline", "2000_Donut",
                                           "2000_Constraints"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace ov::app_test
