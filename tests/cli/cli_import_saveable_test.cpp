// What an import takes in stays drawable and saveable: SVG arcs follow the SVG rules at any radius, names made
// from file names are UTF-8 in the DXF written later, and a DXF block without a name gets one DXF allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "cli_transcript.h"

namespace ov::cli::test {
namespace {

// The points of every imported SVG curve, in file order.
std::vector<std::vector<Vec2>> curvesOf(const Document& doc) {
    std::vector<std::vector<Vec2>> curves;
    for (const std::uint64_t id : doc.geometry.entityIds()) {
        if (doc.geometry.typeOf(id) != EntityType::Curve) continue;
        const std::span<const Vec2> points = doc.geometry.pathPointSpan(id);
        curves.emplace_back(points.begin(), points.end());
    }
    return curves;
}

TEST(CliImportSaveable, SvgArcsFollowTheSvgRulesAtAnyRadius) {
    TempDir dir;
    // One user unit a millimetre, y pointing up from the bottom edge at 100.
    writeFile(dir / "arcs.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='100mm' height='100mm' viewBox='0 0 100 100'>"
              // Radii far beyond the chord: the short way round is the straight segment to the end point.
              "<path d='M0 0 A1e100 1e100 0 0 1 10 0 L10 10'/>"
              "<path d='M0 20 a1e300 2e300 30 0 0 10 0'/>"
              // Radii far too small: scaled up until the chord is a diameter, a half circle of radius 5.
              "<path d='M20 0 A1e-300 1e-300 0 0 1 30 0'/>"
              "</svg>");
    // The long way round a huge circle leaves any drawing.
    writeFile(dir / "far.svg",
              "<svg xmlns='http://www.w3.org/2000/svg'><path d='M0 0 A1e100 1e100 0 1 1 10 0'/></svg>");
    const CliRun run = runCli("IMPORTSVG arcs.svg\nSAVE arcs.ovbin\nIMPORTSVG far.svg\nSAVE after.ovbin\n", dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.find("Command: Imported 3 SVG entities\n") != std::string::npos) << run.out;
    EXPECT_TRUE(run.out.find("Command: Error: SVG transformed coordinate exceeds safe CAD range\n") !=
                std::string::npos)
        << run.out;
    EXPECT_EQ(readFile(dir / "after.ovbin"), readFile(dir / "arcs.ovbin"));

    const std::vector<std::vector<Vec2>> curves = curvesOf(loaded(dir / "arcs.ovbin"));
    ASSERT_EQ(curves.size(), 3u);
    // The import flips y; every point keeps its place.
    const auto near = [](Vec2 a, Vec2 b) { return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9; };
    ASSERT_EQ(curves[0].size(), 3u);
    EXPECT_TRUE(near(curves[0][0], {0, 100}) && near(curves[0][1], {10, 100}) && near(curves[0][2], {10, 90}));
    ASSERT_EQ(curves[1].size(), 2u);
    EXPECT_TRUE(near(curves[1][0], {0, 80}) && near(curves[1][1], {10, 80}));
    // The half circle turns through the side of positive angles in SVG's y-down space: up here.
    const std::vector<Vec2>& half = curves[2];
    EXPECT_TRUE(near(half.front(), {20, 100}) && near(half.back(), {30, 100}));
    double top = 0;
    for (const Vec2 p : half) {
        EXPECT_NEAR(std::hypot(p.x - 25, p.y - 100), 5.0, 2e-6);
        top = std::max(top, p.y);
    }
    EXPECT_NEAR(top, 105.0, 2e-6);
}

TEST(CliImportSaveable, NamesFromFileNamesAreUtf8InTheDxf) {
    TempDir dir;
    writeFile(dir / "plan\xFF.svg",
              "<svg xmlns='http://www.w3.org/2000/svg'><line x1='0' y1='0' x2='5' y2='5'/></svg>");
    const CliRun run = runCli("IMPORTSVG plan\xFF.svg\nSAVE plan.dxf\n", dir.path());
    EXPECT_TRUE(run.out.ends_with("Command: Imported 1 SVG entities\nCommand: Saved.\nCommand: ")) << run.out;
    // Read strictly as UTF-8; the layer keeps its name with U+FFFD for the byte.
    const std::vector<std::string> read = ezdxfAudit(dir / "plan.dxf");
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[3], "0 Defpoints SVG/plan\xEF\xBF\xBD");
}

TEST(CliImportSaveable, ADxfBlockWithoutANameIsNamedAndSavesAsDxf) {
    TempDir dir;
    // A block without group 2 placed once, beside a block that already uses the first name.
    writeFile(dir / "nameless.dxf",
              "0\nSECTION\n2\nBLOCKS\n"
              "0\nBLOCK\n10\n0\n20\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDBLK\n"
              "0\nBLOCK\n2\nUnnamed\n10\n0\n20\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n2\n21\n0\n0\nENDBLK\n"
              "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
              "0\nINSERT\n8\n0\n2\n\n10\n5\n20\n5\n0\nINSERT\n8\n0\n2\nUnnamed\n10\n9\n20\n9\n"
              "0\nENDSEC\n0\nEOF\n");
    const CliRun run = runCli("IMPORTDXF nameless.dxf\nSAVE plan.dxf\n", dir.path());
    EXPECT_TRUE(run.out.find("Warning: DXF block without a name imported as UNNAMED_2\n") != std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with("Command: Saved.\nCommand: ")) << run.out;
    EXPECT_EQ(ezdxfAudit(dir / "plan.dxf"),
              (std::vector<std::string>{"errors=0", "INSERT INSERT", "UNNAMED UNNAMED_2", "0 Defpoints"}));
}

}  // namespace
}  // namespace ov::cli::test
