// The real Orvaline reads the command index file that ORVALINE_COMMAND_INDEX names: an alias given only by
// that file completes on Tab, typed with xdotool.

#include <gtest/gtest.h>

#include <fstream>

#include "program_window.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"
#include "test_support/xvfb_server.h"

namespace ov::app_test {
namespace {

using ov::testing::Child;
using ov::testing::runTool;

TEST(CommandIndexProcess, TheNamedFileGivesTheAliasesTabCompletes) {
    ov::testing::XvfbServer server;
    ov::testing::TempDir home{"orv-index-home"};
    std::ofstream(home / "index.csv") << "command,aliases,category,label,description\n"
                                         "LINE,STROKE,Draw,Line,Draws a line\n";
    auto env = ov::testing::programEnvironment(home.path());
    env["DISPLAY"] = server.name();
    env["ORVALINE_STARTUP_TRACE"] = "1";
    env["ORVALINE_STATUS_TRACE"] = "1";
    env["ORVALINE_COMMAND_INDEX"] = (home / "index.csv").string();
    Child gui({ORVALINE_GUI_PATH}, env);
    ASSERT_TRUE(gui.waitForError("event-loop.ready")) << gui.err();
    const unsigned long id = tracedWindowId(gui.err());
    ASSERT_NE(id, 0u) << gui.err();
    const auto xdotool = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        runTool(argv, env);
    };
    xdotool({"windowfocus", "--sync", std::to_string(id)});
    // "STRO" is a prefix of no command word and of no alias in the alias table, only of the file's STROKE.
    xdotool({"type", "--delay", "40", "stro"});
    xdotool({"key", "Tab"});
    EXPECT_TRUE(gui.waitForError("[Orvaline status] Command index -> LINE")) << gui.err();
    xdotool({"key", "Return"});
    EXPECT_TRUE(gui.waitForError("[Orvaline status] Specify first point:")) << gui.err();
    xdotool({"key", "Escape"});
    requestWindowClose(server.name(), id);
    EXPECT_EQ(gui.wait(), 0);
}

}  // namespace
}  // namespace ov::app_test
