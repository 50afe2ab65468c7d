// Line submission and input routing: feeding tokens, restart with Enter and Space, clicks, picks, block and
// imported-object picks, step undo, whole-line forms and free text.
#include <gtest/gtest.h>

#include "core/geometry/orvaround.h"
#include "edit_context.h"
#include "probe_commands.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// Drives a runtime whose listed commands are probes: they record points, words, numbers and picks,
// so a test can see what the routing passed on. Words outside the list are useful too, since they
// show how an unknown or unavailable command is refused.
class RoutingTest : public ::testing::Test {
protected:
    Document doc;
    CommandHandlerTable handlers =
        probeHandlers({"CIRCLE", "LINE", "TEXT", "MOVE", "OFFSET", "ROTATE", "RUDEZAV", "XCLIP", "TRIM", "POLYLINE"});
    CommandRuntime rt{doc, handlers};

    // Draws one line, turns it into a block definition and returns the id of a placed instance.
    // The line's id is part of the block name, so repeated calls in one test get different names.
    // The flag marks the definition as an external reference before the instance is made.
    std::uint64_t addBlockInstance(bool externalReference = false) {
        const auto e = doc.geometry.addLine({0, 0}, {1, 0}, doc.currentEntityStyle());
        const std::uint64_t ids[] = {e};
        const auto def = doc.blocks.define("B" + std::to_string(e), ids, doc.geometry, -1.0f);
        if (externalReference) doc.blocks.setDefinitionExternalReference(def, true, false, "ref.dwg");
        return doc.blocks.instantiate(def, AffineFunction2D{}, 0, 0, "");
    }
};

// On a fresh runtime Enter has nothing to restart. Afterwards Enter, a blank line and Space all
// start CIRCLE again and wait for input. While the command waits for a radius, Space has a
// different job: it supplies the remembered 25, which completes the second circle.
TEST_F(RoutingTest, EnterAndSpaceStartTheLastCommandAnewWithoutItsAnswers) {
    runTranscript(rt, {
                          line("").accepted().unchanged().says("Command:").adds(0),
                          line("CIRCLE 0,0 25").accepted().changed().adds(1).idle().saysPart("CIRCLE created #"),
                          // No second circle on top of the first: the command asks for its input again.
                          line("").accepted().unchanged().active("CIRCLE").adds(0).prompts("CIRCLE:"),
                          line("5,5").accepted().prompts("CIRCLE: <Space=25>"),
                          space().accepted().changed().adds(1).idle(),
                          line("  \t ").accepted().unchanged().active("CIRCLE").adds(0),
                          escape().accepted().idle(),
                          space().accepted().unchanged().active("CIRCLE").adds(0).prompts("CIRCLE:"),
                      });
    // The radius taken with Space is recorded as if it had been typed.
    EXPECT_EQ(rt.repeatLine, "CIRCLE 5,5 25");
    // Enter after a cancelled command starts that one, not the circle finished before it.
    runTranscript(rt, {
                          escape().accepted().idle(),
                          line("LINE").accepted().active("LINE"),
                          escape().accepted().idle(),
                          line("").accepted().unchanged().active("LINE").adds(0),
                      });
}

// The alias and both points arrive on one line, and the reply is that of the last token: one
// segment added and selected, with LINE still active.
TEST_F(RoutingTest, AliasStartsLineAndTheLastTokenAnswers) {
    runTranscript(rt, {line("l 0,0 10,0").accepted().changed().active("LINE").adds(1).selects(1)});
    EXPECT_EQ(rt.points.size(), 2u);
    // The record holds the full command name, not the alias that was typed.
    EXPECT_EQ(rt.detailedLine, "LINE 0,0 10,0");
}

// Tokens are fed one by one. 1,1 is taken, "bad" is refused and 3,3 is never read, yet the command
// stays active with what it already had. The next line continues from there and stops in the same
// way.
TEST_F(RoutingTest, RefusedTokenStopsTheLineAndIsNotReplayed) {
    runTranscript(rt, {
                          line("MOVE 1,1 bad 3,3").refused().says("probe refused bad").active("MOVE"),
                          line("2,2 bad 4,4").refused(),
                      });
    EXPECT_EQ(rt.points, (std::vector<Vec2>{{1, 1}, {2, 2}}));
    // Only accepted tokens are recorded, so neither "bad" nor the tokens behind it can get into
    // the repeat line, which is filled from this record when the command finishes.
    EXPECT_EQ(rt.detailedLine, "MOVE 1,1 2,2");
    runTranscript(rt, {line("").accepted().idle()});
    EXPECT_EQ(rt.repeatLine, "MOVE 1,1 2,2");
}

// The circle is complete after the radius 5. The remaining "7,7 9" must not be read as a new
// command or as input for another circle.
TEST_F(RoutingTest, TokensAfterTheFinishingOneAreDropped) {
    runTranscript(rt, {line("CIRCLE 0,0 5 7,7 9").accepted().changed().adds(1).idle().saysPart("CIRCLE created")});
    EXPECT_EQ(rt.repeatLine, "CIRCLE 0,0 5");
}

// The message shows the word after alias expansion, so "qs" is reported as QSAVE. A failed word is
// not remembered as the last command: Space afterwards just returns to the idle prompt.
TEST_F(RoutingTest, UnknownWordFailsAndIgnoresTheRest) {
    runTranscript(rt, {
                          line("foo 0,0").refused().says("Unknown command: FOO").idle(),
                          line("qs").refused().says("Unknown command: QSAVE"),
                          space().accepted().says("Command:"),
                      });
}

// While a command is active, every word belongs to it, even one that is a command name. "circle"
// reaches MOVE as typed, in lower case, and no circle starts.
TEST_F(RoutingTest, WordsNamingOtherCommandsGoToTheActiveOne) {
    runTranscript(rt, {line("MOVE circle").accepted().active("MOVE")});
    EXPECT_EQ(rt.words, (std::vector<std::string>{"circle"}));
}

// A click is refused when idle. In LINE it is both used and written to the record. The MOVE click
// here is only used, which the next test checks on its own.
TEST_F(RoutingTest, ClicksBecomePointTokensRecordedOnlyForDrawingChains) {
    runTranscript(rt, {
                          click(1, 1).refused().says("No active command."),
                          line("MOVE").accepted(),
                          click(10.0000004, 2.5).accepted(),
                          escape(),
                          line("LINE").accepted(),
                          click(0, 0).accepted(),
                          click(0.1, 0.2).accepted().adds(1),
                      });
    // Clicks are rounded to the coordinate lattice, then written with 17 significant digits.
    EXPECT_EQ(rt.detailedLine, "LINE 0,0 0.099999999999999992,0.19999999999999998");
    // The first Enter only finishes the active LINE; the second one, sent while idle, starts it
    // again.
    runTranscript(rt, {line("").accepted().idle()});
    // Enter starts LINE anew: the recorded clicks are not drawn again.
    runTranscript(rt, {line("").accepted().adds(0).active("LINE")});
    EXPECT_TRUE(rt.points.empty());
}

// Calls the runtime directly so that the stored point can be inspected: 10.0000004 is rounded to
// 10, while the record still holds nothing but the command name.
TEST_F(RoutingTest, ClickOfMoveIsRoundedButNotRecorded) {
    rt.submit("MOVE");
    rt.point({10.0000004, 2.5});
    EXPECT_EQ(rt.points.back(), (Vec2{10, 2.5}));
    EXPECT_EQ(rt.detailedLine, "MOVE");
    EXPECT_FALSE(rt.clickGridSnap);
    // A coordinate that is not a number is refused before it reaches the command, so the list of
    // points below still has one entry.
    runTranscript(rt, {click(std::nan(""), 0).refused().says("Invalid point: coordinates must be finite numbers.")});
    EXPECT_EQ(rt.points.size(), 1u);
}

// The snap found by the host travels with the click. The command sees it during the call and the
// probe keeps a copy, but the runtime's own field is empty afterwards, so a later point cannot
// inherit a stale snap.
TEST_F(RoutingTest, ClickCarriesItsGridSnapOnlyDuringTheCall) {
    GridTopologyPoint snap;
    snap.found = true;
    snap.kind = GridTopologyKind::Polar;
    snap.point = {3, 4};
    rt.submit("LINE");
    rt.point({3, 4}, snap);
    // Stops the test here if nothing was stored, because front() on an empty list is undefined.
    ASSERT_EQ(rt.pointGridSnaps.size(), 1u);
    EXPECT_EQ(*rt.pointGridSnaps.front(), snap);
    EXPECT_FALSE(rt.clickGridSnap);
}

TEST_F(RoutingTest, EntityPicksNeedALiveIdAndCarryThePickPoint) {
    const auto id = doc.geometry.addLine({0, 0}, {5, 0}, doc.currentEntityStyle());
    // This id was valid once and is then erased, so the refusal below shows that picks are checked
    // against the live drawing and not just for being non-zero.
    const auto gone = doc.geometry.addLine({0, 1}, {5, 1}, doc.currentEntityStyle());
    doc.geometry.erase(gone);
    runTranscript(rt, {
                          pick(id).refused().says("No active command."),
                          line("MOVE sel").accepted(),
                          pick(0).refused().says("Invalid entity selection."),
                          pick(gone).refused().says("Invalid entity selection.").active("MOVE"),
                          pick(id, Vec2{2, 0}).accepted().changed(),
                      });
    EXPECT_EQ(rt.selectedIds, (std::vector<std::uint64_t>{id}));
    // The pick point is kept only while the pick is handled, like the grid snap of a click.
    EXPECT_FALSE(rt.pickPoint);
    EXPECT_EQ(rt.detailedLine, "MOVE sel");  // picks are not replayed
}

// CIRCLE refuses a block even though the instance exists, and ROTATE refuses 999 because no such
// instance exists. Picking the same block twice is accepted both times but stored once.
TEST_F(RoutingTest, BlockPicksKeepOneEntryAndAdvanceTheStep) {
    const auto inst = addBlockInstance();
    runTranscript(rt, {
                          blockPick(inst).refused().says("No active command."),
                          line("CIRCLE").accepted(),
                          blockPick(inst).refused().says("Invalid block selection for active command."),
                          escape(),
                          line("ROTATE").accepted(),
                          blockPick(999).refused().says("Invalid block selection for active command."),
                          blockPick(inst).accepted().changed().prompts("ROTATE:"),
                          blockPick(inst).accepted().changed(),
                      });
    EXPECT_EQ(rt.selectedInstances, (std::vector<std::uint64_t>{inst}));
    // The document's selection has to mirror the runtime's list.
    EXPECT_EQ(doc.selectedBlockInstances, (std::vector<std::uint64_t>{inst}));
    // Two accepted picks leave the step at 1: the first moves ROTATE on to its next input and the
    // second does not move it further.
    EXPECT_EQ(rt.step, 1);
}

TEST_F(RoutingTest, XclipTakesOnlyExternalReferences) {
    const auto plain = addBlockInstance(false);
    const auto xref = addBlockInstance(true);
    rt.submit("XCLIP");
    // The step is moved away from 0 by hand, so that the return to 0 after the accepted pick can
    // be seen.
    rt.step = 3;
    runTranscript(rt, {
                          blockPick(plain).refused().says("XCLIP: select an external reference (XREF) block."),
                          blockPick(xref).accepted().changed(),
                      });
    EXPECT_EQ(rt.selectedInstances, (std::vector<std::uint64_t>{xref}));
    EXPECT_EQ(rt.step, 0);
    // With an instance held, XCLIP takes no further block picks.
    runTranscript(rt, {blockPick(xref).refused()});
}

// Blocks and imported walls can be mixed while RUDEZAV is at step 0, and neither kind of pick
// advances it, unlike ROTATE. A wall needs a non-zero semantic id and a box that is not inverted.
TEST_F(RoutingTest, RudezavCollectsBlocksAndImportedWallsAtItsFirstStep) {
    const auto inst = addBlockInstance();
    DwgSemanticSelectionRef wall;
    wall.semanticId = 0x8000000000000001ull;
    wall.instanceKey = 3;
    wall.worldBox = {0, 0, 10, 1};
    DwgSemanticSelectionRef inverted = wall;
    // The right edge at -1 lies left of the left edge at 0, which makes this box invalid.
    inverted.worldBox = {0, 0, -1, 1};
    DwgSemanticSelectionRef zero = wall;
    zero.semanticId = 0;

    // No command is active yet, so even a valid wall is refused.
    EXPECT_FALSE(rt.semantic(wall).ok);
    rt.submit("RUDEZAV");
    EXPECT_TRUE(rt.block(inst).ok);
    EXPECT_EQ(rt.step, 0);
    EXPECT_EQ(rt.semantic(wall).message, "RUDEZAV:");
    EXPECT_TRUE(rt.semantic(wall).changed);  // the same pick again keeps one entry
    EXPECT_EQ(rt.semanticSelection.size(), 1u);
    EXPECT_EQ(doc.selectedImported.size(), 1u);
    EXPECT_EQ(rt.semantic(inverted).message, "RUDEZAV: invalid semantic wall selection");
    EXPECT_FALSE(rt.semantic(zero).ok);
    // The same wall that was accepted at step 0 must be refused once the command has moved on.
    rt.step = 1;
    EXPECT_FALSE(rt.semantic(wall).ok);
}

// The first OFFSET stores 5 as the distance. The second reaches the same step after "x" and offers
// it, and Space then acts as if 5 had been typed. Enter at such a step finishes the command and
// does not take the number.
TEST_F(RoutingTest, SpaceDuringAStepAcceptsTheRememberedNumber) {
    runTranscript(rt, {
                          line("OFFSET x 5").accepted(),
                          line("").accepted().idle(),
                          line("OFFSET x").accepted().prompts("OFFSET: <Space=5>"),
                          space().accepted().prompts("OFFSET:"),
                      });
    // The list holds a single 5 because answers from the first OFFSET were dropped when the second
    // one started.
    EXPECT_EQ(rt.numbers, (std::vector<double>{5}));
    // Without a remembered value Space is Enter.
    runTranscript(rt, {space().accepted().says("OFFSET finished").idle()});
}

// Space and Enter both end LINE, but they leave different state. Space clears the selection and
// the point from which a new line could continue; Enter keeps them, so the next LINE can carry on
// from there.
TEST_F(RoutingTest, SpaceEndsLineAndClearsSelectionAndAnchor) {
    runTranscript(rt, {
                          line("LINE 0,0 5,0").accepted().selects(1),
                          space().accepted().idle().selects(0).says("LINE finished"),
                      });
    EXPECT_FALSE(doc.lineContinuationPoint);
    // Enter instead keeps both.
    runTranscript(rt, {line("LINE 0,0 5,0").accepted(), line("").accepted().selects(1)});
    EXPECT_TRUE(doc.lineContinuationPoint);
}

TEST_F(RoutingTest, CursorAcceptTakesThePointerDuringLine) {
    runTranscript(rt, {cursorAccept().refused().says("LINE cursor accept requires active LINE command.")});
    rt.submit("LINE 0,0");
    runTranscript(rt, {cursorAccept().refused().says("Move the pointer onto the canvas before pressing Space.")});
    rt.cursorPoint = Vec2{std::numeric_limits<double>::infinity(), 0};
    runTranscript(rt, {cursorAccept().refused()});
    rt.cursorPoint = Vec2{3.0000004, 4};
    runTranscript(rt, {cursorAccept().accepted().adds(1)});
    EXPECT_EQ(rt.points.back(), (Vec2{3, 4}));
}

// With one point there is no segment to take back. Four points make three segments; the host's
// undo removes (0,5) and the typed "u" removes (5,5), leaving (0,0) and (5,0).
TEST_F(RoutingTest, LineStepUndoRestoresTheChain) {
    runTranscript(rt, {
                          undoStep().refused().says("No active drawing chain."),
                          line("LINE 0,0").accepted(),
                          undoStep().refused().says("No LINE segment to undo."),
                          line("5,0 5,5 0,5").accepted().adds(3),
                          undoStep().accepted().changed().adds(-1).selects(1),
                          line("u").accepted().adds(-1),
                      });
    EXPECT_EQ(rt.points, (std::vector<Vec2>{{0, 0}, {5, 0}}));
    EXPECT_EQ(*rt.lastPoint, (Vec2{5, 0}));
    // Points, last point, continuation point and selection must all step back together. If one
    // lagged behind, the next segment would start from a point that is no longer in the chain.
    EXPECT_EQ(*doc.lineContinuationPoint, (Vec2{5, 0}));
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{rt.createdIds.back()}));
    // The host's undo is recorded for replay; the typed U is recorded once, by submit.
    EXPECT_EQ(rt.detailedLine, "LINE 0,0 5,0 5,5 0,5 U u");

    // The segment is erased behind the command's back. The undo then refuses, because the chain
    // held by the runtime no longer matches the drawing.
    doc.geometry.erase(rt.createdIds.back());
    runTranscript(rt, {undoStep().refused().says("LINE state changed; cancel and restart LINE.")});
}

// During a block edit a new segment is also a component of the edited definition, so undo has to
// remove it from both places; otherwise the definition would keep a reference to an erased line.
TEST_F(RoutingTest, LineStepUndoInsideABlockEditDetachesTheComponent) {
    const auto inst = addBlockInstance();
    const std::uint32_t def = doc.blocks.instance(inst)->definitionId;
    doc.blockEditStack = {inst};
    rt.submit("LINE 0,0 3,0");
    const auto seg = rt.createdIds.back();
    // Attaching has to succeed first, since the count taken next must already include the new
    // segment.
    ASSERT_TRUE(attachNewBeditEntity(doc, seg));
    const auto components = doc.blocks.definition(def)->components.size();
    runTranscript(rt, {undoStep(false).accepted().adds(-1)});
    EXPECT_EQ(doc.blocks.definition(def)->components.size(), components - 1);
    // Passing false means that the undo is not recorded, so no U is added to the line.
    EXPECT_EQ(rt.detailedLine, "LINE 0,0 3,0");
}

// Each undo takes back one thing, newest kind of input first: a pending width, then the arc's
// through point, then a vertex. The state is set by hand so that all three are waiting at once.
TEST_F(RoutingTest, PolylineStepUndoOrder) {
    rt.submit("POLYLINE");
    rt.points = {{0, 0}, {5, 0}};
    rt.polylineVertices = {{{0, 0}, 0.5, 0, 0}, {{5, 0}, 0.7, 0, 0}};
    rt.polylineWidthPending = true;
    rt.arcThroughSet = true;
    EXPECT_TRUE(rt.undoDrawingStep(true).ok);
    EXPECT_FALSE(rt.polylineWidthPending);
    EXPECT_TRUE(rt.arcThroughSet);
    EXPECT_TRUE(rt.undoDrawingStep(true).ok);
    EXPECT_FALSE(rt.arcThroughSet);
    EXPECT_EQ(rt.polylineVertices.size(), 2u);
    EXPECT_TRUE(rt.undoDrawingStep(true).ok);
    ASSERT_EQ(rt.polylineVertices.size(), 1u);
    // The vertex that is left had a bulge of 0.5, which curved the segment now removed. It is
    // reset to 0, so the next segment does not start out as an arc.
    EXPECT_EQ(rt.polylineVertices.back().bulge, 0.0);
    EXPECT_EQ(*rt.lastPoint, (Vec2{0, 0}));
    EXPECT_TRUE(rt.undoDrawingStep(false).ok);
    EXPECT_FALSE(rt.lastPoint);
    // With no vertices left the call fails, and a failed undo is not recorded.
    EXPECT_EQ(rt.undoDrawingStep(true).message, "No polyline vertex to undo.");
    // Five calls leave three U entries: the fourth asked not to be recorded and the fifth was
    // refused.
    EXPECT_EQ(rt.detailedLine, "POLYLINE U U U");
}

// These commands take their arguments from one line and never become active. Enter can run
// SUNSTATUS again, but Space cannot, as there is no step-by-step command of that name to start.
TEST_F(RoutingTest, SunCommandsAreWholeLinesThatRepeatButDoNotRestart) {
    const auto before = rt.solarRevision;
    runTranscript(rt, {
                          line("sunlocation 35 139").accepted().unchanged().adds(0).idle(),
                          line("SUNLOCATION north").refused(),
                      });
    EXPECT_EQ(rt.sunContext.latitude, 35.0);
    // Two lines were submitted but the revision rose by one: the refused "north" must not count as
    // a change.
    EXPECT_EQ(rt.solarRevision, before + 1);
    runTranscript(rt, {
                          line("SUNSTATUS").accepted(),
                          line("").accepted().saysPart("Sun azimuth"),
                          space().refused().says("Unknown command: SUNSTATUS"),
                      });
    EXPECT_EQ(rt.repeatLine, "SUNSTATUS");
    EXPECT_EQ(rt.lastStartedCommand, "SUNSTATUS");
}

// A command without a handler here gets a clear refusal, with or without arguments, and nothing
// becomes active. RUDEZAV has a handler, so the single word starts it.
TEST_F(RoutingTest, WholeLineFormsOfLaterFamiliesAreNotFakedAndSingleWordsStartCommands) {
    runTranscript(rt, {
                          line("PATLIST").refused().says("PATLIST is not available in this build.").idle(),
                          line("hatch ANSI31").refused().says("HATCH is not available in this build."),
                          line("hatch").refused().says("HATCH is not available in this build."),
                          line("SOLAR ON").refused().says("SOLAR is not available in this build."),
                          line("RUDEZAV").accepted().active("RUDEZAV"),
                      });
    // Refused lines are not stored for repeating, and RUDEZAV is still running, so there is
    // nothing to repeat yet.
    EXPECT_EQ(rt.repeatLine, "");
}

// Registers the same handler under two names to show that the name decides what is recorded.
// SOLARHEIGHT raises the solar revision and becomes the last command; HATCHINFO does neither,
// although its reply also reports a change.
TEST_F(RoutingTest, WholeLineFormRecordsRepeatAndSolarRevision) {
    CommandHandlerTable table = probeHandlers({});
    CommandHandler height;
    height.wholeLine = [](CommandRuntime&, const std::vector<std::string>& tokens, const std::string&) {
        // The first token is the command word, so it is left out of the count: 12 and the quoted
        // "a b" make two arguments.
        return replyOk("heights for " + std::to_string(tokens.size() - 1), true);
    };
    table.add("SOLARHEIGHT", height);
    table.add("HATCHINFO", height);
    CommandRuntime runtime(doc, table);
    runTranscript(runtime, {
                               line("solarheight  12 \"a b\"").accepted().says("heights for 2"),
                               // Enter runs the word again without its arguments.
                               line("").accepted().says("heights for 0"),
                               line("HATCHINFO x").accepted(),
                               space().refused().says("Unknown command: SOLARHEIGHT"),
                           });
    // Two SOLARHEIGHT runs, the typed one and the one from Enter, give 2.
    EXPECT_EQ(runtime.solarRevision, 2u);
    EXPECT_EQ(runtime.lastStartedCommand, "SOLARHEIGHT");
    EXPECT_EQ(runtime.repeatLine, "SOLARHEIGHT");
}

// Text keeps the blanks between its words without needing quotes. Typed at the prompt, it loses
// only the blanks at its ends, and its quote characters stay. On the command line, text that opens
// with a quote is unquoted, which gives "quoted  words and more".
TEST_F(RoutingTest, FreeTextIsTakenWhole) {
    runTranscript(rt, {
                          line("TEXT 0,0 hello   big world").accepted().adds(1).idle(),
                          line("").accepted().adds(0).active("TEXT"),
                          line("1,1").accepted().prompts("Enter text:"),
                          line("  12\" pipe, \"as built\"  ").accepted().adds(1),
                          line("TEXT 2,2 \"quoted  words\" and more").accepted().adds(1),
                      });
    std::vector<std::string> texts;
    // The document starts empty and the commands here create only text entities, so the pointer
    // returned for each id can be used directly.
    for (const auto id : doc.geometry.allIds()) texts.push_back(doc.geometry.text(id)->text);
    EXPECT_EQ(texts,
              (std::vector<std::string>{"hello   big world", "12\" pipe, \"as built\"", "quoted  words and more"}));
}

}  // namespace
}  // namespace ov
