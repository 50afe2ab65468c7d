/*
 * Keeps the drawing aids of a document and turns a raw cursor position into the point a command
 * should use. Each setter or toggle that writes a value also drops the snap state and the
 * remembered pointer answer, so nothing worked out under the old settings is reused. A pointer
 * update tries an object snap, then the grid, then the ortho or polar constraint around a base
 * point, and the first that applies decides. Without a document the setters do nothing, the
 * toggles return false and the pointer passes through unchanged.
 */
#include "core/interaction/interaction_context.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/document/document.h"
#include "core/geometry/orvaround.h"

namespace ov {

InteractionContext::InteractionContext(Document* doc) : document(doc), snap(doc) {}

void InteractionContext::changed() {
    snap.invalidate();
    last = {};
}

void InteractionContext::drawingChanged() {
    snap.documentChanged();
    last = {};
}

bool InteractionContext::toggleSnapMaster() {
    if (!document) return false;
    document->snapMaster = !document->snapMaster;
    changed();
    return document->snapMaster;
}

bool InteractionContext::toggleGridSnap() {
    if (!document) return false;
    document->gridSnap = !document->gridSnap;
    // The grid is consulted only while the master switch is on, so turning it on raises the master
    // too. Turning it off leaves the master alone, because object snap may still be in use.
    if (document->gridSnap) document->snapMaster = true;
    changed();
    return document->gridSnap;
}

bool InteractionContext::toggleObjectSnap() {
    if (!document) return false;
    document->objectSnap = !document->objectSnap;
    if (document->objectSnap) document->snapMaster = true;
    changed();
    return document->objectSnap;
}

bool InteractionContext::toggleOrtho() {
    if (!document) return false;
    document->ortho = !document->ortho;
    // Ortho and polar exclude each other. Turning one on clears the other, but turning it off does
    // not bring the other back.
    if (document->ortho) document->polar = false;
    changed();
    return document->ortho;
}

bool InteractionContext::togglePolar() {
    if (!document) return false;
    document->polar = !document->polar;
    if (document->polar) document->ortho = false;
    changed();
    return document->polar;
}

void InteractionContext::setSnapMaster(bool on) {
    if (!document) return;
    document->snapMaster = on;
    changed();
}

void InteractionContext::setGridSnap(bool on) {
    if (!document) return;
    document->gridSnap = on;
    if (on) document->snapMaster = true;
    changed();
}

void InteractionContext::setObjectSnap(bool on) {
    if (!document) return;
    document->objectSnap = on;
    if (on) document->snapMaster = true;
    changed();
}

void InteractionContext::setObjectSnapMask(std::uint32_t mask) {
    if (!document) return;
    document->objectSnapMask = mask;
    changed();
}

void InteractionContext::setOrtho(bool on) {
    if (!document) return;
    document->ortho = on;
    if (on) document->polar = false;
    changed();
}

void InteractionContext::setPolar(bool on) {
    if (!document) return;
    document->polar = on;
    if (on) document->ortho = false;
    changed();
}

void InteractionContext::setPolarIncrement(double degrees) {
    // Zero, negative, infinite and NaN increments are refused: the old increment stays and nothing
    // is invalidated.
    if (!document || !std::isfinite(degrees) || !(degrees > 0)) return;
    document->polarIncrement = degrees;
    changed();
}

void InteractionContext::setSnapSpacing(double spacing) {
    if (!document || !std::isfinite(spacing) || !(spacing > 0)) return;
    // The finer minimum needs both the precision flag and a block open for editing, which is a
    // nonzero id on top of the edit stack.
    const bool fineGrid =
        document->extraGridPrecisionActive && !document->blockEditStack.empty() && document->blockEditStack.back() != 0;
    const double floor = fineGrid ? kExtraGridMinSpacing : 1.0;
    // Outside the fine grid a spacing of 0.25 becomes 1. The upper limit is applied last.
    document->snapSpacing = std::min(std::max(spacing, floor), kMaxGridSpacing);
    changed();
}

void InteractionContext::setWorkingPlane(const WorkingPlaneState& plane) {
    if (!document) return;
    document->workingPlane = plane;
    changed();
}

PointerSnapResult InteractionContext::updatePointer(Vec2 p, std::optional<Vec2> base,
                                                    const InteractionViewport& viewport) {
    PointerSnapResult result;
    result.raw = p;
    result.resolved = p;
    if (!document) {
        last = result;
        hasLast = true;
        return result;
    }
    const ObjectSnapHit hit = snap.resolveObject(p, base, viewport);
    if (hit.found) {
        // An object hit wins even when a grid point lies nearer, and neither is bent by ortho or
        // polar.
        result.objectHit = hit;
        result.resolved = orvaround::point(hit.point);
    } else if (const GridTopologyPoint grid =
                   document->snapMaster && document->gridSnap ? snap.resolveGrid(p, viewport) : GridTopologyPoint{};
               grid.found) {
        result.gridHit = grid;
        result.resolved = orvaround::point(grid.point);
    } else {
        Vec2 q = p;
        if (base) {
            const Vec2 b = *base;
            const Vec2 d = p - b;
            const double r = document->workingPlane.rotation;
            if (document->ortho) {
                // The axes u and v turn with the working plane, and the larger projection wins,
                // with ties going to u. With no rotation, an offset of (5, 2) gives a = 5 and e =
                // 2, so the point lands at b + (5, 0).
                const Vec2 u{std::cos(r), std::sin(r)}, v{-std::sin(r), std::cos(r)};
                const double a = dot(d, u), e = dot(d, v);
                q = std::fabs(a) >= std::fabs(e) ? b + u * a : b + v * e;
                result.constrained = true;
            } else if (document->polar) {
                result.constrained = true;
                const double dist = length(d);
                const double increment = document->polarIncrement;
                const double step = increment * std::numbers::pi / 180.0;
                // A cursor on the base point has no direction, so q stays at the raw point, though
                // the result still counts as constrained.
                if (dist > 1e-15 && std::isfinite(dist) && std::isfinite(increment) && increment > 0 && step > 1e-12) {
                    // The angle is taken relative to the plane's rotation, which is added back
                    // below, so the polar rays turn with the plane. The distance to the base is
                    // kept.
                    const double alpha = std::atan2(d.y, d.x) - r;
                    const double snapped = orvaround::periodicNearest(alpha, step, 2 * std::numbers::pi);
                    const double theta = orvaround::canonical(snapped + r, 1e-12);
                    q = b + Vec2{std::cos(theta), std::sin(theta)} * dist;
                }
            }
        }
        result.resolved = orvaround::point(q);
    }
    last = result;
    // A snap search given up leaves the point unsnapped for now, and the pointer's snap still to be found.
    hasLast = !snap.gaveUp();
    return result;
}

}  // namespace ov
