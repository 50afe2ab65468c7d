// The real Orvaline program worked by hand under its own X server: xdotool types commands, clicks points,
// turns the wheel, drags with the middle button, right-clicks and holds Return; screenshots show the result.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

#include "app/kit/ui_settings.h"
#include "app/kit/window_layout.h"
#include "gui_process.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

using ov::testing::Child;
using ov::testing::runTool;

constexpr std::uint32_t kCanvas = 0x232323, kLattice = 0x4E4E4E;

// Something other than the empty canvas (its colour and its snap lattice) within two pixels up or down.
bool inkNear(const ov::testing::WindowShot& s, int x, int y) {
    for (int d = -2; d <= 2; ++d) {
        const int yy = y + d;
        if (x >= 0 && yy >= 0 && x < s.width && yy < s.height && s.at(x, yy) != kCanvas && s.at(x, yy) != kLattice)
            return true;
    }
    return false;
}

// Ink anywhere on the row between x0 and x1 (a line of glyphs has gaps between its strokes).
bool inkAlong(const ov::testing::WindowShot& s, int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x)
        if (inkNear(s, x, y)) return true;
    return false;
}

using Shot = ov::testing::WindowShot;

class InputProcess : public GuiProcess {
protected:
    void SetUp() override {
        GuiProcess::SetUp();
        canvas = layout.canvas;
        commandLine = layout.commandLine;
    }
    // Screenshots until the pixel shows ink (or, with ink false, the empty canvas); the last one.
    // Screenshots until there is ink (or none) near the point, or anywhere within `span` of it on its row.
    Shot waitInk(int x, int y, bool ink = true, int span = 0) const {
        Shot s;
        for (int i = 0; i < 60; ++i) {
            s = shot();
            if (s.width > 0 && inkAlong(s, x - span, x + span, y) == ink) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return s;
    }
    // World to window pixels while the view is the untitled drawing's: 0.1 pixels a unit around 0,0.
    std::pair<int, int> map(double wx, double wy, double scale = 0.1, double cx = 0, double cy = 0) const {
        return {static_cast<int>(std::lround((wx - cx) * scale + canvas.x + canvas.width * 0.5)),
                static_cast<int>(std::lround(canvas.y + canvas.height * 0.5 - (wy - cy) * scale))};
    }

    Rect canvas;
    Rect commandLine;

    // The clipboard as xclip reads it, with the target asked for.
    std::string clipboard(const std::string& target = "UTF8_STRING") const {
        return runTool({"xclip", "-selection", "clipboard", "-o", "-t", target}, environment());
    }
    // xclip owns the clipboard with this content until the returned child ends.
    std::unique_ptr<Child> offer(const std::string& bytes, const std::string& target = "UTF8_STRING") {
        const std::filesystem::path file = home.file("offer-" + std::to_string(++offers), bytes);
        auto owner = std::make_unique<Child>(
            std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file.string()},
            environment());
        ov::testing::eventually([&] { return clipboard(target) == bytes; }, std::chrono::milliseconds(30),
                                std::chrono::seconds(60), 100);
        return owner;
    }
    // Focus the command line with a click, paste, and copy the whole line back out.
    std::string pasteAndCopyBack() const {
        clickAt(commandLine.x + commandLine.width / 2, commandLine.y + commandLine.height / 2);
        key("ctrl+v");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        type("Z");
        key("ctrl+a");
        key("ctrl+c");
        std::string text;
        for (int i = 0; i < 50; ++i) {
            text = clipboard();
            if (!text.empty() && text.back() == 'Z') break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        key("Escape");
        return text;
    }
    int offers = 0;
};

TEST_F(InputProcess, UserKeymapSlotKeyRunsItsCommand) {
    // The keymap is read at the first shortcut key, so a file written now is the one used.
    const std::filesystem::path keys = home.file("config/orvaline/custom_keys.tsv", "ORVALINE_KEYMAP_V1\nF4\tLINE\n");
    ASSERT_TRUE(std::filesystem::exists(keys));
    const int cx = canvas.x + canvas.width / 2, cy = canvas.y + canvas.height / 2;
    moveTo(canvas.x + 20, canvas.y + 20);
    key("F4");
    type("0,0");
    key("Return");
    type("1000,0");
    key("Return");
    key("Return");
    const Shot s = waitInk(cx + 50, cy);
    EXPECT_TRUE(inkNear(s, cx + 50, cy));
    EXPECT_FALSE(inkNear(s, cx + 50, cy - 60));
}

TEST_F(InputProcess, DoubleClickedTextIsEditedInPlace) {
    const int cx = canvas.x + canvas.width / 2, cy = canvas.y + canvas.height / 2;
    moveTo(canvas.x + 20, canvas.y + 20);
    type("TEXT");
    key("Return");
    type("0,0");
    key("Return");
    type("Hi");
    key("Return");
    // The text's capitals are 25 pixels high right of and above the centre; far right of it the canvas is empty.
    Shot s = waitInk(cx + 5, cy - 12);
    ASSERT_TRUE(inkNear(s, cx + 5, cy - 12));
    const int far = cx + 160;
    EXPECT_FALSE(inkAlong(s, far - 20, far + 20, cy - 12));
    // A double click on it opens the editor; typed text and Return commit it.
    moveTo(cx + 5, cy - 12);
    xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(statusShown("TEXT edit: Enter save / Esc cancel")) << gui->err();
    type("WWWWWWWW");
    key("Return");
    moveTo(canvas.x + 20, canvas.y + 20);
    s = waitInk(far, cy - 12, true, 20);
    EXPECT_TRUE(inkAlong(s, far - 20, far + 20, cy - 12));
    // One undo step takes the whole edit back.
    key("ctrl+z");
    s = waitInk(far, cy - 12, false, 20);
    EXPECT_FALSE(inkAlong(s, far - 20, far + 20, cy - 12));
    EXPECT_TRUE(inkNear(s, cx + 5, cy - 12));
}

TEST_F(InputProcess, TypedAndClickedLinesWheelPanRightClickAndHeldReturn) {
    const int cx = canvas.x + canvas.width / 2, cy = canvas.y + canvas.height / 2;
    // Typed coordinates: LINE from 0,0 to 1000,0 is 100 pixels right of the canvas centre.
    moveTo(canvas.x + 20, canvas.y + 20);
    type("LINE");
    key("Return");
    type("0,0");
    key("Return");
    type("1000,0");
    key("Return");
    key("Return");
    Shot s = waitInk(cx + 50, cy);
    EXPECT_TRUE(inkNear(s, cx + 50, cy));
    EXPECT_FALSE(inkNear(s, cx + 50, cy - 60));

    // Clicked points: a line 60 pixels above the first.
    type("LINE");
    key("Return");
    clickAt(cx, cy - 60);
    clickAt(cx + 100, cy - 60);
    key("Return");
    moveTo(canvas.x + 20, canvas.y + 20);
    s = waitInk(cx + 50, cy - 60);
    EXPECT_TRUE(inkNear(s, cx + 50, cy - 60));

    // A right click repeats LINE: two more clicks draw a line 120 pixels up.
    clickAt(cx, cy - 120, 3);
    clickAt(cx, cy - 120);
    clickAt(cx + 100, cy - 120);
    key("Escape");
    moveTo(canvas.x + 20, canvas.y + 20);
    s = waitInk(cx + 50, cy - 120);
    EXPECT_TRUE(inkNear(s, cx + 50, cy - 120));

    // One wheel notch up at a pointer left of the lines zooms 1.15 times about it.
    const int px = cx - 150, py = cy + 40;
    moveTo(px, py);
    xdotool({"click", "4"});
    const auto zoomed = [&](int x, int y) {
        return std::pair<int, int>{static_cast<int>(std::lround(px + (x - px) * 1.15)),
                                   static_cast<int>(std::lround(py + (y - py) * 1.15))};
    };
    const auto z = zoomed(cx + 80, cy);
    moveTo(canvas.x + 20, canvas.y + 20);
    s = waitInk(z.first, z.second);
    EXPECT_TRUE(inkNear(s, z.first, z.second));
    EXPECT_FALSE(inkNear(s, cx + 104, cy));  // the old end of the first line is empty now

    // A middle drag pans by its length: 40 pixels right and 30 down.
    moveTo(cx - 300, cy + 150);
    xdotool({"mousedown", "2"});
    moveTo(cx - 280, cy + 165);
    moveTo(cx - 260, cy + 180);
    xdotool({"mouseup", "2"});
    moveTo(canvas.x + 20, canvas.y + 20);
    s = waitInk(z.first + 40, z.second + 30);
    EXPECT_TRUE(inkNear(s, z.first + 40, z.second + 30));
    EXPECT_FALSE(inkNear(s, z.first, z.second));
}

TEST_F(InputProcess, AHeldReturnSubmitsOnce) {
    const int cx = canvas.x + canvas.width / 2, cy = canvas.y + canvas.height / 2;
    moveTo(canvas.x + 20, canvas.y + 20);
    type("LINE");
    key("Return");
    type("0,0");
    key("Return");
    // Held for a second. A repeated Return would end LINE with an empty line and the next restart it, so
    // "@0,1000" then draws no segment either way: only a running LINE draws it.
    type("1000,0");
    xdotool({"keydown", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    xdotool({"keyup", "Return"});
    type("@0,1000");
    key("Return");
    key("Escape");
    const Shot s = waitInk(cx + 100, cy - 50);
    EXPECT_TRUE(inkNear(s, cx + 50, cy));
    EXPECT_TRUE(inkNear(s, cx + 100, cy - 50));  // the segment after the held key: LINE was still running
}

TEST_F(InputProcess, AnUnknownWordRunsNothingTypedAfterItAndNoCommandTakesTheNewLineUnasked) {
    const int cx = canvas.x + canvas.width / 2, cy = canvas.y + canvas.height / 2;
    moveTo(canvas.x + 20, canvas.y + 20);
    // Typed with blanks, as a user types it: Space submits LINE and the first point.
    typeLine("LINE 200,200 400,400");
    key("Return");  // ends LINE; its segment stays selected
    ASSERT_TRUE(statusAfter("LINE finished"));
    typeLine("ZOOM E");
    EXPECT_TRUE(statusAfter("Unknown command: ZOOM"));
    // A bare E (DELETE) asks which objects instead of taking the line LINE left selected.
    typeLine("E");
    EXPECT_TRUE(statusAfter("Select objects [CURRENT]:"));
    key("Escape");
    EXPECT_TRUE(statusAfter("Cancelled"));
    const Shot s = waitInk(cx + 30, cy - 30);
    EXPECT_TRUE(inkNear(s, cx + 30, cy - 30));
    EXPECT_EQ(gui->err().find("DELETE removed"), std::string::npos) << gui->err();
}

TEST_F(InputProcess, EnterStartsTheLastCommandAnewAndAsksForItsPoints) {
    moveTo(canvas.x + 20, canvas.y + 20);
    typeLine("LINE");
    typeLine("0,0");
    typeLine("100,100");
    key("Return");
    ASSERT_TRUE(statusAfter("LINE finished"));
    key("Escape");
    key("Return");
    // LINE asks for its first point: the line is not drawn a second time on top of the first.
    EXPECT_TRUE(statusAfter("Specify first point:", std::chrono::seconds(20)));
    key("Escape");
    EXPECT_TRUE(statusAfter("Cancelled"));
    EXPECT_EQ(gui->err().find("LINE created #2"), std::string::npos) << gui->err();
}

TEST_F(InputProcess, EnterAtABasePointTakesNoPointAndPointsBeyondTheDrawingAreRefused) {
    const int cx = canvas.x + canvas.width / 2, cy = canvas.y + canvas.height / 2;
    moveTo(canvas.x + 20, canvas.y + 20);
    typeLine("CIRCLE 500,0 100");
    ASSERT_TRUE(statusAfter("CIRCLE created #", std::chrono::seconds(30), true));
    typeLine("MOVE");
    typeLine("ALL");
    ASSERT_TRUE(statusAfter("Specify base point:"));
    // The pointer rests on the canvas: Enter still gives no point, and the base point is asked again.
    moveTo(cx - 200, cy + 150);
    key("Return");
    typeLine("0,0");
    EXPECT_TRUE(statusAfter("Specify second point:"));
    typeLine("0,1000");
    EXPECT_TRUE(statusAfter("MOVE complete"));
    // The circle moved up by 100 pixels: its right edge from (cx + 60, cy) to (cx + 60, cy - 100).
    moveTo(canvas.x + 20, canvas.y + 20);
    const Shot s = waitInk(cx + 60, cy - 100);
    EXPECT_TRUE(inkNear(s, cx + 60, cy - 100));
    EXPECT_FALSE(inkNear(s, cx + 60, cy));

    typeLine("LINE 1e300,0");
    EXPECT_TRUE(statusAfter("Invalid point: coordinates must lie within 1000000000000 drawing units of the origin."));
    key("Escape");
    EXPECT_TRUE(statusAfter("Cancelled"));
}

TEST_F(InputProcess, WindowAndCrossingSelectionsDelete) {
    const int cx = canvas.x + canvas.width / 2, cy = canvas.y + canvas.height / 2;
    moveTo(canvas.x + 20, canvas.y + 20);
    // Two lines: on the canvas centre row and 60 pixels above it.
    for (const char* start : {"0,0", "0,600"}) {
        type("LINE");
        key("Return");
        type(start);
        key("Return");
        type(std::string(start) == "0,0" ? "1000,0" : "1000,600");
        key("Return");
        key("Return");
    }
    Shot s = waitInk(cx + 50, cy - 60);
    ASSERT_TRUE(inkNear(s, cx + 50, cy));
    ASSERT_TRUE(inkNear(s, cx + 50, cy - 60));
    const auto dragLeft = [&](int x0, int y0, int x1, int y1) {
        moveTo(x0, y0);
        xdotool({"mousedown", "1"});
        moveTo((x0 + x1) / 2, (y0 + y1) / 2);
        moveTo(x1, y1);
        xdotool({"mouseup", "1"});
    };
    // A window left to right around the lower line only; Delete removes it.
    dragLeft(cx - 20, cy - 20, cx + 120, cy + 20);
    key("Delete");
    moveTo(canvas.x + 20, canvas.y + 20);
    s = waitInk(cx + 50, cy, false);
    EXPECT_FALSE(inkNear(s, cx + 50, cy));
    EXPECT_TRUE(inkNear(s, cx + 50, cy - 60));
    // A window that only touches the upper line takes nothing; a crossing drawn leftwards takes it.
    dragLeft(cx + 40, cy - 80, cx + 60, cy - 40);
    key("Delete");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s = waitInk(cx + 50, cy - 60);
    EXPECT_TRUE(inkNear(s, cx + 50, cy - 60));
    dragLeft(cx + 60, cy - 80, cx + 40, cy - 40);
    key("Delete");
    moveTo(canvas.x + 20, canvas.y + 20);
    s = waitInk(cx + 50, cy - 60, false);
    EXPECT_FALSE(inkNear(s, cx + 50, cy - 60));
}

// xdotool types a character missing from the keymap by binding a spare key and restoring the map right
// after; a loaded program looks the key up after the restore and gets nothing. Bind it for good first.
void bindSpareKey(const std::string& display, KeySym sym) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    int spare = 0;
    for (int code = hi; code >= lo && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && map[(code - lo) * per + i] == NoSymbol;
        if (empty) spare = code;
    }
    XFree(map);
    ASSERT_NE(spare, 0);
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(d, spare, 2, both, 1);
    XSync(d, False);
    XCloseDisplay(d);
}

TEST_F(InputProcess, TextTravelsThroughTheXClipboard) {
    bindSpareKey(server.name(), XStringToKeysym("eacute"));
    // Copy from the command line: UTF-8 as it is, STRING with "?" for each non-ASCII character.
    clickAt(commandLine.x + commandLine.width / 2, commandLine.y + commandLine.height / 2);
    type("h\xC3\xA9llo");
    key("ctrl+a");
    key("ctrl+c");
    std::string copied;
    ov::testing::eventually([&] { return (copied = clipboard()) == "h\xC3\xA9llo"; }, std::chrono::milliseconds(30),
                            std::chrono::seconds(60), 50);
    EXPECT_EQ(copied, "h\xC3\xA9llo");
    const std::string targets = clipboard("TARGETS");
    EXPECT_NE(targets.find("TARGETS"), std::string::npos) << targets;
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
    EXPECT_NE(targets.find("STRING"), std::string::npos) << targets;
    EXPECT_EQ(clipboard("STRING"), "h?llo");
    key("Escape");

    // Pasted from another client: UTF-8; a Latin-1 owner that offers STRING only; both ways incremental
    // above the request size; over 1 MiB refused.
    {
        auto owner = offer("caf\xC3\xA9 ");
        EXPECT_EQ(pasteAndCopyBack(), "caf\xC3\xA9 Z");
    }
    {
        auto owner = offer("caf\xE9 ", "STRING");
        EXPECT_EQ(pasteAndCopyBack(), "caf\xC3\xA9 Z");
    }
    {
        std::string big(400000, 'a');
        for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('b' + i % 20);
        auto owner = offer(big);
        EXPECT_EQ(pasteAndCopyBack(), big + "Z");
    }
    {
        auto owner = offer(std::string(1048577, 'q'));
        EXPECT_EQ(pasteAndCopyBack(), "Z");
    }

    // A pasted command runs: LINE from the clipboard, then typed points.
    {
        auto owner = offer("LINE");
        clickAt(commandLine.x + commandLine.width / 2, commandLine.y + commandLine.height / 2);
        key("ctrl+v");
        // The paste has arrived once the command line shows it.
        const std::string pasted = readUntil(commandLine, "LINE");
        EXPECT_TRUE(reads(pasted, "LINE")) << pasted;
        key("Return");
        type("0,0");
        key("Return");
        type("1000,0");
        key("Return");
        key("Return");
        const int cx = canvas.x + canvas.width / 2, cy = canvas.y + canvas.height / 2;
        const Shot s = waitInk(cx + 50, cy);
        EXPECT_TRUE(inkNear(s, cx + 50, cy));
    }
}

}  // namespace
}  // namespace ov::app_test
