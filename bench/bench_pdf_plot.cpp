// PDF plot of a drawing of 200,000 entities (lines, dashed lines, polylines with and without bulges, wide
// polylines, points, texts, fills with holes), next to cairo's PDF surface drawing the same primitives (same
// page, same mapping, colours, dashes, fill rules and texts) in the same run. Both write a file; the
// counters give its size and, for the plot, the time and size against cairo's. Then the plot of a drawing of
// 200,000 lines, texts and dimensions; run the binary of the tree before a change beside the one after it to
// compare.

#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_drawings.h"
#include "core/document/document.h"
#include "core/drawing/polyline_width_mesh.h"
#include "export/plot/plot_export.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntities = 200000;
// PDF points per millimetre: the 1189 mm page width becomes about 3370 points.
constexpr double kPt = 72.0 / 25.4;
// Packed as 0xRRGGBB, which is how drawWithCairo takes them apart.
constexpr std::uint32_t kColours[] = {0xFF0000, 0x00A000, 0x0000FF, 0x808080, 0xFF8000, 0x00A0A0, 0x800080, 0x000000};

const fs::path& folder() {
    static const ov::testing::TempDir f{"pdf-plot-bench"};
    return f.path();
}

// The modulus 8 must match the length of kColours. Linetype 1 marks a dashed entity, and
// drawWithCairo tests for that number.
ov::EntityStyle styleOf(std::uint32_t k, std::uint16_t linetype = 0) {
    ov::EntityStyle s;
    s.color = kColours[k % 8];
    s.flags = 0;
    s.linetype = linetype;
    return s;
}

// A 1000 x 700 mm sheet of mixed content, deterministic.
const ov::Document& drawing() {
    // Built once, on the first call. Both benchmarks call it before starting their clock, so
    // construction is not measured and they draw the same document.
    static const ov::Document d = [] {
        ov::Document doc;
        ov::GeometryStore& g = doc.geometry;
        // A fixed seed makes the sheet the same in every run. The generator works modulo 2^64,
        // where the low bits repeat after short periods, so next uses the upper 31 bits and
        // returns 0 to 0.999999.
        std::uint64_t state = 12345;
        const auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>((state >> 33) % 1000000) / 1000000.0;
        };
        for (int i = 0; i < kEntities; ++i) {
            const double x = next() * 980 + 10, y = next() * 680 + 10;
            const std::uint32_t k = static_cast<std::uint32_t>(i);
            // Of every 20 entities, 12 are plain lines, two are straight polylines, and one each
            // is a bulged polyline, a point, a text, a fill and a dashed line. The remaining one
            // alternates between a wide polyline and a dashed line. Over 200,000 entities that
            // gives 120,000 plain and 15,000 dashed lines.
            switch (i % 20) {
                case 0:
                case 1: {
                    const std::vector<ov::Vec2> pts{{x, y},      {x + 5, y + 2},  {x + 9, y - 1},  {x + 12, y + 4},
                                                    {x + 15, y}, {x + 18, y + 3}, {x + 20, y - 2}, {x + 24, y}};
                    // Case 0 gives a closed path and case 1 an open one, as i is even exactly when
                    // i % 20 is.
                    g.addPath(pts, i % 2 == 0, ov::EntityType::Polyline, styleOf(k));
                    break;
                }
                case 2: {
                    const std::vector<ov::PolylineVertex> v{
                        {{x, y}, 0.4, 0, 0}, {{x + 10, y}, -0.3, 0, 0}, {{x + 20, y + 5}, 0, 0, 0}};
                    g.addPolyline(v, false, styleOf(k));
                    break;
                }
                case 3: g.addPoint({x, y}, styleOf(k)); break;
                case 4:
                    // i runs through 4, 24, 44 and so on, so the labels repeat after 50 different
                    // texts, from A-4 to A-984.
                    g.addText({x, y}, "A-" + std::to_string(i % 1000), 2.5, 0.0, styleOf(k), "Arial", false, 0.0, 1.0);
                    break;
                case 5: {
                    // The second loop lies inside the first and becomes a hole under the even-odd
                    // rule.
                    const std::vector<std::vector<ov::Vec2>> loops{{{x, y}, {x + 8, y}, {x + 8, y + 6}, {x, y + 6}},
                                                                   {{x + 2, y + 2}, {x + 6, y + 2}, {x + 4, y + 4}}};
                    g.addSurface(loops, styleOf(k, 0), ov::SurfaceAppearance{});
                    break;
                }
                case 6:
                    // True for i = 6, 46, 86; for i = 26, 66 the case falls through and adds a
                    // dashed line instead.
                    if (i % 40 == 6) {
                        const std::vector<ov::PolylineVertex> v{{{x, y}, 0, 1, 1}, {{x + 10, y + 3}, 0, 1, 0.5}};
                        g.addPolyline(v, false, styleOf(k));
                        break;
                    }
                    [[fallthrough]];
                // Braced initialisers are evaluated left to right, so the x offset always takes
                // the earlier random number. As plain function arguments the two draws would have
                // no fixed order, and the drawing could differ between compilers.
                case 7: g.addLine({x, y}, {x + next() * 30, y + next() * 30}, styleOf(k, 1)); break;  // DASHED
                default: g.addLine({x, y}, {x + next() * 30 - 15, y + next() * 30 - 15}, styleOf(k)); break;
            }
        }
        return doc;
    }();
    return d;
}

// drawWithCairo and BM_CairoPdfSurface repeat this page as literals: 1189 x 841 mm, less a 10 mm
// margin on each side, leaves 1169 x 821. A change of paper, margin or fitting here has to be made
// there too, or the two outputs stop being comparable.
ov::PlotSettings settings() {
    ov::PlotSettings s;
    s.paper = 0;  // A0 landscape: 1189 x 841 mm
    s.landscape = true;
    s.marginMm = 10;
    s.fitToPage = true;
    s.scale = 1;
    s.centre = true;
    s.usePlotStyles = false;
    s.useWindow = false;
    return s;
}

// Carries cairo's results over to BM_PlotPdf. Zero means that cairo has not run, and the ratios
// are then left out.
double g_plotSeconds = 0, g_cairoSeconds = 0;
double g_plotBytes = 0, g_cairoBytes = 0;

void BM_PlotPdf(benchmark::State& state) {
    const ov::Document& d = drawing();
    const fs::path out = folder() / "plot.pdf";
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!ov::PlotExport::pdf(d, settings(), out, &error)) state.SkipWithError(error.c_str());
    g_plotSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
    g_plotBytes = static_cast<double>(fs::file_size(out));
    state.counters["entities"] = kEntities;
    state.counters["out_MB"] = g_plotBytes / 1048576.0;
    if (g_cairoSeconds > 0) {
        // Cairo's figure is divided by the plot's, so above 1 is better for the plot: 3 s against
        // 1.5 s gives 2.
        state.counters["x_cairo_time"] = g_cairoSeconds / g_plotSeconds;
        state.counters["x_cairo_size"] = g_cairoBytes / g_plotBytes;
    }
}

// The peer draws what the plot draws: the same page mapping (fitted and centred on A0), colour, dash, path
// and fill rule per entity; hairlines are 0.1 pt since cairo has no device hairline.
void drawWithCairo(cairo_t* cr, const ov::GeometryStore& g) {
    ov::Aabb2 area;
    for (const std::uint64_t id : g.entityIds()) {
        const ov::Aabb2 b = g.bounds(id);
        area.minX = std::min(area.minX, b.minX);
        area.minY = std::min(area.minY, b.minY);
        area.maxX = std::max(area.maxX, b.maxX);
        area.maxY = std::max(area.maxY, b.maxY);
    }
    const double w = area.maxX - area.minX, h = area.maxY - area.minY;
    // The smaller quotient fits both directions. An extent of 1000 x 700 gives min(1.173, 1.169) =
    // 1.169, so the width decides.
    const double s = std::min(821 / h, 1169 / w);
    // Half of the unused space goes on each side, plus the margin. For 1000 x 700 at 1.169 that is
    // 10 mm horizontally and about 11.35 mm vertically.
    const double offX = (1169 - w * s) / 2 + 10, offY = (821 - h * s) / 2 + 10;
    // Drawing y grows upwards and cairo's page y downwards, so y is subtracted from the page
    // height.
    const auto page = [&](ov::Vec2 p) {
        return ov::Vec2{((p.x - area.minX) * s + offX) * kPt, 841 * kPt - ((p.y - area.minY) * s + offY) * kPt};
    };
    const auto moveTo = [&](ov::Vec2 p) {
        const ov::Vec2 q = page(p);
        cairo_move_to(cr, q.x, q.y);
    };
    const auto lineTo = [&](ov::Vec2 p) {
        const ov::Vec2 q = page(p);
        cairo_line_to(cr, q.x, q.y);
    };
    // Cairo measures dashes in its own units, here points, so the lengths take the same scale and
    // conversion as the geometry.
    const double dashes[] = {12.7 * s * kPt, 6.35 * s * kPt};
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 0.1);
    cairo_select_font_face(cr, "Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const std::uint64_t id : g.entityIds()) {
        const ov::EntityStyle st = g.styleOf(id);
        cairo_set_source_rgb(cr, ((st.color >> 16) & 255) / 255.0, ((st.color >> 8) & 255) / 255.0,
                             (st.color & 255) / 255.0);
        // The dash pattern stays set in the context, so it is set for each entity. A count of 0
        // switches dashing off; without it a plain line after a dashed one would be dashed too.
        cairo_set_dash(cr, dashes, st.linetype == 1 ? 2 : 0, 0);
        switch (g.typeOf(id)) {
            case ov::EntityType::Line: {
                const ov::LineRec* l = g.lineView(id);
                moveTo(l->a);
                lineTo(l->b);
                cairo_stroke(cr);
                break;
            }
            case ov::EntityType::Polyline: {
                const ov::PathRec* rec = g.pathView(id);
                bool wide = false;
                // One vertex with a width is enough to draw the whole polyline as filled quads
                // instead of a stroke.
                for (const ov::PolylineVertex& v : rec->vertices) wide = wide || v.startWidth > 0 || v.endWidth > 0;
                if (wide) {
                    const ov::PolylineWidthMesh mesh = ov::makePolylineWidthMesh(rec->vertices, rec->closed);
                    for (const auto& q : mesh.polygons) {
                        moveTo(q[0]);
                        for (int k = 1; k < 4; ++k) lineTo(q[k]);
                        cairo_close_path(cr);
                    }
                    // All quads go into one path and one fill. Under the even-odd rule, areas
                    // where two neighbouring quads overlap would be left empty.
                    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                    cairo_fill(cr);
                    break;
                }
                const std::span<const ov::Vec2> pts = g.pathPointSpan(id);
                // Needs at least one point; the paths made by drawing() have three or eight
                // vertices.
                moveTo(pts[0]);
                for (std::size_t k = 1; k < pts.size(); ++k) lineTo(pts[k]);
                if (rec->closed) cairo_close_path(cr);
                cairo_stroke(cr);
                break;
            }
            case ov::EntityType::Point: {
                // The arms are 2 points long on the page, so the cross keeps its size whatever the
                // drawing's scale.
                const ov::Vec2 p = page(g.point(id)->position);
                cairo_move_to(cr, p.x - 2, p.y);
                cairo_line_to(cr, p.x + 2, p.y);
                cairo_move_to(cr, p.x, p.y - 2);
                cairo_line_to(cr, p.x, p.y + 2);
                cairo_stroke(cr);
                break;
            }
            case ov::EntityType::Surface: {
                // The loops must share one path for even-odd to leave the hole open; filling them
                // one by one would paint over it.
                for (std::uint64_t k = 0; k < g.surfaceLoopCount(id); ++k) {
                    const std::span<const ov::Vec2> loop = g.surfaceLoopSpan(id, k);
                    moveTo(loop[0]);
                    for (std::size_t j = 1; j < loop.size(); ++j) lineTo(loop[j]);
                    cairo_close_path(cr);
                }
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_fill(cr);
                break;
            }
            case ov::EntityType::Text: {
                const ov::TextRec* t = g.textView(id);
                // A height of 2.5 at scale 1.169 comes to about 8.3 points. The minimum of 1 point
                // keeps very small text from vanishing.
                cairo_set_font_size(cr, std::max(t->height * s * kPt, 1.0));
                moveTo(t->position);
                cairo_show_text(cr, t->text.c_str());
                // cairo_show_text leaves a current point behind the text, and this clears it
                // before the next entity.
                cairo_new_path(cr);
                break;
            }
            // drawing() creates no other types; an entity type added there needs its own case
            // here, or cairo would do less work than the plot.
            default: break;
        }
    }
}

void BM_CairoPdfSurface(benchmark::State& state) {
    const ov::Document& d = drawing();
    const fs::path out = folder() / "cairo.pdf";
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_pdf_surface_create(out.c_str(), 1189 * kPt, 841 * kPt);
        cairo_t* cr = cairo_create(surface);
        drawWithCairo(cr, d.geometry);
        cairo_destroy(cr);
        // Finishing writes out the rest of the PDF, so the status is checked after it to catch
        // write errors too, and before the surface is destroyed. The file output is therefore part
        // of the measured time.
        cairo_surface_finish(surface);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) state.SkipWithError("cairo failed");
        cairo_surface_destroy(surface);
    }
    g_cairoSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
    g_cairoBytes = static_cast<double>(fs::file_size(out));
    state.counters["entities"] = kEntities;
    state.counters["out_MB"] = g_cairoBytes / 1048576.0;
}

void BM_PlotPdfAnnotated(benchmark::State& state) {
    // Static, so the document is built before the timed loop and kept for any later call.
    static const ov::Document d = ov::bench::annotatedDrawing(kEntities);
    const fs::path out = folder() / "annotated.pdf";
    std::string error;
    for (auto _ : state)
        if (!ov::PlotExport::pdf(d, settings(), out, &error)) state.SkipWithError(error.c_str());
    state.counters["entities"] = kEntities;
    state.counters["out_MB"] = static_cast<double>(fs::file_size(out)) / 1048576.0;
}

}  // namespace

// cairo first, so the plot's counters can give the ratios.
BENCHMARK(BM_CairoPdfSurface)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlotPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlotPdfAnnotated)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
