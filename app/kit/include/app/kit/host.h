#pragma once
// What the shell of the GUI owns and every part of it shares: the X connection and the window's geometry,
// the layout rectangles, the frame flags with the pointer, the live drawing with its command machinery, the
// status line, and the up-calls a part makes to the window (repaint, relayout, the steps that touch every
// part). The parts are layered bottom to top over this class; the shell's App is the top and implements the
// up-calls. What else a part needs of the parts above it is its own links, which the shell fills in.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/surface_stack.h"
#include "app/kit/window_layout.h"
#include "app/kit/word_table.h"
#include "app/kit/x_handles.h"
#include "core/commands/command_runtime.h"
#include "core/compute/compute_scheduler.h"
#include "core/document/document.h"
#include "core/document/document_session_controller.h"
#include "core/interaction/interaction_context.h"

namespace ov::app {

class Host {
public:
    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    virtual ~Host() = default;

    // One complete frame; reuseScene: only the chrome changed, so the cached scene may be copied back.
    virtual void draw(bool reuseScene) = 0;
    virtual void rebuildLayout() = 0;
    // Before the drawing in front changes: edits, gestures, a layer rename and typed prompts end.
    virtual void prepareDocumentTransition() = 0;
    // Rereads the display settings and the screen, then relays out the window.
    virtual void refreshDerivedState() = 0;
    // Escape: the command, a text paste, a typed prompt, the selection and the layer picker end.
    virtual void fullCancel() = 0;

    // A shell word that may only set the status line: typed, its line clears and the frame shows the status.
    WordHandler statusWord(WordHandler body);
    // A typed word's answer: the command line clears and the frame shows the status.
    void lineReport(std::string text);

    std::uint64_t activeTabId() const { return sessions.tabs.mruOrder.empty() ? 0 : sessions.tabs.mruOrder.front(); }
    // A text field's key: the active tab's id, ":" and the field's name, so a paste never lands in another tab.
    std::string fieldKey(const std::string& field) const { return std::to_string(activeTabId()) + ":" + field; }

    // 1. Window and X connection.
    Display* display = nullptr;
    int screen = 0;
    Window window = 0;
    GC gc = nullptr;
    Colormap colormap = 0;
    Cursor dragCursor = 0;       // X cursor font shape 52, while the view is dragged
    Cursor crosshairCursor = 0;  // shape 34, over the drawing canvas
    bool crosshairDefined = false;

    // 7. Frame flags and the frame clock.
    bool sceneCacheValid = false;
    bool reducedMotion = false;
    bool pointerInside = false;
    int lastPointerX = 0;
    int lastPointerY = 0;
    bool frameReducedMotion = false;
    bool animationRequested = false;  // painters that animate set it while painting the chrome
    std::uint64_t frameCounter = 0;
    double frameSeconds = 1.0 / 60.0;
    std::uint64_t scenePaints = 0;  // frames whose scene layer was painted in full

    // 11. Window geometry.
    int windowWidth = 1500;
    int windowHeight = 920;
    int screenWidth = 0;
    int screenHeight = 0;
    float screenDpi = 96.0f;

    // 13. The live drawing and its command machinery; 15. compute; 24. the document tabs.
    ov::Document document;
    ov::CommandRuntime runtime{document};
    ov::InteractionContext interaction{&document};
    ov::compute::ComputeScheduler computeScheduler{ov::compute::PerformanceMode::AUTO};
    ov::DocumentSessionController sessions{document};

    // 16. The window layout: every region of the window, rebuilt from the size, the DPI and the settings.
    WindowLayout& layout() { return windowLayout; }
    const WindowLayout& layout() const { return windowLayout; }

    // 27. The status line (the command line's text is the commands' own).
    std::string statusText = "Ready";

    // The window's own words, registered by the parts that answer them.
    WordTable words;
    // The window's surfaces, registered by the parts that paint them; the shell gives their stacking.
    SurfaceStack surfaces;
    // A decoded key sent down the whole key road, as if pressed now (a key that waited for a card to close);
    // the input part gives it at wiring.
    std::function<void(const KeyEvent&)> keyRoad;

private:
    WindowLayout windowLayout;
};

}  // namespace ov::app
