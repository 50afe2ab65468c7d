#pragma once
// The renderer's visitor of an imported DWG drawing's visible leaves: visibility, size and clip culling per
// leaf, the paint style from the primitive's own style, and its geometry as backend primitives.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/document/dwg_semantic_store.h"
#include "core/render/render_backend.h"
#include "entity_emission.h"

namespace ov {
struct Document;
}

namespace ov::render {

struct ImportedLeafContext {
    const Document& document;
    std::optional<std::uint32_t> paperLayer;
    bool dimmed = false;
    const AffineFunction2D& localToWorld;
    const FrameInfo& frame;
    double ratio = 1.0;
    const SceneRenderOptions& options;
    const ClippingPlaneProgram* planes = nullptr;  // null when the call has none
    std::span<const ClipStackEntry> clipStack;     // the call's stack, not compiled
    bool usePlotStyles = false;
    IRenderBackend& backend;
    SceneRenderStats& stats;
};

class ImportedLeafEmitter {
public:
    explicit ImportedLeafEmitter(const ImportedLeafContext& context);
    void operator()(const DwgSemanticLeafView& leaf);

private:
    void emit(const DwgSemanticLeafView& leaf, const DwgCachedPrimitive& prim, const AffineFunction2D& map,
              const PrimitiveStyle& style, SegmentEmitter& out, double p);

    const ImportedLeafContext& c_;
    LineStyleResolver styles_;
    std::vector<ClipStackEntry> stack_;
    ClipProgram program_;
    EmitScratch scratch_;
    std::vector<Vec2> fill_;  // the world outline of a solid fill
};

}  // namespace ov::render
