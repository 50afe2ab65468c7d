#pragma once
// Reading the App's back buffer back for pixel probes: one pixel or a whole rectangle as 0xRRGGBB values.

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/shell/app.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ov::app_test {

// The rectangle's pixels, row by row, as 0xRRGGBB (the test servers run 24-bit TrueColor).
struct Snapshot {
    Rect area;
    std::vector<std::uint32_t> rgb;

    std::uint32_t at(int x, int y) const {
        return rgb[static_cast<std::size_t>((y - area.y) * area.width + (x - area.x))];
    }
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

inline Snapshot grab(App& app, const Rect& area) {
    Snapshot s{area, {}};
    XSync(app.display, False);
    XImage* image = XGetImage(app.display, app.paintState.backBuffer, area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    EXPECT_NE(image, nullptr);
    if (!image) return s;
    const Visual* visual = DefaultVisual(app.display, app.screen);
    EXPECT_EQ(visual->red_mask, 0xFF0000ul);
    EXPECT_EQ(visual->green_mask, 0x00FF00ul);
    EXPECT_EQ(visual->blue_mask, 0x0000FFul);
    s.rgb.reserve(static_cast<std::size_t>(area.width * area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            s.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return s;
}

// The rectangle as an RGB PNG file, for tools that compare pictures.
inline bool writePng(const Snapshot& s, const std::filesystem::path& file) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(s.rgb.size() * 3);
    for (const std::uint32_t p : s.rgb)
        rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(s.area.width);
    image.height = static_cast<png_uint_32>(s.area.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

inline std::uint32_t probe(App& app, int x, int y) { return grab(app, Rect{x, y, 1, 1}).rgb.at(0); }

// The 0xRRGGBB colour the App paints for one of its X pixels.
inline std::uint32_t rgbOf(App& app, unsigned long pixel) {
    const auto& c = app.painter.pixelRgb(pixel);
    return (static_cast<std::uint32_t>(std::lround(c[0] * 255)) << 16) |
           (static_cast<std::uint32_t>(std::lround(c[1] * 255)) << 8) |
           static_cast<std::uint32_t>(std::lround(c[2] * 255));
}

// The bounding box of every pixel that differs from the background; empty when there is none.
inline Rect inkBox(const Snapshot& s, std::uint32_t background) {
    int x0 = s.area.right(), y0 = s.area.bottom(), x1 = s.area.x - 1, y1 = s.area.y - 1;
    for (int y = s.area.y; y < s.area.bottom(); ++y)
        for (int x = s.area.x; x < s.area.right(); ++x)
            if (s.at(x, y) != background) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < x0) return Rect{};
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace ov::app_test
