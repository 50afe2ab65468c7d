/*
 * Plots a document onto one PDF page in two stages: the page content is first drawn into a
 * temporary spool, then handed with its fonts, images and opacities to the PDF writer. The area to
 * plot fixes the sheet size and the mapping from drawing units to paper, and both the scene
 * renderer and the backend work from that mapping. Drawing the text also gathers the glyphs, so
 * the font resources can be built only once rendering has ended. Exceptions thrown on the way end
 * as a false return with their message.
 */
#include "native_pdf_plot.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/document/document.h"
#include "core/document/staged_file.h"
#include "core/document/view_fitting.h"
#include "core/drawing/line_style_engine.h"
#include "core/render/scene_renderer.h"
#include "export/pdf/pdf_spool.h"
#include "pdf_plot_backend.h"
#include "pdf_plot_content.h"
#include "pdf_plot_text.h"

namespace ov {

namespace {

namespace fs = std::filesystem;
using pdf_plot::kPointsPerMm;
using pdf_plot::PageMapping;
using pdf_plot::put;
using pdf_plot::putNumber;

constexpr std::uint64_t kHatchSegmentLimit = 250000;
// The renderer decides what is too small to draw at this paper resolution, as the canvas does at its own.
constexpr double kPlotDotsPerMm = 600.0 / 25.4;

struct PageGeometry {
    double sheetW = 0, sheetH = 0;  // millimetres
    double plottedW = 0, plottedH = 0;
    PageMapping mapping;
};

// Any paper value outside 0 to 3 takes the last sheet, 297 x 210. For example, a 100 x 100 area
// fitted on it in landscape with a 10 mm margin has 277 x 190 mm to fill, so the scale is min(1.9,
// 2.77) = 1.9, the plot measures 190 x 190 mm and, centred, starts at 53.5 mm across and 10 mm up.
PageGeometry pageGeometry(const PlotSettings& settings, const Aabb2& area) {
    static constexpr double kSheets[5][2] = {{1189, 841}, {841, 594}, {594, 420}, {420, 297}, {297, 210}};
    const int paper = settings.paper >= 0 && settings.paper <= 3 ? settings.paper : 4;
    PageGeometry g;
    g.sheetW = settings.landscape ? kSheets[paper][0] : kSheets[paper][1];
    g.sheetH = settings.landscape ? kSheets[paper][1] : kSheets[paper][0];
    // A drawing of one horizontal line has no height; the floor keeps the division below finite
    // and lets the width decide the scale.
    const double w = std::max(area.maxX - area.minX, 1e-9), h = std::max(area.maxY - area.minY, 1e-9);
    // Margins that use up the whole sheet still leave 1 mm to fit into, so the fitted scale stays
    // positive.
    const double pw = std::max(g.sheetW - 2 * settings.marginMm, 1.0);
    const double ph = std::max(g.sheetH - 2 * settings.marginMm, 1.0);
    const double s = settings.fitToPage ? std::min(ph / h, pw / w) : settings.scale;
    g.plottedW = w * s;
    g.plottedH = h * s;
    g.mapping.minX = area.minX;
    g.mapping.minY = area.minY;
    g.mapping.scale = s;
    // Offsets run from the sheet's edge, margin included. With a fixed scale the plot can be
    // larger than the printable space, and centring then gives an offset smaller than the margin.
    g.mapping.offX = settings.centre ? (pw - g.plottedW) * 0.5 + settings.marginMm : settings.marginMm;
    g.mapping.offY = settings.centre ? (ph - g.plottedH) * 0.5 + settings.marginMm : settings.marginMm;
    return g;
}

// The window, or the extents of everything drawn: own entities, blocks, imported and referenced content.
Aabb2 plottedArea(const Document& document, const PlotSettings& settings) {
    if (settings.useWindow) {
        const Aabb2 area = settings.window;
        // A window that is not a finite box would write numbers no PDF reader accepts.
        for (const double v : {area.minX, area.minY, area.maxX, area.maxY})
            if (!std::isfinite(v)) return Aabb2{};
        return area;
    }
    // Isolation is the screen's: the plot reaches what the drawing holds. Rare enough to pay for a copy.
    if (document.isolationActive) {
        // The document is const and the caller's isolation must survive the plot, so the flag is
        // cleared on the copy alone.
        Document whole = document;
        whole.isolationActive = false;
        return visibleGeometryBoundsImpl(whole, true).value_or(Aabb2{});
    }
    // Without bounds the default box goes back, and writeNativePdf tests it with empty() before
    // any scale is computed.
    return visibleGeometryBoundsImpl(document, true).value_or(Aabb2{});
}

// The font resource of an embedded font that received glyphs; its texts live in `keep`.
struct FontTexts {
    std::string cidToGid, toUnicode, widths, tag;
    std::vector<unsigned char> program;
};

std::optional<pdf::PdfFontResource> fontResource(const pdf_text::EmbeddedFont& font, FontTexts& keep) {
    // A font that drew nothing gets no resource, and the page then carries a null pointer for it.
    if (font.glyphs.empty()) return std::nullopt;
    keep = {font.cidToGid(), font.toUnicode(), font.widths(), font.subsetTag(), font.subset()};
    pdf::PdfFontResource r;
    r.fontFile = font.fontData;
    // When subsetting yields no bytes the whole font file is embedded instead, and the subset tag
    // stays unset.
    if (!keep.program.empty()) {
        r.fontFile = keep.program;
        r.subsetTag = keep.tag;
    }
    r.cidToGidMap = keep.cidToGid;
    r.toUnicode = keep.toUnicode;
    r.widths = keep.widths;
    r.ascent = font.ascent;
    r.descent = font.descent;
    r.capHeight = font.capHeight;
    return r;
}

}  // namespace

std::uint32_t plotRgb(const EntityStyle& style, const PlotStyleTable& table, bool usePlotStyles) {
    return paperColor(style, table, usePlotStyles);
}

bool writeNativePdf(const Document& document, const PlotSettings& settings, const fs::path& out, std::string* error,
                    std::span<const pdf::PdfRasterImage> images, std::vector<std::string>* warnings,
                    const std::unordered_map<std::uint64_t, std::vector<ClipStackEntry>>* entityClips) {
    try {
        const Aabb2 area = plottedArea(document, settings);
        if (area.empty()) throw std::runtime_error("drawing has no plottable geometry");
        // Extents wider than a double can hold leave no scale to fit them with.
        if (!std::isfinite(area.maxX - area.minX) || !std::isfinite(area.maxY - area.minY))
            throw std::runtime_error(pdf_plot::kCoordinatesTooLarge);
        const PageGeometry geometry = pageGeometry(settings, area);
        const PageMapping& m = geometry.mapping;

        // Declared outside the drawing block because its glyphs, outlines and warnings are read
        // after the backend is gone.
        pdf_plot::PlotText text(document.textFont);
        std::vector<double> opacities;
        // In the private temporary folder, gone however the plot ends.
        const pdf::PdfSpool spool("cannot open PDF graphics spool");
        {
            // The block ends the stream and its buffer before the writer opens the spool by path.
            FdOutputBuffer buffer(spool.fd());
            std::ostream content(&buffer);
            // Round caps and joins for the whole page. The backend's dots are lines of no length,
            // which print as discs only with round caps.
            put(content, "1 J 1 j\n");
            // Clips to the plotted rectangle, since entities crossing the window's edge would
            // otherwise run on over the sheet. The q opened here is closed by the Q after
            // rendering.
            if (settings.useWindow) {
                put(content, "q ");
                for (const double v : {m.offX, m.offY, geometry.plottedW, geometry.plottedH}) {
                    putNumber(content, v * kPointsPerMm);
                    content.put(' ');
                }
                put(content, "re W n\n");
            }
            // The primitives the canvas gets, at the paper's resolution.
            render::FrameInfo frame;
            frame.visibleWorld = area;
            // Drawing units per device dot: at a scale of 1 mm per unit this is 1 / 23.62, about
            // 0.042. A scale that is zero, negative or not finite gives 0 instead of a meaningless
            // quotient.
            frame.worldPerPixel = m.scale > 0 && std::isfinite(m.scale) ? 1.0 / (m.scale * kPlotDotsPerMm) : 0.0;
            render::SceneRenderOptions options;
            options.maxHatchSegments = kHatchSegmentLimit;
            options.overridePlotStyles = true;
            options.plotStylesValue = settings.usePlotStyles;
            options.drawNativeAtRoot = true;
            options.plotting = true;
            options.entityClips = entityClips;
            pdf_plot::PdfPlotBackend backend(content, m, text);
            render::CoreSceneRenderer renderer;
            renderer.render(document, frame, backend, options);
            // The order matters, because the content refers to opacities by index: fills at 0.5,
            // 0.25 and 0.5 leave {0.5, 0.25}, used as /GS0 and /GS1.
            opacities = backend.opacities();
            if (settings.useWindow) put(content, "Q\n");
            // Buffered bytes may fail only when flushed, so the stream is tested afterwards; a
            // truncated spool never reaches the writer.
            content.flush();
            if (!content) throw std::runtime_error("PDF graphics spool write failed");
        }
        pdf_plot::finishFonts(text);

        // These must outlive writePages, as the font resources are filled from them.
        FontTexts mainTexts, symbolTexts;
        const std::optional<pdf::PdfFontResource> mainFont = fontResource(text.main, mainTexts);
        const std::optional<pdf::PdfFontResource> symbolFont = fontResource(text.symbols, symbolTexts);
        pdf::PdfWritePage page;
        page.width = geometry.sheetW * kPointsPerMm;
        page.height = geometry.sheetH * kPointsPerMm;
        page.contentPath = spool.path();
        page.unicodeFont = mainFont ? &*mainFont : nullptr;
        page.symbolFont = symbolFont ? &*symbolFont : nullptr;
        page.outlineGlyphs = text.outlines.glyphs();
        page.images.assign(images.begin(), images.end());
        page.alphas = std::move(opacities);
        pdf::PdfDocumentInfo info;
        info.title = "Orvaline drawing";
        info.author = "Wendrell Inc.";
        // The writer reports its own message through error, and warnings are left untouched when
        // it fails.
        if (!pdf::NativePdfWriter::writePages(std::span(&page, 1), out, error, nullptr, info)) return false;
        if (warnings) *warnings = std::move(text.warnings);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace ov
