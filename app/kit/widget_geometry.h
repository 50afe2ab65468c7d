#pragma once
// The shapes of the widget kit that need no X server: the rounded-rectangle rule and the cairo path of it.

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/kit/window_layout.h"

namespace ov::ui_common {

// Corner radius of a w × h rectangle inset by the margin d, for a control corner radius of cornerRadius.
inline double roundedCornerRadius(double w, double h, double cornerRadius, double d) {
    const double m = std::min(w, h);
    const double c = std::max(std::min(0.2 * m, cornerRadius), 0.0);
    return std::max(std::min((m - 2.0 * d) / 2.0, std::max(std::min(m / 2.0, c) - d, 0.0)), 0.0);
}

// Adds the closed rounded outline of the rectangle inset by d, clockwise from the top edge's right end.
inline void addRoundedRect(cairo_t* cr, const Rect& r, double cornerRadius, double d) {
    const double left = r.x + d;
    const double top = r.y + d;
    const double right = r.x + static_cast<double>(r.width) - d;
    const double bottom = r.y + static_cast<double>(r.height) - d;
    const double radius = roundedCornerRadius(r.width, r.height, cornerRadius, d);
    const double pi = 3.14159265358979323846;
    cairo_new_sub_path(cr);
    cairo_move_to(cr, right - radius, top);
    cairo_arc(cr, right - radius, top + radius, radius, -pi / 2.0, 0.0);
    cairo_arc(cr, right - radius, bottom - radius, radius, 0.0, pi / 2.0);
    cairo_arc(cr, left + radius, bottom - radius, radius, pi / 2.0, pi);
    cairo_arc(cr, left + radius, top + radius, radius, pi, 3.0 * pi / 2.0);
    cairo_close_path(cr);
}

}  // namespace ov::ui_common
