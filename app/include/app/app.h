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
#include "app/commands/commands.h"
#include "app/commands/user_keymap.h"
#include "app/flows/flows.h"
#include "app/kit/icons.h"
#include "app/kit/motion.h"
#include "app/kit/painter.h"
#include "app/kit/theme.h"
#include "app/kit/ui_settings.h"
#include "app/kit/utf8_text_edit.h"
#include "app/kit/window_layout.h"
#include "app/panels/panels.h"
#include "app/print/print.h"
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

class App : public ov::app::Panels {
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

    // Diagnostics (stderr only; switched on by ORVALINE_STARTUP_TRACE and ORVALINE_STARTUP_CAPTURE).
    void traceWindowState(const char* stage);
    void captureStartupFrame();

    // Off-screen targets and window properties.
    void ensureBackBuffer();
    void destroyBackBuffer();
    std::vector<unsigned long> windowProperty(Window window, const char* name, Atom type) const;

    // One complete frame; reuseScene: only the chrome changed, so the cached scene may be copied back.
    void draw(bool reuseScene) override;
    void rebuildLayout() override;
    bool modalSurfaceOpen() const override;
    bool canvasPointerState() const override;
    bool typedPathPending() const override;
    void cancelTextPaste() override;
    void dropPasteTarget() override;
    void invoke(const std::string& id) override;

    void refreshDerivedState() override;
    void prepareDocumentTransition() override;

    // Keyboard and pointer input. The text field that takes typed text now follows from which edit, popup or
    // panel is open: there is no focus variable to keep in step.
    struct TextTarget {
        std::string* text = nullptr;
        ov::ui_common::Utf8TextEdit* editor = nullptr;
        std::string key;  // the field and its situation; a pending paste lands only while it is unchanged
        std::uint64_t limit = 1048576;
        bool multiLine = false;
    };
    TextTarget textTarget();
    // Xlib's event structs have no tags to declare them by, so the handlers take the event union.
    void onKey(XEvent& event);
    void onButtonPress(XEvent& event);
    void onButtonRelease(XEvent& event);
    void onMotion();  // at lastPointerX/Y, after merged motion events
    void chooseCommandEntry(const std::string& command);
    void undo();
    void redo();
    void copyCadSelection();
    void pasteCadSelection();
    void selectAllCad();

    // Canvas selection, the right panel, the print setup of the plot words and the document transition.
    // The selection window's release: a click picks (10 pixel tolerance), a drag selects by window or, drawn
    // leftwards, by crossing; merged in the combine mode taken at the press.
    void finishSelectionWindow();
    // Keyboard: the sun-study flyout's field and the layer rename's keys.
    // The sun-study flyout field being typed (negative: none) and its text; while one is typed it takes every
    // key that reaches the panels, and Return applies it through the sun-study commands.
    int sunStudyField = -1;
    std::string sunStudyFieldText;
    void sunFieldKeys(std::uint64_t sym, const std::string& text, unsigned state);
    void layerRenameKeys(std::uint64_t sym, const std::string& text, unsigned state);

    // The X clipboard (plain text of the text fields) and drawings dropped through XDND.
    bool clipboardEvent(XEvent& event);
    void copyFieldText(bool cut);
    void requestTextPaste();
    void acceptTextPaste();
    void replyDrawingDrop(Atom type, Window source, bool accepted);
    void onDropMessage(XEvent& event);

    // 2. Atoms.
    Atom wmDeleteWindow = 0;
    Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0, xdndDrop = 0;
    Atom xdndFinished = 0, xdndSelection = 0, xdndTypeList = 0, xdndActionCopy = 0, uriListAtom = 0;
    Atom dropProperty = 0;  // "_ORVALINE_XDND_URI_LIST"

    // 3. Drag and drop in progress.
    Window dragSource = 0;
    int dragVersion = 0;
    bool dragOffersUriList = false;

    // 3b. The X clipboard: atoms interned at the first copy or paste key, the text offered while this window
    // owns "CLIPBOARD", outgoing incremental transfers by requestor (8 at most), and the paste in progress.
    bool clipboardReady = false;
    void ensureClipboardAtoms();
    Atom clipboardAtom = 0, utf8StringAtom = 0, targetsAtom = 0, pasteProperty = 0, incrAtom = 0;
    std::string clipboardText;
    struct ClipboardTransfer {
        Window requestor = 0;
        Atom property = 0;
        Atom type = 0;
        std::string data;
        std::uint64_t offset = 0;
    };
    std::map<Window, ClipboardTransfer> clipboardTransfers;
    std::string pasteTargetKey;
    std::string pasteBuffer;
    bool pasteActive = false;
    bool pasteIncremental = false;
    bool pasteTriedString = false;

    // 4. Input method.
    XIM inputMethod = nullptr;
    XIC inputContext = nullptr;

    // 15. Compute.
    ov::compute::LocalGridSnapshot lastLocalGrid;

    // 17. Drawing version store, first part: repository and binder (ov::orvagit), with the version store.

    // 18. Key state.
    bool detectableAutoRepeat = false;
    std::array<bool, 256> keyDown{};

    // 19. Version-store compare view and its loader (ov::orvagit::AsyncCompareLoader).
    // 20. Resource import results: with the commands.

    // 22. Tool buttons: tool-card flyout buttons, top-dock flyout buttons, the seven quick actions.
    std::vector<ButtonRect> cardFlyoutButtons;
    std::vector<ButtonRect> topFlyoutButtons;
    std::array<ButtonRect, 7> quickActionButtons{};

    // 23. The sun-study notice (ov::solar::Notice), with the sun-study flyout.

    // 27. Command line, status line and the panels' state: with their parts.

    // 28. Busy flag; the background CAD import's state joins with the file flows.

    // 29. File dialogs (built-in browser, system file chooser, last chosen folder), with the file flows.

    // 32-35. User keymap, print setup, LISP library and worker, plot-style editor: with their subsystems.

    // 36. Ruler guides (ov::RulerGuideSystem) join with snapping. The editors of the five text fields: the
    // command line, the inline text edit, the file browser's name field, the version-store input and the
    // print preset name. Then the view and drafting state the command road uses.
    ov::ui_common::Utf8TextEdit fileNameEdit;
    ov::ui_common::Utf8TextEdit versionStoreEdit;
    ov::ui_common::Utf8TextEdit presetNameEdit;

private:
    std::chrono::steady_clock::time_point twoSecondMark{};
    bool twoSecondTraced = false;

    void allocateChromeColours();
    void createWindow();
    void openInputMethod();
    void pollFileChooser();
    void runAutosave();
    void dispatchKeyPress(XEvent& event);
    void dispatchKeyRelease(XEvent& event);
    void onMapNotify();
    void onConfigure(XEvent& event);
    void textFieldKeys(std::uint64_t sym, const std::string& text, unsigned state, bool& consumed);
    void shortcutKeys(std::uint64_t sym, const std::string& text, unsigned state);
    void canvasLeftPress(XEvent& event);
    void fullCancel();
    void enterSelectMode();  // $SELECT and V: the command ends and nothing stays selected
};
