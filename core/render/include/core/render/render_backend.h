#pragma once
// What the scene renderer hands to a backend: line segments, filled polygons, point markers and text runs in
// world coordinates, each with its paint style, bracketed by beginFrame and endFrame. The renderer draws
// nothing itself, so it runs against any backend: the GUI's canvas, an image surface, a recorder.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/geometry/clip_core.h"
#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov::render {

struct PrimitiveStyle {
    std::uint32_t color = 0xFFFFFF;  // 0xRRGGBB
    float opacity = 1.0f;
    float lineweightPx = 1.15f;  // stroke width in 96-dpi pixels
    bool selected = false;
    bool locked = false;
    bool dimmed = false;  // shown faded: from a referenced or placed document, or the object's dim bit
    bool evenOdd = true;  // a fill's rule: even-odd, else nonzero

    friend bool operator==(const PrimitiveStyle&, const PrimitiveStyle&) = default;
};

struct FrameInfo {
    Aabb2 visibleWorld;  // empty: nothing is visible
    // World units per device pixel; 0 or below switches the size tests off.
    double worldPerPixel = 1.0;
    double pixelRatio = 1.0;  // device pixels per 96-dpi pixel
};

// The views refer to storage that lives until the text call returns.
struct TextPrimitive {
    Vec2 position;
    double height = 0.0;    // cap height in world units
    double rotation = 0.0;  // radians, counter-clockwise from +X in world space
    std::string_view text;  // as written, with its codes: a backend draws it as ShownText shows it
    std::string_view font;
    double width = 0.0;  // world units: a paragraph's wrapping width, an aligned or fit baseline; 0 when none
    bool paragraph = false;
    TextAlignment alignment;   // where the insertion point sits on the lettering, and the letters' width factor
    double lineSpacing = 1.2;  // baseline to baseline, in heights
};

// Defaults are the values the GUI passes.
struct SceneRenderOptions {
    double minPixelExtent = 2.0;  // objects not larger than this many device pixels are skipped; 0 disables
    bool drawHatches = true;
    bool drawText = true;
    std::uint64_t maxHatchSegments = 8192;  // per surface
    std::uint64_t maxPlacedViewDepth = 32;
    std::uint64_t maxXrefDepth = 32;
    bool hidePaperLayer = false;  // skip everything on the layer named "PAPER"
    bool plotStylesValue = false;
    bool overridePlotStyles = false;  // when set, plotStylesValue decides plot-style mapping
    bool drawNativeAtRoot = false;    // draw the top-level document's own entities and blocks too
    // A plot: nothing is marked as selected or isolated, layers that do not plot (frozen, or set not to plot)
    // are left out, references placed on them too, and every surface but a pattern hatch is filled.
    bool plotting = false;
    // Clips of the top-level document's own entities by id, outermost first, in its coordinates: the block
    // leaves a plot has flattened into entities keep the clips they were reached through.
    const std::unordered_map<std::uint64_t, std::vector<ClipStackEntry>>* entityClips = nullptr;
    // Asked every 1,024 placements of external references and placed views, at any depth: true stops the
    // frame's expansion of them (a window with input waiting), which leaves the rest undrawn and says so.
    std::function<bool()> interrupted;
};

struct SceneRenderStats {
    std::uint64_t nativeCandidates = 0;
    std::uint64_t nativeDrawn = 0;
    std::uint64_t blockLeavesDrawn = 0;
    std::uint64_t placedViewPlacements = 0;
    std::uint64_t placedViewDocuments = 0;
    std::uint64_t placedViewCycles = 0;
    std::uint64_t placedViewDepthCuts = 0;
    std::uint64_t xrefPlacements = 0;
    std::uint64_t xrefDocuments = 0;
    std::uint64_t xrefCycles = 0;
    std::uint64_t xrefDepthCuts = 0;
    std::uint64_t leaseRefills = 0;
    std::uint64_t leaseReuses = 0;
    std::uint64_t layoutViewportsDrawn = 0;
    std::uint64_t semanticLeaves = 0;
    bool interrupted = false;  // the options' interrupted() stopped the expansion of references

    friend bool operator==(const SceneRenderStats&, const SceneRenderStats&) = default;
};

class IRenderBackend {
public:
    virtual ~IRenderBackend() = default;
    // Once per render call, before any primitive.
    virtual void beginFrame(const FrameInfo& frame) = 0;
    // One segment, already clipped; it may have zero length.
    virtual void line(Vec2 a, Vec2 b, const PrimitiveStyle& style) = 0;
    // One polygon (vertices in order, the first not repeated), already clipped. The default strokes the
    // closed outline.
    virtual void fillPolygon(std::span<const Vec2> polygon, const PrimitiveStyle& style);
    // A marker of `size` 96-dpi pixels.
    virtual void point(Vec2 p, double size, const PrimitiveStyle& style) = 0;
    // One dashed segment of more dashes than are sent one by one, already clipped: the linetype's pattern in
    // the segment's own units (dashes positive, gaps negative, dots zero, drawn as markers of `dotSize`
    // pixels) starting `phase` into it at a. A backend that draws the pattern itself returns true; the
    // default returns false and the segment is drawn solid, as dashes that fine look.
    virtual bool dashedLine(Vec2 a, Vec2 b, std::span<const double> pattern, double phase, double dotSize,
                            const PrimitiveStyle& style);
    // The insertion point has passed the clip tests; the glyphs are not clipped.
    virtual void text(const TextPrimitive& text, const PrimitiveStyle& style) = 0;
    // Once per render call, also for an empty frame.
    virtual void endFrame() = 0;
};

}  // namespace ov::render
