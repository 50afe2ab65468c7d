#pragma once
// Confines painting to one workspace rectangle: the X graphics context, the Xft draw and the cairo context
// (any may be absent) all get the rectangle as their clip for as long as the guard lives. X rectangles are
// 16-bit, so the X side is clamped.

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <cairo.h>

#include <algorithm>

#include "app/kit/window_layout.h"

namespace ov::linux_ui {

struct SceneClipSinks {
    Display* display = nullptr;
    GC gc = nullptr;
    XftDraw* draw = nullptr;
    cairo_t* cairo = nullptr;
};

class SceneViewportClip {
public:
    SceneViewportClip(SceneClipSinks sinks, ov::ui_common::WorkspaceRect area) : sinks_(sinks) {
        auto c16 = [](long v, long lo, long hi) { return std::clamp(v, lo, hi); };
        XRectangle r;
        r.x = static_cast<short>(c16(area.x, -32768, 32767));
        r.y = static_cast<short>(c16(area.y, -32768, 32767));
        r.width = static_cast<unsigned short>(c16(area.width, 0, 65535));
        r.height = static_cast<unsigned short>(c16(area.height, 0, 65535));
        if (sinks_.display && sinks_.gc) XSetClipRectangles(sinks_.display, sinks_.gc, 0, 0, &r, 1, Unsorted);
        if (sinks_.draw) XftDrawSetClipRectangles(sinks_.draw, 0, 0, &r, 1);
        if (sinks_.cairo) {
            cairo_save(sinks_.cairo);
            cairo_new_path(sinks_.cairo);
            cairo_rectangle(sinks_.cairo, area.x, area.y, std::max(0, area.width), std::max(0, area.height));
            cairo_clip(sinks_.cairo);
        }
    }
    SceneViewportClip(const SceneViewportClip&) = delete;
    SceneViewportClip& operator=(const SceneViewportClip&) = delete;
    ~SceneViewportClip() {
        if (sinks_.cairo) {
            cairo_restore(sinks_.cairo);
            cairo_surface_flush(cairo_get_target(sinks_.cairo));
        }
        if (sinks_.draw) XftDrawSetClip(sinks_.draw, nullptr);
        if (sinks_.display && sinks_.gc) XSetClipMask(sinks_.display, sinks_.gc, None);
    }

private:
    SceneClipSinks sinks_;
};

inline ov::ui_common::WorkspaceRect workspaceOf(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace ov::linux_ui
