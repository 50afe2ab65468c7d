// PLANARSRF, EDGESRF, HATCHGENERATEBOUNDARY, SURFPATTERN, SURFPBR, CLIPPINGPLANE and BOOLEAN1..3: surfaces
// made from curves and back, their image-pattern and material appearance, and the document's clipping
// plane. SURFPATTERN and SURFPBR store the appearance after every accepted value, so a cancel keeps what was
// already given; they refuse a surface the user may not edit.
#include <cmath>
#include <string>
#include <vector>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/color_hex.h"
#include "object_selection.h"
#include "ops_surface.h"

namespace ov {

namespace {

// Both EDGESRF paths pass this same value to ops::edgeSurface, so curves selected before the
// command and curves named in an answer are judged alike.
constexpr double kEdgeTolerance = 1e-6;

// The prompt functions below read rt.step and rt.selectedIds, so a step must set both before it
// calls this; otherwise the reply repeats the question just answered.
CommandReply promptReply(CommandRuntime& rt, bool changed) {
    rt.setPrompt();
    return replyOk(rt.prompt, changed);
}

// The selection step; a refused answer drops what it selected (a pending curve included), so the next
// answer selects anew and the document's selection stays as it was.
bool takeObjects(CommandRuntime& rt, const std::string& token) {
    // A selection that succeeds but leaves selectedIds empty counts as refused. After a true
    // result, callers may therefore read selectedIds.front() without a test of their own.
    if (takeSelection(rt, token) && !rt.selectedIds.empty()) return true;
    rt.selectedIds.clear();
    return false;
}

// `before` has to be a copy taken ahead of takeObjects. A reference to the document's selection
// would name the very vector being restored, and the old selection would be lost.
CommandReply refuseKeepingSelection(CommandRuntime& rt, const std::vector<std::uint64_t>& before,
                                    const std::string& message) {
    rt.selectedIds.clear();
    rt.document.selectedEntities = before;
    return rt.fail(message);
}

// Common end of PLANARSRF and EDGESRF. The new surface gets the document's current style and
// replaces the whole selection, so the source curves are no longer selected afterwards.
CommandReply surfaceMade(CommandRuntime& rt, std::uint64_t surface, const std::string& command) {
    Document& doc = rt.document;
    doc.geometry.setStyle(surface, doc.currentEntityStyle());
    doc.selectedEntities.assign(1, surface);
    return rt.finish(command + " created Surface #" + std::to_string(surface), true);
}

// --- PLANARSRF, EDGESRF ---

std::optional<CommandReply> beginPlanar(CommandRuntime& rt) {
    // With nothing selected, nullopt leaves the command waiting for planarStep. With a selection,
    // the command is settled here, either with a surface or with an immediate failure, and no
    // question is asked.
    if (rt.document.selectedEntities.empty()) return std::nullopt;
    rt.selectedIds = rt.document.selectedEntities;
    const std::vector<std::uint64_t> ids = rt.selectedIds;
    if (const auto s = ops::planarSurface(rt.document.geometry, ids)) return surfaceMade(rt, *s, "PLANARSRF");
    return rt.failImmediate("PLANARSRF requires one or more closed POLYLINE/CURVE loops.");
}

// Any refusal, whether of the answer or of the curves it named, goes through
// refuseKeepingSelection. The user can then try other curves without losing the earlier document
// selection.
CommandReply planarStep(CommandRuntime& rt, const std::string& token) {
    const std::vector<std::uint64_t> before = rt.document.selectedEntities;
    if (!takeObjects(rt, token))
        return refuseKeepingSelection(rt, before, "Select closed curves (CURRENT recommended):");
    const std::vector<std::uint64_t> ids = rt.selectedIds;
    if (const auto s = ops::planarSurface(rt.document.geometry, ids)) return surfaceMade(rt, *s, "PLANARSRF");
    return refuseKeepingSelection(rt, before, "PLANARSRF requires closed POLYLINE/CURVE loops.");
}

// Three cases: no selection asks for edges, one curve is kept in rt.selectedIds and still asks,
// and two or more are tried at once. For example, four connected lines selected beforehand give a
// surface with no prompt.
std::optional<CommandReply> beginEdge(CommandRuntime& rt) {
    const std::vector<std::uint64_t>& selected = rt.document.selectedEntities;
    if (selected.empty()) return std::nullopt;
    rt.selectedIds = selected;
    // One curve stays pending for the first answer, which may close it alone.
    if (selected.size() < 2) return std::nullopt;
    const std::vector<std::uint64_t> ids = rt.selectedIds;
    if (const auto s = ops::edgeSurface(rt.document.geometry, ids, kEdgeTolerance))
        return surfaceMade(rt, *s, "EDGESRF");
    return rt.failImmediate("EDGESRF requires connected edges forming a closed loop.");
}

// Works on whatever rt.selectedIds holds after takeObjects, which starts from the single curve
// beginEdge may have left pending. If the chain does not close, that pending curve is dropped too,
// and the next answer has to name all the edges.
CommandReply edgeStep(CommandRuntime& rt, const std::string& token) {
    const std::vector<std::uint64_t> before = rt.document.selectedEntities;
    if (!takeObjects(rt, token))
        return refuseKeepingSelection(rt, before, "Select connected edge curves (CURRENT recommended):");
    const std::vector<std::uint64_t> ids = rt.selectedIds;
    if (const auto s = ops::edgeSurface(rt.document.geometry, ids, kEdgeTolerance))
        return surfaceMade(rt, *s, "EDGESRF");
    return refuseKeepingSelection(rt, before, "EDGESRF requires a closed chain of connected edges.");
}

// --- HATCHGENERATEBOUNDARY ---

CommandReply boundariesMade(CommandRuntime& rt, std::vector<std::uint64_t> curves) {
    // The count is taken before the move, because a moved-from vector has no guaranteed size and
    // the message needs the number.
    const std::size_t n = curves.size();
    rt.document.selectedEntities = std::move(curves);
    return rt.finish("HATCHGENERATEBOUNDARY created " + std::to_string(n) + " closed curve(s)", true);
}

std::optional<CommandReply> beginBoundary(CommandRuntime& rt) {
    if (rt.document.selectedEntities.empty()) return std::nullopt;
    rt.selectedIds = rt.document.selectedEntities;
    // Only the first selected object is looked at; further ones are ignored. An empty result
    // serves as the test that it is not a usable surface, so no separate type check is made here.
    auto curves = ops::surfaceBoundaries(rt.document.geometry, rt.selectedIds.front());
    if (curves.empty()) return rt.failImmediate("HATCHGENERATEBOUNDARY requires a Surface.");
    return boundariesMade(rt, std::move(curves));
}

CommandReply boundaryStep(CommandRuntime& rt, const std::string& token) {
    const std::vector<std::uint64_t> before = rt.document.selectedEntities;
    // The order of the two tests matters: front() is valid only once takeObjects has returned
    // true.
    if (!takeObjects(rt, token) || rt.document.geometry.typeOf(rt.selectedIds.front()) != EntityType::Surface)
        return refuseKeepingSelection(rt, before, "Select Surface:");
    return boundariesMade(rt, ops::surfaceBoundaries(rt.document.geometry, rt.selectedIds.front()));
}

// --- SURFPATTERN, SURFPBR ---

constexpr const char* kLocked = "Object or layer is locked/off/frozen.";

// The surface step: a surface the user may edit becomes the target and the command moves to step 1.
CommandReply takeSurface(CommandRuntime& rt, const std::string& token) {
    const Document& doc = rt.document;
    const std::vector<std::uint64_t> before = doc.selectedEntities;
    if (!takeObjects(rt, token) || doc.geometry.typeOf(rt.selectedIds.front()) != EntityType::Surface)
        return refuseKeepingSelection(rt, before, "Select Surface:");
    // The check comes before the command leaves its surface step. A locked surface therefore never
    // becomes the target, and the next answer is again read as a selection.
    if (!doc.entityEditable(rt.selectedIds.front())) return refuseKeepingSelection(rt, before, kLocked);
    rt.selectedIds.assign(1, rt.selectedIds.front());
    rt.step = 1;
    return promptReply(rt, false);
}

// Each step starts from the stored appearance, so values accepted by earlier steps carry over
// without being held in the runtime. It returns a copy, or a default one when the surface has
// none, and edits reach the geometry only through store().
SurfaceAppearance workingCopy(const CommandRuntime& rt) {
    const SurfaceAppearance* look = rt.document.geometry.surfaceAppearanceView(rt.selectedIds.front());
    return look ? *look : SurfaceAppearance{};
}

// Stores the working copy; a surface that went locked or away since it was taken is refused.
bool store(CommandRuntime& rt, const SurfaceAppearance& look) {
    // Callers must already have a target, since front() is read unconditionally. Editability is
    // checked again on every call because the layer or object can change between two answers.
    const std::uint64_t id = rt.selectedIds.front();
    return rt.document.entityEditable(id) && rt.document.geometry.setSurfaceAppearance(id, look);
}

// The answers run surface, image path, scale. An empty rt.selectedIds is what marks the first of
// them, whatever rt.step says.
CommandReply patternStep(CommandRuntime& rt, const std::string& token) {
    if (rt.selectedIds.empty()) return takeSurface(rt, token);
    SurfaceAppearance look = workingCopy(rt);
    if (rt.step <= 1) {
        if (token.empty()) return rt.fail("Pattern image path required.");
        // SURFPATTERN writes kind 2 and text slot 0, while SURFPBR writes kind 3 and text slot 1.
        // The command used last sets the kind, and the other one's path stays in its slot.
        look.kind = 2;
        look.materialTexts[0] = token;
        if (!store(rt, look)) return rt.fail(kLocked);
        rt.step = 2;
        return promptReply(rt, true);
    }
    if (!token.empty()) {
        // A scale that is not finite and positive would tile the image degenerately.
        const auto scale = CommandRuntime::finiteNumber(token);
        // Written as a negated comparison so that anything not greater than zero is refused: 0 and
        // -2 fail, 0.5 passes.
        if (!scale || !(*scale > 0)) return rt.fail("Pattern scale:");
        look.patternScale = *scale;
        rt.rememberNumeric(*scale);
    }
    // Runs for an empty answer as well, so a surface locked since the path was given still stops
    // the command from reporting success.
    if (!store(rt, look)) return rt.fail(kLocked);
    return rt.finish("Surface pattern bound: " + look.materialTexts[0], true);
}

std::string patternPrompt(const CommandRuntime& rt) {
    // Tests the target before the step, in the same order as patternStep, so the question shown
    // matches the way the answer will be read.
    if (rt.selectedIds.empty()) return "Select Surface:";
    return rt.step <= 1 ? "Pattern image path:" : "Pattern scale <1.0>:";
}

// Steps 1 to 4 take base color, metallic, roughness and texture path. The first three store and
// move on through the shared lines at the end, and the last one stores and finishes by itself.
CommandReply pbrStep(CommandRuntime& rt, const std::string& token) {
    if (rt.selectedIds.empty()) return takeSurface(rt, token);
    SurfaceAppearance look = workingCopy(rt);
    look.kind = 3;
    const int step = rt.step < 1 ? 1 : rt.step;
    if (step == 1) {
        const auto color = colorFromHex(token);
        if (!color) return rt.fail("Base color #RRGGBB:");
        look.baseColor = *color;
    } else if (step == 2 || step == 3) {
        const auto v = CommandRuntime::finiteNumber(token);
        // Both ends of the range are allowed, so 0 and 1 pass and 1.01 is refused. The refusal
        // repeats the question of the current step.
        if (!v || !(*v >= 0 && *v <= 1)) return rt.fail(step == 2 ? "Metallic 0..1:" : "Roughness 0..1:");
        // Step 2 fills index 1 and step 3 fills index 2. An answer of 0.4 at step 2 thus lands in
        // materialParams[1] and leaves the roughness alone.
        look.materialParams[step == 2 ? 1 : 2] = *v;
        rt.rememberNumeric(*v);
    } else {
        if (!token.empty()) look.materialTexts[1] = token;
        if (!store(rt, look)) return rt.fail(kLocked);
        return rt.finish("PBR material bound to Surface #" + std::to_string(rt.selectedIds.front()), true);
    }
    if (!store(rt, look)) return rt.fail(kLocked);
    // The step advances only after the value has been stored, so a refused store leaves the
    // command at the same question.
    rt.step = step + 1;
    return promptReply(rt, true);
}

std::string pbrPrompt(const CommandRuntime& rt) {
    if (rt.selectedIds.empty()) return "Select Surface:";
    switch (rt.step) {
        case 2: return "Metallic 0..1:";
        case 3: return "Roughness 0..1:";
        case 4: return "Base-color texture path <none>:";
        default: return "Base color #RRGGBB:";
    }
}

// Paths are taken whole, blanks included.
bool patternFreeText(const CommandRuntime& rt) { return !rt.selectedIds.empty() && rt.step <= 1; }
// Only the texture step takes free text; the color and the two numbers are ordinary tokens. Before
// a surface is taken the answer is a selection, hence the test on selectedIds.
bool pbrFreeText(const CommandRuntime& rt) { return !rt.selectedIds.empty() && rt.step == 4; }

// --- CLIPPINGPLANE ---

CommandReply clipStep(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    if (rt.step == 0) {
        if (upperAscii(token) == "OFF") {
            // Only the flag changes; the stored origin and normal are left as they were.
            doc.clippingPlaneEnabled = false;
            return rt.finish("CLIPPINGPLANE OFF", true);
        }
        const auto origin = rt.finitePoint(token);
        if (!origin) return rt.fail("Specify clipping origin or OFF:");
        // The origin is held in the runtime and the document's plane stays untouched until the
        // direction is accepted. Cancelling between the two answers therefore changes nothing in
        // the drawing.
        rt.points.assign(1, *origin);
        rt.lastPoint = origin;
        rt.step = 1;
        return promptReply(rt, false);
    }
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("Specify visible-side direction:");
    const Vec2 origin = rt.points.front();
    const Vec2 d = *p - origin;
    const double len = length(d);
    // The first test is on the squared length, so points closer than about 3.2e-8 are refused. The
    // other two stop a length that is not a positive finite number, which would spoil the division
    // below.
    if (dot(d, d) <= 1e-15 || !(len > 0) || !std::isfinite(len)) return rt.fail("Direction cannot be zero.");
    doc.clippingPlaneEnabled = true;
    doc.clippingPlaneOrigin = origin;
    // The normal is stored with unit length. With origin (1,2) and answer (4,6), d is (3,4), len
    // is 5 and the normal becomes (0.6, 0.8).
    doc.clippingPlaneNormal = d * (1.0 / len);
    return rt.finish("CLIPPINGPLANE ON", true);
}

std::string clipPrompt(const CommandRuntime& rt) {
    return rt.step == 0 ? "Specify clipping origin or [OFF]:" : "Specify visible-side direction:";
}

// --- BOOLEAN1..3 ---

CommandReply booleanStep(CommandRuntime& rt, const std::string&) {
    // Fails on every answer without reading it or touching the document. The message takes its
    // name from rt.activeCommand, which lets one handler serve all three commands.
    return rt.fail(rt.activeCommand +
                   " is registered; robust BRep boolean remains delegated to the Rhino/openNURBS backend in this "
                   "build.");
}

// These three prompts are constant because their commands ask a single question and never change
// rt.step.
std::string selectClosedPrompt(const CommandRuntime&) { return "Select closed curves [CURRENT]:"; }
std::string selectEdgesPrompt(const CommandRuntime&) { return "Select connected edges [CURRENT]:"; }
std::string selectSurfacePrompt(const CommandRuntime&) { return "Select Surface [CURRENT]:"; }

}  // namespace

// Commands with a begin handler can act on objects selected beforehand. The others leave begin out
// and get everything, the surface included, through their step handler.
void addSurfaceCommands(CommandHandlerTable& table) {
    table.add("PLANARSRF", {.begin = beginPlanar, .step = planarStep, .prompt = selectClosedPrompt});
    table.add("EDGESRF", {.begin = beginEdge, .step = edgeStep, .prompt = selectEdgesPrompt});
    table.add("HATCHGENERATEBOUNDARY", {.begin = beginBoundary, .step = boundaryStep, .prompt = selectSurfacePrompt});
    // The freeText handler is consulted for the current state, so it has to agree with the step
    // numbers patternStep uses; a new step means changing both, and the prompt as well.
    table.add("SURFPATTERN", {.step = patternStep, .prompt = patternPrompt, .freeText = patternFreeText});
    table.add("SURFPBR", {.step = pbrStep, .prompt = pbrPrompt, .freeText = pbrFreeText});
    table.add("CLIPPINGPLANE", {.step = clipStep, .prompt = clipPrompt});
    for (const char* name : {"BOOLEAN1", "BOOLEAN2", "BOOLEAN3"}) table.add(name, {.step = booleanStep});
}

}  // namespace ov
