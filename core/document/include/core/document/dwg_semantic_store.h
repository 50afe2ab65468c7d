#pragma once
// An imported DWG drawing as the model sees it: decoded drawable primitives handed, placed, to a visitor for
// a world window. The document holds the store through a shared pointer; the store itself (staged graph,
// spatial index, primitive cache) is built by the import libraries and reached here through this interface,
// so that painters and pickers of the lower layers can walk it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document_state.h"
#include "core/document/dwg_scene_seed.h"
#include "core/geometry/clip_core.h"
#include "core/geometry/entity.h"
#include "core/geometry/types.h"

namespace ov {

struct Document;
class GeometryStore;

// One decoded primitive in its source entity's own coordinates.
struct DwgCachedPrimitive {
    std::uint8_t kind = 0;  // 0 line, 1 point, 2 polyline, 3 arc or circle, 4 text, 5 hatch
    std::uint8_t lane = 0;  // 1 GPU lane, 0 CPU lane
    EntityStyle style;
    Vec2 p0;  // line start, point, arc centre or text position
    Vec2 p1;  // line end
    std::vector<Vec2> points;
    bool closed = false;  // closed polyline; for an arc, a full circle
    double radius = 0.0;
    double startAngle = 0.0;  // radians; endAngle is greater
    double endAngle = 0.0;
    std::string text;  // as written, with its codes
    std::string textStyle;
    std::optional<SplineData> spline;
    double textHeight = 250.0;
    double textRotation = 0.0;  // radians
    double textWidth = 0.0;     // the letters' width factor
    bool mtext = false;
    TextAlignment textAlignment;  // its width factor is textWidth
    double textLineSpacing = 1.2;
    double textReferenceWidth = 0.0;  // a paragraph's wrapping width; an aligned or fit text's baseline length
    std::vector<std::vector<Vec2>> loops;
    SurfaceAppearance surface;
};

// One visible leaf; every pointer in it is valid only during the visitor call.
struct DwgSemanticLeafView {
    const DwgCachedPrimitive* primitive = nullptr;
    AffineFunction2D transform;  // primitive coordinates to the document's
    Aabb2 bounds;                // the whole source entity's box in the document's coordinates
    std::uint64_t semanticId = 0;
    std::uint64_t entityIndex = 0;
    std::uint64_t instanceKey = 0;  // innermost block-reference occurrence; 0 for a model-space entity
    std::uint8_t gpuLane = 0;
    std::uint64_t primitiveIndex = 0;
    const std::string* attributeValue = nullptr;  // replaces the primitive's text when not null
    const ClipStackEntry* clips = nullptr;        // enclosing block clips, outermost first
    std::uint64_t clipCount = 0;
    std::uint64_t selectionKey = 0;  // outermost block-reference occurrence; 0 for a model-space entity
};

using DwgSemanticLeafVisitor = std::function<void(const DwgSemanticLeafView&)>;

// The pair of lane visitors of one traversal; either may be empty.
struct DwgVisibleLaneVisitors {
    DwgSemanticLeafVisitor cpu;  // leaves whose gpuLane is 0
    DwgSemanticLeafVisitor gpu;  // leaves whose gpuLane is not 0
};

using DwgStoreProgress = std::function<void(std::uint64_t, std::uint64_t, std::string_view)>;

// What the model-space objects of an imported drawing became in one editable materialization, keyed as the
// store's selection records name them, so that a selection is promoted by identity and not picked again at
// a point where other objects may lie.
struct DwgMaterializedIds {
    // (semantic id of a model-space entity, a native entity made of it); an MLINE makes one per outline.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> entities;
    // (instance key of a model-space INSERT cell, the native block instance of that cell).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> instances;

    // Orders both lists for the look-ups; called once they are filled.
    void seal() {
        std::sort(entities.begin(), entities.end());
        std::sort(instances.begin(), instances.end());
    }
    // The native entities made of a model-space entity; empty when none was recorded.
    std::vector<std::uint64_t> entitiesOf(std::uint64_t semanticId) const {
        std::vector<std::uint64_t> out;
        auto it =
            std::lower_bound(entities.begin(), entities.end(), std::pair<std::uint64_t, std::uint64_t>{semanticId, 0});
        for (; it != entities.end() && it->first == semanticId; ++it) out.push_back(it->second);
        return out;
    }
    // The native instance of a model-space INSERT cell; 0 when none was recorded.
    std::uint64_t instanceOf(std::uint64_t instanceKey) const {
        const auto it = std::lower_bound(instances.begin(), instances.end(),
                                         std::pair<std::uint64_t, std::uint64_t>{instanceKey, 0});
        return it != instances.end() && it->first == instanceKey ? it->second : 0;
    }
};

class DwgSemanticStore {
public:
    virtual ~DwgSemanticStore() = default;

    // Calls the visitor once per visible leaf under the window, synchronously, before returning; leaves whose
    // source entity is not larger than minExtent are left out (0 keeps every leaf). Any thread.
    virtual void visitVisible(const Aabb2& window, const DwgSemanticLeafVisitor& visitor, double minExtent) const = 0;
    // As visitVisible with the CPU lane only: GPU-lane entities are not even decoded.
    virtual void visitVisibleCpu(const Aabb2& window, const DwgSemanticLeafVisitor& visitor,
                                 double minExtent) const = 0;
    virtual void visitVisiblePartitioned(const Aabb2& window, const DwgVisibleLaneVisitors& lanes,
                                         double minExtent) const = 0;
    // The leaves under the window for object snapping. The focus, direction and mode only steer the index's
    // probing order, never which leaves come.
    virtual void visitVisibleForSnap(const Aabb2& window, Vec2 focus, Vec2 direction, std::uint8_t mode,
                                     const DwgSemanticLeafVisitor& visitor) const = 0;
    // Every GPU-lane primitive in every placement, independent of any window.
    virtual void visitGpuSceneSeeds(const DwgGpuSceneSeedVisitor& visitor) const = 0;

    // Every placement of the texts holding query (ASCII case folded), at most limit, in root order.
    virtual std::vector<DwgSemanticSelectionRef> findTextOccurrences(std::string_view query,
                                                                     std::uint64_t limit) const = 0;
    // Every placement of the reference's source entity, at most limit.
    virtual std::vector<DwgSemanticSelectionRef> similarOccurrences(const DwgSemanticSelectionRef& reference,
                                                                    std::uint64_t limit) const = 0;
    // The top-level DIMENSIONs on layers that layerShown (given a document layer id) accepts, each as one object
    // placed directly whose occurrence is the picture of its block, in root order, at most limit.
    virtual std::vector<DwgSemanticSelectionRef> dimensionOccurrences(
        const std::function<bool(std::uint32_t)>& layerShown, std::uint64_t limit) const = 0;
    // The BLOCKTREE report of the imported definitions and root inserts, one string per line.
    virtual std::vector<std::string> blockTreeLines() const = 0;

    // The whole imported drawing as editable entities, layers and blocks in target; ids, when given, receives
    // what each model-space entity and INSERT cell became (only on success).
    virtual bool materializeEditable(Document& target, std::vector<std::string>* warnings, std::string* error,
                                     DwgStoreProgress progress, DwgMaterializedIds* ids = nullptr) const = 0;
    // Every visible leaf flattened into plain entities of target, with no blocks.
    virtual bool materializeAll(GeometryStore& target, std::string* error) const = 0;

    // The box holding about fraction of the imported primitives' weight; the whole bounds as a fallback.
    virtual Aabb2 denseBounds(double fraction) const = 0;
    // Union of the boxes of every top-level record; empty when there is none.
    virtual Aabb2 worldBounds() const = 0;
    virtual std::uint64_t rootCount() const = 0;
};

}  // namespace ov
