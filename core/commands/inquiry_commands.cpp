// AREA, SECTIONMOMENT and LENGTH: measure one object (or a typed polygon) and report it; SECTIONMOMENT can
// then place its report as a text. Objects come through the shared selection step, so components of a block
// definition (in definition coordinates) are never measured. An object that cannot be measured is given back,
// so the step can be answered again: the command-line shell has no cancel.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/commands/ops_measure.h"
#include "core/document/document.h"
#include "core/geometry/ascii_text.h"
#include "measure_text.h"
#include "object_selection.h"

namespace ov {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr const char* kAreaRefused = "AREA requires a closed POLYLINE/CURVE or Surface.";
constexpr const char* kSectionNotOne = "SECTIONMOMENT requires exactly one closed POLYLINE/CURVE or Surface.";
constexpr const char* kSectionDegenerate =
    "SECTIONMOMENT requires one non-degenerate closed POLYLINE/CURVE or Surface.";
constexpr const char* kPlacePrompt = "Specify section-properties text insertion point:";

// The document's selected entities that a command may measure (definition components left out).
std::vector<std::uint64_t> measurableSelection(const Document& doc) {
    std::vector<std::uint64_t> ids;
    for (const std::uint64_t id : doc.selectedEntities)
        if (reachableEntity(doc, id)) ids.push_back(id);
    return ids;
}

// --- AREA ---

CommandReply areaFinish(CommandRuntime& rt, double area) {
    rt.document.lastArea = area;
    return rt.finish("Area: " + areaText(area) + " (Ctrl+V to place text)", false);
}

// Measures the first held id; one that cannot be measured is dropped, so another object or points may follow.
CommandReply measureHeld(CommandRuntime& rt) {
    const auto area = ops::entityArea(rt.document.geometry, rt.selectedIds.front());
    if (!area) {
        rt.selectedIds.clear();
        return rt.fail(kAreaRefused);
    }
    return areaFinish(rt, *area);
}

std::optional<CommandReply> beginArea(CommandRuntime& rt) {
    // Block instances and imported objects are not measured: with only those selected, AREA asks.
    const std::vector<std::uint64_t> ids = measurableSelection(rt.document);
    if (ids.empty()) return std::nullopt;
    const auto area = ops::entityArea(rt.document.geometry, ids.front());
    if (!area) return rt.failImmediate(kAreaRefused);
    return areaFinish(rt, *area);
}

std::string areaPrompt(const CommandRuntime& rt) {
    return rt.points.empty() ? "Select closed object or specify first point:"
                             : "Specify next point <Enter to calculate>:";
}

CommandReply areaStep(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    if (token.empty() && rt.points.size() >= 3) {
        const std::vector<Vec2> polygon(rt.points.begin(), rt.points.end());
        return areaFinish(rt, ops::polygonArea(polygon));
    }
    if (!rt.selectedIds.empty()) return measureHeld(rt);
    if (const auto id = CommandParser::entityId(token); id && reachableEntity(doc, *id)) {
        rt.selectedIds.push_back(*id);
        return measureHeld(rt);
    }
    if (upperAscii(token) == "CURRENT") {
        const std::vector<std::uint64_t> ids = measurableSelection(doc);
        if (ids.empty()) return rt.fail("AREA needs at least three points.");
        rt.selectedIds = ids;
        return measureHeld(rt);
    }
    if (const auto p = rt.finitePoint(token)) {
        rt.points.push_back(*p);
        rt.lastPoint = *p;
        rt.setPrompt();
        return replyOk(rt.prompt, true);
    }
    if (token.empty()) {
        const std::vector<std::uint64_t> ids = measurableSelection(doc);
        if (!ids.empty()) {
            rt.selectedIds = ids;
            return measureHeld(rt);
        }
    }
    return rt.fail("Select closed object, or specify polygon points:");
}

// --- SECTIONMOMENT ---

// Measures the one held id and waits for the placement point; refused, the ids are given back.
CommandReply sectionMeasured(CommandRuntime& rt) {
    if (rt.selectedIds.size() != 1) {
        rt.selectedIds.clear();
        return rt.fail(kSectionNotOne);
    }
    const auto section = ops::entitySectionProperties(rt.document.geometry, rt.selectedIds.front());
    if (!section) {
        rt.selectedIds.clear();
        return rt.fail(kSectionDegenerate);
    }
    rt.pendingText = sectionMomentPlacementText(*section);
    rt.step = 1;
    rt.setPrompt();
    CommandReply reply = replyOk(sectionMomentText(*section) + " / click to place text", true);
    reply.extra = rt.pendingText;
    return reply;
}

std::optional<CommandReply> beginSection(CommandRuntime& rt) {
    const Document& doc = rt.document;
    if (doc.selectedEntities.empty()) return std::nullopt;
    if (doc.selectedEntities.size() != 1 || !doc.selectedBlockInstances.empty())
        return rt.failImmediate(kSectionNotOne);
    if (!reachableEntity(doc, doc.selectedEntities.front())) return rt.failImmediate(kSectionDegenerate);
    rt.selectedIds.assign(1, doc.selectedEntities.front());
    CommandReply reply = sectionMeasured(rt);
    if (!reply.ok) return rt.failImmediate(reply.message);
    return reply;
}

std::string sectionPrompt(const CommandRuntime& rt) {
    return rt.pendingText.empty() ? "Select one closed section [CURRENT]:" : kPlacePrompt;
}

CommandReply placeSection(CommandRuntime& rt, const std::string& token) {
    std::optional<Vec2> at = rt.finitePoint(token);
    if (!at && token.empty())
        if (const std::optional<Vec2> cursor = rt.cursorNow(); cursor && isFinite(*cursor)) at = cursor;
    if (!at) return rt.fail(kPlacePrompt);
    Document& doc = rt.document;
    const std::uint64_t id =
        doc.geometry.addText(*at, rt.pendingText, doc.textHeight, doc.textRotation * kPi / 180.0,
                             doc.currentEntityStyle(), doc.textFont, true, doc.mtextWidth, doc.textLineSpacing);
    doc.selectedEntities.assign(1, id);
    return rt.finish("SECTIONMOMENT text placed #" + std::to_string(id), true);
}

CommandReply sectionStep(CommandRuntime& rt, const std::string& token) {
    if (!rt.pendingText.empty()) return placeSection(rt, token);
    if (rt.selectedIds.empty() && (!takeSelection(rt, token) || rt.selectedIds.empty())) {
        rt.selectedIds.clear();
        return rt.fail("Select one closed POLYLINE/CURVE or Surface:");
    }
    return sectionMeasured(rt);
}

// --- LENGTH ---

std::string lengthPrompt(const CommandRuntime&) { return "Select entity:"; }

CommandReply lengthStep(CommandRuntime& rt, const std::string& token) {
    if (!takeSelection(rt, token) || rt.selectedIds.empty()) {
        rt.selectedIds.clear();
        return rt.fail("Select curve/entity:");
    }
    return rt.finish("Length: " + mmText(ops::entityLength(rt.document.geometry, rt.selectedIds.front())), false);
}

}  // namespace

void addInquiryCommands(CommandHandlerTable& table) {
    table.add("AREA", {.begin = beginArea, .step = areaStep, .prompt = areaPrompt});
    table.add("SECTIONMOMENT", {.begin = beginSection, .step = sectionStep, .prompt = sectionPrompt});
    table.add("LENGTH", {.step = lengthStep, .prompt = lengthPrompt});
}

}  // namespace ov
