#pragma once
// The window chrome around the canvas: the command line with its suggestion popup, the status bar with its
// drafting chips, the document tab strip with its overflow list, the notice popup and the overwrite prompt.
// Every painter rewrites the hit records of what it painted, so a press hits exactly what the last frame
// showed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/chrome/document_tabs.h"
#include "app/panels/panels.h"

namespace ov::ui_common {

// The status bar's pointer coordinates: "X " x "   Y " y "   Z 0.00"; a value that is not finite is "--",
// zero "0.00", |v| ≥ 1e9 or below 0.001 three digits of scientific notation, else two fixed digits.
std::string statusCoordinateText(double x, double y);

}  // namespace ov::ui_common

namespace ov::app {

struct ChromeState {
    // A command word under a painted row: the suggestion popup's rows, the command browser's rows.
    struct CommandRowHit {
        Rect row;
        std::string command;
    };
    std::vector<CommandRowHit> suggestionRows;

    // A drafting chip of the status bar and the toggle it flips (0 to 7, in display order).
    struct StatusToggleHit {
        Rect rect;
        std::int32_t toggle = 0;
    };
    std::vector<StatusToggleHit> statusToggles;

    // The chrome button a left press armed (its command and rectangle; empty when none): the release runs it
    // only inside the rectangle.
    std::string armedCommand;
    Rect armedRect;

    // The document tab strip: one hit per tab shown, the "+" and "..." buttons (zero when absent), and the
    // list of the tabs left out: open, the first hidden tab it lists, its rows and the panel behind them.
    struct TabHit {
        std::uint64_t tabId = 0;
        Rect rect;
    };
    std::vector<TabHit> tabHits;
    Rect tabAddButton;
    Rect tabOverflowButton;
    bool tabOverflowOpen = false;
    std::uint64_t tabOverflowScroll = 0;
    std::vector<TabHit> tabOverflowRows;
    Rect tabOverflowPanel;

    // The notice feed's fetch. The HTTPS client joins with the notice service; until then every fetch
    // answers that the feed could not be reached.
    ov::ui_common::live_notice::Transport noticeTransport = [](const std::string&) {
        return ov::ui_common::live_notice::TransportResult{};
    };

    // The question whether an existing file may be replaced: shown, the file action and the path it waits
    // on, and the box with its Replace and Cancel buttons as last painted (zero while not painted). Y only
    // answers once the prompt has been painted, so a prompt the user never saw replaces nothing.
    bool overwritePromptShown = false;
    int overwriteAction = 0;
    std::filesystem::path overwritePath;
    Rect overwritePromptRect;
    std::array<Rect, 2> overwriteButtons{};  // Replace, Cancel
    bool overwritePromptDrawn = false;
};

// The chrome's painters and its hit tests over the host and the parts below it; the shell owns it.
class Chrome {
public:
    Chrome(Host& host, Painter& painter, Canvas& canvas, Commands& commands, Panels& panels, ChromeState& chromeState)
        : host(host),
          painter(painter),
          paintState(painter.paintState),
          canvas(canvas),
          canvasState(canvas.canvasState),
          commands(commands),
          commandLineState(commands.commandLineState),
          panels(panels),
          panelsState(panels.panelsState),
          chromeState(chromeState) {}
    Chrome(const Chrome&) = delete;
    Chrome& operator=(const Chrome&) = delete;

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Canvas& canvas;
    CanvasState& canvasState;
    Commands& commands;
    CommandLineState& commandLineState;
    Panels& panels;
    PanelsState& panelsState;
    ChromeState& chromeState;

    // The command line: mode label, prompt, last chosen command, status text, the input field and, while a
    // command word is typed, up to five suggestions above the box; rewrites the suggestion row hits.
    void drawCommand();
    // A left press on a suggestion row chooses its command; false when the press hit no row.
    bool commandRowPress(int x, int y);

    // The status bar: the pointer's drawing coordinates and the drafting chips; rewrites their hit records.
    void drawStatus();
    // A press in the status bar: the first chip hit (with the control margin) flips its toggle; false when none.
    bool handleStatusToggleClick(int x, int y);

    // Chrome buttons arm on the press and run on the release: arm repaints with the button pressed; the
    // release takes the armed command and invokes it only when (x, y) passes the control hit on its
    // rectangle, else repaints. releaseArmed is false when nothing was armed.
    void arm(const ButtonRect& button);
    bool releaseArmed(int x, int y);

    // The document tab strip: the tabs that fit with their titles and marks, "+" and, when tabs are left
    // out, "..."; rewrites the tab hits and both button rectangles.
    void drawDocumentTabs();
    // The list of the tabs left out, below "...", ten rows at most from the list scroll; rewrites its rows.
    void drawDocumentTabOverflow();
    // A press of any button on the strip or, while it is open, anywhere with the overflow list: true when the
    // strip or the list took it.
    bool documentTabPress(int x, int y, unsigned button);
    // Whether (x, y) lies on a painted tab, "+", "..." or the open list, which light up under the pointer.
    bool documentTabHover(int x, int y) const;
    // A tab's saved view back in front once it became the active tab: one view, the saved zoom, centre and
    // grid, no command, gesture, block-edit view or selection left from the tab before.
    void restoreTabView(const ov::DocumentTabViewState& view);

    // The notice popup with the feed's announcements, its status and its Close and Refresh buttons.
    void drawNoticePopup();
    // A left press while the popup is open: Refresh fetches, elsewhere inside nothing, Close or outside
    // closes.
    void noticePopupPress(int x, int y);

    // The centred overwrite question with the file's name, Replace and Cancel; nothing when the window is too
    // small for it.
    void drawOverwritePrompt();
    // A left press while the prompt is shown: Replace or Cancel answer, every other press is ignored.
    void overwritePromptPress(int x, int y);
    // Yes runs the waiting file action on its path; no reports the cancel. Either way the prompt goes.
    void resolveOverwrite(bool replace);

private:
    ov::ui_common::document_tabs::Layout documentTabLayout() const;
    void drawDocumentTab(const ov::ui_common::document_tabs::VisibleTab& tab, bool active);
    bool tabModified(std::uint64_t index) const;
};

}  // namespace ov::app
