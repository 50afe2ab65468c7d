// EXPORTSVG through the real orvaline_cli on a drawing built through the library: xmllint accepts the file,
// rsvg-convert draws it as the drawing looks (pixels at chosen points computed here from the drawing), IMPORTSVG
// puts it back where it was, and failures keep the old file and leave nothing behind.

#include <png.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/document/resolved_geometry.h"
#include "core/drawing/hatch_baker.h"
#include "core/geometry/entity.h"
#include "exchange/resolved_drawing_stats.h"
#include "svg_cli_support.h"

namespace ov::cli::test {
namespace {

using svgtest::haveProgram;
using svgtest::ProgramRun;
using svgtest::runProgram;

constexpr int kScale = 4;  // pixels per millimetre of the rendering
constexpr double kWidth = 220, kHeight = 150;

EntityStyle colored(std::uint32_t rgb, std::uint32_t layer = 0) {
    EntityStyle s;
    s.color = rgb;
    s.layer = layer;
    s.flags = style_flags::kLinetypeByLayer;
    return s;
}

EntityStyle member(std::uint32_t rgb) {
    EntityStyle s = colored(rgb);
    s.flags |= style_flags::kComponentOnly;
    return s;
}

struct TextCheck {
    Vec2 at;
    double degrees;
};

// The drawing: a frame from (0, 0) to (200, 150) around everything, and a dimension that reaches to x = 220.
struct TestDrawing {
    Document doc;
    std::vector<TextCheck> texts{{{10, 95}, 0}, {{185, 20}, 90}, {{120, 60}, 33}};
    static constexpr double kTextHeight = 10;

    TestDrawing() {
        GeometryStore& g = doc.geometry;
        const std::uint32_t red = *doc.layers.create("RED");
        doc.layers.setColor(red, 0xFF0000);
        const std::uint32_t off = *doc.layers.create("OFF"), frozen = *doc.layers.create("FROZEN"),
                            noPlot = *doc.layers.create("NOPLOT");
        doc.layers.setOn(off, false);
        doc.layers.setFrozen(frozen, true);
        doc.layers.setPlottable(noPlot, false);

        const std::vector<Vec2> frame{{0, 0}, {200, 0}, {200, 150}, {0, 150}};
        g.addPath(frame, true, EntityType::Polyline, colored(0x808080));
        // Dimension parts of this drawing's scale (the shell sets them, see exportThroughCli): its arrowhead
        // reaches x = 220, its text stays below y = 150.
        doc.dimTextHeight = 3;
        doc.dimArrowSize = 2.5;
        doc.dimExtOffset = 1;
        doc.dimExtOverrun = 2;
        g.addDimension({180, 140}, {220, 140}, {200, 145}, colored(0x808080));

        EntityStyle byLayer = colored(0x00FF00, red);
        byLayer.flags |= style_flags::kColorByLayer;
        g.addLine({10, 140}, {90, 140}, byLayer);
        const std::vector<Vec2> open{{10, 120}, {40, 120}, {40, 130}};
        g.addPath(open, false, EntityType::Polyline, colored(0x00A000));
        const std::vector<Vec2> triangle{{60, 120}, {90, 120}, {90, 135}};
        g.addPath(triangle, true, EntityType::Polyline, colored(0x0000FF));
        SplineData arch;
        arch.degree = 2;
        arch.controlPoints = {{100, 120}, {115, 140}, {130, 120}};
        arch.knots = {0, 0, 0, 1, 1, 1};
        arch.weights = {1, 1, 1};
        g.addSpline(arch, colored(0xFF00FF));
        g.addPoint({150, 130}, colored(0x00FFFF));

        for (const TextCheck& t : texts)
            g.addText(t.at, "HHH", kTextHeight, t.degrees * std::numbers::pi / 180, colored(0x000000));

        SurfaceAppearance fill;
        fill.kind = 1;
        fill.baseColor = 0x00CFEA;
        g.addSurface({{{10, 10}, {60, 10}, {60, 50}, {10, 50}}, {{25, 20}, {45, 20}, {45, 40}, {25, 40}}},
                     colored(0x000080), fill);
        SurfaceAppearance hatch;
        hatch.kind = 4;
        HatchPatternLineDef family;
        family.offset = {0, 4};
        hatch.patternLines.push_back(family);
        g.addSurface({{{70, 10}, {110, 10}, {110, 50}, {70, 50}}, {{80, 25}, {100, 25}, {100, 35}, {80, 35}}},
                     colored(0x804000), hatch);

        g.addLine({70, 55}, {100, 55}, colored(0xFF0000, off));
        g.addLine({70, 60}, {100, 60}, colored(0xFF0000, frozen));
        g.addLine({70, 65}, {100, 65}, colored(0xFF0000, noPlot));

        // OUTER: a green line and INNER (an orange line) four above it; both drawn only where placed.
        const std::uint64_t innerLine = g.addLine({30, 70}, {38, 70}, member(0xFF8000));
        const std::uint64_t outerLine = g.addLine({30, 70}, {38, 70}, member(0x008000));
        const std::uint32_t inner = doc.blocks.define("INNER", std::vector<std::uint64_t>{innerLine});
        const std::uint32_t outer = doc.blocks.define("OUTER", std::vector<std::uint64_t>{outerLine});
        doc.blocks.addBlockComponent(outer, inner, {{0, 4}, {1, 0}, {0, 1}}, "");
        doc.blocks.instantiate(outer, {{100, -60}, {1, 0}, {0, 1}}, 0, 0, "");
        doc.blocks.instantiate(outer, {{240, -20}, {0, 1}, {-1, 0}}, 0, 0, "");  // turned a quarter
        doc.blocks.refreshAllBounds(g);
    }
};

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    // Some pixel within two of the drawing point's is seen (alpha above 60) in about the colour.
    bool colourNear(Vec2 p, std::uint32_t rgb) const {
        const int cx = static_cast<int>(std::floor(p.x * kScale)),
                  cy = static_cast<int>(std::floor((kHeight - p.y) * kScale));
        for (int y = std::max(0, cy - 2); y <= std::min(height - 1, cy + 2); ++y)
            for (int x = std::max(0, cx - 2); x <= std::min(width - 1, cx + 2); ++x) {
                const unsigned char* px = at(x, y);
                if (px[3] > 60 && std::abs(px[0] - int((rgb >> 16) & 0xFF)) <= 8 &&
                    std::abs(px[1] - int((rgb >> 8) & 0xFF)) <= 8 && std::abs(px[2] - int(rgb & 0xFF)) <= 8)
                    return true;
            }
        return false;
    }
    // The pixel under a drawing point.
    const unsigned char* atDrawing(Vec2 p) const {
        const int x = static_cast<int>(std::floor(p.x * kScale)),
                  y = static_cast<int>(std::floor((kHeight - p.y) * kScale));
        return at(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
    }
};

Image render(const fs::path& svg, const fs::path& png) {
    const ProgramRun run =
        runProgram({"rsvg-convert", "-w", std::to_string(int(kWidth * kScale)), "-h",
                    std::to_string(int(kHeight * kScale)), "-f", "png", "-o", png.string(), svg.string()},
                   "", png.parent_path());
    EXPECT_EQ(run.status, 0) << run.err;
    Image out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, png.c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

bool haveSvgTools() { return haveProgram("rsvg-convert") && haveProgram("xmllint"); }

// The drawing saved, loaded by the shell and exported; the shell's output.
std::string exportThroughCli(const TestDrawing& drawing, const fs::path& work, const std::string& target) {
    EXPECT_TRUE(BinaryFormat::save(drawing.doc, work / "drawing.ovbin", nullptr));
    // The drawing file keeps no dimension settings: the shell sets those of the drawing's scale.
    const CliRun run = runCli(
        "LOAD drawing.ovbin\nDIMSTYLE\nTEXT\n3\nDIMSTYLE\nARROW\n2.5\nDIMSTYLE\nEXTOFFSET\n1\n"
        "DIMSTYLE\nEXTOVER\n2\nEXPORTSVG " +
            target + "\n",
        work);
    EXPECT_EQ(run.status, 0);
    return run.out;
}

TEST(SvgExportCli, OtherProgramsShowTheDrawingAsItLooks) {
    if (!haveSvgTools()) GTEST_SKIP() << "rsvg-convert or xmllint is not installed";
    TempDir work{"svg-export-cli"};
    const TestDrawing drawing;
    const std::string out = exportThroughCli(drawing, work.path(), "plan.svg");
    EXPECT_NE(out.find("Command: SVG exported.\n"), std::string::npos) << out;

    const ProgramRun lint = runProgram({"xmllint", "--noout", "plan.svg"}, "", work.path());
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.err, "");
    const std::string text = readFile(work / "plan.svg");
    EXPECT_NE(text.find("viewBox=\"0 -150 220 150\""), std::string::npos) << text.substr(0, 300);

    const Image image = render(work / "plan.svg", work / "plan.png");
    ASSERT_EQ(image.width, kWidth * kScale);
    ASSERT_EQ(image.height, kHeight * kScale);

    // Painted points: the colour of what lies there, opaque.
    const struct {
        Vec2 at;
        std::uint32_t rgb;
        const char* what;
    } painted[] = {
        {{5, 0}, 0x808080, "frame"},
        {{50, 140}, 0xFF0000, "line in its layer's colour"},
        {{25, 120}, 0x00A000, "open polyline"},
        {{40, 125}, 0x00A000, "open polyline, second edge"},
        {{75, 127.5}, 0x0000FF, "closed polyline, closing edge"},
        {{115, 130}, 0xFF00FF, "curve at its middle"},
        {{150, 130}, 0x00FFFF, "point"},
        {{15, 30}, 0x00CFEA, "fill"},
        {{10, 30}, 0x000080, "fill outline"},
        {{75, 16}, 0x804000, "hatch line"},
        {{105, 28}, 0x804000, "hatch line beside the hole"},
        {{80, 30}, 0x804000, "hatch outline of the hole"},
        {{134, 10}, 0x008000, "first placement, outer line"},
        {{134, 14}, 0xFF8000, "first placement, nested line"},
        {{170, 14}, 0x008000, "second placement, outer line"},
        {{166, 14}, 0xFF8000, "second placement, nested line"},
    };
    // Strokes are hairlines of a thousandth of the drawing, about a pixel here: the colour shows within two
    // pixels of the point, seen if not opaque.
    for (const auto& p : painted) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(image.colourNear(p.at, p.rgb));
    }
    // Empty points: background, holes, hatch gaps, what is not shown, block members where they are defined.
    const struct {
        Vec2 at;
        const char* what;
    } empty[] = {
        {{150, 100}, "background"},
        {{85, 125}, "inside an unfilled outline"},
        {{35, 30}, "hole of the fill"},
        {{75, 18}, "gap between hatch lines"},
        {{90, 28}, "hatch line in the hole"},
        {{85, 55}, "layer off"},
        {{85, 60}, "layer frozen"},
        {{85, 65}, "layer not plotting"},
        {{34, 70}, "definition member"},
        {{34, 74}, "nested definition member"},
        {{210, 140}, "dimension"},
    };
    for (const auto& e : empty) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(image.atDrawing(e.at)[3], 0);
    }

    // Texts stand upright: ink lies on the upper side of each baseline and none on the lower side.
    const double h = TestDrawing::kTextHeight;
    for (const TextCheck& t : drawing.texts) {
        SCOPED_TRACE(t.degrees);
        const double r = t.degrees * std::numbers::pi / 180;
        const Vec2 along{std::cos(r), std::sin(r)}, up{-std::sin(r), std::cos(r)};
        int above = 0, below = 0;
        for (double u = 0.1 * h; u <= 1.5 * h; u += 0.25)
            for (double v = 0.1 * h; v <= 0.6 * h; v += 0.25) {
                if (image.atDrawing(t.at + along * u + up * v)[3] > 128) ++above;
                if (image.atDrawing(t.at + along * u - up * v)[3] > 128) ++below;
            }
        EXPECT_GT(above, 40);
        EXPECT_EQ(below, 0);
    }
}

// Two values agree to 12 significant digits.
bool digits12(double a, double b, double scale = 0) {
    return std::fabs(a - b) <= 5e-12 * std::max({std::fabs(a), std::fabs(b), scale}) + 1e-300;
}

bool samePoints(const std::vector<Vec2>& want, const std::vector<Vec2>& got, double grid) {
    if (want.size() != got.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (grid > 0) {
            if (std::fabs(want[i].x - got[i].x) > grid || std::fabs(want[i].y - got[i].y) > grid) return false;
        } else if (!digits12(want[i].x, got[i].x) || !digits12(want[i].y, got[i].y)) {
            return false;
        }
    }
    return true;
}

struct Shape {
    std::vector<Vec2> points;
    double grid = 0;  // 0: within 12 digits; else this far, for points that were not on the drawing's grid
};

// Removes from pool the first shape matching want; false when none does.
bool take(std::vector<std::vector<Vec2>>& pool, const Shape& want) {
    for (auto it = pool.begin(); it != pool.end(); ++it) {
        if (samePoints(want.points, *it, want.grid)) {
            pool.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<Vec2> spanOf(std::span<const Vec2> s) { return {s.begin(), s.end()}; }

TEST(SvgExportCli, ImportingTheExportPutsTheDrawingBack) {
    if (!haveSvgTools()) GTEST_SKIP() << "rsvg-convert or xmllint is not installed";
    TempDir work{"svg-export-cli"};
    const TestDrawing drawing;
    ASSERT_NE(exportThroughCli(drawing, work.path(), "plan.svg").find("SVG exported."), std::string::npos);
    const CliRun back = runCli("IMPORTSVG plan.svg\nSAVE back.ovbin\n", work.path());
    ASSERT_NE(back.out.find("Command: Imported "), std::string::npos) << back.out;
    Document imported;
    ASSERT_TRUE(BinaryFormat::load(imported, work / "back.ovbin", nullptr));

    // What was exported, read from the resolved drawing on the layers that show and plot.
    // A dimension goes out as the lines, arrowheads and text that draw it.
    GeometryStore resolved = materializeResolvedGeometry(drawing.doc);
    expandDimensions(resolved, drawing.doc.dimensionStyles(), drawing.doc.textFont);
    std::vector<Shape> lines, polylines, curves;
    std::vector<TextRec> texts;
    for (const std::uint64_t id : resolved.entityIds()) {
        if (!drawing.doc.layers.plottable(resolved.styleOf(id).layer)) continue;
        switch (resolved.typeOf(id)) {
            case EntityType::Line: lines.push_back({{resolved.line(id)->a, resolved.line(id)->b}}); break;
            case EntityType::Polyline: polylines.push_back({spanOf(resolved.pathPointSpan(id))}); break;
            // A curve's sampled points are not on the drawing's grid, where the import puts them back.
            case EntityType::Curve: polylines.push_back({spanOf(resolved.pathPointSpan(id)), 5e-7}); break;
            case EntityType::Point: {
                const Vec2 c = resolved.point(id)->position;
                curves.push_back({{c}});
                break;
            }
            case EntityType::Text: texts.push_back(*resolved.textView(id)); break;
            case EntityType::Surface: {
                for (const auto& loop : resolved.surfaceLoops(id)) curves.push_back({loop});
                const SurfaceAppearance* look = resolved.surfaceAppearanceView(id);
                for (const SurfaceHatchSegment& s :
                     resolveSurfaceHatchSegments(resolved.surfaceLoops(id), *look, nullptr, 250000))
                    lines.push_back({{s.a, s.b}, 5e-7});
                break;
            }
            default: break;
        }
    }

    // What came back: lines and polylines as entities, outlines and point circles as curve prototypes.
    std::vector<std::vector<Vec2>> gotLines, gotPolylines, gotCurves;
    std::vector<TextRec> gotTexts;
    for (const std::uint64_t id : imported.geometry.entityIds()) {
        const EntityStyle style = imported.geometry.styleOf(id);
        const bool prototype = (style.flags & style_flags::kComponentOnly) != 0;
        switch (imported.geometry.typeOf(id)) {
            case EntityType::Line:
                gotLines.push_back({imported.geometry.line(id)->a, imported.geometry.line(id)->b});
                break;
            case EntityType::Polyline: gotPolylines.push_back(spanOf(imported.geometry.pathPointSpan(id))); break;
            case EntityType::Curve: {
                ASSERT_TRUE(prototype);
                std::vector<Vec2> points = spanOf(imported.geometry.pathPointSpan(id));
                if (points.size() == 96) {  // a point's circle: its centre
                    Vec2 sum{0, 0};
                    for (const Vec2 p : points) sum = sum + p;
                    points = {sum * (1.0 / 96)};
                }
                gotCurves.push_back(points);
                break;
            }
            case EntityType::Text: gotTexts.push_back(*imported.geometry.textView(id)); break;
            default: ADD_FAILURE() << "unexpected entity " << id;
        }
    }
    for (const BlockInstance& instance : imported.blocks.instances) EXPECT_EQ(instance.transform, AffineFunction2D{});

    // Point centres come back from 96 samples of their circle; their sum costs a few units in the last place.
    for (Shape& c : curves)
        if (c.points.size() == 1) c.grid = 1e-11;
    const auto expectAll = [](std::vector<std::vector<Vec2>>& pool, const std::vector<Shape>& wanted,
                              const char* kind) {
        SCOPED_TRACE(kind);
        for (const Shape& w : wanted)
            EXPECT_TRUE(take(pool, w)) << "first point " << w.points[0].x << "," << w.points[0].y;
        EXPECT_TRUE(pool.empty()) << pool.size() << " more";
    };
    EXPECT_GE(lines.size(), 8u);  // the red line, four block lines and the hatch lines
    EXPECT_EQ(polylines.size(), 4u);
    EXPECT_EQ(curves.size(), 7u);  // four outline loops, the point and two arrowheads
    expectAll(gotLines, lines, "lines");
    expectAll(gotPolylines, polylines, "polylines");
    expectAll(gotCurves, curves, "outlines and points");

    ASSERT_EQ(gotTexts.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].text);
        EXPECT_EQ(gotTexts[i].text, texts[i].text);
        EXPECT_TRUE(digits12(gotTexts[i].position.x, texts[i].position.x));
        EXPECT_TRUE(digits12(gotTexts[i].position.y, texts[i].position.y));
        EXPECT_TRUE(digits12(gotTexts[i].height, texts[i].height));
        EXPECT_TRUE(digits12(gotTexts[i].rotation, texts[i].rotation)) << gotTexts[i].rotation;
    }
}

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Every refusal through the shell: its message, the old file unchanged and no temporary anywhere.
TEST(SvgExportCli, RefusalsKeepTheOldFileAndLeaveNothingBehind) {
    TempDir work{"svg-export-cli"};
    Document hidden;
    const std::uint32_t off = *hidden.layers.create("OFF");
    hidden.layers.setOn(off, false);
    hidden.geometry.addLine({0, 0}, {1, 1}, colored(0xFF0000, off));
    ASSERT_TRUE(BinaryFormat::save(hidden, work / "hidden.ovbin", nullptr));
    Document huge;
    huge.geometry.addLine({1e13, 0}, {1e13 + 1, 1}, colored(0xFF0000));
    ASSERT_TRUE(BinaryFormat::save(huge, work / "huge.ovbin", nullptr));
    const TestDrawing drawing;
    ASSERT_TRUE(BinaryFormat::save(drawing.doc, work / "drawing.ovbin", nullptr));
    fs::create_directories(work / "ro");
    writeFile(work / "ro" / "plan.svg", "old plan");
    writeFile(work / "old.svg", "old drawing");
    fs::create_directory(work / "folder.svg");
    ::chmod((work / "ro").c_str(), 0555);

    const std::string script =
        "SVG\n"
        "LOAD hidden.ovbin\nEXPORTSVG old.svg\n"
        "LOAD huge.ovbin\nSVGEXPORT old.svg\n"
        "LOAD drawing.ovbin\nexportsvg ro/plan.svg\nSVG missing/plan.svg\nSVG folder.svg\n";
    const CliRun run = runCli(script, work.path(), Access::PermissionBitsHonoured);
    if (run.status == kCouldNotDropCapabilities) GTEST_SKIP() << "cannot run the shell without file-access override";
    ::chmod((work / "ro").c_str(), 0755);
    EXPECT_EQ(run.status, 0);
    const std::string replies = run.out.substr(banner().size());
    EXPECT_EQ(replies,
              "Command: Usage: IMPORTSVG/EXPORTSVG \"file path\"\n"
              "Command: Loaded 1 model-space entities.\n"
              "Command: Error: No visible/plottable geometry to export\n"
              "Command: Loaded 1 model-space entities.\n"
              "Command: Error: Drawing bounds exceed safe SVG export range\n"
              "Command: Loaded " +
                  std::to_string(resolvedDrawingStats(drawing.doc).count) +
                  " model-space entities.\n"
                  "Command: Error: Cannot create SVG output: Permission denied\n"
                  "Command: Error: Cannot create SVG output: No such file or directory\n"
                  "Command: Error: cannot replace something that is not a regular file\n"
                  "Command: ");
    EXPECT_EQ(readFile(work / "old.svg"), "old drawing");
    EXPECT_EQ(readFile(work / "ro" / "plan.svg"), "old plan");
    EXPECT_EQ(namesIn(work.path()),
              (std::set<std::string>{"drawing.ovbin", "folder.svg", "hidden.ovbin", "huge.ovbin", "old.svg", "ro"}));
    EXPECT_EQ(namesIn(work / "ro"), std::set<std::string>{"plan.svg"});
    EXPECT_TRUE(fs::is_empty(work / "folder.svg"));
}

// Texts of imported drawings can hold bytes XML forbids; the file stays well formed and readable by both
// programs, with U+FFFD in their place.
TEST(SvgExportCli, TextBytesXmlForbidsBecomeReplacementCharacters) {
    if (!haveSvgTools()) GTEST_SKIP() << "rsvg-convert or xmllint is not installed";
    TempDir work{"svg-export-cli"};
    TestDrawing drawing;
    static constexpr char kText[] = "bell\x07 nul\0 bad\xC3( ok\xE2\x82\xAC";
    drawing.doc.geometry.addText({150, 100}, std::string(kText, sizeof kText - 1), 5, 0, colored(0x000000));
    ASSERT_NE(exportThroughCli(drawing, work.path(), "plan.svg").find("SVG exported."), std::string::npos);
    const ProgramRun lint = runProgram({"xmllint", "--noout", "plan.svg"}, "", work.path());
    EXPECT_EQ(lint.status, 0) << lint.err;
    EXPECT_EQ(render(work / "plan.svg", work / "plan.png").width, kWidth * kScale);
    EXPECT_NE(
        readFile(work / "plan.svg").find(">bell\xEF\xBF\xBD nul\xEF\xBF\xBD bad\xEF\xBF\xBD( ok\xE2\x82\xAC</text>"),
        std::string::npos);
}

}  // namespace
}  // namespace ov::cli::test
