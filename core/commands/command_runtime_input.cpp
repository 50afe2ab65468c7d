// Input routing: typed lines, clicks, picks, the Space key and step undo all reach the active command as
// text tokens; an empty line while idle starts the last command again; some words are whole-line forms.
#include <algorithm>
#include <cstdio>

#include "command_handlers.h"
#include "core/commands/command_aliases.h"
#include "core/commands/command_parser.h"
#include "core/commands/command_runtime.h"
#include "core/compute/solar_commands.h"
#include "core/document/command_stats.h"
#include "core/document/document.h"
#include "core/document/xref_instance_clips.h"
#include "core/geometry/orvaround.h"
#include "edit_context.h"

namespace ov {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// "  A B" followed by a tab comes back as "A B", with the blank inside kept. For text that is all
// blanks the first loop runs b up to e, so the result is empty. Only spaces and tabs count; a line
// break at either end stays.
std::string trimBlanks(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::string formatCoordinate(double v) {
    char buffer[64];
    // Seventeen significant digits are enough to read back the same double, so a clicked point
    // loses nothing on its way through text: 1.5 prints as "1.5", 0.1 as "0.10000000000000001".
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

std::string outOfRangeMessage() {
    return "Invalid point: coordinates must lie within " + formatCoordinate(orvaround::kCoordinateLimit) +
           " drawing units of the origin.";
}

// Whole-line forms that submit tries while idle, in this order. A form that takes aliases is recognised by
// its canonical name, since a shell without alias expansion would otherwise open a step that only refuses.
struct WholeLineForm {
    std::string_view word;
    // Counts the command word itself. HATCH needs 2, so "HATCH" alone falls through to start and
    // opens its steps, while "HATCH" with an argument is handled as one line.
    std::size_t minTokens;
    // On success the form's name becomes lastStartedCommand, which Enter and Space start again,
    // and the typed line goes to setRepeat. Forms without it leave the earlier command as the one
    // to repeat.
    bool recordsRepeat;
    bool bumpsSolarRevision;
    bool takesAliases;
};
constexpr WholeLineForm kWholeLineForms[] = {
    {"LAYERMETA", 1, false, false, false}, {"RUDEZAV", 2, false, false, false},   {"PATLIST", 1, false, false, true},
    {"PATLOAD", 1, false, false, true},    {"HATCHINFO", 1, false, false, true},  {"HATCHEDIT", 1, true, false, true},
    {"HATCHSCALE", 1, true, false, true},  {"HATCHROTATE", 1, true, false, true}, {"HATCHMATCH", 1, true, false, true},
    {"HATCH", 2, true, false, true},       {"SOLAR", 1, false, true, false},      {"MAKE2D", 2, true, false, true},
    {"SOLARHEIGHT", 1, true, true, false},
};

}  // namespace

// Needs k below tokens.size(). Without a typed line, or without an offset for k, the token itself
// is the answer. For the line X a "b  c" and k = 1, the copy starts at the a and gives: a b  c,
// with both inner blanks kept.
std::string CommandRuntime::TokenLine::freeTextAt(std::size_t k) const {
    if (!typed || k >= starts.size()) return tokens[k];
    // The typed line from token k on: blanks kept, quotes (which group in the command language) dropped,
    // trailing blanks removed.
    std::string out;
    out.reserve(typed->size() - starts[k]);
    for (std::size_t i = starts[k]; i < typed->size(); ++i)
        if ((*typed)[i] != '"') out += (*typed)[i];
    while (!out.empty() && isBlank(out.back())) out.pop_back();
    return out;
}

CommandReply CommandRuntime::submit(const std::string& line) {
    return guarded([&] {
        TokenLine input;
        input.tokens = splitTokens(line, &input.starts);
        // A line typed at a free-text step is the answer as typed: blanks and quotes kept, only its ends trimmed.
        if (active && !input.tokens.empty() && wantsFreeText()) {
            // The whole line becomes the single token. typed stays null and starts is emptied, so
            // freeTextAt later returns this token unchanged and its quotes survive.
            input.tokens.assign(1, trimBlanks(line));
            input.starts.clear();
        } else {
            // Points at the caller's string without copying it, so the TokenLine must not outlive
            // this call.
            input.typed = &line;
        }
        return submitTokens(input, line);
    });
}

// An active command gets every token as an answer. While idle the order matters: an empty line
// repeats, then the whole-line forms are tried, and only then is the first token started as a
// command.
CommandReply CommandRuntime::submitTokens(const TokenLine& line, const std::string& text) {
    if (active) {
        if (line.tokens.empty()) {
            // Enter at a step whose prompt offers a remembered number ("<Space=10>") accepts it, as Space
            // does: a shell on standard input has no other way to take the default.
            if (previousNumeric()) {
                TokenLine answer;
                answer.tokens.assign(1, previousNumericText());
                return feedTokens(answer, 0);
            }
            return token(std::string());
        }
        return feedTokens(line, 0);
    }
    if (line.tokens.empty()) return replayRepeat();
    if (auto reply = wholeLineForm(line, text)) return *reply;
    CommandReply reply = start(line.tokens.front());
    if (reply.ok && active && line.tokens.size() > 1) reply = feedTokens(line, 1);
    return reply;
}

// Gives tokens to the active command one by one and returns the reply to the last one used, so the
// messages of earlier answers in the line are not seen by the caller.
CommandReply CommandRuntime::feedTokens(const TokenLine& line, std::size_t from) {
    CommandReply reply;
    for (std::size_t k = from; k < line.tokens.size(); ++k) {
        // Asked anew for each token, because the answer before it may have moved the command to a
        // free-text step.
        const bool whole = wantsFreeText();
        // Made only for the one token that takes the rest of the line, so a long line costs its length.
        const std::string freeText = whole ? line.freeTextAt(k) : std::string();
        const std::string& text = whole ? freeText : line.tokens[k];
        // The marks must be taken before recordDetailedToken, since cutting back to them is what
        // removes a refused answer. Recording comes before the step, so a step that ends the
        // command already has its last answer in the record.
        const std::size_t lineMark = detailedLine.size(), tokenMark = detailedTokens_.size();
        recordDetailedToken(text);
        reply = token(text);
        if (!reply.ok) {
            // A refused answer is not replayed later; the rest of the line is dropped.
            cutDetailed(lineMark, tokenMark);
            break;
        }
        // Once the command has ended, further tokens have no one to answer. After a free-text
        // answer nothing is left either, as it took the line to its end.
        if (!active || whole) break;
    }
    return reply;
}

CommandReply CommandRuntime::replayRepeat() {
    // The last command starts anew and asks for its input: replaying its points or options would silently
    // put a second copy on top of the first, or redo a setting typed long before.
    if (lastStartedCommand.empty()) return replyOk("Command:", false);
    TokenLine again;
    again.tokens.assign(1, lastStartedCommand);
    // Goes through the whole-line forms again with one token: a remembered HATCHEDIT runs its
    // whole-line handler, while HATCH falls short of two tokens and opens interactively.
    return submitTokens(again, lastStartedCommand);
}

// Needs at least one token. An empty result means that no form claimed the line and submitTokens
// may start a command; a reply, even a refusal, ends the handling of the line.
std::optional<CommandReply> CommandRuntime::wholeLineForm(const TokenLine& line, const std::string& typed) {
    const std::string word = upperAscii(line.tokens.front());
    const std::string canonical = CommandParser::canonicalCommand(word);
    const std::size_t count = line.tokens.size();
    for (const WholeLineForm& form : kWholeLineForms) {
        const bool matches = form.takesAliases ? canonical == form.word : word == form.word;
        if (!matches || count < form.minTokens) continue;
        const std::string name(form.word);
        const CommandHandler* handler = handlers_->find(name);
        if (!handler || !handler->wholeLine) return fail(name + " is not available in this build.");
        CommandReply reply = handler->wholeLine(*this, line.tokens, typed);
        if (reply.ok) {
            if (form.recordsRepeat) {
                // The canonical name is remembered even when an alias was typed, while setRepeat
                // gets the line as entered.
                lastStartedCommand = name;
                setRepeat(typed);
            }
            if (form.bumpsSolarRevision) ++solarRevision;
        }
        return reply;
    }
    // Reached only when no table form matched. The word is compared as typed in upper case,
    // without alias expansion, and the revision moves only when the command reports a change.
    if (solar::isCommand(word)) {
        const solar::CommandOutcome out = solar::execute(line.tokens, sunContext, computeScheduler, shadowsEnabled);
        if (out.ok) {
            lastStartedCommand = word;
            setRepeat(typed);
            if (out.changed) ++solarRevision;
        }
        CommandReply reply;
        reply.ok = out.ok;
        reply.message = out.message;
        return reply;
    }
    return std::nullopt;
}

// The common path of typed answers, clicked points and picked entities: the handler of the active
// command gets the text in its step function, whatever the source of the input.
CommandReply CommandRuntime::token(const std::string& text) {
    return guarded([&] {
        if (!active) return fail("No active command.");
        const ScopedCommandTimer timer(document.commandStats, activeCommand);
        const CommandHandler* handler = handlers_->find(activeCommand);
        if (!handler || !handler->step) return fail("Command state error: " + activeCommand);
        // Cleared before the step so that a set flag afterwards belongs to this answer, and again
        // below so that it does not colour a later refusal.
        pointOutOfRange_ = false;
        CommandReply reply = handler->step(*this, text);
        // The step's own refusal follows, as it repeats the prompt; a second "Invalid point" would not.
        if (!reply.ok && pointOutOfRange_)
            reply.message =
                outOfRangeMessage() + (reply.message.starts_with("Invalid point") ? "" : " " + reply.message);
        pointOutOfRange_ = false;
        return reply;
    });
}

// Turns a click into the "x,y" text that a typed point would have, for example "1.5,-2".
// Finiteness is tested first, then the drawing limit, both on the raw point before
// orvaround::point is applied.
CommandReply CommandRuntime::point(Vec2 p, std::optional<GridTopologyPoint> snap) {
    return guarded([&] {
        if (!active) return fail("No active command.");
        if (inputRole() == 1) return fail("Layer rename requires typed text, not a canvas coordinate.");
        if (!isFinite(p)) return fail("Invalid point: coordinates must be finite numbers.");
        if (!orvaround::withinDrawing(p)) return fail(outOfRangeMessage());
        const Vec2 r = orvaround::point(p);
        const std::string text = formatCoordinate(r.x) + "," + formatCoordinate(r.y);
        // Text cannot carry the grid snap, so it waits here while token runs and is reset
        // afterwards; otherwise a later typed point would appear to have it.
        clickGridSnap = snap;
        const std::size_t lineMark = detailedLine.size(), tokenMark = detailedTokens_.size();
        // For other commands nothing is recorded, so after a refusal the cut goes back to the
        // present length and removes nothing.
        if (activeCommand == "LINE" || activeCommand == "POLYLINE") recordDetailedToken(text);
        CommandReply reply = token(text);
        if (!reply.ok) cutDetailed(lineMark, tokenMark);
        clickGridSnap.reset();
        return reply;
    });
}

CommandReply CommandRuntime::acceptLineCursorPoint() {
    return guarded([&] {
        if (!active || activeCommand != "LINE") return fail("LINE cursor accept requires active LINE command.");
        const std::optional<Vec2> cursor = cursorNow();
        if (!cursor || !isFinite(*cursor)) return fail("Move the pointer onto the canvas before pressing Space.");
        return point(*cursor, std::nullopt);
    });
}

CommandReply CommandRuntime::entity(std::uint64_t id, std::optional<Vec2> at) {
    return guarded([&] {
        if (!active) return fail("No active command.");
        if (id == 0 || !document.geometry.exists(id)) return fail("Invalid entity selection.");
        if (at && !isFinite(*at)) return fail("Invalid pick point: coordinates must be finite numbers.");
        const std::string text = std::to_string(id);
        // Returns before pickPoint is set, so the first step of RUDEZAV receives the id alone.
        if (activeCommand == "RUDEZAV" && step == 0) return token(text);
        pickPoint = at;
        CommandReply reply = token(text);
        pickPoint.reset();
        return reply;
    });
}

// Changes the selection directly instead of passing a token, so no step function runs. The new
// prompt is the only progress shown.
CommandReply CommandRuntime::block(std::uint64_t instanceId) {
    return guarded([&] {
        if (!active) return fail("No active command.");
        if (!acceptsBlockSelection() || !document.blocks.instance(instanceId))
            return fail("Invalid block selection for active command.");
        if (activeCommand == "XCLIP") {
            if (!blockInstanceIsExternalReference(document, instanceId))
                return fail("XCLIP: select an external reference (XREF) block.");
            // XCLIP works with one block: a new pick replaces the former one and returns to step
            // 0. The other commands collect blocks, each id once.
            selectedInstances.assign(1, instanceId);
            step = 0;
        } else {
            if (std::find(selectedInstances.begin(), selectedInstances.end(), instanceId) == selectedInstances.end())
                selectedInstances.push_back(instanceId);
            // Raises step 0 to 1 but leaves a later step, such as 3, where it is.
            if (activeCommand != "RUDEZAV") step = std::max(step, 1);
        }
        document.selectedBlockInstances = selectedInstances;
        setPrompt();
        return replyOk(prompt, true);
    });
}

CommandReply CommandRuntime::semantic(const DwgSemanticSelectionRef& ref) {
    return guarded([&] {
        const Aabb2& box = ref.worldBox;
        const bool valid = ref.semanticId != 0 && !box.empty();
        if (!active || activeCommand != "RUDEZAV" || step != 0 || !valid)
            return fail("RUDEZAV: invalid semantic wall selection");
        const bool known = std::any_of(semanticSelection.begin(), semanticSelection.end(),
                                       [&](const DwgSemanticSelectionRef& r) { return r.sameObject(ref); });
        // Picking the same object twice keeps one entry and still succeeds.
        if (!known) semanticSelection.push_back(ref);
        document.selectedImported = semanticSelection;
        setPrompt();
        return replyOk(prompt, true);
    });
}

CommandReply CommandRuntime::spaceShortcut() {
    return guarded([&] {
        // Calls start directly, so unlike Enter while idle it does not try the whole-line forms.
        if (!active) return lastStartedCommand.empty() ? replyOk("Command:", false) : start(lastStartedCommand);
        if (activeCommand == "LINE") {
            CommandReply reply = submit(std::string());
            if (reply.ok && !active) {
                document.clearSelection();
                document.lineContinuationPoint.reset();
            }
            return reply;
        }
        if (activeCommand == "TRIM" || activeCommand == "POLYLINE" || activeCommand == "EXTEND")
            return submit(std::string());
        if (previousNumeric()) return submit(previousNumericText());
        return submit(std::string());
    });
}

CommandReply CommandRuntime::undoDrawingStep(bool recordUndo) {
    return guarded([&] {
        if (active && activeCommand == "LINE") {
            if (createdIds.empty()) return fail("No LINE segment to undo.");
            if (!document.geometry.exists(createdIds.back()))
                return fail("LINE state changed; cancel and restart LINE.");
            // Erasing comes before the lists are shortened, so a failure leaves the chain as it
            // was.
            if (!eraseLogicalEntity(document, createdIds.back()))
                return fail("LINE undo failed to unlink the block component.");
            // The lists shrink together. With points A, B, C and two segments, one undo leaves A,
            // B and one segment, and drawing continues from B.
            if (!points.empty()) points.pop_back();
            createdIds.pop_back();
            if (!pointGridSnaps.empty()) pointGridSnaps.pop_back();
            lastPoint = points.empty() ? std::nullopt : std::optional<Vec2>(points.back());
            document.lineContinuationPoint = lastPoint;
            lastGridSnap = pointGridSnaps.empty() ? std::nullopt : pointGridSnaps.back();
            document.selectedEntities.clear();
            if (!createdIds.empty()) document.selectedEntities.push_back(createdIds.back());
        } else if (active && activeCommand == "POLYLINE") {
            // One undo takes back one thing, the latest pending state first: a pending width, then
            // a set arc point, and a vertex only when neither is there.
            if (polylineWidthPending) {
                polylineWidthPending = false;
            } else if (arcThroughSet) {
                arcThroughSet = false;
            } else {
                if (points.empty() && polylineVertices.empty()) return fail("No polyline vertex to undo.");
                if (!points.empty()) points.pop_back();
                if (!polylineVertices.empty()) polylineVertices.pop_back();
                // The new last vertex has no segment after it any more, so the bulge of the
                // removed one must not shape the next.
                if (!polylineVertices.empty()) polylineVertices.mutableBack().bulge = 0.0;
                lastPoint = points.empty() ? std::nullopt : std::optional<Vec2>(points.back());
            }
        } else {
            return fail("No active drawing chain.");
        }
        if (recordUndo && active) recordDetailedToken("U");
        setPrompt();
        return replyOk(prompt, true);
    });
}

}  // namespace ov
