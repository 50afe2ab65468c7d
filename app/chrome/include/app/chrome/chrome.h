#pragma once
// The window chrome around the canvas: the command line with its suggestion popup and the status bar with its
// drafting chips. Every painter rewrites the hit records of what it painted, so a press hits exactly what the
// last frame showed.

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
};

}  // namespace ov::app
