// Chrome buttons arm on the press and run on the release only inside their rectangle (with the hit margin).

#include <gtest/gtest.h>

#include "app_fixture.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace ov::app_test {
namespace {

using ArmedButton = AppOnXvfb;

TEST_F(ArmedButton, TheReleaseRunsTheArmedCommandOnlyOverItsButton) {
    const ButtonRect grid{Rect{400, 300, 60, 30}, "GRID", "$RULER"};
    const bool rulers = app->canvasState.rulerGuides.enabled;
    // Released far outside: nothing runs and nothing stays armed.
    app->chrome.arm(grid);
    EXPECT_EQ(app->chromeState.armedCommand, "$RULER");
    button(ButtonRelease, Button1, 200, 200);
    EXPECT_EQ(app->canvasState.rulerGuides.enabled, rulers);
    EXPECT_TRUE(app->chromeState.armedCommand.empty());
    // Released just outside the edge but within the margin: it runs.
    app->chrome.arm(grid);
    button(ButtonRelease, Button1, grid.rect.right() + 2, grid.rect.y + 5);
    EXPECT_NE(app->canvasState.rulerGuides.enabled, rulers);
    EXPECT_TRUE(app->chromeState.armedCommand.empty());
    // With nothing armed the release goes on to the other handlers.
    EXPECT_FALSE(app->chrome.releaseArmed(grid.rect.x + 5, grid.rect.y + 5));
}

}  // namespace
}  // namespace ov::app_test
