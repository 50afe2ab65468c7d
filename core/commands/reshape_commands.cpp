// OFFSET, TRIM, EXTEND, CHAMFER and FILLET: collect an object or two (typed ids, or canvas picks with their
// pick points), distances and options, then hand the geometry to one operation and keep its result.
//
// Components of block definitions are never taken: these commands do not run inside a block edit, where
// alone such an entity could be edited in its definition's coordinates. A refused blend keeps the options
// and remembered values but drops the picks and distances and asks for the first object again, and OFFSET
// drops a selection it cannot use: a shell without cancel would otherwise be stuck on the same answer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "object_selection.h"
#include "ops_blend.h"
#include "ops_offset.h"
#include "ops_trim_extend.h"
#include "side_data.h"

namespace ov {

namespace {

constexpr const char* kNotBlendId = "Select LINE or single-arc PLINE:";
constexpr const char* kChamferFailed =
    "CHAMFER failed: requires unambiguous valid geometry. ARC operations require picks near the parts to retain; "
    "unsupported inputs remain unchanged.";
constexpr const char* kFilletFailed =
    "FILLET failed: select an unambiguous terminal segment; source geometry unchanged.";

// Builds the prompt from the current state, so callers set step and pendingOption before they call
// this.
CommandReply promptReply(CommandRuntime& rt, bool changed = false) {
    rt.setPrompt();
    return replyOk(rt.prompt, changed);
}

CommandReply finishSelecting(CommandRuntime& rt, std::uint64_t id, const std::string& message) {
    Document& doc = rt.document;
    // The new entity becomes the whole selection: block instances and imported objects are dropped
    // too, so a following command sees just this one id.
    doc.selectedEntities.assign(1, id);
    doc.selectedBlockInstances.clear();
    doc.selectedImported.clear();
    return rt.finish(message, true);
}

// --- Shapes of the store's entities as these commands see them ---

const PathRec* openPath(const GeometryStore& store, std::uint64_t id) {
    // Null stands for a wrong type, a missing path and a closed path alike, so callers test the
    // pointer before they read vertices.
    if (store.typeOf(id) != EntityType::Polyline) return nullptr;
    const PathRec* path = store.pathView(id);
    return path && !path->closed ? path : nullptr;
}

bool isLine(const GeometryStore& store, std::uint64_t id) { return store.typeOf(id) == EntityType::Line; }

// One segment that is really bent: two vertices with a bulge of 0.5 pass, while two with a bulge
// of 0 are a straight segment and count as compound instead.
bool isNativeArc(const GeometryStore& store, std::uint64_t id) {
    const PathRec* path = openPath(store, id);
    return path && path->vertices.size() == 2 && std::fabs(path->vertices[0].bulge) > 1e-12;
}

bool isBlendable(const GeometryStore& store, std::uint64_t id) {
    if (isLine(store, id)) return true;
    const PathRec* path = openPath(store, id);
    return path && path->vertices.size() >= 2;
}

// Decides which blend operations apply. An open path of three or more vertices is compound, and so
// is a two-vertex path without bulge; a single bent segment is left to the arc operations.
bool isCompoundPolyline(const GeometryStore& store, std::uint64_t id) {
    const PathRec* path = openPath(store, id);
    if (!path) return false;
    const std::size_t n = path->vertices.size();
    return n >= 3 || (n == 2 && std::fabs(path->vertices[0].bulge) < 1e-12);
}

// Three vertices are the fewest that give two adjacent segments, and so a corner to blend within
// one path. It does not test for closed paths itself; blendPick has already refused those through
// isBlendable.
bool isLongPath(const GeometryStore& store, std::uint64_t id) {
    if (store.typeOf(id) != EntityType::Polyline) return false;
    const PathRec* path = store.pathView(id);
    return path && path->vertices.size() >= 3;
}

// A typed or picked id of an entity these commands may take.
std::optional<std::uint64_t> objectId(const CommandRuntime& rt, const std::string& token) {
    const auto id = CommandParser::entityId(token);
    if (!id || !reachableEntity(rt.document, *id)) return std::nullopt;
    return id;
}

std::string yesNo(bool v) { return v ? "Yes" : "No"; }

// --- OFFSET ---

std::optional<CommandReply> offsetBegin(CommandRuntime& rt) {
    const Document& doc = rt.document;
    std::vector<std::uint64_t> taken;
    // Selected entities that cannot be reached are passed over, so one usable object among them
    // still counts as a single selection. With none or several, step stays as it is and the
    // command asks for an object.
    for (const std::uint64_t id : doc.selectedEntities)
        if (reachableEntity(doc, id)) taken.push_back(id);
    if (taken.size() == 1) {
        rt.selectedIds = taken;
        rt.step = 1;
    }
    return std::nullopt;
}

std::string offsetPrompt(const CommandRuntime& rt) {
    if (rt.step == 1) return "Specify offset distance:";
    if (rt.step == 2) return "Pick side with mouse:";
    return "Select object to offset:";
}

CommandReply offsetSelect(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    // Copied before takeSelection runs, so that refuse can put the document's selection back. The
    // ids and instances taken so far are dropped as well, and the next answer starts from nothing.
    const std::vector<std::uint64_t> before = doc.selectedEntities;
    const auto refuse = [&](const char* message) {
        rt.selectedIds.clear();
        rt.selectedInstances.clear();
        doc.selectedEntities = before;
        return rt.fail(message);
    };
    if (!takeSelection(rt, token)) return refuse("Select object to offset:");
    if (rt.selectedIds.size() != 1) return refuse("OFFSET requires one object.");
    if (!doc.entityEditable(rt.selectedIds.front())) return refuse("Object or layer is locked/off/frozen.");
    rt.step = 1;
    return promptReply(rt);
}

CommandReply offsetStep(CommandRuntime& rt, const std::string& token) {
    if (rt.step == 0) return offsetSelect(rt, token);
    if (rt.step == 1) {
        const auto d = CommandParser::number(token);
        // The sign is dropped because the side comes from the pick: -2.5 is stored as 2.5. An
        // answer that is no number becomes 0 and fails the same test as a real zero.
        const double magnitude = d ? std::fabs(*d) : 0.0;
        if (!std::isfinite(magnitude) || !(magnitude > 1e-12)) return rt.fail("Specify positive offset distance:");
        rt.numbers.assign(1, magnitude);
        rt.rememberNumeric(magnitude);
        rt.step = 2;
        return promptReply(rt);
    }
    auto p = rt.finitePoint(token);
    // An empty answer takes the cursor's present position, provided there is one and it is finite;
    // a token that is present but unreadable is refused instead.
    if (!p && token.empty())
        if (const std::optional<Vec2> cursor = rt.cursorNow(); cursor && isFinite(*cursor)) p = cursor;
    if (!p) return rt.fail("Pick the side to offset with the mouse:");
    GeometryStore& store = rt.document.geometry;
    const std::uint64_t source = rt.selectedIds.front();
    // The side serves as the sign of the distance: with 2.5 stored, a side of -1 passes -2.5 and
    // is reported as the right side. When the point is too near to decide, step stays at 2, so the
    // user can pick again without retyping the distance.
    const auto side = ops::offsetSideTowardPoint(store, source, *p, 1e-9);
    if (!side) return rt.fail("Move the pointer clearly to one side of the object:");
    const auto made = ops::offsetEntity(store, source, *side * rt.numbers.front());
    if (!made)
        return rt.fail(
            "OFFSET could not produce valid geometry; compound polyline arcs require analytical joins (source "
            "unchanged).");
    inheritEntitySideData(rt.document, *made, {source});
    return finishSelecting(rt, *made,
                           "OFFSET created #" + std::to_string(*made) + (*side > 0 ? " (left side)" : " (right side)"));
}

// --- TRIM, EXTEND ---

bool trimming(const CommandRuntime& rt) { return rt.activeCommand == "TRIM"; }

const char* sidePrompt(const CommandRuntime& rt) {
    return trimming(rt) ? "Pick side to trim [Next]:" : "Pick endpoint to extend [Next]:";
}

std::string trimPrompt(const CommandRuntime& rt) {
    if (rt.step == 0) return "Select finite boundary LINE or native ARC:";
    if (rt.step == 1) return "Select next target LINE or PLINE [Enter/Space to finish]:";
    return sidePrompt(rt);
}

// Reached by Enter, DONE or EXIT. The count may be 0, when no target was changed; each earlier
// target was already updated in its own step, so nothing is left to apply here.
CommandReply finishTargets(CommandRuntime& rt) {
    return rt.finish(rt.activeCommand + " complete: " + std::to_string(rt.targetCount) + " target(s) updated", true);
}

// One target against the boundary at the point; the command stays for the next target.
CommandReply targetStep(CommandRuntime& rt, std::uint64_t target, Vec2 point) {
    Document& doc = rt.document;
    const std::string& c = rt.activeCommand;
    // Checked for each target, since the boundary is kept only as an id across many answers and
    // may have gone in the meantime.
    if (rt.selectedIds.empty() || !doc.geometry.exists(rt.selectedIds.front()))
        return rt.fail(c + ": boundary no longer exists; cancel and restart.");
    const std::uint64_t boundary = rt.selectedIds.front();
    if (target == boundary) return rt.fail(c + ": target cannot be its own boundary.");
    if (!doc.entityEditable(target)) return rt.fail("Target object or layer is locked/off/frozen.");
    // Read before the operation replaces the target, so that piecesInheritSideData can tell the
    // new pieces by their ids. Read afterwards, it would lie past them and they would inherit
    // nothing.
    const std::uint64_t firstNewId = doc.geometry.nextId;
    const bool done = trimming(rt) ? ops::trimEntityAgainstLine(doc.geometry, target, boundary, point)
                                   : ops::extendEntityToLine(doc.geometry, target, boundary, point);
    if (!done)
        return rt.fail(c +
                       " rejected: requires one unambiguous transverse crossing; LINE and single ARC boundaries "
                       "supported; originals unchanged.");
    piecesInheritSideData(doc, target, firstNewId);
    // A successful trim or extend replaces the target by an entity with a new id, so the old id
    // must leave the selection.
    std::erase(doc.selectedEntities, target);
    // Drops a typed target from the second place and keeps the boundary, which serves the next
    // target as well. After a refusal this is not reached, so a target waiting at step 2 can be
    // tried with another point.
    rt.selectedIds.assign(1, boundary);
    ++rt.targetCount;
    rt.step = 1;
    rt.setPrompt();
    return replyOk(c + " updated " + std::to_string(rt.targetCount) + " target(s). " + rt.prompt, true);
}

CommandReply trimStep(CommandRuntime& rt, const std::string& token) {
    const GeometryStore& store = rt.document.geometry;
    const std::string& c = rt.activeCommand;
    // Enter cannot finish before a boundary is chosen. At step 1 it ends the command, and at step
    // 2 it does so too, leaving the pending target untouched.
    if (token.empty()) {
        if (rt.step == 0) return rt.fail("Select a finite boundary LINE or native ARC first:");
        return finishTargets(rt);
    }
    const std::string word = upperAscii(token);
    if (rt.step == 0) {
        const auto id = objectId(rt, token);
        if (!id) return rt.fail("Select finite boundary LINE or native ARC id:");
        // The boundary must be a line or one bent segment, whereas step 1 takes a polyline of
        // whatever length as target and leaves the geometric test to the operation.
        if (!isLine(store, *id) && !isNativeArc(store, *id))
            return rt.fail("Boundary requires finite LINE or native ARC:");
        rt.selectedIds.assign(1, *id);
        rt.step = 1;
        return promptReply(rt);
    }
    if (rt.step == 1) {
        if (word == "DONE" || word == "EXIT") return finishTargets(rt);
        const auto id = objectId(rt, token);
        if (!id || (!isLine(store, *id) && store.typeOf(*id) != EntityType::Polyline))
            return rt.fail("Select target LINE or PLINE [Enter to finish]:");
        if (!rt.selectedIds.empty() && *id == rt.selectedIds.front())
            return rt.fail(c + ": target cannot be its own boundary.");
        if (!rt.document.entityEditable(*id)) return rt.fail("Target object or layer is locked/off/frozen.");
        // A canvas pick names the target and the side at once, so it is applied directly. A typed
        // id has no point, so it waits as selectedIds[1] and step 2 asks for one.
        if (rt.pickPoint) return targetStep(rt, *id, *rt.pickPoint);
        rt.selectedIds.push_back(*id);
        rt.step = 2;
        return promptReply(rt);
    }
    if (word == "NEXT" || word == "SKIP") {
        // Gives up the waiting target without counting it; the boundary in the first place stays.
        rt.selectedIds.truncate(1);
        rt.step = 1;
        return promptReply(rt);
    }
    const auto p = rt.finitePoint(token);
    // targetStep reads the second id, so its presence is tested together with the point.
    if (!p || rt.selectedIds.size() < 2) return rt.fail(sidePrompt(rt));
    return targetStep(rt, rt.selectedIds[1], *p);
}

// --- CHAMFER, FILLET ---

struct PickTexts {
    // The refusals of blendPick that differ between CHAMFER and FILLET; an id that cannot be taken
    // at all gets the shared kNotBlendId.
    const char* notBlendable;
    const char* locked;
    const char* sameObject;
};

constexpr PickTexts kChamferPick = {"CHAMFER supports LINE or open native PLINE only.",
                                    "Chamfer object or layer is locked/off/frozen.",
                                    "CHAMFER requires two objects or two adjacent segments of one open PLINE."};
constexpr PickTexts kFilletPick = {"Select LINE or open native PLINE:", "Fillet object or layer is locked/off/frozen.",
                                   "FILLET requires two objects or two adjacent segments of one open PLINE."};

// One of the two objects of a blend, with the point it was picked at (none when typed).
CommandReply blendPick(CommandRuntime& rt, const std::string& token, const PickTexts& texts) {
    const GeometryStore& store = rt.document.geometry;
    const auto id = objectId(rt, token);
    if (!id) return rt.fail(kNotBlendId);
    if (!isBlendable(store, *id)) return rt.fail(texts.notBlendable);
    if (!rt.document.entityEditable(*id)) return rt.fail(texts.locked);
    // The same id twice means a corner within one polyline, which needs at least two segments. A
    // line or a single arc picked twice is therefore refused here.
    if (!rt.selectedIds.empty() && *id == rt.selectedIds.front() && !isLongPath(store, *id))
        return rt.fail(texts.sameObject);
    // The two lists grow together, so pickPoints[k] is the point of selectedIds[k]. A typed id
    // stores an empty point rather than none, because the run functions index both lists.
    rt.selectedIds.push_back(*id);
    rt.pickPoints.push_back(rt.pickPoint);
    ++rt.step;
    return promptReply(rt);
}

// A blend the operation refused: the picks and distances go, the command asks for the first object again.
CommandReply blendRefused(CommandRuntime& rt, const char* message) {
    rt.selectedIds.clear();
    rt.pickPoints.clear();
    rt.numbers.clear();
    // Set before setPrompt, so that the prompt is the one for the first object. The radius in
    // numericMemory and the Trim and Join settings are not touched and hold for the next try.
    rt.step = 0;
    rt.restartDetailedCommand();
    rt.setPrompt();
    return rt.fail(message);
}

// The trimmed side of each input is a piece of it. The blend between them (or the one polyline a join or
// a corner blend makes) takes what the first input has, else what the second has, as a join does.
void blendInherits(Document& doc, std::uint64_t first, std::uint64_t second, std::uint64_t blend,
                   std::uint64_t firstPiece, std::uint64_t secondPiece) {
    // Each remaining piece takes data from its own source alone, so firstPiece must really come
    // from first. The callers swap the reported ids where an operation returns them in another
    // order.
    inheritEntitySideData(doc, firstPiece, {first});
    inheritEntitySideData(doc, secondPiece, {second});
    inheritEntitySideData(doc, blend, {first, second});
}

std::string chamferPrompt(const CommandRuntime& rt) {
    switch (rt.step) {
        case 0: return "Select first LINE/ARC:";
        case 1: return "Select second LINE/ARC:";
        case 2: return "First chamfer distance:";
        default: return "Second chamfer distance:";
    }
}

CommandReply runChamfer(CommandRuntime& rt) {
    GeometryStore& store = rt.document.geometry;
    // chamferStep gets here only after two picks and two distances, so indices 0 and 1 exist in
    // all three lists.
    const std::uint64_t first = rt.selectedIds[0], second = rt.selectedIds[1];
    const double d1 = rt.numbers[0], d2 = rt.numbers[1];
    const std::optional<Vec2> p1 = rt.pickPoints[0], p2 = rt.pickPoints[1];
    std::uint64_t made = 0;
    ops::ChamferPieces pieces;
    bool done = false;
    // The order of the tests matters: one polyline picked twice is a corner, not two objects, and
    // compound paths must be taken out before the branches meant for single lines and arcs.
    if (first == second) {
        done = ops::chamferPolylineCorner(store, first, d1, d2, p1, p2, &made);
    } else if (isCompoundPolyline(store, first) || isCompoundPolyline(store, second)) {
        done = ops::chamferCompoundPolylines(store, first, second, d1, d2, p1, p2, &made, &pieces);
    } else if (isLine(store, first) && isLine(store, second)) {
        done = ops::chamferLines(store, first, second, d1, d2, &made, &pieces);
    } else if (isLine(store, first)) {
        done = ops::chamferLineAndNativeArc(store, first, second, d1, d2, p1, p2, &made, &pieces);
    } else if (isLine(store, second)) {
        done = ops::chamferLineAndNativeArc(store, second, first, d2, d1, p2, p1, &made, &pieces);
        std::swap(pieces.firstId, pieces.secondId);
    } else {
        done = ops::chamferNativeArcs(store, first, second, d1, d2, p1, p2, &made, &pieces);
    }
    // Success without a new id counts as a refusal, since there would be nothing to select or to
    // pass side data to.
    if (!done || made == 0) return blendRefused(rt, kChamferFailed);
    blendInherits(rt.document, first, second, made, pieces.firstId, pieces.secondId);
    return finishSelecting(rt, made, "CHAMFER complete");
}

CommandReply chamferStep(CommandRuntime& rt, const std::string& token) {
    // Steps 0 and 1 take objects, 2 and 3 distances. The second distance raises step to 4, and
    // that starts the chamfer.
    if (rt.step < 2) return blendPick(rt, token, kChamferPick);
    const auto d = CommandParser::number(token);
    // The negated comparison refuses NaN along with zero, negative and tiny values. A refused
    // distance leaves step alone, so the same one is asked for again.
    if (!d || !std::isfinite(*d) || !(*d > 1e-9))
        return rt.fail(rt.step == 2 ? "Positive first chamfer distance:" : "Positive second chamfer distance:");
    rt.rememberNumeric(*d);
    rt.numbers.push_back(*d);
    ++rt.step;
    if (rt.step <= 3) return promptReply(rt);
    return runChamfer(rt);
}

double filletRadius(const CommandRuntime& rt) {
    // The radius is kept outside the picks, so it outlasts a refused blend; until one has been
    // given, 1 applies.
    const auto it = rt.numericMemory.find("FILLET.radius");
    return it == rt.numericMemory.end() ? 1.0 : it->second;
}

std::string radiusText(double r) {
    char buffer[64];
    // Up to twelve significant digits without trailing zeros, so 2.5 shows as 2.5 and not
    // 2.500000.
    std::snprintf(buffer, sizeof buffer, "%.12g", r);
    return buffer;
}

// With applyJoin this keeps one rule: Join is never on while Trim is off. Join=Yes turns Trim on,
// and a later Trim=No turns Join off again. Turning Trim on or Join off leaves the other setting
// alone, so change the two flags only through these functions.
void applyTrim(CommandRuntime& rt, bool on) {
    rt.filletTrim = on;
    if (!on) rt.filletJoin = false;
}

void applyJoin(CommandRuntime& rt, bool on) {
    rt.filletJoin = on;
    if (on) rt.filletTrim = true;
}

// Used for both ways of giving a radius, RADIUS with a separate answer and R=value, so the two
// accept the same range. Zero is refused.
std::optional<double> positiveRadius(const std::string& text) {
    const auto r = CommandParser::number(text);
    if (!r || !std::isfinite(*r) || !(*r > 0)) return std::nullopt;
    return r;
}

CommandReply runFillet(CommandRuntime& rt) {
    GeometryStore& store = rt.document.geometry;
    const double radius = filletRadius(rt);
    const ops::FilletOptions options{radius, rt.filletTrim, rt.filletJoin};
    const std::uint64_t first = rt.selectedIds[0], second = rt.selectedIds[1];
    const std::optional<Vec2> p1 = rt.pickPoints[0], p2 = rt.pickPoints[1];
    ops::FilletResult result;
    bool done = false;
    bool lineAfterArc = false;
    // The same order as in runChamfer: a corner of one polyline first, then compound paths, and
    // what is left goes to filletLines, which takes lines and single arcs alike.
    if (first == second) {
        done = ops::filletPolylineCorner(store, first, options, p1, p2, &result);
    } else if (isCompoundPolyline(store, first) || isCompoundPolyline(store, second)) {
        done = ops::filletCompoundPolylines(store, first, second, options, p1, p2, &result);
    } else {
        lineAfterArc = !isLine(store, first) && isLine(store, second);
        done = ops::filletLines(store, first, second, options, p1, p2, &result);
    }
    if (!done || result.arcId == 0) return blendRefused(rt, kFilletFailed);
    // A line with an arc reports the line's piece first.
    if (lineAfterArc) std::swap(result.firstId, result.secondId);
    blendInherits(rt.document, first, second, result.arcId, result.firstId, result.secondId);
    return finishSelecting(rt, result.arcId,
                           "FILLET complete | R=" + radiusText(radius) + " | Trim=" + yesNo(rt.filletTrim) +
                               " | Join=" + yesNo(rt.filletJoin));
}

// A pending RADIUS, TRIM or JOIN option takes this answer.
CommandReply filletOptionAnswer(CommandRuntime& rt, const std::string& token) {
    // A wrong answer returns with pendingOption still set, so the same question stands. It is
    // cleared only once a value has been taken, after which the prompt goes back to the object
    // step.
    if (rt.pendingOption == "RADIUS") {
        const auto r = positiveRadius(token);
        if (!r) return rt.fail("Fillet radius must be positive:");
        rt.rememberNumeric(*r);
    } else {
        const auto answer = yesNoOption(token);
        if (!answer) return rt.fail(rt.pendingOption + " [Yes/No]:");
        if (rt.pendingOption == "TRIM") {
            applyTrim(rt, *answer);
        } else {
            applyJoin(rt, *answer);
        }
    }
    rt.pendingOption.clear();
    return promptReply(rt);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

CommandReply filletStep(CommandRuntime& rt, const std::string& token) {
    // Must come first: while an option waits, the token is its value and not an object id or
    // another option word. Options leave step and picks alone, so they can also be given between
    // the two picks.
    if (!rt.pendingOption.empty()) return filletOptionAnswer(rt, token);
    const std::string word = upperAscii(token);
    if (word == "R" || word == "RADIUS") {
        rt.pendingOption = "RADIUS";
        return promptReply(rt);
    }
    if (startsWith(word, "RADIUS=") || startsWith(word, "R=")) {
        // The prefix is matched in upper case, but the value is cut from the token as typed, after
        // the equals sign: R=2.5 gives 2.5.
        const auto r = positiveRadius(token.substr(token.find('=') + 1));
        if (!r) return rt.fail("Fillet radius must be positive:");
        rt.numericMemory["FILLET.radius"] = *r;
        return promptReply(rt);
    }
    for (const char* option : {"TRIM", "JOIN"}) {
        const std::string name = option;
        if (word == name) {
            rt.pendingOption = name;
            return promptReply(rt);
        }
        if (startsWith(word, (name + "=").c_str())) {
            // Skips the name and the equals sign: for TRIM=No that is five characters, leaving No.
            const auto answer = yesNoOption(token.substr(name.size() + 1));
            if (!answer) return rt.fail(name + " [Yes/No]:");
            if (name == "TRIM") {
                applyTrim(rt, *answer);
            } else {
                applyJoin(rt, *answer);
            }
            return promptReply(rt);
        }
    }
    // No option matched, so the token must be an object. The first good pick raises step to 1 and
    // returns its prompt; the second raises it to 2 and the fillet runs at once, since the radius
    // needs no step of its own.
    const CommandReply picked = blendPick(rt, token, kFilletPick);
    if (!picked.ok || rt.step < 2) return picked;
    return runFillet(rt);
}

}  // namespace

void addReshapeCommands(CommandHandlerTable& table) {
    // The handlers are given by position, so their order in the braces matters. OFFSET is the one
    // command here with a begin handler, which lets it use an object selected beforehand.
    table.add("OFFSET", {offsetBegin, offsetStep, offsetPrompt, nullptr, nullptr});
    // TRIM and EXTEND share one step and one prompt function; trimming() tells them apart by the
    // active command's name.
    table.add("TRIM", {nullptr, trimStep, trimPrompt, nullptr, nullptr});
    table.add("EXTEND", {nullptr, trimStep, trimPrompt, nullptr, nullptr});
    table.add("CHAMFER", {nullptr, chamferStep, chamferPrompt, nullptr, nullptr});
    // FILLET's live-value prompts are the command language's own (filletPrompt).
    table.add("FILLET", {nullptr, filletStep, nullptr, nullptr, nullptr});
}

}  // namespace ov
