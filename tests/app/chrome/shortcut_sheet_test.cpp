// The shortcut sheet: where it lies, compact and expanded, the command browser's rows and their presses, the
// report lines with their close and group buttons, the grip drag and the wheel.

#include <gtest/gtest.h>

#include "app/commands/command_index.h"
#include "app_fixture.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace ov::app_test {
namespace {

class ShortcutSheet : public AppOnXvfb {
protected:
    int L(double n) const { return scaled(n, app->paintState.metrics.scale); }
    const ov::app::ChromeState& painted() {
        app->draw(true);
        return app->chromeState;
    }
    // The sheet's rectangle by its formula for an open height.
    Rect expected(int openHeight) const {
        const Rect c = app->layout().canvas;
        const int m = L(8);
        const int top = c.y + std::max(static_cast<int>(std::lround(0.54 * c.height)), L(158));
        const int w = std::max(c.width - 2 * m, 1);
        const int h = std::min(L(116) + std::max(openHeight, 0),
                               std::max(L(116), app->windowHeight - top - app->layout().statusBar.height - m));
        return Rect{c.x + c.width - m - w, top, w, h};
    }
    void expand() {
        app->panelsState.sheetOpenHeight = L(400);
        app->draw(true);
    }
};

TEST_F(ShortcutSheet, F11OpensItCompactAndClosesIt) {
    press(XK_F11);
    EXPECT_TRUE(app->panelsState.sheetVisible);
    EXPECT_EQ(app->statusText, "Command Browser OPEN · drag down, wheel to browse, type to search");
    EXPECT_EQ(painted().sheet, expected(0));
    EXPECT_TRUE(app->chromeState.browserRows.empty());  // compact: key hints only
    // Compact up to L(36); one pixel more expands it (a report then shows its close button).
    app->panels.showReport({"PATLIST", "ANSI31"}, false);
    app->panelsState.sheetOpenHeight = L(36);
    EXPECT_EQ(painted().sheetCloseButton, Rect{});
    app->panelsState.sheetOpenHeight = L(36) + 1;
    EXPECT_NE(painted().sheetCloseButton, Rect{});
    EXPECT_EQ(app->chromeState.sheet, expected(L(36) + 1));
    app->panelsState.sheetVisible = false;
    app->panelsState.reportLines.clear();
    press(XK_F11);
    press(XK_F11);
    EXPECT_FALSE(app->panelsState.sheetVisible);
    EXPECT_EQ(app->panelsState.sheetOpenHeight, 0);
    EXPECT_EQ(app->statusText, "Command Browser CLOSED");
    EXPECT_EQ(painted().sheet, Rect{});
    // A window too low for the sheet still gets it L(116) high.
    app->windowHeight = 560;
    app->rebuildLayout();
    press(XK_F11);
    EXPECT_EQ(painted().sheet.height, L(116));
}

TEST_F(ShortcutSheet, TheBrowserListsTheSearchOfTheCommandLineAndAPressRunsARow) {
    press(XK_F11);
    expand();
    const auto all = ov::ui_common::commandBrowserEntries("", 0);
    const auto& rows = painted().browserRows;
    ASSERT_FALSE(rows.empty());
    ASSERT_LT(rows.size(), all.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].command, all[i]->command);
    // The scroll stops where the last entry shows.
    app->panelsState.sheetScroll = 100000;
    const std::size_t shown = painted().browserRows.size();
    EXPECT_EQ(static_cast<std::size_t>(app->panelsState.sheetScroll), all.size() - shown);
    EXPECT_EQ(app->chromeState.browserRows.back().command, all.back()->command);
    // Typing searches and goes back to the top.
    typeText("plot");
    EXPECT_EQ(app->panelsState.sheetScroll, 0);
    const auto found = ov::ui_common::commandBrowserEntries("plot", 0);
    ASSERT_EQ(painted().browserRows.size(), std::min(found.size(), shown));
    EXPECT_EQ(app->chromeState.browserRows.front().command, found.front()->command);
    typeText("qqqq");
    EXPECT_TRUE(painted().browserRows.empty());
    // A press on a row chooses its command.
    app->commandLineState.commandText = "circle";
    app->commandLineState.commandEdit.sync(app->commandLineState.commandText);
    const auto& circle = painted().browserRows;
    const auto it = std::find_if(circle.begin(), circle.end(), [](const auto& r) { return r.command == "CIRCLE"; });
    ASSERT_NE(it, circle.end());
    const Rect row = it->row;
    button(ButtonPress, Button1, row.x + 20, row.y + row.height / 2);
    EXPECT_EQ(app->runtime.activeCommand, "CIRCLE");
    // While a command runs the browser lists every command, whatever the input holds.
    app->commandLineState.commandText = "zzz";
    EXPECT_EQ(painted().browserRows.front().command, all.front()->command);
}

TEST_F(ShortcutSheet, ReportLinesHaveCloseAndGroupButtonsWhenExpanded) {
    std::vector<std::string> lines{"BLOCKTREE", "A_1", "A_2", "A_3", "B"};
    app->panels.showReport(lines, true);
    const ov::app::ChromeState& c = painted();
    const Rect sheet = c.sheet;
    const int right = sheet.right();
    EXPECT_EQ(c.sheetCloseButton, (Rect{right - L(35), sheet.y + L(3), L(33), L(29)}));
    EXPECT_EQ(c.sheetGroupButton, (Rect{right - L(162), sheet.y + L(3), L(123), L(29)}));
    EXPECT_TRUE(c.browserRows.empty());  // lines are not clickable
    const Rect group = c.sheetGroupButton;
    button(ButtonPress, Button1, group.x + 5, group.y + 5);
    EXPECT_TRUE(app->panelsState.groupingOn);
    EXPECT_EQ(app->statusText, "BLOCKTREE: similar definition names grouped (view only)");
    painted();
    EXPECT_TRUE(app->panelsState.groupedValid);
    EXPECT_EQ(app->panelsState.groupedGeneration, app->panelsState.reportGeneration);
    button(ButtonPress, Button1, group.x + 5, group.y + 5);
    EXPECT_EQ(app->statusText, "BLOCKTREE: all original rows shown");
    // A sheet narrower than L(245) has no group button.
    app->windowWidth = 600;
    app->rebuildLayout();
    ASSERT_LT(painted().sheet.width, L(245));
    EXPECT_EQ(app->chromeState.sheetGroupButton, Rect{});
    EXPECT_NE(app->chromeState.sheetCloseButton, Rect{});
    app->windowWidth = 1500;
    app->rebuildLayout();
    // The keymap guide: no group button; close hides the sheet and drops the lines.
    submit("KEYLIST");
    ASSERT_FALSE(app->panelsState.reportLines.empty());
    EXPECT_EQ(app->panelsState.reportLines.front().rfind("Custom shortcuts", 0), 0u);
    EXPECT_EQ(painted().sheetGroupButton, Rect{});
    const Rect close = app->chromeState.sheetCloseButton;
    const std::uint64_t generation = app->panelsState.reportGeneration;
    button(ButtonPress, Button1, close.x + 5, close.y + 5);
    EXPECT_FALSE(app->panelsState.sheetVisible);
    EXPECT_TRUE(app->panelsState.reportLines.empty());
    EXPECT_EQ(app->panelsState.reportGeneration, generation + 1);
    EXPECT_EQ(app->statusText, "Hierarchy browser closed");
}

TEST_F(ShortcutSheet, TheGripDragsItOpenAndTheWheelScrollsIt) {
    press(XK_F11);
    const Rect grip = painted().sheetGrip;
    const int gx = grip.x + grip.width / 2, gy = grip.y + grip.height / 2;
    button(ButtonPress, Button1, gx, gy);
    EXPECT_TRUE(app->panelsState.sheetDragging);
    EXPECT_EQ(app->statusText, "Command flap: drag downward");
    app->lastPointerX = gx;
    app->lastPointerY = gy + 150;
    app->input.onMotion();
    EXPECT_EQ(app->panelsState.sheetOpenHeight, 150);
    // Dragged up past the start: never below 0; down past the limit: the limit.
    app->lastPointerY = gy - 500;
    app->input.onMotion();
    EXPECT_EQ(app->panelsState.sheetOpenHeight, 0);
    app->lastPointerY = gy + 5000;
    app->input.onMotion();
    const int anchor = app->panelsState.sheetDragAnchor;
    EXPECT_EQ(app->panelsState.sheetOpenHeight,
              std::max(0, app->windowHeight - anchor - app->layout().statusBar.height - L(12)));
    button(ButtonRelease, Button1, gx, gy + 5000);
    EXPECT_FALSE(app->panelsState.sheetDragging);
    EXPECT_EQ(app->statusText, "Command flap expanded");
    // A second drag goes on from the height reached; Escape ends it where it is.
    const int reached = app->panelsState.sheetOpenHeight;
    button(ButtonPress, Button1, gx, gy);
    app->lastPointerY = gy - 30;
    app->input.onMotion();
    press(XK_Escape);
    EXPECT_FALSE(app->panelsState.sheetDragging);
    EXPECT_EQ(app->statusText, "Command flap drag cancelled");
    EXPECT_EQ(app->panelsState.sheetOpenHeight, reached - 30);

    expand();
    const Rect sheet = painted().sheet;
    button(ButtonPress, Button5, sheet.x + 40, sheet.bottom() - 10);
    EXPECT_EQ(app->panelsState.sheetScroll, 3);
    button(ButtonPress, Button4, sheet.x + 40, sheet.bottom() - 10);
    button(ButtonPress, Button4, sheet.x + 40, sheet.bottom() - 10);
    EXPECT_EQ(app->panelsState.sheetScroll, 0);
}

}  // namespace
}  // namespace ov::app_test
