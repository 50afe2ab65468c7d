// TEXT, MTEXT, DIM, ANGLE, DIMANGLE and DIMSTYLE: texts and dimensions in the document's text and dimension
// settings, the angle between two lines, and the dimension style. Objects come through the shared selection
// step, so components of a block definition (in definition coordinates) are never measured or dimensioned.
// A refusal that no further answer could change gives its objects or option word back, so the step can be
// answered again: the command-line shell has no cancel.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "command_handlers.h"
#include "command_prompts.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/document/document.h"
#include "core/geometry/ascii_text.h"
#include "core/geometry/color_hex.h"
#include "core/geometry/number_text.h"
#include "dimension_target.h"
#include "measure_text.h"
#include "name_lists.h"
#include "object_selection.h"

namespace ov {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr const char* kNoAngle = "ANGLE requires two non-zero LINE entities.";
constexpr const char* kDimstyleOptions =
    "DIMSTYLE option [SHOW/Text/Arrow/Type/Tick/TickAngle/Precision/Color/ExtOffset/ExtOver]";

CommandReply promptReply(CommandRuntime& rt) {
    rt.setPrompt();
    return replyOk(rt.prompt);
}

CommandReply finishSelecting(CommandRuntime& rt, std::uint64_t id, const std::string& message) {
    rt.document.selectedEntities.assign(1, id);
    return rt.finish(message, true);
}

// The document's selected entities (definition components left out) become the command's objects.
void takeSelectedEntities(CommandRuntime& rt) {
    takeDocumentSelection(rt);
    rt.selectedInstances.clear();
}

// Gives the taken objects back: the next answer is a new selection.
CommandReply releaseAndFail(CommandRuntime& rt, const std::string& message) {
    rt.selectedIds.clear();
    rt.step = 0;
    rt.setPrompt();
    return rt.fail(message);
}

// Dimension precision as a count of decimals; DIMSTYLE keeps it within 0..8.
int decimals(const Document& doc) { return std::clamp(doc.dimPrecision, 0, 8); }

// --- TEXT, MTEXT ---

bool isMtext(const CommandRuntime& rt) { return rt.activeCommand == "MTEXT"; }

std::string textPrompt(const CommandRuntime& rt) {
    if (rt.step == 0) return isMtext(rt) ? "Specify MTEXT insertion point:" : "Specify text insertion point:";
    return isMtext(rt) ? "Enter multiline text (\\P = paragraph):" : "Enter text:";
}

CommandReply textStep(CommandRuntime& rt, const std::string& token) {
    if (rt.step == 0) {
        const auto p = rt.finitePoint(token);
        if (!p) return rt.fail(textPrompt(rt));
        rt.points.assign(1, *p);
        rt.lastPoint = *p;
        rt.step = 1;
        return promptReply(rt);
    }
    if (token.empty()) return rt.fail("Text cannot be empty.");
    Document& doc = rt.document;
    const bool multiline = isMtext(rt);
    const std::uint64_t id =
        doc.geometry.addText(rt.points.front(), multiline ? paragraphBreaks(token, true) : token, doc.textHeight,
                             doc.textRotation * kPi / 180.0, doc.currentEntityStyle(), doc.textFont, multiline,
                             multiline ? doc.mtextWidth : 0.0, doc.textLineSpacing);
    return finishSelecting(rt, id, rt.activeCommand + " created #" + std::to_string(id));
}

// --- DIM ---

std::optional<CommandReply> beginDim(CommandRuntime& rt) {
    takeSelectedEntities(rt);
    return std::nullopt;
}

}  // namespace

std::optional<std::array<Vec2, 2>> dimensionMeasuredPoints(const GeometryStore& store, std::uint64_t id) {
    if (store.typeOf(id) == EntityType::Line) {
        const auto line = store.line(id);
        if (!line) return std::nullopt;
        return std::array<Vec2, 2>{line->a, line->b};
    }
    const auto span = store.pathPointSpan(id);
    if (span.size() < 2) return std::nullopt;
    return std::array<Vec2, 2>{span.front(), span.back()};
}

namespace {

std::string dimPrompt(const CommandRuntime& rt) {
    return rt.selectedIds.empty() ? "Select entity:" : "Specify dimension placement point:";
}

CommandReply dimStep(CommandRuntime& rt, const std::string& token) {
    if (rt.selectedIds.empty()) {
        if (!takeSelection(rt, token) || rt.selectedIds.empty()) {
            rt.selectedIds.clear();
            return rt.fail("Select LINE/POLYLINE/CURVE:");
        }
        rt.step = 1;
        return promptReply(rt);
    }
    const auto place = rt.finitePoint(token);
    if (!place) return rt.fail("Specify dimension placement point:");
    Document& doc = rt.document;
    const std::uint64_t measured = rt.selectedIds.front();
    const auto points = dimensionMeasuredPoints(doc.geometry, measured);
    if (!points)
        return releaseAndFail(rt,
                              doc.geometry.typeOf(measured) == EntityType::Line ? "Invalid line." : "Invalid curve.");
    const auto [a, b] = *points;
    const std::uint64_t id = doc.geometry.addDimension(a, b, *place, doc.geometry.styleOf(measured));
    return finishSelecting(rt, id, "DIM created #" + std::to_string(id) + " (" + mmText(length(b - a)) + ")");
}

// --- ANGLE, DIMANGLE ---

// The unit direction of a line, none when it is shorter than 1e-15. Halved first when the difference of
// the ends would overflow; only the direction matters.
std::optional<Vec2> lineDirection(const GeometryStore& store, std::uint64_t id) {
    const auto line = store.line(id);
    if (!line) return std::nullopt;
    Vec2 d = line->b - line->a;
    if (!isFinite(d)) d = line->b * 0.5 - line->a * 0.5;
    const double len = length(d);
    if (!(len > 1e-15) || !std::isfinite(len)) return std::nullopt;
    const Vec2 u = d * (1.0 / len);
    if (!(dot(u, u) >= 1e-18)) return std::nullopt;
    return u;
}

// The angle between two lines in degrees, folded into 0..90 so that their directions do not matter.
std::optional<double> angleBetweenLinesDeg(const GeometryStore& store, std::uint64_t a, std::uint64_t b) {
    const auto ua = lineDirection(store, a), ub = lineDirection(store, b);
    if (!ua || !ub) return std::nullopt;
    const double c = std::clamp(dot(*ua, *ub), -1.0, 1.0);
    const double degrees = std::acos(c) * 180.0 / kPi;
    return degrees > 90.0 ? 180.0 - degrees : degrees;
}

std::optional<CommandReply> beginAngle(CommandRuntime& rt) {
    takeSelectedEntities(rt);
    return std::nullopt;
}

std::string anglePrompt(const CommandRuntime& rt) {
    if (rt.selectedIds.size() < 2) return "Select two LINE ids:";
    return rt.activeCommand == "ANGLE" ? "Press Enter:" : "Specify angular dimension text point:";
}

CommandReply angleStep(CommandRuntime& rt, const std::string& token) {
    Document& doc = rt.document;
    if (rt.selectedIds.size() < 2) {
        const auto id = CommandParser::entityId(token);
        if (!id || !reachableEntity(doc, *id) || !doc.geometry.line(*id))
            return rt.fail(rt.selectedIds.empty() ? "Select first LINE id:" : "Select second LINE id:");
        rt.selectedIds.push_back(*id);
        return promptReply(rt);
    }
    const bool annotate = rt.activeCommand == "DIMANGLE";
    std::optional<Vec2> at;
    if (annotate) {
        at = rt.finitePoint(token);
        if (!at) return rt.fail("Specify angular dimension text point:");
    }
    // Ids taken from the document's selection were not tested as lines: give them back.
    const auto angle = angleBetweenLinesDeg(doc.geometry, rt.selectedIds[0], rt.selectedIds[1]);
    if (!angle) return releaseAndFail(rt, kNoAngle);
    const std::string text = formatText("%.*f deg", decimals(doc), *angle);
    if (!annotate) return rt.finish("Angle: " + text, false);
    const std::uint64_t id = doc.geometry.addText(*at, text, doc.dimTextHeight, 0.0, doc.currentEntityStyle(),
                                                  doc.textFont, false, 0.0, 1.2);
    return finishSelecting(rt, id, "DIMANGLE created #" + std::to_string(id));
}

// --- DIMSTYLE ---

std::string dimstyleReport(const Document& doc) {
    return "DIMSTYLE " + doc.dimStyleName + " | text=" + formatText("%g", doc.dimTextHeight) +
           " | terminator=" + (doc.dimArchTick ? "ARCHTICK" : "ARROW") +
           " | size=" + formatText("%g", doc.dimArchTick ? doc.dimTickSize : doc.dimArrowSize) +
           " | precision=" + std::to_string(doc.dimPrecision) + " | color=" + colorToHex(doc.dimColor);
}

bool knownDimstyleOption(const std::string& word) {
    return nameIn(word, {"COLOR", "TYPE", "TERMINATOR", "TEXT", "TEXTHEIGHT", "ARROW", "ARROWSIZE", "TICK", "TICKSIZE",
                         "TICKANGLE", "PRECISION", "EXTOFFSET", "EXTOVER"});
}

CommandReply dimstyleValue(CommandRuntime& rt, const std::string& word, const std::string& token) {
    Document& doc = rt.document;
    if (word == "COLOR") {
        const auto color = colorFromHex(token);
        if (!color) return rt.fail("DIMSTYLE COLOR #RRGGBB");
        doc.dimColor = *color & 0xFFFFFFu;
        return rt.finish("DIMSTYLE color updated", true);
    }
    if (word == "TYPE" || word == "TERMINATOR") {
        const std::string value = upperAscii(token);
        if (nameIn(value, {"ARCH", "ARCHITECTURAL", "ARCHITECTURALTICK", "ARCHTICK", "TICK"})) {
            doc.dimArchTick = true;
        } else if (value == "ARROW") {
            doc.dimArchTick = false;
        } else {
            return rt.fail("DIMSTYLE TYPE [Arrow/ArchitecturalTick]");
        }
        return rt.finish("DIMSTYLE terminator updated", true);
    }
    // A value beyond the double range would reach every dimension drawn afterwards.
    const auto v = CommandRuntime::finiteNumber(token);
    if (!v) return rt.fail("DIMSTYLE value required.");
    if (word == "TEXT" || word == "TEXTHEIGHT") {
        if (!(*v > 0)) return rt.fail("Text height must be positive.");
        doc.dimTextHeight = *v;
    } else if (word == "ARROW" || word == "ARROWSIZE") {
        if (!(*v > 0)) return rt.fail("Arrow size must be positive.");
        doc.dimArrowSize = *v;
    } else if (word == "TICK" || word == "TICKSIZE") {
        if (!(*v > 0)) return rt.fail("Architectural tick size must be positive.");
        doc.dimTickSize = *v;
    } else if (word == "TICKANGLE") {
        if (!(*v > 0 && *v < 180)) return rt.fail("Tick angle must be between 0 and 180 degrees.");
        doc.dimTickAngle = *v;
    } else if (word == "PRECISION") {
        if (!(*v >= 0 && *v <= 8)) return rt.fail("Precision 0..8");
        doc.dimPrecision = static_cast<std::int32_t>(std::lround(*v));
    } else if (word == "EXTOFFSET") {
        if (!(*v >= 0)) return rt.fail("Extension offset >= 0");
        doc.dimExtOffset = *v;
    } else if (word == "EXTOVER") {
        if (!(*v >= 0)) return rt.fail("Extension overrun >= 0");
        doc.dimExtOverrun = *v;
    } else {
        // Not a word the option step keeps; drop it so the option can be given again.
        rt.words.clear();
        rt.setPrompt();
        return rt.fail(kDimstyleOptions);
    }
    return rt.finish("DIMSTYLE updated", true);
}

CommandReply dimstyleStep(CommandRuntime& rt, const std::string& token) {
    if (!rt.words.empty()) return dimstyleValue(rt, rt.words.front(), token);
    const std::string word = upperAscii(token);
    if (word.empty() || word == "SHOW") return rt.finish(dimstyleReport(rt.document), false);
    // An unknown word is refused here rather than held: held, every later value would fail with it.
    if (!knownDimstyleOption(word)) return rt.fail(kDimstyleOptions);
    rt.words.push_back(word);
    return promptReply(rt);
}

}  // namespace

void addAnnotationCommands(CommandHandlerTable& table) {
    table.add("TEXT", {.step = textStep, .prompt = textPrompt});
    table.add("MTEXT", {.step = textStep, .prompt = textPrompt});
    table.add("DIM", {.begin = beginDim, .step = dimStep, .prompt = dimPrompt});
    table.add("ANGLE", {.begin = beginAngle, .step = angleStep, .prompt = anglePrompt});
    table.add("DIMANGLE", {.begin = beginAngle, .step = angleStep, .prompt = anglePrompt});
    table.add("DIMSTYLE", {.step = dimstyleStep, .prompt = dimstylePrompt});
}

}  // namespace ov
