// The real Orvaline program under its own X server: exit codes, the start-up trace, the window's
// properties as xprop shows them, the close request, and a screenshot read at chosen pixels.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>

#include "gui_process.h"
#include "test_support/child_process.h"

namespace ov::app_test {
namespace {

using ov::testing::Child;
using ov::testing::runTool;

// Each test starts the program its own way.
class ProgramStart : public GuiProcess {
protected:
    ProgramStart() { startInSetUp = false; }
};

// Dead or never collected by anyone: a program a test started is no longer running.
bool ended(pid_t pid) {
    const std::string stat = ov::testing::readWhole("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// However a test ends, what it started does not outlive it: a child whose object goes takes its whole process
// group along (what it started in turn included), and a child of a test process killed outright (a CTest
// time-out) is killed by the kernel.
TEST(ProgramsOfATest, EndWithTheirObjectAndWithTheTestProcess) {
    ov::testing::TempDir dir{"orv-owned"};
    const std::string script = "sleep 300 & echo $! > '" + (dir / "grandchild").string() + "'; exec sleep 300";
    pid_t child = 0, grandchild = 0;
    {
        Child sh({"sh", "-c", script}, ov::testing::programEnvironment(dir.path()));
        child = sh.pid();
        ASSERT_TRUE(ov::testing::eventually([&] { return !ov::testing::readWhole(dir / "grandchild").empty(); }));
        grandchild = std::stoi(ov::testing::readWhole(dir / "grandchild"));
    }
    EXPECT_TRUE(ov::testing::eventually([&] { return ended(child) && ended(grandchild); }));

    // A test process that starts a program and is then killed before any destructor runs.
    const pid_t test = ::fork();
    if (test == 0) {
        Child sleeper({"sleep", "300"}, ov::testing::programEnvironment(dir.path()));
        std::ofstream(dir / "sleeper") << sleeper.pid() << "\n";
        ::pause();
        ::_exit(0);
    }
    ASSERT_TRUE(ov::testing::eventually([&] { return !ov::testing::readWhole(dir / "sleeper").empty(); }));
    const pid_t sleeper = std::stoi(ov::testing::readWhole(dir / "sleeper"));
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    EXPECT_TRUE(ov::testing::eventually([&] { return ended(sleeper); }));
}

TEST_F(ProgramStart, WithoutADisplayItExitsWithTwo) {
    auto env = environment();
    env.erase("DISPLAY");
    Child gui({ORVALINE_GUI_PATH}, env);
    EXPECT_EQ(gui.wait(), 2);
    EXPECT_EQ(gui.err(), "Orvaline: cannot open X11 display\n");

    // A drawing named at start is read from before the display opens: the import begun is given up, and
    // the exit is the same.
    const std::filesystem::path dxf = home.path() / "named.dxf";
    {
        std::ofstream out(dxf);
        out << "0\nSECTION\n2\nENTITIES\n";
        for (int i = 0; i < 200000; ++i) out << "0\nLINE\n8\n0\n10\n" << i << "\n20\n0\n11\n" << i + 5 << "\n21\n40\n";
        out << "0\nENDSEC\n0\nEOF\n";
    }
    Child named({ORVALINE_GUI_PATH, dxf.string()}, env);
    EXPECT_EQ(named.wait(), 2);
    EXPECT_EQ(named.err(), "Orvaline: cannot open X11 display\n");
}

TEST_F(ProgramStart, StartupTraceWindowPropertiesAndCloseRequest) {
    // A drawing that does not exist does not stop the start-up.
    start({(home / "missing.ovbin").string(), "ignored"});
    ASSERT_TRUE(gui->waitForError("window.activation.requested\n")) << gui->err();
    const std::string err = gui->err();

    // The phases in order.
    std::vector<std::string> phases;
    std::istringstream lines(err);
    std::string first;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, std::regex(R"(\[Orvaline startup \+\d+ms\] (\S+))"))) continue;
        if (first.empty()) first = line;
        if (m[1] != "fonts.legacy.begin" && m[1] != "fonts.legacy.end") phases.push_back(m[1]);
    }
    // The first line is the origin: 0 ms, give or take the scheduler of a loaded machine between its two reads
    // of the clock.
    std::smatch origin;
    ASSERT_TRUE(std::regex_match(first, origin, std::regex(R"(\[Orvaline startup \+(\d+)ms\] app\.construct\.begin)")))
        << first;
    EXPECT_LT(std::stoi(origin[1]), 100) << first;
    const std::vector<std::string> expected{
        "app.construct.begin", "app.construct.end",  "x11.open.begin",      "x11.open.end",
        "settings.begin",      "settings.end",       "window.create.begin", "window.create.end",
        "input-method.begin",  "input-method.end",   "ui-fonts.begin",      "fonts.private.begin",
        "fonts.private.end",   "fonts.xft.begin",    "fonts.xft.end",       "ui-fonts.end",
        "window.map.flushed",  "document.begin",     "document.end",        "first-frame.begin",
        "first-frame.flushed", "workers.begin",      "workers.end",         "cad-fonts.begin",
        "cad-fonts.end",       "recent-files.begin", "recent-files.end",    "lisp-library.begin",
        "lisp-library.end",    "cad-patterns.begin", "cad-patterns.end",    "backup-cleanup.begin",
        "backup-cleanup.end",  "event-loop.ready",   "event.map-notify",    "window.activation.requested"};
    EXPECT_EQ(phases, expected);
    EXPECT_NE(err.find("[Orvaline window] display=" + server.name() + " vendor="), std::string::npos);
    EXPECT_TRUE(
        std::regex_search(err, std::regex(R"(\[Orvaline window\] stage=first-frame id=0x[0-9a-f]+ map=viewable )"
                                          R"(root-position=60,60 size=1500x920 screen=1920x1080 )"
                                          R"(override-redirect=0 wm-present=0 active=0 current-desktop=-1 )"
                                          R"(window-desktop=-1 wm-state=-1 states=\n)")))
        << err;

    const std::string hex = "0x" + [&] {
        std::ostringstream s;
        s << std::hex << id;
        return s.str();
    }();
    // The title names the drawing in front, the empty one the window starts with.
    const std::string title = "\"Untitled - Orvaline Vantrelix v1.5.46r - Linux Native UI\"";
    std::string props;
    ov::testing::eventually([&] {
        props = runTool({"xprop", "-id", hex, "-f", "XdndAware", "32c", "WM_NAME", "_NET_WM_NAME", "WM_CLASS",
                         "WM_HINTS", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "WM_PROTOCOLS", "XdndAware"},
                        environment());
        return props.find("_NET_WM_NAME(UTF8_STRING) = " + title) != std::string::npos;
    });
    for (const std::string& line :
         {"WM_NAME(STRING) = " + title, "_NET_WM_NAME(UTF8_STRING) = " + title,
          std::string("WM_CLASS(STRING) = \"orvaline\", \"Orvaline\""),
          std::string("Client accepts input or input focus: True"), std::string("Initial state is Normal State."),
          "_NET_WM_PID(CARDINAL) = " + std::to_string(gui->pid()),
          std::string("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"),
          std::string("WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW"), std::string("XdndAware(ATOM) = 5")})
        EXPECT_NE(props.find(line), std::string::npos) << line << "\n" << props;
    // The icon: 64, 64, 4096 pixels, 32, 32, 1024 pixels.
    const std::string icon = runTool({"xprop", "-id", hex, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"}, environment());
    ASSERT_EQ(icon.rfind("_NET_WM_ICON(CARDINAL) = 64, 64, ", 0), 0u) << icon.substr(0, 200);
    EXPECT_EQ(std::count(icon.begin(), icon.end(), ','), 5124 - 1);
    EXPECT_NE(icon.find(", 32, 32, "), std::string::npos);

    requestWindowClose(server.name(), id);
    EXPECT_EQ(gui->wait(), 0);
}

TEST_F(ProgramStart, TraceSwitchedOffByZeroKeepsTheWindowLinesAndTheCaptureIsWritten) {
    spawn({}, {{"ORVALINE_STARTUP_TRACE", "0"}, {"ORVALINE_STARTUP_CAPTURE", (home / "first.png").string()}});
    ASSERT_TRUE(gui->waitForError(" (0=unobscured,1=partial,2=fully-obscured)\n")) << gui->err();
    const std::string err = gui->err();
    EXPECT_EQ(err.find("[Orvaline startup +"), std::string::npos);
    EXPECT_EQ(err.find("stage="), std::string::npos);
    EXPECT_NE(err.find("[Orvaline window] display="), std::string::npos);
    EXPECT_NE(err.find("visibility=0 (0=unobscured,1=partial,2=fully-obscured)\n"), std::string::npos);
    ASSERT_TRUE(gui->waitForError("[Orvaline window] own-frame-capture=" + (home / "first.png").string() + "\n"))
        << gui->err();
    EXPECT_TRUE(std::filesystem::exists(home / "first.png"));
}

TEST_F(ProgramStart, AScreenshotShowsCanvasMarginAndDockWhereTheLayoutPutsThem) {
    start();
    ASSERT_TRUE(gui->waitForError("event.map-notify")) << gui->err();

    // The layout the program computed: its screen's DPI, the default window size and settings.
    const WindowLayout& L = layout;

    const ov::testing::WindowShot shot = this->shot();
    ASSERT_GT(shot.width, 0);
    ASSERT_EQ(shot.width, 1500);
    ASSERT_EQ(shot.height, 920);
    const Rect& c = L.canvas;
    const int margin = L.commandLine.x;  // the outer margin M
    for (const auto& [x, y, colour] : std::vector<std::tuple<int, int, std::uint32_t>>{
             {c.x + 1, c.y + 1, 0x232323},                               // canvas, top left corner
             {c.right() - 1, c.bottom() - 1, 0x232323},                  // canvas, bottom right corner
             {c.x + c.width / 2 + 5, c.y + c.height / 2 + 5, 0x232323},  // canvas, off the lattice's axes
             {margin / 2, c.y + c.height / 2, 0xF6F3EB},                 // left margin
             {c.x - 2, c.y + c.height / 2, 0xF6F3EB},                    // gap left of the canvas
             {46, L.topDock.height / 2, 0xFBF9F4},                       // top dock, right of the brand box
             {1499, L.topDock.height - 1, 0xFBF9F4},                     // top dock, last row
             {10, L.topDock.height, 0xF6F3EB},                           // first row below the dock
             {c.x + 30, c.bottom() + 2, 0xF7F5EF},                       // canvas shadow
         }) {
        EXPECT_EQ(shot.at(x, y), colour) << x << "," << y;
    }
    requestWindowClose(server.name(), id);
    EXPECT_EQ(gui->wait(), 0);
}

}  // namespace
}  // namespace ov::app_test
