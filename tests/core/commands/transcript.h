/*
 * Builder functions each make one step by value with its kind of input set, and the chained
 * setters add expectations to it. runTranscript feeds the steps to a single runtime and compares
 * each reply, the prompt, the active command and the document's counts with what was asked for.
 * State carries over from step to step and between calls on the same runtime, so the order of the
 * table matters. The checks use EXPECT, so a failing step does not end the run and later steps may
 * fail as a consequence.
 */
#pragma once
// Transcript harness for command tests: a table of inputs (typed lines, clicks, entity and block picks, the
// Space key, Escape, step undo, cursor accept), each with what its reply, the prompt and the document must
// show afterwards. Unset expectations are not checked. A failure names the step and its input.
//
//   runTranscript(rt, {
//       line("CIRCLE 0,0 25").accepted().changed().adds(1).idle(),
//       line("").accepted().adds(1),
//       pickNewest().refused().says("Invalid entity selection."),
//   });

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/commands/command_runtime.h"
#include "core/document/document.h"

namespace ov::test {

// The setters return a reference to the step itself, so a chain on a temporary must be copied
// within the same expression, as a braced list does. Binding the end of such a chain to a
// reference would leave it dangling.
struct TranscriptStep {
    enum class Kind { Line, Click, Pick, Block, Space, Cancel, Undo, CursorAccept };
    using Check = std::function<void(const Document&, const CommandRuntime&, const CommandReply&)>;

    Kind kind = Kind::Line;
    std::string text;                                      // Line
    Vec2 at;                                               // Click
    std::optional<GridTopologyPoint> snap;                 // Click
    std::uint64_t id = 0;                                  // Pick, Block
    // When set, this wins over id.
    std::function<std::uint64_t(const Document&)> idFrom;  // Pick: the id, found when the step runs
    std::optional<Vec2> pickAt;                            // Pick
    bool record = true;                                    // Undo

    std::optional<bool> expectOk;
    std::optional<bool> expectChanged;
    std::optional<std::string> expectMessage;
    std::optional<std::string> expectMessagePart;
    std::optional<CommandAction> expectAction;
    std::optional<std::string> expectExtra;
    std::optional<std::string> expectPrompt;
    // Unset skips the check, while an engaged empty string demands that no command is active.
    std::optional<std::string> expectActive;    // "" for idle
    // Signed, because a step may remove more entities than it makes.
    std::optional<std::int64_t> expectAdded;    // change of the live entity count
    std::optional<std::size_t> expectSelected;  // the document's selected entities afterwards
    std::vector<Check> checks;

    TranscriptStep& accepted() {
        expectOk = true;
        return *this;
    }
    TranscriptStep& refused() {
        expectOk = false;
        return *this;
    }
    TranscriptStep& changed() {
        expectChanged = true;
        return *this;
    }
    // Not the same as leaving changed() out: this engages the check with false, so a reply that
    // reports a change fails.
    TranscriptStep& unchanged() {
        expectChanged = false;
        return *this;
    }
    // Compares the whole message; saysPart() only looks for a substring. Both may be set on one
    // step.
    TranscriptStep& says(std::string m) {
        expectMessage = std::move(m);
        return *this;
    }
    TranscriptStep& saysPart(std::string m) {
        expectMessagePart = std::move(m);
        return *this;
    }
    TranscriptStep& action(CommandAction a) {
        expectAction = a;
        return *this;
    }
    TranscriptStep& extra(std::string e) {
        expectExtra = std::move(e);
        return *this;
    }
    TranscriptStep& prompts(std::string p) {
        expectPrompt = std::move(p);
        return *this;
    }
    TranscriptStep& active(std::string name) {
        expectActive = std::move(name);
        return *this;
    }
    TranscriptStep& idle() {
        expectActive = std::string();
        return *this;
    }
    // The count is a net one: a step that deletes one entity and makes another adds 0.
    TranscriptStep& adds(std::int64_t n) {
        expectAdded = n;
        return *this;
    }
    TranscriptStep& selects(std::size_t n) {
        expectSelected = n;
        return *this;
    }
    // Checks pile up and run in the order given, whereas calling another setter twice keeps only
    // the last value.
    TranscriptStep& then(Check check) {
        checks.push_back(std::move(check));
        return *this;
    }

    std::string describe() const {
        switch (kind) {
            case Kind::Line: return "line \"" + text + "\"";
            case Kind::Click: return "click " + std::to_string(at.x) + "," + std::to_string(at.y);
            // An id found by idFrom can't be printed here, since finding it needs the document.
            case Kind::Pick: return idFrom ? std::string("pick (found at run time)") : "pick " + std::to_string(id);
            case Kind::Block: return "block pick " + std::to_string(id);
            case Kind::Space: return "Space";
            case Kind::Cancel: return "Escape";
            case Kind::Undo: return "step undo";
            case Kind::CursorAccept: return "cursor accept";
        }
        // Reached only for a value outside the enumerators; the switch has no default.
        return "?";
    }
};

// Leaves kind at its default, which is Line.
inline TranscriptStep line(std::string text) {
    TranscriptStep s;
    s.text = std::move(text);
    return s;
}
inline TranscriptStep click(double x, double y, std::optional<GridTopologyPoint> snap = std::nullopt) {
    TranscriptStep s;
    s.kind = TranscriptStep::Kind::Click;
    s.at = {x, y};
    s.snap = snap;
    return s;
}
inline TranscriptStep pick(std::uint64_t id, std::optional<Vec2> at = std::nullopt) {
    TranscriptStep s;
    s.kind = TranscriptStep::Kind::Pick;
    s.id = id;
    s.pickAt = at;
    return s;
}
// Picks the live entity with the highest id (the one made last).
inline TranscriptStep pickNewest(std::optional<Vec2> at = std::nullopt) {
    // The 0 is a placeholder that runTranscript ignores once idFrom is set.
    TranscriptStep s = pick(0, at);
    // The whole table is built before its first step runs, so the id is looked up late; this lets
    // a pick hit an entity made by an earlier step of the same table.
    s.idFrom = [](const Document& doc) {
        const auto ids = doc.geometry.allIds();
        // Relies on allIds() being in ascending order. An empty document yields id 0.
        return ids.empty() ? std::uint64_t{0} : ids.back();
    };
    return s;
}
inline TranscriptStep blockPick(std::uint64_t instance) {
    TranscriptStep s;
    s.kind = TranscriptStep::Kind::Block;
    s.id = instance;
    return s;
}
inline TranscriptStep space() {
    TranscriptStep s;
    s.kind = TranscriptStep::Kind::Space;
    return s;
}
inline TranscriptStep escape() {
    TranscriptStep s;
    s.kind = TranscriptStep::Kind::Cancel;
    return s;
}
inline TranscriptStep undoStep(bool record = true) {
    TranscriptStep s;
    s.kind = TranscriptStep::Kind::Undo;
    s.record = record;
    return s;
}
inline TranscriptStep cursorAccept() {
    TranscriptStep s;
    s.kind = TranscriptStep::Kind::CursorAccept;
    return s;
}

// Runs the steps in order against the runtime and its document; returns every reply.
inline std::vector<CommandReply> runTranscript(CommandRuntime& rt, const std::vector<TranscriptStep>& steps) {
    std::vector<CommandReply> replies;
    Document& doc = rt.document;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TranscriptStep& s = steps[i];
        // The trace lasts until the end of this loop pass, so failures inside the custom checks
        // carry the step number too. Numbers start at 1.
        SCOPED_TRACE("transcript step " + std::to_string(i + 1) + ": " + s.describe());
        // Taken before the input is sent and made signed, so that the later subtraction can go
        // below zero: 3 entities before and 2 after give -1.
        const auto before = static_cast<std::int64_t>(doc.geometry.liveCount());
        CommandReply r;
        switch (s.kind) {
            case TranscriptStep::Kind::Line: r = rt.submit(s.text); break;
            case TranscriptStep::Kind::Click: r = rt.point(s.at, s.snap); break;
            case TranscriptStep::Kind::Pick: r = rt.entity(s.idFrom ? s.idFrom(doc) : s.id, s.pickAt); break;
            case TranscriptStep::Kind::Block: r = rt.block(s.id); break;
            case TranscriptStep::Kind::Space: r = rt.spaceShortcut(); break;
            case TranscriptStep::Kind::Cancel: r = rt.cancel(); break;
            case TranscriptStep::Kind::Undo: r = rt.undoDrawingStep(s.record); break;
            case TranscriptStep::Kind::CursorAccept: r = rt.acceptLineCursorPoint(); break;
        }
        // This and the tests below ask whether an expectation was set, not what it holds, so
        // refused() with its false is still checked.
        if (s.expectOk) {
            EXPECT_EQ(r.ok, *s.expectOk) << "message: " << r.message;
        }
        if (s.expectChanged) {
            EXPECT_EQ(r.changed, *s.expectChanged) << "message: " << r.message;
        }
        if (s.expectMessage) {
            EXPECT_EQ(r.message, *s.expectMessage);
        }
        if (s.expectMessagePart) {
            EXPECT_NE(r.message.find(*s.expectMessagePart), std::string::npos) << r.message;
        }
        if (s.expectAction) {
            // Compared as integers so that a failure prints readable numbers.
            EXPECT_EQ(static_cast<int>(r.action), static_cast<int>(*s.expectAction));
        }
        if (s.expectExtra) {
            EXPECT_EQ(r.extra, *s.expectExtra);
        }
        if (s.expectPrompt) {
            // The prompt is read from the runtime, not from the reply, so it is the one standing
            // after the step.
            EXPECT_EQ(rt.prompt, *s.expectPrompt);
        }
        if (s.expectActive) {
            EXPECT_EQ(rt.activeCommand, *s.expectActive);
            // The name and the active count must agree: an empty name goes with 0, any other with
            // exactly 1.
            EXPECT_EQ(rt.active, s.expectActive->empty() ? 0 : 1);
        }
        if (s.expectAdded) {
            EXPECT_EQ(static_cast<std::int64_t>(doc.geometry.liveCount()) - before, *s.expectAdded);
        }
        if (s.expectSelected) {
            EXPECT_EQ(doc.selectedEntities.size(), *s.expectSelected);
        }
        // Must come before the reply is moved into the list, because the checks receive it by
        // reference.
        for (const auto& check : s.checks) check(doc, rt, r);
        replies.push_back(std::move(r));
    }
    return replies;
}

}  // namespace ov::test
