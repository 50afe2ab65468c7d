/*
 * Draws a frame of CAD primitives into an in-memory ARGB32 cairo image. beginFrame fixes the
 * world-to-pixel scale and paints the background, the primitives follow, and endFrame flushes so
 * that pixel can read the result. Lines are not stroked at once: they gather in cairo's current
 * path until the colour or width changes, the batch is full, or another kind of primitive or
 * endFrame calls flushStroke. That pending path is shared state, so a new primitive that touches
 * the path or the source colour must flush first.
 */
#include "core/render/cairo_image_backend.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/geometry/finite_points.h"
#include "core/render/cairo_cad_text.h"

namespace ov::render {
namespace {

// Cairo works in fixed point: coordinates far outside the image are clamped before they reach it.
constexpr double kDeviceLimit = 1e7;
constexpr int kStrokeBatch = 32;

double clampDevice(double v) { return std::clamp(v, -kDeviceLimit, kDeviceLimit); }

}  // namespace

// A constructor that throws does not get its destructor run, so the failure paths below release
// what was made so far. Cairo reports failure through the status of the object it returns, not
// through a null pointer, so even a failed object is destroyed.
CairoImageBackend::CairoImageBackend(int width, int height, Options options) : options_(options) {
    if (width < 1 || height < 1 || width > 32767 || height > 32767) throw std::runtime_error("bad image size");
    width_ = width;
    height_ = height;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        throw std::runtime_error("cannot create cairo image");
    }
    cr_ = cairo_create(surface_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        throw std::runtime_error("cannot create cairo context");
    }
    cairo_set_antialias(cr_, options_.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
}

CairoImageBackend::~CairoImageBackend() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

std::uint32_t CairoImageBackend::paintColor(const PrimitiveStyle& style) {
    if (style.selected) return 0xFF00FF;
    if (style.locked) return 0xFF8A00;
    const std::uint32_t c = style.color & 0xFFFFFFu;
    if (!style.dimmed) return c;
    // Scales a channel to 70 percent with integer rounding: 255 gives (17850 + 50) / 100 = 179, so
    // dimmed white becomes 0xB3B3B3.
    const auto dim = [](std::uint32_t v) { return (v * 70 + 50) / 100; };
    return dim(c >> 16 & 0xFF) << 16 | dim(c >> 8 & 0xFF) << 8 | dim(c & 0xFF);
}

double CairoImageBackend::strokeWidth(const PrimitiveStyle& style) const {
    // Rounds to whole pixels but not below one: 1.15 at a uiScale of 2 is 2.3 and gives 2, while
    // 0.3 rounds to 0 and is raised to 1.
    const double w = std::round(static_cast<double>(style.lineweightPx) * options_.uiScale);
    return std::isfinite(w) ? std::clamp(w, 1.0, 1000.0) : 1.0;
}

void CairoImageBackend::setColor(std::uint32_t rgb) {
    cairo_set_source_rgb(cr_, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// World y grows upwards and image y downwards, hence the distance from maxY. With minX 10, maxY 20
// and 2 pixels per world unit, the point (13, 18) lands on (6, 4).
Vec2 CairoImageBackend::toDevice(Vec2 world) const {
    return {clampDevice((world.x - frame_.visibleWorld.minX) * pixelsPerWorld_),
            clampDevice((frame_.visibleWorld.maxY - world.y) * pixelsPerWorld_)};
}

void CairoImageBackend::beginFrame(const FrameInfo& frame) {
    frame_ = frame;
    double wpp = frame.worldPerPixel;
    if (!(wpp > 0.0) || !std::isfinite(wpp)) {
        // No zoom given: fit the visible rectangle.
        const Aabb2& v = frame.visibleWorld;
        // The larger ratio makes both axes fit: 200 x 100 world units on a 100 x 100 image need
        // max(2, 1) = 2 units per pixel. A rectangle of no size gives 0 and falls back to 1 below.
        wpp = v.empty() ? 1.0 : std::max((v.maxX - v.minX) / width_, (v.maxY - v.minY) / height_);
        if (!(wpp > 0.0) || !std::isfinite(wpp)) wpp = 1.0;
    }
    pixelsPerWorld_ = 1.0 / wpp;
    strokePending_ = false;
    cairo_new_path(cr_);
    setColor(options_.background);
    cairo_paint(cr_);
}

void CairoImageBackend::flushStroke() {
    if (!strokePending_) return;
    // Colour and width are applied only now, from the values stored with the batch, since
    // cairo_stroke uses one source and one width for the whole path and then clears it.
    setColor(strokeColor_);
    cairo_set_line_width(cr_, strokeWidth_);
    cairo_stroke(cr_);
    strokePending_ = false;
    pendingSegments_ = 0;
}

void CairoImageBackend::line(Vec2 a, Vec2 b, const PrimitiveStyle& style) {
    if (!isFinite(a) || !isFinite(b)) return;
    const std::uint32_t color = paintColor(style);
    const double w = strokeWidth(style);
    if (strokePending_ && (color != strokeColor_ || w != strokeWidth_)) flushStroke();
    const Vec2 p = toDevice(a), q = toDevice(b);
    cairo_move_to(cr_, p.x, p.y);
    cairo_line_to(cr_, q.x, q.y);
    strokePending_ = true;
    // Cairo's stroker slows down more than linearly with the segments of one path: short batches.
    if (++pendingSegments_ >= kStrokeBatch) flushStroke();
    strokeColor_ = color;
    strokeWidth_ = w;
}

void CairoImageBackend::fillPolygon(std::span<const Vec2> polygon, const PrimitiveStyle& style) {
    if (polygon.size() < 3) return;
    if (!allFinite(polygon)) return;
    // Pending lines sit in the same current path and would otherwise be filled with the polygon.
    // Flushing here also keeps the drawing order.
    flushStroke();
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec2 p = toDevice(polygon[i]);
        if (i == 0)
            cairo_move_to(cr_, p.x, p.y);
        else
            cairo_line_to(cr_, p.x, p.y);
    }
    cairo_close_path(cr_);
    setColor(paintColor(style));
    // A region with islands comes as one polygon whose loops are joined along edges that cancel.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr_);
}

void CairoImageBackend::point(Vec2 p, double size, const PrimitiveStyle& style) {
    if (!isFinite(p) || !std::isfinite(size)) return;
    flushStroke();
    const Vec2 d = toDevice(p);
    const double s = std::clamp(size * std::max(frame_.pixelRatio, 1.0) * options_.uiScale, 1.0, 64.0);
    cairo_rectangle(cr_, d.x - s / 2, d.y - s / 2, s, s);
    setColor(paintColor(style));
    cairo_fill(cr_);
}

void CairoImageBackend::text(const TextPrimitive& t, const PrimitiveStyle& style) {
    if (!isFinite(t.position) || !std::isfinite(t.height) || !std::isfinite(t.rotation) || t.text.empty()) return;
    flushStroke();
    setColor(paintColor(style));
    const ShownText shown(t.text, t.paragraph);
    const TextLayoutInput input{shown.text(),  t.height,    t.paragraph,    t.width,
                                t.lineSpacing, t.alignment, shown.strokes()};
    paintCadText(cr_, input, cadFontFamily(t.font), {toDevice(t.position), pixelsPerWorld_, t.rotation, 1.0, 1.0});
}

void CairoImageBackend::endFrame() {
    flushStroke();
    cairo_surface_flush(surface_);
}

std::uint32_t CairoImageBackend::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    std::uint32_t argb = 0;
    // ARGB32 pixels are 32-bit words in native byte order, so copying four bytes into an integer
    // gives the same channel layout on any platform; the mask then drops alpha.
    const unsigned char* px = data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4;
    std::memcpy(&argb, px, 4);
    return argb & 0xFFFFFFu;
}

}  // namespace ov::render
