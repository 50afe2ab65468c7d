// Running LISP scripts from the command line: the LISP words, the command words that switched-on scripts own,
// and the run loop that answers a script's requests for a selection, for CAD commands and for canvas points.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/commands/commands.h"
#include "core/commands/command_parser.h"
#include "core/geometry/ascii_text.h"
#include "lisp/lisp_selection.h"

// X11 last: its macros must not reach the headers above.
#include <X11/keysym.h>

using ov::app::Commands;

namespace {

// Answers (selections, command lines) one pass of the run loop gives before it gives up on the run.
constexpr int kLispResumeBudget = 64;

// The LISP words are never a script's command word.
bool isLispWord(const std::string& word) {
    // The comparison is exact, so the caller upper-cases the word first. A script that defines one
    // of these five names cannot take it over through handleLispCommand.
    return word == "LISPLIB" || word == "LISPRESCAN" || word == "LISPLOAD" || word == "LISPUNLOAD" || word == "LISPRUN";
}

// These calls stop runLispResult until the user clicks. completeLispPoint then answers GETDIST
// with a number and the other two with a list of three coordinates.
bool isPointCall(const std::string& name) { return name == "GETPOINT" || name == "GETCORNER" || name == "GETDIST"; }

// Seventeen significant digits bring a double back unchanged when the text is parsed again: 0.1 is
// written as 0.10000000000000001 and 2.5 stays 2.5.
std::string g17(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The command line one argument of a COMMAND call stands for.
std::string commandLineOf(const ov::LispValue& value) {
    // Text goes through unchanged and nil becomes an empty line, so a script can submit an empty
    // line as either "" or nil.
    if (const std::string* text = value.text()) return *text;
    if (value.isNil()) return std::string();
    if (const std::vector<ov::LispValue>* items = value.listValue();
        items && (items->size() == 2 || items->size() == 3)) {
        // A list of two or three numbers is written as a typed point: (1 2.5) becomes "1,2.5". One
        // item that is not a number sends the whole list to the printed form at the end.
        bool numbers = true;
        for (const ov::LispValue& item : *items) numbers = numbers && item.kind == ov::LispValueKind::Number;
        if (numbers) {
            std::string line;
            for (const ov::LispValue& item : *items) line += (line.empty() ? "" : ",") + g17(item.numberOr(0.0));
            return line;
        }
    }
    return ov::LispEvaluator::print(value);
}

}  // namespace

// Returns true when the line has been dealt with, even if the outcome was just a message or an
// opened panel. False means that no script claimed it.
bool Commands::handleLispCommand(const std::string& line) {
    CommandLineState& st = commandLineState;
    const std::vector<std::string> words = ov::CommandParser::split(line);
    if (words.empty()) return false;
    const std::string word = ov::upperAscii(words.front());
    // A script's command word, while no command of the drawing waits for input.
    if (words.size() == 1 && !isLispWord(word) && host.runtime.activeCommand.empty()) {
        // While a collision is unresolved nothing runs: the line is consumed and the panel opens
        // on it. Once it is resolved, preferredScript below decides whether a script gets the
        // word.
        if (const std::optional<ov::lisp_conflicts::Conflict> collision = st.lispConflicts.conflict(word);
            collision && !st.lispConflicts.resolved(*collision)) {
            st.lispPendingConflict = *collision;
            st.lispPanelOpen = true;
            st.lispProviderIndex = 0;
            host.statusText = "LISP collision: " + word + " / choose CAD, LISP or Disable";
            return true;
        }
        if (const std::optional<std::uint64_t> id = st.lispConflicts.preferredScript(word)) {
            const ov::LispScriptInfo* script = st.lispRegistry.find(*id);
            if (script && script->loaded && script->validSource && !script->isProtected) {
                // The record is copied because runLispEntry may rebuild the library while still
                // using it, and a pointer into the registry would then depend on the records
                // staying where they are.
                const ov::LispScriptInfo copy = *script;
                runLispEntry(word, &copy);
                return true;
            }
        }
    }
    if (word.size() <= 2) return false;
    // Words with this prefix are consumed even when no usable script defines them, so the user
    // gets the hint about LISPLIB.
    if (word.compare(0, 3, "WK_") == 0 && words.size() == 1) {
        for (const ov::LispScriptInfo& script : st.lispRegistry.records()) {
            if (!script.loaded || !script.validSource || script.isProtected) continue;
            for (const std::string& command : script.commands)
                if (command == word) {
                    // No source is sent again here, since the script counts as loaded;
                    // runLispEntry looks up the owner itself.
                    runLispEntry(word, nullptr);
                    return true;
                }
        }
        host.statusText = "Bundled LISP command not available; LISPLIB to load script";
        return true;
    }
    return false;
}

// Evaluates (C:word) in the worker and hands the result to runLispResult. A script passed as
// resend has its source loaded once more just before, so that its definition of the command is the
// latest one when several scripts define the same word. Without it, the definition already in the
// worker runs.
void Commands::runLispEntry(const std::string& word, const ov::LispScriptInfo* resend) {
    CommandLineState& st = commandLineState;
    // A new run ends one still waiting for a point, which could never be answered after it.
    cancelPendingLispInput();
    // A worker that ended since the library was loaded holds none of it: it is rebuilt as after a scan.
    if ((!st.lispLibraryLoaded || !st.lispWorker.running()) && !rebuildLispLibrary()) return;
    if (!ensureLispWorker()) return;
    if (resend && !loadLispSource(*resend)) return;
    // The status lines of the run name it by its command and the file that defines it.
    const ov::LispScriptInfo* script = resend;
    // This search serves the run's name alone and has no influence on which definition is
    // evaluated. The first usable record that lists the word wins; if none does, the name is just
    // the word.
    if (!script) {
        const std::vector<ov::LispScriptInfo>& records = st.lispRegistry.records();
        const auto owner = std::find_if(records.begin(), records.end(), [&](const ov::LispScriptInfo& record) {
            return record.loaded && record.validSource && !record.isProtected &&
                   std::find(record.commands.begin(), record.commands.end(), word) != record.commands.end();
        });
        if (owner != records.end()) script = &*owner;
    }
    st.lispRunName = word + (script ? " from " + script->displayName : std::string());
    // These fields must be reset before evaluate. An old failure would be reported as this run's,
    // and old revisions could be undone by abandonLispRun. They are not reset when a pick resumes
    // the run, so they cover it from start to end.
    st.lispRunFailure.clear();
    st.lispRunCalls = 0;
    st.lispRunRevisions.clear();
    runLispResult(st.lispWorker.evaluate("(C:" + word + ")", kLispContextId));
}

// Shared by LISPRUN, LISPLOAD and the unload word: whatever is neither of the first two is handled
// as an unload.
void Commands::lispIndexCommand(const std::string& word, const std::vector<std::string>& words) {
    CommandLineState& st = commandLineState;
    if (words.size() != 2) {
        host.statusText = "Usage: " + word + " <script index 1..N>";
        return;
    }
    const std::string& number = words[1];
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an earlier ERANGE would
    // make a good number look bad.
    errno = 0;
    const unsigned long index = std::strtoul(number.c_str(), &end, 10);
    const std::size_t count = st.lispRegistry.records().size();
    // The end pointer rejects trailing characters as in "3x", and the lower bound rejects "0".
    // "-1" wraps to the largest unsigned long and fails the upper bound.
    if (number.empty() || end != number.c_str() + number.size() || errno == ERANGE || index < 1 || index > count) {
        host.statusText = "LISP script index is invalid";
        return;
    }
    // The user counts from 1 and the panel from 0, so index 3 selects row 2. The selection moves
    // even if the request is refused below.
    st.lispPanelSelected = index - 1;
    // A copy, because its name is still needed after setLoaded and the rebuild have worked on the
    // registry.
    const ov::LispScriptInfo script = st.lispRegistry.records()[index - 1];
    if (word == "LISPRUN") {
        if (script.loaded && !script.commands.empty())
            runLispEntry(script.commands.front(), nullptr);
        else
            host.statusText = "Load a source script with C: entry first";
        return;
    }
    const bool load = word == "LISPLOAD";
    // Only loading is refused for such a script; unloading it stays possible.
    if (load && (script.isProtected || !script.validSource)) {
        // The reader's message names the line and column where the source stopped reading and what it expected.
        host.statusText = "LISP source invalid or protected: " + script.displayName +
                          (script.errorText.empty() ? "" : ": " + script.errorText);
        return;
    }
    // The flag is set first so that the rebuild sees the new state of the script.
    st.lispRegistry.setLoaded(script.id, load);
    if (!rebuildLispLibrary()) return;
    host.statusText = (load ? "LISP loaded: " : "LISP unloaded: ") + script.displayName;
}

// Submits the arguments in order, one command line each, and stops at the first that fails. The
// result becomes the T or nil the script receives. A call without arguments submits nothing, adds
// no revision and succeeds.
bool Commands::runLispCommandLines(const std::vector<ov::LispValue>& arguments) {
    // The call is one step of the drawing's history: it is recorded once it went through, and a failing line
    // ends the command the call left running and takes back what the call changed, so the drawing is as the
    // last completed call left it.
    bool changed = false;
    std::string label;
    for (const ov::LispValue& argument : arguments) {
        ov::CommandReply reply = host.runtime.submit(commandLineOf(argument));
        const int action = static_cast<int>(reply.action);
        // An action outside 0 to 20 has no handling here, so its reply is replaced by a fresh one
        // that carries just the message.
        if (action != 0 && (action < 1 || action > 20)) {
            const std::string message = (reply.message.empty() ? std::string("Command action") : reply.message) +
                                        " is unavailable on Linux in this build.";
            reply = ov::CommandReply{};
            reply.message = message;
        }
        if (!reply.ok) {
            host.runtime.cancel();
            std::string status = "LISP CAD command failed: " + reply.message;
            std::string error;
            // If no earlier line of this call changed anything there is nothing to revert, and
            // cancelling the command is enough. If the revert itself fails, the status says that
            // the changes remain.
            if (changed) {
                if (!host.sessions.revert(&error)) status += "; the drawing keeps the call's changes: " + error;
                lispDrawingRestored();
            }
            lispCallFailed(status);
            return false;
        }
        if (reply.changed || action != 0) {
            changed = true;
            canvas.invalidateSnapState();
            host.sceneCacheValid = false;
            // Each changing line overwrites the label, so the history step is named after the last
            // one, or after the last started command if that reply had no message.
            label = reply.message.empty() ? host.runtime.lastStartedCommand : reply.message;
        }
    }
    std::string error;
    // Zero stands for a missing journal, so the comparison below also works without one.
    const auto sequence = [this] {
        const ov::TransactionJournal* journal = host.sessions.activeJournal();
        return journal ? journal->currentSequence() : 0;
    };
    const std::uint64_t before = sequence();
    if (changed && !host.sessions.commitIfChanged(label, &error)) host.statusText = "Revision journal error: " + error;
    // A commit can succeed without adding a revision. Only a sequence that moved is noted, because
    // abandonLispRun later matches these numbers against the top of the journal.
    if (sequence() != before) commandLineState.lispRunRevisions.push_back(sequence());
    return true;
}

// The status line shows the latest failure, while lispRunFailure keeps the first one, which
// runLispResult reports when the run ends.
void Commands::lispCallFailed(const std::string& what) {
    CommandLineState& st = commandLineState;
    host.statusText = what + " (in " + st.lispRunName + ")";
    if (st.lispRunFailure.empty()) st.lispRunFailure = host.statusText;
}

void Commands::lispDrawingRestored() {
    host.interaction.drawingChanged();
    canvas.markDrawingEdited();
    canvas.invalidateSnapState();
    host.sceneCacheValid = false;
    links.rebuildLayerHits();
}

// Undoes the run's revisions from the newest back. If the run made 5, 6 and 7 and the user then
// made 8, the top is 8 and not 7, so nothing is undone and the status reads "0 of its 3 changes
// taken back".
void Commands::abandonLispRun() {
    CommandLineState& st = commandLineState;
    // A command the run left waiting for input is the run's too.
    if (!host.runtime.activeCommand.empty()) host.runtime.cancel();
    // Taken before the loop, which shortens the list as it goes.
    const std::size_t made = st.lispRunRevisions.size();
    std::size_t taken = 0;
    std::string error;
    // Only while the run's own revisions are on top: a step the user made while a pick was awaited stays.
    while (!st.lispRunRevisions.empty()) {
        const ov::TransactionJournal* journal = host.sessions.activeJournal();
        std::string label;
        if (!journal || journal->currentSequence() != st.lispRunRevisions.back() || !host.sessions.undo(&label, &error))
            break;
        st.lispRunRevisions.pop_back();
        ++taken;
    }
    if (taken != 0) {
        // The selection may hold entities that the undo has just removed.
        host.document.clearSelection();
        lispDrawingRestored();
    }
    std::string status = "LISP continuation limit exceeded: " + st.lispRunName + " stopped after " +
                         std::to_string(st.lispRunCalls) + " calls; ";
    if (made == 0)
        status += "it changed nothing in the drawing";
    else if (taken == made)
        status += "the drawing is as it was before it (" + std::to_string(made) + " changes taken back)";
    else
        status += std::to_string(taken) + " of its " + std::to_string(made) + " changes taken back" +
                  (error.empty() ? std::string() : ": " + error);
    host.statusText = status;
    st.lispRunRevisions.clear();
}

// Drives a run until it completes, fails or needs a click. Selections and command lines are
// answered at once and the worker resumed with the answer. For a point the method returns with the
// session left waiting, and completeLispPoint enters it again.
void Commands::runLispResult(ov::LispEvalResult result) {
    CommandLineState& st = commandLineState;
    // The budget is local, so a run that resumes after a click starts again at 64. It stops a
    // script that keeps issuing calls in a loop from holding the program.
    for (int budget = kLispResumeBudget;;) {
        if (result.status == ov::LispEvalStatus::Ok) {
            // A script that went on after a failed call did not do what it was written to do.
            host.statusText = st.lispRunFailure.empty() ? "LISP completed: " + ov::LispEvaluator::print(result.value)
                                                        : st.lispRunFailure;
            return;
        }
        if (result.status != ov::LispEvalStatus::WaitingForHost || !result.hostCall) {
            // A script that fails on the nil a failed call gave it fails because of that call.
            host.statusText = (st.lispRunFailure.empty() ? std::string() : st.lispRunFailure + "; then ") +
                              "LISP error: " + result.message;
            return;
        }
        // This refers into result, so it must not be used after result is assigned again below.
        const ov::LispHostCall& call = *result.hostCall;
        ov::LispValue answer;
        if (call.function == "SSGET") {
            ++st.lispRunCalls;
            std::string refusal;
            answer = ov::LispSelectionAdapter::ssget(host.document, call.arguments, &refusal);
            if (!refusal.empty()) lispCallFailed("LISP SSGET refused: " + refusal);
        } else if (call.function == "COMMAND" || call.function == "COMMAND-S") {
            ++st.lispRunCalls;
            // A failed call does not end the run: the script gets nil and may go on, which is why
            // the failure is remembered.
            answer = runLispCommandLines(call.arguments) ? ov::LispValue::symbol("T") : ov::LispValue::nil();
        } else if (isPointCall(call.function)) {
            // A nonzero session marks the request as pending. The call is copied because result is
            // gone once this method returns.
            st.lispPendingSession = result.sessionId;
            st.lispPendingCall = call;
            st.lispDistFirstPointSet = false;
            host.statusText = "LISP " + call.function + ": choose point on canvas (Esc cancels)";
            return;
        } else {
            // The evaluation would otherwise stay waiting for an answer that is not coming.
            st.lispWorker.cancelEvaluation(result.sessionId);
            host.statusText = "LISP host command unsupported on Linux: " + call.function;
            return;
        }
        const std::uint64_t session = result.sessionId;
        result = st.lispWorker.resumeEvaluation(session, answer);
        if (--budget == 0) {
            if (result.sessionId != 0) st.lispWorker.cancelEvaluation(result.sessionId);
            abandonLispRun();
            return;
        }
    }
}

void Commands::completeLispPoint(ov::Vec2 world) {
    CommandLineState& st = commandLineState;
    if (!lispPointPending()) return;
    const ov::LispTransformContext context = lispContext();
    const ov::LispTopologyBridge bridge;
    // Refers into lispPendingCall, so the answer has to be complete before that is reset below.
    const ov::LispHostCall& call = *st.lispPendingCall;
    ov::LispValue answer;
    if (call.function == "GETDIST") {
        std::optional<double> distance;
        // The first argument that is a list beginning with two numbers is the base point; others,
        // such as a prompt, are skipped. With base (0 0) and a working plane equal to the world, a
        // click at 3,4 answers 5. Height is left out of the distance.
        for (const ov::LispValue& argument : call.arguments) {
            const std::vector<ov::LispValue>* items = argument.listValue();
            if (!items || items->size() < 2 || (*items)[0].kind != ov::LispValueKind::Number ||
                (*items)[1].kind != ov::LispValueKind::Number)
                continue;
            // The base point is given in working-plane coordinates.
            const ov::LispCadPoint base{(*items)[0].numberOr(0.0), (*items)[1].numberOr(0.0),
                                        items->size() > 2 ? (*items)[2].numberOr(0.0) : 0.0, 1};
            if (const std::optional<ov::LispCadPoint> p = bridge.transform(base, 0, context))
                distance = std::hypot(world.x - p->x, world.y - p->y);
            break;
        }
        if (!distance && st.lispDistFirstPointSet)
            distance = std::hypot(world.x - st.lispDistFirstPoint.x, world.y - st.lispDistFirstPoint.y);
        // Without a usable base point the first click is just stored and the request stays
        // pending, so the next click comes back here and is measured from it: 1,1 then 4,5 gives
        // 5.
        if (!distance) {
            st.lispDistFirstPoint = world;
            st.lispDistFirstPointSet = true;
            host.statusText = "LISP GETDIST: specify second point";
            return;
        }
        answer = ov::LispValue::number(*distance);
    } else {
        const std::optional<ov::LispCadPoint> p =
            bridge.transform(ov::LispCadPoint{world.x, world.y, 0.0, 0}, 1, context);
        // The request stays pending on this path, so the user can click again or press Esc.
        if (!p) {
            host.statusText = "LISP coordinate transform failed";
            return;
        }
        answer = ov::LispValue::list(
            {ov::LispValue::number(p->x), ov::LispValue::number(p->y), ov::LispValue::number(p->z)});
    }
    // The pending state is cleared before the worker resumes, because runLispResult may store the
    // script's next point request during that call; clearing afterwards would wipe it.
    const std::uint64_t session = st.lispPendingSession;
    st.lispPendingSession = 0;
    st.lispPendingCall.reset();
    st.lispDistFirstPointSet = false;
    runLispResult(st.lispWorker.resumeEvaluation(session, answer));
}

// Harmless to call with nothing pending. It ends the evaluation but leaves the changes that
// completed calls have made.
void Commands::cancelPendingLispInput() {
    CommandLineState& st = commandLineState;
    if (st.lispPendingSession != 0) st.lispWorker.cancelEvaluation(st.lispPendingSession);
    st.lispPendingSession = 0;
    st.lispPendingCall.reset();
    st.lispDistFirstPointSet = false;
}

bool Commands::lispKey(std::uint64_t sym) {
    CommandLineState& st = commandLineState;
    // A waiting pick is checked before the panel, so with both present the first Esc cancels the
    // pick and the second closes the panel.
    if (sym == XK_Escape && st.lispPendingSession != 0) {
        cancelPendingLispInput();
        host.statusText = "LISP host input cancelled";
        host.draw(true);
        return true;
    }
    if (!st.lispPanelOpen) return false;
    const std::uint64_t count = st.lispRegistry.records().size();
    if (sym == XK_Escape) {
        st.lispPanelOpen = false;
    } else if (sym == XK_Up) {
        if (st.lispPanelSelected > 0) {
            --st.lispPanelSelected;
            // Moving above the first visible row pulls the scroll position up with the selection.
            st.lispPanelScroll = std::min(st.lispPanelScroll, st.lispPanelSelected);
        }
    } else if (sym == XK_Down) {
        // Written as an addition so that an empty list works: 0 + 1 is not below 0, and nothing
        // moves.
        if (st.lispPanelSelected + 1 < count) {
            ++st.lispPanelSelected;
            // Keeps the selection within twelve rows of the scroll position: with scroll 0,
            // reaching row 12 sets scroll to 1, so rows 1 to 12 are in range.
            if (st.lispPanelSelected >= st.lispPanelScroll + 12) ++st.lispPanelScroll;
        }
    } else {
        // Other keys are passed on even while the panel is open.
        return false;
    }
    host.draw(true);
    return true;
}
