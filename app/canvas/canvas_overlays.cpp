// What the canvas shows over the cached drawing and changes with every pointer move: the command preview,
// the window-selection rectangle, the snap marker with its label, and the crosshair pointer.

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/canvas/canvas.h"
#include "app/kit/scene_viewport_clip.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Canvas;

namespace {

int lr(float v) { return static_cast<int>(std::lroundf(v)); }

// Notes a key or a button in the queue and takes nothing out of it.
Bool notesInput(Display*, XEvent* e, XPointer waiting) {
    if (e->type == KeyPress || e->type == ButtonPress || e->type == ButtonRelease)
        *reinterpret_cast<bool*>(waiting) = true;
    // XCheckIfEvent takes an event out when its predicate returns True; False leaves the queue
    // intact and lets the search go on through all of it.
    return False;
}

}  // namespace

ov::Vec2 Canvas::resolveDraftPoint(ov::Vec2 raw) {
    return host.interaction.updatePointer(raw, host.runtime.previewAnchor(), interactionViewport()).resolved;
}

// Resolves a hover point but lets waiting input cut the search short: giveUp reports a key press
// or a button event in the queue, while pointer motion does not count. A search cut short is made
// up for later by settleHoverSnap or resolveDueSnapMarker.
ov::Vec2 Canvas::resolveHoverPoint(ov::Vec2 raw) {
    Display* display = host.display;
    if (!display) return resolveDraftPoint(raw);
    host.interaction.snap.giveUp = [display] {
        // An empty queue is answered here, before XCheckIfEvent, which flushes the output buffer
        // when it finds no match.
        if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
        bool waiting = false;
        XEvent e;
        XCheckIfEvent(display, &e, notesInput, reinterpret_cast<XPointer>(&waiting));
        return waiting;
    };
    const ov::Vec2 p = resolveDraftPoint(raw);
    // Must be cleared again, or the full searches made through resolveDraftPoint would be cut
    // short as well.
    host.interaction.snap.giveUp = nullptr;
    return p;
}

// Repeats a search that was cut short, at the last pointer position and this time without giveUp,
// so that it can finish. Nothing is done while panning or dragging a window selection.
void Canvas::settleHoverSnap() {
    if (!host.interaction.snap.gaveUp() || !host.display || !canvasPointerState() || canvasState.panDragging ||
        canvasState.windowSelecting)
        return;
    trackCursor(resolveDraftPoint(screenToWorld(host.lastPointerX, host.lastPointerY)));
}

void Canvas::drawTransientScene() {
    if (canvasState.versionStoreMode || !host.display || !host.gc) return;
    painter.vectorChrome();
    const ov::linux_ui::SceneClipSinks sinks{host.display, host.gc, paintState.xftDraw, paintState.chromeContext};
    // Draws the overlays of one view. The command preview and the selection overlay each get a
    // clip of their own, whose scope ends with its braces.
    auto layers = [&](const Rect& area, bool selectionOverlay) {
        {
            ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
            drawGuides();
            const std::optional<ov::GridTopologyPoint> grid =
                host.interaction.last.gridHit.found
                    ? std::optional<ov::GridTopologyPoint>(host.interaction.last.gridHit)
                    : std::nullopt;
            const std::vector<ov::Vec2> path = host.runtime.previewPath(canvasState.resolvedCursor, grid);
            if (path.size() >= 2) {
                XSetForeground(host.display, host.gc, painter.rgbPixel(0x666666));
                // lr rounds to nearest: at scale 1 the width is 1, at scale 2 it is 2.5 and
                // becomes 3. The lower bound of 1 avoids 0, which X takes as its special thin
                // line.
                XSetLineAttributes(host.display, host.gc,
                                   static_cast<unsigned>(std::max(1, lr(1.25f * paintState.metrics.scale))), LineSolid,
                                   CapButt, JoinMiter);
                for (std::size_t i = 0; i + 1 < path.size(); ++i) {
                    const auto [x0, y0] = worldToScreen(path[i]);
                    const auto [x1, y1] = worldToScreen(path[i + 1]);
                    XDrawLine(host.display, paintState.drawTarget, host.gc, x0, y0, x1, y1);
                }
            }
            if (const std::optional<ov::DimensionGraphics> dimension =
                    host.runtime.previewDimension(canvasState.resolvedCursor))
                drawDimensionPreview(*dimension);
            // The graphics context is shared, so line width and style are put back here; otherwise
            // later drawing would inherit the thick line.
            XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
        }
        if (selectionOverlay) {
            ov::linux_ui::SceneViewportClip clip(sinks, ov::linux_ui::workspaceOf(area));
            drawSelectionOverlay();
            drawGumball();
        }
    };
    if (canvasState.splitMode == ov::ui_common::MultiViewMode::Single) {
        layers(host.layout().canvas, true);
        return;
    }
    // The live view is stored first, because the loop loads each pane's stored view over it.
    storeActivePaneView();
    PaneViewScope panes(*this);
    for (std::uint64_t pane = 0; pane < 2; ++pane) {
        const Rect r = splitPaneRect(pane);
        if (r.width <= 0 || r.height <= 0) continue;
        panes.enter(r);
        loadPaneView(pane);
        // During a window selection just the active pane draws the selection overlay, since the
        // rectangle is kept in window coordinates; at other times both panes draw it.
        layers(r, !canvasState.windowSelecting || pane == canvasState.activePane);
    }
}

// The dimension DIM or DIMANGLE places at the pointer, drawn over the rubber band as it will look.
void Canvas::drawDimensionPreview(const ov::DimensionGraphics& drawn) {
    XSetForeground(host.display, host.gc, painter.rgbPixel(0x666666));
    XSetLineAttributes(host.display, host.gc, static_cast<unsigned>(std::max(1, lr(1.25f * paintState.metrics.scale))),
                       LineSolid, CapButt, JoinMiter);
    for (const auto& line : drawn.lines) {
        const auto [x0, y0] = worldToScreen(line[0]);
        const auto [x1, y1] = worldToScreen(line[1]);
        XDrawLine(host.display, paintState.drawTarget, host.gc, x0, y0, x1, y1);
    }
    for (const auto& tri : drawn.arrowheads) {
        XPoint corners[3];
        for (int i = 0; i < 3; ++i) {
            const auto [x, y] = worldToScreen(tri[static_cast<std::size_t>(i)]);
            corners[i] = XPoint{static_cast<short>(x), static_cast<short>(y)};
        }
        // A triangle is always convex, so the Convex hint holds; XFillPolygon closes the outline
        // itself, hence three corners are enough.
        XFillPolygon(host.display, paintState.drawTarget, host.gc, corners, 3, Convex, CoordModeOrigin);
    }
    if (drawn.hasText) {
        const ov::TextRec label = ov::dimensionTextRecord(drawn.text, ov::EntityStyle{}, {});
        const auto [x, y] = worldToScreen(label.position);
        painter.text(x, y, label.text, painter.rgbPixel(0x666666), false);
    }
}

void Canvas::drawSelectionOverlay() {
    // The print region frame and the gumball are painted here first once the print tools and the gumball
    // are part of the window.
    if (!canvasState.windowSelecting) return;
    auto clampX = [this](int x) { return std::clamp(x, host.layout().canvas.x, host.layout().canvas.right()); };
    auto clampY = [this](int y) { return std::clamp(y, host.layout().canvas.y, host.layout().canvas.bottom()); };
    const int x0 = clampX(canvasState.windowSelectStartX), y0 = clampY(canvasState.windowSelectStartY);
    const int x1 = clampX(canvasState.windowSelectCurrentX), y1 = clampY(canvasState.windowSelectCurrentY);
    // A drag to the left is a crossing selection and dashed; one to the right, or straight up or
    // down, is solid. The unclamped positions decide, so the style holds even when both corners
    // clamp to the same edge.
    const bool crossing = canvasState.windowSelectCurrentX < canvasState.windowSelectStartX;
    const unsigned width = static_cast<unsigned>(std::max(1, lr(paintState.metrics.strokeFactor)));
    if (crossing) {
        // X rejects a dash length of 0 and a signed char ends at 127, hence the limits. Scale 1
        // gives 5 on and 4 off, scale 2 gives 10 and 8.
        const char dashes[2] = {
            static_cast<char>(std::clamp(std::max(2, lr(5.0f * paintState.metrics.scale)), 1, 127)),
            static_cast<char>(std::clamp(std::max(2, lr(4.0f * paintState.metrics.scale)), 1, 127))};
        XSetDashes(host.display, host.gc, 0, dashes, 2);
        XSetLineAttributes(host.display, host.gc, width, LineOnOffDash, CapButt, JoinMiter);
        XSetForeground(host.display, host.gc, painter.rgbPixel(0xD98A62));
    } else {
        XSetLineAttributes(host.display, host.gc, width, LineSolid, CapButt, JoinMiter);
        XSetForeground(host.display, host.gc, painter.rgbPixel(0x8BC5AA));
    }
    // X wants the upper left corner and unsigned sizes, whichever way the drag ran: (300, 200) to
    // (120, 260) is drawn at (120, 200), 180 wide and 60 high.
    XDrawRectangle(host.display, paintState.drawTarget, host.gc, std::min(x0, x1), std::min(y0, y1),
                   static_cast<unsigned>(std::abs(x1 - x0)), static_cast<unsigned>(std::abs(y1 - y0)));
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
}

// Does the search that drawCadSnapOverlay put off. The flag is taken down first, so one request
// gives one attempt; true is returned only when the search left a result to draw.
bool Canvas::resolveDueSnapMarker() {
    if (!std::exchange(canvasState.snapMarkerDue, false)) return false;
    if (host.interaction.hasLast || !host.display || !canvasPointerState() || canvasState.panDragging ||
        canvasState.windowSelecting)
        return false;
    canvasState.resolvedCursor = resolveHoverPoint(screenToWorld(host.lastPointerX, host.lastPointerY));
    host.runtime.cursorPoint = canvasState.resolvedCursor;
    // Given way to input: found on a later idle turn.
    if (!host.interaction.hasLast) {
        canvasState.snapMarkerDue = true;
        return false;
    }
    return true;
}

void Canvas::drawCadSnapOverlay() {
    if (!host.display || !host.gc || !canvasPointerState() || canvasState.panDragging || canvasState.windowSelecting)
        return;
    if (!host.interaction.hasLast) {
        // Found on the next idle turn, so that this frame is not held for the search.
        canvasState.snapMarkerDue = true;
        return;
    }
    const ov::PointerSnapResult& result = host.interaction.last;
    const bool objectSnap = result.objectHit.found;
    if (!objectSnap && !result.gridHit.found) return;
    const Rect r = activeCanvas();
    const auto [x, y] = worldToScreen(result.resolved);
    if (x < r.x || x > r.right() || y < r.y || y > r.bottom()) return;
    // Half the marker's size: 5 pixels at scale 1, and not under 4 at small scales.
    const int g = std::max(4, lr(5.0f * paintState.metrics.scale));
    std::string label = "GSNAP";
    int marker = 6;  // the grid diamond
    if (objectSnap) {
        static const char* const kLabels[] = {"END", "MID", "INT", "CEN", "PERP", "TAN"};
        const int kind = static_cast<int>(result.objectHit.kind);
        // The kind's number picks both the label and the drawing in the switch, so enum order,
        // kLabels and the cases must change together. A kind outside 0 to 5 gets marker -1: the
        // label OSNAP with no shape and no leader line.
        marker = kind >= 0 && kind <= 5 ? kind : -1;
        label = marker >= 0 ? kLabels[kind] : "OSNAP";
    }
    {
        ov::linux_ui::SceneViewportClip clip({host.display, host.gc, nullptr, nullptr}, ov::linux_ui::workspaceOf(r));
        XSetForeground(host.display, host.gc, paintState.accentPixel);
        const int dx = x - host.lastPointerX, dy = y - host.lastPointerY;
        // The leader line appears once the snap point is more than 3 pixels from the pointer: an
        // offset of (2, 2) gives 8 and is skipped, (3, 1) gives 10 and is drawn.
        if (marker >= 0 && dx * dx + dy * dy > 9) {
            XSetLineAttributes(host.display, host.gc, 1, LineOnOffDash, CapButt, JoinMiter);
            XDrawLine(host.display, paintState.drawTarget, host.gc, host.lastPointerX, host.lastPointerY, x, y);
            XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
        }
        auto segment = [&](int ax, int ay, int bx, int by) {
            XDrawLine(host.display, paintState.drawTarget, host.gc, ax, ay, bx, by);
        };
        const unsigned side = static_cast<unsigned>(2 * g);
        switch (marker) {
            case 0: XDrawRectangle(host.display, paintState.drawTarget, host.gc, x - g, y - g, side, side); break;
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
                // X measures arc angles in 64ths of a degree, so 23040 is 360 * 64, a full circle.
                XDrawArc(host.display, paintState.drawTarget, host.gc, x - g, y - g, side, side, 0, 23040);
                segment(x - g - 2, y, x + g + 2, y);
                segment(x, y - g - 2, x, y + g + 2);
                break;
            case 4:
                segment(x - g, y + g, x + g, y + g);
                segment(x - g, y + g, x - g, y - g);
                segment(x - g, y, x, y);
                break;
            case 5:
                XDrawArc(host.display, paintState.drawTarget, host.gc, x - g, y - g, side, side, 0, 23040);
                XFillRectangle(host.display, paintState.drawTarget, host.gc, x - 1, y - 1, 3, 3);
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
    const float s = paintState.metrics.scale;
    // Text width is estimated at 7 pixels a character plus 14 of padding, not measured. At scale 1
    // GSNAP gets 5 * 7 + 14 = 49, while END comes to 35 and is raised to 46.
    const int labelWidth = std::max(static_cast<int>(label.size()) * lr(7.0f * s) + lr(14.0f * s), lr(46.0f * s));
    if (labelWidth + lr(20.0f * s) >= r.width || r.height <= lr(42.0f * s)) return;
    // The label prefers a place to the right of the point and above it, and is pushed back inside
    // the view. At scale 1, with x = 790, a right edge of 800 and a width of 49, the wish for 802
    // becomes 745.
    const int bx = std::min(r.right() - labelWidth - lr(6.0f * s), std::max(x + lr(12.0f * s), r.x + lr(6.0f * s)));
    const int by = std::min(r.bottom() - lr(26.0f * s), std::max(r.y + lr(5.0f * s), y - lr(28.0f * s)));
    const Rect box{bx, by, labelWidth, lr(21.0f * s)};
    painter.fillPlain(box, paintState.controlPixel);
    painter.stroke(box, paintState.accentPixel);
    painter.text(bx + lr(7.0f * s), by + lr(15.0f * s), label, paintState.textPixel, true, true);
}

// crosshairDefined remembers what the window shows, so the cursor is set or removed only when the
// state changes, not on each call. The cursor itself is created on first use and kept for later
// ones.
void Canvas::updateVantrelixCursor() {
    if (!host.display || !host.window) return;
    if (canvasPointerState()) {
        if (!host.crosshairDefined) {
            if (!host.crosshairCursor) host.crosshairCursor = XCreateFontCursor(host.display, 34);
            XDefineCursor(host.display, host.window, host.crosshairCursor);
            host.crosshairDefined = true;
        }
    } else if (host.crosshairDefined) {
        // Without a cursor of its own the window shows its parent's.
        XUndefineCursor(host.display, host.window);
        host.crosshairDefined = false;
    }
}
