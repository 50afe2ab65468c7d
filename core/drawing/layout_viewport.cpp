/*
 * Checks, numbers, finds and builds the viewports of a paper layout, and works out the paper and
 * model boxes and the transform between the two spaces. The polygonal, object and fit makers all
 * go through makeRectangularLayoutViewport, which takes a new id and stacking status from the
 * existing list and frames the given model box. The new viewport is returned and not added to that
 * list, so the caller must store it before making the next one, or both get the same id.
 */
#include "core/drawing/layout_viewport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/drawing/block_manager.h"
#include "core/drawing/instance_isolation.h"
#include "core/drawing/layer_table.h"
#include "core/geometry/geometry_store.h"

namespace ov {
namespace {

// Lower bound for lengths: validation wants sizes above it, and the makers and the transform use
// it as a floor so that no division by zero arises.
constexpr double kTiny = 1e-9;

bool finite3(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Returns false in every case, so a check can report and leave in one statement; a null message
// just drops the text.
bool fail(std::string* message, const char* text) {
    if (message) *message = text;
    return false;
}

// Decimal digits only, with a value that fits in 32 bits.
std::optional<std::uint32_t> parseViewportNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
        // Tested after each digit, so value is below 2^32 before the next multiplication and
        // cannot overflow 64 bits however long the text is.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Starts from 0, so negative statuses do not count: {-1, 0, 3} gives 4 and an empty list gives 1.
std::int32_t nextStackingStatus(std::span<const LayoutViewport> viewports) {
    std::int32_t largest = 0;
    for (const LayoutViewport& v : viewports) largest = std::max(largest, v.status);
    // Adding one to the largest 32-bit value would be signed overflow, so the count restarts at 1.
    return largest == std::numeric_limits<std::int32_t>::max() ? 1 : largest + 1;
}

// All four corners are needed because a rotation can make any of them the extreme one. A unit
// square turned by 45 degrees is 1.41 wide, yet its min and max corners land at x = 0 both.
void addMappedCorners(Aabb2& box, const Aabb2& local, const AffineFunction2D& map) {
    for (Vec2 p : {Vec2{local.minX, local.minY}, Vec2{local.maxX, local.minY}, Vec2{local.maxX, local.maxY},
                   Vec2{local.minX, local.maxY}})
        box.expand(map.apply(p));
}

}  // namespace

// Stops at the first failed check and leaves message untouched on success. The !(x > limit) form
// also turns down NaN, which a plain x <= limit would let through.
bool validateLayoutViewport(const LayoutViewport& v, std::string* message) {
    if (!isFinite(v.paperCenter) || !isFinite(v.paperSize) || !(v.paperSize.x > kTiny) || !(v.paperSize.y > kTiny))
        return fail(message, "layout viewport has invalid paper window");
    if (!isFinite(v.viewCenter) || !std::isfinite(v.viewHeight) || !(v.viewHeight > kTiny) || !finite3(v.viewTarget) ||
        !finite3(v.viewDirection) || !std::isfinite(v.twist))
        return fail(message, "layout viewport has invalid model view");
    const Vec3& d = v.viewDirection;
    // Compares the squared length, so the direction must be longer than 1e-12; it need not be
    // normalised.
    if (!(d.x * d.x + d.y * d.y + d.z * d.z > 1e-24)) return fail(message, "layout viewport has zero view direction");
    if (v.renderMode > 6) return fail(message, "layout viewport render mode is outside DXF VIEWPORT range");
    // Without a polygon, the non-rectangular flag needs a boundary handle to back it. A polygon
    // that is present is checked whether or not the flag is set.
    if (v.clipPolygon.empty()) {
        if ((v.flags & layout_viewport_flags::kNonRectangular) != 0 && v.boundaryHandle.empty())
            return fail(message, "non-rectangular layout viewport has no native polygon or DXF boundary handle");
    } else {
        if (v.clipPolygon.size() < 3)
            return fail(message, "layout viewport clip polygon has fewer than three vertices");
        for (Vec2 p : v.clipPolygon)
            if (!isFinite(p)) return fail(message, "layout viewport clip polygon contains NaN/Inf");
    }
    return true;
}

// Gaps are left alone while the count can still go up: ids {1, 5} give 6, not 2.
std::uint32_t nextLayoutViewportId(std::span<const LayoutViewport> viewports) {
    std::uint32_t largest = 0;
    for (const LayoutViewport& v : viewports) largest = std::max(largest, v.id);
    if (largest < std::numeric_limits<std::uint32_t>::max()) return viewports.empty() ? 1 : largest + 1;
    // The count cannot go on past the largest id: take the smallest id that no viewport uses.
    std::vector<std::uint32_t> ids;
    ids.reserve(viewports.size());
    for (const LayoutViewport& v : viewports) ids.push_back(v.id);
    std::sort(ids.begin(), ids.end());
    std::uint32_t candidate = 1;
    // With the ids sorted, zeros and duplicates fall below candidate and are passed over. For {0,
    // 1, 1, 2, 4, max} candidate goes 1, 2, 3 and the walk stops at 4, so 3 is returned.
    for (std::uint32_t id : ids) {
        if (id < candidate) continue;
        if (id > candidate) break;
        ++candidate;
    }
    return candidate;
}

// The text may be an id or a handle, and the first viewport in list order that matches either one
// wins, so a handle "12" can be found ahead of the id 12. Empty text finds nothing. The result
// points into the vector and is lost when the vector reallocates.
const LayoutViewport* findLayoutViewport(const std::vector<LayoutViewport>& viewports, std::string_view text) {
    const std::optional<std::uint32_t> number = parseViewportNumber(text);
    for (const LayoutViewport& v : viewports) {
        if (number && v.id == *number) return &v;
        if (!v.handle.empty() && v.handle == text) return &v;
    }
    return nullptr;
}

LayoutViewport* findLayoutViewport(std::vector<LayoutViewport>& viewports, std::string_view text) {
    return const_cast<LayoutViewport*>(findLayoutViewport(std::as_const(viewports), text));
}

Aabb2 layoutViewportPaperBounds(const LayoutViewport& v) {
    Aabb2 box;
    box.expand(v.paperCenter - v.paperSize * 0.5);
    box.expand(v.paperCenter + v.paperSize * 0.5);
    return box;
}

// Boxes whatever lies on the layer PAPER, whether or not that layer is on. If the layer is missing
// or holds nothing with an extent, a 420 by 297 sheet at the working plane origin stands in, so
// callers get a box with a size.
Aabb2 layoutPaperBounds(const GeometryStore& geometry, const LayerTable& layers, Vec2 workingPlaneOrigin) {
    Aabb2 box;
    if (const std::optional<std::uint32_t> paper = layers.find("PAPER")) {
        for (std::uint64_t id : geometry.entityIds()) {
            const EntityStyle* style = geometry.styleView(id);
            if (!style || style->layer != *paper) continue;
            box.expand(geometry.bounds(id));
        }
    }
    if (!box.empty()) return box;
    Aabb2 sheet;
    sheet.expand(workingPlaneOrigin);
    sheet.expand(workingPlaneOrigin + Vec2{420.0, 297.0});
    return sheet;
}

// Two passes feed one box: entities placed directly, then block contents mapped by their
// instance's transform. Component-only entities are left out of the first pass, since their own
// coordinates are not where an instance shows them. Isolation is tested by entity id in the first
// pass and by instance in the second. The box can come back empty.
Aabb2 layoutModelBounds(const GeometryStore& geometry, const LayerTable& layers, const BlockManager& blocks,
                        const LayoutIsolation& isolation) {
    const std::optional<std::uint32_t> paper = layers.find("PAPER");
    std::vector<std::uint64_t> isolated(isolation.entities.begin(), isolation.entities.end());
    std::sort(isolated.begin(), isolated.end());
    Aabb2 box;
    for (std::uint64_t id : geometry.entityIds()) {
        const EntityStyle* style = geometry.styleView(id);
        if (!style || (paper && style->layer == *paper) || (style->flags & style_flags::kComponentOnly) != 0) continue;
        const LayerRecord* layer = layers.view(style->layer);
        if (!layer || !layer->on) continue;
        if (isolation.active && !std::binary_search(isolated.begin(), isolated.end(), id)) continue;
        box.expand(geometry.bounds(id));
    }
    blocks.visitResolvedLeaves(0, [&](const BlockManager::ResolvedLeaf& leaf) {
        if (isolation.active && !isolationAdmitsInstance(blocks, isolation.instances, leaf.instanceId)) return;
        const EntityStyle* style = geometry.styleView(leaf.entityId);
        if (!style || (paper && style->layer == *paper)) return;
        const LayerRecord* layer = layers.view(style->layer);
        if (!layer || !layer->on || layer->frozen) return;
        const Aabb2 local = geometry.bounds(leaf.entityId);
        if (!local.empty()) addMappedCorners(box, local, leaf.world);
    });
    return box;
}

// Scales, turns by minus twist and shifts so that viewCenter lands on paperCenter. The scale comes
// from the heights alone. With paper height 100, view height 200, no twist, viewCenter (10, 20)
// and paperCenter (50, 50), k is 0.5 and the origin (45, 40), so (10, 20) maps to (50, 50).
AffineFunction2D layoutViewportModelToPaper(const LayoutViewport& v) {
    const double k = v.paperSize.y / std::max(v.viewHeight, kTiny);
    const double c = k * std::cos(v.twist);
    const double s = k * std::sin(-v.twist);
    AffineFunction2D map;
    map.xAxis = {c, s};
    map.yAxis = {-s, c};
    map.origin = {v.paperCenter.x - v.viewCenter.x * c + v.viewCenter.y * s,
                  v.paperCenter.y - v.viewCenter.x * s - v.viewCenter.y * c};
    return map;
}

LayoutViewport makeRectangularLayoutViewport(std::span<const LayoutViewport> existing, const Aabb2& modelBounds,
                                             Vec2 cornerA, Vec2 cornerB) {
    LayoutViewport v;
    v.id = nextLayoutViewportId(existing);
    v.status = nextStackingStatus(existing);
    const double minX = std::min(cornerA.x, cornerB.x), maxX = std::max(cornerA.x, cornerB.x);
    const double minY = std::min(cornerA.y, cornerB.y), maxY = std::max(cornerA.y, cornerB.y);
    v.paperCenter = {(minX + maxX) * 0.5, (minY + maxY) * 0.5};
    // Equal corners give exactly kTiny here, which validateLayoutViewport turns down because it
    // asks for more than that.
    v.paperSize = {std::max(maxX - minX, kTiny), std::max(maxY - minY, kTiny)};
    if (!modelBounds.empty()) {
        const double width = modelBounds.maxX - modelBounds.minX, height = modelBounds.maxY - modelBounds.minY;
        v.viewCenter = {(modelBounds.minX + modelBounds.maxX) * 0.5, (modelBounds.minY + modelBounds.maxY) * 0.5};
        v.viewTarget = {v.viewCenter.x, v.viewCenter.y, 0.0};
        // The view height must cover the model's height and also its width divided by the aspect.
        // A 400 by 100 model in a 200 by 100 window has aspect 2, so the larger of 100 and 200 is
        // taken, and the margin makes it 210.
        const double aspect =
            v.paperSize.x > kTiny && v.paperSize.y > kTiny ? std::max(v.paperSize.x / v.paperSize.y, kTiny) : 1.0;
        // The whole model fits with a margin of five per cent.
        v.viewHeight = 1.05 * std::max(std::max(height, kTiny), std::max(width, kTiny) / aspect);
    } else {
        v.viewHeight = std::max(v.paperSize.y, 1.0);
    }
    return v;
}

LayoutViewport makePolygonalLayoutViewport(std::span<const LayoutViewport> existing, const Aabb2& modelBounds,
                                           std::span<const Vec2> points) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Any first point replaces these infinities. With no points they would reach the window
    // itself, so callers must pass some.
    Vec2 lo{inf, inf}, hi{-inf, -inf};
    for (Vec2 p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    LayoutViewport v = makeRectangularLayoutViewport(existing, modelBounds, lo, hi);
    v.clipPolygon.assign(points.begin(), points.end());
    v.flags |= layout_viewport_flags::kNonRectangular;
    return v;
}

// Takes a closed path, or else the first surface loop with more than two points; later loops are
// not read. On failure out is left as it was.
bool makeObjectLayoutViewport(std::span<const LayoutViewport> existing, const Aabb2& modelBounds,
                              const GeometryStore& geometry, std::uint64_t entityId, LayoutViewport& out,
                              std::string* message) {
    std::span<const Vec2> outline;
    if (const PathRec* path = geometry.pathView(entityId)) {
        if (path->closed) outline = geometry.pathPointSpan(entityId);
    } else if (geometry.typeOf(entityId) == EntityType::Surface) {
        for (std::uint64_t i = 0, n = geometry.surfaceLoopCount(entityId); i < n; ++i) {
            const std::span<const Vec2> loop = geometry.surfaceLoopSpan(entityId, i);
            if (loop.size() > 2) {
                outline = loop;
                break;
            }
        }
    }
    if (outline.size() <= 2) {
        if (message) *message = "MVIEW Object requires a closed polyline/curve/surface boundary";
        return false;
    }
    out = makePolygonalLayoutViewport(existing, modelBounds, outline);
    // Set after the assignment above, which overwrites the whole of out.
    out.boundaryEntity = entityId;
    return true;
}

LayoutViewport makeFitLayoutViewport(std::span<const LayoutViewport> existing, const Aabb2& modelBounds,
                                     const Aabb2& paperBounds) {
    return makeRectangularLayoutViewport(existing, modelBounds, {paperBounds.minX, paperBounds.minY},
                                         {paperBounds.maxX, paperBounds.maxY});
}

// The off state lives in both the flag and a zero status, and both change together here. Switching
// off loses the stacking place: status 3 becomes 0, and switching on again gives 1.
void setLayoutViewportOn(LayoutViewport& v, bool on) {
    if (on) {
        v.flags &= ~layout_viewport_flags::kOff;
        if (v.status == 0) v.status = 1;
    } else {
        v.status = 0;
        v.flags |= layout_viewport_flags::kOff;
    }
}

void setLayoutViewportLocked(LayoutViewport& v, bool locked) {
    if (locked)
        v.flags |= layout_viewport_flags::kLocked;
    else
        v.flags &= ~layout_viewport_flags::kLocked;
}

}  // namespace ov
