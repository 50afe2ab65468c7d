// A DWG imported through the bridge looks as an independent renderer draws its DXF twin: the SVG export of
// the imported drawing against ezdxf's drawing add-on rendering the DXF that the dwg2dxf launcher writes, as
// ink masks at the same world window, within 2 pixels.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "cli_test_support.h"
#include "test_support/dwg_samples.h"
#include "test_support/env_override.h"
#include "test_support/ezdxf_dwg_facts.h"
#include "test_support/ink_compare.h"

namespace ov::cli::test {
namespace {

using ov::testing::EnvOverride;
using namespace ov::dwgtest;

// Millimetres per drawing unit of a DXF, by its $INSUNITS as the importers scale it.
double unitMillimetres(const std::string& dxf) {
    static const std::regex units("\\$INSUNITS\\s*\\r?\\n\\s*70\\s*\\r?\\n\\s*([0-9]+)");
    std::smatch m;
    static const double kMm[] = {1.0, 25.4, 304.8, 1609344.0, 1.0, 10.0, 1000.0, 1e6, 2.54e-5, 0.0254, 914.4};
    if (!std::regex_search(dxf, m, units)) return 1.0;
    const int code = std::stoi(m[1]);
    return code >= 1 && code < static_cast<int>(std::size(kMm)) ? kMm[code] : 1.0;
}

class CliDwgInk : public ::testing::TestWithParam<std::string> {};

TEST_P(CliDwgInk, ExportedPictureMatchesEzdxfRenderingOfTheDxf) {
    ORV_SKIP_WITHOUT_DWG_SAMPLES();
    TempDir dir;
    EnvOverride bridge("ORVALINE_DWG_BRIDGE", std::string(ORV_DWG_BRIDGE));
    const std::string file = GetParam() + ".dwg";
    fs::copy_file(kSamples / file, dir / file);
    const fs::path dxf = dxfTwin(GetParam(), dir / "dxf");
    const CliRun run = runCli("IMPORTDWG \"" + file + "\"\nEXPORTSVG ours.svg\n", dir.path());
    ASSERT_EQ(run.status, 0);
    ASSERT_NE(run.out.find("Command: SVG exported."), std::string::npos) << run.out;

    // The exported view box is the drawing's extent in millimetres (x, -y); the window adds a margin.
    std::string svg = readFile(dir / "ours.svg");
    std::smatch box;
    ASSERT_TRUE(std::regex_search(svg, box, std::regex("viewBox=\"([^ ]+) ([^ ]+) ([^ ]+) ([^\"]+)\"")));
    const double x = std::stod(box[1]), w = std::stod(box[3]), h = std::stod(box[4]), y = -std::stod(box[2]) - h;
    const double margin = 0.03 * std::max(w, h);
    ov::testing::InkWindow mm{x - margin, y - margin, x + w + margin, y + h + margin, 1200, 0};
    mm.height = static_cast<int>(1200 * (mm.y1 - mm.y0) / (mm.x1 - mm.x0));
    const double unit = unitMillimetres(readFile(dxf));
    const ov::testing::InkWindow units{mm.x0 / unit, mm.y0 / unit, mm.x1 / unit, mm.y1 / unit, mm.width, mm.height};

    // Colours and line widths are the export's own business: here every stroke is one black pixel wide, as
    // the reference draws it on white paper.
    for (std::size_t at; (at = svg.find("#FFFFFF")) != std::string::npos;) svg.replace(at, 7, "#000000");
    std::ostringstream style;
    style << "<style>line,polyline,polygon,path,circle,ellipse,rect{stroke-width:" << (mm.x1 - mm.x0) / mm.width
          << "}</style>";
    const std::size_t root = svg.find('>', svg.find("<svg"));
    ASSERT_NE(root, std::string::npos);
    svg.insert(root + 1, style.str());
    writeFile(dir / "black.svg", svg);

    ASSERT_TRUE(ov::testing::renderDxfReference(dxf, units, dir / "ref.png"));
    ASSERT_TRUE(ov::testing::rasteriseSvg(dir / "black.svg", mm, dir / "ours.png"));
    const ov::testing::InkScore score = ov::testing::compareInk(dir / "ref.png", dir / "ours.png", 2);
    ASSERT_TRUE(score.ok) << score.output;
    EXPECT_GT(score.refInk, 1000);
    EXPECT_GE(score.f1, 0.9) << score.output;
    ::testing::Test::RecordProperty("f1", std::to_string(score.f1));
}

INSTANTIATE_TEST_SUITE_P(Shared, CliDwgInk, ::testing::Values("2000_entities-2d", "2018_Dynblocks"), sampleTestName);

}  // namespace
}  // namespace ov::cli::test
