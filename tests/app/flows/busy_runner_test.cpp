// The busy runner in a real window: a task on its own thread while the indicator's frames advance its phase,
// the task on the UI thread when the indicator is off, without a back buffer or when no thread can be started,
// and a task's exception handed back to its caller with every drawing still open.

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/kit/chrome_decor.h"
#include "app_fixture.h"
#include "pixel_probe.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

using namespace std::chrono_literals;

class FlowsBusyRunner : public AppOnXvfb {
protected:
    // The number of phase steps between two phases (one per frame shown).
    static long steps(double from, double to) {
        double d = to - from;
        if (d < 0) d += 1000.0;
        return std::lround(d / 0.045);
    }
};

TEST_F(FlowsBusyRunner, FramesAdvanceThePhaseWhileTheTaskRunsOnItsOwnThread) {
    const std::thread::id ui = std::this_thread::get_id();
    const double phase = app->paintState.busyPhase;
    std::thread::id ran;
    bool busy = false;
    const std::optional<std::string> thrown = app->flows.runBusy("Saving drawing...", [&] {
        ran = std::this_thread::get_id();
        busy = app->flowsState.busy;
        std::this_thread::sleep_for(300ms);
    });
    EXPECT_FALSE(thrown.has_value());
    EXPECT_NE(ran, ui);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(app->flowsState.busy);
    // At least one frame, each a whole step (the next run goes on from there).
    const double after = app->paintState.busyPhase;
    const long n = steps(phase, after);
    EXPECT_GE(n, 1);
    EXPECT_NEAR(after - phase, n * 0.045, 1e-9);
    EXPECT_EQ(app->paintState.drawTarget, app->paintState.backBuffer);

    // The last frame stays in the back buffer: the ring on its panel over the canvas.
    const Rect c = app->layout().canvas;
    const int r = ov::ui_common::busyRadius(c.width, c.height, app->paintState.metrics.scale);
    const Snapshot ring = grab(*app, Rect{c.x + c.width / 2 - r - 6, c.y + c.height / 2 - 6, 12, 12});
    const std::uint32_t panel = rgbOf(*app, app->paintState.panelPixel);
    int coloured = 0;
    for (const std::uint32_t px : ring.rgb) coloured += px != panel && px != 0x232323u;
    EXPECT_GT(coloured, 0);

    // A run that crosses 1000 wraps below one step.
    app->paintState.busyPhase = 999.99;
    app->flows.runBusy("Saving drawing...", [] { std::this_thread::sleep_for(100ms); });
    EXPECT_LT(app->paintState.busyPhase, 1.0);
    EXPECT_NEAR(std::fmod(app->paintState.busyPhase - 0.035 + 1e-9, 0.045), 0.0, 1e-6);
}

TEST_F(FlowsBusyRunner, InlineWhenTheIndicatorIsOffOrThereIsNoBackBuffer) {
    const std::thread::id ui = std::this_thread::get_id();
    const double phase = app->paintState.busyPhase;
    std::thread::id ran;
    app->flowsState.busyIndicatorEnabled = false;
    app->flows.runBusy("Saving drawing...", [&] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, ui);
    app->flowsState.busyIndicatorEnabled = true;
    app->destroyBackBuffer();
    ran = {};
    app->flows.runBusy("Saving drawing...", [&] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, ui);
    EXPECT_EQ(app->paintState.busyPhase, phase);
}

TEST_F(FlowsBusyRunner, ATaskWhoseThreadCannotStartRunsInline) {
    // Threads asking for more stack than the address space holds cannot be made.
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, std::size_t{1} << 60), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    EXPECT_THROW(std::thread([] {}).join(), std::system_error);
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id ran;
    const double phase = app->paintState.busyPhase;
    const std::optional<std::string> thrown =
        app->flows.runBusy("Saving drawing...", [&] { ran = std::this_thread::get_id(); });
    ASSERT_EQ(pthread_setattr_default_np(&saved), 0);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    EXPECT_FALSE(thrown.has_value());
    EXPECT_EQ(ran, ui);
    EXPECT_EQ(app->paintState.busyPhase, phase);
    EXPECT_EQ(app->paintState.drawTarget, app->paintState.backBuffer);
}

TEST_F(FlowsBusyRunner, ATasksExceptionComesBackAsItsFailure) {
    app->document.geometry.addLine({0, 0}, {10, 5}, ov::EntityStyle{});
    std::string error;
    ASSERT_TRUE(app->sessions.commitIfChanged("LINE", &error)) << error;
    app->flows.newDocumentTab();
    for (const bool indicator : {true, false}) {
        SCOPED_TRACE(indicator);
        app->flowsState.busyIndicatorEnabled = indicator;
        EXPECT_EQ(app->flows.runBusy("Saving drawing...", [] { throw std::runtime_error("disk on fire"); }),
                  std::optional<std::string>("disk on fire"));
        EXPECT_EQ(app->flows.runBusy("Saving drawing...", [] { throw 7; }),
                  std::optional<std::string>("unknown exception"));
        // An operation's exception is its error text; its own failure stays its own.
        std::string message = "before";
        EXPECT_FALSE(app->flows.runBusyOperation("Saving drawing...", message, [](std::string*) -> bool {
            throw std::runtime_error("cannot allocate the buffer");
        }));
        EXPECT_EQ(message, "cannot allocate the buffer");
        EXPECT_FALSE(app->flows.runBusyOperation("Saving drawing...", message, [](std::string* e) {
            *e = "no room";
            return false;
        }));
        EXPECT_EQ(message, "no room");
        EXPECT_TRUE(app->flows.runBusyOperation("Saving drawing...", message, [](std::string*) { return true; }));
        EXPECT_FALSE(app->flowsState.busy);
    }
    // Every drawing is still there, its changes with it.
    ASSERT_EQ(app->sessions.tabs.records.size(), 2u);
    EXPECT_TRUE(app->sessions.tabs.records.front().modified());
}

// An Escape sent to the window from another connection, as a user's key reaches it.
void sendEscape(const std::string& displayName, unsigned long window) {
    Display* d = XOpenDisplay(displayName.c_str());
    ASSERT_NE(d, nullptr);
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.window = window;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.keycode = XKeysymToKeycode(d, XK_Escape);
    e.xkey.same_screen = True;
    XSendEvent(d, window, False, KeyPressMask, &e);
    XCloseDisplay(d);
}

// A task that can stop is asked to by an Escape or a close of the window while it runs; the close then waits
// in the queue for the loop. A task that cannot stop leaves the Escape for after it, as every other input.
TEST_F(FlowsBusyRunner, EscapeOrTheWindowsCloseStopsATaskThatCanStop) {
    // The sender waits for the task to run, and the task for the sender: no sleep decides the order.
    const auto waitFor = [](const std::atomic<bool>& flag) {
        for (int i = 0; i < 30000 && !flag.load(); ++i) std::this_thread::sleep_for(1ms);
        return flag.load();
    };
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close);
        std::atomic<bool> started{false};
        std::thread sender([&] {
            if (!waitFor(started)) return;
            if (close)
                requestWindowClose(server.name(), app->window);
            else
                sendEscape(server.name(), app->window);
        });
        std::string message;
        EXPECT_FALSE(app->flows.runBusyCancellable("Importing layer table...", message,
                                                   [&](std::string* m, const std::atomic<bool>* cancel) {
                                                       started = true;
                                                       *m = waitFor(*cancel) ? "stopped" : "ran to its end";
                                                       return false;
                                                   }));
        sender.join();
        EXPECT_EQ(message, "stopped");
        EXPECT_FALSE(app->flowsState.busyCancellable);
        XSync(app->display, False);
        XEvent next{};
        EXPECT_EQ(XCheckTypedEvent(app->display, ClientMessage, &next), close ? True : False);
    }
    // An Escape sent while a task that cannot stop runs is still there after it.
    std::atomic<bool> started{false}, sent{false};
    std::thread sender([&] {
        if (!waitFor(started)) return;
        sendEscape(server.name(), app->window);
        sent = true;
    });
    app->flows.runBusy("Saving drawing...", [&] {
        started = true;
        waitFor(sent);
    });
    sender.join();
    ASSERT_TRUE(sent.load());
    XSync(app->display, False);
    XEvent next{};
    EXPECT_TRUE(XCheckTypedEvent(app->display, KeyPress, &next));
}

}  // namespace
}  // namespace ov::app_test
