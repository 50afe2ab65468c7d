// A fixed replay of a few hundred events through the App in process (keys, typed lines, clicks at layout
// points, the wheel, drags, undo and redo, a drop), one digest line per event: the back buffer's pixels,
// the status, the document's bytes, the undo label and the tabs. The golden file pins what a user sees, so a
// change of the program's structure that alters any of it fails here. ORV_REPLAY_WRITE=<file> writes the
// digests of this build to that file instead of comparing.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "core/document/binary_format.h"
#include "drop_source.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::string hex(std::uint64_t v) {
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}

class Replay : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        // Motion settles at once, so every frame is a function of the events alone (the hover motion of a
        // control otherwise follows the real time between frames). The fixture's own environment drops
        // ORVALINE_REDUCED_MOTION, so it is switched on here, as that variable would.
        app->reducedMotion = true;
    }

    std::uint64_t backBufferHash() {
        XSync(app->display, False);
        XImage* image = XGetImage(app->display, app->paintState.backBuffer, 0, 0,
                                  static_cast<unsigned>(app->paintState.backBufferWidth),
                                  static_cast<unsigned>(app->paintState.backBufferHeight), AllPlanes, ZPixmap);
        if (!image) return 0;
        std::uint64_t h = fnv1a(&image->width, sizeof image->width);
        for (int y = 0; y < image->height; ++y)
            h = fnv1a(image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line,
                      static_cast<std::size_t>(image->width) * 4, h);
        XDestroyImage(image);
        return h;
    }

    std::string digest(const std::string& name) {
        std::vector<unsigned char> bytes;
        std::string error;
        const bool encoded = BinaryFormat::encode(app->document, bytes, &error);
        std::string undoLabel = "-";
        if (const TransactionJournal* journal = app->sessions.activeJournal(); journal && !journal->checkpoints.empty())
            undoLabel = std::to_string(journal->cursor) + "/" + std::to_string(journal->checkpoints.size()) + " " +
                        journal->checkpoints[journal->cursor].label;
        std::string tabs;
        for (std::uint64_t id : app->sessions.tabs.mruOrder) tabs += (tabs.empty() ? "" : ",") + std::to_string(id);
        return name + " | px " + hex(backBufferHash()) + " | status " + app->statusText + " | doc " +
               (encoded ? hex(fnv1a(bytes.data(), bytes.size())) : "error " + error) + " | undo " + undoLabel +
               " | tabs " + tabs;
    }

    // Pointer motion to a window pixel, as the loop hands it on after merging motion events.
    void motion(int x, int y) {
        app->lastPointerX = x;
        app->lastPointerY = y;
        app->pointerInside = true;
        app->input.onMotion();
    }

    void key(KeySym sym, unsigned state = 0) {
        press(sym, state);
        XEvent e{};
        e.xkey.type = KeyRelease;
        e.xkey.display = app->display;
        e.xkey.window = app->window;
        e.xkey.state = state;
        e.xkey.keycode = XKeysymToKeycode(app->display, sym >= 'A' && sym <= 'Z' ? sym + 32 : sym);
        app->dispatch(e);
    }

    void click(unsigned number, int x, int y, unsigned state = 0) {
        button(ButtonPress, number, x, y, state);
        button(ButtonRelease, number, x, y, state);
    }

    void drag(unsigned number, int x0, int y0, int x1, int y1, unsigned state = 0) {
        button(ButtonPress, number, x0, y0, state);
        for (int i = 1; i <= 4; ++i) motion(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
        button(ButtonRelease, number, x1, y1, state);
    }

    void typed(const std::string& line) {
        for (char c : line) {
            const KeySym sym = c == ' '   ? XK_space
                               : c == ',' ? XK_comma
                               : c == '.' ? XK_period
                               : c == '-' ? XK_minus
                               : c == '@' ? XK_at
                               : c == '<' ? XK_less
                                          : static_cast<KeySym>(c);
            key(sym);
        }
        key(XK_Return);
    }

    // The steps, each named; every one is one digest line.
    std::vector<std::pair<std::string, std::function<void()>>> steps;
    void step(std::string name, std::function<void()> act) { steps.emplace_back(std::move(name), std::move(act)); }

    void buildSteps() {
        const Rect c = app->layout().canvas;
        const int cx = c.x + c.width / 2, cy = c.y + c.height / 2;
        step("initial draw", [this] { app->draw(false); });
        // Object snapping off: which snaps it offers follows the pointer's speed over the real clock, and its
        // crossing search runs on a thread, so its marker would depend on the machine's load.
        step("key F3", [this] { key(XK_F3); });
        // Drawing by typed commands, key by key.
        for (const std::string& line :
             {std::string("LINE"), std::string("0,0"), std::string("400,300"), std::string("400,0"), std::string("")}) {
            for (char ch : line)
                step("key " + std::string(1, ch), [this, ch] { key(ch == ',' ? XK_comma : static_cast<KeySym>(ch)); });
            step("key Return", [this] { key(XK_Return); });
        }
        step("line CIRCLE 200,150 80", [this] {
            typed("CIRCLE");
            typed("200,150");
            typed("80");
        });
        step("line RECTANG", [this] {
            typed("RECTANG");
            typed("-100,-100");
            typed("-20,-40");
        });
        step("key Escape", [this] { key(XK_Escape); });
        step("line ZOOM E", [this] { typed("ZOOM E"); });
        // Clicks over the canvas: picks with each combine mode.
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 4; ++j) {
                const int x = c.x + c.width * (i + 1) / 7, y = c.y + c.height * (j + 1) / 5;
                const unsigned state = (i + j) % 3 == 1 ? ShiftMask : (i + j) % 3 == 2 ? ControlMask : 0;
                step("click " + std::to_string(x) + "," + std::to_string(y) + " state " + std::to_string(state),
                     [this, x, y, state] { click(Button1, x, y, state); });
            }
        step("key Escape", [this] { key(XK_Escape); });
        // Pointer motion over the canvas and the chrome.
        for (int i = 0; i <= 10; ++i) {
            const int x = app->windowWidth * i / 10 - (i == 10 ? 1 : 0),
                      y = app->windowHeight * (10 - i) / 10 - (i == 0 ? 1 : 0);
            step("motion " + std::to_string(x) + "," + std::to_string(y), [this, x, y] { motion(x, y); });
        }
        // The wheel, in and out at several points.
        for (int i = 0; i < 8; ++i) {
            const int x = c.x + c.width * (i + 1) / 9, y = c.y + c.height * ((i * 3) % 8 + 1) / 9;
            const unsigned b = i % 3 == 2 ? Button5 : Button4;
            step("wheel " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y),
                 [this, b, x, y] { click(b, x, y); });
        }
        // Drags: a window and a crossing selection, the right and middle pans.
        step("drag window", [this, c] { drag(Button1, c.x + 20, c.y + 20, c.x + c.width - 40, c.y + c.height - 40); });
        step("key Delete", [this] { key(XK_Delete); });
        step("key ctrl+z", [this] { key('z', ControlMask); });
        step("drag crossing", [this, cx, cy] { drag(Button1, cx + 200, cy + 150, cx - 150, cy - 100); });
        step("drag right pan", [this, cx, cy] { drag(Button3, cx, cy, cx + 120, cy - 60); });
        step("click right", [this, cx, cy] { click(Button3, cx - 30, cy + 30); });
        step("key Escape", [this] { key(XK_Escape); });
        step("drag middle pan", [this, cx, cy] { drag(Button2, cx, cy, cx - 80, cy + 40); });
        step("double middle", [this, cx, cy] {
            click(Button2, cx, cy);
            click(Button2, cx, cy);
        });
        // Undo and redo, by key and by word.
        for (int i = 0; i < 4; ++i) step("key ctrl+z " + std::to_string(i), [this] { key('z', ControlMask); });
        for (int i = 0; i < 2; ++i) step("key ctrl+y " + std::to_string(i), [this] { key('y', ControlMask); });
        step("line UNDO", [this] { typed("UNDO"); });
        step("line REDO", [this] { typed("REDO"); });
        // The command line: clicks, typing, editing keys.
        step("click command line", [this] {
            const Rect r = app->layout().commandLine;
            click(Button1, r.x + r.width / 3, r.y + r.height / 2);
        });
        step("type LIN", [this] {
            key('L');
            key('I');
            key('N');
        });
        for (KeySym sym : {XK_Left, XK_Left, XK_BackSpace, XK_End, XK_Home, XK_Delete, XK_Tab, XK_Escape})
            step("edit key " + std::to_string(sym), [this, sym] { key(sym); });
        step("line GRID ON", [this] { typed("GRID ON"); });
        step("line SPLITVIEW VERTICAL", [this] { typed("SPLITVIEW VERTICAL"); });
        step("click pane", [this, c] { click(Button1, c.x + c.width / 4, c.y + c.height / 2); });
        step("line SPLITVIEW OFF", [this] { typed("SPLITVIEW OFF"); });
        step("line RULER ON", [this] { typed("RULER ON"); });
        step("line LAYER", [this] { typed("LAYER"); });
        // Clicks down the right panel, the tab strip, the rulers and the status bar.
        for (int i = 0; i < 12; ++i) {
            step("click panel " + std::to_string(i), [this, i] {
                const Rect r = app->layout().rightPanel;
                click(Button1, r.x + r.width * ((i % 3) * 2 + 1) / 6, r.y + 20 + (r.height - 40) * (i / 3) / 4);
            });
            step("key Escape", [this] { key(XK_Escape); });
        }
        for (int i = 0; i < 4; ++i)
            step("wheel panel " + std::to_string(i), [this, i] {
                const Rect r = app->layout().rightPanel;
                click(i % 2 ? Button5 : Button4, r.x + r.width / 2, r.y + r.height / 2);
            });
        step("click tab strip", [this] {
            const Rect r = app->layout().tabStrip;
            click(Button1, r.x + 40, r.y + r.height / 2);
        });
        step("click ruler corner", [this] {
            const Rect r = app->layout().rulerCorner;
            click(Button1, r.x + r.width / 2, r.y + r.height / 2);
        });
        step("drag guide", [this, cx, cy] {
            const Rect r = app->layout().topRuler;
            drag(Button1, cx, r.y + r.height / 2, cx, cy + 40);
        });
        step("line GUIDECLEAR", [this] { typed("GUIDECLEAR"); });
        // More drawing, then the keyboard's own shortcuts.
        step("line LINE chain", [this] {
            typed("LINE");
            typed("-200,-200");
            typed("-200,200");
            typed("200,200");
            typed("");
        });
        step("line CIRCLE", [this] {
            typed("CIRCLE");
            typed("0,0");
            typed("40");
        });
        step("key ctrl+a", [this] { key('a', ControlMask); });
        step("key ctrl+c", [this] { key('c', ControlMask); });
        step("key ctrl+v", [this] { key('v', ControlMask); });
        step("key Escape", [this] { key(XK_Escape); });
        for (KeySym sym : {XK_F3, XK_F7, XK_F8, XK_F9, XK_F3, XK_F7, XK_F8, XK_F9})
            step("fkey " + std::to_string(sym), [this, sym] { key(sym); });
        step("line ZOOM E again", [this] { typed("ZOOM E"); });
        step("canvas line by clicks", [this, c] {
            typed("LINE");
            click(Button1, c.x + c.width / 3, c.y + c.height / 3);
            motion(c.x + c.width / 2, c.y + c.height / 2);
            click(Button1, c.x + c.width * 2 / 3, c.y + c.height / 2);
            key(XK_Escape);
        });
        step("double click canvas", [this, cx, cy] {
            click(Button1, cx + 3, cy + 3);
            click(Button1, cx + 3, cy + 3);
        });
        step("key Escape", [this] { key(XK_Escape); });
        // A drop opens a drawing in a tab of its own.
        step("drop drawing", [this] {
            Document doc;
            doc.geometry.addLine({0, 0}, {250, 0}, EntityStyle{});
            doc.geometry.addLine({0, 0}, {0, 150}, EntityStyle{});
            const std::filesystem::path file = config / "replay drop.ovbin";
            std::string error;
            ASSERT_TRUE(BinaryFormat::save(doc, file, &error)) << error;
            ASSERT_TRUE(dropUriList(*app, server.name(), "file://" + file.string() + "\r\n"));
            app->draw(false);
        });
        step("line LINE in drop", [this] {
            typed("LINE");
            typed("10,10");
            typed("90,60");
            typed("");
        });
        step("key ctrl+z in drop", [this] { key('z', ControlMask); });
        step("key ctrl+tab", [this] { key(XK_Tab, ControlMask); });
        step("key ctrl+tab back", [this] { key(XK_Tab, ControlMask); });
        // A long tail of plain wheel and motion events over the final drawing.
        for (int i = 0; i < 40; ++i) {
            const int x = c.x + (c.width - 1) * ((i * 7) % 40) / 40, y = c.y + (c.height - 1) * ((i * 11) % 40) / 40;
            step("tail motion " + std::to_string(i), [this, x, y] { motion(x, y); });
            if (i % 4 == 0)
                step("tail wheel " + std::to_string(i), [this, i, x, y] { click(i % 8 ? Button5 : Button4, x, y); });
        }
        step("final draw", [this] { app->draw(false); });
    }
};

TEST_F(Replay, EveryDigestMatchesTheGoldenFile) {
    buildSteps();
    std::vector<std::string> lines;
    for (auto& [name, act] : steps) {
        act();
        // The frame the user is left with: a scene the loop paints between events is finished and shown.
        if (app->canvas.scenePending()) {
            app->canvas.finishScene();
            app->draw(true);
        }
        // And the snap marker the loop shows on its next idle turn.
        if (app->canvas.resolveDueSnapMarker()) app->draw(true);
        lines.push_back(digest(name));
    }
    ASSERT_GE(lines.size(), 200u);
    if (const char* out = std::getenv("ORV_REPLAY_WRITE")) {
        std::ofstream file(out);
        for (const std::string& line : lines) file << line << "\n";
        GTEST_SKIP() << "digests written to " << out;
    }
    std::ifstream golden(std::string(ORV_TEST_DATA_DIR) + "/app/replay_golden.txt");
    ASSERT_TRUE(golden) << "no golden file";
    std::vector<std::string> expected;
    for (std::string line; std::getline(golden, line);) expected.push_back(line);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "event " << i;
}

}  // namespace
}  // namespace ov::app_test
