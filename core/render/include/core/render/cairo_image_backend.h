#pragma once
// A render backend that paints into an in-memory cairo image (ARGB32), with the canvas's conventions:
// selected in 0xFF00FF, else locked in 0xFF8A00, else dimmed with each channel c as (c * 70 + 50) / 100;
// stroke width max(1, round(lineweightPx * uiScale)) device pixels. World maps to pixels by the frame:
// x = (wx - visibleWorld.minX) / worldPerPixel, y = (visibleWorld.maxY - wy) / worldPerPixel. Used by tests,
// benchmarks and off-screen renders; no display is needed.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/render/render_backend.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace ov::render {

class CairoImageBackend final : public IRenderBackend {
public:
    struct Options {
        std::uint32_t background = 0x000000;
        double uiScale = 1.0;
        bool antialias = true;
    };

    // Throws std::runtime_error when the image cannot be created (sizes 1..32767).
    CairoImageBackend(int width, int height, Options options);
    CairoImageBackend(int width, int height) : CairoImageBackend(width, height, Options{}) {}
    ~CairoImageBackend() override;
    CairoImageBackend(const CairoImageBackend&) = delete;
    CairoImageBackend& operator=(const CairoImageBackend&) = delete;

    void beginFrame(const FrameInfo& frame) override;
    void line(Vec2 a, Vec2 b, const PrimitiveStyle& style) override;
    void fillPolygon(std::span<const Vec2> polygon, const PrimitiveStyle& style) override;
    void point(Vec2 p, double size, const PrimitiveStyle& style) override;
    void text(const TextPrimitive& text, const PrimitiveStyle& style) override;
    void endFrame() override;

    int width() const { return width_; }
    int height() const { return height_; }
    // 0xRRGGBB of a pixel after endFrame; 0 outside the image.
    std::uint32_t pixel(int x, int y) const;
    // The device pixel position of a world point under the current frame.
    Vec2 toDevice(Vec2 world) const;
    // The colour a style paints with.
    static std::uint32_t paintColor(const PrimitiveStyle& style);
    cairo_surface_t* surface() const { return surface_; }

private:
    void flushStroke();
    void setColor(std::uint32_t rgb);
    double strokeWidth(const PrimitiveStyle& style) const;

    int width_ = 0;
    int height_ = 0;
    Options options_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    FrameInfo frame_;
    double pixelsPerWorld_ = 1.0;
    // Consecutive lines of one paint are stroked as one path.
    bool strokePending_ = false;
    int pendingSegments_ = 0;
    std::uint32_t strokeColor_ = 0;
    double strokeWidth_ = 0.0;
};

}  // namespace ov::render
