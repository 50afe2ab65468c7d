/*
 * Lets tests check rendering without a real drawing surface: the recording backend turns each
 * primitive it receives into a Call, appended in drawing order, and tests then count, filter or
 * index those records. The small builders supply the frame, options, styles and maps that go into
 * a render. A recording grows across frames until it is cleared, so a test that renders twice
 * needs a fresh backend or a clear in between.
 */
#pragma once
// Shared pieces of the renderer tests: a backend that records every call and small document builders;
// imported drawings are real staged ones (test_support/staged_store.h).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/dwg_semantic_store.h"
#include "core/render/render_backend.h"
#include "core/render/scene_renderer.h"
#include "test_support/staged_store.h"

namespace ov::render::testing {

// One record type serves all primitives, so only the fields that belong to its kind are filled and
// the rest keep their defaults.
struct Call {
    enum Kind { Begin, Line, Fill, Point, Text, End };
    explicit Call(Kind k = Begin) : kind(k) {}
    Kind kind = Begin;
    // A line's two ends; points and texts put their position in a and leave b alone.
    Vec2 a, b;
    std::vector<Vec2> polygon;
    double size = 0.0;
    PrimitiveStyle style;
    // Text fields, copied (the primitive's views die with the call).
    std::string text, font;
    double height = 0.0, rotation = 0.0, width = 0.0, lineSpacing = 0.0;
    bool paragraph = false;
    TextAlignment alignment;
};

class RecordingBackend : public IRenderBackend {
public:
    void beginFrame(const FrameInfo& f) override {
        // Kept beside the calls, since the Begin record itself carries no frame data.
        frame = f;
        calls.push_back(Call(Call::Begin));
    }
    void line(Vec2 a, Vec2 b, const PrimitiveStyle& s) override {
        Call c(Call::Line);
        c.a = a;
        c.b = b;
        c.style = s;
        calls.push_back(c);
    }
    void fillPolygon(std::span<const Vec2> poly, const PrimitiveStyle& s) override {
        Call c(Call::Fill);
        // The span does not own its points, so they are copied to outlive the call.
        c.polygon.assign(poly.begin(), poly.end());
        c.style = s;
        calls.push_back(c);
    }
    void point(Vec2 p, double size, const PrimitiveStyle& s) override {
        Call c(Call::Point);
        c.a = p;
        c.size = size;
        c.style = s;
        calls.push_back(c);
    }
    void text(const TextPrimitive& t, const PrimitiveStyle& s) override {
        Call c(Call::Text);
        c.a = t.position;
        c.text = std::string(t.text);
        c.font = std::string(t.font);
        c.height = t.height;
        c.rotation = t.rotation;
        c.width = t.width;
        c.paragraph = t.paragraph;
        c.alignment = t.alignment;
        c.lineSpacing = t.lineSpacing;
        c.style = s;
        calls.push_back(c);
    }
    void endFrame() override { calls.push_back(Call(Call::End)); }

    std::size_t count(Call::Kind k) const {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Call& c : calls) n += c.kind == k;
        return n;
    }
    // Returns copies in drawing order, so the result stays valid after clear() or further drawing.
    std::vector<Call> of(Call::Kind k) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == k) out.push_back(c);
        return out;
    }
    // Drops the calls only; frame keeps its last value until the next beginFrame.
    void clear() { calls.clear(); }

    FrameInfo frame;
    std::vector<Call> calls;
};

// The scale is independent of the visible box: at worldPerPixel 0.1, something 0.9 units wide
// measures 9 pixels, whatever the view.
inline FrameInfo frameOf(Aabb2 visible, double worldPerPixel = 1.0) {
    FrameInfo f;
    f.visibleWorld = visible;
    f.worldPerPixel = worldPerPixel;
    f.pixelRatio = 1.0;
    return f;
}

// The root document's own entities are drawn only on request, so tests that look for them start
// from these options.
inline SceneRenderOptions nativeOptions() {
    SceneRenderOptions o;
    o.drawNativeAtRoot = true;
    return o;
}

inline EntityStyle styleOn(std::uint32_t layer, std::uint32_t color = 0x112233) {
    EntityStyle s;
    s.layer = layer;
    s.color = color;
    s.flags = 0;  // own colour, CONTINUOUS
    return s;
}

inline AffineFunction2D translation(double x, double y) { return {{x, y}, {1, 0}, {0, 1}}; }
// The origin is where (0, 0) lands, not the fixed point of the scaling: k = 2 with origin (5, 0)
// takes (1, 0) to (7, 0).
inline AffineFunction2D scaling(double k, Vec2 origin = {}) { return {origin, {k, 0}, {0, k}}; }

}  // namespace ov::render::testing
