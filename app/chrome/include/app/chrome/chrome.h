#pragma once
// The window chrome around the canvas: the top dock with its flyout, the document tab strip with its overflow
// list, the tool cards with their flyouts, the command line with its suggestion popup, the status bar with its
// drafting chips, the shortcut sheet, the notice popup and the overwrite prompt. Every painter rewrites the hit
// records of what it painted, so a press hits exactly what the last frame showed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/chrome/document_tabs.h"
#include "app/panels/panels.h"

namespace ov::ui_common {

// The status bar's pointer coordinates: "X " x "   Y " y "   Z 0.00"; a value that is not finite is "--",
// zero "0.00", |v| ≥ 1e9 or below 0.001 three digits of scientific notation, else two fixed digits.
std::string statusCoordinateText(double x, double y);

// The top dock's buttons; the id names the flyout group.
struct TopDockButton {
    std::int32_t id;
    std::string_view label;
};
inline constexpr std::array<TopDockButton, 3> kTopDock{{{0, "FILE"}, {1, "VIEW"}, {2, "SET"}}};

// The flyout rows of the dock buttons, in order.
struct TopAction {
    std::int32_t dock;
    std::string_view label;
    std::string_view command;
};
inline constexpr std::array<TopAction, 12> kTopActions{{
    {0, "OPEN", "OPEN"},
    {0, "SAVE", "SAVE"},
    {0, "DWG IN", "IMPORTDWG"},
    {1, "REFRESH", "$REFRESH"},
    {1, "GRID", "GRID"},
    {1, "RULER", "$RULER"},
    {1, "SNAP", "$SNAP"},
    {1, "OSNAP", "$OSNAP"},
    {1, "ORTHO", "$ORTHO"},
    {2, "DISPLAY", "$DISPLAYUI"},
    {2, "THEME", "$THEME"},
    {2, "CTB", "CTBTOGGLE"},
}};

// The flyout of one dock button: its items in a column under the button and the box that encloses them,
// from the button's rectangle (`dockButton`), the dock band's height, the UI scale and the Display & UI
// settings; no items and a zero box for an id that is not a dock button's.
struct TopFlyout {
    std::vector<ButtonRect> items;
    Rect box;
};
TopFlyout topFlyoutLayout(std::int32_t dock, const Rect& dockButton, std::int32_t dockHeight, float scale,
                          const DisplayUiSettings& settings);

}  // namespace ov::ui_common

namespace ov::app {

struct ChromeState {
    // A command word under a painted row: the suggestion popup's rows, the command browser's rows.
    struct CommandRowHit {
        Rect row;
        std::string command;
    };
    std::vector<CommandRowHit> suggestionRows;
    std::vector<CommandRowHit> browserRows;

    // The shortcut sheet as last painted: the sheet, its grip, its group and close buttons (width 0: absent).
    Rect sheet, sheetGrip, sheetGroupButton, sheetCloseButton;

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

    // The top dock's open flyout (-1 when none, else a dock button's id), its items and the box around them.
    std::int32_t topFlyoutOpen = -1;
    std::vector<ButtonRect> topFlyoutButtons;
    Rect topFlyoutBox;

    // The tool cards: the card under the pointer or whose flyout holds it (0..8, -1 for none); its flyout's
    // buttons, already moved up by the scroll; the flyout box and the part of it below the title where
    // buttons show; the scroll in pixels, 0..cardFlyoutMaxScroll.
    std::int32_t hoveredCard = -1;
    std::vector<ButtonRect> cardFlyoutItems;
    Rect cardFlyoutBox;
    Rect cardFlyoutViewport;
    std::int32_t cardFlyoutScroll = 0;
    std::int32_t cardFlyoutMaxScroll = 0;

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

    // The feeds' fetches: HTTPS in the program; tests put a transport of their own here.
    ov::ui_common::live_notice::Transport noticeTransport = ov::ui_common::live_notice::fetchHttps;
    ov::ui_common::updates::Transport updateTransport = ov::ui_common::updates::fetchMetadata;
};

// The chrome's painters and its hit tests over the host and the parts below it; the shell owns it.
class Chrome {
public:
    Chrome(Host& host, Painter& painter, Canvas& canvas, Commands& commands, Panels& panels, ChromeState& chromeState)
        : host(host),
          painter(painter),
          paintState(painter.paintState),
          canvas(canvas),
          canvasState(canvas.state()),
          commands(commands),
          commandLineState(commands.state()),
          panels(panels),
          panelsState(panels.state()),
          chromeState(chromeState) {
        registerWords();
        registerSurfaces();
    }
    Chrome(const Chrome&) = delete;
    Chrome& operator=(const Chrome&) = delete;

    // The word table's rows of the chrome (chrome_words.cpp): the UI metrics, the UI font and the theme.
    void registerWords();
    // The chrome's surfaces of the window (chrome_surfaces.cpp): the overwrite prompt, the notice popup, the
    // shortcut sheet, the tab strip and its list, the top dock and its flyout, the status bar, the command
    // line, the tool cards, and the drags and armed buttons they begin.
    void registerSurfaces();

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Canvas& canvas;
    const CanvasState& canvasState;
    Commands& commands;
    const CommandLineState& commandLineState;
    Panels& panels;
    const PanelsState& panelsState;

private:  // no part above reads it
    ChromeState& chromeState;

public:
    // The command line: mode label, prompt, last chosen command, status text, the input field and, while a
    // command word is typed, up to five suggestions above the box; rewrites the suggestion row hits.
    void drawCommand();
    // The suggestion row at (x, y); null when there is none.
    const ChromeState::CommandRowHit* commandRowAt(int x, int y) const;
    // A left press on a suggestion row chooses its command; false when the press hit no row.
    bool commandRowPress(int x, int y);

    // The status bar: the pointer's drawing coordinates and the drafting chips; rewrites their hit records.
    void drawStatus();
    // A press in the status bar: the first chip hit (with the control margin) flips its toggle; false when none.
    bool handleStatusToggleClick(int x, int y);

    // The top dock band: brand box, FILE, VIEW and SET, the quick actions, REPORT, OrvaGit and NOTICE. Its
    // flyout is painted apart, over the chrome below the band that it overlaps.
    void drawTopDock();
    void drawTopFlyout();
    // Clears the flyout and builds the open one's items and box.
    void rebuildTopFlyout();
    // Pointer motion (no drag): the dock button under the pointer opens its flyout, which stays open while the
    // pointer is in its box; true when the flyout changed.
    bool topDockMotion(int x, int y);
    // The dock's controls that light up under the pointer: FILE, VIEW and SET, the quick actions, REPORT,
    // OrvaGit and NOTICE; and the open flyout's box.
    bool topDockLit(int x, int y) const;
    bool topFlyoutLit(int x, int y) const;
    // The control of the dock or its flyout at (x, y), in the order they take a press.
    struct DockControl {
        enum Kind { None, Brand, Report, Quick, FlyoutItem, Version, Notice } kind = None;
        std::size_t index = 0;  // of the quick action or the flyout item
    };
    DockControl topDockControlAt(int x, int y) const;
    // A left press on the dock or its flyout; false when it hit none of them.
    bool topDockPress(int x, int y);

    // The shortcut sheet over the lower canvas while it is visible; rewrites its rectangles and browser rows.
    void drawShortcutWhitepaper();
    // A press over the sheet (X button number): the wheel scrolls the expanded sheet, the close and group
    // buttons of a report, the grip starts a drag, a browser row chooses its command; false when the press
    // was not the sheet's.
    bool sheetPress(int button, int x, int y);
    // While the grip is dragged: the open height follows the pointer; false when no drag runs.
    bool sheetDragMotion(int y);
    // The release (or Escape, cancel) ends a grip drag; false when none ran.
    bool endSheetDrag(bool cancel);

    // Chrome buttons arm on the press and run on the release: arm repaints with the button pressed; the
    // release takes the armed command and invokes it only when (x, y) passes the control hit on its
    // rectangle, else repaints. releaseArmed is false when nothing was armed.
    void arm(const ButtonRect& button);
    bool releaseArmed(int x, int y);

    // The tool cards down the left and the flyout of the hovered card (not while the version store shows).
    void drawToolCards();
    // Lays out the hovered card's flyout from the window layout and the display settings, clamping the scroll;
    // clears it when no card is hovered.
    void rebuildFlyout();
    // Recomputes the hovered card from the pointer; when it changed, the scroll goes back to 0, the flyout is
    // rebuilt and the result is true.
    bool updateCardHover();
    // The pointer is over a card or the open flyout box.
    bool overToolCards(int x, int y) const;
    // A press over the cards or the open flyout: the wheel scrolls the flyout, a left press arms the button
    // under it (a planned feature only says so); true when the press was theirs, even when it hit nothing.
    bool toolCardPress(unsigned button, int x, int y);

    // The document tab strip: the tabs that fit with their titles and marks, "+" and, when tabs are left
    // out, "..."; rewrites the tab hits and both button rectangles.
    void drawDocumentTabs();
    // The list of the tabs left out, below "...", ten rows at most from the list scroll; rewrites its rows.
    void drawDocumentTabOverflow();
    // A press of any button on the strip or, while it is open, anywhere with the overflow list: true when the
    // strip or the list took it.
    bool documentTabPress(int x, int y, unsigned button);
    // Whether (x, y) lies on a painted tab, "+" or "...", which take the strip's presses.
    bool overDocumentTab(int x, int y) const;
    // Whether (x, y) lies on a painted tab, "+", "..." or the open list, which light up under the pointer.
    bool documentTabHover(int x, int y) const;

    // The notice popup with the feed's announcements, its status and its Close and Refresh buttons.
    void drawNoticePopup();
    // A left press while the popup is open: Refresh fetches, elsewhere inside nothing, Close or outside
    // closes.
    void noticePopupPress(int x, int y);

    // The centred overwrite question of the file flows with the file's name, Replace and Cancel; nothing when
    // the window is too small for it.
    void drawOverwritePrompt();
    // A left press while the prompt is shown: Replace or Cancel answer (the file flows' resolveOverwrite),
    // every other press is ignored.
    void overwritePromptPress(int x, int y);

    // What the chrome asks of the parts above it; the shell fills it in.
    struct Links {
        // The top dock's OrvaGit button: the version store's workspace opens or closes.
        std::function<void()> toggleVersionStore;
    } links;

private:
    ov::ui_common::document_tabs::Layout documentTabLayout() const;
    void drawDocumentTab(const ov::ui_common::document_tabs::VisibleTab& tab, bool active);
    bool tabModified(std::uint64_t index) const;
};

}  // namespace ov::app
