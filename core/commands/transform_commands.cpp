// MOVE, COPY, STRETCH, ROTATE, SCALE and MIRROR: take objects, a base point, then the transform. They work
// on logical objects (entities, components of the block definition under edit, whole block-instance
// branches) and refuse the whole operation when any taken object is not editable.
#include <algorithm>
#include <string>
#include <vector>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "edit_context.h"
#include "object_selection.h"
#include "ops_transform.h"
#include "side_data.h"

namespace ov {

namespace {

constexpr const char* kNotEditable = "One or more selected objects/layers are locked/off/frozen.";
constexpr const char* kMirrorNotEditable = "Selection contains locked/off/frozen objects or layers.";
constexpr const char* kNotFinite = ": the result would leave the range of finite coordinates; nothing was changed.";
constexpr double kDegree = 3.141592653589793 / 180.0;

bool selectionEmpty(const CommandRuntime& rt) { return rt.selectedIds.empty() && rt.selectedInstances.empty(); }

bool selectionEditable(const CommandRuntime& rt) {
    return allEditable(rt.document, rt.selectedIds) && allBlocksEditable(rt.document, rt.selectedInstances);
}

CommandReply promptReply(CommandRuntime& rt, bool changed = false) {
    rt.setPrompt();
    return replyOk(rt.prompt, changed);
}

AffineFunction2D translationMap(Vec2 d) { return {d, {1, 0}, {0, 1}}; }

std::optional<CommandReply> beginWithDocumentSelection(CommandRuntime& rt) {
    takeDocumentSelection(rt);
    return std::nullopt;
}

CommandReply selectStep(CommandRuntime& rt, const std::string& token, const char* refusal) {
    if (!takeSelection(rt, token)) return rt.fail(refusal);
    rt.step = 1;
    return promptReply(rt);
}

CommandReply basePointStep(CommandRuntime& rt, const std::string& token, const char* refusal) {
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail(refusal);
    rt.points.assign(1, *p);
    rt.lastPoint = *p;
    rt.step = 2;
    return promptReply(rt);
}

// --- Prompts ---

// The prompt of a command that takes objects, a base point, then one last answer.
std::string objectsBaseThen(const CommandRuntime& rt, const char* base, const char* last) {
    if (selectionEmpty(rt)) return "Select objects:";
    return rt.step == 2 ? last : base;
}

std::string movePrompt(const CommandRuntime& rt) {
    return objectsBaseThen(rt, "Specify base point:", "Specify second point:");
}

std::string copyPrompt(const CommandRuntime& rt) {
    return objectsBaseThen(rt, "Specify base point:", "Specify second point or [Exit] <Exit>:");
}

std::string stretchPrompt(const CommandRuntime& rt) {
    if (rt.step == -1) return "Specify first crossing corner:";
    if (rt.step == -2) return "Specify opposite crossing corner:";
    if (selectionEmpty(rt)) return "Select objects [Crossing]:";
    return rt.step == 2 ? "Specify second point:" : "Specify base point [Crossing]:";
}

std::string rotatePrompt(const CommandRuntime& rt) {
    return objectsBaseThen(rt, "Specify base point:", "Specify rotation angle:");
}

std::string scalePrompt(const CommandRuntime& rt) {
    return objectsBaseThen(rt, "Specify base point:", "Specify scale factor:");
}

std::string mirrorPrompt(const CommandRuntime& rt) {
    return objectsBaseThen(rt, "Specify first point of mirror line:", "Specify second point of mirror line:");
}

// --- COPY ---

// One placement: copies of every taken entity and top-level branch, all or none. Copies of components of
// the definition under edit become components of it, placed in its local coordinates.
CommandReply copyPlacement(CommandRuntime& rt, Vec2 d) {
    Document& doc = rt.document;
    const Mat3 world = ops::translationBy(d);
    const Mat3 local = editLocalDelta(doc, world);
    std::vector<std::uint64_t> entities, branches;
    const auto undo = [&](const char* message) {
        for (const std::uint64_t id : entities) eraseLogicalEntity(doc, id);
        for (const std::uint64_t id : branches) doc.blocks.eraseBranch(id, doc.geometry);
        return rt.fail(message);
    };
    for (const std::uint64_t id : rt.selectedIds) {
        const bool component = directEditComponent(doc, id).has_value();
        const std::uint64_t copy = doc.geometry.clone(id, component ? local : world);
        if (copy == 0) return undo("COPY failed to clone selected object; originals preserved.");
        entities.push_back(copy);
        if (component && !attachNewBeditEntity(doc, copy))
            return undo("COPY failed to clone selected object; originals preserved.");
        inheritEntitySideData(doc, copy, {id});
    }
    for (const std::uint64_t instance : rt.selectedInstances) {
        const BlockInstance* source = doc.blocks.instance(instance);
        if (!source || source->parent != 0) return undo("COPY requires top-level editable block instances.");
        const std::uint64_t copy = doc.blocks.cloneBranch(instance, doc.geometry, 0, translationMap(d));
        if (copy == 0) return undo("COPY failed to clone block; originals preserved.");
        branches.push_back(copy);
        copyBranchSideData(doc, instance, copy);
    }
    ++rt.copyCount;
    rt.setPrompt();
    return replyOk("COPY placed " + std::to_string(entities.size() + branches.size()) + " object(s). " + rt.prompt,
                   true);
}

// --- STRETCH ---

Aabb2 boxOf(Vec2 a, Vec2 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}; }

bool inside(const Aabb2& box, Vec2 p) {
    return p.x >= box.minX && p.x <= box.maxX && p.y >= box.minY && p.y <= box.maxY;
}

// The box of the world window's image in the edited definition's local coordinates.
std::optional<Aabb2> localWindow(const Document& doc, const Aabb2& window) {
    const auto toLocal = beditWorldToLocal(doc);
    if (!toLocal) return std::nullopt;
    Aabb2 box;
    for (const Vec2 corner : {Vec2{window.minX, window.minY}, Vec2{window.maxX, window.minY},
                              Vec2{window.maxX, window.maxY}, Vec2{window.minX, window.maxY}})
        box.expand(toLocal->apply(corner));
    if (box.empty()) return std::nullopt;
    return box;
}

// The points stretchVertices can move: line ends, a point, a path's vertices (or its samples when it has
// none); nothing for splines and other kinds.
std::vector<Vec2> definingPoints(const GeometryStore& store, std::uint64_t id) {
    switch (store.typeOf(id)) {
        case EntityType::Line: {
            const auto l = store.line(id);
            return {l->a, l->b};
        }
        case EntityType::Point: return {store.point(id)->position};
        case EntityType::Polyline:
        case EntityType::Curve: {
            const PathRec* p = store.pathView(id);
            if (p->spline) return {};
            if (p->vertices.empty()) return store.pathPoints(id);
            std::vector<Vec2> out;
            for (const PolylineVertex& v : p->vertices) out.push_back(v.point);
            return out;
        }
        default: return {};
    }
}

// Stretches a component of the definition under edit: the points whose world image lies in the window
// move by the local displacement. Under an axis-aligned instance the window's local image is a box and one
// store call does it; otherwise each point location moves on its own, farthest along the displacement
// first, so no moved point lands on one that is still to move.
bool stretchComponent(Document& doc, std::uint64_t id, const Aabb2& window, Vec2 localD) {
    const AffineFunction2D world = doc.blocks.worldTransform(editedInstance(doc));
    const bool axisAligned = (world.xAxis.y == 0 && world.yAxis.x == 0) || (world.xAxis.x == 0 && world.yAxis.y == 0);
    if (axisAligned) {
        const auto box = localWindow(doc, window);
        return box && doc.geometry.stretchVertices(id, *box, localD);
    }
    std::vector<Vec2> moving;
    for (const Vec2 p : definingPoints(doc.geometry, id))
        if (inside(window, world.apply(p)) && std::find(moving.begin(), moving.end(), p) == moving.end())
            moving.push_back(p);
    std::sort(moving.begin(), moving.end(), [&](Vec2 a, Vec2 b) { return dot(a, localD) > dot(b, localD); });
    bool moved = false;
    for (const Vec2 p : moving) moved = doc.geometry.stretchVertices(id, Aabb2{p.x, p.y, p.x, p.y}, localD) || moved;
    return moved;
}

CommandReply stretchInWindow(CommandRuntime& rt, Vec2 d) {
    Document& doc = rt.document;
    const Aabb2 window = *rt.stretchWindow;
    const Mat3 local = editLocalDelta(doc, ops::translationBy(d));
    const Vec2 localD{local.m[0][2], local.m[1][2]};
    std::size_t changed = 0, skipped = 0;
    for (const std::uint64_t id : rt.selectedIds) {
        const bool moved = directEditComponent(doc, id) ? stretchComponent(doc, id, window, localD)
                                                        : doc.geometry.stretchVertices(id, window, d);
        ++(moved ? changed : skipped);
    }
    for (const std::uint64_t instance : rt.selectedInstances)
        ++(doc.blocks.transformInstance(instance, translationMap(d), doc.geometry) ? changed : skipped);
    if (const BlockInstance* edited = doc.blocks.instance(editedInstance(doc)))
        doc.blocks.refreshBounds(edited->definitionId, doc.geometry);
    return rt.finish("STRETCH changed " + std::to_string(changed) + " object(s), skipped " + std::to_string(skipped),
                     true);
}

// What a crossing window takes: editable entities whose bounds meet it (inside a block edit, components
// of the edited definition, tested in its local coordinates) and, outside a block edit, the unlocked
// top-level instances whose insertion point lies in it.
void crossingSelection(const Document& doc, const Aabb2& window, std::vector<std::uint64_t>& ids,
                       std::vector<std::uint64_t>& instances) {
    const bool editing = blockEditOpen(doc);
    const std::optional<Aabb2> box = editing ? localWindow(doc, window) : std::optional<Aabb2>(window);
    if (box)
        for (const std::uint64_t id : doc.geometry.queryAabb(*box)) {
            if (!doc.geometry.exists(id) || !doc.entityEditable(id)) continue;
            if (editing ? directEditComponent(doc, id).has_value() : doc.entitySelectable(id)) ids.push_back(id);
        }
    if (editing) return;
    for (const BlockInstance& i : doc.blocks.instances)
        if (i.parent == 0 && doc.blockInstanceVisible(i.id) && !doc.blocks.instanceEffectivelyLocked(i.id) &&
            inside(window, doc.blocks.worldTransform(i.id).origin))
            instances.push_back(i.id);
}

CommandReply crossingStep(CommandRuntime& rt, const std::string& token) {
    if (rt.step >= 0) {
        rt.stretchWindow.reset();
        rt.selectedIds.clear();
        rt.selectedInstances.clear();
        rt.step = -1;
        return promptReply(rt);
    }
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("Specify crossing selection corner:");
    if (rt.step == -1 || !rt.stretchCorner) {
        rt.stretchCorner = *p;
        rt.step = -2;
        return promptReply(rt);
    }
    const Aabb2 window = boxOf(*rt.stretchCorner, *p);
    std::vector<std::uint64_t> ids, instances;
    crossingSelection(rt.document, window, ids, instances);
    // Refused, the first corner stays: the next point is paired with it again.
    if (ids.empty() && instances.empty()) return rt.fail("STRETCH crossing window contains no editable objects.");
    rt.stretchWindow = window;
    rt.stretchCorner.reset();
    rt.selectedIds = std::move(ids);
    rt.selectedInstances = std::move(instances);
    rt.step = 1;
    return promptReply(rt, true);
}

// --- MOVE, COPY, STRETCH ---

CommandReply moveCopyStretchStep(CommandRuntime& rt, const std::string& token) {
    const std::string& name = rt.activeCommand;
    const std::string word = upperAscii(token);
    if (name == "STRETCH" && (rt.step < 0 || ((rt.step == 0 || rt.step == 1) && (word == "C" || word == "CROSSING"))))
        return crossingStep(rt, token);
    if (selectionEmpty(rt))
        return selectStep(rt, token, "Select objects: CURRENT, ALL, or entity id (STRETCH: Crossing)");
    if (rt.step != 2) return basePointStep(rt, token, "Specify base point:");
    if (name == "COPY" && (word.empty() || word == "EXIT")) {
        if (rt.copyCount == 0) return rt.fail("Specify second point:");
        return rt.finish("COPY completed " + std::to_string(rt.copyCount) + " placement(s)", false);
    }
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("Specify second point:");
    if (!selectionEditable(rt)) return rt.fail(kNotEditable);
    const Vec2 d = *p - rt.points.front();
    if (name == "COPY") return copyPlacement(rt, d);
    if (name == "STRETCH" && rt.stretchWindow) return stretchInWindow(rt, d);
    if (!applyLogicalTransform(rt.document, rt.selectedIds, rt.selectedInstances, ops::translationBy(d)))
        return rt.fail(name + kNotFinite);
    if (name == "STRETCH") return rt.finish("STRETCH whole-selection move (use Crossing for vertex stretch)", true);
    return rt.finish("MOVE complete", true);
}

// --- ROTATE, SCALE ---

CommandReply rotateScaleStep(CommandRuntime& rt, const std::string& token) {
    if (selectionEmpty(rt)) return selectStep(rt, token, "Select objects:");
    if (rt.step != 2) return basePointStep(rt, token, "Specify base point:");
    const bool rotate = rt.activeCommand == "ROTATE";
    const auto value = CommandRuntime::finiteNumber(token);
    if (rotate && !value) return rt.fail("Specify rotation angle:");
    if (!rotate && !(value && *value > 0)) return rt.fail("Specify scale factor:");
    rt.rememberNumeric(*value);
    if (!selectionEditable(rt)) return rt.fail(kNotEditable);
    const Vec2 c = rt.points.front();
    const Mat3 m = rotate ? ops::rotationAbout(c, *value * kDegree) : ops::scalingAbout(c, *value);
    if (!applyLogicalTransform(rt.document, rt.selectedIds, rt.selectedInstances, m))
        return rt.fail(rt.activeCommand + kNotFinite);
    return rt.finish(rotate ? "ROTATE complete" : "SCALE complete", true);
}

// --- MIRROR ---

// Reflection in the line through a and b; the point reflection through a when the two coincide.
Mat3 mirrorMatrix(Vec2 a, Vec2 b) {
    if (const auto m = ops::reflectionIn(a, b)) return *m;
    Mat3 r;
    r.m[0] = {-1, 0, 2 * a.x};
    r.m[1] = {0, -1, 2 * a.y};
    return r;
}

CommandReply mirrorStep(CommandRuntime& rt, const std::string& token) {
    if (selectionEmpty(rt)) {
        if (!takeSelection(rt, token)) return rt.fail("Select objects:");
        // The objects stay taken: the next token is read as the first point of the mirror line.
        if (!selectionEditable(rt)) return rt.fail(kMirrorNotEditable);
        rt.step = 1;
        return promptReply(rt);
    }
    if (rt.step != 2) return basePointStep(rt, token, "Specify first point of mirror line:");
    const auto q = rt.finitePoint(token);
    if (!q) return rt.fail("Specify second point of mirror line:");
    const Vec2 d = *q - rt.points.front();
    if (dot(d, d) <= 1e-18) return rt.fail("Mirror line requires two distinct points:");
    if (!selectionEditable(rt)) return rt.fail(kMirrorNotEditable);
    Document& doc = rt.document;
    if (!applyLogicalTransform(doc, rt.selectedIds, rt.selectedInstances, mirrorMatrix(rt.points.front(), *q)))
        return rt.fail(std::string("MIRROR") + kNotFinite);
    doc.selectedEntities = rt.selectedIds;
    doc.selectedBlockInstances = rt.selectedInstances;
    return rt.finish("MIRROR complete", true);
}

}  // namespace

void addTransformCommands(CommandHandlerTable& table) {
    table.add("MOVE", {.begin = beginWithDocumentSelection, .step = moveCopyStretchStep, .prompt = movePrompt});
    table.add("COPY", {.begin = beginWithDocumentSelection, .step = moveCopyStretchStep, .prompt = copyPrompt});
    table.add("STRETCH", {.begin = beginWithDocumentSelection, .step = moveCopyStretchStep, .prompt = stretchPrompt});
    table.add("ROTATE", {.begin = beginWithDocumentSelection, .step = rotateScaleStep, .prompt = rotatePrompt});
    table.add("SCALE", {.begin = beginWithDocumentSelection, .step = rotateScaleStep, .prompt = scalePrompt});
    table.add("MIRROR", {.begin = beginWithDocumentSelection, .step = mirrorStep, .prompt = mirrorPrompt});
}

}  // namespace ov
