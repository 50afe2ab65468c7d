// The command line box: its mode label, the suggestion popup above it and the rows a press chooses, and the
// last chosen command at its right.

#include <gtest/gtest.h>

#include "app/commands/command_index.h"
#include "app_fixture.h"
#include "chrome/window_text.h"
#include "pixel_probe.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

class CommandLine : public AppOnXvfb {
protected:
    int L(double n) const { return scaled(n, app->paintState.metrics.scale); }
    const std::vector<ov::app::ChromeState::CommandRowHit>& rows() {
        app->draw(true);
        return app->chromeState.suggestionRows;
    }
    // The pixels of a rectangle within a small distance of this colour (glyph edges are blended).
    int count(const Rect& r, std::uint32_t rgb, int tolerance = 0) {
        const Snapshot s = grab(*app, r);
        return static_cast<int>(std::count_if(s.rgb.begin(), s.rgb.end(), [&](std::uint32_t p) {
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)) >
                    tolerance)
                    return false;
            return true;
        }));
    }
};

TEST_F(CommandLine, SuggestionsStandAboveTheBoxOnlyWhileACommandWordIsTyped) {
    const Rect field = app->layout().commandInput;
    const Rect box = app->layout().commandLine;
    typeText("l");
    const auto expected = ov::ui_common::commandSuggestions("l", 5);
    ASSERT_EQ(rows().size(), expected.size());
    ASSERT_EQ(expected.size(), 5u);
    const int rh = L(23), pad = L(5);
    const int top = box.y - L(5) - (rh * 5 + 2 * pad);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows()[i].command, expected[i].command);
        EXPECT_EQ(rows()[i].row, (Rect{field.x + L(3), top + pad + static_cast<int>(i) * rh, L(230) - L(6), rh}));
    }
    // The popup's fill is the same in every theme; rows 1 and 3 are striped.
    EXPECT_EQ(probe(*app, rows()[1].row.x + 2, rows()[1].row.y + 2), 0xF7F5EFu);
    EXPECT_EQ(probe(*app, rows()[0].row.x + 2, rows()[0].row.y + 2), 0xFBF9F4u);
    // Separators between rows, none after the last.
    const Rect last = rows()[4].row;
    EXPECT_EQ(probe(*app, rows()[0].row.x + L(20), rows()[0].row.y + rh - 1), 0xD8D4CAu);
    EXPECT_NE(probe(*app, last.x + L(20), last.y + rh - 1), 0xD8D4CAu);

    struct Case {
        const char* what;
        std::function<void()> setUp;
    };
    const Case none[] = {
        {"blanks only", [&] { app->commandLineState.commandText = "   "; }},
        {"index display off (F2)",
         [&] {
             app->commandLineState.commandText = "l";
             app->commandLineState.commandIndexEnabled = false;
         }},
        {"a command runs",
         [&] {
             app->commandLineState.commandIndexEnabled = true;
             submit("LINE");
             app->commandLineState.commandText = "l";
         }},
    };
    for (const Case& c : none) {
        c.setUp();
        app->commandLineState.commandEdit.sync(app->commandLineState.commandText);
        EXPECT_TRUE(rows().empty()) << c.what;
    }
}

TEST_F(CommandLine, OneSuggestionIsAPopupOfOneRowWithoutSeparator) {
    typeText("rudezav");
    ASSERT_EQ(rows().size(), 1u);
    const Rect row = rows()[0].row;
    EXPECT_EQ(rows()[0].command, "RUDEZAV");
    EXPECT_EQ(row.y, app->layout().commandLine.y - L(5) - (L(23) + 2 * L(5)) + L(5));
    EXPECT_EQ(count(Rect{row.x, row.y + row.height - 1, row.width, 1}, 0xD8D4CA), 0);
}

TEST_F(CommandLine, APressOnARowChoosesItsCommandWhichStaysShownUntilTyping) {
    typeText("circ");
    ASSERT_FALSE(rows().empty());
    const Rect row = rows()[0].row;
    const std::string word = rows()[0].command;
    EXPECT_EQ(word, "CIRCLE");
    // The hovered row is lit in the soft accent.
    app->pointerInside = true;
    app->lastPointerX = row.x + 4;
    app->lastPointerY = row.y + 4;
    rows();
    const std::uint32_t soft = app->paintState.palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::AccentSoft)];
    EXPECT_EQ(probe(*app, row.x + 2, row.y + 2), soft);

    button(ButtonPress, Button1, row.x + 4, row.y + 4);
    EXPECT_EQ(app->runtime.activeCommand, "CIRCLE");
    EXPECT_EQ(app->commandLineState.lastChosenCommand, "CIRCLE");
    press(XK_Escape);
    // Deleting keeps it; a printable character clears it.
    press(XK_BackSpace);
    EXPECT_EQ(app->commandLineState.lastChosenCommand, "CIRCLE");
    typeText("x");
    EXPECT_EQ(app->commandLineState.lastChosenCommand, "");
    // While a command runs, a list choice is refused and nothing is remembered.
    submit("LINE");
    app->commands.chooseCommandEntry("CIRCLE");
    EXPECT_EQ(app->statusText, "Finish or cancel the current input before choosing another command");
    EXPECT_EQ(app->commandLineState.lastChosenCommand, "");
}

TEST_F(CommandLine, TheModeLabelAndTheFieldFollowTheLine) {
    const Rect box = app->layout().commandLine;
    const Rect label{box.x + L(14), box.y + L(3), L(222), L(25)};
    const std::uint32_t accent = rgbOf(*app, app->paintState.accentPixel);
    const std::uint32_t muted = rgbOf(*app, app->paintState.mutedPixel);
    app->draw(true);
    EXPECT_GT(count(label, muted, 24), 0);  // READY
    EXPECT_EQ(count(label, accent, 24), 0);
    submit("LINE");
    app->draw(true);
    EXPECT_GT(count(label, accent, 24), 0);  // the command's name
    EXPECT_EQ(count(label, muted, 24), 0);
    // The prompt stands right of the label, whole: the input field below does not cover it.
    submit("0,0");
    app->draw(true);
    const Rect prompt{label.right() + 1, label.y, box.right() - L(438) - label.right(), label.height};
    const std::string shown = readText(*app, prompt);
    EXPECT_TRUE(reads(shown, "Specify next point [Undo] <Enter/Space to finish>:")) << shown;
    // Free text for TEXT: the field in the soft accent.
    press(XK_Escape);
    submit("TEXT");
    submit("0,0");
    ASSERT_NE(app->runtime.inputRole(), 0);
    app->draw(true);
    const Rect field = app->layout().commandInput;
    const std::uint32_t soft = app->paintState.palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::AccentSoft)];
    EXPECT_EQ(probe(*app, field.right() - 3, field.y + field.height / 2), soft);
}

}  // namespace
}  // namespace ov::app_test
