#pragma once
// Pictures of one drawing at one world window, for the ink comparison with ezdxf's drawing add-on: the canvas
// of a running App, the SVG export rasterised by rsvg-convert, and the PDF plot rasterised by pdftoppm and cut
// to the plotted window. Each is written as a PNG on a white page with the drawing's ink in black, so the
// masks of tests/scripts/ink_compare.py compare them pixel for pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kit/review_png.h"
#include "app/shell/app.h"
#include "exchange/svg_io.h"
#include "export/plot/plot_export.h"
#include "import/dwg/dwg_import.h"
#include "import/dxf/dxf_reader.h"
#include "import/dxf/dxf_records.h"
#include "pixel_probe.h"
#include "test_support/child_process.h"
#include "test_support/ink_compare.h"

namespace ov::app_test {

// Millimetres per unit of a DXF file ($INSUNITS): the reference renders the file in its own units while the
// document holds millimetres.
inline double dxfMillimetresPerUnit(const std::filesystem::path& dxf) {
    ParsedDxf parsed;
    if (!parseDxf(dxf, parsed, nullptr)) return 1.0;
    return insUnitsScale(parsed.insUnits);
}

// The same window in the file's own units.
inline testing::InkWindow inFileUnits(testing::InkWindow w, double millimetresPerUnit) {
    w.x0 /= millimetresPerUnit;
    w.y0 /= millimetresPerUnit;
    w.x1 /= millimetresPerUnit;
    w.y1 /= millimetresPerUnit;
    return w;
}

inline bool importDrawing(const std::filesystem::path& dxf, Document& doc, std::string* error = nullptr) {
    std::string why;
    DwgValidationReport report;
    const bool ok = DwgImport::importDxf(doc, dxf, &report, &why);
    if (error) *error = why;
    return ok;
}

// The world window the canvas shows when it fits the box (enlarged by a margin) at its own pixel size.
inline testing::InkWindow fitCanvas(App& app, const Aabb2& box, double margin = 0.05) {
    const Rect r = app.canvas.activeCanvas();
    const double w = std::max(box.maxX - box.minX, 1e-9), h = std::max(box.maxY - box.minY, 1e-9);
    const double zoom = std::min(r.width / (w * (1 + 2 * margin)), r.height / (h * (1 + 2 * margin)));
    app.canvasState.zoom = zoom;
    app.canvasState.viewCenter = {(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
    app.canvasState.fitActive = false;
    app.canvasState.gridVisible = false;
    const Vec2 c = app.canvasState.viewCenter;
    return {c.x - r.width / (2 * zoom),
            c.y - r.height / (2 * zoom),
            c.x + r.width / (2 * zoom),
            c.y + r.height / (2 * zoom),
            r.width,
            r.height};
}

// The canvas as it is painted now: every pixel that is not the canvas background becomes black ink.
inline bool writeCanvasPicture(App& app, const std::filesystem::path& png) {
    const Rect r = app.canvas.activeCanvas();
    const Snapshot s = grab(app, r);
    if (s.rgb.empty()) return false;
    // The background is the colour most of the canvas has: the corners of a drawing fitted with a margin.
    const std::uint32_t background = s.at(r.x, r.y);
    std::vector<unsigned char> rgb;
    rgb.reserve(s.rgb.size() * 3);
    for (const std::uint32_t p : s.rgb) {
        const unsigned char v = p == background ? 255 : 0;
        rgb.insert(rgb.end(), {v, v, v});
    }
    std::string error;
    return linux_ui::writeReviewPng(png, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), rgb, &error);
}

inline bool writeSvgPicture(const Document& doc, const testing::InkWindow& window, const std::filesystem::path& svg,
                            const std::filesystem::path& png, std::string* error = nullptr) {
    if (!SvgIO::exportFile(doc, svg, SvgExportOptions{true, true}, error)) return false;
    return testing::rasteriseSvg(svg, window, png);
}

// The plot of the window fitted on an A3 sheet without margins, rasterised at the resolution that gives the
// plotted window the window's pixel width and cut to it.
inline bool writePdfPicture(const Document& doc, const testing::InkWindow& window, const std::filesystem::path& pdf,
                            const std::filesystem::path& png, std::string* error = nullptr) {
    PlotSettings settings;
    settings.paper = 3;
    settings.landscape = window.width >= window.height;
    settings.marginMm = 0.0;
    settings.fitToPage = true;
    settings.centre = true;
    settings.window = Aabb2{window.x0, window.y0, window.x1, window.y1};
    settings.useWindow = true;
    if (!PlotExport::pdf(doc, settings, pdf, error)) return false;
    const double sheetW = settings.landscape ? 420.0 : 297.0, sheetH = settings.landscape ? 297.0 : 420.0;
    const double w = window.x1 - window.x0, h = window.y1 - window.y0;
    const double s = std::min(sheetW / w, sheetH / h);
    const double offX = (sheetW - w * s) / 2, offY = (sheetH - h * s) / 2;
    const double dpi = window.width * 25.4 / (w * s);
    const auto px = [&](double mm) { return static_cast<long>(std::lround(mm * dpi / 25.4)); };
    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "%.6f", dpi);
    const std::filesystem::path stem = png.parent_path() / png.stem();
    int status = -1;
    testing::runTool({"pdftoppm", "-png", "-singlefile", "-r", resolution, "-x", std::to_string(px(offX)), "-y",
                      std::to_string(px(sheetH - offY - h * s)), "-W", std::to_string(window.width), "-H",
                      std::to_string(window.height), pdf.string(), stem.string()},
                     testing::ink_detail::environment(), &status);
    return status == 0 && std::filesystem::exists(stem.string() + ".png");
}

}  // namespace ov::app_test
