// The real Orvaline reads the command index file that ORVALINE_COMMAND_INDEX names: an alias given only by
// that file completes on Tab, typed with xdotool.

#include <gtest/gtest.h>

#include <fstream>

#include "gui_process.h"

namespace ov::app_test {
namespace {

class CommandIndexProcess : public GuiProcess {
protected:
    CommandIndexProcess() { startInSetUp = false; }
};

TEST_F(CommandIndexProcess, TheNamedFileGivesTheAliasesTabCompletes) {
    std::ofstream(home / "index.csv") << "command,aliases,category,label,description\n"
                                         "LINE,STROKE,Draw,Line,Draws a line\n";
    start({}, {{"ORVALINE_COMMAND_INDEX", (home / "index.csv").string()}});
    // "STRO" is a prefix of no command word and of no alias in the alias table, only of the file's STROKE.
    xdotool({"type", "--delay", "40", "stro"});
    key("Tab");
    EXPECT_TRUE(statusBegins("Command index -> LINE")) << gui->err();
    key("Return");
    EXPECT_TRUE(statusBegins("Specify first point:")) << gui->err();
}

}  // namespace
}  // namespace ov::app_test
