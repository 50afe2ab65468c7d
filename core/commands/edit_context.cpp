/*
 * Changes entities and block instances whether or not a block edit is open, and converts between
 * world coordinates and the frame of the edited definition. The edited instance is read from the
 * top of blockEditStack on each call, so nothing is cached here. Transform and erase first ask
 * whether an entity is a component of that definition: a component is handled through the
 * definition, other entities directly in world coordinates. Changing components makes the
 * definition's bounds stale, so the functions that do it refresh them afterwards.
 */
#include "edit_context.h"

#include <cmath>

#include "core/document/document.h"

namespace ov {

namespace {

constexpr int kMaxParentSteps = 256;

// The inverse of an affine map as a matrix; none when its determinant is not finite or at most 1e-18.
std::optional<Mat3> invertAffine(const AffineFunction2D& w) {
    const Vec2 o = w.origin, x = w.xAxis, y = w.yAxis;
    const double det = x.x * y.y - y.x * x.y;
    if (!std::isfinite(det) || std::fabs(det) <= 1e-18) return std::nullopt;
    Mat3 r;
    // The third column is minus the inverse axes applied to the origin. Axes (2, 0) and (0, 2)
    // with origin (10, 0) give det 4 and the row 0.5, 0, -5, so world x 14 maps back to local 2.
    r.m[0] = {y.y / det, -y.x / det, -(y.y * o.x - y.x * o.y) / det};
    r.m[1] = {-x.y / det, x.x / det, -(x.x * o.y - x.y * o.x) / det};
    r.m[2] = {0.0, 0.0, 1.0};
    return r;
}

Mat3 toMat3(const AffineFunction2D& w) {
    Mat3 r;
    r.m[0] = {w.xAxis.x, w.yAxis.x, w.origin.x};
    r.m[1] = {w.xAxis.y, w.yAxis.y, w.origin.y};
    return r;
}

// Drops the last row, so m must be affine.
AffineFunction2D toAffine(const Mat3& m) {
    return {{m.m[0][2], m.m[1][2]}, {m.m[0][0], m.m[1][0]}, {m.m[0][1], m.m[1][1]}};
}

const BlockDefinition* editedDefinition(const Document& document) {
    const BlockInstance* inst = document.blocks.instance(editedInstance(document));
    return inst ? document.blocks.definition(inst->definitionId) : nullptr;
}

}  // namespace

bool blockEditOpen(const Document& document) {
    return !document.blockEditStack.empty() && document.blockEditStack.back() != 0;
}

std::uint64_t editedInstance(const Document& document) {
    return blockEditOpen(document) ? document.blockEditStack.back() : 0;
}

bool allEditable(const Document& document, std::span<const std::uint64_t> ids) {
    for (const std::uint64_t id : ids)
        if (!document.entityEditable(id)) return false;
    return true;
}

bool allBlocksEditable(const Document& document, std::span<const std::uint64_t> instances) {
    for (const std::uint64_t id : instances)
        if (!document.blocks.instance(id) || document.blocks.instanceEffectivelyLocked(id)) return false;
    return true;
}

Mat3 editLocalDelta(const Document& document, const Mat3& m) {
    if (!blockEditOpen(document)) return m;
    const AffineFunction2D w = document.blocks.worldTransform(editedInstance(document));
    const auto inverse = invertAffine(w);
    if (!inverse) return m;
    // Read from the right: local to world, the world change, then back to local. Under an instance
    // scaled by 2, a world move of (10, 0) becomes a local move of (5, 0).
    return *inverse * m * toMat3(w);
}

bool applyLogicalTransform(Document& document, std::span<const std::uint64_t> ids,
                           std::span<const std::uint64_t> instances, const Mat3& m) {
    const Mat3 local = editLocalDelta(document, m);
    const AffineFunction2D map = toAffine(m);
    // Both checking loops must finish before the first write, since nothing here can undo one.
    // They choose between local and m just as the writing loop does, otherwise they would check a
    // different result.
    for (const std::uint64_t id : ids)
        if (document.geometry.exists(id) &&
            !document.geometry.transformKeepsFinite(id, directEditComponent(document, id) ? local : m))
            return false;
    for (const std::uint64_t id : instances)
        if (document.blocks.instance(id) && !isFinite(compose(map, document.blocks.worldTransform(id)))) return false;
    for (const std::uint64_t id : ids) {
        if (!document.geometry.exists(id)) continue;
        document.geometry.transform(id, directEditComponent(document, id) ? local : m);
    }
    for (const std::uint64_t id : instances) document.blocks.transformInstance(id, map, document.geometry);
    if (const BlockInstance* inst = document.blocks.instance(editedInstance(document)))
        document.blocks.refreshBounds(inst->definitionId, document.geometry);
    return true;
}

bool eraseLogicalEntity(Document& document, std::uint64_t id) {
    if (!directEditComponent(document, id)) return document.geometry.erase(id);
    const BlockInstance* inst = document.blocks.instance(editedInstance(document));
    if (!inst) return false;
    const std::uint32_t definition = inst->definitionId;
    // Detached before the scan below, otherwise this very component would count as a use and the
    // entity would stay behind.
    if (!document.blocks.removeEntityComponent(definition, id)) return false;
    bool stillUsed = false;
    for (const BlockDefinition& d : document.blocks.definitions)
        for (const BlockComponent& c : d.components)
            stillUsed = stillUsed || (c.kind == BlockComponent::kEntity && c.entityId == id);
    if (!stillUsed && document.geometry.exists(id)) document.geometry.erase(id);
    document.blocks.refreshBounds(definition, document.geometry);
    return true;
}

std::optional<Mat3> beditWorldToLocal(const Document& document) {
    if (!blockEditOpen(document)) return Mat3::identity();
    if (!editedDefinition(document)) return std::nullopt;
    // Unlike editLocalDelta, a singular transform gives no matrix instead of a fallback, so
    // callers must handle the empty result.
    return invertAffine(document.blocks.worldTransform(editedInstance(document)));
}

std::optional<std::uint64_t> directEditComponent(const Document& document, std::uint64_t entityId) {
    const BlockDefinition* d = blockEditOpen(document) ? editedDefinition(document) : nullptr;
    if (!d) return std::nullopt;
    for (const BlockComponent& c : d->components)
        if (c.kind == BlockComponent::kEntity && c.entityId == entityId) return c.id;
    return std::nullopt;
}

bool attachNewBeditEntity(Document& document, std::uint64_t entityId) {
    if (!blockEditOpen(document)) return true;
    const BlockInstance* inst = document.blocks.instance(editedInstance(document));
    if (!inst) return false;
    const std::uint32_t definition = inst->definitionId;
    // An id of 0 means the component was refused. If the bounds cannot be refreshed, it is taken
    // out again. In either case the entity itself stays in the geometry for the caller to deal
    // with.
    if (document.blocks.addEntityComponent(definition, entityId, {}, {}) == 0) return false;
    if (!document.blocks.refreshBounds(definition, document.geometry)) {
        document.blocks.removeEntityComponent(definition, entityId);
        return false;
    }
    return true;
}

bool instanceUnder(const Document& document, std::uint64_t a, std::uint64_t b) {
    std::uint64_t current = a;
    for (int i = 0; i < kMaxParentSteps && current != 0; ++i) {
        // Compared before the lookup, so a non-zero a equal to b passes even if that instance no
        // longer exists.
        if (current == b) return true;
        const BlockInstance* inst = document.blocks.instance(current);
        if (!inst) return false;
        current = inst->parent;
    }
    return false;
}

}  // namespace ov
