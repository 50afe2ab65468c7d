#pragma once
// Small stand-in commands for testing the runtime's routing before the real command families exist. They
// are registered under real command names (so the numeric memory keys, input roles and previews of those
// names apply) in a handler table of the test's own, next to this build's handlers.
//
// The generic probe reads one token per step: a number (remembered as the step's numeric default) or a
// point is collected and advances the step; "BAD" is refused; "SEL" runs the selection step on the next
// token; "THROW" adds two lines and then fails with a store exception; "GIVEUP" ends like a failed
// immediate command; "DONE" or Enter finishes ("<NAME> finished", changed when anything was collected);
// any other word is collected into `words` and advances the step.

#include <stdexcept>
#include <string>

#include "command_handlers.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "edit_context.h"
#include "shape_builders.h"

namespace ov::test {

inline CommandReply probeStep(CommandRuntime& rt, const std::string& token) {
    const std::string word = upperAscii(token);
    if (rt.pendingOption == "SEL") {
        if (!rt.ensureSelectionFromToken(token)) return rt.fail("Nothing selected.");
        rt.pendingOption.clear();
        ++rt.step;
        rt.setPrompt();
        return replyOk(rt.prompt, true);
    }
    if (word.empty() || word == "DONE") {
        const bool collected = !rt.points.empty() || !rt.numbers.empty() || !rt.words.empty();
        return rt.finish(rt.activeCommand + " finished", collected);
    }
    if (word == "BAD") return rt.fail("probe refused " + token);
    if (word == "GIVEUP") return rt.failImmediate(rt.activeCommand + " gave up");
    if (word == "SEL") {
        rt.pendingOption = "SEL";
        return replyOk(rt.prompt);
    }
    if (word == "THROW") {
        const EntityStyle style = rt.document.currentEntityStyle();
        rt.document.geometry.addLine({0, 0}, {1, 0}, style);
        rt.document.selectedEntities.assign(1, rt.document.geometry.addLine({0, 0}, {0, 1}, style));
        ++rt.step;
        throw std::length_error("too many line records");
    }
    if (const auto n = CommandRuntime::finiteNumber(token)) {
        rt.numbers.push_back(*n);
        rt.rememberNumeric(*n);
    } else if (const auto p = rt.finitePoint(token)) {
        rt.points.push_back(*p);
        rt.lastPoint = p;
    } else if (CommandParser::number(token) || rt.parsePoint(token)) {
        return rt.fail("Non-finite value refused.");
    } else {
        rt.words.push_back(token);
    }
    ++rt.step;
    rt.setPrompt();
    return replyOk(rt.prompt);
}

// CIRCLE: centre, then radius (remembered); adds a sampled circle and finishes.
inline CommandReply probeCircle(CommandRuntime& rt, const std::string& token) {
    if (rt.step == 0) {
        const auto centre = rt.finitePoint(token);
        if (!centre) return rt.fail("Specify center point:");
        rt.points.push_back(*centre);
        rt.lastPoint = centre;
        rt.step = 1;
        rt.setPrompt();
        return replyOk(rt.prompt, true);
    }
    const auto radius = CommandRuntime::finiteNumber(token);
    if (!radius) return rt.fail("Specify radius:");
    const auto outline = draw::circleCurve(rt.points.front(), *radius, 128);
    if (!outline) return rt.fail("CIRCLE requires a positive radius.");
    rt.rememberNumeric(*radius);
    const auto id = rt.document.geometry.addPath(*outline, true, EntityType::Curve, rt.document.currentEntityStyle());
    rt.document.selectedEntities.assign(1, id);
    return rt.finish("CIRCLE created #" + std::to_string(id), true);
}

// LINE: points chain into segments; Enter finishes; U undoes the last segment.
inline CommandReply probeLine(CommandRuntime& rt, const std::string& token) {
    const std::string word = upperAscii(token);
    if (word.empty()) return rt.finish("LINE finished", true);
    if (word == "U") return rt.undoDrawingStep(false);
    const auto p = rt.finitePoint(token);
    if (!p) return rt.fail("Invalid point.");
    if (!rt.points.empty()) {
        const auto id = rt.document.geometry.addLine(rt.points.back(), *p, rt.document.currentEntityStyle());
        rt.createdIds.push_back(id);
        rt.document.selectedEntities.assign(1, id);
        rt.document.lineContinuationPoint = p;
    }
    rt.points.push_back(*p);
    rt.pointGridSnaps.push_back(rt.clickGridSnap);
    rt.lastGridSnap = rt.clickGridSnap;
    rt.lastPoint = p;
    rt.setPrompt();
    return replyOk(rt.prompt, true);
}

// TEXT: an insertion point, then the text itself (a free-text step).
inline CommandReply probeText(CommandRuntime& rt, const std::string& token) {
    if (rt.step == 0) {
        const auto at = rt.finitePoint(token);
        if (!at) return rt.fail("Specify text insertion point:");
        rt.points.push_back(*at);
        rt.step = 1;
        rt.setPrompt();
        return replyOk(rt.prompt, true);
    }
    if (token.empty()) return rt.fail("Enter text:");
    Document& doc = rt.document;
    const auto id = doc.geometry.addText(rt.points.front(), token, doc.textHeight, 0.0, doc.currentEntityStyle());
    doc.selectedEntities.assign(1, id);
    return rt.finish("TEXT created #" + std::to_string(id), true);
}

inline std::string probeTextPrompt(const CommandRuntime& rt) {
    return rt.step == 0 ? "Specify text insertion point:" : "Enter text:";
}

// This build's handlers plus a probe under each given name (CIRCLE, LINE and TEXT get their own probes).
inline CommandHandlerTable probeHandlers(std::initializer_list<const char*> names) {
    CommandHandlerTable table;
    addHostActionCommands(table);
    for (const char* name : names) {
        CommandHandler h;
        const std::string n = name;
        h.step = n == "CIRCLE" ? probeCircle : n == "LINE" ? probeLine : n == "TEXT" ? probeText : probeStep;
        if (n == "TEXT") h.prompt = probeTextPrompt;
        table.add(n, h);
    }
    return table;
}

}  // namespace ov::test
