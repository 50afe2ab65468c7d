// ARRAY, ARRAYCURVE, JOIN, SPLIT, DIVIDE, TWEENCURVE and BOUNDINGBOX: take objects, a curve or a number,
// then make new geometry in one operation and select it. Counts are bounded before they are truncated, so
// no typed value reaches an integer conversion it does not fit, and no answer asks for more copies than
// memory holds.
#include <cmath>
#include <string>
#include <vector>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "edit_context.h"
#include "object_selection.h"
#include "ops_derive.h"
#include "ops_polyline.h"
#include "ops_split_join.h"
#include "ops_transform.h"
#include "side_data.h"

namespace ov {

namespace {

constexpr double kMaxCount = 10000;
constexpr double kMaxNewObjects = 1000000;
// Copies of long polylines or hatches fill memory long before the object bound does.
constexpr double kMaxNewPoints = 16000000;
constexpr const char* kSelectionLocked = "Selection contains locked/off/frozen objects or layers.";
constexpr const char* kNotFinite = ": the result would leave the range of finite coordinates; nothing was changed.";

CommandReply promptReply(CommandRuntime& rt) {
    rt.setPrompt();
    return replyOk(rt.prompt);
}

CommandReply countRefusal(const CommandRuntime& rt) {
    return rt.fail(rt.activeCommand + ": at most 10000 per count and 1000000 new objects.");
}

// The document's selected entities (without definition components) become the command's; true when any.
bool takeStartEntities(CommandRuntime& rt) {
    takeDocumentSelection(rt);
    rt.selectedInstances.clear();
    return !rt.selectedIds.empty();
}

// The selection step; a refused token leaves the document's selection as it was.
bool takeObjects(CommandRuntime& rt, const std::string& token) {
    const std::vector<std::uint64_t> before = rt.document.selectedEntities;
    if (takeSelection(rt, token) && !rt.selectedIds.empty()) return true;
    rt.selectedIds.clear();
    rt.document.selectedEntities = before;
    return false;
}

// A typed id of a line, polyline or curve outside any block definition.
std::optional<std::uint64_t> curveId(const CommandRuntime& rt, const std::string& token) {
    const auto id = CommandParser::entityId(token);
    if (!id || !reachableEntity(rt.document, *id)) return std::nullopt;
    const GeometryStore& store = rt.document.geometry;
    if (!store.path(*id) && !store.line(*id)) return std::nullopt;
    return id;
}

CommandReply finishSelecting(CommandRuntime& rt, std::vector<std::uint64_t> ids, const std::string& message) {
    Document& doc = rt.document;
    doc.selectedEntities = std::move(ids);
    doc.selectedBlockInstances.clear();
    doc.selectedImported.clear();
    return rt.finish(message, true);
}

// Every copy of every id moved by any vector of the box stays finite. A translation moves each coordinate
// monotonically, so the box's corners decide.
bool translatedCopiesFinite(const GeometryStore& store, std::span<const std::uint64_t> ids, const Aabb2& moves) {
    const Vec2 corners[] = {
        {moves.minX, moves.minY}, {moves.maxX, moves.minY}, {moves.minX, moves.maxY}, {moves.maxX, moves.maxY}};
    for (const Vec2 d : corners) {
        if (!isFinite(d)) return false;
        for (const std::uint64_t id : ids)
            if (store.exists(id) && !store.transformKeepsFinite(id, ops::translationBy(d))) return false;
    }
    return true;
}

// A count answer: none (with the step's own refusal) when it is no number or below the minimum; the cap
// refusal when it or the copies it implies are too many.
// What copying the objects once costs: the objects, and the points they keep (paths, loops, hatch lines).
struct CopyCost {
    double objects = 0;
    double points = 0;
};

CopyCost copyCost(const GeometryStore& store, std::span<const std::uint64_t> ids) {
    CopyCost cost{static_cast<double>(ids.size()), 0};
    for (const std::uint64_t id : ids) {
        cost.points += static_cast<double>(store.pathPointSpan(id).size());
        for (std::uint64_t loop = 0, loops = store.surfaceLoopCount(id); loop < loops; ++loop)
            cost.points += static_cast<double>(store.surfaceLoopSpan(id, loop).size());
        if (const SurfaceAppearance* look = store.surfaceAppearanceView(id))
            cost.points += 2.0 * static_cast<double>(look->hatchSegments.size());
    }
    return cost;
}

// perUnit: what each unit of the count adds; fixed: what the count's first unit costs nothing for.
std::optional<CommandReply> countRefused(const CommandRuntime& rt, std::optional<double> n, double minimum,
                                         const char* refusal, CopyCost perUnit = {}, CopyCost fixed = {}) {
    if (!n || !(*n >= minimum)) return rt.fail(refusal);
    const double units = std::trunc(*n);
    if (*n > kMaxCount || units * perUnit.objects - fixed.objects > kMaxNewObjects) return countRefusal(rt);
    if (units * perUnit.points - fixed.points > kMaxNewPoints)
        return rt.fail(rt.activeCommand + ": at most 16000000 new points.");
    return std::nullopt;
}

// --- ARRAY, ARRAYCURVE ---

void copiesInherit(Document& doc, std::span<const std::uint64_t> copies, std::span<const std::uint64_t> sources) {
    for (std::size_t i = 0; i < copies.size() && i < sources.size(); ++i)
        inheritEntitySideData(doc, copies[i], {sources[i]});
}

CommandReply selectCopiedObjects(CommandRuntime& rt, const std::string& token) {
    if (!takeObjects(rt, token)) return rt.fail("Select objects:");
    // Refused, the objects stay taken: the next answer goes to the following step.
    if (!allEditable(rt.document, rt.selectedIds)) return rt.fail(kSelectionLocked);
    rt.step = 1;
    return promptReply(rt);
}

std::string arrayPrompt(const CommandRuntime& rt) {
    if (rt.selectedIds.empty()) return "Select objects:";
    if (rt.step == 2) return "Columns:";
    if (rt.step == 3) return "Spacing x,y:";
    return "Rows:";
}

CommandReply arrayStep(CommandRuntime& rt, const std::string& token) {
    if (rt.selectedIds.empty()) return selectCopiedObjects(rt, token);
    // Step 0 (objects taken at start) reads the rows like step 1.
    const int step = rt.step == 0 ? 1 : rt.step;
    if (step == 1 || step == 2) {
        const auto n = CommandParser::number(token);
        const CopyCost objects = copyCost(rt.document.geometry, rt.selectedIds);
        // Before the columns are known, each copy of a row is at least one more copy per object.
        const double rows = step == 1 ? 1 : std::trunc(rt.numbers.front());
        const CopyCost perUnit{rows * objects.objects, rows * objects.points};
        if (auto refused = countRefused(rt, n, 1, step == 1 ? "Rows:" : "Columns:", perUnit, objects)) return *refused;
        rt.step = step;
        rt.rememberNumeric(*n);
        rt.numbers.push_back(*n);
        rt.step = step + 1;
        return promptReply(rt);
    }
    const auto spacing = CommandParser::point(token, Vec2{0, 0});
    if (!spacing || !isFinite(*spacing)) return rt.fail("Spacing x,y:");
    const int rows = static_cast<int>(rt.numbers[0]), columns = static_cast<int>(rt.numbers[1]);
    Aabb2 moves;
    moves.expand(Vec2{0, 0});
    moves.expand(Vec2{(columns - 1) * spacing->x, (rows - 1) * spacing->y});
    GeometryStore& store = rt.document.geometry;
    if (!translatedCopiesFinite(store, rt.selectedIds, moves)) return rt.fail(std::string("ARRAY") + kNotFinite);
    std::vector<std::uint64_t> sources;
    std::vector<std::uint64_t> ids = ops::rectangularArray(store, rt.selectedIds, rows, columns, *spacing, &sources);
    copiesInherit(rt.document, ids, sources);
    const std::string message = "ARRAY created " + std::to_string(ids.size()) + " object(s)";
    return finishSelecting(rt, std::move(ids), message);
}

std::string arrayCurvePrompt(const CommandRuntime& rt) {
    if (rt.selectedIds.empty()) return "Select objects:";
    return rt.step == 2 ? "Item count:" : "Select path curve:";
}

CommandReply arrayCurveStep(CommandRuntime& rt, const std::string& token) {
    if (rt.selectedIds.empty()) return selectCopiedObjects(rt, token);
    if (rt.step <= 1) {
        const auto path = curveId(rt, token);
        if (!path) return rt.fail("Select path entity:");
        rt.selectedIds.push_back(*path);
        rt.step = 2;
        return promptReply(rt);
    }
    const std::vector<std::uint64_t> objects(rt.selectedIds.begin(), rt.selectedIds.end() - 1);
    const std::uint64_t path = rt.selectedIds.back();
    const auto n = CommandParser::number(token);
    const CopyCost cost = copyCost(rt.document.geometry, objects);
    if (auto refused = countRefused(rt, n, 2, "Item count >= 2:", cost, cost)) return *refused;
    rt.rememberNumeric(*n);
    GeometryStore& store = rt.document.geometry;
    // Every station lies on a segment of the path, so the path's own points bound the moves.
    const std::vector<Vec2> chain = ops::entityPolyline(store, path);
    Aabb2 moves;
    for (const Vec2 p : chain) moves.expand(p - chain.front());
    if (!translatedCopiesFinite(store, objects, moves)) return rt.fail(std::string("ARRAYCURVE") + kNotFinite);
    std::vector<std::uint64_t> sources;
    std::vector<std::uint64_t> ids = ops::arrayAlongCurve(store, objects, path, static_cast<int>(*n), &sources);
    copiesInherit(rt.document, ids, sources);
    const std::string message = "ARRAYCURVE created " + std::to_string(ids.size()) + " object(s)";
    return finishSelecting(rt, std::move(ids), message);
}

// --- Refusals that no further answer could change ---

// Gives the taken objects back, so that the next answer is a new selection rather than one more retry of
// what cannot succeed (the shell has no cancel). The document's selection becomes the given one.
CommandReply releaseAndFail(CommandRuntime& rt, const std::vector<std::uint64_t>& documentSelection,
                            const std::string& message) {
    rt.selectedIds.clear();
    rt.step = 0;
    rt.document.selectedEntities = documentSelection;
    rt.setPrompt();
    return rt.fail(message);
}

CommandReply releaseAndFail(CommandRuntime& rt, const std::string& message) {
    const std::vector<std::uint64_t> selection = rt.document.selectedEntities;
    return releaseAndFail(rt, selection, message);
}

// --- JOIN, BOUNDINGBOX ---

CommandReply joinTaken(CommandRuntime& rt, const std::vector<std::uint64_t>& documentSelection) {
    if (rt.selectedIds.size() < 2) return releaseAndFail(rt, documentSelection, "JOIN requires at least two objects.");
    if (!allEditable(rt.document, rt.selectedIds)) return releaseAndFail(rt, documentSelection, kSelectionLocked);
    const auto id = ops::joinEntities(rt.document.geometry, rt.selectedIds, 1e-6);
    if (!id) return releaseAndFail(rt, documentSelection, "JOIN requires one unbranched endpoint-connected chain.");
    inheritEntitySideData(rt.document, *id, rt.selectedIds);
    return finishSelecting(rt, {*id}, "JOIN created #" + std::to_string(*id));
}

std::optional<CommandReply> beginJoin(CommandRuntime& rt) {
    takeStartEntities(rt);
    // One object alone never joins: the first answer is a new selection.
    if (rt.selectedIds.size() < 2) rt.selectedIds.clear();
    if (rt.selectedIds.empty()) return std::nullopt;
    const std::vector<std::uint64_t> selection = rt.document.selectedEntities;
    return joinTaken(rt, selection);
}

CommandReply joinStep(CommandRuntime& rt, const std::string& token) {
    const std::vector<std::uint64_t> before = rt.document.selectedEntities;
    if (rt.selectedIds.empty() && !takeObjects(rt, token))
        return rt.fail("Select endpoint-connected objects [CURRENT]:");
    return joinTaken(rt, before);
}

CommandReply boundingBoxTaken(CommandRuntime& rt, const std::vector<std::uint64_t>& documentSelection) {
    Document& doc = rt.document;
    const auto id = ops::boundingBoxEntity(doc.geometry, rt.selectedIds, doc.currentEntityStyle());
    if (!id) return releaseAndFail(rt, documentSelection, "BOUNDINGBOX requires valid geometry.");
    return finishSelecting(rt, {*id}, "BOUNDINGBOX created #" + std::to_string(*id));
}

std::optional<CommandReply> beginBoundingBox(CommandRuntime& rt) {
    if (!takeStartEntities(rt)) return std::nullopt;
    const std::vector<std::uint64_t> selection = rt.document.selectedEntities;
    return boundingBoxTaken(rt, selection);
}

CommandReply boundingBoxStep(CommandRuntime& rt, const std::string& token) {
    const std::vector<std::uint64_t> before = rt.document.selectedEntities;
    if (rt.selectedIds.empty() && !takeObjects(rt, token)) return rt.fail("Select objects [CURRENT]:");
    return boundingBoxTaken(rt, before);
}

std::string selectCurrentPrompt(const CommandRuntime&) { return "Select objects [CURRENT]:"; }

// --- SPLIT, DIVIDE ---

std::string splitPrompt(const CommandRuntime& rt) {
    return rt.selectedIds.empty() ? "Select curve:" : "Specify split point:";
}

CommandReply splitStep(CommandRuntime& rt, const std::string& token) {
    if (rt.selectedIds.empty()) {
        if (!takeObjects(rt, token)) return rt.fail("Select LINE/POLYLINE/CURVE:");
        rt.step = 1;
        return promptReply(rt);
    }
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("Specify split point:");
    const std::uint64_t curve = rt.selectedIds.front();
    if (!rt.document.entityEditable(curve)) return releaseAndFail(rt, "Object or layer is locked/off/frozen.");
    GeometryStore& store = rt.document.geometry;
    std::vector<std::uint64_t> ids = ops::splitEntityAtPoint(store, curve, *p);
    for (const std::uint64_t piece : ids) inheritEntitySideData(rt.document, piece, {curve});
    if (ids.empty()) {
        constexpr const char* kRefused = "SPLIT failed (closed curves are not split in this build).";
        // Only an open curve splits at some other point.
        const auto path = store.path(curve);
        if (store.line(curve) || (path && !path->closed)) return rt.fail(kRefused);
        return releaseAndFail(rt, kRefused);
    }
    const std::string message = "SPLIT created " + std::to_string(ids.size()) + " entities";
    return finishSelecting(rt, std::move(ids), message);
}

std::string dividePrompt(const CommandRuntime& rt) {
    return rt.selectedIds.empty() ? "Select curve:" : "Number of segments:";
}

CommandReply divideStep(CommandRuntime& rt, const std::string& token) {
    if (rt.selectedIds.empty()) {
        if (!takeObjects(rt, token)) return rt.fail("Select curve:");
        rt.step = 1;
        return promptReply(rt);
    }
    const auto n = CommandParser::number(token);
    if (auto refused = countRefused(rt, n, 2, "Number of segments >= 2:")) return *refused;
    rt.rememberNumeric(*n);
    std::vector<std::uint64_t> ids =
        ops::divideEntity(rt.document.geometry, rt.selectedIds.front(), static_cast<int>(*n));
    const std::string message = "DIVIDE created " + std::to_string(ids.size()) + " point(s)";
    return finishSelecting(rt, std::move(ids), message);
}

// --- TWEENCURVE ---

std::optional<CommandReply> beginTakingStartEntities(CommandRuntime& rt) {
    takeStartEntities(rt);
    return std::nullopt;
}

std::string tweenPrompt(const CommandRuntime& rt) {
    return rt.selectedIds.size() < 2 ? "Select two curve ids:" : "Number of tween curves:";
}

CommandReply tweenStep(CommandRuntime& rt, const std::string& token) {
    if (rt.selectedIds.size() < 2) {
        const auto id = curveId(rt, token);
        if (!id) return rt.fail("Select first/second curve id:");
        rt.selectedIds.push_back(*id);
        return promptReply(rt);
    }
    const auto n = CommandParser::number(token);
    if (auto refused = countRefused(rt, n, 1, "Number of tween curves:")) return *refused;
    rt.rememberNumeric(*n);
    Document& doc = rt.document;
    std::vector<std::uint64_t> ids =
        ops::tweenCurves(doc.geometry, rt.selectedIds[0], rt.selectedIds[1], static_cast<int>(*n));
    // Ids taken from the document's selection were not tested as curves: give them back.
    if (ids.empty()) return releaseAndFail(rt, "TWEENCURVE failed.");
    const EntityStyle style = doc.currentEntityStyle();
    for (const std::uint64_t id : ids) doc.geometry.setStyle(id, style);
    const std::string message = "TWEENCURVE created " + std::to_string(ids.size()) + " curve(s)";
    return finishSelecting(rt, std::move(ids), message);
}

}  // namespace

void addArraySplitCommands(CommandHandlerTable& table) {
    table.add("ARRAY", {.begin = beginTakingStartEntities, .step = arrayStep, .prompt = arrayPrompt});
    table.add("ARRAYCURVE", {.begin = beginTakingStartEntities, .step = arrayCurveStep, .prompt = arrayCurvePrompt});
    table.add("JOIN", {.begin = beginJoin, .step = joinStep, .prompt = selectCurrentPrompt});
    table.add("SPLIT", {.step = splitStep, .prompt = splitPrompt});
    table.add("DIVIDE", {.step = divideStep, .prompt = dividePrompt});
    table.add("TWEENCURVE", {.begin = beginTakingStartEntities, .step = tweenStep, .prompt = tweenPrompt});
    table.add("BOUNDINGBOX", {.begin = beginBoundingBox, .step = boundingBoxStep, .prompt = selectCurrentPrompt});
}

}  // namespace ov
