#pragma once
// The command line and its road: Return in the command line, the mutation wrapper around every runtime call
// that input triggers, what a reply does to the window, the GUI's shell words, the user keymap and its
// bindings, the LISP library, resource imports and the command index.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/user_keymap.h"
#include "app/flows/flows.h"
#include "core/commands/command_reply.h"
#include "lisp/appload_resources.h"
#include "lisp/lisp_registry.h"

namespace ov::app {

// The command line's own state: its editor, the keymap, the LISP library and the last resource scan.
struct CommandLineState {
    ov::ui_common::Utf8TextEdit commandEdit;
    // The command last picked from a list (the suggestions, the command browser), shown at the right of the
    // command line until a printable character is typed.
    std::string lastChosenCommand;
    bool commandLineClicked = false;
    bool commandIndexEnabled = true;
    ov::LispRegistry lispRegistry;
    std::filesystem::path lispLibraryRoot;
    std::filesystem::path lispStatePath;
    // The user keymap, read at its first use.
    ov::ui_common::UserKeymap userKeymap;
    bool userKeymapLoaded = false;
    // Set when the file was refused at that read: the first write moves it aside instead of overwriting it.
    bool userKeymapRefused = false;
    // 20. Resource import results: the last SHX font scan and the last ov::appload::Scan.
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
          canvasState(canvas.canvasState),
          flows(flows),
          flowsState(flows.flowsState),
          commandLineState(commandLineState) {}
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    Host& host;
    Painter& painter;
    PaintState& paintState;
    Canvas& canvas;
    CanvasState& canvasState;
    Flows& flows;
    FlowsState& flowsState;
    CommandLineState& commandLineState;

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

    // The GUI shell words that change the window's own state; true when the line's first word is one.
    bool handleParityShellCommand(const std::string& line);
    // The shell's REALTIME word with its argument tokens (upper-cased).
    void realtimeCommand(const std::vector<std::string>& arguments);
    // Rebuilds the LISP library list from the library root and the approved imports, with the saved choices;
    // the first scan ever switches the built-in scripts on.
    void scanLispLibrary();
    void ensureUserKeymap();
    // KEYLIST, KEYRESET, KEYBIND key command, KEYUNBIND key; true when the upper-cased line was one of them.
    bool keymapCommand(const std::string& upper);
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

private:
    bool submitGuiWord(const std::string& upper);
    bool submitUnavailableWord(const std::string& upper);
    void notAvailable(const std::string& word);
    // APPLOAD [SCAN [folder] | IMPORT]: previews the resources of other CAD installations, then imports the
    // kept scan into the user's resource folder.
    void appLoadCommand(const std::vector<std::string>& typed);
    // Starts xdg-open on target, detached; false when no child could be started.
    bool openExternal(const std::string& target);
    // A revision cloud's reply (extra: its entity id): its region of the scene image into the drawing's
    // review archive. REVIEWARCHIVE's reply: the archive audited and its gallery opened.
    void captureRevisionCloud(const std::string& extra);
    void openReviewArchive();
    // The scene image's pixels around a world box as RGB rows; false with the reason it cannot be taken.
    bool grabSceneRegion(const ov::Aabb2& box, unsigned& width, unsigned& height, std::vector<unsigned char>& rgb,
                         std::string& reason);
};

template <class Body>
ov::CommandReply Commands::runCommandMutation(Body&& body) {
    ov::CommandReply reply = body();
    const int action = static_cast<int>(reply.action);
    if (action != 0 && (action < 1 || action > 20)) {
        ov::CommandReply refused;
        refused.message = (reply.message.empty() ? std::string("Command action") : reply.message) +
                          " is unavailable on Linux in this build.";
        return refused;
    }
    if (!reply.ok || (action == 0 && !reply.changed)) return reply;
    canvas.invalidateSnapState();
    const std::string label = reply.message.empty() ? host.runtime.lastStartedCommand : reply.message;
    std::string error;
    if (!host.sessions.commitIfChanged(label, &error)) reply.message = "Revision journal error: " + error;
    return reply;
}

}  // namespace ov::app
