#pragma once
// Paper-space viewports onto model space, in the manner of the DXF VIEWPORT entity: each shows a window of model space
// scaled (and turned by its twist) onto a window of the paper. A document owns its viewports as a vector in creation
// order. The functions here work on the parts of a document they need; the document-level forms live with the document
// model.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/types.h"

namespace ov {

class BlockManager;
class GeometryStore;
class LayerTable;

namespace layout_viewport_flags {
inline constexpr std::uint32_t kLocked = 0x4000;
inline constexpr std::uint32_t kNonRectangular = 0x10000;  // bounded by clipPolygon or a DXF boundary
inline constexpr std::uint32_t kOff = 0x20000;
}  // namespace layout_viewport_flags

struct LayoutViewport {
    std::string handle;  // DXF handle as hex text; empty for viewports made here
    std::uint32_t id = 0;
    std::int32_t status = 1;  // 0 off, positive: on, the stacking order
    Vec2 paperCenter;
    Vec2 paperSize;
    Vec2 viewCenter;          // model point shown at paperCenter
    double viewHeight = 0.0;  // model height shown over the window's height
    Vec3 viewTarget;
    Vec3 viewDirection{0.0, 0.0, 1.0};
    double twist = 0.0;  // radians
    Vec2 snapBase;
    Vec2 snapSpacing{10.0, 10.0};
    Vec2 gridSpacing{10.0, 10.0};
    std::uint32_t flags = 0;
    std::vector<std::string> frozenLayers;
    std::uint8_t renderMode = 0;  // 0 to 6
    std::string boundaryHandle;
    std::uint64_t boundaryEntity = 0;  // entity whose outline made the viewport
    std::vector<Vec2> clipPolygon;     // paper coordinates; empty for rectangular viewports
};

// What the model extent leaves out while isolation is on.
struct LayoutIsolation {
    bool active = false;
    std::span<const std::uint64_t> entities;
    std::span<const std::uint64_t> instances;
};

// False with the first failed check's message (written only when `message` is not null).
bool validateLayoutViewport(const LayoutViewport& viewport, std::string* message);
// The largest id + 1; once the largest possible id is taken, the smallest id not in use.
std::uint32_t nextLayoutViewportId(std::span<const LayoutViewport> viewports);
// Decimal text of a 32-bit value matches an id or a handle; any other text matches handles only.
LayoutViewport* findLayoutViewport(std::vector<LayoutViewport>& viewports, std::string_view text);
const LayoutViewport* findLayoutViewport(const std::vector<LayoutViewport>& viewports, std::string_view text);

Aabb2 layoutViewportPaperBounds(const LayoutViewport& viewport);
// The extent of the entities on layer "PAPER", or the A3 landscape sheet at the working-plane origin.
Aabb2 layoutPaperBounds(const GeometryStore& geometry, const LayerTable& layers, Vec2 workingPlaneOrigin);
// The extent of the visible model content: direct entities and resolved block leaves, leaving out the PAPER layer,
// layers that are off (and, for block content, frozen) and what isolation hides.
Aabb2 layoutModelBounds(const GeometryStore& geometry, const LayerTable& layers, const BlockManager& blocks,
                        const LayoutIsolation& isolation);
// Model to paper: viewCenter lands on paperCenter, scaled by paper height / view height, turned by -twist.
AffineFunction2D layoutViewportModelToPaper(const LayoutViewport& viewport);

// New viewports, not added to the document: `existing` are the document's viewports (for id and stacking order) and
// `modelBounds` is its layoutModelBounds. They are not validated.
LayoutViewport makeRectangularLayoutViewport(std::span<const LayoutViewport> existing, const Aabb2& modelBounds,
                                             Vec2 cornerA, Vec2 cornerB);
LayoutViewport makePolygonalLayoutViewport(std::span<const LayoutViewport> existing, const Aabb2& modelBounds,
                                           std::span<const Vec2> points);
// From a closed path or spline, or a surface's first loop of more than two points; otherwise false with the MVIEW
// message and `out` unchanged.
bool makeObjectLayoutViewport(std::span<const LayoutViewport> existing, const Aabb2& modelBounds,
                              const GeometryStore& geometry, std::uint64_t entityId, LayoutViewport& out,
                              std::string* message);
LayoutViewport makeFitLayoutViewport(std::span<const LayoutViewport> existing, const Aabb2& modelBounds,
                                     const Aabb2& paperBounds);

void setLayoutViewportOn(LayoutViewport& viewport, bool on);
void setLayoutViewportLocked(LayoutViewport& viewport, bool locked);

}  // namespace ov
