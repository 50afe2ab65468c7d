#pragma once
// The window chrome around the canvas: the command line with its suggestion popup, the status bar with its
// drafting chips and the tool cards with their flyouts. Every painter rewrites the hit records of what it painted, so a
// press hits exactly what the last frame showed.

#include <cstdint>
#include <string>
#include <vector>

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

    // The tool cards: the card under the pointer or whose flyout holds it (0..8, -1 for none); its flyout's
    // buttons, already moved up by the scroll; the flyout box and the part of it below the title where
    // buttons show; the scroll in pixels, 0..cardFlyoutMaxScroll.
    std::int32_t hoveredCard = -1;
    std::vector<ButtonRect> cardFlyoutItems;
    Rect cardFlyoutBox;
    Rect cardFlyoutViewport;
    std::int32_t cardFlyoutScroll = 0;
    std::int32_t cardFlyoutMaxScroll = 0;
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
};

}  // namespace ov::app
