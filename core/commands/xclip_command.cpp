// XCLIP: clips one external-reference instance to a boundary drawn in world coordinates, stored in the
// instance's own coordinates so that the clip moves with it; or switches, inverts, resets or deletes it.
// The command's target is the one element of selectedInstances; `step` is the state of the dialogue.
#include <cmath>
#include <string>
#include <vector>

#include "block_promotion.h"
#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/document/xref_instance_clips.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/clip_core.h"
#include "name_lists.h"
#include "object_selection.h"

namespace ov {

namespace {

// Limits only polygons entered point by point. The 4096th vertex is still accepted and the next
// one refused, while Close keeps working because it is tested first.
constexpr std::size_t kMaxPolygonVertices = 4096;

// New leads from kOption to kBoundary, which branches to the rectangle, polygon or polyline
// states. A point given instead of a keyword is already the first corner and goes straight to
// kTypedCorner. The enum is unscoped so that its values can be assigned to rt.step and compared
// with it.
enum Step {
    kOption = 0,
    kBoundary = 1,
    kFirstCorner = 2,
    kOppositeCorner = 3,
    kPolygon = 4,
    kTypedCorner = 5,
    kPolyline = 6
};

// Zero means that no target has been taken yet; xclipStep and xclipPrompt both branch on it before
// they look at the step.
std::uint64_t target(const CommandRuntime& rt) {
    return rt.selectedInstances.empty() ? 0 : rt.selectedInstances.front();
}

std::string xclipPrompt(const CommandRuntime& rt) {
    // The step alone cannot tell this case apart, since it is kOption both before and after a
    // target is taken.
    if (target(rt) == 0) return "Select XREF to clip (click or instance ID):";
    switch (rt.step) {
        case kOption: return "Enter clipping option [ON/OFF/Delete/New/Invert] <New>:";
        case kBoundary:
            return "Specify clipping boundary [Select polyline/Polygonal/Rectangular/Invert] <Rectangular>:";
        case kFirstCorner: return "Specify first rectangular corner:";
        case kOppositeCorner:
        case kTypedCorner: return "Specify opposite rectangular corner:";
        case kPolygon: return "Specify next polygon vertex or [Close] <Close>:";
        case kPolyline: return "Select a closed polyline boundary:";
        default: return "XCLIP:";
    }
}

// The step is set first because xclipPrompt builds its text from it.
CommandReply nextPrompt(CommandRuntime& rt, int step) {
    rt.step = step;
    rt.setPrompt();
    return replyOk(rt.prompt);
}

// Maps a world boundary into the target's coordinates and stores it as the target's clip.
CommandReply applyBoundary(CommandRuntime& rt, const std::vector<Vec2>& world, const std::string& kind) {
    Document& doc = rt.document;
    const std::uint64_t id = target(rt);
    // This normalized copy only decides whether the boundary is usable. The points mapped and
    // stored below are the caller's own, in their original order.
    const ClipRegion check = normalizeClipRegion(true, false, world, 1);
    if (check.state != 1 || check.points.size() < 3)
        return rt.fail("XCLIP: boundary requires at least three non-collinear points.");
    const AffineFunction2D m = doc.blocks.worldTransform(id);
    const Vec2 o = m.origin, X = m.xAxis, Y = m.yAxis;
    const double det = X.x * Y.y - Y.x * X.y;
    // A zero determinant means the instance's axes are parallel or of no length, so world points
    // have no unique local position and the division below would fail.
    if (!std::isfinite(det) || std::abs(det) <= 1e-18)
        return rt.fail("XCLIP: failed to transform boundary into XREF coordinates.");
    std::vector<Vec2> local;
    local.reserve(world.size());
    bool finite = true;
    for (const Vec2 p : world) {
        const Vec2 d = p - o;
        // Cramer's rule solves d = u*X + v*Y for the local coordinates (u, v). With origin (10,0),
        // X (2,0) and Y (0,2), det is 4; the world point (14,6) gives d = (4,6) and the local
        // point (2,3).
        local.push_back({(Y.y * d.x - Y.x * d.y) / det, (X.x * d.y - X.y * d.x) / det});
        finite = finite && isFinite(local.back());
    }
    // Finiteness is tested first, so a boundary with even one overflowing point is never passed to
    // the store call.
    if (!finite || !storeXrefInstanceClipLocal(doc, id, true, false, local))
        return rt.fail("XCLIP: failed to transform boundary into XREF coordinates.");
    return rt.finish("XCLIP " + kind + " boundary updated", true);
}

CommandReply invert(CommandRuntime& rt) {
    Document& doc = rt.document;
    const std::uint64_t id = target(rt);
    if (!toggleXrefInstanceClipInverted(doc, id)) return rt.fail("XCLIP has no stored boundary.");
    // The clip is read again after the toggle, so the message reports the state now stored and not
    // the one that was requested.
    const ClipRegion* clip = doc.blocks.instanceClip(id);
    return rt.finish(std::string("XCLIP inverse ") + (clip && clip->inverted ? "ON" : "OFF"), true);
}

// Any two opposite corners will do, in either order: (5,1) and (2,4) give (2,1), (5,1), (5,4),
// (2,4). All four corners are passed on because, under a rotated instance, a world rectangle is
// not parallel to the local axes.
CommandReply rectangle(CommandRuntime& rt, Vec2 a, Vec2 b) {
    const double minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
    const double minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
    const std::vector<Vec2> corners = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
    Aabb2 box;
    for (const Vec2 p : corners) box.expand(p);
    if (box.empty()) return rt.fail("XCLIP: rectangle needs positive width and height.");
    return applyBoundary(rt, corners, "rectangular");
}

// Takes an XREF instance as the target, by pick or typed id.
CommandReply takeTarget(CommandRuntime& rt, std::uint64_t id) {
    // The pick also becomes the document's block selection, replacing what was there, which is why
    // the reply reports a change although no clip has been touched.
    rt.selectedInstances.assign(1, id);
    rt.document.selectedBlockInstances.assign(1, id);
    rt.step = kOption;
    rt.setPrompt();
    return replyOk(rt.prompt, true);
}

// Reached from the boundary prompt and also from optionStep for words it does not know. Keywords
// are tried before the token is read as a point, and an empty answer means Rectangular.
CommandReply boundaryStep(CommandRuntime& rt, const std::string& word, const std::string& token) {
    if (word.empty() || nameIn(word, {"RECTANGULAR", "RECTANGLE", "R"})) return nextPrompt(rt, kFirstCorner);
    if (nameIn(word, {"POLYGONAL", "POLYGON", "P"})) {
        // kPolygon appends to rt.points, so leftovers from an earlier answer would become the
        // first vertices.
        rt.points.clear();
        return nextPrompt(rt, kPolygon);
    }
    if (nameIn(word, {"SELECT POLYLINE", "SELECTPOLYLINE", "SELECT", "S"})) return nextPrompt(rt, kPolyline);
    if (word == "INVERT" || word == "I") return invert(rt);
    if (const auto p = rt.finitePoint(token)) {
        rt.points.assign(1, *p);
        rt.lastPoint = *p;
        return nextPrompt(rt, kTypedCorner);
    }
    return rt.fail("XCLIP: choose New/ON/OFF/Delete/Invert, or Rectangular/Polygonal/Select polyline:");
}

// ON, OFF, DELETE, RESET and INVERT act at once, and an empty answer means New. Anything else
// falls through to boundaryStep, so a first corner or POLYGONAL can be given here without typing
// New.
CommandReply optionStep(CommandRuntime& rt, const std::string& word, const std::string& token) {
    Document& doc = rt.document;
    const std::uint64_t id = target(rt);
    if (word == "OFF" || word == "ON") {
        if (!setXrefInstanceClipEnabled(doc, id, word == "ON")) return rt.fail("XCLIP has no stored boundary.");
        return rt.finish("XCLIP " + word, true);
    }
    if (word == "DELETE" || word == "D") {
        if (!storeXrefInstanceClipLocal(doc, id, false, false, {})) return rt.fail("XCLIP boundary deletion failed.");
        return rt.finish("XCLIP boundary deleted", true);
    }
    if (word == "RESET") {
        // RESET does not remove the clip: it stores a new boundary taken from the extents, through
        // the same path as a drawn one. DELETE is the option that stores an empty boundary.
        const XrefEditClip extents = defaultXrefEditClip(doc, id);
        if (!extents.valid || extents.polygon.size() < 3 || extents.bounds.empty())
            return rt.fail("XCLIP: XREF extents unavailable.");
        return applyBoundary(rt, extents.polygon, "extents");
    }
    if (word == "INVERT" || word == "I") return invert(rt);
    if (word.empty() || word == "NEW" || word == "N") return nextPrompt(rt, kBoundary);
    return boundaryStep(rt, word, token);
}

CommandReply xclipStep(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    const std::uint64_t id = target(rt);
    if (id == 0) {
        const auto typed = CommandParser::entityId(token);
        if (!typed || !doc.blocks.instance(*typed) || !blockInstanceIsExternalReference(doc, *typed))
            return rt.fail("XCLIP: select one XREF block by click or enter its instance ID:");
        return takeTarget(rt, *typed);
    }
    // Checked on every answer, because the instance can be deleted while the dialogue is open and
    // the calls below all work on its id.
    if (!doc.blocks.instance(id)) return rt.fail("XCLIP target no longer exists.");
    // The upper-case copy is used only to match keywords; points and ids are parsed from the token
    // as given.
    const std::string word = upperAscii(token);
    switch (rt.step) {
        case kOption: return optionStep(rt, word, token);
        case kBoundary: return boundaryStep(rt, word, token);
        case kFirstCorner: {
            const auto p = rt.finitePoint(token);
            if (!p) return rt.fail("XCLIP: specify first rectangular corner:");
            rt.points.assign(1, *p);
            rt.lastPoint = *p;
            return nextPrompt(rt, kOppositeCorner);
        }
        case kOppositeCorner:
        case kTypedCorner: {
            const auto p = rt.finitePoint(token);
            // The test for an empty rt.points guards the front() call in the next line.
            if (!p || rt.points.empty()) return rt.fail("XCLIP: specify opposite rectangular corner:");
            return rectangle(rt, rt.points.front(), *p);
        }
        case kPolygon: {
            if (word.empty() || word == "C" || word == "CLOSE") {
                // Closing early leaves the vertices in place, so more can be added and Close tried
                // again. The closing point is not repeated; the last vertex joins the first
                // implicitly.
                if (rt.points.size() < 3) return rt.fail("XCLIP polygon needs at least three vertices.");
                return applyBoundary(rt, std::vector<Vec2>(rt.points.begin(), rt.points.end()), "polygonal");
            }
            const auto p = rt.finitePoint(token);
            if (!p) return rt.fail("XCLIP: specify polygon vertex or [Close]:");
            if (rt.points.size() >= kMaxPolygonVertices) return rt.fail("XCLIP polygon vertex limit reached.");
            rt.points.push_back(*p);
            rt.lastPoint = *p;
            // The state stays kPolygon, so the current prompt still holds and need not be rebuilt.
            return replyOk(rt.prompt);
        }
        case kPolyline: {
            const auto entity = CommandParser::entityId(token);
            if (!entity || !reachableEntity(doc, *entity))
                return rt.fail("XCLIP: select a closed polyline by click or ID:");
            const EntityType kind = doc.geometry.typeOf(*entity);
            const PathRec* path = doc.geometry.pathView(*entity);
            // The path pointer is tested before `closed` is read. Curves are accepted as well as
            // polylines, provided they are closed.
            if ((kind != EntityType::Polyline && kind != EntityType::Curve) || !path || !path->closed)
                return rt.fail("XCLIP: boundary object must be a closed polyline.");
            // The clip receives its own copy of the points, so moving or deleting the polyline
            // later does not change it.
            return applyBoundary(rt, doc.geometry.pathPoints(*entity), "selected polyline");
        }
        default: return rt.fail("XCLIP: invalid state.");
    }
}

// Tries to find the target without asking. Returning nullopt with selectedInstances filled starts
// at the option prompt, and with it empty at the selection prompt.
std::optional<CommandReply> beginXclip(CommandRuntime& rt) {
    Document& doc = rt.document;
    // An open reference edit wins over the selection: its instance becomes the target, and the
    // checks below are skipped.
    if (doc.xrefEditInstance != 0) {
        rt.selectedInstances.assign(1, doc.xrefEditInstance);
        return std::nullopt;
    }
    if (!doc.selectedImported.empty()) {
        std::string reason;
        // Has to come before the tests below, which look only at selectedBlockInstances and know
        // nothing of imported selections.
        if (!promoteSingleSemanticSelectionToNativeBlock(doc, &reason)) return rt.failImmediate("XCLIP: " + reason);
    }
    // More than one instance is refused rather than reduced to the first, because the command
    // works on exactly one target.
    if (doc.selectedBlockInstances.size() > 1) return rt.failImmediate("XCLIP: select one XREF instance.");
    if (doc.selectedBlockInstances.empty() || doc.selectedBlockInstances.front() == 0) return std::nullopt;
    const std::uint64_t id = doc.selectedBlockInstances.front();
    if (!blockInstanceIsExternalReference(doc, id))
        return rt.failImmediate("XCLIP: selected object is not an external-reference block.");
    rt.selectedInstances.assign(1, id);
    return std::nullopt;
}

}  // namespace

void addXclipCommand(CommandHandlerTable& table) {
    table.add("XCLIP", {.begin = beginXclip, .step = xclipStep, .prompt = xclipPrompt});
}

}  // namespace ov
