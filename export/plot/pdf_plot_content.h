#pragma once
// Content-stream notation shared by the plot writer and its text: numbers in fixed notation with four
// decimals (classic locale), and drawing points mapped onto the page.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "core/geometry/types.h"

namespace ov::pdf_plot {

inline constexpr double kPointsPerMm = 72.0 / 25.4;

inline void put(std::ostream& out, std::string_view text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline constexpr const char* kCoordinatesTooLarge = "drawing coordinates are too large to plot";

// A value that is not finite has no PDF form; it ends the plot before the file exists.
inline void putNumber(std::ostream& out, double v) {
    if (!std::isfinite(v)) throw std::runtime_error(kCoordinatesTooLarge);
    char buf[512];  // room for any finite double in fixed notation
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    out.write(buf, r.ptr - buf);
}

// The three colour operands of 0xRRGGBB, each channel / 255.
inline void rgb01(std::ostream& out, std::uint32_t rgb) {
    putNumber(out, ((rgb >> 16) & 255) / 255.0);
    out.put(' ');
    putNumber(out, ((rgb >> 8) & 255) / 255.0);
    out.put(' ');
    putNumber(out, (rgb & 255) / 255.0);
}

// Drawing units (millimetres) to page points: the plotted area's lower-left corner at the offset corner.
struct PageMapping {
    double minX = 0, minY = 0;
    double scale = 1;  // paper millimetres per drawing unit
    double offX = 0, offY = 0;

    Vec2 page(Vec2 p) const {
        return {((p.x - minX) * scale + offX) * kPointsPerMm, ((p.y - minY) * scale + offY) * kPointsPerMm};
    }
    // "X Y" of a drawing point.
    void pair(std::ostream& out, Vec2 p) const {
        const Vec2 q = page(p);
        putNumber(out, q.x);
        out.put(' ');
        putNumber(out, q.y);
    }
};

}  // namespace ov::pdf_plot
