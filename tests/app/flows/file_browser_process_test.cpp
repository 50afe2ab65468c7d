// The built-in file browser of the real Orvaline under its own X server, driven with xdotool: Ctrl+O opens it
// in the working folder, the rows read by OCR come folders first with only the drawings OPEN takes, a typed
// FIFO is refused, a folder without read rights lists empty (the program runs without the administrator's
// override of read rights where setpriv can drop it), UP goes back and a double click opens a drawing.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <thread>

#include "core/document/binary_format.h"
#include "program_window.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"
#include "test_support/window_shot.h"
#include "test_support/xvfb_server.h"

namespace ov::app_test {
namespace {

using ov::testing::Child;
using ov::testing::runTool;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string squeezed(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), ::isspace), s.end());
    return s;
}

class FileBrowserProcess : public ::testing::Test {
protected:
    std::map<std::string, std::string> environment() const {
        auto env = ov::testing::programEnvironment(home.path());
        env["LANG"] = "C.UTF-8";
        env["DISPLAY"] = server.name();
        return env;
    }
    void xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        runTool(argv, environment());
    }
    bool statusShown(const std::string& text) const { return gui->waitForError("[Orvaline status] " + text); }
    // OCR of a window rectangle, enlarged three times.
    std::string read(const Rect& c) const {
        const fs::path png = home.path() / "list.png";
        runTool({"import", "-window", std::to_string(id), "-crop",
                 std::to_string(c.width) + "x" + std::to_string(c.height) + "+" + std::to_string(c.x) + "+" +
                     std::to_string(c.y),
                 "-resize", "300%", png.string()},
                environment());
        return runTool({"tesseract", png.string(), "-", "--psm", "6"}, environment());
    }
    // Waits until the list area reads every phrase, in this order.
    bool listReads(const std::vector<std::string>& phrases, std::string& text) const {
        for (int i = 0; i < 30; ++i) {
            text = squeezed(read(list));
            std::size_t at = 0;
            bool all = true;
            for (const std::string& p : phrases) {
                at = text.find(squeezed(p), at);
                if (at == std::string::npos) {
                    all = false;
                    break;
                }
            }
            if (all) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    void click(int x, int y, int times = 1) {
        xdotool({"mousemove", "--window", std::to_string(id), std::to_string(x), std::to_string(y)});
        xdotool({"click", "--repeat", std::to_string(times), "--delay", "120", "1"});
    }
    Rect row(int i) const { return Rect{list.x + L(4), list.y + L(3) + i * L(30), list.width - L(8), L(30)}; }
    int L(double n) const { return scaled(n, scale); }

    ov::testing::XvfbServer server;
    ov::testing::TempDir home{"orv-browser-home"};
    std::unique_ptr<Child> gui;
    unsigned long id = 0;
    float scale = 1.0f;
    Rect list, up;
};

TEST_F(FileBrowserProcess, ListsPicksRefusesAndOpens) {
    const fs::path plans = home / "plans";
    for (const char* d : {"b", "A", "locked"}) fs::create_directories(plans / d);
    for (const char* f : {"c.dwg", "B.DXF", "notes.txt", "locked/inside.dxf"}) home.file(std::string("plans/") + f);
    ASSERT_TRUE(ov::BinaryFormat::save(ov::Document{}, plans / "site.ovbin", nullptr));
    ASSERT_EQ(::mkfifo((plans / "pipe.dxf").c_str(), 0600), 0);
    fs::permissions(plans / "locked", fs::perms::none);
    const std::vector<std::string> unprivileged{"setpriv", "--inh-caps=-all",
                                                "--bounding-set=-dac_override,-dac_read_search"};
    int rc = -1;
    std::vector<std::string> probe = unprivileged;
    probe.insert(probe.end(), {"ls", (plans / "locked").string()});
    runTool(probe, environment(), &rc);
    const bool canDrop = rc != 0 && rc != 127 && ::access("/usr/bin/setpriv", X_OK) == 0;

    scale = defaultWindowLayout(server.name()).metrics.scale;
    // A desktop without a file dialog program: the browser takes over.
    const std::filesystem::path bin = writeFakeZenity(home.path(), "exit 127");
    auto env = environment();
    env["PATH"] = bin.string() + ":" + env["PATH"];
    env["ORVALINE_STARTUP_TRACE"] = "1";
    env["ORVALINE_STATUS_TRACE"] = "1";
    std::vector<std::string> argv = canDrop ? unprivileged : std::vector<std::string>{};
    argv.push_back(ORVALINE_GUI_PATH);
    gui = std::make_unique<Child>(argv, env, fs::path(), plans);
    ASSERT_TRUE(gui->waitForError("event-loop.ready")) << gui->err();
    id = ov::app_test::tracedWindowId(gui->err());
    ASSERT_NE(id, 0u) << gui->err();
    xdotool({"windowfocus", "--sync", std::to_string(id)});

    xdotool({"key", "ctrl+o"});
    ASSERT_TRUE(statusShown("System file picker unavailable; using built-in browser")) << gui->err();
    const ov::testing::WindowShot shot = ov::testing::shootWindow(id, environment());
    ASSERT_GT(shot.width, 0);
    const int E = std::min(L(720), shot.width - L(48)), G = std::min(L(590), shot.height - L(60));
    const int x0 = (shot.width - E) / 2, y0 = (shot.height - G) / 2;
    list = Rect{x0 + L(18), y0 + L(79), E - L(36), G - L(174)};
    up = Rect{x0 + L(18), y0 + L(39), L(85), L(30)};

    // Folders first, then the drawings OPEN takes; the text file and the pipe are not listed.
    std::string text;
    EXPECT_TRUE(listReads({"[DIR] A", "[DIR] b", "[DIR] locked", "B.DXF", "c.dwg", "site.ovbin"}, text)) << text;
    EXPECT_EQ(text.find("notes"), std::string::npos) << text;
    EXPECT_EQ(text.find("pipe"), std::string::npos) << text;
    // The panel's title reads above the list.
    EXPECT_NE(squeezed(read(Rect{x0, y0, E, L(38)})).find("Filebrowser"), std::string::npos);

    // A pipe typed by name is refused, and the browser stays.
    xdotool({"type", "--delay", "30", "pipe.dxf"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(statusShown("Selected file does not exist or cannot be accessed")) << gui->err();
    for (int i = 0; i < 8; ++i) xdotool({"key", "BackSpace"});

    // The folder without read rights lists empty; UP comes back.
    if (canDrop) {
        click(row(2).x + 40, row(2).y + row(2).height / 2);
        EXPECT_TRUE(listReads({"No matching files"}, text)) << text;
        click(up.x + up.width / 2, up.y + up.height / 2);
        EXPECT_TRUE(listReads({"[DIR] A", "site.ovbin"}, text)) << text;
    }
    // A double click on the drawing opens it.
    click(row(5).x + 40, row(5).y + row(5).height / 2, 2);
    ASSERT_TRUE(statusShown("Opened site.ovbin")) << gui->err();

    requestWindowClose(server.name(), id);
    EXPECT_EQ(gui->wait(20s), 0) << gui->err();
}

}  // namespace
}  // namespace ov::app_test
