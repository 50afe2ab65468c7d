#pragma once
// What the shell of the GUI owns and every part of it shares: the X connection and the window's geometry,
// the layout rectangles, the frame flags with the pointer, the live drawing with its command machinery, the
// status line, and the up-calls a part makes to the window (repaint, relayout). The parts are layered bottom
// to top over this class; the shell's App is the top and implements the up-calls.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/window_layout.h"
#include "app/kit/word_table.h"
#include "app/kit/x_handles.h"
#include "core/commands/command_runtime.h"
#include "core/compute/compute_scheduler.h"
#include "core/document/document.h"
#include "core/document/document_session_controller.h"
#include "core/interaction/interaction_context.h"

namespace ov {
struct PlotSettings;
}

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
    // True while a popup is open whose controls must not move under the pointer.
    virtual bool modalSurfaceOpen() const = 0;
    // The pointer is over the active canvas in plain drawing mode.
    virtual bool canvasPointerState() const = 0;
    // A file action waits for a typed path in the command line.
    virtual bool typedPathPending() const = 0;
    // Forgets a text paste in progress (its text will not land).
    virtual void cancelTextPaste() = 0;
    // A text paste on its way lands nowhere (the paste itself goes on).
    virtual void dropPasteTarget() = 0;
    // Before the drawing in front changes: edits, gestures, a layer rename and typed prompts end.
    virtual void prepareDocumentTransition() = 0;
    // Lines shown in the report panel (tree mode: a block tree), scrolled to the top.
    virtual void showReport(std::vector<std::string> lines, bool treeMode) = 0;
    // Rereads the display settings and the screen, then relays out the window.
    virtual void refreshDerivedState() = 0;
    // Escape: the command, a text paste, a typed prompt, the selection and the layer picker end.
    virtual void fullCancel() = 0;
    // A reply's plot action: the print flow starts by asking for its boundary.
    virtual void startPrint() = 0;
    // Return while a layer is renamed in the command line commits the rename; false when none is open.
    virtual bool commitLayerRenameIfOpen() = 0;
    // The layer page's rows and their hit rectangles again, after the layer table or the drawing changed.
    virtual void rebuildLayerHits() = 0;
    // The page set-up of a PDF that a file action writes: plotOutput, the print setup with its placed
    // boundary (false with the reason when none is placed); else a fitted A4 sheet.
    virtual bool filePlotSettings(bool plotOutput, ov::PlotSettings& settings, std::string& error) = 0;
    // The print part's area table popup (AREACSV's reply).
    virtual void openAreaCsvPopup() = 0;
    // The plot-style editor's file actions, answered by the print part that owns its working table: a table
    // file loaded into the editor, and the table its SAVE CTB handed over written to a file.
    virtual void openPlotStyleIntoEditor(const std::filesystem::path& path) = 0;
    virtual void saveEditedPlotStyle(std::filesystem::path path) = 0;
    // The version store's workspace, answered by its part: the top dock's OrvaGit toggle, and "Create / Open"
    // carried on after the Save As it asked for wrote a native drawing.
    virtual void toggleVersionStore() = 0;
    virtual void continueVersionStoreInit() = 0;

    // A shell word that may only set the status line: typed, its line clears and the frame shows the status.
    WordHandler statusWord(WordHandler body);
    // A typed word's answer: the command line clears and the frame shows the status.
    void lineReport(std::string text);

    std::uint64_t activeTabId() const { return sessions.tabs.mruOrder.empty() ? 0 : sessions.tabs.mruOrder.front(); }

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
    std::filesystem::path activeDocumentPath;  // the file of the drawing in front

    // 16. The window layout: every region of the window, rebuilt from the size, the DPI and the settings.
    WindowLayout& layout() { return windowLayout; }
    const WindowLayout& layout() const { return windowLayout; }

    // 27. The status line (the command line's text is the commands' own).
    std::string statusText = "Ready";

    // The window's own words, registered by the parts that answer them.
    WordTable words;

private:
    WindowLayout windowLayout;
};

}  // namespace ov::app
