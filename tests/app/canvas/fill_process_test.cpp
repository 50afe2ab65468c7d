// The real Orvaline showing one solid hatch whose boundary crosses itself: a star of 20,001 points written
// here as a DXF. The exact polygon fill spent 17 seconds on it at every repaint, with keys and the close
// button waiting behind it; now a wheel notch, the exact scene after it and a key typed meanwhile are each
// answered within three frame budgets, read from the window's own frame trace and timed from outside.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "gui_process.h"
#include "test_support/eventually.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A window that answers within this feels immediate. Sanitizer builds run the whole program several times
// slower, and as many again beside a whole suite of them; still far below the seconds of a freeze.
#if defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 8;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 6;
#else
constexpr int kSlowdown = 1;
#endif
constexpr auto kFrameBudget = 100ms * kSlowdown;

// One solid HATCH bounded by a polyline path of n points i·k/n of the way round a circle: with k near n/2
// every edge crosses most of the others.
std::string starHatchDxf(int n, int k) {
    std::string text =
        "0\nSECTION\n2\nENTITIES\n0\nHATCH\n8\n0\n62\n1\n2\nSOLID\n70\n1\n91\n1\n92\n2\n72\n0\n73\n1\n93\n" +
        std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * static_cast<double>(i) * k / n;
        text += "10\n" + std::to_string(1000 * std::cos(a)) + "\n20\n" + std::to_string(1000 * std::sin(a)) + "\n";
    }
    return text + "0\nENDSEC\n0\nEOF\n";
}

class FillProcess : public GuiProcess {
protected:
    FillProcess() { startInSetUp = false; }
    ~FillProcess() override {
        if (display) XCloseDisplay(display);
    }

    // A press and release sent straight to the window, so the time taken starts when the server has them,
    // not when a helper program has started.
    void sendButton(unsigned button, int x, int y) {
        for (const int type : {ButtonPress, ButtonRelease}) {
            XEvent e{};
            e.xbutton = {type, 0, True, display, id,  DefaultRootWindow(display), 0, CurrentTime, x, y,
                         x,    y, 0,    button,  True};
            XSendEvent(display, id, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        XFlush(display);
    }
    void sendKey(KeySym sym) {
        for (const int type : {KeyPress, KeyRelease}) {
            XEvent e{};
            e.xkey = {type, 0, True, display, id, DefaultRootWindow(display),     0,   CurrentTime,
                      1,    1, 1,    1,       0,  XKeysymToKeycode(display, sym), True};
            XSendEvent(display, id, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        }
        XFlush(display);
    }

    int count(const std::string& text) const {
        const std::string err = gui->err();
        int n = 0;
        for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
        return n;
    }
    // Waits until the trace holds the text more than `before` times; how long that took from `from`.
    std::chrono::milliseconds until(const std::string& text, int before, Clock::time_point from) const {
        ov::testing::eventually([&] { return count(text) > before; }, 2ms, 120s);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
    }
    // The milliseconds of the last frame line of this kind ("button 4", "scene", "key").
    double lastFrame(const std::string& kind) const {
        const std::string err = gui->err();
        const std::regex line("\\[Orvaline frame\\] " + kind + " ([0-9.]+) ms");
        double ms = -1;
        for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
            ms = std::stod((*it)[1].str());
        return ms;
    }

    Display* display = nullptr;
};

TEST_F(FillProcess, AStarFillAnswersAWheelNotchAndAKeyWithinTheFrameBudget) {
    const std::filesystem::path file = home.path() / "star.dxf";
    std::ofstream(file) << starHatchDxf(20001, 9999);
    start({file.string()});
    ASSERT_TRUE(statusBegins("CAD imported in new tab: star.dxf")) << gui->err();
    key("Escape");  // the import's notice
    const Rect c = layout.canvas;
    moveTo(c.x + c.width / 2, c.y + c.height / 2);
    // The star shows: its colour at the canvas's middle.
    ASSERT_TRUE(ov::testing::eventually(
        [&] {
            const ov::testing::WindowShot s = shot();
            return s.width > c.x + c.width / 2 && s.at(c.x + c.width / 2, c.y + c.height / 2) == 0xFF0000u;
        },
        50ms, 120s))
        << gui->err();

    display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    const int buttons = count("[Orvaline frame] button 4 "), scenes = count("[Orvaline frame] scene "),
              keys = count("[Orvaline frame] key ");
    const Clock::time_point notch = Clock::now();
    sendButton(4, c.x + c.width / 2, c.y + c.height / 2);
    const auto wheel = until("[Orvaline frame] button 4 ", buttons, notch);
    // A key while the zoomed view's exact scene is painted.
    const Clock::time_point typed = Clock::now();
    sendKey(XK_a);
    const auto typing = until("[Orvaline frame] key ", keys, typed);
    const auto scene = until("[Orvaline frame] scene ", scenes, notch);
    RecordProperty("wheel_ms", std::to_string(wheel.count()));
    RecordProperty("key_ms", std::to_string(typing.count()));
    RecordProperty("scene_ms", std::to_string(scene.count()));
    std::printf("star fill: wheel %lld ms, key %lld ms, exact scene %lld ms (frame trace %.1f / %.1f / %.1f)\n",
                static_cast<long long>(wheel.count()), static_cast<long long>(typing.count()),
                static_cast<long long>(scene.count()), lastFrame("button 4"), lastFrame("key"), lastFrame("scene"));
    EXPECT_LT(wheel, 3 * kFrameBudget);
    EXPECT_LT(typing, 3 * kFrameBudget);
    EXPECT_LT(scene, 3 * kFrameBudget);
    const double limitMs = std::chrono::duration<double, std::milli>(3 * kFrameBudget).count();
    for (const char* kind : {"button 4", "key", "scene"}) {
        EXPECT_GE(lastFrame(kind), 0.0) << kind;
        EXPECT_LT(lastFrame(kind), limitMs) << kind;
    }
}

}  // namespace
}  // namespace ov::app_test
