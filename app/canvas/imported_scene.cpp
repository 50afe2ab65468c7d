// The imported-scene pass: the scene renderer draws an imported drawing's leaves, external references and
// placed views through the GUI's backend, underneath the native geometry.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "app/canvas/canvas.h"
#include "core/geometry/cad_text_content.h"
#include "core/geometry/entity.h"
#include "core/render/scene_renderer.h"
#include "linux_scene_backend.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

#include "x_strokes.h"

using ov::app::Canvas;

namespace ov::linux_ui {

// Selected wins over locked, and locked over dimmed, so a dimmed entity that is also selected
// shows the plain selection colour. Dimming takes each 8-bit channel to 70 percent, the added 50
// rounding the integer division: 255 gives (17850 + 50) / 100 = 179, so 0xFFFFFF becomes 0xB3B3B3.
// Bits above the low 24 are dropped in each case.
std::uint32_t primitiveColor(const ov::render::PrimitiveStyle& style) {
    if (style.selected) return 0xFF00FF;
    if (style.locked) return 0xFF8A00;
    if (!style.dimmed) return style.color & 0xFFFFFF;
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) out |= ((((style.color >> shift) & 0xFF) * 70 + 50) / 100) << shift;
    return out;
}

// Fills the backend's sinks with closures that share one Pen, which remembers the colour and width
// last set on the graphics context. The closures keep the canvas by address and the line sink
// keeps the backend by reference, so both must outlive every call. The screen map is taken once
// here, so a view changed afterwards needs a new binding.
void bindSceneBackend(LinuxSceneBackend& backend, Canvas& app) {
    Canvas* a = &app;
    // The lines of one frame go out in batches while the colour and width stay; every other primitive
    // sends what was gathered first, so the drawing order holds.
    struct Pen {
        Pen(Canvas& canvas)
            : segments(canvas.host.display, canvas.paintState.drawTarget, canvas.host.gc), map(canvas.screenMap()) {}
        SegmentBatch segments;
        ov::ui_common::ScreenMap map;
        unsigned long pixel = 0;
        // No computed width is below 1, so the first stroke always sets the line attributes.
        int width = -1;
        // Any pixel value can be a real colour, so a flag rather than a reserved value marks that
        // none has been set yet.
        bool pixelSet = false;
        bool inFrame = false;
        void add(int x0, int y0, int x1, int y1) {
            segments.add(x0, y0, x1, y1);
            // Outside a frame no closing flush is due, so the segment goes out at once.
            if (!inFrame) segments.flush();
        }
    };
    const auto out = std::make_shared<Pen>(app);
    auto paint = [a, out](const ov::render::PrimitiveStyle& style) {
        const unsigned long pixel = a->painter.rgbPixel(primitiveColor(style));
        if (!out->pixelSet || pixel != out->pixel) {
            // Gathered segments take the context's colour when they are sent, so they must leave
            // before it changes.
            out->segments.flush();
            XSetForeground(a->host.display, a->host.gc, pixel);
            out->pixel = pixel;
            out->pixelSet = true;
        }
        return pixel;
    };
    // The same rule for the line width: at least 1 pixel, rounded, so a 0.3 pixel weight at factor
    // 1 draws as 1. An unchanged width returns early and keeps the batch growing.
    auto width = [a, out](const ov::render::PrimitiveStyle& style) {
        const int w =
            std::max(1, static_cast<int>(std::lroundf(style.lineweightPx * a->paintState.metrics.strokeFactor)));
        if (w == out->width) return;
        out->segments.flush();
        XSetLineAttributes(a->host.display, a->host.gc, xLineWidth(w), LineSolid, CapButt, JoinMiter);
        out->width = w;
    };
    backend.lineSink = [a, out, paint, width, &backend](ov::Vec2 p, ov::Vec2 q,
                                                        const ov::render::PrimitiveStyle& style) {
        const auto [x0, y0] = out->map(p);
        const auto [x1, y1] = out->map(q);
        if (x0 == x1 && y0 == y1) {
            // A butt-capped line of no length shows nothing: a dot of the stroke width, once per pixel.
            if (!backend.dots.claim(x0, y0)) return;
            paint(style);
            // paint flushes only on a colour change, and the dot bypasses the batch, so earlier
            // lines of the same colour are sent here.
            out->segments.flush();
            const int w =
                std::max(1, static_cast<int>(std::lroundf(style.lineweightPx * a->paintState.metrics.strokeFactor)));
            // The square is centred on the pixel for odd widths (w = 3 covers x0 - 1 to x0 + 1)
            // and reaches one pixel further right and down for even ones (w = 4 covers x0 - 1 to
            // x0 + 2).
            XFillRectangle(a->host.display, a->paintState.drawTarget, a->host.gc, x0 - (w - 1) / 2, y0 - (w - 1) / 2,
                           static_cast<unsigned>(w), static_cast<unsigned>(w));
            return;
        }
        paint(style);
        width(style);
        out->add(x0, y0, x1, y1);
    };
    backend.polygonSink = [a, out, paint](std::span<const ov::Vec2> points, const ov::render::PrimitiveStyle& style) {
        if (points.size() < 3) return;
        std::vector<XPoint> xs;
        xs.reserve(points.size());
        for (const ov::Vec2 p : points) {
            const auto [x, y] = out->map(p);
            // XPoint holds 16-bit coordinates: unclamped, 40000 would wrap to -25536 and throw the
            // corner to the opposite side. A clamped corner can still change the slope of its
            // edges.
            xs.push_back(XPoint{static_cast<short>(std::clamp(x, -32768, 32767)),
                                static_cast<short>(std::clamp(y, -32768, 32767))});
        }
        paint(style);
        out->segments.flush();
        // Complex allows outlines that are concave or cross themselves.
        XFillPolygon(a->host.display, a->paintState.drawTarget, a->host.gc, xs.data(), static_cast<int>(xs.size()),
                     Complex, CoordModeOrigin);
    };
    backend.pointSink = [a, out, paint, width](ov::Vec2 p, double size, const ov::render::PrimitiveStyle& style) {
        paint(style);
        width(style);
        // This is the arm length, so the cross spans twice the scaled size; the minimum of 1 keeps
        // a tiny point visible.
        const int r = std::max(1, static_cast<int>(std::lround(a->paintState.metrics.strokeFactor * size)));
        const auto [x, y] = out->map(p);
        out->add(x - r, y, x + r, y);
        out->add(x, y - r, x, y + r);
    };
    // Called at both ends of a frame: the flush at the end sends the last batch, and inFrame
    // decides whether later segments gather or go out singly.
    backend.frameSink = [out](bool begins) {
        out->segments.flush();
        out->inFrame = begins;
    };
    // Tries up to three ways to draw a text: pen strokes for single lines, then paintCadText, then
    // the painter's plain text.
    backend.textSink = [a, out, paint, width](const ov::render::TextPrimitive& primitive,
                                              const ov::render::PrimitiveStyle& style) {
        ov::TextRec record;
        record.position = primitive.position;
        record.height = primitive.height;
        record.rotation = primitive.rotation;
        record.text = std::string(primitive.text);
        record.fontName = std::string(primitive.font);
        record.multiline = primitive.paragraph;
        record.referenceWidth = primitive.width;
        // A fixed value: the colour actually wanted goes separately, through the context for
        // strokes and as pixel for the other two ways.
        record.style.color = 0xFFFFFF;
        record.lineSpacing = primitive.lineSpacing;
        record.alignment = primitive.alignment;
        const unsigned long pixel = a->painter.rgbPixel(primitiveColor(style));
        // Strokes join the shared batch, so colour and width are set before the first one arrives.
        // A paragraph skips this step, as paintShxText handles single-line text only.
        if (!primitive.paragraph) {
            paint(style);
            width(style);
            if (a->paintShxText(record, primitive.position, record.fontName,
                                [out](int x0, int y0, int x1, int y1) { out->add(x0, y0, x1, y1); }))
                return;
        }
        // What follows draws outside the batch, so lines gathered earlier must already lie beneath
        // the text.
        out->segments.flush();
        if (!a->paintCadText(record, primitive.position, primitive.rotation, 1.0, 1.0, pixel)) {
            const auto [sx, sy] = out->map(primitive.position);
            // The last resort passes neither height nor rotation, so the text keeps its place and
            // colour but not its drawn size or angle.
            a->painter.text(sx, sy, ov::cadTextContent(record.text, record.multiline), pixel, false);
        }
    };
}

}  // namespace ov::linux_ui

// Backend, sinks and renderer live for this one call, so the sinks' map matches the view being
// painted and their references stay valid throughout the render.
void Canvas::drawImportedScene(const ov::Document& doc) {
    ov::linux_ui::LinuxSceneBackend backend;
    ov::linux_ui::bindSceneBackend(backend, *this);
    // Must come before the render, since the line sink claims its dot pixels there.
    backend.dots.reset(activeCanvas());
    ov::render::FrameInfo frame;
    frame.visibleWorld = interactionViewport().visible;
    // The inverse of the zoom: 0.1 pixels per unit gives 10 units per pixel. The floor keeps a
    // zero zoom from dividing by zero.
    frame.worldPerPixel = 1.0 / std::max(canvasState.zoom, 1e-12);
    frame.pixelRatio = 1.0;
    ov::render::SceneRenderOptions options;
    options.minPixelExtent = 2.0;
    options.drawHatches = true;
    options.drawText = true;
    options.maxHatchSegments = 8192;
    options.maxPlacedViewDepth = 32;
    options.maxXrefDepth = 32;
    // Nested references can place millions of drawings: a key or a click waiting stops their expansion, so
    // the window takes it at once and the scene pass paints the whole scene after.
    Display* display = host.display;
    options.interrupted = [display] { return ov::linux_ui::inputWaiting(display); };
    ov::render::CoreSceneRenderer renderer;
    const ov::render::SceneRenderStats stats = renderer.render(doc, frame, backend, options);
    // The flag is only raised here; a render that runs to its end leaves it as it was.
    if (stats.interrupted) canvasState.importCut = true;
    // The variable's presence is what counts, whatever its value.
    if (std::getenv("ORVALINE_STARTUP_TRACE")) {
        std::cerr << "[Orvaline CAD] semantic-leaves=" << stats.semanticLeaves
                  << " xref-documents=" << stats.xrefDocuments << "\n";
        std::cerr.flush();
    }
}
