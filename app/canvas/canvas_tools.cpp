// Canvas tools of the chrome: the rulers with their unit dial, ruler guides and the protractor, the gumball
// that moves the selection in whole steps, and the drafting toggles.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "app/canvas/canvas.h"
#include "app/canvas/canvas_tools.h"
#include "app/kit/ui_settings.h"
#include "core/interaction/grid_snap.h"
#include "core/interaction/selection_bounds.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

using ov::app::Canvas;
using ov::app::WordCall;

namespace {

// Scaled sizes become whole pixels here, halves going away from zero: 2 at scale 1.25 is 2.5 and
// gives 3.
int lr(float v) { return static_cast<int>(std::lroundf(v)); }

// The right and bottom edges count as inside, so a point on an edge shared by two rectangles is in
// both and the order of the tests decides.
bool inside(const Rect& r, int x, int y) { return x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom(); }

}  // namespace

// ---- Rulers ----

void Canvas::drawRulers() {
    if (!canvasState.rulerGuides.enabled || host.layout().topRuler.width <= 0 || host.layout().sideRuler.height <= 0 ||
        !host.display || !host.gc)
        return;
    const double scale = canvasState.zoom;
    // The steps come in the ruler's own unit and are turned into millimetres below, as the ticks
    // are placed in drawing coordinates. With inches, a minor step of 0.5 becomes 12.7 mm.
    const std::optional<ov::ui_common::RulerSteps> steps = ov::ui_common::rulerSteps(scale, canvasState.rulerUnit);
    if (!steps) return;
    const double perUnit = ov::ui_common::rulerUnitMillimetres(canvasState.rulerUnit);
    const double minorMm = steps->minor * perUnit;
    const double majorMm = steps->major * perUnit;
    // Written as a negated comparison so that NaN is refused along with zero and negatives; both
    // values are divisors in the tick loop.
    if (!(minorMm > 0.0) || !(majorMm > 0.0)) return;
    const float s = paintState.metrics.scale;

    painter.fillPlain(host.layout().topRuler, paintState.controlPixel);
    painter.fillPlain(host.layout().sideRuler, paintState.controlPixel);
    painter.fillPlain(Rect{host.layout().topRuler.x, host.layout().topRuler.y, host.layout().topRuler.width,
                           std::min(host.layout().topRuler.height, lr(2 * s))},
                      painter.borderColor());
    painter.fillPlain(Rect{host.layout().sideRuler.x, host.layout().sideRuler.y,
                           std::min(host.layout().sideRuler.width, lr(2 * s)), host.layout().sideRuler.height},
                      painter.borderColor());
    XSetForeground(host.display, host.gc, paintState.mutedPixel);
    XDrawLine(host.display, paintState.drawTarget, host.gc, host.layout().topRuler.x,
              host.layout().topRuler.bottom() - 1, host.layout().topRuler.right(), host.layout().topRuler.bottom() - 1);
    XDrawLine(host.display, paintState.drawTarget, host.gc, host.layout().sideRuler.x, host.layout().sideRuler.y,
              host.layout().sideRuler.x, host.layout().sideRuler.bottom());

    // The ticks cover the active canvas: a is its top left corner and b its bottom right, so in
    // world units a.y is the larger y.
    const Rect c = activeCanvas();
    const ov::Vec2 a = screenToWorld(c.x, c.y);
    const ov::Vec2 b = screenToWorld(c.x + c.width, c.y + c.height);
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;

    // Draws one ruler's ticks by walking the multiples of the minor step from start to end, where
    // start must be the smaller world value.
    auto ticks = [&](bool top, double start, double end) {
        // The index of the first tick at or after start. The small allowance keeps a tick lying on
        // start itself: a quotient that comes out as 2.0000000001 still gives 2, not 3.
        const double k0 = std::ceil(start / minorMm - 1e-9);
        if (!std::isfinite(k0) || std::fabs(k0) > 4611686018427387904.0) return;
        const int length = top ? host.layout().topRuler.width : host.layout().sideRuler.height;
        // An estimate of how many minor steps fit the ruler, counting a step as at least one
        // pixel. A ruler of 1000 pixels with 8 pixel steps gives 125, and with the margin below
        // 130; the cap bounds the work of one repaint.
        long n = static_cast<long>(std::max(length, 0) / std::max(scale * minorMm, 1.0));
        if (n < -4) return;
        n = std::min<long>(n + 5, 4096);
        // Far enough below any ruler position that the first label passes the spacing test, yet
        // not so low that the subtraction there overflows.
        int lastLabel = -1073741824;
        for (long i = 0; i < n; ++i) {
            // Each value is computed from its index rather than added to the last one, so rounding
            // errors don't build up along the ruler.
            const double v = (k0 + static_cast<double>(i)) * minorMm;
            if (!std::isfinite(v) || v > end + 0.1 * minorMm) break;
            // A tick is major when it lies on a multiple of the major step, within a small
            // tolerance for rounding. With a major step of 100, 300 leaves a difference of 0 and
            // is major, while 310 leaves 10 and is minor.
            const bool major = std::fabs(v - majorMm * std::nearbyint(v / majorMm)) <= std::max(1e-9 * majorMm, 1e-7);
            const int len = major ? lr(11 * s) : lr(5 * s);
            XSetForeground(host.display, host.gc, major ? paintState.textPixel : paintState.mutedPixel);
            const std::string label =
                major ? ov::ui_common::rulerLabel(v, canvasState.rulerUnit, steps->major) : std::string();
            if (top) {
                // Only the x of the result is used; the view centre's y just fills the other
                // coordinate.
                const int X = worldToScreen({v, canvasState.viewCenter.y}).first;
                if (X < host.layout().topRuler.x || X >= host.layout().topRuler.right()) continue;
                const int bottom = host.layout().topRuler.y + host.layout().topRuler.height;
                XDrawLine(host.display, paintState.drawTarget, host.gc, X, bottom - len, X, bottom - 1);
                // The top ruler is walked from left to right, so a plain difference measures the
                // gap to the last label. A label too close is left out, but its tick has already
                // been drawn.
                if (!major || X - lastLabel <= lr(69 * s)) continue;
                const int x0 = X + lr(3 * s);
                if (x0 + painter.textW(label, true) > host.layout().topRuler.right() - lr(3 * s)) continue;
                painter.text(x0, host.layout().topRuler.y + lr(14 * s), label, paintState.mutedPixel, true);
                lastLabel = X;
            } else {
                const int Y = worldToScreen({canvasState.viewCenter.x, v}).second;
                if (Y < host.layout().sideRuler.y || Y >= host.layout().sideRuler.bottom()) continue;
                XDrawLine(host.display, paintState.drawTarget, host.gc, host.layout().sideRuler.x + 1, Y,
                          host.layout().sideRuler.x + len, Y);
                // World y rises along this walk while screen Y falls, hence the absolute gap. The
                // other two tests keep the text, which is drawn a little above its tick, within
                // the ruler's ends.
                if (!major || std::abs(Y - lastLabel) <= lr(31 * s) || Y < host.layout().sideRuler.y + lr(16 * s) ||
                    Y > host.layout().sideRuler.bottom() - lr(3 * s))
                    continue;
                const int x0 = host.layout().sideRuler.x + lr(16 * s);
                if (x0 + painter.textW(label, true) > host.layout().sideRuler.right() - lr(3 * s)) continue;
                painter.text(x0, Y - lr(3 * s), label, paintState.mutedPixel, true);
                lastLabel = Y;
            }
        }
    };
    ticks(true, a.x, b.x);
    // The bottom corner's y comes first because it is the smaller world value; the other way round
    // the loop would stop at its first tick.
    ticks(false, b.y, a.y);
}

void Canvas::drawRulerUnitDial() {
    if (!canvasState.rulerGuides.enabled || host.layout().rulerCorner.width <= 0 ||
        host.layout().rulerCorner.height <= 0)
        return;
    const float s = paintState.metrics.scale;
    // Hover is judged from the last known pointer position at the time of painting, so the
    // highlight changes only with a repaint.
    const bool hover = host.pointerInside && inside(host.layout().rulerCorner, host.lastPointerX, host.lastPointerY);
    painter.drawControlSurface(host.layout().rulerCorner, hover ? paintState.surfacePixel : paintState.panelPixel,
                               hover, false, hover ? paintState.accentPixel : painter.borderColor());
    const int m = std::max(2, lr(3 * s));
    painter.fillPlain(Rect{host.layout().rulerCorner.x + m, host.layout().rulerCorner.y + m,
                           std::max(1, host.layout().rulerCorner.width - 2 * m), std::max(1, lr(s))},
                      hover ? paintState.accentPixel : paintState.mutedPixel);
    painter.textRect(Rect{host.layout().rulerCorner.x, host.layout().rulerCorner.y + lr(2 * s),
                          host.layout().rulerCorner.width, std::max(1, host.layout().rulerCorner.height - lr(3 * s))},
                     std::string(ov::ui_common::rulerUnitName(canvasState.rulerUnit)) + "  <> ",
                     hover ? paintState.accentPixel : paintState.textPixel, true, 1, 2.0f, true);
}

void Canvas::selectRulerUnit(ov::ui_common::RulerUnit unit) {
    canvasState.rulerUnit = unit;
    // The new unit holds for this run even when it can't be saved; the failure is only added to
    // the status line.
    const bool saved = ov::linux_ui::saveRulerUnitName(ov::ui_common::rulerUnitName(unit));
    host.statusText = std::string("Ruler units: ") + ov::ui_common::rulerUnitName(unit) +
                      " (display only; drawing coordinates unchanged)" + (saved ? "" : " [settings save failed]");
    host.sceneCacheValid = false;
    host.draw(false);
}

void Canvas::cycleRulerUnit(int direction) {
    selectRulerUnit(ov::ui_common::cycledRulerUnit(canvasState.rulerUnit, direction));
}

bool Canvas::beginRulerDrag(int x, int y) {
    if (canvasState.splitMode != ov::ui_common::MultiViewMode::Single || !canvasState.rulerGuides.enabled) return false;
    ov::RulerEdge edge;
    ov::Vec2 direction, anchor;
    // The top ruler is tested first and so takes a press on an edge both rulers share. A top drag
    // starts a horizontal guide, a side drag a vertical one.
    if (inside(host.layout().topRuler, x, y)) {
        edge = ov::RulerEdge::Top;
        direction = {1, 0};
        // The anchor lies on the canvas edge next to the ruler, not under the pointer, which is
        // still over the ruler; the press supplies only the position along it.
        anchor = screenToWorld(x, host.layout().canvas.y);
    } else if (inside(host.layout().sideRuler, x, y)) {
        edge = ov::RulerEdge::Left;
        direction = {0, 1};
        anchor = screenToWorld(host.layout().canvas.x + host.layout().canvas.width, y);
    } else {
        return false;
    }
    // When the guide state refuses to begin, the press is reported as not taken, and nothing has
    // been changed here.
    if (!canvasState.rulerGuides.begin(edge, anchor, direction)) return false;
    // The drag is updated once at its anchor, so the repaint below already has a guide to show
    // before the pointer moves.
    canvasState.rulerGuides.update(anchor, host.document.polar, host.document.polarIncrement);
    host.statusText = host.document.polar ? "RULER guide drag / POLAR protractor" : "RULER guide drag";
    host.draw(false);
    return true;
}

ov::Vec2 Canvas::guidePoint(int x, int y) const {
    const ov::Vec2 world = screenToWorld(x, y);
    // Under polar the raw point is kept, since snapping it to the lattice would disturb the angle
    // it sets. Otherwise the point moves to the lattice, or stays as it is when no lattice point
    // is found.
    if (host.document.polar) return world;
    const ov::GridTopologyPoint lattice = ov::resolveGridTopologySnap(host.document, world, std::nullopt);
    return lattice.found ? lattice.point : world;
}

void Canvas::drawGuides() {
    if (!canvasState.rulerGuides.enabled || !host.display || !host.gc) return;
    XSetLineAttributes(host.display, host.gc, static_cast<unsigned>(std::max(1, lr(paintState.metrics.strokeFactor))),
                       LineSolid, CapButt, JoinMiter);
    const Rect c = activeCanvas();
    const ov::Vec2 a = screenToWorld(c.x, c.y);
    const ov::Vec2 b = screenToWorld(c.x + c.width, c.y + c.height);
    ov::Aabb2 box;
    // Corners that aren't finite are left out, so they can't spoil the box the guides are clipped
    // to.
    for (const ov::Vec2 p : {a, b}) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) box.expand(p);
    }
    auto line = [&](ov::Vec2 origin, ov::Vec2 direction, std::uint32_t rgb) {
        // A guide has no ends, so it is cut to the visible box in world units first. Converting
        // far points directly would give pixel positions too large for X to draw.
        const auto seg = ov::clipInfiniteGuide(origin, direction, box);
        if (!seg) return;
        const auto [x0, y0] = worldToScreen(seg->first);
        const auto [x1, y1] = worldToScreen(seg->second);
        XSetForeground(host.display, host.gc, painter.rgbPixel(rgb));
        XDrawLine(host.display, paintState.drawTarget, host.gc, x0, y0, x1, y1);
    };
    for (const ov::RulerGuide& g : canvasState.rulerGuides.guides) line(g.point, g.direction, 0x55A7FF);
    if (canvasState.rulerGuides.dragging) {
        // The guide being dragged is drawn after the placed ones, so it lies on top of them. The
        // protractor is added only while the drag is polar.
        const ov::RulerGuideDrag& d = canvasState.rulerGuides.drag;
        line(d.point, d.direction, 0x75B9FF);
        if (d.polar) {
            const float s = paintState.metrics.scale;
            const auto [cx, cy] = worldToScreen(d.point);
            const int R = lr(42 * s);
            XSetForeground(host.display, host.gc, painter.rgbPixel(0x55A7FF));
            // XDrawArc takes the corner and size of the bounding square and angles in 64ths of a
            // degree, so 360 * 64 is the full circle.
            XDrawArc(host.display, paintState.drawTarget, host.gc, cx - R, cy - R, static_cast<unsigned>(2 * R),
                     static_cast<unsigned>(2 * R), 0, 360 * 64);
            // One mark every 15 degrees, reaching inward from the circle and longer at multiples
            // of 45: 90 gets a long mark, 60 a short one.
            for (int deg = 0; deg < 360; deg += 15) {
                const int len = deg % 45 == 0 ? lr(7 * s) : lr(4 * s);
                const double rad = deg * std::numbers::pi / 180.0;
                const double co = std::cos(rad), si = std::sin(rad);
                // The sine is subtracted because screen y grows downward; at 90 degrees the mark
                // then sits straight above the centre.
                XDrawLine(host.display, paintState.drawTarget, host.gc,
                          cx + static_cast<int>(std::lround((R - len) * co)),
                          cy - static_cast<int>(std::lround((R - len) * si)),
                          cx + static_cast<int>(std::lround(R * co)), cy - static_cast<int>(std::lround(R * si)));
            }
            XSetForeground(host.display, host.gc, painter.rgbPixel(0x75B9FF));
            XDrawLine(host.display, paintState.drawTarget, host.gc, cx, cy,
                      cx + static_cast<int>(std::lround(R * d.direction.x)),
                      cy - static_cast<int>(std::lround(R * d.direction.y)));
            painter.text(cx + R + lr(5 * s), cy, ov::ui_common::protractorText(d.angleDeg), painter.rgbPixel(0x75B9FF),
                         true);
        }
    }
    // The graphics context is shared with the other painting, so the line width goes back to 0
    // before leaving.
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
}

void Canvas::registerWords() {
    registerViewWords();
    auto ruler = [this](const WordCall& call) { return rulerCommand(call); };
    host.words.add({"RULER", {"$RULER"}, true, true, ruler, true});
    host.words.add({"GUIDECLEAR", {}, true, true, ruler});
    host.words.add({"RULERRESET", {}, true, true, ruler});
    host.words.add({"RULERUNIT", {}, false, true, ruler, true});
    auto report = [this](std::string text) {
        host.words.clearCommandLine();
        host.statusText = std::move(text);
        host.draw(false);
    };
    // report is captured by value because the registered words are called long after registerWords
    // has returned and its locals are gone.
    auto gumball = [this, report](const WordCall& call) {
        const std::string& upper = call.upper;
        if (upper != "GUMBALL" && upper != "GUMBALL ON" && upper != "GUMBALL OFF") return false;
        const bool on = upper == "GUMBALL" ? !canvasState.gumballOn : upper == "GUMBALL ON";
        // Switching off in the middle of a drag keeps the move made so far and commits it. It must
        // happen before the report, as ending the drag writes its own status.
        if (!on) endGumballDrag(false);
        canvasState.gumballOn = on;
        report(canvasState.gumballOn ? "GUMBALL ON (integer move)" : "GUMBALL OFF");
        return true;
    };
    host.words.add({"GUMBALL", {}, true, false, gumball, true});
    auto gumballStep = [this, report](const WordCall& call) {
        const std::string& upper = call.upper;
        if (upper == "GUMBALLSTEP") {
            report("GUMBALLSTEP <positive integer mm>");
            return true;
        }
        if (!upper.starts_with("GUMBALLSTEP ")) return false;
        // 12 is the length of the word with its space, so rest holds the argument alone.
        const std::string rest = upper.substr(12);
        char* end = nullptr;
        const double v = rest.empty() ? NAN : std::strtod(rest.c_str(), &end);
        // The whole argument must be one whole number in range. "5 MM" fails because strtod stops
        // at the space, and 2.5 fails because it differs from its floor, but 1E3 passes as 1000.
        // The range test also makes the cast below fit.
        if (rest.empty() || end != rest.c_str() + rest.size() || !std::isfinite(v) || v < 1.0 || v > 1000000.0 ||
            v != std::floor(v)) {
            report("GUMBALLSTEP requires positive integer <= 1000000");
        } else {
            canvasState.gumballStep = static_cast<std::int32_t>(v);
            report("GUMBALL step: " + std::to_string(canvasState.gumballStep) + " mm");
        }
        return true;
    };
    host.words.add({"GUMBALLSTEP", {}, true, false, gumballStep, true});
}

bool Canvas::rulerCommand(const WordCall& call) {
    const std::string& upper = call.upper;
    auto report = [&](std::string text) {
        // Only a typed call has text on the command line to clear; a call from elsewhere leaves
        // alone what the user is typing.
        if (call.typed) host.words.clearCommandLine();
        host.statusText = std::move(text);
        host.draw(false);
    };
    if (upper == "RULER" || upper == "RULER ON" || upper == "RULER OFF" || upper == "$RULER") {
        // The bare words toggle the rulers, while ON and OFF set them whatever their state.
        canvasState.rulerGuides.setEnabled(upper == "RULER" || upper == "$RULER" ? !canvasState.rulerGuides.enabled
                                                                                 : upper == "RULER ON");
        // The rulers take their strips from the layout, so it has to be rebuilt before the repaint
        // in report.
        host.rebuildLayout();
        host.sceneCacheValid = false;
        report(canvasState.rulerGuides.enabled ? "RULER ON (F1) / drag from top or right ruler" : "RULER OFF (F1)");
        return true;
    }
    if (upper == "GUIDECLEAR" || upper == "RULERRESET") {
        // The count is taken before the list is emptied, for the status line.
        const std::size_t n = canvasState.rulerGuides.guides.size();
        canvasState.rulerGuides.guides.clear();
        // A guide still being dragged is dropped as well; its release then finds no drag and
        // places nothing.
        canvasState.rulerGuides.dragging = false;
        report("Cleared " + std::to_string(n) + " construction guide(s)");
        return true;
    }
    if (upper == "RULERUNIT" || upper == "RULERUNIT SWITCH") {
        host.words.clearCommandLine();
        // This goes to inches from every other unit, and from inches to millimetres. Starting at
        // centimetres, two switches end at millimetres, not back at centimetres.
        selectRulerUnit(canvasState.rulerUnit != ov::ui_common::RulerUnit::In ? ov::ui_common::RulerUnit::In
                                                                              : ov::ui_common::RulerUnit::Mm);
        return true;
    }
    if (upper == "RULERUNIT NEXT") {
        host.words.clearCommandLine();
        cycleRulerUnit(1);
        return true;
    }
    // SWITCH and NEXT have been handled above, so what follows the word here must be the name of a
    // unit. An unknown name shows the usage and still counts as handled.
    if (upper.rfind("RULERUNIT ", 0) == 0) {
        if (const auto unit = ov::ui_common::parseRulerUnit(std::string_view(upper).substr(10))) {
            host.words.clearCommandLine();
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
    // drawGumball and beginGumballDrag both ask this method, so handles that aren't shown can't be
    // grabbed either. cx and cy are written only when it returns true.
    if (!canvasState.gumballOn || host.runtime.active != 0) return false;
    if (host.document.selectedEntities.empty() && host.document.selectedBlockInstances.empty()) return false;
    const std::optional<ov::Aabb2> box = ov::logicalSelectionBounds(host.document);
    if (!box || box->empty()) return false;
    // The gumball sits in the middle of the selection's bounds: for x from 0 to 10 and y from 0 to
    // 4 that is the world point (5, 2).
    const auto [x, y] = worldToScreen({(box->minX + box->maxX) * 0.5, (box->minY + box->maxY) * 0.5});
    cx = x;
    cy = y;
    return true;
}

void Canvas::drawGumball() {
    int cx = 0, cy = 0;
    if (!host.display || !host.gc || !gumballCenter(cx, cy)) return;
    const float s = paintState.metrics.scale;
    // beginGumballDrag computes the same factor with the same floor; the two must stay alike, or
    // the drawn arms and the places that can be grabbed drift apart.
    const double k = std::max(0.5, static_cast<double>(s));
    const double t = host.document.workingPlane.rotation;
    const double co = std::cos(t), si = std::sin(t);
    XSetLineAttributes(host.display, host.gc, static_cast<unsigned>(std::max(1, lr(2 * s))), LineSolid, CapRound,
                       JoinRound);
    auto tr = [](double v) { return static_cast<int>(std::trunc(v)); };
    XSetForeground(host.display, host.gc, painter.rgbPixel(0xDA6357));
    // The first arm follows the working plane's x axis. It runs from 11 to 56 scaled pixels,
    // leaving a gap around the centre square.
    XDrawLine(host.display, paintState.drawTarget, host.gc, cx + tr(co * 11 * k), cy + tr(-si * 11 * k),
              cx + tr(co * 56 * k), cy + tr(-si * 56 * k));
    XSetForeground(host.display, host.gc, painter.rgbPixel(0x3A9E77));
    // The second arm is the first turned a quarter counterclockwise: with no rotation it points
    // straight up the screen.
    XDrawLine(host.display, paintState.drawTarget, host.gc, cx + tr(-si * 11 * k), cy - tr(co * 11 * k),
              cx + tr(-si * 56 * k), cy - tr(co * 56 * k));
    const int M = std::max(3, lr(5 * s));
    XSetForeground(host.display, host.gc, paintState.accentPixel);
    XFillRectangle(host.display, paintState.drawTarget, host.gc, cx - M, cy - M, static_cast<unsigned>(2 * M),
                   static_cast<unsigned>(2 * M));
    XSetLineAttributes(host.display, host.gc, 0, LineSolid, CapButt, JoinMiter);
}

bool Canvas::beginGumballDrag(int x, int y) {
    int cx = 0, cy = 0;
    if (!gumballCenter(cx, cy)) return false;
    const double k = std::max(0.5, static_cast<double>(paintState.metrics.scale));
    const double t = host.document.workingPlane.rotation;
    const double dx = x - cx, dy = y - cy;
    int mode = 0;
    // The centre is tested first and moves freely in both directions as mode 3; modes 1 and 2 hold
    // the move to one arm. Its reach of 9 is wider than the drawn square's half size of 5, which
    // makes it easier to hit.
    if (std::fabs(dx) <= 9 * k && std::fabs(dy) <= 9 * k) {
        mode = 3;
    } else {
        // The pointer's offset is measured along the two arms as they appear on screen. With no
        // rotation, dx 30 and dy -2 give a = 30 and b = 2, which is the first arm; dx 3 and dy -40
        // give a = 3 and b = 40, the second.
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
    // The innermost block being edited, or 0 when none is. Component entities are checked against
    // its locks only while there is one.
    const std::uint64_t editing = host.document.blockEditStack.empty() ? 0 : host.document.blockEditStack.back();
    for (const std::uint64_t id : host.document.selectedEntities) {
        const ov::EntityStyle* style = host.document.geometry.styleView(id);
        const ov::LayerRecord* layer = style ? host.document.layers.view(style->layer) : nullptr;
        // A single object that is locked, on a layer that is off, frozen or locked, or without a
        // style or layer record blocks the whole move, so a selection is never moved in part.
        if (!style || !layer || !layer->on || layer->frozen || layer->locked ||
            (style->flags & ov::style_flags::kLocked) != 0 ||
            ((style->flags & ov::style_flags::kComponentOnly) != 0 && editing != 0 &&
             host.document.blocks.prototypeEffectivelyLocked(editing, id))) {
            blocked = true;
            break;
        }
    }
    for (const std::uint64_t id : host.document.selectedBlockInstances) {
        if (blocked) break;
        if (!host.document.blocks.instance(id) || host.document.blocks.instanceEffectivelyLocked(id)) blocked = true;
    }
    if (blocked) {
        host.statusText = "GUMBALL blocked: selection contains locked or hidden objects";
        host.draw(false);
        // No drag starts, yet the press counts as taken because it did land on a handle; otherwise
        // chromeToolsPress would go on to try the rulers.
        return true;
    }
    canvasState.gumballDragging = true;
    canvasState.gumballMode = mode;
    canvasState.gumballStart = screenToWorld(x, y);
    // gumballApplied is the total displacement already put into the document. Each motion is
    // measured against it, and a cancel reverses it.
    canvasState.gumballApplied = {0, 0};
    if (host.display && host.window)
        XGrabPointer(host.display, host.window, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, 0, 0, CurrentTime);
    host.statusText = "GUMBALL move / integer step " + std::to_string(canvasState.gumballStep) + " mm";
    host.draw(false);
    return true;
}

namespace {

// Rounds to the nearest multiple of step, halves away from zero.
double toStep(double v, double step) { return std::round(v / step) * step; }

}  // namespace

namespace {

// Moves the selected entities and block instances in place, without recording anything; the
// journal is written only by endGumballDrag. With skipMissing, objects that no longer exist are
// passed over, which the cancelling calls use.
void translateSelection(ov::Document& document, ov::Vec2 d, bool skipMissing) {
    const ov::Mat3 m = ov::Mat3::translation(d.x, d.y);
    for (const std::uint64_t id : document.selectedEntities)
        if (!skipMissing || document.geometry.exists(id)) document.geometry.transform(id, m);
    // The map is the displacement with unchanged axes, so an instance moves without turning or
    // scaling.
    const ov::AffineFunction2D map{d, {1, 0}, {0, 1}};
    for (const std::uint64_t id : document.selectedBlockInstances)
        if (!skipMissing || document.blocks.instance(id)) document.blocks.transformInstance(id, map, document.geometry);
}

}  // namespace

namespace ov::ui_common {

std::string protractorText(double angleDeg) {
    // Only an exact zero is shown with a decimal. Other angles are rounded to whole degrees: 44.6
    // reads "45 deg".
    if (angleDeg == 0.0) return "0.0 deg";
    return std::to_string(static_cast<long long>(std::lround(angleDeg))) + " deg";
}

// Turns the pointer's displacement into whole steps along the plane's axes and back into world
// coordinates. With theta 0, step 5 and mode 3, (7, 2) gives 5 along and 0 across, so the result
// is (5, 0); in mode 2 the same drag gives (0, 0).
ov::Vec2 gumballTarget(ov::Vec2 w, int mode, double theta, std::int32_t step) {
    if (mode == 0 || !std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(theta)) return {0, 0};
    const double co = std::cos(theta), si = std::sin(theta);
    double along = w.x * co + w.y * si;
    double across = -w.x * si + w.y * co;
    if (mode == 1) across = 0;
    if (mode == 2) along = 0;
    // A step of zero or less counts as 1, so toStep never divides by zero.
    const double s = step <= 0 ? 1.0 : static_cast<double>(std::min<std::int32_t>(step, 1000000));
    along = toStep(along, s);
    across = toStep(across, s);
    // Turns the rounded amounts back by theta, as the selection is moved in world coordinates.
    return {along * co - across * si, along * si + across * co};
}

}  // namespace ov::ui_common

void Canvas::updateGumballDrag(int x, int y) {
    if (!canvasState.gumballDragging) return;
    const ov::Vec2 target =
        ov::ui_common::gumballTarget(screenToWorld(x, y) - canvasState.gumballStart, canvasState.gumballMode,
                                     host.document.workingPlane.rotation, canvasState.gumballStep);
    // The target is measured from the start of the drag, and only its difference from what was
    // applied is moved, so rounding doesn't build up. With step 5, dragging to 7 and then 13 gives
    // targets 5 and 15 and moves of 5 and 10.
    const ov::Vec2 inc = target - canvasState.gumballApplied;
    // While the pointer stays within the same step there is nothing to move, and the repaint is
    // saved too.
    if (inc.x * inc.x + inc.y * inc.y <= 1e-18) return;
    translateSelection(host.document, inc, false);
    canvasState.gumballApplied = target;
    // What snapping remembers refers to the old positions of the moved objects, so it is dropped
    // after every step.
    invalidateSnapState();
    host.interaction.hasLast = false;
    host.sceneCacheValid = false;
    host.statusText = "GUMBALL moved / step " + std::to_string(canvasState.gumballStep) + " mm";
    host.draw(false);
}

void Canvas::endGumballDrag(bool cancel) {
    if (!canvasState.gumballDragging) return;
    // Compares squared lengths, so the limit is a displacement of 1e-9. A drag brought back to its
    // start counts as not moved and isn't committed.
    const bool moved = canvasState.gumballApplied.x * canvasState.gumballApplied.x +
                           canvasState.gumballApplied.y * canvasState.gumballApplied.y >
                       1e-18;
    if (cancel) {
        if (moved) translateSelection(host.document, ov::Vec2{0, 0} - canvasState.gumballApplied, true);
        host.statusText = "GUMBALL cancelled / original positions restored";
    } else {
        std::string error;
        // Emptied first so that the test for the failure text further down can't match a message
        // left from an earlier drag.
        host.statusText.clear();
        if (moved && !host.sessions.commitIfChanged("GUMBALL MOVE", &error))
            host.statusText = "GUMBALL journal failed: " + error;
    }
    canvasState.gumballDragging = false;
    canvasState.gumballMode = 0;
    canvasState.gumballApplied = {0, 0};
    if (host.display) XUngrabPointer(host.display, CurrentTime);
    // The failure message has to outlast the drag, so the success text is written only when it
    // isn't there.
    if (!cancel && host.statusText.rfind("GUMBALL journal failed:", 0) != 0) host.statusText = "GUMBALL move committed";
    invalidateSnapState();
    host.interaction.hasLast = false;
    host.sceneCacheValid = false;
    host.draw(false);
}

// Puts a moved selection back and clears the drag state, leaving the status line and the pointer
// grab as they are, unlike endGumballDrag.
void Canvas::cancelChromeTools() {
    if (canvasState.gumballDragging) {
        // A cancel without its repaint: the caller repaints when it needs to.
        if (canvasState.gumballApplied.x * canvasState.gumballApplied.x +
                canvasState.gumballApplied.y * canvasState.gumballApplied.y >
            1e-18)
            translateSelection(host.document, ov::Vec2{0, 0} - canvasState.gumballApplied, true);
        canvasState.gumballDragging = false;
        canvasState.gumballMode = 0;
        canvasState.gumballApplied = {0, 0};
        host.sceneCacheValid = false;
    }
    // Only the drag is given up; guides already placed stay.
    canvasState.rulerGuides.dragging = false;
}

// ---- Drafting toggles ----

void Canvas::toggleDraft(int toggle) {
    switch (toggle) {
        case 0:
            canvasState.rulerGuides.setEnabled(!canvasState.rulerGuides.enabled);
            host.rebuildLayout();
            host.statusText =
                canvasState.rulerGuides.enabled ? "RULER ON (F1) / click unit dial to convert" : "RULER OFF (F1)";
            break;
        case 1:
            host.interaction.toggleSnapMaster();
            host.statusText = host.document.snapMaster ? "SNAP MASTER ON" : "SNAP MASTER OFF";
            break;
        case 2:
            host.interaction.toggleGridSnap();
            host.statusText = host.document.gridSnap ? "GRID SNAP ON (F9)" : "GRID SNAP OFF (F9)";
            break;
        case 3: {
            // Switched on over a lattice already shown for grid snap, nothing on the canvas changes: the line
            // says so rather than a bare GRID ON.
            const bool shownForSnap = !canvasState.gridVisible && gridShown();
            // The flag flips only after shownForSnap has been worked out, since that asks about
            // the state before the switch.
            canvasState.gridVisible = !canvasState.gridVisible;
            host.sceneCacheValid = false;
            host.statusText = shownForSnap ? "GRID ON \u00B7 already shown for GRID SNAP (F9); stays when it goes off"
                                           : gridStatusText();
            break;
        }
        case 4:
            host.interaction.toggleOrtho();
            host.statusText = host.document.ortho ? "ORTHO ON / POLAR OFF" : "ORTHO OFF";
            break;
        case 5:
            host.interaction.toggleObjectSnap();
            host.statusText = host.document.objectSnap ? "OSNAP ON" : "OSNAP OFF";
            break;
        case 6:
            host.interaction.togglePolar();
            host.statusText = host.document.polar ? "POLAR ON" : "POLAR OFF";
            break;
        case 7:
            host.document.plotStylesEnabled = !host.document.plotStylesEnabled;
            host.sceneCacheValid = false;
            host.statusText = host.document.plotStylesEnabled ? "CTB ON" : "CTB OFF";
            break;
        default: break;
    }
    // An unknown number changes nothing above, so the snap state can stay valid.
    if (toggle >= 0 && toggle <= 7) invalidateSnapState();
    std::string error;
    // A failed commit replaces the toggle's own status text, while the toggle itself stays as
    // switched.
    if (!host.sessions.commitIfChanged("Drafting toggle", &error)) host.statusText = "Revision journal error: " + error;
    host.draw(false);
}

// ---- Pointer routing ----

bool Canvas::chromeToolsPress(int x, int y) { return beginGumballDrag(x, y) || beginRulerDrag(x, y); }

bool Canvas::chromeToolsMotion(int x, int y) {
    if (canvasState.gumballDragging) {
        updateGumballDrag(x, y);
        return true;
    }
    if (canvasState.rulerGuides.dragging) {
        // The guide follows the snapped point, and the same point is kept as the last canvas
        // point, so both agree on where the guide is.
        const ov::Vec2 point = guidePoint(x, y);
        canvasState.rulerGuides.update(point, host.document.polar, host.document.polarIncrement);
        canvasState.lastCanvasPoint = point;
        host.draw(true);
        return true;
    }
    return false;
}

bool Canvas::chromeToolsRelease(int x, int y) {
    if (canvasState.gumballDragging) {
        // The release position is applied before the commit, since the last motion may have been
        // reported at an earlier point.
        updateGumballDrag(x, y);
        endGumballDrag(false);
        return true;
    }
    if (canvasState.rulerGuides.dragging) {
        const ov::Vec2 point = guidePoint(x, y);
        canvasState.rulerGuides.update(point, host.document.polar, host.document.polarIncrement);
        canvasState.lastCanvasPoint = point;
        // Dropped back on a ruler or anywhere off the canvas: no guide.
        if (!inside(activeCanvas(), x, y))
            host.statusText = "Guide drag cancelled";
        else if (canvasState.rulerGuides.commit())
            host.statusText = "Guide placed (" + std::to_string(canvasState.rulerGuides.guides.size()) + ")";
        // The drag ends whether the guide was placed, cancelled or refused by commit; in the last
        // case the status line stays as it was.
        canvasState.rulerGuides.dragging = false;
        host.draw(false);
        return true;
    }
    // No tool drag was running, so the release isn't taken here.
    return false;
}
