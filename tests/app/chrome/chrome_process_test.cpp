// The real Orvaline under its own X server, typed at with xdotool: what a person reads in the command line
// (the typed word, the command's prompt, the reply to a wrong word) is found by OCR (tesseract) in a
// screenshot, at UI size 1 and 1.4.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "gui_process.h"

namespace ov::app_test {
namespace {

// Runs the program in its own process at each UI size and checks it from outside, through status
// texts, OCR of screen areas and single pixels. The set-up writes the size to the settings file
// and computes a layout for the same size, and the tests derive their pointer positions and
// reading areas from that layout. Input goes in through xdotool, and a status check after a step
// confirms that the program has taken it before the next one is sent.
class ChromeProcess : public GuiProcess, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home.path() / "config" / "orvaline");
        std::ofstream(home.path() / "config" / "orvaline" / "ui_settings.ini") << "ui_size=" << GetParam() << "\n";
        // The start is held back because the settings file must exist before the program runs, and
        // the layout needs the server's name, which is asked for after the base set-up.
        startInSetUp = false;
        GuiProcess::SetUp();
        ov::ui_common::DisplayUiSettings settings;
        // Must be the size written to the file above, or the computed positions would miss what
        // the program draws.
        settings.uiSize = GetParam();
        layout = defaultWindowLayout(server.name(), settings);
        start();
    }
    // The text tesseract reads in the command line box, enlarged three times for it.
    std::string readCommandLine() const { return read(layout.commandLine); }
};

TEST_P(ChromeProcess, TheTypedWordThePromptAndTheReplyCanBeRead) {
    xdotool({"type", "--delay", "40", "CIRCLE"});
    std::string text;
    // The lambda stores its reading in text, so the expectations below judge the last reading and
    // print it on failure.
    ov::testing::eventually([&] { return reads(text = readCommandLine(), "CIRCLE"); }, std::chrono::milliseconds(100),
                            std::chrono::seconds(60), 20);
    // No command runs yet, so READY stands beside the word that is still being typed.
    EXPECT_TRUE(reads(text, "READY")) << text;
    EXPECT_TRUE(reads(text, "CIRCLE")) << text;

    xdotool({"key", "Return"});
    ASSERT_TRUE(statusBegins("Specify center point:")) << gui->err();
    text = readCommandLine();
    EXPECT_TRUE(reads(text, "CIRCLE")) << text;  // the mode label
    EXPECT_TRUE(reads(text, "Specify center point")) << text;
    xdotool({"key", "Escape"});
    // A long prompt is read whole left of the status text, not cut by the input field.
    xdotool({"type", "--delay", "40", "LINE"});
    xdotool({"key", "Return"});
    xdotool({"type", "--delay", "40", "0,0"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(statusBegins("Specify next point")) << gui->err();
    const Rect box = layout.commandLine;
    // Without the right 440 units the status text cannot supply the match; it begins with the same
    // words as the prompt.
    const Rect left{box.x, box.y, box.width - scaled(440, layout.metrics.scale), box.height};
    // Waits for the prompt's end, the part that is lost first if the input field covers it.
    ov::testing::eventually([&] { return reads(text = read(left), "finish>:"); }, std::chrono::milliseconds(100),
                            std::chrono::seconds(60), 20);
    EXPECT_TRUE(reads(text, "Specifynextpoint[")) << text;
    EXPECT_TRUE(reads(text, "finish>:")) << text;

    // Ends LINE, so that the next word is taken as a command and not as input for a point.
    xdotool({"key", "Escape"});
    xdotool({"type", "--delay", "40", "ERAZE"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(statusBegins("Unknown command: ERAZE")) << gui->err();
    text = readCommandLine();
    EXPECT_TRUE(reads(text, "Unknown command: ERAZE")) << text;
}

TEST_P(ChromeProcess, AnLPopsItsSuggestionsAndARowIsChosen) {
    const float scale = layout.metrics.scale;
    auto L = [scale](double n) { return scaled(n, scale); };
    const Rect field = layout.commandInput;
    const Rect box = layout.commandLine;
    const std::string window = std::to_string(id);
    // The pointer rests on the canvas, away from the rows, which light up under it.
    xdotool(
        {"mousemove", "--window", window, std::to_string(layout.canvas.x + 40), std::to_string(layout.canvas.y + 40)});
    xdotool({"type", "l"});
    const int rh = L(23), pad = L(5);
    // The popup grows upwards from 5 units above the box. At scale 1 it is 5 * 23 + 2 * 5 = 125
    // high and starts 130 above the box. The row height is scaled first and then multiplied,
    // because L(115) could round differently.
    const Rect popup{field.x, box.y - L(5) - (5 * rh + 2 * pad), L(230), 5 * rh + 2 * pad};
    std::vector<std::string> words;
    ov::testing::eventually(
        [&] {
            std::istringstream lines(read(popup));
            // Each attempt starts from an empty list, or words from an earlier, partial reading
            // would add up.
            words.clear();
            for (std::string w; lines >> w;) words.push_back(w);
            // Five words of any kind end the wait; the comparison below checks the words and their
            // order.
            return words.size() == 5;
        },
        std::chrono::milliseconds(100), std::chrono::seconds(60), 20);
    EXPECT_EQ(words, (std::vector<std::string>{"LINE", "LOCK", "LAYER", "LENGTH", "LTSCALE"}));
    // The popup's colours are fixed; rows 1 and 3 are striped.
    const ov::testing::WindowShot shot = ov::testing::shootWindow(id, environment());
    ASSERT_GT(shot.width, 0);
    // Rows begin 3 units inside the field's left edge, and the probe lies two pixels further in.
    const int rowX = field.x + L(3) + 2;
    EXPECT_EQ(shot.at(rowX, popup.y + pad + 2), 0xFBF9F4u);
    EXPECT_EQ(shot.at(rowX, popup.y + pad + rh + 2), 0xF7F5EFu);
    EXPECT_EQ(shot.at(rowX, popup.y + pad + 3 * rh + 2), 0xF7F5EFu);
    // LOCK (row 1) is chosen and shown at the right of the box.
    xdotool({"mousemove", "--window", window, std::to_string(field.x + L(40)),
             std::to_string(popup.y + pad + rh + rh / 2), "click", "1"});
    ASSERT_TRUE(statusBegins("Select objects [CURRENT]:")) << gui->err();
    std::string chosen;
    ov::testing::eventually(
        [&] {
            // The area runs from 660 to 442 units left of the box's right edge, so it stops short
            // of the status text.
            return reads(chosen = read(Rect{box.x + box.width - L(660), box.y + L(3), L(218), L(25)}), "LOCK");
        },
        std::chrono::milliseconds(100), std::chrono::seconds(60), 20);
    EXPECT_TRUE(reads(chosen, "LOCK")) << chosen;
    // F2 hides the suggestions whatever is typed.
    xdotool({"key", "Escape"});
    // The press left the pointer over row 1. Were the popup still open, a lit row would differ
    // from the stripe colour and the last check below would pass wrongly.
    xdotool(
        {"mousemove", "--window", window, std::to_string(layout.canvas.x + 40), std::to_string(layout.canvas.y + 40)});
    xdotool({"key", "F2"});
    ASSERT_TRUE(statusBegins("Command index OFF")) << gui->err();
    xdotool({"type", "l"});
    // A popup that should stay away gives nothing to poll for, so a fixed wait gives it time to
    // appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const ov::testing::WindowShot hidden = ov::testing::shootWindow(id, environment());
    EXPECT_NE(hidden.at(rowX, popup.y + pad + 2), 0xFBF9F4u);
    EXPECT_NE(hidden.at(rowX, popup.y + pad + rh + 2), 0xF7F5EFu);
}

TEST_P(ChromeProcess, ChipsFlipWithTheirTexts) {
    // The chips' rectangles by the status bar's formula, from the program's own layout.
    const float scale = layout.metrics.scale;
    auto L = [scale](double n) { return scaled(n, scale); };
    const Rect bar = layout.statusBar;
    const int x0 = layout.rightPanel.x;
    const int available = std::max(bar.width - x0 - L(8), L(220));
    // Seven chips share the room left after 56 units and seven gaps. At scale 1, 220 available
    // gives 136 / 7 = 19, raised to 28, and 400 gives 316 / 7 = 45, cut to 44.
    const int width = std::clamp((available - L(56) - 7 * L(4)) / 7, L(28), L(44));
    const int y = bar.y + L(5) + std::max(bar.height - L(10), L(18)) / 2;
    // Each pair holds the texts of the first and second click, so the order encodes the state a
    // chip starts in. The chips share one run: ORTHO ON also reports polar off, and the later
    // polar chip starts with POLAR ON.
    const char* texts[8][2] = {{"RULER ON (F1) / click unit dial to convert", "RULER OFF (F1)"},
                               {"SNAP MASTER OFF", "SNAP MASTER ON"},
                               {"GRID SNAP OFF (F9)", "GRID SNAP ON (F9)"},
                               {"GRID ON", "GRID OFF"},
                               {"ORTHO ON / POLAR OFF", "ORTHO OFF"},
                               {"OSNAP OFF", "OSNAP ON"},
                               {"POLAR ON", "POLAR OFF"},
                               {"CTB OFF", "CTB ON"}};
    for (int i = 0; i < 8; ++i) {
        // The eighth chip does not use the common width; it is pressed 21 units in. With width 44
        // and gap 4 that is x0 + 7 * 48 + 21 = x0 + 357.
        const int x = x0 + i * (width + L(4)) + (i < 7 ? width / 2 : L(21));
        for (const char* text : texts[i]) {
            xdotool({"mousemove", "--window", std::to_string(id), std::to_string(x), std::to_string(y)});
            xdotool({"click", "1"});
            EXPECT_TRUE(statusBegins(text)) << i << ": " << text << "\n" << gui->err();
        }
    }
}

TEST_P(ChromeProcess, TheShortcutSheetIsDraggedOpenSearchedAndRun) {
    const float scale = layout.metrics.scale;
    auto L = [scale](double n) { return scaled(n, scale); };
    const Rect c = layout.canvas;
    const int m = L(8);
    // The sheet starts 54% down the canvas but at least 158 units down: at scale 1 a height of 800
    // gives 432, and 200 gives 158 instead of 108.
    const int top = c.y + std::max(static_cast<int>(std::lround(0.54 * c.height)), L(158));
    const int w = std::max(c.width - 2 * m, 1);
    const int x = c.right() - m - w;
    const std::string window = std::to_string(id);
    xdotool({"key", "F11"});
    ASSERT_TRUE(statusBegins("Command Browser OPEN · drag down, wheel to browse, type to search")) << gui->err();
    // The grip, dragged down.
    const int gx = x + w / 2, gy = top + L(35) + L(5);
    // The button stays down after this call, so the status can be checked in mid-drag; the next
    // call moves and releases.
    xdotool({"mousemove", "--window", window, std::to_string(gx), std::to_string(gy), "mousedown", "1"});
    ASSERT_TRUE(statusBegins("Command flap: drag downward")) << gui->err();
    xdotool({"mousemove", "--window", window, std::to_string(gx), std::to_string(gy + 120), "mousemove", "--window",
             window, std::to_string(gx), std::to_string(gy + 260), "mouseup", "1"});
    ASSERT_TRUE(statusBegins("Command flap expanded")) << gui->err();
    // The command line's word searches it; the pointer leaves the sheet so no row is lit.
    xdotool({"mousemove", "--window", window, std::to_string(c.x + 5), std::to_string(c.y + 5)});
    // No Return follows, so the word stays in the line as a search and does not run as a command.
    xdotool({"type", "--delay", "40", "PLOT"});
    // The height follows the drag of 260 pixels, which is not scaled, and ends a margin above the
    // status bar.
    const Rect sheet{x, top, w, std::min(L(116) + 260, layout.statusBar.y - top - m)};
    std::string text;
    ov::testing::eventually([&] { return reads(text = read(sheet), "8 result(s)"); }, std::chrono::milliseconds(100),
                            std::chrono::seconds(60), 20);
    EXPECT_TRUE(reads(text, "Search: PLOT")) << text;
    EXPECT_TRUE(reads(text, "8 result(s)")) << text;
    // The first row runs its command.
    const int y1 = top + L(48) + L(21) + L(21) + L(22);
    // At scale 1 the press lands 112 + 33 = 145 pixels below the sheet's top.
    xdotool(
        {"mousemove", "--window", window, std::to_string(x + L(40)), std::to_string(y1 + L(22) + L(11)), "click", "1"});
    EXPECT_TRUE(statusBegins("PRINT / STEP 1: choose paper, orientation and fixed 1:N scale, then PLACE BOX"))
        << gui->err();
    // Escape closes the print popup; KEYLIST puts the keymap guide there.
    xdotool({"key", "Escape"});
    // The popup must be gone before KEYLIST is typed, so that the keys reach the command line.
    ASSERT_TRUE(statusBegins("Print cancelled")) << gui->err();
    xdotool({"type", "--delay", "40", "KEYLIST"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(statusBegins("Shortcut settings")) << gui->err();
    EXPECT_TRUE(reads(read(Rect{x, top, w, L(40)}), "Shortcut Settings"));
}

INSTANTIATE_TEST_SUITE_P(UiSizes, ChromeProcess, ::testing::Values(1.0f, 1.4f),
                         [](const ::testing::TestParamInfo<float>& p) {
                             // Test names may not contain a dot, so the size is spelled as a
                             // percentage. A further size needs its own name here, since names
                             // within a suite must be unique.
                             return p.param > 1.0f ? "Size140" : "Size100";
                         });

}  // namespace
}  // namespace ov::app_test
