#pragma once
// The real Orvaline under its own X server for process tests: started with its start-up and status traces,
// typed and clicked at with xdotool, read back by screenshot and by OCR (tesseract) of a window rectangle,
// and closed (discarding changes) when the test ends. A fixture that needs more sets `zenityBody`,
// `startInSetUp` or its own files before SetUp runs, or calls `start` itself with arguments and variables; one
// that watches the start-up itself calls `spawn`, then `ready`.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "program_window.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"
#include "test_support/window_shot.h"
#include "test_support/xvfb_server.h"

namespace ov::app_test {

// Drawn ink in a screenshot: the white of layer 0, not the grey axes or the canvas.
inline bool whiteInk(std::uint32_t p) {
    return ((p >> 16) & 0xFF) >= 0xA0 && ((p >> 8) & 0xFF) >= 0xA0 && (p & 0xFF) >= 0xA0;
}

class GuiProcess : public ::testing::Test {
protected:
    void SetUp() override {
        layout = defaultWindowLayout(server.name());
        if (startInSetUp) start();
    }
    void TearDown() override { stop(); }

    // Starts the program and returns once its event loop runs and its window has the focus.
    void start(const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& extra = {},
               const std::filesystem::path& folder = {}, const std::vector<std::string>& prefix = {}) {
        spawn(args, extra, folder, prefix);
        ready();
    }
    // Starts the program without waiting for it: `prefix` runs before it (a wrapper), `args` after it; `extra`
    // adds to or replaces the environment; `folder` is its working folder.
    void spawn(const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& extra = {},
               const std::filesystem::path& folder = {}, const std::vector<std::string>& prefix = {}) {
        auto env = environment();
        // The file dialog: a stand-in (by default a user who cancels).
        const std::filesystem::path bin = writeFakeZenity(home.path(), zenityBody);
        env["PATH"] = bin.string() + ":" + env["PATH"];
        env["ORVALINE_STARTUP_TRACE"] = "1";
        env["ORVALINE_STATUS_TRACE"] = "1";
        for (const auto& [name, value] : extra) env[name] = value;
        std::vector<std::string> argv = prefix;
        argv.push_back(ORVALINE_GUI_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        taken = 0;
        id = 0;
        gui = std::make_unique<ov::testing::Child>(argv, env, std::filesystem::path(), folder);
    }
    // Waits until the spawned program's event loop runs, and gives its window the focus.
    void ready() {
        ASSERT_TRUE(gui->waitForError("event-loop.ready")) << gui->err();
        id = tracedWindowId(gui->err());
        ASSERT_NE(id, 0u) << gui->err();
        xdotool({"windowfocus", "--sync", std::to_string(id)});
    }
    // Closes the program as a window manager does, discarding unsaved drawings; it ends with 0. Its trace
    // stays readable until the next start. One whose window is not known (its start-up trace off, or a start
    // that failed) is ended outright.
    void stop() {
        if (!gui) return;
        if (id == 0) return gui.reset();
        if (!gui->exited()) xdotool({"key", "Escape"});
        EXPECT_EQ(closeDiscarding(*gui, server.name(), id, environment()), 0) << gui->err();
    }
    // The program's and the tools' environment; a fixture may add to it.
    virtual std::map<std::string, std::string> environment() const {
        auto env = ov::testing::programEnvironment(home.path());
        env["LANG"] = "C.UTF-8";
        env["DISPLAY"] = server.name();
        return env;
    }
    void xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ov::testing::runTool(argv, environment());
    }
    void key(const std::string& name) const { xdotool({"key", name}); }
    void type(const std::string& text) const { xdotool({"type", "--delay", "30", text}); }
    // A typed line ended with Return.
    void typeLine(const std::string& line) const {
        type(line);
        key("Return");
    }
    void moveTo(int x, int y) const {
        xdotool({"mousemove", "--window", std::to_string(id), std::to_string(x), std::to_string(y)});
    }
    void clickAt(int x, int y, int button = 1) const {
        xdotool({"mousemove", "--window", std::to_string(id), std::to_string(x), std::to_string(y), "click",
                 std::to_string(button)});
    }
    void clickOn(const Rect& r) const { clickAt(r.x + r.width / 2, r.y + r.height / 2); }
    // Waits until the status trace has shown this text (count: its how-manieth showing).
    bool statusShown(const std::string& text, int count = 1) const {
        const std::string line = "[Orvaline status] " + text + "\n";
        for (int i = 0; i < 600; ++i) {
            const std::string err = gui->err();
            int seen = 0;
            for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++seen;
            if (seen >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits until a status line after the last one taken this way shows exactly this text (with `prefix`,
    // begins with it), and takes it into `lastStatus`.
    bool statusAfter(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30),
                     bool prefix = false) {
        return statusTracedAfter(*gui, taken, text, limit, prefix, &lastStatus);
    }
    // Waits until some status line has begun with this text.
    bool statusBegins(const std::string& text) const { return gui->waitForError("[Orvaline status] " + text); }
    // What tesseract reads in a window rectangle, enlarged three times for it (psm: its page layout mode).
    std::string read(const Rect& c, int psm = 6) const {
        const std::filesystem::path png = home.path() / "read.png";
        ov::testing::runTool({"import", "-window", std::to_string(id), "-crop",
                              std::to_string(c.width) + "x" + std::to_string(c.height) + "+" + std::to_string(c.x) +
                                  "+" + std::to_string(c.y),
                              "-resize", "300%", png.string()},
                             environment());
        return ov::testing::runTool({"tesseract", png.string(), "-", "--psm", std::to_string(psm)}, environment());
    }
    // Reads the rectangle until the phrase shows (blanks left out of both: OCR splits and joins words at small
    // letter spacings); the last reading.
    std::string readUntil(const Rect& c, const std::string& phrase) const {
        std::string text;
        ov::testing::eventually([&] { return reads(text = read(c), phrase); }, std::chrono::milliseconds(100),
                                std::chrono::seconds(60), 20);
        return text;
    }
    static bool reads(const std::string& text, const std::string& phrase) { return readsIgnoringBlanks(text, phrase); }
    ov::testing::WindowShot shot() const { return ov::testing::shootWindow(id, environment()); }
    int L(double n) const { return scaled(n, layout.metrics.scale); }

    ov::testing::XvfbServer server;
    ov::testing::TempDir home{"orv-gui-process"};
    std::string zenityBody = "exit 1";
    bool startInSetUp = true;
    std::unique_ptr<ov::testing::Child> gui;
    unsigned long id = 0;
    std::size_t taken = 0;  // how much of the program's trace statusAfter has read
    std::string lastStatus;
    WindowLayout layout;
};

}  // namespace ov::app_test
