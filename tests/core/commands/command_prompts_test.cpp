// Prompt composition: dedicated texts, the command's own name, options and defaults, and the numeric default.
#include <gtest/gtest.h>

#include "command_prompts.h"
#include "probe_commands.h"
#include "transcript.h"

namespace ov {
namespace {

using namespace ov::test;

// Commands named in the list get probe handlers, so the prompts are tested without the real
// commands. The handler table is declared before rt because members are initialized in that order
// and rt is built from it.
class PromptTest : public ::testing::Test {
protected:
    Document doc;
    CommandHandlerTable handlers =
        probeHandlers({"FILLET", "BOOLEAN2", "LAYER", "DIMSTYLE", "OFFSET", "SCALE", "MOVE", "TEXT"});
    CommandRuntime rt{doc, handlers};
};

// A command with no prompt text of its own falls back to its name and a colon. The prompt stays
// the same after an accepted point and after a refused word; only leaving the command brings back
// "Command:".
TEST_F(PromptTest, CommandWithoutDedicatedPromptsShowsItsName) {
    runTranscript(rt, {
                          line("MOVE").accepted().says("MOVE:").prompts("MOVE:"),
                          line("1,1").accepted().prompts("MOVE:"),
                          line("bad").refused().prompts("MOVE:"),
                          escape().prompts("Command:"),
                      });
}

TEST_F(PromptTest, FilletShowsLiveValuesAndTheRadiusDefault) {
    runTranscript(rt,
                  {line("F").accepted().says("Select first LINE/ARC near retained end [Radius=1 Trim=Yes Join=No]:")});
    rt.pendingOption = "RADIUS";
    rt.setPrompt();
    EXPECT_EQ(rt.prompt, "Fillet radius <1>: <Space=1>");
    // The stored radius feeds both the value in the question and the Space default, so one change
    // must show up in both places.
    rt.numericMemory["FILLET.radius"] = 2.5;
    rt.setPrompt();
    EXPECT_EQ(rt.prompt, "Fillet radius <2.5>: <Space=2.5>");
    rt.pendingOption = "TRIM";
    // The default offered for a yes/no option is its present setting, so turning trimming off
    // changes the text to <No>.
    rt.filletTrim = false;
    rt.setPrompt();
    EXPECT_EQ(rt.prompt, "Trim input curves [Yes/No] <No>:");
    rt.pendingOption = "JOIN";
    rt.setPrompt();
    EXPECT_EQ(rt.prompt, "Join fillet result [Yes/No] <No>:");
    // With no option pending, the step decides the prompt again, and step 1 asks for the second
    // curve.
    rt.pendingOption.clear();
    rt.step = 1;
    // One third has no finite decimal form; the prompt cuts it to twelve significant digits.
    rt.numericMemory["FILLET.radius"] = 1.0 / 3.0;
    rt.setPrompt();
    EXPECT_EQ(rt.prompt, "Select second LINE/ARC near retained end [Radius=0.333333333333 Trim=No Join=No]:");
}

// Once an option is chosen, the prompt repeats the word as the user typed it: "Freeze" keeps its
// capital and "text" stays in lower case, although the list shows "Text".
TEST_F(PromptTest, OptionListsThenTheChosenWord) {
    runTranscript(rt, {
                          line("LA").accepted().says("Layer option [?/New/Make/Set/Rename/ON/OFF/Freeze/Thaw/Lock/"
                                                     "Unlock/Color/Ltype/Plot/NoPlot/Delete]:"),
                          line("Freeze").accepted().prompts("Freeze:"),
                          escape(),
                          line("DS").accepted().says(
                              "DIMSTYLE [Show/Text/Arrow/Type/Tick/TickAngle/Precision/Color/ExtOffset/ExtOver]:"),
                          line("text").accepted().prompts("text:"),
                          escape(),
                          line("subtract").accepted().says("Select operands:"),
                          line("1,1").accepted().prompts("Select operands:"),
                      });
}

// The 2.5 typed in the first SCALE is remembered after that command ends. In the second one it is
// not offered after "a", but it appears after "b", when the factor is due.
TEST_F(PromptTest, NumericDefaultIsAppendedOnceAndOnlyForItsStep) {
    runTranscript(rt, {
                          line("SCALE a b 2.5").accepted().prompts("SCALE: <Space=2.5>"),
                          line("DONE").accepted().idle(),
                          line("SCALE a").accepted().prompts("SCALE:"),
                          line("b").accepted().prompts("SCALE: <Space=2.5>"),
                      });
    // A text that already names a Space default gets no second one.
    CommandHandlerTable table = probeHandlers({});
    // This handler brings its own prompt with a Space hint in it. The number 2 submitted below is
    // a candidate default, so a second hint such as <Space=2> would appear if the text were not
    // checked first.
    CommandHandler scale;
    scale.step = probeStep;
    scale.prompt = [](const CommandRuntime&) { return std::string("Scale factor <Space=keep>:"); };
    table.add("SCALE", scale);
    CommandRuntime own(doc, table);
    own.submit("SCALE a b 2");
    EXPECT_EQ(own.prompt, "Scale factor <Space=keep>:");
}

// A handler's own prompt function can look at the runtime, so the text changes as soon as the
// insertion point has been accepted.
TEST_F(PromptTest, HandlerPromptsFollowTheStep) {
    runTranscript(rt, {
                          line("TEXT").accepted().says("Specify text insertion point:"),
                          line("0,0").accepted().says("Enter text:"),
                      });
}

}  // namespace
}  // namespace ov
