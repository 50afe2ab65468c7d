#pragma once
// The GUI program's one object: the whole state of the Orvaline window and every handler of it. main()
// builds one App on its stack and calls run(); tests build one against their own X server and drive the
// start-up, the loop turns and the handlers directly. Members are built in declaration order and destroyed
// in reverse; the destructor calls no X11 function (run() releases the X resources before it returns).
// Members of subsystems that later parts of the program complete are named in place where their types do
// not exist yet, so each lands in its slot.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/canvas/canvas.h"
#include "app/canvas/canvas_view.h"
#include "app/canvas/ruler_units.h"
#include "app/chrome/chrome.h"
#include "app/commands/commands.h"
#include "app/commands/user_keymap.h"
#include "app/flows/flows.h"
#include "app/input/input.h"
#include "app/kit/icons.h"
#include "app/kit/motion.h"
#include "app/kit/painter.h"
#include "app/kit/theme.h"
#include "app/kit/ui_settings.h"
#include "app/kit/utf8_text_edit.h"
#include "app/kit/window_layout.h"
#include "app/panels/panels.h"
#include "app/print/area_table_popup.h"
#include "app/print/ctb_editor.h"
#include "app/print/print.h"
#include "app/versions/versions.h"
#include "core/commands/command_reply.h"
#include "core/commands/command_runtime.h"
#include "core/compute/compute_scheduler.h"
#include "core/compute/local_grid.h"
#include "core/document/document.h"
#include "core/document/document_session_controller.h"
#include "core/document/viewport_selection.h"
#include "core/drawing/viewport_candidate_lease.h"
#include "core/interaction/interaction_context.h"
#include "core/interaction/ruler_guides.h"
#include "lisp/appload_resources.h"
#include "lisp/lisp_registry.h"

namespace ov {
struct TextRec;
}

class App : public ov::app::Host {
public:
    App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // The whole life of the window: start-up, the event loop until the quit flag is set, shutdown.
    // 0 after a normal end, 2 when no X display opens.
    int run(std::optional<std::filesystem::path> startupDrawing);

    // The pieces of run(), for tests and benchmarks that drive the loop themselves.
    int startUp(std::optional<std::filesystem::path> startupDrawing);
    void loopTurn();
    void shutDown();
    void dispatch(XEvent& event);
    // The update check and the notice feed: results taken only when their task has finished.
    void harvestFeeds();

    // Diagnostics (stderr only; switched on by ORVALINE_STARTUP_TRACE, ORVALINE_STARTUP_CAPTURE and
    // ORVALINE_STATUS_TRACE, the last one a line for each new status text a frame shows).
    void traceWindowState(const char* stage);
    void captureStartupFrame();
    void traceStatus();
    // With ORVALINE_STATUS_TRACE: how long a key or button press took until the frame it caused was on the
    // server ("[Orvaline frame] button 4 12.3 ms").
    void traceFrame(const XEvent& event, std::chrono::steady_clock::time_point taken);
    // With ORVALINE_STATUS_TRACE: the time from a view change to its exact scene on the server, when a scene
    // painted between events is shown ("[Orvaline frame] scene 180.2 ms").
    void traceScene();

    // Off-screen targets and window properties.
    void ensureBackBuffer();
    void destroyBackBuffer();
    std::vector<unsigned long> windowProperty(Window window, const char* name, Atom type) const;

    // One complete frame; reuseScene: only the chrome changed, so the cached scene may be copied back.
    void draw(bool reuseScene) override;
    void rebuildLayout() override;

    // The steps that touch every part: each part's own step, in a fixed order.
    void refreshDerivedState() override;
    void prepareDocumentTransition() override;
    void fullCancel() override;

    // The parts, bottom to top: each a state and its handler over this host and the parts below it.
    ov::app::PaintState paintState;
    ov::app::Painter painter{*this, paintState};
    ov::app::CanvasState canvasState;
    ov::app::Canvas canvas{*this, painter, canvasState};
    ov::app::FlowsState flowsState;
    ov::app::Flows flows{*this, painter, canvas, flowsState};
    ov::app::CommandLineState commandLineState;
    ov::app::Commands commands{*this, painter, canvas, flows, commandLineState};
    ov::app::CtbEditorState ctbEditorState;
    ov::app::CtbEditor ctbEditor{*this, painter, flows, ctbEditorState};
    ov::app::PrintState printState;
    ov::app::Print print{*this, painter, canvas, flows, commands, ctbEditor, printState};
    ov::app::AreaCsvState areaCsvState;
    ov::app::AreaCsvPopup areaCsvPopup{*this, painter, flows, areaCsvState};
    ov::app::PanelsState panelsState;
    ov::app::Panels panels{*this, painter, canvas, commands, panelsState};
    ov::app::ChromeState chromeState;
    ov::app::Chrome chrome{*this, painter, canvas, commands, panels, chromeState};
    // 17, 19. The drawing version store: the attached repository and binder, the sidebar, the compare view
    // and its loader.
    ov::app::VersionsState versionsState;
    ov::app::Versions versions{*this, painter, canvas, flows, print, versionsState};
    ov::app::InputState inputState;
    ov::app::Input input{*this, canvas, flows, commands, print, panels, chrome, versions, inputState};

    // 15. Compute.
    ov::compute::LocalGridSnapshot lastLocalGrid;

    // 20. Resource import results: with the commands.

    // 22. Tool buttons: with the layout rectangles.

    // 23. The sun-study notice (ov::solar::Notice), with the sun-study flyout.

    // 27. Command line, status line and the panels' state: with their parts.

    // 28. Busy flag; the background CAD import's state joins with the file flows.

    // 29. File dialogs (built-in browser, system file chooser, last chosen folder), with the file flows.

    // 32-35. User keymap, print setup, LISP library and worker, plot-style editor: with their subsystems.

    // The shell's frame clock: a frame animates (the loop paints the next one while no event waits), and when
    // the last frame was painted.
    bool animating = false;
    std::optional<std::chrono::steady_clock::time_point> lastFrameTime;

    // 36. Ruler guides (ov::RulerGuideSystem) join with snapping. The editors of the five text fields: the
    // command line, the inline text edit, the file browser's name field, the version-store input and the
    // print preset name. Then the view and drafting state the command road uses.
    ov::ui_common::Utf8TextEdit fileNameEdit;
    ov::ui_common::Utf8TextEdit versionStoreEdit;
    ov::ui_common::Utf8TextEdit presetNameEdit;

private:
    bool focusRequested = false;  // the window asked for the input focus once, when first mapped
    std::chrono::steady_clock::time_point twoSecondMark{};
    bool twoSecondTraced = false;
    bool captureWithScene = false;  // the start-up capture waits for the scene still painted between events
    std::optional<std::string> tracedStatus;
    std::string shownTitle;     // the window title last set
    bool httpsStarted = false;  // this App holds one count of the HTTPS library's process state

    // Waits for both feeds' running fetches (each bounded by its transfer limit), then gives back the HTTPS
    // library's state.
    void endFeeds();

    // The stacking of the window's surfaces, which the parts registered as they were built (stacking.cpp).
    void stackSurfaces();
    void allocateChromeColours();
    void createWindow();
    // The window title names the drawing in front; set again only when that name changed.
    void showWindowTitle();
    void openInputMethod();
    void pollFileChooser();
    void runAutosave();
    void dispatchEvent(XEvent& event);
    void dispatchKeyPress(XEvent& event);
    void dispatchKeyRelease(XEvent& event);
    void onMapNotify();
    void onConfigure(XEvent& event);
};
