#pragma once
// The command line and its road: Return in the command line, the mutation wrapper around every runtime call
// that input triggers, what a reply does to the window, the GUI's shell words, the user keymap and its
// bindings, the LISP library, resource imports and the command index.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/user_keymap.h"
#include "app/flows/flows.h"
#include "core/commands/command_reply.h"
#include "lisp/appload_resources.h"
#include "lisp/lisp_conflicts.h"
#include "lisp/lisp_registry.h"
#include "lisp/lisp_worker_process.h"
#include "text/shx/font_discovery.h"

namespace ov::app {

// The coordinate context the worker evaluates the window's scripts under.
inline constexpr std::uint64_t kLispContextId = 1;

// The command line's own state: its editor, the keymap, the LISP library and the last resource scan.
struct CommandLineState {
    // The command line's text; its caret and edit history.
    std::string commandText;
    ov::ui_common::Utf8TextEdit commandEdit;
    // The command last picked from a list (the suggestions, the command browser), shown at the right of the
    // command line until a printable character is typed.
    std::string lastChosenCommand;
    bool commandLineClicked = false;
    bool commandIndexEnabled = true;
    ov::LispRegistry lispRegistry;
    std::filesystem::path lispLibraryRoot;
    std::filesystem::path lispStatePath;
    // Who owns a command word that scripts define too, and the collision the LISP panel shows.
    ov::lisp_conflicts::Policy lispConflicts;
    std::optional<ov::lisp_conflicts::Conflict> lispPendingConflict;
    // The worker program that evaluates the scripts; it holds every switched-on script while loaded is set.
    ov::LispWorkerProcess lispWorker;
    bool lispLibraryLoaded = false;
    // A run parked on a point request (session 0: none), and the first pick of a two-pick distance.
    std::uint64_t lispPendingSession = 0;
    std::optional<ov::LispHostCall> lispPendingCall;
    ov::Vec2 lispDistFirstPoint;
    bool lispDistFirstPointSet = false;
    // The run under way, across its parked point requests: the script command it began with (and its file),
    // the status of its first call that failed, the selection and command calls answered, and the revisions
    // its command calls recorded (journal sequences, oldest first).
    std::string lispRunName;
    std::string lispRunFailure;
    std::uint64_t lispRunCalls = 0;
    std::vector<std::uint64_t> lispRunRevisions;
    // The LISP panel: shown, first row shown, selected row, the collision provider on show, and the
    // rectangles of its last paint.
    bool lispPanelOpen = false;
    std::uint64_t lispPanelScroll = 0;
    std::uint64_t lispPanelSelected = 0;
    std::uint64_t lispProviderIndex = 0;
    Rect lispPanelRect, lispRescanRect, lispOpenFolderRect, lispLoadRect, lispRunRect, lispCloseRect;
    std::vector<Rect> lispRowRects;
    Rect lispKeepCadRect, lispUseLispRect, lispDisableRect, lispNextProviderRect;
    // The user keymap, read at its first use.
    ov::ui_common::UserKeymap userKeymap;
    bool userKeymapLoaded = false;
    // Set when the file was refused at that read: the first write moves it aside instead of overwriting it.
    bool userKeymapRefused = false;
    // 20. Resource import results: the last SHX font scan and the last ov::appload::Scan.
    ov::shx::ScanResult shxScan;
    ov::appload::Scan appLoadScan;
};

// A number as the shell words print it ("%f").
std::string printfF(double v);

// The command line and its road over the host, the parts below and its own state; the shell owns them all.
class Commands {
public:
    Commands(Host& host, Painter& painter, Canvas& canvas, Flows& flows, CommandLineState& commandLineState)
        : host(host),
          painter(painter),
          paintState(painter.paintState),
          canvas(canvas),
          canvasState(canvas.state()),
          flows(flows),
          flowsState(flows.state()),
          commandLineState(commandLineState) {
        host.words.onClearCommandLine([this] { clearCommandText(); });
        registerWords();
        registerSurfaces();
    }
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Canvas& canvas;
    const CanvasState& canvasState;
    Flows& flows;
    const FlowsState& flowsState;

    // The command line's state as the parts above read it; they change it through the methods below.
    const CommandLineState& state() const { return commandLineState; }

    // The command line as a typed field. setCommandText puts a text in it (a layer's name to rename, a
    // command to complete) with the caret at its end; resetCommandLine empties it with its edit history;
    // clearCommandText empties the text only (after a word ran, before a flow that asks for input);
    // enterLine submits a line as if typed; completeWord puts Tab's completion in place of the line.
    void setCommandText(std::string text);
    void resetCommandLine();
    void clearCommandText();
    void enterLine(std::string line);
    void completeWord(std::string completion);
    // Typing: text inserted at the caret (up to limit bytes in all), the last character or the one after
    // the caret taken away, printable bytes appended at the end (the layer rename's keys); typing forgets
    // the command last picked from a list.
    void typeText(const std::string& text, std::uint64_t limit);
    void forgetChosenCommand();
    void deleteForward();
    void backspace();  // BackSpace outside the text field keys: the last character goes
    void eraseTypedChar();
    void appendTypedText(const std::string& text);
    // The text, the caret and the edit history of the command line, for the keys and the clipboard that edit
    // whichever field has the keyboard.
    std::string& commandLineText() { return commandLineState.commandText; }
    ov::ui_common::Utf8TextEdit& commandLineEdit() { return commandLineState.commandEdit; }
    // MTEXT's content is typed on the command line: Return there starts a paragraph, Ctrl+Return ends it.
    bool commandLineTakesParagraphs() const;
    // The prompt the command line shows: the command's own, with the keys that end MTEXT's content.
    std::string commandLinePrompt() const;
    // A left press on the command line marks it clicked (Space and V then type); one on the canvas clears it.
    void markCommandLineClicked();
    void clearCommandLineClick();
    // F2 off a layer row: the command index's suggestions and Tab completion on or off; the new setting.
    bool toggleCommandIndex();

    // The command road: Return in the command line, the mutation wrapper around every runtime call that
    // input triggers, and what a reply does to the window.
    void submitInput();
    template <class Body>
    ov::CommandReply runCommandMutation(Body&& body);
    void apply(const ov::CommandReply& reply);
    void solarCommand(const std::string& line);
    // One undo: the last segment of a running LINE or POLYLINE (the command goes on), else the last journal
    // step of the drawing in front.
    void undo();

    // Whether Space types a blank into this command line rather than submitting it: no command runs and the
    // line begins with one of the window's own words that take their arguments on the same line, or with a
    // word that nothing knows.
    bool spaceTypesBlank(const std::string& line) const;
    // Whether an upper-cased first word names something Return can run: a command, one of the window's
    // own words, a sun-study word or a script's command.
    bool knownFirstWord(const std::string& word) const;
    // The shell's REALTIME word with its argument tokens (upper-cased).
    void realtimeCommand(const std::vector<std::string>& arguments);
    // Rebuilds the LISP library list from the library root and the approved imports, with the saved choices;
    // the first scan ever switches the built-in scripts on. Then the CAD names, the collision decisions and
    // the collisions anew; the worker stops until a script is next needed. False when the root or the scan
    // failed, with the reason on the status line.
    bool scanLispLibrary();
    // Starts the worker when it is not running and registers the active drawing's coordinate context.
    bool ensureLispWorker();
    // Sends one script's source to the worker, which defines its functions; true when all of it evaluated.
    bool loadLispSource(const ov::LispScriptInfo& script);
    // A fresh worker holding every switched-on script; a script that fails to load is switched off. Then the
    // collisions of what is on, and the switched-on state saved.
    bool rebuildLispLibrary();
    // The coordinate context of every script run: world coordinates in frame 0, the working plane in frame 1.
    ov::LispTransformContext lispContext() const;

    // The LISP words and the command words of switched-on scripts; true when the line was one and is done.
    bool handleLispCommand(const std::string& line);
    // Drives a run from a worker result until it completes, fails or waits for a canvas point.
    void runLispResult(ov::LispEvalResult result);
    // A canvas pick for the parked point request; the run goes on.
    void completeLispPoint(ov::Vec2 world);
    // True while a run waits for a canvas point.
    bool lispPointPending() const {
        return commandLineState.lispPendingSession != 0 && commandLineState.lispPendingCall.has_value();
    }
    // The LISP keys: Escape cancels a parked run, else the open panel takes Escape, Up and Down. False when the
    // key is none of these.
    bool lispKey(std::uint64_t sym);

    // The LISP panel over the window and its left clicks (window pixels).
    void drawLispPanel();
    void lispPanelClick(int x, int y);
    // The commands' surfaces of the window (lisp_panel.cpp): the LISP panel, and a script's point picked on
    // the canvas.
    void registerSurfaces();
    void ensureUserKeymap();
    // A bound F4, F7, F12 or Ctrl+Alt+digit submitted to the runtime; false when the press has no binding.
    bool runUserKeyBinding(std::uint64_t sym, unsigned state);

    // The command line's part of a cancel (its text clears) and of leaving the drawing (a click's focus too).
    void cancelStep();
    void transitionStep();

    // The action of a control or command identifier; a command is entered as typed when none is running.
    void invoke(const std::string& id);
    // One line submitted to the command runtime through the mutation wrapper, its reply applied.
    void runRuntimeLine(const std::string& line);
    void chooseCommandEntry(const std::string& command);

    // What the command road asks of the parts above it; the shell fills it in.
    struct Links {
        // Return while a layer is renamed in the command line commits the rename; false when none is open.
        std::function<bool()> commitLayerRenameIfOpen;
        // Lines shown in the report panel (tree mode: a block tree), scrolled to the top.
        std::function<void(std::vector<std::string> lines, bool treeMode)> showReport;
        // The layer page's rows and their hit rectangles again, after the drawing changed.
        std::function<void()> rebuildLayerHits;
        // A reply's plot action (the command line already cleared): the print flow asks for its boundary.
        std::function<void()> startPrint;
        // AREACSV's reply: the area table popup.
        std::function<void()> openAreaCsvPopup;
    } links;

private:
    CommandLineState& commandLineState;

    // The rows of the word table this part answers (command_words.cpp).
    void registerWords();
    void registerShellWords();
    // The status line set and shown.
    void shellReport(std::string text);
    // The keymap's rows (keymap_words.cpp): KEYLIST, KEYRESET, KEYBIND key command, KEYUNBIND key. Each is
    // false for a line that is not its word as it must stand (KEYLIST and KEYRESET alone, KEYBIND and
    // KEYUNBIND with a blank after them), which goes on to the runtime.
    bool keyListWord(const WordCall& call);
    bool keyResetWord(const WordCall& call);
    bool keyBindWord(const WordCall& call);
    bool keyUnbindWord(const WordCall& call);
    // Their shared steps: the keymap read and the command line cleared before, the status shown after; and
    // whether the keymap file may be written (a refused file set aside first).
    void beginKeymapWord();
    bool endKeymapWord(std::string status);
    bool mayWriteKeymap(const std::filesystem::path& file, std::string& error);
    // APPLOAD [SCAN [folder] | IMPORT]: previews the resources of other CAD installations, then imports the
    // kept scan into the user's resource folder.
    void appLoadCommand(const std::vector<std::string>& typed);
    // SHXSCAN ["folder"]: the verified SHX fonts of the folder (else of the CAD installations), kept for
    // SHXIMPORT, which copies them into the user's font cache.
    void shxScanCommand();
    void shxImportCommand();
    // Starts xdg-open on target, detached; false when no child could be started.
    bool openExternal(const std::string& target);
    // A revision cloud's reply (extra: its entity id): its region of the scene image into the drawing's
    // review archive. REVIEWARCHIVE's reply: the archive audited and its gallery opened.
    void captureRevisionCloud(const std::string& extra);
    // A reply's report text into the report panel, with the status line naming the report.
    void showReplyReport(const ov::CommandReply& reply);
    void openReviewArchive();
    // The scene image's pixels around a world box as RGB rows; false with the reason it cannot be taken.
    bool grabSceneRegion(const ov::Aabb2& box, unsigned& width, unsigned& height, std::vector<unsigned char>& rgb,
                         std::string& reason);
    // The command lines of a COMMAND host call, submitted to the runtime; false after the first that fails.
    bool runLispCommandLines(const std::vector<ov::LispValue>& arguments);
    // Evaluates "(C:word)" in the worker, first making sure it holds the library; the source of `resend` is
    // sent again before the call when given.
    void runLispEntry(const std::string& word, const ov::LispScriptInfo* resend);
    // Ends a run waiting for a point or distance in the worker, and forgets its call.
    void cancelPendingLispInput();
    // A failed call of the run on the status line, with the script's name; the first is kept for the run's end.
    void lispCallFailed(const std::string& what);
    // A run stopped by the answer budget: the command it left running ends, and what its command calls did
    // is taken back; the status line says so.
    void abandonLispRun();
    // The window after the drawing went back to an earlier state under a run.
    void lispDrawingRestored();
    void lispIndexCommand(const std::string& word, const std::vector<std::string>& words);
    void lispCollisionClick(int x, int y);
};

template <class Body>
ov::CommandReply Commands::runCommandMutation(Body&& body) {
    ov::CommandReply reply = body();
    // What the command did to the drawing, the store's kept changes tell the next frame.
    canvas.markDrawingEdited();
    const int action = static_cast<int>(reply.action);
    if (action != 0 && (action < 1 || action > 20)) {
        ov::CommandReply refused;
        refused.message = (reply.message.empty() ? std::string("Command action") : reply.message) +
                          " is unavailable on Linux in this build.";
        return refused;
    }
    if (!reply.ok || (action == 0 && !reply.changed)) return reply;
    // The pointer's snap is forgotten; the drawing's snap offers are brought up to date from what changed.
    host.interaction.drawingChanged();
    std::string label = reply.message.empty() ? host.runtime.lastStartedCommand : reply.message;
    // A command that goes on ends its message with the next prompt; the step is named without it, or an undo
    // shows that prompt again.
    const std::string& prompt = host.runtime.prompt;
    if (host.runtime.active && !prompt.empty() && label.size() > prompt.size() &&
        label.compare(label.size() - prompt.size(), prompt.size(), prompt) == 0) {
        label.erase(label.size() - prompt.size());
        while (!label.empty() && (label.back() == ' ' || label.back() == ';')) label.pop_back();
    }
    std::string error;
    if (!host.sessions.commitIfChanged(label, &error)) reply.message = "Revision journal error: " + error;
    return reply;
}

}  // namespace ov::app
