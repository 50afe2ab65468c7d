// Canvas tools of the chrome: the rulers with their unit dial, ruler guides and the protractor, the gumball
// that moves the selection in whole steps, and the drafting toggles.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/canvas/canvas.h"
#include "app/canvas/canvas_tools.h"
#include "app/kit/ui_settings.h"
#include "core/interaction/selection_bounds.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Canvas;

namespace {

int lr(float v) { return static_cast<int>(std::lroundf(v)); }

bool inside(const Rect& r, int x, int y) { return x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom(); }

}  // namespace

// ---- Rulers ----

void Canvas::drawRulers() {
    if (!rulerGuides.enabled || layout().topRuler.width <= 0 || layout().sideRuler.height <= 0 || !display || !gc)
        return;
    const double scale = zoom;
    const std::optional<ov::ui_common::RulerSteps> steps = ov::ui_common::rulerSteps(scale, rulerUnit);
    if (!steps) return;
    const double perUnit = ov::ui_common::rulerUnitMillimetres(rulerUnit);
    const double minorMm = steps->minor * perUnit;
    const double majorMm = steps->major * perUnit;
    if (!(minorMm > 0.0) || !(majorMm > 0.0)) return;
    const float s = metrics.scale;

    fillPlain(layout().topRuler, controlPixel);
    fillPlain(layout().sideRuler, controlPixel);
    fillPlain(Rect{layout().topRuler.x, layout().topRuler.y, layout().topRuler.width,
                   std::min(layout().topRuler.height, lr(2 * s))},
              borderColor());
    fillPlain(Rect{layout().sideRuler.x, layout().sideRuler.y, std::min(layout().sideRuler.width, lr(2 * s)),
                   layout().sideRuler.height},
              borderColor());
    XSetForeground(display, gc, mutedPixel);
    XDrawLine(display, drawTarget, gc, layout().topRuler.x, layout().topRuler.bottom() - 1, layout().topRuler.right(),
              layout().topRuler.bottom() - 1);
    XDrawLine(display, drawTarget, gc, layout().sideRuler.x, layout().sideRuler.y, layout().sideRuler.x,
              layout().sideRuler.bottom());

    const Rect c = activeCanvas();
    const ov::Vec2 a = screenToWorld(c.x, c.y);
    const ov::Vec2 b = screenToWorld(c.x + c.width, c.y + c.height);
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;

    auto ticks = [&](bool top, double start, double end) {
        const double k0 = std::ceil(start / minorMm - 1e-9);
        if (!std::isfinite(k0) || std::fabs(k0) > 4611686018427387904.0) return;
        const int length = top ? layout().topRuler.width : layout().sideRuler.height;
        long n = static_cast<long>(std::max(length, 0) / std::max(scale * minorMm, 1.0));
        if (n < -4) return;
        n = std::min<long>(n + 5, 4096);
        int lastLabel = -1073741824;
        for (long i = 0; i < n; ++i) {
            const double v = (k0 + static_cast<double>(i)) * minorMm;
            if (!std::isfinite(v) || v > end + 0.1 * minorMm) break;
            const bool major = std::fabs(v - majorMm * std::nearbyint(v / majorMm)) <= std::max(1e-9 * majorMm, 1e-7);
            const int len = major ? lr(11 * s) : lr(5 * s);
            XSetForeground(display, gc, major ? textPixel : mutedPixel);
            const std::string label = major ? ov::ui_common::rulerLabel(v, rulerUnit, steps->major) : std::string();
            if (top) {
                const int X = worldToScreen({v, viewCenter.y}).first;
                if (X < layout().topRuler.x || X >= layout().topRuler.right()) continue;
                const int bottom = layout().topRuler.y + layout().topRuler.height;
                XDrawLine(display, drawTarget, gc, X, bottom - len, X, bottom - 1);
                if (!major || X - lastLabel <= lr(69 * s)) continue;
                const int x0 = X + lr(3 * s);
                if (x0 + textW(label, true) > layout().topRuler.right() - lr(3 * s)) continue;
                text(x0, layout().topRuler.y + lr(14 * s), label, mutedPixel, true);
                lastLabel = X;
            } else {
                const int Y = worldToScreen({viewCenter.x, v}).second;
                if (Y < layout().sideRuler.y || Y >= layout().sideRuler.bottom()) continue;
                XDrawLine(display, drawTarget, gc, layout().sideRuler.x + 1, Y, layout().sideRuler.x + len, Y);
                if (!major || std::abs(Y - lastLabel) <= lr(31 * s) || Y < layout().sideRuler.y + lr(16 * s) ||
                    Y > layout().sideRuler.bottom() - lr(3 * s))
                    continue;
                const int x0 = layout().sideRuler.x + lr(16 * s);
                if (x0 + textW(label, true) > layout().sideRuler.right() - lr(3 * s)) continue;
                text(x0, Y - lr(3 * s), label, mutedPixel, true);
                lastLabel = Y;
            }
        }
    };
    ticks(true, a.x, b.x);
    ticks(false, b.y, a.y);
}

void Canvas::drawRulerUnitDial() {
    if (!rulerGuides.enabled || layout().rulerCorner.width <= 0 || layout().rulerCorner.height <= 0) return;
    const float s = metrics.scale;
    const bool hover = pointerInside && inside(layout().rulerCorner, lastPointerX, lastPointerY);
    drawControlSurface(layout().rulerCorner, hover ? surfacePixel : panelPixel, hover, false,
                       hover ? accentPixel : borderColor());
    const int m = std::max(2, lr(3 * s));
    fillPlain(Rect{layout().rulerCorner.x + m, layout().rulerCorner.y + m,
                   std::max(1, layout().rulerCorner.width - 2 * m), std::max(1, lr(s))},
              hover ? accentPixel : mutedPixel);
    textRect(Rect{layout().rulerCorner.x, layout().rulerCorner.y + lr(2 * s), layout().rulerCorner.width,
                  std::max(1, layout().rulerCorner.height - lr(3 * s))},
             std::string(ov::ui_common::rulerUnitName(rulerUnit)) + "  <> ", hover ? accentPixel : textPixel, true, 1,
             2.0f, true);
}

void Canvas::selectRulerUnit(ov::ui_common::RulerUnit unit) {
    rulerUnit = unit;
    const bool saved = ov::linux_ui::saveRulerUnitName(ov::ui_common::rulerUnitName(unit));
    statusText = std::string("Ruler units: ") + ov::ui_common::rulerUnitName(unit) +
                 " (display only; drawing coordinates unchanged)" + (saved ? "" : " [settings save failed]");
    sceneCacheValid = false;
    draw(false);
}

void Canvas::cycleRulerUnit(int direction) { selectRulerUnit(ov::ui_common::cycledRulerUnit(rulerUnit, direction)); }

bool Canvas::beginRulerDrag(int x, int y) {
    if (splitMode != ov::ui_common::MultiViewMode::Single || !rulerGuides.enabled) return false;
    ov::RulerEdge edge;
    ov::Vec2 direction, anchor;
    if (inside(layout().topRuler, x, y)) {
        edge = ov::RulerEdge::Top;
        direction = {1, 0};
        anchor = screenToWorld(x, layout().canvas.y);
    } else if (inside(layout().sideRuler, x, y)) {
        edge = ov::RulerEdge::Left;
        direction = {0, 1};
        anchor = screenToWorld(layout().canvas.x + layout().canvas.width, y);
    } else {
        return false;
    }
    if (!rulerGuides.begin(edge, anchor, direction)) return false;
    rulerGuides.update(anchor, document.polar, document.polarIncrement);
    statusText = document.polar ? "RULER guide drag / POLAR protractor" : "RULER guide drag";
    draw(false);
    return true;
}

void Canvas::drawGuides() {
    if (!rulerGuides.enabled || !display || !gc) return;
    XSetLineAttributes(display, gc, static_cast<unsigned>(std::max(1, lr(metrics.strokeFactor))), LineSolid, CapButt,
                       JoinMiter);
    const Rect c = activeCanvas();
    const ov::Vec2 a = screenToWorld(c.x, c.y);
    const ov::Vec2 b = screenToWorld(c.x + c.width, c.y + c.height);
    ov::Aabb2 box;
    for (const ov::Vec2 p : {a, b}) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) box.expand(p);
    }
    auto line = [&](ov::Vec2 origin, ov::Vec2 direction, std::uint32_t rgb) {
        const auto seg = ov::clipInfiniteGuide(origin, direction, box);
        if (!seg) return;
        const auto [x0, y0] = worldToScreen(seg->first);
        const auto [x1, y1] = worldToScreen(seg->second);
        XSetForeground(display, gc, rgbPixel(rgb));
        XDrawLine(display, drawTarget, gc, x0, y0, x1, y1);
    };
    for (const ov::RulerGuide& g : rulerGuides.guides) line(g.point, g.direction, 0x55A7FF);
    if (rulerGuides.dragging) {
        const ov::RulerGuideDrag& d = rulerGuides.drag;
        line(d.point, d.direction, 0x75B9FF);
        if (d.polar) {
            const float s = metrics.scale;
            const auto [cx, cy] = worldToScreen(d.point);
            const int R = lr(42 * s);
            XSetForeground(display, gc, rgbPixel(0x55A7FF));
            XDrawArc(display, drawTarget, gc, cx - R, cy - R, static_cast<unsigned>(2 * R),
                     static_cast<unsigned>(2 * R), 0, 360 * 64);
            for (int deg = 0; deg < 360; deg += 15) {
                const int len = deg % 45 == 0 ? lr(7 * s) : lr(4 * s);
                const double rad = deg * std::numbers::pi / 180.0;
                const double co = std::cos(rad), si = std::sin(rad);
                XDrawLine(display, drawTarget, gc, cx + static_cast<int>(std::lround((R - len) * co)),
                          cy - static_cast<int>(std::lround((R - len) * si)),
                          cx + static_cast<int>(std::lround(R * co)), cy - static_cast<int>(std::lround(R * si)));
            }
            XSetForeground(display, gc, rgbPixel(0x75B9FF));
            XDrawLine(display, drawTarget, gc, cx, cy, cx + static_cast<int>(std::lround(R * d.direction.x)),
                      cy - static_cast<int>(std::lround(R * d.direction.y)));
            text(cx + R + lr(5 * s), cy, ov::ui_common::protractorText(d.angleDeg), rgbPixel(0x75B9FF), true);
        }
    }
    XSetLineAttributes(display, gc, 0, LineSolid, CapButt, JoinMiter);
}

bool Canvas::rulerCommand(const std::string& upper) {
    auto report = [&](std::string text) {
        commandText.clear();
        statusText = std::move(text);
        draw(false);
    };
    if (upper == "RULER" || upper == "RULER ON" || upper == "RULER OFF") {
        rulerGuides.setEnabled(upper == "RULER" ? !rulerGuides.enabled : upper == "RULER ON");
        rebuildLayout();
        report(rulerGuides.enabled ? "RULER ON (F1) / drag from top or right ruler" : "RULER OFF (F1)");
        return true;
    }
    if (upper == "GUIDECLEAR" || upper == "RULERRESET") {
        const std::size_t n = rulerGuides.guides.size();
        rulerGuides.guides.clear();
        rulerGuides.dragging = false;
        report("Cleared " + std::to_string(n) + " construction guide(s)");
        return true;
    }
    if (upper == "RULERUNIT" || upper == "RULERUNIT SWITCH") {
        commandText.clear();
        selectRulerUnit(rulerUnit != ov::ui_common::RulerUnit::In ? ov::ui_common::RulerUnit::In
                                                                  : ov::ui_common::RulerUnit::Mm);
        return true;
    }
    if (upper == "RULERUNIT NEXT") {
        commandText.clear();
        cycleRulerUnit(1);
        return true;
    }
    if (upper.rfind("RULERUNIT ", 0) == 0) {
        if (const auto unit = ov::ui_common::parseRulerUnit(std::string_view(upper).substr(10))) {
            commandText.clear();
            selectRulerUnit(*unit);
        } else {
            report("RULERUNIT [MM|CM|M|IN|FT|SWITCH|NEXT] (ruler only; dimensions unchanged)");
        }
        return true;
    }
    return false;
}

// ---- Gumball ----

bool Canvas::gumballCenter(int& cx, int& cy) const {
    if (!gumballOn || runtime.active != 0) return false;
    if (document.selectedEntities.empty() && document.selectedBlockInstances.empty()) return false;
    const std::optional<ov::Aabb2> box = ov::logicalSelectionBounds(document);
    if (!box || box->empty()) return false;
    const auto [x, y] = worldToScreen({(box->minX + box->maxX) * 0.5, (box->minY + box->maxY) * 0.5});
    cx = x;
    cy = y;
    return true;
}

void Canvas::drawGumball() {
    int cx = 0, cy = 0;
    if (!display || !gc || !gumballCenter(cx, cy)) return;
    const float s = metrics.scale;
    const double k = std::max(0.5, static_cast<double>(s));
    const double t = document.workingPlane.rotation;
    const double co = std::cos(t), si = std::sin(t);
    XSetLineAttributes(display, gc, static_cast<unsigned>(std::max(1, lr(2 * s))), LineSolid, CapRound, JoinRound);
    auto tr = [](double v) { return static_cast<int>(std::trunc(v)); };
    XSetForeground(display, gc, rgbPixel(0xDA6357));
    XDrawLine(display, drawTarget, gc, cx + tr(co * 11 * k), cy + tr(-si * 11 * k), cx + tr(co * 56 * k),
              cy + tr(-si * 56 * k));
    XSetForeground(display, gc, rgbPixel(0x3A9E77));
    XDrawLine(display, drawTarget, gc, cx + tr(-si * 11 * k), cy - tr(co * 11 * k), cx + tr(-si * 56 * k),
              cy - tr(co * 56 * k));
    const int M = std::max(3, lr(5 * s));
    XSetForeground(display, gc, accentPixel);
    XFillRectangle(display, drawTarget, gc, cx - M, cy - M, static_cast<unsigned>(2 * M), static_cast<unsigned>(2 * M));
    XSetLineAttributes(display, gc, 0, LineSolid, CapButt, JoinMiter);
}

bool Canvas::beginGumballDrag(int x, int y) {
    int cx = 0, cy = 0;
    if (!gumballCenter(cx, cy)) return false;
    const double k = std::max(0.5, static_cast<double>(metrics.scale));
    const double t = document.workingPlane.rotation;
    const double dx = x - cx, dy = y - cy;
    int mode = 0;
    if (std::fabs(dx) <= 9 * k && std::fabs(dy) <= 9 * k) {
        mode = 3;
    } else {
        const double a = std::cos(t) * dx - std::sin(t) * dy;
        const double b = -std::sin(t) * dx - std::cos(t) * dy;
        if (a >= 11 * k && a <= 56 * k && std::fabs(b) <= 7 * k)
            mode = 1;
        else if (b >= 11 * k && b <= 56 * k && std::fabs(a) <= 7 * k)
            mode = 2;
        else
            return false;
    }
    bool blocked = false;
    const std::uint64_t editing = document.blockEditStack.empty() ? 0 : document.blockEditStack.back();
    for (const std::uint64_t id : document.selectedEntities) {
        const ov::EntityStyle* style = document.geometry.styleView(id);
        const ov::LayerRecord* layer = style ? document.layers.view(style->layer) : nullptr;
        if (!style || !layer || !layer->on || layer->frozen || layer->locked ||
            (style->flags & ov::style_flags::kLocked) != 0 ||
            ((style->flags & ov::style_flags::kComponentOnly) != 0 && editing != 0 &&
             document.blocks.prototypeEffectivelyLocked(editing, id))) {
            blocked = true;
            break;
        }
    }
    for (const std::uint64_t id : document.selectedBlockInstances) {
        if (blocked) break;
        if (!document.blocks.instance(id) || document.blocks.instanceEffectivelyLocked(id)) blocked = true;
    }
    if (blocked) {
        statusText = "GUMBALL blocked: selection contains locked or hidden objects";
        draw(false);
        return true;
    }
    gumballDragging = true;
    gumballMode = mode;
    gumballStart = screenToWorld(x, y);
    gumballApplied = {0, 0};
    if (display && window)
        XGrabPointer(display, window, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, 0, 0,
                     CurrentTime);
    statusText = "GUMBALL move / integer step " + std::to_string(gumballStep) + " mm";
    draw(false);
    return true;
}

namespace {

// Rounds to the nearest multiple of step, halves away from zero.
double toStep(double v, double step) { return std::round(v / step) * step; }

}  // namespace

namespace {

void translateSelection(ov::Document& document, ov::Vec2 d, bool skipMissing) {
    const ov::Mat3 m = ov::Mat3::translation(d.x, d.y);
    for (const std::uint64_t id : document.selectedEntities)
        if (!skipMissing || document.geometry.exists(id)) document.geometry.transform(id, m);
    const ov::AffineFunction2D map{d, {1, 0}, {0, 1}};
    for (const std::uint64_t id : document.selectedBlockInstances)
        if (!skipMissing || document.blocks.instance(id)) document.blocks.transformInstance(id, map, document.geometry);
}

}  // namespace

namespace ov::ui_common {

std::string protractorText(double angleDeg) {
    if (angleDeg == 0.0) return "0.0 deg";
    return std::to_string(static_cast<long long>(std::lround(angleDeg))) + " deg";
}

ov::Vec2 gumballTarget(ov::Vec2 w, int mode, double theta, std::int32_t step) {
    if (mode == 0 || !std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(theta)) return {0, 0};
    const double co = std::cos(theta), si = std::sin(theta);
    double along = w.x * co + w.y * si;
    double across = -w.x * si + w.y * co;
    if (mode == 1) across = 0;
    if (mode == 2) along = 0;
    const double s = step <= 0 ? 1.0 : static_cast<double>(std::min<std::int32_t>(step, 1000000));
    along = toStep(along, s);
    across = toStep(across, s);
    return {along * co - across * si, along * si + across * co};
}

}  // namespace ov::ui_common

void Canvas::updateGumballDrag(int x, int y) {
    if (!gumballDragging) return;
    const ov::Vec2 target = ov::ui_common::gumballTarget(screenToWorld(x, y) - gumballStart, gumballMode,
                                                         document.workingPlane.rotation, gumballStep);
    const ov::Vec2 inc = target - gumballApplied;
    if (inc.x * inc.x + inc.y * inc.y <= 1e-18) return;
    translateSelection(document, inc, false);
    gumballApplied = target;
    invalidateSnapState();
    interaction.hasLast = false;
    sceneCacheValid = false;
    statusText = "GUMBALL moved / step " + std::to_string(gumballStep) + " mm";
    draw(false);
}

void Canvas::endGumballDrag(bool cancel) {
    if (!gumballDragging) return;
    const bool moved = gumballApplied.x * gumballApplied.x + gumballApplied.y * gumballApplied.y > 1e-18;
    if (cancel) {
        if (moved) translateSelection(document, ov::Vec2{0, 0} - gumballApplied, true);
        statusText = "GUMBALL cancelled / original positions restored";
    } else {
        std::string error;
        statusText.clear();
        if (moved && !sessions.commitIfChanged("GUMBALL MOVE", &error)) statusText = "GUMBALL journal failed: " + error;
    }
    gumballDragging = false;
    gumballMode = 0;
    gumballApplied = {0, 0};
    if (display) XUngrabPointer(display, CurrentTime);
    if (!cancel && statusText.rfind("GUMBALL journal failed:", 0) != 0) statusText = "GUMBALL move committed";
    invalidateSnapState();
    interaction.hasLast = false;
    sceneCacheValid = false;
    draw(false);
}

void Canvas::cancelChromeTools() {
    if (gumballDragging) {
        // A cancel without its repaint: the caller repaints when it needs to.
        if (gumballApplied.x * gumballApplied.x + gumballApplied.y * gumballApplied.y > 1e-18)
            translateSelection(document, ov::Vec2{0, 0} - gumballApplied, true);
        gumballDragging = false;
        gumballMode = 0;
        gumballApplied = {0, 0};
        sceneCacheValid = false;
    }
    rulerGuides.dragging = false;
}

// ---- Drafting toggles ----

void Canvas::toggleDraft(int toggle) {
    switch (toggle) {
        case 0:
            rulerGuides.setEnabled(!rulerGuides.enabled);
            rebuildLayout();
            statusText = rulerGuides.enabled ? "RULER ON (F1) / click unit dial to convert" : "RULER OFF (F1)";
            break;
        case 1:
            interaction.toggleSnapMaster();
            statusText = document.snapMaster ? "SNAP MASTER ON" : "SNAP MASTER OFF";
            break;
        case 2:
            interaction.toggleGridSnap();
            statusText = document.gridSnap ? "GRID SNAP ON (F9)" : "GRID SNAP OFF (F9)";
            break;
        case 3:
            gridVisible = !gridVisible;
            sceneCacheValid = false;
            statusText = gridVisible ? "GRID ON" : "GRID OFF";
            break;
        case 4:
            interaction.toggleOrtho();
            statusText = document.ortho ? "ORTHO ON / POLAR OFF" : "ORTHO OFF";
            break;
        case 5:
            interaction.toggleObjectSnap();
            statusText = document.objectSnap ? "OSNAP ON" : "OSNAP OFF";
            break;
        case 6:
            interaction.togglePolar();
            statusText = document.polar ? "POLAR ON" : "POLAR OFF";
            break;
        case 7:
            document.plotStylesEnabled = !document.plotStylesEnabled;
            sceneCacheValid = false;
            statusText = document.plotStylesEnabled ? "CTB ON" : "CTB OFF";
            break;
        default: break;
    }
    if (toggle >= 0 && toggle <= 7) invalidateSnapState();
    std::string error;
    if (!sessions.commitIfChanged("Drafting toggle", &error)) statusText = "Revision journal error: " + error;
    draw(false);
}

// ---- Pointer routing ----

bool Canvas::chromeToolsPress(int x, int y) {
    if (beginGumballDrag(x, y)) return true;
    if (rulerGuides.enabled && layout().rulerCorner.width > 0 && layout().rulerCorner.height > 0 &&
        inside(layout().rulerCorner, x, y)) {
        cycleRulerUnit(1);
        return true;
    }
    return beginRulerDrag(x, y);
}

bool Canvas::chromeToolsMotion(int x, int y) {
    if (gumballDragging) {
        updateGumballDrag(x, y);
        return true;
    }
    if (rulerGuides.dragging) {
        rulerGuides.update(screenToWorld(x, y), document.polar, document.polarIncrement);
        draw(true);
        return true;
    }
    return false;
}

bool Canvas::chromeToolsRelease(int x, int y) {
    if (gumballDragging) {
        updateGumballDrag(x, y);
        endGumballDrag(false);
        return true;
    }
    if (rulerGuides.dragging) {
        rulerGuides.update(screenToWorld(x, y), document.polar, document.polarIncrement);
        rulerGuides.commit();
        rulerGuides.dragging = false;
        statusText = "RULER guide added (" + std::to_string(rulerGuides.guides.size()) + ")";
        draw(false);
        return true;
    }
    return false;
}
