#pragma once
// The GUI's render backend: each primitive of the scene renderer goes to a sink the App sets for one call
// of its geometry painter, which draws it at once; between beginFrame and endFrame the lines may be gathered
// and sent together (endFrame sends the rest); a line that covers no more than one pixel is a dot. An operation
// whose sink is empty throws std::bad_function_call.

#include <functional>
#include <span>

#include "core/render/render_backend.h"
#include "dot_grid.h"

namespace ov::app {
class Canvas;
}

namespace ov::linux_ui {

class LinuxSceneBackend final : public ov::render::IRenderBackend {
public:
    ~LinuxSceneBackend() override = default;
    void beginFrame(const ov::render::FrameInfo&) override {
        if (frameSink) frameSink(true);
    }
    void line(ov::Vec2 a, ov::Vec2 b, const ov::render::PrimitiveStyle& style) override { lineSink(a, b, style); }
    void fillPolygon(std::span<const ov::Vec2> points, const ov::render::PrimitiveStyle& style) override {
        polygonSink(points, style);
    }
    void point(ov::Vec2 p, double size, const ov::render::PrimitiveStyle& style) override { pointSink(p, size, style); }
    void text(const ov::render::TextPrimitive& text, const ov::render::PrimitiveStyle& style) override {
        textSink(text, style);
    }
    void endFrame() override {
        if (frameSink) frameSink(false);
    }

    std::function<void(ov::Vec2, ov::Vec2, const ov::render::PrimitiveStyle&)> lineSink;
    std::function<void(std::span<const ov::Vec2>, const ov::render::PrimitiveStyle&)> polygonSink;
    std::function<void(ov::Vec2, double, const ov::render::PrimitiveStyle&)> pointSink;
    std::function<void(const ov::render::TextPrimitive&, const ov::render::PrimitiveStyle&)> textSink;
    // Optional: told when a frame begins (true) and ends (false).
    std::function<void(bool)> frameSink;
    // The pixels that got a dot this frame (lines of no length on the screen).
    ov::app::DotGrid dots;
};

// The colour of a primitive: selected magenta, else locked orange, else 70 % when dimmed, else its own.
std::uint32_t primitiveColor(const ov::render::PrimitiveStyle& style);

// Sets the four sinks to draw into the App's target; valid while the App lives.
void bindSceneBackend(LinuxSceneBackend& backend, ov::app::Canvas& app);

}  // namespace ov::linux_ui
