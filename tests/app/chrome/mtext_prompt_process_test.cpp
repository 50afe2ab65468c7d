// MTEXT in the real Orvaline: once its insertion point is clicked, the command line says which keys end the
// content (read by OCR), Return starts a paragraph and Ctrl+Return finishes (the status trace).

#include <gtest/gtest.h>

#include "gui_process.h"

namespace ov::app_test {
namespace {

using MtextPromptProcess = GuiProcess;

TEST_F(MtextPromptProcess, TheCommandLineSaysHowTheContentEnds) {
    typeLine("MTEXT");
    ASSERT_TRUE(statusShown("Specify MTEXT insertion point:")) << gui->err();
    const Rect& c = layout.canvas;
    clickAt(c.x + c.width / 3, c.y + c.height / 2);
    const std::string prompt = "Enter multiline text: Enter = new paragraph, Ctrl+Enter = finish";
    const std::string text = readUntil(layout.commandLine, prompt);
    EXPECT_TRUE(reads(text, prompt)) << text;

    // Return is a paragraph, not the end: nothing is made until Ctrl+Return.
    type("First");
    key("Return");
    type("Second");
    EXPECT_EQ(gui->err().find("MTEXT created"), std::string::npos) << gui->err();
    key("ctrl+Return");
    ASSERT_TRUE(statusShown("MTEXT created #1")) << gui->err();
}

}  // namespace
}  // namespace ov::app_test
