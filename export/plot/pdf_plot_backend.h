#pragma once
// The PDF plot as a render backend: the scene renderer hands it the primitives it hands the canvas (linetype
// dashes, dots of what is too small to draw, filled regions, dimension parts, imported and block content) and
// it writes them as page content. Connected segments of one paint share a path; text stays PDF text.

#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/render/render_backend.h"
#include "pdf_plot_content.h"
#include "pdf_plot_text.h"

namespace ov::pdf_plot {

class PdfPlotBackend final : public render::IRenderBackend {
public:
    PdfPlotBackend(std::ostream& out, const PageMapping& mapping, PlotText& text)
        : out_(out), mapping_(mapping), text_(text) {}

    void beginFrame(const render::FrameInfo&) override {}
    void line(Vec2 a, Vec2 b, const render::PrimitiveStyle& style) override;
    void fillPolygon(std::span<const Vec2> polygon, const render::PrimitiveStyle& style) override;
    void point(Vec2 p, double size, const render::PrimitiveStyle& style) override;
    // Through the page's dash operator: the dashes in the line's pen, the dots as round dots of their size.
    bool dashedLine(Vec2 a, Vec2 b, std::span<const double> pattern, double phase, double dotSize,
                    const render::PrimitiveStyle& style) override;
    void text(const render::TextPrimitive& text, const render::PrimitiveStyle& style) override;
    void endFrame() override { flush(); }

    // The opacities below 1 that fills used, in the order of their /GS names.
    const std::vector<double>& opacities() const { return opacities_; }

private:
    void flush();
    void stroke(const render::PrimitiveStyle& style);
    void pagePair(Vec2 page);
    // Whether the segment p-q carries the open path's last segment on along its line.
    bool continues(Vec2 p, Vec2 q) const;
    // Writes the last segment's end.
    void putEnd();
    // The polygon as one closed subpath ("... h "), its vertices reversed when asked.
    void figure(std::span<const Vec2> polygon, bool reversed);

    std::ostream& out_;
    const PageMapping& mapping_;
    PlotText& text_;
    // The open path while segments continue it: its last segment, whose end is written when the path
    // turns or ends, so dashes closer than a device dot become one stroke.
    bool open_ = false;
    Vec2 from_, last_;
    // A nonzero fill of convex pieces in one colour, open while pieces continue it.
    bool filling_ = false;
    std::uint32_t fillRgb_ = 0;
    // The stroke state written last; none before the first stroke.
    bool stroked_ = false;
    std::uint32_t strokeRgb_ = 0;
    double width_ = 0;
    std::map<double, int> states_;
    std::vector<double> opacities_;
    TextRec record_;
};

}  // namespace ov::pdf_plot
