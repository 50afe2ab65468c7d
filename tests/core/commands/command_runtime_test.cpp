// Runtime state, the three ways a command ends, numeric memory, the host queries and the exception guard.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "probe_commands.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// The probes stand in for real commands, so these tests can set step, points and options directly
// and ask the runtime what it concludes from them.
class RuntimeTest : public ::testing::Test {
protected:
    Document doc;
    CommandHandlerTable handlers =
        probeHandlers({"MOVE", "OFFSET", "FILLET", "ROTATE", "MIRROR", "TEXT", "LAYER", "ARRAY", "CHAMFER"});
    CommandRuntime rt{doc, handlers};
};

TEST_F(RuntimeTest, FreshRuntimeIsIdle) {
    EXPECT_EQ(rt.prompt, "Command:");
    EXPECT_EQ(rt.active, 0);
    // A radius is already stored, as the next line shows, but an idle runtime has no key to look
    // it up with and so offers no number.
    EXPECT_FALSE(rt.previousNumeric());
    EXPECT_EQ(rt.numericMemory.at("FILLET.radius"), 1.0);
    EXPECT_EQ(rt.displayDpi, 96.0);
    EXPECT_TRUE(rt.filletTrim);
    EXPECT_FALSE(rt.filletJoin);
    EXPECT_EQ(rt.sunContext.latitude, 37.5665);
    EXPECT_EQ(rt.sunContext.time.utcOffsetHours, 9.0);
    EXPECT_EQ(rt.inputRole(), 0);
    EXPECT_FALSE(rt.previewAnchor());
    EXPECT_FALSE(rt.expectsEntitySelection());
    EXPECT_FALSE(rt.acceptsBlockSelection());
}

// A refusal leaves the command open for another try. The step counts accepted tokens only, so it
// is 2 after three inputs.
TEST_F(RuntimeTest, FailKeepsTheCommandWhereItWas) {
    runTranscript(rt, {
                          line("MOVE 1,1").accepted().active("MOVE"),
                          line("bad").refused().says("probe refused bad").unchanged().active("MOVE"),
                          line("2,2").accepted().active("MOVE"),
                      });
    EXPECT_EQ(rt.step, 2);
    EXPECT_EQ(rt.points.size(), 2u);
    EXPECT_EQ(rt.detailedLine, "MOVE 1,1 2,2");
}

// A finished MOVE sets the repeat line; the cancelled "MOVE 5,5" must not replace it, although its
// own points, words and record are cleared. Escape is also accepted when nothing is active.
TEST_F(RuntimeTest, CancelKeepsRepeatLineAndEmptiesCommandState) {
    runTranscript(rt, {
                          line("MOVE 1,1 word").accepted(),
                          line("").accepted().says("MOVE finished").changed().idle(),
                          line("MOVE 5,5").accepted(),
                          escape().accepted().unchanged().says("*Cancel*").idle().prompts("Command:"),
                          escape().accepted().says("*Cancel*"),
                      });
    EXPECT_EQ(rt.repeatLine, "MOVE 1,1 word");
    EXPECT_TRUE(rt.points.empty());
    EXPECT_TRUE(rt.words.empty());
    EXPECT_TRUE(rt.detailedLine.empty());
    EXPECT_EQ(rt.step, 0);
    // The empty line starts the cancelled command anew, with none of the answers of the one before.
    runTranscript(rt, {line("").accepted().active("MOVE")});
    EXPECT_TRUE(rt.points.empty());
    EXPECT_TRUE(rt.words.empty());
}

// finish normally copies the record into the repeat line. With an empty record it must leave the
// old text alone, or Enter would have nothing to repeat.
TEST_F(RuntimeTest, FinishWithEmptyDetailedLineKeepsRepeatLine) {
    rt.repeatLine = "EARLIER";
    rt.submit("MOVE");
    rt.detailedLine.clear();
    const CommandReply r = rt.finish("done", true);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(rt.repeatLine, "EARLIER");
    EXPECT_EQ(rt.prompt, "Command:");
}

// The key names the number a command is waiting for and is empty when it waits for none. It can
// depend on the step, on a pending option or on what is selected, so each command below reaches
// its key in a different way.
TEST_F(RuntimeTest, NumericMemoryKeysAndFormatting) {
    EXPECT_EQ(rt.numericMemoryKey(), "");
    rt.submit("OFFSET");
    EXPECT_EQ(rt.numericMemoryKey(), "");  // step 0
    rt.submit("word");
    EXPECT_EQ(rt.numericMemoryKey(), "OFFSET.distance");
    // OFFSET is waiting for its distance here, so a key exists; these values are dropped because
    // they are not finite, not because there is nowhere to store them.
    rt.rememberNumeric(std::numeric_limits<double>::infinity());
    rt.rememberNumeric(std::nan(""));
    EXPECT_FALSE(rt.previousNumeric());
    const struct {
        double value;
        const char* text;
    } formats[] = {{1.0, "1"}, {2.5, "2.5"}, {0.1, "0.1"}, {1e20, "1e+20"}, {-0.25, "-0.25"}, {123456.5, "123456.5"}};
    for (const auto& f : formats) {
        rt.rememberNumeric(f.value);
        EXPECT_EQ(rt.previousNumericText(), f.text);
    }
    rt.cancel();
    rt.rememberNumeric(3.0);  // idle: no key, nothing stored
    // Storing under an empty key would create an entry shared by all states that have no key.
    EXPECT_EQ(rt.numericMemory.count(""), 0u);

    rt.submit("FILLET");
    EXPECT_EQ(rt.numericMemoryKey(), "");
    // FILLET is still at step 0; the pending option alone selects the radius.
    rt.pendingOption = "RADIUS";
    EXPECT_EQ(rt.numericMemoryKey(), "FILLET.radius");
    EXPECT_EQ(rt.previousNumericText(), "1");
    rt.cancel();

    rt.submit("ARRAY");
    EXPECT_EQ(rt.numericMemoryKey(), "");
    // ARRAY asks for rows only once something is selected, so an id has to be held before the key
    // appears.
    rt.selectedIds.push_back(1);
    EXPECT_EQ(rt.numericMemoryKey(), "ARRAY.rows");
    rt.step = 2;
    EXPECT_EQ(rt.numericMemoryKey(), "ARRAY.columns");
    rt.cancel();
    rt.submit("CHAMFER");
    rt.step = 3;
    EXPECT_EQ(rt.numericMemoryKey(), "CHAMFER.second");
}

// The role changes with the input expected next: TEXT moves from 0 to 2 after its insertion point,
// and LAYER moves from 0 to 1 after "rename". A layer name cannot come from a canvas click, so the
// click is refused.
TEST_F(RuntimeTest, InputRoleFromCommandAndStep) {
    rt.submit("TEXT");
    EXPECT_EQ(rt.inputRole(), 0);
    rt.submit("0,0");
    EXPECT_EQ(rt.inputRole(), 2);
    rt.cancel();
    rt.submit("LAYER");
    EXPECT_EQ(rt.inputRole(), 0);
    rt.submit("rename");
    EXPECT_EQ(rt.inputRole(), 1);
    runTranscript(rt, {click(1, 1).refused().says("Layer rename requires typed text, not a canvas coordinate.")});
}

// With the same two points held, ROTATE stays anchored at the first, LINE follows the last and
// MIRROR has no anchor.
TEST_F(RuntimeTest, PreviewAnchorFollowsTheCommandFamily) {
    rt.submit("ROTATE 1,1 5,5");
    EXPECT_EQ(*rt.previewAnchor(), (Vec2{1, 1}));
    rt.cancel();
    rt.submit("MIRROR 1,1 5,5");
    EXPECT_FALSE(rt.previewAnchor());
    rt.cancel();
    // LINE is not built here; its anchor rule applies to the points it holds.
    rt.active = 1;
    rt.activeCommand = "LINE";
    rt.points = {{1, 1}, {5, 5}};
    EXPECT_EQ(*rt.previewAnchor(), (Vec2{5, 5}));
}

TEST_F(RuntimeTest, SelectionQueriesByCommandAndState) {
    rt.submit("MOVE");
    EXPECT_TRUE(rt.expectsEntitySelection());
    EXPECT_TRUE(rt.acceptsBlockSelection());
    // The id is pushed straight into the list and need not exist in the drawing: one held instance
    // is enough for MOVE to stop asking for entities.
    rt.selectedInstances.push_back(7);
    EXPECT_FALSE(rt.expectsEntitySelection());
    rt.cancel();
    rt.submit("FILLET");
    EXPECT_TRUE(rt.expectsEntitySelection());
    // While the radius is being asked for, FILLET expects a number, so picks are not wanted until
    // the option is done.
    rt.pendingOption = "RADIUS";
    EXPECT_FALSE(rt.expectsEntitySelection());
    EXPECT_FALSE(rt.acceptsBlockSelection());
    rt.cancel();
    rt.submit("OFFSET word");
    EXPECT_FALSE(rt.expectsEntitySelection());  // step 1
}

// Any exception below a command becomes a failed reply; the command stays at its step and the drawing,
// its selection and the runtime are as they were before the call.
TEST_F(RuntimeTest, ExceptionBelowACommandBecomesAFailedReply) {
    // A selected entity is set up first, so the test can tell a selection that was restored from
    // one that was empty all along.
    const auto id = doc.geometry.addPoint({5, 5}, doc.currentEntityStyle());
    doc.selectedEntities = {id};
    runTranscript(rt, {
                          line("MOVE 1,1").accepted(),
                          line("throw").refused().unchanged().adds(0).selects(1).active("MOVE").saysPart(
                              "MOVE: the command could not be completed (too many line records)"),
                      });
    EXPECT_EQ(rt.step, 1);
    EXPECT_EQ(doc.selectedEntities, (std::vector<std::uint64_t>{id}));
    // The word that caused the exception is not recorded, so finishing the command below repeats
    // only "MOVE 1,1".
    EXPECT_EQ(rt.detailedLine, "MOVE 1,1");
    // The runtime still works.
    runTranscript(rt, {line("").accepted().idle()});
    EXPECT_EQ(rt.repeatLine, "MOVE 1,1");
}

// A command can also fail and end at once, unlike the refusal that keeps it open. Its line is not
// stored for repeating, but MOVE still counts as the last command started.
TEST_F(RuntimeTest, FailedImmediateEndsTheCommandWithoutRepeat) {
    rt.repeatLine = "EARLIER";
    runTranscript(rt, {line("MOVE giveup").refused().says("MOVE gave up").idle().prompts("Command:")});
    EXPECT_EQ(rt.repeatLine, "EARLIER");
    EXPECT_EQ(rt.lastStartedCommand, "MOVE");
}

}  // namespace
}  // namespace ov
