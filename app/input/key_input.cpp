// Keyboard input: one key press decoded and walked down the window's surfaces (the prompts, the drags in
// progress, the popups, panels and typed fields); what none takes goes to the shortcuts of the window.

#include <algorithm>
#include <cmath>

#include "app/commands/command_index.h"
#include "app/input/input.h"
#include "app/kit/input_rules.h"
#include "core/geometry/ascii_text.h"

// X11 last: its macros must not reach the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using ov::app::Input;

namespace input = ov::linux_ui::input;

namespace {

constexpr std::size_t kTextLimit = 1048576;

bool hasControlByte(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

void Input::onKey(XEvent& event) {
    XKeyEvent& key = event.xkey;
    // Decoding: the input method's text and key symbol; an overflowing lookup grows the buffer once.
    KeySym sym = NoSymbol;
    std::string text;
    {
        std::vector<char> buffer(256);
        int n = 0;
        if (inputState.inputContext) {
            Status status = 0;
            n = Xutf8LookupString(inputState.inputContext, &key, buffer.data(), 255, &sym, &status);
            if (status == XBufferOverflow) {
                n = n >= 1 && static_cast<std::size_t>(n) <= kTextLimit ? n : 0;
                if (n > 0) {
                    buffer.assign(n <= 510 ? 512 : static_cast<std::size_t>(n) + 1, 0);
                    n = Xutf8LookupString(inputState.inputContext, &key, buffer.data(), n, &sym, &status);
                    if (status == XBufferOverflow) n = 0;
                }
            }
            if (status == XLookupChars) sym = NoSymbol;
            if (status == XLookupNone) n = 0;
        } else {
            n = XLookupString(&key, buffer.data(), 255, &sym, nullptr);
        }
        if (n > 0) text.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    if (sym == NoSymbol && text.empty()) sym = XLookupKeysym(&key, 0);
    if (sym == NoSymbol) sym = XLookupKeysym(&key, 0);
    if (!input::isFunctionKey(sym) && host.display) {
        // A function key reached on another shift level or group (an Fn lock) still counts as itself.
        for (int group = 0; group < 4 && !input::isFunctionKey(sym); ++group)
            for (int level = 0; level < 4; ++level) {
                const KeySym k = XkbKeycodeToKeysym(host.display, static_cast<KeyCode>(key.keycode), group, level);
                if (input::isFunctionKey(k)) {
                    sym = k;
                    break;
                }
            }
    }
    routeKey(KeyEvent{sym, std::move(text), key.state});
}

void Input::routeKey(const KeyEvent& decoded) {
    // The window's surfaces, top first: the prompts, the drags in progress, the popups, panels and typed fields
    // that own the keyboard while they are up, and the command line.
    if (host.surfaces.key(decoded)) return;

    // What no surface took: a script waiting for host input takes Escape, Ctrl+P starts the print flow, and
    // the rest are the window's shortcuts and the command line's typing.
    if (commands.lispKey(decoded.sym)) return;
    const input::Modifiers mods = input::modifiersOf(decoded.state);
    if (mods.control && !mods.shift && input::letterOf(decoded.sym) == 'P') return print.startPrintBoundary();
    shortcutKeys(decoded.sym, decoded.text, decoded.state);
}

bool Input::gestureKey(const KeyEvent& k) {
    const input::Modifiers mods = input::modifiersOf(k.state);
    const std::uint64_t letter = input::letterOf(k.sym);
    // Escape ends a drag of the shortcut sheet's grip where it is.
    if (panelsState.sheetDragging) {
        if (k.sym == XK_Escape) chrome.endSheetDrag(true);
        return true;
    }
    if (!canvasState.rightPanActive && !canvasState.middlePanActive && !canvasState.windowSelecting &&
        !canvasState.gumballDragging && !canvasState.rulerGuides.dragging)
        return false;
    if (k.sym == XK_Escape) {
        canvas.cancelPointerGestures();
        host.draw(false);
        return true;
    }
    // The tab and file shortcuts and undo end the gestures and go on.
    const bool ctrlEscape =
        mods.control && (letter == 'N' || letter == 'O' || letter == 'S' || letter == 'W' || letter == 'Y' ||
                         letter == 'Z' || k.sym == XK_Tab || k.sym == XK_ISO_Left_Tab);
    if (!ctrlEscape) return true;
    canvas.cancelPointerGestures();
    host.sceneCacheValid = false;
    host.draw(false);
    return false;
}

bool Input::textFieldKey(const TextField& target, const KeyEvent& k) {
    bool consumed = false;
    textFieldKeys(target, k.sym, k.text, k.state, consumed);
    return consumed;
}

void Input::textFieldKeys(const TextField& target, std::uint64_t sym, const std::string& text, unsigned state,
                          bool& consumed) {
    if (!target.text || !target.editor) return;
    const input::Modifiers mods = input::modifiersOf(state);
    const std::uint64_t letter = input::letterOf(sym);
    ov::ui_common::Utf8TextEdit& edit = *target.editor;
    std::string& field = *target.text;
    edit.sync(field);
    const bool commandLineTarget = target.text == &commandLineState.commandText;
    const bool idle = commandLineTarget && !commandLineState.commandLineClicked && panelsState.layerRenameId == 0 &&
                      commandLineState.commandText.empty() && host.runtime.inputRole() != 2 &&
                      flowsState.pendingFileAction == 0 && edit.undoStack.empty() && edit.redoStack.empty();
    auto done = [&] {
        consumed = true;
        if (commandLineTarget) panels.browserSearchChanged();
        host.draw(host.sceneCacheValid);
    };
    if (!mods.alt) {
        if (input::moveCaret(field, edit, sym, mods.shift, mods.control)) return done();
        if (!idle && (sym == XK_BackSpace || sym == XK_Delete)) {
            edit.erase(field, sym == XK_Delete);
            return done();
        }
        if (mods.control && !idle && letter == 'A') {
            edit.anchor = 0;
            edit.caret = field.size();
            return done();
        }
        if (mods.control && !idle && (letter == 'C' || letter == 'X')) {
            consumed = true;
            return copyFieldText(letter == 'X');
        }
        if (mods.control && letter == 'V' && !(idle && host.runtime.activeCommand.empty())) {
            consumed = true;
            return requestTextPaste();
        }
        if (mods.control && (letter == 'Z' || letter == 'Y')) {
            const bool textUndo = host.runtime.inputRole() == 2 || flowsState.pendingFileAction != 0 ||
                                  panelsState.layerRenameId != 0 || !commandLineTarget ||
                                  !commandLineState.commandText.empty() || !edit.undoStack.empty() ||
                                  !edit.redoStack.empty();
            if (textUndo) {
                edit.undo(field, letter == 'Y' || mods.shift);
                return done();
            }
        }
    }
    if (target.multiLine && input::isEnter(sym) && !mods.control) {
        edit.insert(field, commandLineTarget ? "\\P" : "\n", target.limit);
        return done();
    }
    if (sym == XK_space && commandLineTarget && flowsState.pendingFileAction == 0 && panelsState.layerRenameId == 0 &&
        host.runtime.inputRole() != 2)
        return;
    if (mods.control || mods.alt || text.empty() || idle) return;
    if (input::isEnter(sym) || sym == XK_Escape || sym == XK_Tab) return;
    if (hasControlByte(text)) return;
    edit.insert(field, text, target.limit);
    if (commandLineTarget) commands.forgetChosenCommand();
    return done();
}

void Input::cancelStep() {
    inputState.pasteActive = inputState.pasteIncremental = inputState.pasteTriedString = false;
    inputState.pasteBuffer.clear();
    inputState.pasteTargetKey.clear();
}

void Input::transitionStep() { inputState.pasteTargetKey.clear(); }

void Input::shortcutKeys(std::uint64_t sym, const std::string& text, unsigned state) {
    const input::Modifiers mods = input::modifiersOf(state);
    const std::uint64_t letter = input::letterOf(sym);
    const bool active = !host.runtime.activeCommand.empty();
    const bool idleLine = commandLineState.commandText.empty() && !active && flowsState.pendingFileAction == 0;
    auto show = [this](std::string message, bool reuse = true) {
        host.statusText = std::move(message);
        host.draw(reuse && host.sceneCacheValid);
    };

    // 1-2. The user keymap, read at the first press that gets here; a bound slot key runs its command.
    commands.ensureUserKeymap();
    if (commands.runUserKeyBinding(sym, state)) return;
    // 3. The CAD clipboard and select all.
    if (mods.control && !mods.alt && (letter == 'A' || letter == 'C' || letter == 'V')) {
        if (canvasState.versionStoreMode) return show("Close the current panel before editing CAD objects");
        if (active || !commandLineState.commandText.empty() || flowsState.pendingFileAction != 0)
            return show("Finish or cancel command input before CAD clipboard shortcuts");
        if (letter == 'C') return canvas.copyCadSelection();
        if (letter == 'V') return canvas.pasteCadSelection();
        return canvas.selectAllCad();
    }
    // 4. Document undo and redo, on an empty command line.
    if (mods.control && (letter == 'Z' || letter == 'Y')) {
        if (!commandLineState.commandText.empty() || host.runtime.inputRole() == 2) return;
        if (letter == 'Z' && !mods.shift) return commands.undo();
        return canvas.redo();
    }
    // 5.
    if (mods.control && !mods.alt && idleLine && !canvasState.versionStoreMode && (letter == 'B' || letter == 'F'))
        return commands.invoke(letter == 'B' ? "BLOCK" : "FIND");
    // 6. Alt+1..6 flips one object-snap mode.
    if (mods.alt && !mods.control && !mods.shift && sym >= '1' && sym <= '6' && !canvasState.versionStoreMode &&
        idleLine) {
        const int digit = static_cast<int>(sym - '0');
        const std::uint32_t mask = host.document.objectSnapMask ^ (1u << (digit - 1));
        host.interaction.setObjectSnapMask(mask);
        canvas.invalidateSnapState();
        host.interaction.hasLast = false;
        std::string error;
        std::string message = input::osnapKeyStatus(digit, (host.document.objectSnapMask >> (digit - 1)) & 1u);
        if (!host.sessions.commitIfChanged("OSNAP mask", &error)) message = "Revision journal error: " + error;
        return show(std::move(message));
    }
    // 7. Delete: the text forwards, else the selection.
    if (sym == XK_Delete) {
        if (host.runtime.inputRole() == 2 || !commandLineState.commandText.empty()) {
            commands.deleteForward();
            return show(host.statusText);
        }
        if (active) return show("DELETE: select object(s) first");
        if (!host.document.selectedEntities.empty() || !host.document.selectedBlockInstances.empty()) {
            const ov::CommandReply reply =
                commands.runCommandMutation([this] { return host.runtime.submit("DELETE"); });
            return commands.apply(reply);
        }
        if (host.document.selectedImported.empty()) return show("DELETE: select object(s) first");
        return show("Convert the selected DWG objects before deleting");
    }
    // 8.
    if (sym == XK_BackSpace) {
        commands.backspace();
        return show(host.statusText);
    }
    // 9. Escape: a compare load in progress stops, else a full cancel.
    if (sym == XK_Escape && versions.compareBusy()) {
        versions.cancelCompare();
        return show("OrvaGit MVIEW cancelled", false);
    }
    if (sym == XK_Escape) return host.fullCancel();
    // 10.
    if (input::isEnter(sym)) return commands.submitInput();
    // 11. Tab completes the first word through the command index; Shift+Tab and Alt+Tab do nothing here.
    if ((sym == XK_Tab || sym == XK_ISO_Left_Tab) && !mods.control) {
        if (sym != XK_Tab || mods.shift || mods.alt) return;
        if (!commandLineState.commandIndexEnabled || active || flowsState.pendingFileAction != 0) return;
        const std::string completion = ov::ui_common::commandTabCompletion(commandLineState.commandText);
        if (completion.empty()) return;
        commands.completeWord(completion);
        return show("Command index -> " + completion);
    }
    // 12. Alt shortcuts.
    if (mods.alt && !mods.control) {
        if (letter == 'R') return commands.invoke("REVCLOUD");
        if (sym == '+' || sym == '=' || sym == XK_KP_Add || sym == '-' || sym == XK_KP_Subtract) {
            const std::string line = (sym == '-' || sym == XK_KP_Subtract) ? "LAYERDELETE" : "LAYERADD";
            const ov::CommandReply reply =
                commands.runCommandMutation([this, &line] { return host.runtime.submit(line); });
            return commands.apply(reply);
        }
    }
    // 13. Function keys.
    if (const int f = input::functionNumber(sym)) {
        switch (f) {
            case 2:
                if (panels.startLayerRename()) return;
                return show(commands.toggleCommandIndex() ? "Command index ON" : "Command index OFF");
            case 1: return canvas.toggleDraft(0);
            case 3: return canvas.toggleDraft(5);
            case 5: return host.refreshDerivedState();
            case 6:
            case 7: return canvas.toggleDraft(3);
            case 8: return canvas.toggleDraft(4);
            case 9: return canvas.toggleDraft(2);
            case 10: return canvas.toggleDraft(6);
            case 11: return panels.toggleShortcutHelp();
            default: return;
        }
    }
    // 14. Ctrl letters and tabs.
    if (mods.control && !mods.alt) {
        using ov::linux_ui::PendingFileAction;
        if (letter == 'N') return flows.newDocumentTab();
        if (letter == 'O') return flows.requestFileAction(PendingFileAction::Open);
        if (letter == 'S') return mods.shift ? flows.requestFileAction(PendingFileAction::SaveAs) : flows.save();
        if (letter == 'W') return flows.closeTabFromStrip(host.activeTabId());
        // Shift+Tab arrives as ISO_Left_Tab on most keyboards, as Tab with Shift on others.
        if (sym == XK_Tab || sym == XK_ISO_Left_Tab)
            return flows.cycleTab(sym == XK_ISO_Left_Tab || mods.shift ? -1 : +1);
        if (letter == 'R') {
            panels.toggleRecentPanel();
            return host.draw(true);
        }
        if (letter == 'T') return commands.invoke("TEXT");
    }
    // 15. Space: a blank in free text and after a word of the window's own that takes arguments, else submit,
    // else the space shortcut.
    if (sym == XK_space) {
        if (host.runtime.inputRole() == 2 || commands.spaceTypesBlank(commandLineState.commandText)) {
            commands.typeText(" ", kTextLimit);
            return show(host.statusText);
        }
        if (!commandLineState.commandText.empty()) return commands.submitInput();
        if (flowsState.pendingFileAction != 0) return;
        const ov::CommandReply reply = commands.runCommandMutation([this] { return host.runtime.spaceShortcut(); });
        return commands.apply(reply);
    }
    // 16. V on an idle command line: select mode.
    if (letter == 'V' && !mods.control && !mods.alt && idleLine && host.runtime.inputRole() != 2)
        return canvas.enterSelectMode();
    // 17. Plain text goes into the command line.
    if (!mods.control && !mods.alt && !text.empty()) {
        if (!hasControlByte(text)) {
            commands.typeText(text, kTextLimit);
            panels.browserSearchChanged();
        }
        host.draw(host.sceneCacheValid);
    }
}
