#pragma once
// The drawing canvas's own surface, the bottom of the window: its picks and points, the selection window,
// the wheel zoom and the middle and right pans, with the press memory those gestures keep to themselves.

#include <chrono>

#include "app/commands/commands.h"
#include "app/kit/surface_stack.h"

namespace ov::app {

class CanvasSurface {
public:
    CanvasSurface(Host& host, Canvas& canvas, Flows& flows, Commands& commands)
        : host(host), canvas(canvas), canvasState(canvas.state()), flowsState(flows.state()), commands(commands) {}
    CanvasSurface(const CanvasSurface&) = delete;
    CanvasSurface& operator=(const CanvasSurface&) = delete;

    // A press of the left, middle or right button, and the wheel; each takes what reaches the canvas.
    bool press(const PointerEvent& event);
    bool wheel(const PointerEvent& event);
    // The end of the canvas's gestures; false when none of them ran.
    bool release(const PointerEvent& event);
    // The pans and the selection window follow the pointer; false when no gesture took the motion. The pane
    // under the pointer becomes the active one while no drag runs.
    bool motion(int x, int y);
    // The next left press starts no double click.
    void forgetLastPress() { lastLeftPress_ = {}; }

private:
    void leftPress(const PointerEvent& event);

    Host& host;
    Canvas& canvas;
    const CanvasState& canvasState;
    const FlowsState& flowsState;
    Commands& commands;

    // The right-button pan (a right click when it never moved), the middle-button pan, the selection
    // window's combine mode, and the last left and middle presses for double presses.
    bool rightPanMoved_ = false;
    int rightPressX_ = 0, rightPressY_ = 0, rightLastX_ = 0, rightLastY_ = 0;
    int middleLastX_ = 0, middleLastY_ = 0;
    int selectionCombineMode_ = 0;
    std::chrono::steady_clock::time_point lastLeftPress_{};
    int lastLeftX_ = -100000, lastLeftY_ = -100000;
    std::chrono::steady_clock::time_point lastMiddlePress_{};
    int lastMiddleX_ = -100000, lastMiddleY_ = -100000;
};

}  // namespace ov::app
