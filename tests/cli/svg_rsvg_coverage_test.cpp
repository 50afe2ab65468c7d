// Real SVG files imported by orvaline_cli and saved, then checked against librsvg's own rendering of the same
// file: at raster points away from any outline, a point rsvg paints lies inside the imported closed outlines (or
// near the imported stroked lines) and a point it leaves empty does not.

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/geometry/entity.h"
#include "svg_cli_support.h"

namespace ov::cli::svgtest {
namespace {

constexpr double kPx = 25.4 / 96;

struct Alpha {
    int width = 0, height = 0;
    std::vector<unsigned char> a;
    unsigned char at(int x, int y) const { return a[static_cast<std::size_t>(y) * width + x]; }
};

// rsvg-convert's rendering of the file at the given pixel size, as its alpha plane.
Alpha renderAlpha(const fs::path& svg, int width, int height, const fs::path& png) {
    const ProgramRun run = runProgram({"rsvg-convert", "-w", std::to_string(width), "-h", std::to_string(height), "-f",
                                       "png", "-o", png.string(), svg.string()},
                                      "", png.parent_path());
    EXPECT_EQ(run.status, 0) << run.err;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Alpha out;
    if (!png_image_begin_read_from_file(&image, png.c_str())) return out;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    for (std::size_t i = 3; i < rgba.size(); i += 4) out.a.push_back(rgba[i]);
    return out;
}

struct Outline {
    std::vector<Vec2> points;
    bool closed = false;
};

// IMPORTSVG through the real program, SAVE, and the saved drawing's outlines (curves live in block prototypes
// placed by identity instances, so their stored points are where they are drawn).
std::vector<Outline> importThroughCli(const fs::path& svg, const fs::path& work) {
    const CliRun run = runCliMeasured("IMPORTSVG \"" + svg.string() + "\"\nSAVE imported.ovbin\n", work);
    EXPECT_NE(run.program.out.find("Command: Imported "), std::string::npos) << run.program.out;
    Document doc;
    std::string error;
    EXPECT_TRUE(BinaryFormat::load(doc, work / "imported.ovbin", &error)) << error;
    std::vector<Outline> outlines;
    for (const std::uint64_t id : doc.geometry.entityIds()) {
        const EntityType kind = doc.geometry.typeOf(id);
        if (kind == EntityType::Line) {
            const auto line = doc.geometry.line(id);
            outlines.push_back({{line->a, line->b}, false});
        } else if (kind == EntityType::Polyline || kind == EntityType::Curve) {
            const auto span = doc.geometry.pathPointSpan(id);
            outlines.push_back({{span.begin(), span.end()}, doc.geometry.pathView(id)->closed});
        }
    }
    return outlines;
}

double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double len2 = dot(ab, ab);
    const double t = len2 > 0 ? std::clamp(dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    return length(p - (a + ab * t));
}

double distanceToOutlines(Vec2 p, const std::vector<Outline>& outlines) {
    double best = INFINITY;
    for (const Outline& o : outlines) {
        const std::size_t n = o.points.size();
        for (std::size_t i = 0; i + 1 < n; ++i) best = std::min(best, segmentDistance(p, o.points[i], o.points[i + 1]));
        if (o.closed && n > 2) best = std::min(best, segmentDistance(p, o.points[n - 1], o.points[0]));
    }
    return best;
}

// Non-zero winding over the outlines: SVG's default fill rule, with holes drawn the other way round. A fill
// closes an open subpath on its own, so every outline counts as closed here.
bool insideNonZero(Vec2 p, const std::vector<Outline>& outlines) {
    int winding = 0;
    for (const Outline& o : outlines) {
        const std::size_t n = o.points.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = o.points[i], b = o.points[(i + 1) % n];
            if (a.y <= p.y) {
                if (b.y > p.y && cross(b - a, p - a) > 0) ++winding;
            } else if (b.y <= p.y && cross(b - a, p - a) < 0) {
                --winding;
            }
        }
    }
    return winding != 0;
}

// A file of width x height user units mapped 1:1 onto its view box, rendered at scale pixels a unit.
struct Raster {
    double width, height;
    int scale;
    // Drawing millimetres of a pixel's centre (y up, the page's top edge at height px).
    Vec2 drawingPoint(int i, int j) const { return {(i + 0.5) / scale * kPx, (height - (j + 0.5) / scale) * kPx}; }
};

struct Tally {
    int painted = 0, empty = 0, disagree = 0;
};

// Filled icons: painted points are inside, empty points outside; points within margin of an outline are skipped.
Tally compareFilled(const Alpha& alpha, const Raster& r, const std::vector<Outline>& outlines, double marginMm) {
    std::vector<Outline> filled = outlines;
    for (Outline& o : filled) o.closed = true;
    Tally t;
    for (int j = 0; j < alpha.height; ++j)
        for (int i = 0; i < alpha.width; ++i) {
            const Vec2 p = r.drawingPoint(i, j);
            if (distanceToOutlines(p, filled) < marginMm) continue;
            const bool painted = alpha.at(i, j) > 0;
            (painted ? t.painted : t.empty)++;
            if (painted != insideNonZero(p, filled)) ++t.disagree;
        }
    return t;
}

// Stroked drawings: painted points lie within half the stroke of a line, empty points farther away.
Tally compareStroked(const Alpha& alpha, const Raster& r, const std::vector<Outline>& outlines, double halfWidthMm,
                     double marginMm) {
    Tally t;
    for (int j = 0; j < alpha.height; ++j)
        for (int i = 0; i < alpha.width; ++i) {
            const double d = distanceToOutlines(r.drawingPoint(i, j), outlines);
            if (std::fabs(d - halfWidthMm) < marginMm) continue;
            const bool painted = alpha.at(i, j) > 0;
            (painted ? t.painted : t.empty)++;
            if (painted != (d < halfWidthMm)) ++t.disagree;
        }
    return t;
}

bool haveRsvg() { return haveProgram("rsvg-convert") && haveProgram("/usr/bin/time"); }

// Symbolic icons of adwaita-icon-theme: 16 x 16 px on a 0 0 16 16 view box, filled paths, circles and rects.
TEST(SvgAgainstRsvg, AdwaitaSymbolicIconsCoverWhatRsvgPaints) {
    if (!haveRsvg()) GTEST_SKIP() << "rsvg-convert or GNU time is not installed";
    const fs::path root = "/usr/share/icons/Adwaita/scalable";
    const char* icons[] = {
        "actions/edit-delete-symbolic.svg",
        "actions/edit-find-symbolic.svg",
        "actions/document-open-symbolic.svg",
        "actions/list-add-symbolic.svg",
        "actions/media-playback-start-symbolic.svg",
        "actions/view-refresh-symbolic.svg",
        "actions/go-home-symbolic.svg",
        "actions/system-search-symbolic.svg",
        "places/folder-symbolic.svg",
        "places/user-trash-symbolic.svg",
        "status/dialog-warning-symbolic.svg",
        "status/dialog-information-symbolic.svg",
        "devices/computer-symbolic.svg",
        "devices/printer-symbolic.svg",
        "mimetypes/text-x-generic-symbolic.svg",
        "emblems/emblem-ok-symbolic.svg",
    };
    int checked = 0;
    for (const char* icon : icons) {
        SCOPED_TRACE(icon);
        const fs::path file = root / icon;
        if (!fs::exists(file)) continue;
        const ov::testing::TempDir work{"svg-icon"};
        const Raster raster{16, 16, 8};
        const Alpha alpha = renderAlpha(file, 128, 128, work / "rsvg.png");
        ASSERT_EQ(alpha.width, 128);
        const std::vector<Outline> outlines = importThroughCli(file, work.path());
        ASSERT_FALSE(outlines.empty());
        // A margin of one and a half pixels covers anti-aliasing and the flattening of curves.
        const Tally t = compareFilled(alpha, raster, outlines, 1.5 / raster.scale * kPx);
        std::cout << "[ coverage ] " << icon << ": " << t.painted << " painted, " << t.empty << " empty, " << t.disagree
                  << " disagree\n";
        EXPECT_GT(t.painted, 100);
        EXPECT_GT(t.empty, 100);
        EXPECT_EQ(t.disagree, 0);
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "adwaita-icon-theme is not installed";
}

TEST(SvgAgainstRsvg, HandMadeStrokedDrawingsLieWhereRsvgPaintsTheirStrokes) {
    if (!haveRsvg()) GTEST_SKIP() << "rsvg-convert or GNU time is not installed";
    struct Case {
        const char* file;
        double width, height, strokeWidth;
    };
    const Case cases[] = {{"stroked-lines.svg", 200, 150, 6}, {"stroked-curves.svg", 240, 180, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = fs::path(ORV_TEST_DATA_DIR) / "svg" / c.file;
        const ov::testing::TempDir work{"svg-stroke"};
        const Raster raster{c.width, c.height, 2};
        const Alpha alpha =
            renderAlpha(file, static_cast<int>(c.width) * 2, static_cast<int>(c.height) * 2, work / "rsvg.png");
        const std::vector<Outline> outlines = importThroughCli(file, work.path());
        const Tally t = compareStroked(alpha, raster, outlines, c.strokeWidth / 2 * kPx, 1.0 / raster.scale * kPx);
        std::cout << "[ coverage ] " << c.file << ": " << t.painted << " painted, " << t.empty << " empty, "
                  << t.disagree << " disagree\n";
        EXPECT_GT(t.painted, 1000);
        EXPECT_EQ(t.disagree, 0);
    }
}

// Outside the safe subset: refused as the import says, with the drawing left alone.
TEST(SvgAgainstRsvg, FilesOutsideTheSafeSubsetAreRefused) {
    if (!haveRsvg()) GTEST_SKIP() << "rsvg-convert or GNU time is not installed";
    const ov::testing::TempDir work{"svg-refused"};
    // What cairo writes for any drawing: colours as rgb(r%, g%, b%).
    const ProgramRun cairo = runProgram({"rsvg-convert", "-f", "svg", "-o", (work / "cairo.svg").string(),
                                         (fs::path(ORV_TEST_DATA_DIR) / "svg" / "stroked-lines.svg").string()},
                                        "", work.path());
    ASSERT_EQ(cairo.status, 0) << cairo.err;
    ASSERT_NE(readText(work / "cairo.svg").find("rgb("), std::string::npos);
    struct Case {
        fs::path file;
        const char* message;
    };
    const Case cases[] = {
        {work / "cairo.svg", "Invalid SVG numeric list"},
        {fs::path(ORV_TEST_DATA_DIR) / "svg" / "refused-doctype.svg", "DOCTYPE is rejected by safe SVG import"},
        {fs::path(ORV_TEST_DATA_DIR) / "svg" / "refused-style.svg", "Rejected unsafe SVG element: <style>"},
    };
    for (const Case& c : cases) {
        const CliRun run = runCliMeasured("IMPORTSVG \"" + c.file.string() + "\"\n", work.path());
        EXPECT_NE(run.program.out.find(std::string("Command: Error: ") + c.message + "\n"), std::string::npos)
            << run.program.out;
    }
}

}  // namespace
}  // namespace ov::cli::svgtest
