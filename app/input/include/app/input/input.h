#pragma once
// Keyboard and pointer input: the key stages, the text fields' keys, the pointer's presses, motion and
// releases over the window, the X clipboard of the text fields and drawings dropped through XDND.

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "app/chrome/chrome.h"
#include "app/input/canvas_surface.h"
#include "app/kit/surface_stack.h"
#include "app/print/print.h"
#include "app/versions/versions.h"

namespace ov::app {

struct InputState {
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

    // 18. Key state.
    bool detectableAutoRepeat = false;
    std::array<bool, 256> keyDown{};
};

// Keyboard and pointer input over the host, the parts below and its own state; the shell owns them all.
class Input {
public:
    Input(Host& host, Canvas& canvas, Flows& flows, Commands& commands, Print& print, Panels& panels, Chrome& chrome,
          Versions& versions, InputState& inputState)
        : host(host),
          canvas(canvas),
          canvasState(canvas.state()),
          flows(flows),
          flowsState(flows.state()),
          commands(commands),
          commandLineState(commands.state()),
          print(print),
          printState(print.state()),
          panels(panels),
          panelsState(panels.state()),
          chrome(chrome),
          versions(versions),
          inputState(inputState),
          canvasSurface(host, canvas, flows, commands) {
        registerSurfaces();
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    Host& host;
    Canvas& canvas;
    const CanvasState& canvasState;
    Flows& flows;
    const FlowsState& flowsState;
    Commands& commands;
    const CommandLineState& commandLineState;
    Print& print;
    const PrintState& printState;
    Panels& panels;
    const PanelsState& panelsState;
    Chrome& chrome;
    Versions& versions;
    InputState& inputState;
    CanvasSurface canvasSurface;

    // Keyboard and pointer input. The text field that takes typed text follows from which edit, popup or
    // panel is open: a question asked of the window's surfaces, with no focus variable to keep in step.
    TextField textTarget() const { return host.surfaces.focus(); }
    // Xlib's event structs have no tags to declare them by, so the handlers take the event union.
    void onKey(XEvent& event);
    // A decoded key down the key road: the surfaces top first, then the window's shortcuts and typing.
    void routeKey(const KeyEvent& decoded);
    void onButtonPress(XEvent& event);
    void onButtonRelease(XEvent& event);
    void onMotion(unsigned state = 0);  // at lastPointerX/Y with the modifier mask, after merged motion events

    // The X clipboard (plain text of the text fields) and drawings dropped through XDND.
    bool clipboardEvent(XEvent& event);
    void copyFieldText(bool cut);
    void requestTextPaste();
    void acceptTextPaste();
    void replyDrawingDrop(Atom type, Window source, bool accepted);
    void onDropMessage(XEvent& event);

    void ensureClipboardAtoms();
    void cancelTextPaste();
    void dropPasteTarget();

    // The input's part of a cancel (a text paste is forgotten) and of leaving the drawing (a paste on its way
    // lands nowhere).
    void cancelStep();
    void transitionStep();

private:
    // The text field keys of a field: typed text, the caret, erasing, selecting, the clipboard and text undo;
    // whether the field took the key.
    bool textFieldKey(const TextField& target, const KeyEvent& key);
    void textFieldKeys(const TextField& target, std::uint64_t sym, const std::string& text, unsigned state,
                       bool& consumed);
    bool gestureKey(const KeyEvent& key);  // a drag in progress holds the keys back
    void shortcutKeys(std::uint64_t sym, const std::string& text, unsigned state);
    // The input's surfaces of the window (surfaces.cpp): the right-button pan's hold, the keys held back by
    // drags, and the canvas at the bottom; and the text field keys that the surfaces' fields take.
    void registerSurfaces();

    bool dialHover = false;  // the motion being handled changed the sun-study dial under the pointer
};

}  // namespace ov::app
