// What the canvas shows over the cached drawing and changes with every pointer move: the command preview,
// the window-selection rectangle, the snap marker with its label, and the crosshair pointer.

#include <algorithm>
#include <cmath>

#include "app/canvas/canvas.h"
#include "app/kit/scene_viewport_clip.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Canvas;

namespace {

int lr(float v) { return static_cast<int>(std::lroundf(v)); }

}  // namespace

ov::Vec2 Canvas::resolveDraftPoint(ov::Vec2 raw) {
    return interaction.updatePointer(raw, runtime.previewAnchor(), interactionViewport()).resolved;
}

void Canvas::drawTransientScene() {
    if (versionStoreMode || !display || !gc) return;
    vectorChrome();
    const ov::linux_ui::SceneClipSinks sinks{display, gc, xftDraw, chromeContext};
    auto layers = [&](const Rect& area, bool selectionOverlay) {
        {
            ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
            drawGuides();
            const std::optional<ov::GridTopologyPoint> grid =
                interaction.last.gridHit.found ? std::optional<ov::GridTopologyPoint>(interaction.last.gridHit)
                                               : std::nullopt;
            const std::vector<ov::Vec2> path = runtime.previewPath(resolvedCursor, grid);
            if (path.size() >= 2) {
                XSetForeground(display, gc, rgbPixel(0x666666));
                XSetLineAttributes(display, gc, static_cast<unsigned>(std::max(1, lr(1.25f * metrics.scale))),
                                   LineSolid, CapButt, JoinMiter);
                for (std::size_t i = 0; i + 1 < path.size(); ++i) {
                    const auto [x0, y0] = worldToScreen(path[i]);
                    const auto [x1, y1] = worldToScreen(path[i + 1]);
                    XDrawLine(display, drawTarget, gc, x0, y0, x1, y1);
                }
            }
            XSetLineAttributes(display, gc, 0, LineSolid, CapButt, JoinMiter);
        }
        if (selectionOverlay) {
            ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
            drawSelectionOverlay();
            drawGumball();
        }
    };
    if (splitMode == ov::ui_common::MultiViewMode::Single) {
        layers(layout().canvas, true);
        return;
    }
    storeActivePaneView();
    const ov::Vec2 keptCenter = viewCenter;
    const double keptScale = zoom;
    for (std::uint64_t pane = 0; pane < 2; ++pane) {
        const Rect r = splitPaneRect(pane);
        if (r.width <= 0 || r.height <= 0) continue;
        paneOverride = r;
        paneOverrideActive = true;
        loadPaneView(pane);
        layers(r, !windowSelecting || pane == activePane);
    }
    paneOverrideActive = false;
    paneOverride = Rect{};
    viewCenter = keptCenter;
    zoom = keptScale;
}

void Canvas::drawSelectionOverlay() {
    // The print region frame and the gumball are painted here first once the print tools and the gumball
    // are part of the window.
    if (!windowSelecting) return;
    auto clampX = [this](int x) { return std::clamp(x, layout().canvas.x, layout().canvas.right()); };
    auto clampY = [this](int y) { return std::clamp(y, layout().canvas.y, layout().canvas.bottom()); };
    const int x0 = clampX(windowSelectStartX), y0 = clampY(windowSelectStartY);
    const int x1 = clampX(windowSelectCurrentX), y1 = clampY(windowSelectCurrentY);
    const bool crossing = windowSelectCurrentX < windowSelectStartX;
    const unsigned width = static_cast<unsigned>(std::max(1, lr(metrics.strokeFactor)));
    if (crossing) {
        const char dashes[2] = {static_cast<char>(std::clamp(std::max(2, lr(5.0f * metrics.scale)), 1, 127)),
                                static_cast<char>(std::clamp(std::max(2, lr(4.0f * metrics.scale)), 1, 127))};
        XSetDashes(display, gc, 0, dashes, 2);
        XSetLineAttributes(display, gc, width, LineOnOffDash, CapButt, JoinMiter);
        XSetForeground(display, gc, rgbPixel(0xD98A62));
    } else {
        XSetLineAttributes(display, gc, width, LineSolid, CapButt, JoinMiter);
        XSetForeground(display, gc, rgbPixel(0x8BC5AA));
    }
    XDrawRectangle(display, drawTarget, gc, std::min(x0, x1), std::min(y0, y1),
                   static_cast<unsigned>(std::abs(x1 - x0)), static_cast<unsigned>(std::abs(y1 - y0)));
    XSetLineAttributes(display, gc, 0, LineSolid, CapButt, JoinMiter);
}

void Canvas::drawCadSnapOverlay() {
    if (!display || !gc || !canvasPointerState() || panDragging || windowSelecting) return;
    if (!interaction.hasLast) {
        resolvedCursor = resolveDraftPoint(screenToWorld(lastPointerX, lastPointerY));
        runtime.cursorPoint = resolvedCursor;
    }
    const ov::PointerSnapResult& result = interaction.last;
    const bool objectSnap = result.objectHit.found;
    if (!objectSnap && !result.gridHit.found) return;
    const Rect r = activeCanvas();
    const auto [x, y] = worldToScreen(result.resolved);
    if (x < r.x || x > r.right() || y < r.y || y > r.bottom()) return;
    const int g = std::max(4, lr(5.0f * metrics.scale));
    std::string label = "GSNAP";
    int marker = 6;  // the grid diamond
    if (objectSnap) {
        static const char* const kLabels[] = {"END", "MID", "INT", "CEN", "PERP", "TAN"};
        const int kind = static_cast<int>(result.objectHit.kind);
        marker = kind >= 0 && kind <= 5 ? kind : -1;
        label = marker >= 0 ? kLabels[kind] : "OSNAP";
    }
    {
        ov::linux_ui::SceneViewportClip clip({display, gc, nullptr, nullptr}, ov::linux_ui::workspaceOf(r));
        XSetForeground(display, gc, accentPixel);
        const int dx = x - lastPointerX, dy = y - lastPointerY;
        if (marker >= 0 && dx * dx + dy * dy > 9) {
            XSetLineAttributes(display, gc, 1, LineOnOffDash, CapButt, JoinMiter);
            XDrawLine(display, drawTarget, gc, lastPointerX, lastPointerY, x, y);
            XSetLineAttributes(display, gc, 0, LineSolid, CapButt, JoinMiter);
        }
        auto segment = [&](int ax, int ay, int bx, int by) { XDrawLine(display, drawTarget, gc, ax, ay, bx, by); };
        const unsigned side = static_cast<unsigned>(2 * g);
        switch (marker) {
            case 0: XDrawRectangle(display, drawTarget, gc, x - g, y - g, side, side); break;
            case 1:
                segment(x, y - g, x - g, y + g);
                segment(x - g, y + g, x + g, y + g);
                segment(x + g, y + g, x, y - g);
                break;
            case 2:
                segment(x - g, y - g, x + g, y + g);
                segment(x - g, y + g, x + g, y - g);
                break;
            case 3:
                XDrawArc(display, drawTarget, gc, x - g, y - g, side, side, 0, 23040);
                segment(x - g - 2, y, x + g + 2, y);
                segment(x, y - g - 2, x, y + g + 2);
                break;
            case 4:
                segment(x - g, y + g, x + g, y + g);
                segment(x - g, y + g, x - g, y - g);
                segment(x - g, y, x, y);
                break;
            case 5:
                XDrawArc(display, drawTarget, gc, x - g, y - g, side, side, 0, 23040);
                XFillRectangle(display, drawTarget, gc, x - 1, y - 1, 3, 3);
                break;
            case 6:
                segment(x, y - g, x + g, y);
                segment(x + g, y, x, y + g);
                segment(x, y + g, x - g, y);
                segment(x - g, y, x, y - g);
                break;
            default: break;
        }
    }
    const float s = metrics.scale;
    const int labelWidth = std::max(static_cast<int>(label.size()) * lr(7.0f * s) + lr(14.0f * s), lr(46.0f * s));
    if (labelWidth + lr(20.0f * s) >= r.width || r.height <= lr(42.0f * s)) return;
    const int bx = std::min(r.right() - labelWidth - lr(6.0f * s), std::max(x + lr(12.0f * s), r.x + lr(6.0f * s)));
    const int by = std::min(r.bottom() - lr(26.0f * s), std::max(r.y + lr(5.0f * s), y - lr(28.0f * s)));
    const Rect box{bx, by, labelWidth, lr(21.0f * s)};
    fillPlain(box, controlPixel);
    stroke(box, accentPixel);
    text(bx + lr(7.0f * s), by + lr(15.0f * s), label, textPixel, true, true);
}

void Canvas::updateVantrelixCursor() {
    if (!display || !window) return;
    if (canvasPointerState()) {
        if (!crosshairDefined) {
            if (!crosshairCursor) crosshairCursor = XCreateFontCursor(display, 34);
            XDefineCursor(display, window, crosshairCursor);
            crosshairDefined = true;
        }
    } else if (crosshairDefined) {
        XUndefineCursor(display, window);
        crosshairDefined = false;
    }
}
