#pragma once
// Confines painting to one workspace rectangle: the X graphics context, the Xft draw and the cairo context
// (any may be absent) all get the rectangle, its coordinates clamped to 16 bits, as their clip for as long
// as the guard lives.

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <cairo.h>

#include "app/window_layout.h"

namespace ov::linux_ui {

class SceneViewportClip {
public:
    SceneViewportClip(Display* display, GC gc, XftDraw* draw, cairo_t* cairo, const Rect& area)
        : display_(display), gc_(gc), draw_(draw), cairo_(cairo) {
        auto c16 = [](long v, long lo, long hi) { return v < lo ? lo : (v > hi ? hi : v); };
        XRectangle r;
        r.x = static_cast<short>(c16(area.x, -32768, 32767));
        r.y = static_cast<short>(c16(area.y, -32768, 32767));
        r.width = static_cast<unsigned short>(c16(area.width, 0, 65535));
        r.height = static_cast<unsigned short>(c16(area.height, 0, 65535));
        if (display_ && gc_) XSetClipRectangles(display_, gc_, 0, 0, &r, 1, Unsorted);
        if (draw_) XftDrawSetClipRectangles(draw_, 0, 0, &r, 1);
        if (cairo_) {
            cairo_save(cairo_);
            cairo_rectangle(cairo_, r.x, r.y, r.width, r.height);
            cairo_clip(cairo_);
        }
    }
    SceneViewportClip(const SceneViewportClip&) = delete;
    SceneViewportClip& operator=(const SceneViewportClip&) = delete;
    ~SceneViewportClip() {
        if (display_ && gc_) XSetClipMask(display_, gc_, None);
        if (draw_) XftDrawSetClip(draw_, nullptr);
        if (cairo_) cairo_restore(cairo_);
    }

private:
    Display* display_;
    GC gc_;
    XftDraw* draw_;
    cairo_t* cairo_;
};

}  // namespace ov::linux_ui
