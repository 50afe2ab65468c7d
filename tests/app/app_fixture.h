#pragma once
// An App started in process against its own X server, with its settings folder in a scratch folder and
// no diagnostics switched on; shut down when the test ends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/shell/app.h"
#include "program_window.h"
#include "test_support/eventually.h"
#include "test_support/temp_dir.h"
#include "test_support/xvfb_server.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {

// The file dialog of the tests: a stand-in first on PATH that answers as a user who cancels, so no real
// dialog opens; tests that need other answers rewrite it (writeFakeZenity).
inline void useOwnEnvironment(const std::string& display, const std::filesystem::path& config) {
    // The PATH as the test has it (a test may put stand-ins of its own first), without an earlier test's
    // fake dialog folder.
    std::string basePath;
    {
        const char* path = std::getenv("PATH");
        std::string rest = path ? path : "/usr/bin:/bin";
        for (std::size_t start = 0; start <= rest.size();) {
            const std::size_t end = std::min(rest.find(':', start), rest.size());
            const std::string entry = rest.substr(start, end - start);
            const std::string tail = "/fake-bin";
            if (entry.size() < tail.size() || entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
                basePath += (basePath.empty() ? "" : ":") + entry;
            start = end + 1;
        }
    }
    ::setenv("PATH", (writeFakeZenity(config, "exit 1").string() + ":" + basePath).c_str(), 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Autosave snapshots go below the scratch folder too, never into the user's own state folder.
    ::setenv("XDG_STATE_HOME", (config / "state").c_str(), 1);
    for (const char* name :
         {"ORVALINE_STARTUP_TRACE", "ORVALINE_STARTUP_CAPTURE", "ORVALINE_REDUCED_MOTION", "ORVALINE_NOTICES_URL"})
        ::unsetenv(name);
}

class AppOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        useOwnEnvironment(server.name(), config.path());
        app = std::make_unique<App>();
        ASSERT_EQ(app->startUp(std::nullopt), 0);
    }
    void TearDown() override {
        if (app) app->shutDown();
    }

    // Waits for the file dialog started by the last request to end, and acts on its answer as the event
    // loop does; the stand-in dialog answers at once.
    void settleFileDialog() {
        ov::testing::eventually([&] { return !app->flowsState.fileChooser.running() || app->flows.pollFileChooser(); },
                                std::chrono::milliseconds(10));
    }

    // Return in the command line with this text.
    void submit(const std::string& line) {
        app->commandLineState.commandText = line;
        app->commands.submitInput();
    }

    // One key press as the X server would deliver it.
    void press(KeySym sym, unsigned state = 0) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = app->display;
        e.xkey.window = app->window;
        e.xkey.root = RootWindow(app->display, app->screen);
        e.xkey.state = state;
        e.xkey.same_screen = True;
        KeyCode code = XKeysymToKeycode(app->display, sym);
        // Upper-case letters are the shifted level of their key.
        if (sym >= 'A' && sym <= 'Z') {
            code = XKeysymToKeycode(app->display, sym + 32);
            e.xkey.state |= ShiftMask;
        }
        e.xkey.keycode = code;
        app->input.onKey(e);
    }
    void typeText(const std::string& text) {
        for (char c : text) press(c == ' ' ? XK_space : c == ',' ? XK_comma : static_cast<KeySym>(c));
    }
    // A button press or release at window pixel (x, y), as the X server would deliver it.
    XEvent buttonEvent(int type, unsigned number, int x, int y, unsigned state = 0) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = app->display;
        e.xbutton.window = app->window;
        e.xbutton.button = number;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.state = state;
        return e;
    }
    // A button press or release at window pixel (x, y) through the window's own handlers.
    void button(int type, unsigned number, int x, int y, unsigned state = 0) {
        XEvent e = buttonEvent(type, number, x, y, state);
        if (type == ButtonPress)
            app->input.onButtonPress(e);
        else
            app->input.onButtonRelease(e);
    }

    ov::testing::XvfbServer server;
    ov::testing::TempDir config{"orv-app-config"};
    std::unique_ptr<App> app;
};

}  // namespace ov::app_test
