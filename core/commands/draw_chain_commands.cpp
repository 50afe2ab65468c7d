// LINE, POLYLINE and CURVE: chains of clicked or typed points. LINE adds each segment as it is accepted;
// POLYLINE and CURVE add one entity when they end. Inside a block edit LINE and POLYLINE draw components of
// the edited definition in its local coordinates.
#include "draw_chain_commands.h"

#include <exception>
#include <string>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "edit_context.h"
#include "ops_split_join.h"
#include "polar_route.h"

namespace ov {

namespace {

// The limit is inclusive, so points exactly 1e-9 apart count as the same point.
bool near(Vec2 a, Vec2 b) { return length(a - b) <= 1e-9; }

// The other selection lists are emptied as well. continueSelectedLineTo needs exactly one selected
// entity and no block instance, so a line just drawn meets that condition at once.
void selectOnly(Document& doc, std::uint64_t id) {
    doc.selectedEntities.assign(1, id);
    doc.selectedBlockInstances.clear();
    doc.selectedImported.clear();
}

// The style of a new entity: the current one, marked as a definition component inside a block edit.
EntityStyle newEntityStyle(const Document& doc) {
    EntityStyle style = doc.currentEntityStyle();
    if (blockEditOpen(doc)) style.flags |= style_flags::kComponentOnly;
    return style;
}

// --- LINE ---

std::string linePrompt(const CommandRuntime& rt) {
    // The counts match lineStep: three points mean two segments, the fewest that Close accepts.
    if (rt.points.empty()) return "Specify first point:";
    if (rt.points.size() < 3) return "Specify next point [Undo] <Enter/Space to finish>:";
    return "Specify next point [Undo/Close] <Enter/Space to finish>:";
}

CommandReply lineStep(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    const std::string word = upperAscii(token);
    if (word.empty()) return rt.finish("LINE finished", true);
    if (word == "U" || word == "UNDO") return rt.undoDrawingStep(false);
    const bool closing = word == "C" || word == "CLOSE";
    Vec2 p;
    if (closing) {
        // With only two points, Close would draw the single segment back over itself.
        if (rt.points.size() < 3) return rt.fail("LINE Close requires two existing segments.");
        p = rt.points.front();
    } else {
        const auto q = rt.finitePoint(token);
        if (!q)
            return rt.fail("Invalid point or option. Use x,y, @x,y, @distance<angle, direct distance, Undo or Close.");
        p = *q;
    }
    if (rt.points.empty()) {
        rt.points.push_back(p);
        // One snap entry is stored per point, empty or not, so that the two lists share their
        // indices and Close can take the first point's snap from the front.
        rt.pointGridSnaps.push_back(rt.clickGridSnap);
        rt.lastGridSnap = rt.clickGridSnap;
        rt.lastPoint = p;
        rt.setPrompt();
        return replyOk(rt.prompt, true);
    }
    // This also refuses Close when the last point already lies on the first.
    if (near(p, rt.points.back())) return rt.fail("LINE requires two distinct points.");
    const auto toLocal = beditWorldToLocal(doc);
    if (!toLocal) return rt.fail("BLOCKEDIT: invalid instance transform.");
    const std::uint64_t id =
        doc.geometry.addLine(toLocal->apply(rt.points.back()), toLocal->apply(p), newEntityStyle(doc));
    // A line that no definition took is erased again. Its id has not yet gone into createdIds, so
    // nothing in the chain refers to it.
    if (!attachNewBeditEntity(doc, id)) {
        doc.geometry.erase(id);
        return rt.fail("BLOCKEDIT: failed to attach LINE to block definition.");
    }
    // Close ends on the first point and therefore takes that point's snap, not that of the latest
    // click. It is a copy, because the list it comes from grows below.
    const std::optional<GridTopologyPoint> grid = closing ? rt.pointGridSnaps.front() : rt.clickGridSnap;
    rt.createdIds.push_back(id);
    rt.points.push_back(p);
    rt.pointGridSnaps.push_back(grid);
    rt.lastGridSnap = grid;
    selectOnly(doc, id);
    doc.lineContinuationPoint = p;
    rt.lastPoint = p;
    if (closing) return rt.finish("LINE closed #" + std::to_string(id), true);
    rt.setPrompt();
    return replyOk("LINE created #" + std::to_string(id) + "; " + rt.prompt, true);
}

// --- POLYLINE ---

std::string polylinePrompt(const CommandRuntime& rt) {
    // A pending width is tested first because polylineStep then reads the next token as a width,
    // whatever the arc state.
    if (rt.polylineWidthPending) return "Specify non-negative polyline width:";
    if (rt.points.empty()) return "Specify first point [Width]:";
    if (rt.polylineArcMode && rt.arcThroughSet) return "Arc endpoint [Undo/Line]:";
    if (rt.polylineArcMode) return "Arc through point [Close/Undo/Line/Width] <Enter to finish>:";
    return "Specify next point [Close/Undo/Arc/Width] <Enter to finish>:";
}

// Works on a copy of the vertices, so a refusal at any stage leaves the draft as it was and
// drawing can go on.
CommandReply polylineEnd(CommandRuntime& rt, bool close) {
    Document& doc = rt.document;
    if (rt.arcThroughSet) return rt.fail("Arc requires an endpoint, or Undo/Line/Esc.");
    std::vector<PolylineVertex> vertices = rt.polylineVertices;
    if (vertices.size() < 2 || (close && vertices.size() < 3))
        return rt.fail("Polyline requires two vertices; Close requires three.");
    if (close) {
        // If A, B, C, D are clicked and then A again, five vertices become four, and D keeps the
        // bulge of its segment to A. The count is tested again because A, B, A passes the first
        // test but leaves only two.
        if (near(vertices.back().point, vertices.front().point)) vertices.pop_back();
        if (vertices.size() < 3) return rt.fail("Close requires three distinct vertices.");
        // The closing segment is as wide as the others. It is straight unless the last vertex, dropped as a
        // repeat of the first, was reached by an arc: that arc then closes the outline.
        vertices.back().startWidth = rt.polylineWidth;
        vertices.back().endWidth = rt.polylineWidth;
    }
    // Taken before the vertices are converted, since the continuation point is kept in world
    // coordinates.
    const Vec2 anchor = close ? vertices.front().point : vertices.back().point;
    const auto toLocal = beditWorldToLocal(doc);
    if (!toLocal) return rt.fail("BLOCKEDIT: invalid instance transform.");
    // When the vertex transform refuses, a polyline of straight segments without width can still
    // be mapped point by point. The loop below maps from world coordinates, so the refused call
    // must leave the points unchanged.
    if (blockEditOpen(doc) && !transformPolylineVertices(vertices, *toLocal)) {
        // A bulge describes a circular arc, which unequal scaling would turn into an ellipse, and
        // a width would then depend on direction. Neither fits in a vertex, so one such vertex
        // refuses the whole polyline.
        for (const PolylineVertex& v : vertices)
            if (std::fabs(v.bulge) > 1e-12 || v.startWidth > 0 || v.endWidth > 0)
                return rt.fail("BLOCKEDIT: Arc/Width requires a uniform-scale instance; draft kept active.");
        for (PolylineVertex& v : vertices) v.point = toLocal->apply(v.point);
    }
    const std::uint64_t id = doc.geometry.addPolyline(vertices, close, newEntityStyle(doc));
    if (!attachNewBeditEntity(doc, id)) {
        doc.geometry.erase(id);
        return rt.fail("BLOCKEDIT: failed to attach PLINE to block definition.");
    }
    selectOnly(doc, id);
    doc.lineContinuationPoint = anchor;
    return rt.finish("POLYLINE created #" + std::to_string(id), true);
}

// In arc mode points come in pairs: the first is held aside as the through point, and the second
// ends the arc. Only the second becomes a vertex.
CommandReply polylinePoint(CommandRuntime& rt, Vec2 p) {
    if (!rt.points.empty() && near(p, rt.points.back())) return rt.fail("Polyline segment must have non-zero length.");
    if (rt.polylineArcMode && !rt.arcThroughSet && !rt.points.empty()) {
        rt.arcThroughPoint = p;
        rt.arcThroughSet = true;
        rt.setPrompt();
        return replyOk(rt.prompt, true);
    }
    double bulge = 0.0;
    if (rt.arcThroughSet) {
        // On failure the through point stays set, so another endpoint can be tried.
        const auto b = polylineBulge(rt.points.back(), rt.arcThroughPoint, p);
        if (!b) return rt.fail("Arc requires three non-collinear points.");
        bulge = *b;
    }
    // A vertex describes the segment that leaves it, so the new point completes the vertex before
    // it. With width 2, clicking A then B gives A the widths 2 and 2, while B stays at 0 until a
    // further point or Close.
    if (!rt.polylineVertices.empty()) {
        PolylineVertex& last = rt.polylineVertices.mutableBack();
        last.bulge = bulge;
        last.startWidth = rt.polylineWidth;
        last.endWidth = rt.polylineWidth;
    }
    rt.polylineVertices.push_back({p, 0.0, 0.0, 0.0});
    rt.points.push_back(p);
    rt.lastPoint = p;
    // Arc mode itself stays on, so the next point is the through point of another arc.
    rt.arcThroughSet = false;
    rt.setPrompt();
    return replyOk(rt.prompt, true);
}

// The order of the tests matters. Undo works even while a width is awaited; any other token,
// option letters and Enter included, is then read as the width.
CommandReply polylineStep(CommandRuntime& rt, const std::string& token) {
    const std::string word = upperAscii(token);
    if (word == "U" || word == "UNDO") return rt.undoDrawingStep(false);
    if (rt.polylineWidthPending) {
        const auto w = CommandRuntime::finiteNumber(token);
        if (!w || *w < 0) return rt.fail("Specify non-negative polyline width:");
        rt.polylineWidth = *w;
        // The new width applies to segments completed from now on; earlier vertices keep theirs.
        rt.polylineWidthPending = false;
        rt.setPrompt();
        return replyOk(rt.prompt);
    }
    if (word == "W" || word == "WIDTH") {
        rt.polylineWidthPending = true;
        rt.setPrompt();
        return replyOk(rt.prompt);
    }
    if (word == "L" || word == "LINE") {
        rt.polylineArcMode = false;
        // A through point still waiting for its endpoint is dropped.
        rt.arcThroughSet = false;
        rt.setPrompt();
        return replyOk(rt.prompt, true);
    }
    if (word == "A" || word == "ARC") {
        if (rt.points.empty()) return rt.fail("Specify first point before Arc.");
        rt.polylineArcMode = true;
        rt.arcThroughSet = false;
        rt.setPrompt();
        return replyOk(rt.prompt, true);
    }
    // Enter ends the polyline open; Close ends it closed.
    if (word == "C" || word == "CLOSE" || word.empty()) return polylineEnd(rt, !word.empty());
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("Invalid polyline point or option.");
    return polylinePoint(rt, *p);
}

// --- CURVE ---

std::string curvePrompt(const CommandRuntime& rt) {
    return rt.points.empty() ? "Specify first point:" : "Specify next point or [Close] <Enter to finish>:";
}

// Routing along the polar grid applies between two polar lattice points while polar grid and grid snap
// are on.
bool polarRouting(const CommandRuntime& rt, const std::optional<GridTopologyPoint>& target) {
    const Document& doc = rt.document;
    return doc.polar && doc.gridSnap && target && isPolarLatticePoint(*target) && rt.lastGridSnap &&
           isPolarLatticePoint(*rt.lastGridSnap) && !rt.points.empty();
}

// Reads rt.lastGridSnap without a test, so polarRouting must have returned true first.
void appendRoute(const CommandRuntime& rt, std::vector<Vec2>& points, const GridTopologyPoint& to) {
    const Document& doc = rt.document;
    appendPolarGridRoute(points, *rt.lastGridSnap, to, doc.workingPlane.origin, doc.workingPlane.rotation,
                         doc.polarIncrement);
}

// The points are stored as given, with no conversion to block coordinates and no component flag.
CommandReply curveAdd(CommandRuntime& rt, std::vector<Vec2> points, bool close) {
    Document& doc = rt.document;
    const std::uint64_t id = doc.geometry.addPath(points, close, EntityType::Curve, doc.currentEntityStyle());
    selectOnly(doc, id);
    return rt.finish(std::string(close ? "CURVE closed #" : "CURVE created #") + std::to_string(id), true);
}

CommandReply curveStep(CommandRuntime& rt, const std::string& token) {
    const std::string word = upperAscii(token);
    // Fewer than two points make no curve, so Enter then cancels the command.
    if (word.empty()) return rt.points.size() >= 2 ? curveAdd(rt, rt.points, false) : rt.cancel();
    if (word == "C" && rt.points.size() >= 3) {
        std::vector<Vec2> points = rt.points;
        // When both ends are polar lattice points, the way back to the anchor follows the grid
        // like any other segment.
        if (polarRouting(rt, rt.chainGridAnchor)) appendRoute(rt, points, *rt.chainGridAnchor);
        // The closing segment is implied: a repeated first point would only add a zero-length one.
        if (near(points.back(), points.front())) points.pop_back();
        return curveAdd(rt, std::move(points), true);
    }
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("Invalid point. Use x,y, @x,y, @distance<angle, or direct distance.");
    const std::optional<GridTopologyPoint>& snap = rt.clickGridSnap;
    if (polarRouting(rt, snap)) {
        std::vector<Vec2> route;
        // The route is seeded with the last point, which rt.points already holds; the copy loop
        // therefore starts at 1.
        route.push_back(rt.points.back());
        appendRoute(rt, route, *snap);
        for (std::size_t i = 1; i < route.size(); ++i) rt.points.push_back(route[i]);
    } else {
        rt.points.push_back(*p);
    }
    // Updated only after routing, which needs the previous snap as its start. A point off the
    // polar lattice clears it, so the next segment is straight.
    if (snap && isPolarLatticePoint(*snap)) {
        rt.lastGridSnap = snap;
        if (!rt.chainGridAnchor) rt.chainGridAnchor = snap;
    } else {
        rt.lastGridSnap.reset();
        if (rt.points.size() <= 1) rt.chainGridAnchor.reset();
    }
    rt.lastPoint = *p;
    rt.setPrompt();
    return replyOk(rt.prompt, true);
}

}  // namespace

CommandReply continueSelectedLineTo(CommandRuntime& rt, Vec2 target) {
    Document& doc = rt.document;
    if (rt.active) return rt.fail("Quick line continuation requires idle command state.");
    if (doc.selectedEntities.size() != 1 || !doc.selectedBlockInstances.empty())
        return rt.fail("Select one LINE before quick continuation.");
    const std::uint64_t source = doc.selectedEntities.front();
    // A line of a block definition is edited through its definition: a continuation in its style would be
    // an entity marked as a component that no definition holds.
    if (!doc.entityEditable(source) || (doc.geometry.styleOf(source).flags & style_flags::kComponentOnly))
        return rt.fail("Selected LINE is not editable.");
    const auto anchor = ops::lineContinuationAnchor(doc.geometry, source, target);
    if (!anchor) return rt.fail("Selected object is not a LINE.");
    if (!isFinite(target)) return rt.fail("Invalid mouse coordinate.");
    const Vec2 d = target - *anchor;
    // The squared length is compared, so 1e-18 stands for a distance of 1e-9, the same limit as in
    // near.
    if (dot(d, d) <= 1e-18) return rt.fail("Continuation point is too close to the LINE endpoint.");
    std::uint64_t id = 0;
    // An exception from the store becomes a failed reply, before the selection or the continuation
    // point has changed.
    try {
        id = doc.geometry.addLine(*anchor, target, doc.geometry.styleOf(source));
    } catch (const std::exception& e) {
        return rt.fail(std::string("LINE continuation failed: ") + e.what());
    }
    // The new line becomes the selected one, so a further call continues from it.
    selectOnly(doc, id);
    doc.lineContinuationPoint = target;
    return replyOk("LINE continued #" + std::to_string(id) + " from #" + std::to_string(source), true);
}

void addChainDrawingCommands(CommandHandlerTable& table) {
    table.add("LINE", {.step = lineStep, .prompt = linePrompt});
    table.add("POLYLINE", {.step = polylineStep, .prompt = polylinePrompt});
    table.add("CURVE", {.step = curveStep, .prompt = curvePrompt});
}

}  // namespace ov
