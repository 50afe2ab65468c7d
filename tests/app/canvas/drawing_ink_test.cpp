// Drawings as their authors drew them: drawings made with ezdxf (every kind of dimension, linetypes, an
// outline drawing of segments under a pixel) and the public DWG samples, drawn by the canvas of a running
// App, the SVG export and the PDF plot, each compared by ink with ezdxf's drawing add-on (the DWG samples
// through the DXF that the dwg2dxf launcher writes), and the PDF plot compared with the canvas.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app_fixture.h"
#include "core/document/dwg_semantic_store.h"
#include "core/document/view_fitting.h"
#include "drawing_pictures.h"
#include "test_support/env_override.h"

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
