// The widget kit's lowest layer: the cairo context on the drawing target, rounded fills and outlines, the
// bevel and frame strokes of controls, control faces with their hover motion, and the control hit test.

#include "app/kit/painter.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "widget_geometry.h"

using ov::app::Painter;

namespace {

constexpr double kPi = 3.14159265358979323846;

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Gives a usable pixel in each failure case: a null name, a name X cannot parse or a full colormap
// yields the default screen's black, and a null display yields 0. The caller gets no other sign of
// failure.
unsigned long allocColor(Display* display, Colormap colormap, const char* name) {
    XColor colour;
    if (display && name && XParseColor(display, colormap, name, &colour) && XAllocColor(display, colormap, &colour))
        return colour.pixel;
    return display ? BlackPixel(display, DefaultScreen(display)) : 0;
}

// Hands out one shared cairo context, rebuilt when drawTarget names another drawable than the one
// it was made for. The context and its surface belong to paintState, so callers must not destroy
// them. Null means no display, no target or a cairo failure, and each caller has to test for it.
cairo_t* Painter::vectorChrome() {
    if (!host.display || !paintState.drawTarget) return nullptr;
    if (!paintState.chromeContext || paintState.chromeDrawable != paintState.drawTarget) {
        if (paintState.chromeContext) cairo_destroy(paintState.chromeContext);
        if (paintState.chromeSurface) cairo_surface_destroy(paintState.chromeSurface);
        // Cleared before the new pair is made, so a failure below leaves no pointer to destroyed
        // objects and the next call tries again.
        paintState.chromeContext = nullptr;
        paintState.chromeSurface = nullptr;
        paintState.chromeDrawable = 0;
        // The back buffer's size; while the window itself is the target, the window's.
        const int width = paintState.backBuffer ? paintState.backBufferWidth : host.windowWidth;
        const int height = paintState.backBuffer ? paintState.backBufferHeight : host.windowHeight;
        // cairo cannot ask an X drawable for its size and clips to the one given here; a side of 0
        // is raised to 1.
        cairo_surface_t* surface =
            cairo_xlib_surface_create(host.display, paintState.drawTarget, DefaultVisual(host.display, host.screen),
                                      std::max(width, 1), std::max(height, 1));
        // cairo reports failure through an error object rather than a null pointer, so the status
        // must be read, and the object is destroyed like a working one.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        cairo_t* context = cairo_create(surface);
        if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(context);
            cairo_surface_destroy(surface);
            return nullptr;
        }
        // Stored only once both objects work, which keeps the surface, the context and the
        // drawable id in step.
        paintState.chromeSurface = surface;
        paintState.chromeContext = context;
        paintState.chromeDrawable = paintState.drawTarget;
    }
    // Xlib may have drawn on the target since cairo last looked.
    cairo_surface_mark_dirty(paintState.chromeSurface);
    // Set on each call because the context is shared: an earlier user's antialias mode or operator
    // must not carry over.
    cairo_set_antialias(paintState.chromeContext, CAIRO_ANTIALIAS_BEST);
    cairo_set_operator(paintState.chromeContext, CAIRO_OPERATOR_OVER);
    return paintState.chromeContext;
}

// Asks the X server once per pixel value and then answers from the cache, since XQueryColor waits
// for a round trip. Without a display the colour stays zeroed, and black is cached for that pixel.
const std::array<double, 3>& Painter::pixelRgb(unsigned long pixel) {
    const auto hit = paintState.pixelRgbCache.find(pixel);
    if (hit != paintState.pixelRgbCache.end()) return hit->second;
    XColor colour{};
    colour.pixel = pixel;
    if (host.display) XQueryColor(host.display, host.colormap, &colour);
    // X colour channels have 16 bits, so 65535 maps to 1.0 and 32768 to about 0.5, the range cairo
    // expects.
    return paintState.pixelRgbCache
        .emplace(pixel, std::array<double, 3>{colour.red / 65535.0, colour.green / 65535.0, colour.blue / 65535.0})
        .first->second;
}

void Painter::vectorColor(cairo_t* context, unsigned long pixel) {
    if (!context) return;
    const std::array<double, 3>& rgb = pixelRgb(pixel);
    cairo_set_source_rgb(context, rgb[0], rgb[1], rgb[2]);
}

// Fills square corners straight through Xlib, without the cairo context, and leaves the GC's
// foreground set to pixel. Negative sides are raised to 0 first, because as unsigned values they
// would become huge.
void Painter::fillPlain(const Rect& r, unsigned long pixel) {
    if (!host.display || !host.gc || !paintState.drawTarget) return;
    XSetForeground(host.display, host.gc, pixel);
    XFillRectangle(host.display, paintState.drawTarget, host.gc, r.x, r.y, static_cast<unsigned>(std::max(r.width, 0)),
                   static_cast<unsigned>(std::max(r.height, 0)));
}

// Mixes the key a whole 64-bit word at a time in the manner of FNV-1a. The order counts, so a 20 ×
// 30 key and a 30 × 20 key hash differently, and overflow wraps, as unsigned arithmetic defines.
std::size_t ov::app::PaintState::StampKeyHash::operator()(const StampKey& k) const {
    std::uint64_t h = 1469598103934665603ull;
    for (const std::uint64_t v : {std::uint64_t{k.kind}, static_cast<std::uint64_t>(k.width),
                                  static_cast<std::uint64_t>(k.height), k.a, k.b, k.c, k.d})
        h = (h ^ v) * 1099511628211ull;
    return static_cast<std::size_t>(h);
}

// Paints a picture at x, y, drawing it only the first time its key is seen. On a hit draw is not
// called, so the key must hold everything the picture depends on: size, colours, radius and state.
// draw works in the picture's own coordinates, from 0, 0. False means nothing was painted and the
// caller must draw directly.
bool Painter::stamp(const PaintState::StampKey& key, int x, int y, const std::function<void(cairo_t*)>& draw) {
    if (key.width <= 0 || key.height <= 0) return true;  // nothing to paint
    cairo_t* target = vectorChrome();
    if (!target) return false;
    auto found = paintState.stamps.find(key);
    if (found == paintState.stamps.end()) {
        // A full cache is emptied as a whole instead of dropping single entries; pictures still in
        // use are drawn again when next asked for.
        if (paintState.stamps.size() >= PaintState::kStampLimit) releaseStamps();
        // A similar surface is of a kind that copies cheaply to the target. It starts out
        // transparent, so with an alpha channel the area outside the rounded corners leaves the
        // target as it was.
        cairo_surface_t* surface =
            cairo_surface_create_similar(paintState.chromeSurface, CAIRO_CONTENT_COLOR_ALPHA, key.width, key.height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return false;
        }
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
        draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // From here the cache owns the surface, and releaseStamps is what destroys it.
        found = paintState.stamps.emplace(key, surface).first;
    }
    cairo_save(target);
    // cairo_save does not cover the current path, so a path left by an earlier user would
    // otherwise be filled too.
    cairo_new_path(target);
    cairo_set_source_surface(target, found->second, x, y);
    cairo_rectangle(target, x, y, key.width, key.height);
    cairo_fill(target);
    cairo_restore(target);
    // Pushes out cairo's pending drawing so that later Xlib calls land on top of it.
    cairo_surface_flush(paintState.chromeSurface);
    return true;
}

// The map holds plain pointers, so each surface is destroyed before the entries go; clearing alone
// would leak them.
void Painter::releaseStamps() {
    for (auto& [key, surface] : paintState.stamps) cairo_surface_destroy(surface);
    paintState.stamps.clear();
}

// Fills the rounded face on whichever context it is given, the target's or a stamp's, and leaves
// flushing to the caller. Both branches paint the same shape; the split only saves mask work on
// large faces.
void Painter::fillShape(cairo_t* cr, const Rect& r, unsigned long pixel) {
    cairo_save(cr);
    cairo_new_path(cr);
    vectorColor(cr, pixel);
    const double radius = ov::ui_common::roundedCornerRadius(r.width, r.height, controlCornerRadius(), 0.0);
    // Rounded up so that a k × k square holds the whole corner arc and ends on a pixel edge. A 100
    // × 80 face with a control radius of 6.5 gives k = 7: a middle box of 86 × 80, two side boxes
    // of 7 × 66 and four 7 × 7 corners.
    const int k = static_cast<int>(std::ceil(radius));
    if (r.width >= 64 && r.height >= 64 && 2 * k < r.width && 2 * k < r.height) {
        // A large face: the pixel-aligned inside as plain boxes, which the server fills without a coverage
        // mask, and only the four corner squares through the rounded outline.
        cairo_rectangle(cr, r.x + k, r.y, r.width - 2 * k, r.height);
        cairo_rectangle(cr, r.x, r.y + k, k, r.height - 2 * k);
        cairo_rectangle(cr, r.x + r.width - k, r.y + k, k, r.height - 2 * k);
        cairo_fill(cr);
        for (const auto& [cx, cy] :
             {std::pair{r.x, r.y}, std::pair{r.x + r.width - k, r.y}, std::pair{r.x, r.y + r.height - k},
              std::pair{r.x + r.width - k, r.y + r.height - k}}) {
            // Clips in cairo only ever shrink, so each corner's clip must be undone; otherwise the
            // next corner would intersect it and paint nothing.
            cairo_save(cr);
            cairo_rectangle(cr, cx, cy, k, k);
            cairo_clip(cr);
            ov::ui_common::addRoundedRect(cr, r, controlCornerRadius(), 0.0);
            cairo_fill(cr);
            cairo_restore(cr);
        }
    } else {
        if (r.width > 0 && r.height > 0) ov::ui_common::addRoundedRect(cr, r, controlCornerRadius(), 0.0);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// The line's centre runs 0.75 inside the edge, so a width of 1 covers 0.25 to 1.25 and stays
// within the rectangle, where a stamp cannot cut it off. A side of 1 pixel would put the opposite
// edges past each other, hence the size test.
void Painter::strokeShape(cairo_t* cr, const Rect& r, unsigned long pixel) {
    cairo_save(cr);
    cairo_new_path(cr);
    if (r.width > 1 && r.height > 1) ov::ui_common::addRoundedRect(cr, r, controlCornerRadius(), 0.75);
    vectorColor(cr, pixel);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The flush sits here and not in fillShape, which also draws into stamps.
void Painter::fill(const Rect& r, unsigned long pixel) {
    cairo_t* cr = vectorChrome();
    if (!cr) return;
    fillShape(cr, r, pixel);
    cairo_surface_flush(paintState.chromeSurface);
}

void Painter::stroke(const Rect& r, unsigned long pixel) {
    cairo_t* cr = vectorChrome();
    if (!cr) return;
    strokeShape(cr, r, pixel);
    cairo_surface_flush(paintState.chromeSurface);
}

// Strokes a light-to-dark diagonal ring inside the outline; pressed swaps the two ends, so the
// control looks sunk. At 5 pixels or fewer the inset of 2 leaves at most 1 pixel between the
// sides, and nothing is drawn.
void Painter::vectorBevel(cairo_t* cr, const Rect& r, bool pressed) {
    if (!cr || r.width <= 5 || r.height <= 5) return;
    // Copied instead of kept as a reference, because the second lookup may add an entry to the
    // cache.
    const std::array<double, 3> start = pixelRgb(pressed ? paintState.bevelDarkPixel : paintState.bevelLightPixel);
    const std::array<double, 3> end = pixelRgb(pressed ? paintState.bevelLightPixel : paintState.bevelDarkPixel);
    cairo_pattern_t* gradient =
        cairo_pattern_create_linear(r.x + 2.0, r.y + 2.0, r.x + r.width - 2.0, r.y + r.height - 2.0);
    cairo_pattern_add_color_stop_rgba(gradient, 0.0, start[0], start[1], start[2], 0.68);
    // Just past the middle the ring is almost transparent, so the face shows through between the
    // two coloured corners.
    cairo_pattern_add_color_stop_rgba(gradient, 0.52, start[0], start[1], start[2], 0.12);
    cairo_pattern_add_color_stop_rgba(gradient, 1.0, end[0], end[1], end[2], 0.65);
    cairo_save(cr);
    cairo_new_path(cr);
    // An inset of 2.0 with a width of 1.15 covers about 1.43 to 2.58 from the edge, just clear of
    // strokeShape's line, which ends at 1.25.
    ov::ui_common::addRoundedRect(cr, r, controlCornerRadius(), 2.0);
    cairo_set_line_width(cr, 1.15);
    cairo_set_source(cr, gradient);
    cairo_stroke(cr);
    // cairo_set_source took its own reference, so this one has to be given up here.
    cairo_pattern_destroy(gradient);
    cairo_restore(cr);
}

// Strokes an open frame in the accent colour: left, top and right with fromTop, otherwise left,
// bottom and right. The two ends stop one radius short of the open side.
void Painter::directionalTopFrame(const Rect& r, bool fromTop) {
    cairo_t* cr = vectorChrome();
    if (!cr) return;
    cairo_save(cr);
    cairo_new_path(cr);
    if (r.width > 3 && r.height > 3) {
        const double d = 1.5;
        const double left = r.x + d;
        const double top = r.y + d;
        const double right = r.x + static_cast<double>(r.width) - d;
        const double bottom = r.y + static_cast<double>(r.height) - d;
        const double radius = ov::ui_common::roundedCornerRadius(r.width, r.height, controlCornerRadius(), d);
        if (fromTop) {
            cairo_move_to(cr, left, bottom - radius);
            cairo_line_to(cr, left, top + radius);
            // In cairo y grows downwards, so rising angles turn clockwise on screen: this arc runs
            // from the left (π) to the top (3π/2), the next from the top to the right.
            cairo_arc(cr, left + radius, top + radius, radius, kPi, 3.0 * kPi / 2.0);
            cairo_line_to(cr, right - radius, top);
            cairo_arc(cr, right - radius, top + radius, radius, -kPi / 2.0, 0.0);
            cairo_line_to(cr, right, bottom - radius);
        } else {
            cairo_move_to(cr, left, top + radius);
            cairo_line_to(cr, left, bottom - radius);
            // The path now runs anticlockwise, from left (π) to bottom (π/2). Plain cairo_arc
            // would raise the end angle by a full turn and draw the other three quarters.
            cairo_arc_negative(cr, left + radius, bottom - radius, radius, kPi, kPi / 2.0);
            cairo_line_to(cr, right - radius, bottom);
            cairo_arc_negative(cr, right - radius, bottom - radius, radius, kPi / 2.0, 0.0);
            cairo_line_to(cr, right, top + radius);
        }
        vectorColor(cr, paintState.accentPixel);
        cairo_set_line_width(cr, 1.25);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    cairo_surface_flush(paintState.chromeSurface);
}

void Painter::drawControlSurface(const Rect& r, unsigned long fillPixel, bool active, bool pressed,
                                 unsigned long border) {
    if (r.width <= 0 || r.height <= 0) return;
    // A border of 0 means none was given: the accent is used for an active control, the normal
    // border colour otherwise.
    const unsigned long outline = border != 0 ? border : (active ? paintState.accentPixel : borderColor());
    // The face as one picture: its fill, outline and bevel, of this size and these colours.
    PaintState::StampKey key;
    key.kind = 2;
    key.width = r.width;
    key.height = r.height;
    key.a = fillPixel;
    key.b = outline;
    // Puts both bevel pixels into one word: dark 1 and light 2 give 0x100000002. A changed bevel
    // colour thus leads to a new picture.
    key.c = (static_cast<std::uint64_t>(paintState.bevelDarkPixel) << 32) ^ paintState.bevelLightPixel;
    float radius = controlCornerRadius();
    std::uint32_t radiusBits = 0;
    // Copies the float's exact bits, so the smallest change of radius gives another key. The shift
    // frees the lowest bit for pressed: a radius of 6 becomes 0x81800000, or 0x81800001 when
    // pressed.
    std::memcpy(&radiusBits, &radius, sizeof radiusBits);
    key.d = (static_cast<std::uint64_t>(radiusBits) << 1) | (pressed ? 1u : 0u);
    // The position stays out of the key, so equal faces anywhere in the window share one picture.
    const Rect local{0, 0, r.width, r.height};
    if (stamp(key, r.x, r.y, [&](cairo_t* cr) {
            fillShape(cr, local, fillPixel);
            strokeShape(cr, local, outline);
            vectorBevel(cr, local, pressed);
        }))
        return;
    // Reached when no stamp could be made. The same three layers go straight to the target, in the
    // same order, because each later one lies over the earlier.
    fill(r, fillPixel);
    stroke(r, outline);
    if (cairo_t* cr = vectorChrome()) {
        vectorBevel(cr, r, pressed);
        cairo_surface_flush(paintState.chromeSurface);
    }
}

Rect Painter::controlVisualRect(const Rect& r, const std::string& id, bool hovered, bool pressed) {
    // Each byte widened on its own (sign-extended), so distinct byte strings keep distinct keys.
    const std::wstring key(id.begin(), id.end());
    // An id seen for the first time gets a fresh motion here. The id must stay the same from frame
    // to frame, or the motion starts over.
    ov::ui_common::ControlMotion& motion = paintState.controlMotion[key];
    motion.lastFrame = host.frameCounter;
    if (ov::ui_common::advanceControlMotion(motion, hovered, host.frameSeconds, host.frameReducedMotion, pressed))
        host.animationRequested = true;
    // The motion value is the logarithm of the scale: 0 gives exactly 1, and 0.05 gives about
    // 1.051. A result that is not finite falls back to the unscaled rectangle.
    const double k = std::exp(motion.value);
    if (r.width <= 0 || r.height <= 0 || !std::isfinite(k) || k <= 0.0) return r;
    const double scale = std::clamp(k, 0.9, 1.1);
    // Grows or shrinks around the centre. At a scale of 1.051 a 100 × 30 control becomes 105 × 32,
    // moved by -2 and -1, as integer division drops the half.
    const int width = std::max(1, roundHalfAway(r.width * scale));
    const int height = std::max(1, roundHalfAway(r.height * scale));
    return Rect{r.x + (r.width - width) / 2, r.y + (r.height - height) / 2, width, height};
}

void Painter::drawMotionSurface(const Rect& r, const Rect& visual, unsigned long fillPixel, bool active,
                                unsigned long border) {
    // While a modal surface is open the controls are painted at their resting size.
    const Rect painted = host.surfaces.modalOpen() ? r : visual;
    if (painted.width <= 0 || painted.height <= 0) return;
    drawControlSurface(painted, fillPixel, active, false, border);
}

// Accepts points a little outside the control: 3 pixels at scale 1, 5 at scale 2, and never fewer
// than 2. Neighbours' margins can overlap, so the order in which a caller tests its controls
// decides, and an empty rectangle still has a margin that can be hit.
bool Painter::controlHit(const Rect& r, int x, int y) const {
    const int g = std::max(2, roundHalfAway(2.5 * static_cast<double>(paintState.metrics.scale)));
    return x >= r.x - g && x <= r.x + r.width + g && y >= r.y - g && y <= r.y + r.height + g;
}
