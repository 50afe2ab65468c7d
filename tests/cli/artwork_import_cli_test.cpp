// IMPORTPDF and IMPORTAI through the real orvaline_cli and its conversion script, checked against poppler:
// every word pdftotext finds on a page is in that page's texts, and ink that pdftoppm paints is explained by an
// imported object of its colour. Hostile files are refused with one error line, the drawing unchanged, and
// within bounded memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/binary_format.h"
#include "core/document/document.h"
#include "core/geometry/entity.h"
#include "export/plot/plot_export.h"
#include "svg_cli_support.h"
#include "test_support/env_override.h"
#include "test_support/temp_dir.h"

namespace ov::cli {
namespace {

namespace fs = std::filesystem;
using svgtest::readText;
using svgtest::runProgram;
using svgtest::writeText;

// Converts PDF points (1/72 inch) to drawing millimetres: a page 300 pt wide becomes 105.83 mm.
constexpr double kMmPerPt = 25.4 / 72;
// Must equal the -r value that render() passes to pdftoppm, or checkInk() would look for each
// pixel at a wrongly scaled place.
constexpr double kDpi = 150;
// About 0.169 mm, the size of one rendered pixel on the page.
constexpr double kMmPerPx = 25.4 / kDpi;
// pageBoxes() adds the gap after each page, so a different value in the script would shift the
// comparison from page 2 on.
constexpr double kPageGapMm = 10;  // the script lays pages side by side with this gap

bool havePdfTools() {
    const ov::testing::TempDir here{"art-probe"};
    return runProgram({"/usr/bin/python3", "-c", "import fitz, cairo"}, "", here.path()).status == 0 &&
           runProgram({"pdftoppm", "-v"}, "", here.path()).status == 0;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would run on.
#define REQUIRE_PDF_TOOLS() \
    if (!havePdfTools()) GTEST_SKIP() << "python3-fitz, python3-cairo or poppler-utils missing"

// Runs the code with dir as its working directory. It returns void because ASSERT_EQ needs that,
// and a failure leaves this function only, not the calling test.
void python(const std::string& code, const fs::path& dir) {
    const svgtest::ProgramRun run = runProgram({"/usr/bin/python3", "-c", code}, "", dir);
    ASSERT_EQ(run.status, 0) << run.err;
}

// ---------------------------------------------------------------------------------------------------------
// What was imported, page by page

struct Shape {
    // Decides which fields below are filled: loops for a Surface or Curve, and box, height and
    // text for a Text. An entity of another type keeps its colour but explains no ink.
    EntityType type = EntityType::None;
    std::uint32_t colour = 0;
    // Read by inside() only, to choose the fill rule.
    bool evenOdd = false;
    // Set for curves only; the loops of a surface are treated as closed wherever they are used.
    bool closed = false;
    std::vector<std::vector<Vec2>> loops;  // one for a path
    Aabb2 box;                             // texts
    double height = 0;
    std::string text;
};

// Ends at the last page that has an object: an empty page in between is an empty vector, while
// empty pages at the end are absent, so a caller must check the size before indexing.
struct Imported {
    std::vector<std::vector<Shape>> pages;  // index 0 is page 1
};

// Loads the saved drawing and sorts its entities by page, using the layer each one lies on. The
// shapes hold copies of points and text, because the document they come from is gone when this
// returns.
Imported importedPages(const fs::path& ovbin) {
    Document doc;
    std::string error;
    EXPECT_TRUE(BinaryFormat::load(doc, ovbin, &error)) << error;
    Imported result;
    for (std::uint64_t id : doc.geometry.entityIds()) {
        const LayerRecord* layer = doc.layers.view(doc.geometry.styleOf(id).layer);
        // Entities on other layers did not come from an imported page. Skipping them also means
        // that only names with this prefix reach the number parsing below.
        if (!layer || layer->name.rfind("Import/Page ", 0) != 0) continue;
        // The prefix "Import/Page " is 12 characters long, so "Import/Page 3" leaves "3" and the
        // shape goes to pages[2].
        const std::size_t page = std::stoul(layer->name.substr(12));
        if (result.pages.size() < page) result.pages.resize(page);
        Shape s;
        s.type = doc.geometry.typeOf(id);
        const EntityStyle style = doc.geometry.styleOf(id);
        s.colour = style.color;
        s.evenOdd = (style.flags & 0x0400) != 0;
        if (s.type == EntityType::Surface) {
            s.loops = doc.geometry.surfaceLoops(id);
        } else if (s.type == EntityType::Curve) {
            // The span points into the document's own storage, so its points are copied into a
            // loop of the shape.
            const auto span = doc.geometry.pathPointSpan(id);
            s.loops.emplace_back(span.begin(), span.end());
            s.closed = doc.geometry.path(id)->closed;
        } else if (s.type == EntityType::Text) {
            const TextRec* t = doc.geometry.textView(id);
            s.text = t->text;
            s.height = t->height;
            s.box = doc.geometry.bounds(id);
        }
        result.pages[page - 1].push_back(std::move(s));
    }
    return result;
}

// Projects p onto the line through a and b and clamps the foot to the segment. For p (12, 5) and
// the segment (0, 0) to (10, 0), t is 1.2, clamped to 1, and the distance is hypot(2, 5), about
// 5.39.
double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // A segment of zero length gets t = 0, which avoids dividing by zero and yields the distance
    // to a.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Takes the smallest distance to any segment of the loop. An empty loop returns 1e300, which no
// tolerance accepts.
double edgeDistance(Vec2 p, const std::vector<Vec2>& loop, bool closed) {
    double best = 1e300;
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) best = std::min(best, segmentDistance(p, loop[i], loop[i + 1]));
    // The closing edge is added for three or more points only; with two it would be the same
    // segment again.
    if (closed && loop.size() > 2) best = std::min(best, segmentDistance(p, loop.back(), loop.front()));
    // A single point has no segment, so the loop above found nothing and the distance to the point
    // itself is used.
    if (loop.size() == 1) best = std::hypot(p.x - loop[0].x, p.y - loop[0].y);
    return best;
}

// Casts a ray from p towards larger x and counts the edges it meets over all loops together, so
// that holes take part in the result.
bool inside(Vec2 p, const Shape& fill) {
    int winding = 0, crossings = 0;
    for (const auto& loop : fill.loops) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Vec2 a = loop[i], b = loop[(i + 1) % loop.size()];
            // Counting an end on the ray's height as below makes a vertex shared by two edges
            // count once. It also drops horizontal edges, so the division below never has a zero
            // divisor.
            if ((a.y <= p.y) != (b.y <= p.y)) {
                const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
                if (x > p.x) {
                    ++crossings;
                    // Upward edges count +1 and downward ones -1, which only the non-zero rule
                    // uses.
                    winding += b.y > a.y ? 1 : -1;
                }
            }
        }
    }
    // For two nested squares drawn in the same direction, a point in the inner one meets 2 edges
    // with winding 2 or -2: outside under even-odd, inside under non-zero.
    return fill.evenOdd ? (crossings % 2) == 1 : winding != 0;
}

// Compares the three low bytes one by one and ignores the top byte. With tolerance 1, 0x336699
// matches 0x346799 but not 0x356699. The casts to int keep the differences signed.
bool sameColour(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Ink at p of colour c comes from a fill that covers p, a stroke that passes within half a line width (unknown
// after the import: strokeTolerance), or a text whose box holds p.
bool explained(Vec2 p, std::uint32_t c, const std::vector<Shape>& shapes, double strokeTolerance) {
    // One matching shape is enough and drawing order plays no part, so a shape covered by another
    // can still explain a pixel of its colour.
    for (const Shape& s : shapes) {
        if (!sameColour(s.colour, c, 2)) continue;
        switch (s.type) {
            case EntityType::Surface: {
                if (inside(p, s)) return true;
                // Pixels just outside the outline are accepted up to two pixel widths, about 0.34
                // mm, measured from the edges of holes as well.
                for (const auto& loop : s.loops)
                    if (edgeDistance(p, loop, true) < 2 * kMmPerPx) return true;
                break;
            }
            case EntityType::Curve:
                if (edgeDistance(p, s.loops[0], s.closed) <= strokeTolerance) return true;
                break;
            case EntityType::Text: {
                // The box grows by half the text height on every side, so a text 4 mm high also
                // explains ink up to 2 mm outside its box.
                const double m = 0.5 * s.height;
                if (p.x >= s.box.minX - m && p.x <= s.box.maxX + m && p.y >= s.box.minY - m && p.y <= s.box.maxY + m)
                    return true;
                break;
            }
            default: break;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// What poppler sees

struct Raster {
    int width = 0;
    int height = 0;
    // Three bytes per pixel, row by row from the top, without padding.
    std::string rgb;
    // Returns 0xRRGGBB, the layout sameColour() compares. There is no range check, so callers keep
    // x and y inside the image.
    std::uint32_t at(int x, int y) const {
        // In an image 625 pixels wide, pixel (2, 1) starts at byte (625 + 2) * 3 = 1881. The cast
        // comes first so that the product is computed in size_t rather than int.
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        // Going through unsigned char matters where char is signed: a byte of 0xFF would otherwise
        // widen to a negative number and fill the higher bits.
        return (std::uint32_t{static_cast<unsigned char>(rgb[i])} << 16) |
               (std::uint32_t{static_cast<unsigned char>(rgb[i + 1])} << 8) | static_cast<unsigned char>(rgb[i + 2]);
    }
};

// Has pdftoppm paint one page and parses the binary PPM it writes. With -singlefile the name
// carries no page number, so the next call for the same folder overwrites page.ppm.
Raster render(const fs::path& pdf, int page, const fs::path& dir) {
    const std::string p = std::to_string(page);
    const svgtest::ProgramRun run = runProgram(
        {"pdftoppm", "-r", "150", "-f", p, "-l", p, "-singlefile", pdf.string(), (dir / "page").string()}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string ppm = readText(dir / "page.ppm");
    std::istringstream in(ppm);
    std::string magic;
    int maxValue = 0;
    Raster r;
    in >> magic >> r.width >> r.height >> maxValue;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would be
    // wrong, because a pixel byte can have the value of a blank or a newline.
    in.get();
    EXPECT_EQ(magic, "P6");
    r.rgb = ppm.substr(static_cast<std::size_t>(in.tellg()));
    // Raster::at() relies on this size, three bytes for each pixel.
    EXPECT_EQ(r.rgb.size(), static_cast<std::size_t>(r.width) * r.height * 3);
    return r;
}

struct PageBox {
    // Left edge of the page in the drawing, in mm, with the gaps before it included.
    double xOffset = 0;
    // Needed to turn y round: the raster counts down from the top edge, the drawing up from the
    // bottom.
    double heightMm = 0;
};

// Page sizes as pdfinfo reports them (the displayed orientation), laid out as the script lays them.
std::vector<PageBox> pageBoxes(const fs::path& pdf, const fs::path& dir) {
    // The wide page range makes pdfinfo print a size line for each page instead of a single one
    // for the document.
    const svgtest::ProgramRun run = runProgram({"pdfinfo", "-f", "1", "-l", "100000", pdf.string()}, "", dir);
    std::vector<PageBox> boxes;
    std::vector<int> rotations;
    std::istringstream lines(run.out);
    double x = 0;
    for (std::string line; std::getline(lines, line);) {
        double w = 0, h = 0;
        int n = 0, rot = 0;
        // For pages 300 and 200 pt wide the offsets are 0 and 105.83 + 10 = 115.83 mm. The box is
        // stored before x advances, so it gets the left edge of its own page.
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &n, &w, &h) == 3) {
            boxes.push_back({x, h * kMmPerPt});
            x += w * kMmPerPt + kPageGapMm;
        } else if (std::sscanf(line.c_str(), "Page %d rot: %d", &n, &rot) == 2) {
            // A half turn keeps width and height as they are; a quarter turn would swap them and
            // put the following pages elsewhere.
            EXPECT_EQ(rot % 180, 0) << "the layout above assumes upright pages";
        }
    }
    return boxes;
}

// Words compared without blanks and hyphens: pdftotext joins a word hyphenated at a line end.
std::string withoutSpace(const std::string& s) {
    // Both the page's texts and the words searched for must pass through here: "re-used" becomes
    // "reused" on either side.
    std::string out;
    // isspace is undefined for negative values, which bytes of UTF-8 text can have where char is
    // signed, hence the cast.
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '-') out.push_back(c);
    return out;
}

struct Coverage {
    // Counts the pixels that were really tested, so that the caller can tell a passing check from
    // one that had nothing to look at.
    std::size_t chosen = 0;
    std::vector<std::string> unexplained;
};

// Pixels on a grid whose 3 x 3 neighbourhood has one colour other than white: ink that is no edge blend.
Coverage checkInk(const Raster& r, const PageBox& box, const std::vector<Shape>& shapes, double strokeTolerance) {
    Coverage c;
    // Starting at 1 and stopping one short of the border keeps the neighbourhood inside the image.
    // A step of 3 makes neighbourhoods touch without overlapping: x = 1 reads 0 to 2, x = 4 reads
    // 3 to 5.
    for (int y = 1; y + 1 < r.height; y += 3) {
        for (int x = 1; x + 1 < r.width; x += 3) {
            const std::uint32_t colour = r.at(x, y);
            if (colour == 0xFFFFFF) continue;
            bool solid = true;
            for (int dy = -1; dy <= 1 && solid; ++dy)
                for (int dx = -1; dx <= 1 && solid; ++dx) solid = r.at(x + dx, y + dy) == colour;
            if (!solid) continue;
            ++c.chosen;
            // Takes the pixel's centre and flips y. On a first page 70.56 mm high, pixel (100,
            // 100) lies at (17.02, 53.54) mm.
            const Vec2 p{box.xOffset + (x + 0.5) * kMmPerPx, box.heightMm - (y + 0.5) * kMmPerPx};
            // Only the first five misses are kept for the failure message; chosen goes on
            // counting.
            if (!explained(p, colour, shapes, strokeTolerance) && c.unexplained.size() < 5) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d) colour %06X", x, y, colour);
                c.unexplained.push_back(text);
            }
        }
    }
    return c;
}

struct CheckOptions {
    int pages = 1000;                  // pages rendered and compared
    // Measured from the centre line, so it must be at least half the widest line in the file.
    double strokeTolerance = 1.5;      // mm
    // A shape partly hidden by another would show the wrong colour in the raster, hence the
    // condition on overlaps.
    bool objectsShowInRaster = false;  // the reverse check, for files of exact colours without overlaps
};

// Imports the file in orvaline_cli, then compares page by page with pdftotext and pdftoppm.
void importAndCompare(const fs::path& pdf, const std::string& word, const CheckOptions& options) {
    // imported.ovbin and page.ppm are written beside the PDF, so the file must lie in a scratch
    // folder.
    const fs::path dir = pdf.parent_path();
    const svgtest::CliRun run = svgtest::runCliMeasured(word + " \"" + pdf.string() + "\"\nSAVE imported.ovbin\n", dir);
    ASSERT_EQ(run.program.status, 0) << run.program.err;
    // The exit status does not prove an import, since a refused file also ends with status 0; the
    // reply has to report the objects.
    ASSERT_NE(run.program.out.find("objects; lineweight removed\n"), std::string::npos) << run.program.out;
    const Imported imported = importedPages(dir / "imported.ovbin");
    const std::vector<PageBox> boxes = pageBoxes(pdf, dir);
    ASSERT_FALSE(boxes.empty());
    // Fewer pages than the PDF has are fine, as pages at the end may hold no objects; more would
    // mean a wrong page number.
    ASSERT_LE(imported.pages.size(), boxes.size());
    std::size_t chosen = 0;
    for (int page = 1; page <= std::min<int>(options.pages, static_cast<int>(boxes.size())); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        // Stands in for a page past the end of imported.pages. Any ink or word on such a page then
        // fails the checks.
        const std::vector<Shape> none;
        const std::vector<Shape>& shapes =
            static_cast<std::size_t>(page) <= imported.pages.size() ? imported.pages[page - 1] : none;
        std::string texts;
        // Joined without separators, so a word split over consecutive text objects, such as "Orva"
        // and "line", is still found.
        for (const Shape& s : shapes) texts += s.text;
        texts = withoutSpace(texts);
        const std::string p = std::to_string(page);
        std::istringstream words(runProgram({"pdftotext", "-f", p, "-l", p, pdf.string(), "-"}, "", dir).out);
        for (std::string w; words >> w;) EXPECT_NE(texts.find(withoutSpace(w)), std::string::npos) << w;

        const Raster raster = render(pdf, page, dir);
        const Coverage c = checkInk(raster, boxes[page - 1], shapes, options.strokeTolerance);
        chosen += c.chosen;
        EXPECT_TRUE(c.unexplained.empty()) << ::testing::PrintToString(c.unexplained);

        if (!options.objectsShowInRaster) continue;
        // The inverse of the mapping in checkInk(). A point exactly on the right or bottom edge
        // would give an index one too large, which the clamp brings back.
        auto pixelOf = [&](Vec2 mm) {
            const int x = static_cast<int>((mm.x - boxes[page - 1].xOffset) / kMmPerPx);
            const int y = static_cast<int>((boxes[page - 1].heightMm - mm.y) / kMmPerPx);
            return raster.at(std::clamp(x, 0, raster.width - 1), std::clamp(y, 0, raster.height - 1));
        };
        for (const Shape& s : shapes) {
            if (s.type == EntityType::Surface) {
                // Points of a 1 mm grid inside the fill and clear of its edges show its colour.
                const auto& outer = s.loops[0];
                // The first loop is taken as the outer outline, so its box bounds the grid.
                Aabb2 b;
                for (const Vec2& v : outer) b.expand(v);
                int seen = 0;
                for (double y = b.minY; y <= b.maxY; y += 1.0) {
                    for (double x = b.minX; x <= b.maxX; x += 1.0) {
                        const Vec2 q{x, y};
                        bool clear = inside(q, s);
                        // Keeps 1 mm away from holes as well as from the outline, where edge
                        // blending could change the colour.
                        for (const auto& loop : s.loops) clear = clear && edgeDistance(q, loop, true) > 1.0;
                        if (!clear) continue;
                        ++seen;
                        EXPECT_TRUE(sameColour(pixelOf(q), s.colour, 1)) << x << ", " << y;
                    }
                }
                // Without this a fill too small to hold any clear grid point would pass unchecked.
                EXPECT_GT(seen, 0);
            } else if (s.type == EntityType::Curve) {
                const auto& pts = s.loops[0];
                for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
                    // The middle of a segment lies on the stroke's centre line, where the line's
                    // full colour is expected.
                    const Vec2 mid{(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2};
                    EXPECT_TRUE(sameColour(pixelOf(mid), s.colour, 1)) << mid.x << ", " << mid.y;
                }
            }
        }
    }
    // Summed over the compared pages, so a single blank page is allowed but a file without any
    // solid ink is not.
    EXPECT_GT(chosen, 0u) << "no ink to compare";
}

// Shapes of known colours (multiples of 0.2, exact in 8 bits) on two pages of different sizes.
const char* const kCairoShapes = R"(
import cairo, sys
s = cairo.PDFSurface(sys.argv[1], 300, 200)
c = cairo.Context(s)
c.set_source_rgb(1, 0, 0); c.rectangle(20, 20, 80, 50); c.fill()
c.set_source_rgb(0, 0, 1); c.set_line_width(4)
c.move_to(120, 20); c.line_to(160, 80); c.line_to(200, 20); c.close_path()
c.move_to(210, 30); c.curve_to(230, 90, 260, 90, 280, 30); c.stroke()
c.set_source_rgb(0, 0.6, 0.2); c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
c.rectangle(20, 100, 80, 80); c.rectangle(40, 120, 40, 40); c.fill()
c.set_source_rgb(0, 0, 0); c.select_font_face("DejaVu Sans"); c.set_font_size(14)
c.move_to(120, 150); c.show_text("Orvaline artwork check")
c.show_page(); s.set_size(200, 300)
c.set_source_rgb(0.8, 0.4, 0); c.arc(100, 80, 50, 0, 6.283185307); c.fill()
c.set_source_rgb(0.6, 0, 0.8); c.set_line_width(6); c.move_to(20, 200); c.curve_to(60, 280, 140, 140, 180, 260); c.stroke()
c.set_source_rgb(0.2, 0.2, 0.4); c.set_font_size(12); c.move_to(30, 180); c.rotate(-0.5); c.show_text("Rotated words"); c.identity_matrix()
s.finish()
)";

TEST(ArtworkImportCli, CairoShapesImportWithTheirExactColoursCheckedBothWays) {
    REQUIRE_PDF_TOOLS();
    ov::testing::TempDir dir{"art-cairo"};
    ASSERT_EQ(runProgram({"/usr/bin/python3", "-c", kCairoShapes, "shapes.pdf"}, "", dir.path()).status, 0);
    CheckOptions options;
    // The widest line is 6 pt: half of it is 1.06 mm, and one pixel more gives about 1.23 mm.
    options.strokeTolerance = 6 * kMmPerPt / 2 + kMmPerPx;
    options.objectsShowInRaster = true;
    importAndCompare(dir / "shapes.pdf", "IMPORTPDF", options);
}

// An Illustrator file saved PDF-compatible is a PDF under another name; it comes in through IMPORTAI.
TEST(ArtworkImportCli, APdfCompatibleIllustratorFileImports) {
    REQUIRE_PDF_TOOLS();
    ov::testing::TempDir dir{"art-ai"};
    ASSERT_EQ(runProgram({"/usr/bin/python3", "-c", kCairoShapes, "logo.ai"}, "", dir.path()).status, 0);
    CheckOptions options;
    options.strokeTolerance = 6 * kMmPerPt / 2 + kMmPerPx;
    // The command word is in lower case here, so this run also needs the shell to accept it in
    // that form.
    importAndCompare(dir / "logo.ai", "importai", options);
}

// The project's own plot: lines, a circle, a filled region and text through the PDF writer.
TEST(ArtworkImportCli, OurOwnPdfPlotImports) {
    REQUIRE_PDF_TOOLS();
    ov::testing::TempDir dir{"art-plot"};
    Document doc;
    EntityStyle style = doc.currentEntityStyle();
    style.flags = 0;
    style.color = 0xCC0000;
    doc.geometry.addLine({0, 0}, {200, 0}, style);
    doc.geometry.addLine({0, 0}, {0, 120}, style);
    style.color = 0x0000CC;
    std::vector<Vec2> circle;
    // 64 points at steps of 2π/64, about 0.0981748; the closed flag of addPath supplies the last
    // edge.
    for (int i = 0; i < 64; ++i)
        circle.push_back({100 + 40 * std::cos(i * 0.0981748), 60 + 40 * std::sin(i * 0.0981748)});
    doc.geometry.addPath(circle, true, EntityType::Polyline, style);
    style.color = 0x00AA00;
    SurfaceAppearance solid;
    solid.kind = 1;
    solid.baseColor = 0x00AA00;
    doc.geometry.addSurface({{{150, 80}, {190, 80}, {190, 110}, {150, 110}}}, style, solid);
    style.color = 0x000000;
    doc.geometry.addText({10, 100}, "Plotted by Orvaline", 5, 0, style);
    const PlotSettings settings;  // A4 landscape, fitted and centred
    std::string error;
    ASSERT_TRUE(PlotExport::pdf(doc, settings, dir / "plot.pdf", &error)) << error;
    // The import is compared with the rendered PDF and not with the coordinates above, because
    // fitting to the sheet changes scale and position.
    importAndCompare(dir / "plot.pdf", "IMPORTPDF", CheckOptions{});
}

// Manuals that Debian packages ship, typeset by pdfTeX.
TEST(ArtworkImportCli, PdfsThatDebianPackagesShipImport) {
    REQUIRE_PDF_TOOLS();
    for (const char* shipped :
         {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"}) {
        SCOPED_TRACE(shipped);
        if (!fs::exists(shipped)) GTEST_SKIP() << shipped << " is not installed";
        ov::testing::TempDir dir{"art-debian"};
        // The comparison writes its files beside the PDF, so it works on a copy in a scratch
        // folder.
        fs::copy_file(shipped, dir / "manual.pdf");
        CheckOptions options;
        // The whole manual is imported, but only the first four pages are rendered and compared.
        options.pages = 4;
        importAndCompare(dir / "manual.pdf", "PDFIMPORT", options);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Hostile files

// A raw PDF of one page: its content stream (compressed) and form XObjects F0, F1, ... that all see each other;
// with annot, an annotation whose appearance is F0 as well.
const char* const kRawPdf = R"(
import sys, zlib
def stream(body, extra=b""):
    data = zlib.compress(body)
    return b"<< " + extra + b"/Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
def pdf(path, content, forms=(), annot=False):
    xo = b" ".join(b"/F%d %d 0 R" % (i, 5 + i) for i in range(len(forms)))
    res = b"/Resources << /XObject << " + xo + b" >> >> "
    annots = b"/Annots [%d 0 R] " % (5 + len(forms)) if annot else b""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + res + annots + b">>",
            stream(content)]
    objs += [stream(f, b"/Type /XObject /Subtype /Form /BBox [0 0 200 200] " + res) for f in forms]
    if annot:
        objs.append(b"<< /Type /Annot /Subtype /Square /Rect [0 0 200 200] /AP << /N 5 0 R >> >>")
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % off for off in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(path, "wb").write(out)
pdf("paths.pdf", b"0 0 1 RG\n" + b"10 10 m 20 20 l S\n" * 1000000)
nest = [b"/F%d Do\n" % (i + 1) * 10 for i in range(6)] + [b"10 10 m 20 20 l S\n"]
pdf("nested.pdf", b"/F0 Do\n", nest)
# The same million paths behind names spelled with #xx escapes, and behind an annotation's appearance.
pdf("escaped.pdf", b"/F#30 Do\n", [b"/F#%02x Do\n" % (0x31 + i) * 10 for i in range(6)] + nest[-1:])
pdf("annotated.pdf", b"1 0 0 RG 10 10 m 190 190 l S", nest, annot=True)
pdf("one.pdf", b"1 0 0 RG 10 10 m 190 190 l S")
# Files whose cross-reference is wrong, so the reader rebuilds it: one page gone, one that is no page, and
# one whose page is whole.
def repaired(path, objs):
    out = bytearray(b"%PDF-1.4\n")
    for i, o in enumerate(objs):
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    out += b"xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 9 /Root 1 0 R >>\nstartxref\n999999\n%%EOF\n"
    open(path, "wb").write(out)
tree = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"]
repaired("gone-page.pdf", tree)
repaired("not-a-page.pdf", tree + [b"<< /Type /Font >>"])
body = b"1 0 0 RG 10 10 m 190 190 l S"
repaired("rebuilt.pdf", tree + [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                b"<< /Length %d >>\nstream\n" % len(body) + body + b"\nendstream"])
)";

TEST(ArtworkImportCli, HostileFilesAreRefusedWithOneLineTheDrawingUnchangedAndBoundedMemory) {
    REQUIRE_PDF_TOOLS();
    if (!svgtest::haveProgram("qpdf")) GTEST_SKIP() << "qpdf missing";
    ov::testing::TempDir dir{"art-hostile"};
    const fs::path d = dir.path();
    // Has to run before qpdf below, which repeats one.pdf. In nested.pdf each of six forms draws
    // the next ten times, so a few short streams expand to 10^6 = 1,000,000 paths.
    python(kRawPdf, d);
    ASSERT_EQ(runProgram({"/usr/bin/python3", "-c", kCairoShapes, "shapes.pdf"}, "", d).status, 0);
    const std::string shapes = readText(d / "shapes.pdf");
    writeText(d / "cut-third.pdf", shapes.substr(0, shapes.size() / 3));
    writeText(d / "cut-half.pdf", shapes.substr(0, shapes.size() / 2));
    // Loses only its last 10 bytes, which takes away the %%EOF marker while the page content stays
    // complete.
    writeText(d / "cut-end.pdf", shapes.substr(0, shapes.size() - 10));
    ASSERT_EQ(
        runProgram({"qpdf", "--encrypt", "secret", "owner", "256", "--", "shapes.pdf", "locked.pdf"}, "", d).status, 0);
    // 100,000 pages, each the same small page.
    std::string args = "--empty\n--pages\n";
    // The page list goes through an argument file, one argument per line, because 100,000 names
    // are a lot for a command line.
    for (int i = 0; i < 100000; ++i) args += "one.pdf\n";
    writeText(d / "pages.args", args + "--\nmany.pdf\n");
    ASSERT_EQ(runProgram({"qpdf", "@pages.args"}, "", d).status, 0);
    // Has a PostScript header and no PDF content, so the Illustrator message is expected rather
    // than the general one for notes.pdf.
    writeText(d / "poster.ai", "%!PS-Adobe-3.0\n%%Creator: Adobe Illustrator(R) 8.0\n%%BoundingBox: 0 0 100 100\n");
    writeText(d / "notes.pdf", "These are plain notes, renamed.\n");
    writeText(d / "empty.pdf", "");

    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"cut-third.pdf", "PDF file is cut off or damaged"},
        {"cut-half.pdf", "PDF file is cut off or damaged"},
        {"cut-end.pdf", "PDF file is cut off or damaged"},
        {"locked.pdf", "PDF is protected by a password"},
        {"many.pdf", "PDF has 100000 pages; at most 1000 can be imported"},
        {"paths.pdf", "PDF artwork is too complex: more than 200000 objects"},
        {"nested.pdf", "PDF artwork is too complex: more than 200000 objects"},
        {"escaped.pdf", "PDF artwork is too complex: more than 200000 objects"},
        {"annotated.pdf", "PDF artwork is too complex: more than 200000 objects"},
        {"gone-page.pdf", "PDF file is cut off or damaged"},
        {"not-a-page.pdf", "PDF file is cut off or damaged"},
        {"poster.ai", "Illustrator file without PDF content: save it with \"Create PDF Compatible File\""},
        {"notes.pdf", "Not a PDF or PDF-compatible AI file"},
        {"empty.pdf", "Not a PDF or PDF-compatible AI file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string word = std::string(c.file).ends_with(".ai") ? "IMPORTAI" : "IMPORTPDF";
        // Saves the drawing before and after the refused import in one session. The blank line
        // ends LINE, so the next word is read as a command.
        const svgtest::CliRun run = svgtest::runCliMeasured(
            "LINE 0,0 10,10\n\nSAVE before.ovbin\n" + word + " " + c.file + "\nSAVE after.ovbin\n", d);
        ASSERT_EQ(run.program.status, 0) << run.program.err;
        // The next reply must follow the message directly, which proves that the error took one
        // line and that the shell went on to the SAVE.
        EXPECT_NE(run.program.out.find("Command: Error: " + std::string(c.message) + "\nCommand: Saved."),
                  std::string::npos)
            << run.program.out;
        // Equal bytes show that the refused import left no object, layer or other saved trace.
        EXPECT_EQ(readText(d / "after.ovbin"), readText(d / "before.ovbin"));
        // The peak is asserted to exist before it is dereferenced; the limit is 500 * 1024 =
        // 512,000 KB.
        if (svgtest::kMeasuresMemory) {
            ASSERT_TRUE(run.peakRssKb);
            EXPECT_LT(*run.peakRssKb, 500u * 1024);
        }
    }
    // A file with an owner password only opens without one, and imports.
    ASSERT_EQ(runProgram({"qpdf", "--encrypt", "", "owner", "256", "--", "shapes.pdf", "owner.pdf"}, "", d).status, 0);
    const svgtest::CliRun owner = svgtest::runCliMeasured("IMPORTPDF owner.pdf\n", d);
    EXPECT_NE(owner.program.out.find("Command: Imported "), std::string::npos) << owner.program.out;
    // A rebuilt cross-reference whose page is whole imports.
    const svgtest::CliRun rebuilt = svgtest::runCliMeasured("IMPORTPDF rebuilt.pdf\n", d);
    // Exactly one object, as the page's content strokes a single line.
    EXPECT_NE(rebuilt.program.out.find("Command: Imported 1 objects"), std::string::npos) << rebuilt.program.out;
}

// A shell whose hard address-space limit lies below the helper's own runs the helper within that limit: no
// PDF fails because a limit could not be raised.
TEST(ArtworkImportCli, AShellUnderALowerAddressSpaceLimitStillImports) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit in a limited address space";
#endif
    REQUIRE_PDF_TOOLS();
    ov::testing::TempDir dir{"art-limit"};
    ASSERT_EQ(runProgram({"/usr/bin/python3", "-c", kCairoShapes, "shapes.pdf"}, "", dir.path()).status, 0);
    // 5 << 29 is 2,684,354,560 bytes, or 2.5 GiB, too large for a 32-bit int, hence the 64-bit
    // operand. prlimit sets the soft and hard limits together, and child processes inherit both.
    const svgtest::ProgramRun run =
        runProgram({"prlimit", "--as=" + std::to_string(std::uint64_t{5} << 29), ORVALINE_CLI_PATH},
                   "IMPORTPDF shapes.pdf\n", dir.path());
    EXPECT_NE(run.out.find("Command: Imported "), std::string::npos) << run.out;
}

// The helper gets neither the shell's commands nor its reply stream: what it reads is empty and what it
// prints goes to standard error.
TEST(ArtworkImportCli, TheHelperNeitherReadsTheCommandsNorWritesIntoTheReplies) {
    // Needs no PDF tools, since a shell script takes the place of Python.
    ov::testing::TempDir dir{"art-streams"};
    const fs::path fake = dir / "fake-python";
    // Prints a line, reads its input to the end and fails. If it shared the shell's input, cat
    // would swallow the LINE command that follows the import.
    writeText(fake, "#!/bin/sh\necho helper says hello\ncat > /dev/null\nexit 1\n");
    fs::permissions(fake, fs::perms::owner_all);
    writeText(dir / "plan.pdf", "%PDF-1.4\n");
    // Must be set before the program starts, which takes its environment from this process. Within
    // this test the name hides the function python().
    const ov::testing::EnvOverride python("ORVALINE_PYTHON", fake.string());
    const svgtest::ProgramRun run =
        runProgram({ORVALINE_CLI_PATH}, "IMPORTPDF plan.pdf\nLINE 0,0 10,0\n\n", dir.path());
    EXPECT_EQ(run.out.find("helper says hello"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("helper says hello"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Error: PDF/AI helper failed (exit 1)."), std::string::npos) << run.out;
    // Shows that LINE still reached the shell after the failure, and that the failed import had
    // created no object, since the line is number 1.
    EXPECT_NE(run.out.find("LINE created #1"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace ov::cli
