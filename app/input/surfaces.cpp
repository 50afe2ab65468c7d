// The window's surfaces, top first. The order is the stacking of the window: prompts, then the popups that
// own the pointer, the docks, tabs and panels, the flyouts over the canvas, and the canvas at the bottom.
// Drags in progress sit on top while they run; for the keys they come just below the prompts, whose answer
// may not wait for a drag to end. Keys walk the same list; the focused text field sits just below the file
// browser, and the fields being typed sit above the overlay panels, which leave them their keys.

#include "app/input/input.h"
#include "app/kit/input_rules.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using ov::app::Input;

namespace input = ov::linux_ui::input;
using Clock = std::chrono::steady_clock;

namespace {

bool left(const ov::app::PointerEvent& e) { return e.button == Button1; }
bool taken(const ov::app::PointerEvent&) { return true; }
bool plain(const ov::app::KeyEvent& k) {
    const input::Modifiers mods = input::modifiersOf(k.state);
    return !mods.control && !mods.alt;
}

}  // namespace

void Input::registerSurfaces() {
    // A right-button pan holds the buttons until its release.
    surfaces.add({.open = [this] { return canvasState.rightPanActive; }, .press = taken, .wheel = taken});
    // A dial drag of the sun-study flyout follows the pointer at most every 55 ms.
    surfaces.add({.open = [this] { return panelsState.sunStudy.dragMode != 0; },
                  .motion =
                      [this](int x, int y, unsigned state) {
                          const auto now = Clock::now();
                          if (!panels.sunFlyout.dragUpdateDue(now)) return true;
                          panels.sunFlyout.solarPointer(x, y, state);
                          return true;
                      }});
    // The dial under the pointer lights up; a change repaints once the motion comes to hover.
    surfaces.add({.motion = [this](int x, int y, unsigned) {
        dialHover = panels.sunFlyout.hoverDial(x, y);
        return false;
    }});
    // The overwrite prompt, painted over everything, answers a left press on Replace or Cancel and ignores every
    // other press.
    surfaces.add({.open = [this] { return flowsState.overwritePromptShown; },
                  .modal = true,
                  .press =
                      [this](const PointerEvent& e) {
                          if (left(e)) chrome.overwritePromptPress(e.x, e.y);
                          return true;
                      },
                  // Y replaces only once the question has been painted: a file is never replaced unseen.
                  .key =
                      [this](const KeyEvent& k) {
                          const std::uint64_t letter = input::letterOf(k.sym);
                          if (k.sym == XK_Escape || (plain(k) && letter == 'N'))
                              flows.resolveOverwrite(false);
                          else if (plain(k) && letter == 'Y' && flowsState.overwritePromptDrawn)
                              flows.resolveOverwrite(true);
                          return true;
                      }});
    // The quit prompt takes the left button on its three buttons and ignores every other press.
    surfaces.add({.open = [this] { return flowsState.quitPromptOpen; },
                  .modal = true,
                  .press =
                      [this](const PointerEvent& e) {
                          if (!left(e)) return true;
                          const int answers[3] = {1, 2, 0};
                          for (std::size_t i = 0; i < 3; ++i)
                              if (rectContains(flowsState.quitPromptButtons[i], e.x, e.y)) {
                                  flows.respondQuit(answers[i]);
                                  break;
                              }
                          return true;
                      },
                  .key =
                      [this](const KeyEvent& k) {
                          const std::uint64_t letter = input::letterOf(k.sym);
                          if (k.sym == XK_Escape)
                              flows.respondQuit(0);
                          else if (letter == 'S')
                              flows.respondQuit(1);
                          else if (letter == 'D')
                              flows.respondQuit(2);
                          return true;
                      }});
    // A pan, a selection window, a gumball, guide or shortcut-sheet drag in progress holds the keys back.
    surfaces.add({.key = [this](const KeyEvent& k) { return gestureKey(k); }});
    // The print popup takes every press and acts on a left one; it owns the keyboard. Placing the print box
    // takes Escape, Shift+P and Ctrl+Shift+P.
    const auto printKey = [this](const KeyEvent& k) {
        const input::Modifiers mods = input::modifiersOf(k.state);
        return print.keyPress(k.sym, k.text, mods.control, mods.shift, mods.alt);
    };
    surfaces.add({.open = [this] { return printState.printPopupOpen; },
                  .modal = true,
                  .press =
                      [this](const PointerEvent& e) {
                          if (left(e)) print.handlePrintPopupMouse(e.x, e.y);
                          return true;
                      },
                  .key = printKey});
    // While the print box is being placed, a left press is its anchor (outside the canvas it is refused); the
    // sun-study flyout lies over the canvas: its presses are its own, not an anchor.
    surfaces.add({.open = [this] { return printState.printAnchorPicking; },
                  .press =
                      [this](const PointerEvent& e) {
                          if (!left(e) || rectContains(panelsState.sunStudy.flyout, e.x, e.y)) return false;
                          print.anchorPress(e.x, e.y);
                          return true;
                      },
                  .motion =
                      [this](int x, int y, unsigned) {
                          if (!rectContains(panelsState.sunStudy.flyout, x, y)) print.anchorMotion(x, y);
                          return false;
                      },
                  .key = printKey});
    // A left press anywhere commits an open inline text edit and does nothing else; the edit takes every key.
    surfaces.add(
        {.open = [this] { return canvasState.inlineEditEntity != 0; },
         .press =
             [this](const PointerEvent& e) {
                 if (!left(e)) return false;
                 canvas.closeInlineTextEdit(true);
                 return true;
             },
         .key =
             [this](const KeyEvent& k) { return textFieldKey(k) || canvas.inlineEditKeys(k.sym, k.text, k.state); }});
    // The CAD import's clear-queue button, and its notice unless a popup holds the pointer.
    surfaces.add({.press = [this](const PointerEvent& e) {
        return left(e) && flows.cadImportPress(e.x, e.y,
                                               !panelsState.displayPanelOpen && !panelsState.recentPanelOpen &&
                                                   !panelsState.noticePopupOpen && !flowsState.fileBrowser.active);
    }});
    // The built-in file browser holds the pointer and the keys: presses off its controls do nothing.
    const auto fileBrowserPress = [this](const PointerEvent& e) {
        flows.fileBrowserPress(e.button, e.x, e.y, Clock::now());
        return true;
    };
    surfaces.add({.open = [this] { return flowsState.fileBrowser.active; },
                  .modal = true,
                  .press = fileBrowserPress,
                  .wheel = fileBrowserPress,
                  .key =
                      [this](const KeyEvent& k) {
                          const input::Modifiers mods = input::modifiersOf(k.state);
                          flows.fileBrowserKey(k.sym, k.text, mods.control, mods.alt);
                          return true;
                      }});
    // The focused text field comes next, in the order of the text target: the sidebar's input, then the
    // command line, also as a layer's rename field. A popup below that owns the keys leaves the command line
    // no focus, but a rename or the sidebar's input begun before it is typed on under it.
    surfaces.add({.key = [this](const KeyEvent& k) { return versions.fieldKey(k.sym, k.text, k.state); }});
    surfaces.add({.key = [this](const KeyEvent& k) { return textFieldKey(k); }});
    // The plot-style editor and the area table popup own the pointer and the keys while shown: the left button
    // and the wheel act on them, other buttons do nothing.
    surfaces.add({.open = [this] { return ctbEditor.ctbState.ctbEditorVisible; },
                  .modal = true,
                  .press =
                      [this](const PointerEvent& e) {
                          if (left(e)) ctbEditor.ctbEditorClick(e.x, e.y);
                          return true;
                      },
                  .wheel =
                      [this](const PointerEvent& e) {
                          ctbEditor.ctbEditorWheel(e.button);
                          return true;
                      },
                  .key =
                      [this](const KeyEvent& k) {
                          const input::Modifiers mods = input::modifiersOf(k.state);
                          ctbEditor.ctbEditorKey(k.sym, k.text, mods.control, mods.alt);
                          return true;
                      }});
    const auto areaCsvPress = [this](const PointerEvent& e) {
        areaCsvPopup.press(e.button, e.x, e.y);
        return true;
    };
    surfaces.add({.open = [this] { return areaCsvPopup.areaState.areaCsvVisible; },
                  .modal = true,
                  .press = areaCsvPress,
                  .wheel = areaCsvPress,
                  .key =
                      [this](const KeyEvent& k) {
                          areaCsvPopup.key(k.sym);
                          return true;
                      }});
    // The LISP panel takes the left button while open, and Escape, Up and Down (a script it runs that waits
    // for host input takes Escape first); a script waiting for a point takes a left click in the active
    // canvas, snapped as a drawing point.
    surfaces.add({.open = [this] { return commandLineState.lispPanelOpen && !panelsState.noticePopupOpen; },
                  .press =
                      [this](const PointerEvent& e) {
                          if (!left(e)) return false;
                          commands.lispPanelClick(e.x, e.y);
                          return true;
                      },
                  .key = [this](const KeyEvent& k) { return commands.lispKey(k.sym); }});
    surfaces.add({.open = [this] { return commands.lispPointPending(); },
                  .rect = [this] { return canvas.activeCanvas(); },
                  .press =
                      [this](const PointerEvent& e) {
                          if (!left(e)) return false;
                          commands.completeLispPoint(canvas.resolveDraftPoint(canvas.screenToWorld(e.x, e.y)));
                          host.draw(false);
                          return true;
                      }});
    // The docks, the tab strip, the command line and the version store's workspace, unless an overlay panel
    // lies over the window.
    const auto noOverlay = [this] {
        return !panelsState.displayPanelOpen && !panelsState.recentPanelOpen && !panelsState.noticePopupOpen;
    };
    const auto tabPress = [this](const PointerEvent& e) { return chrome.documentTabPress(e.x, e.y, e.button); };
    surfaces.add({.open = noOverlay, .press = tabPress, .wheel = tabPress});
    surfaces.add({.open = noOverlay, .press = [this](const PointerEvent& e) {
                      return left(e) && (chrome.topDockPress(e.x, e.y) || chrome.commandRowPress(e.x, e.y));
                  }});
    surfaces.add({.open = noOverlay,
                  .rect = [this] { return host.layout().statusBar; },
                  .press =
                      [this](const PointerEvent& e) {
                          if (!left(e)) return false;
                          chrome.handleStatusToggleClick(e.x, e.y);
                          return true;
                      }});
    // A press on the command line marks it clicked; one on the canvas clears the mark and goes on.
    surfaces.add({.open = noOverlay, .press = [this](const PointerEvent& e) {
                      if (!left(e)) return false;
                      if (rectContains(host.layout().commandLine, e.x, e.y) && !flowsState.cadNoticeVisible) {
                          commands.markCommandLineClicked();
                          host.draw(true);
                          return true;
                      }
                      if (rectContains(host.layout().canvas, e.x, e.y)) commands.clearCommandLineClick();
                      return false;
                  }});
    // The version store's sidebar, guide, binder panel and compare view.
    const auto versionsPress = [this](const PointerEvent& e) { return versions.press(e.button, e.x, e.y); };
    surfaces.add({.open = noOverlay, .press = versionsPress, .wheel = versionsPress});
    // A sun-study field being typed and a layer's rename take every key that reaches them, under the overlay
    // panels too; an idle command line lets its keys through to the sun-study field.
    surfaces.add({.open = [this] { return panelsState.sunStudy.field >= 0; },
                  .key =
                      [this](const KeyEvent& k) {
                          sunFieldKeys(k.sym, k.text, k.state);
                          return true;
                      }});
    surfaces.add({.open = [this] { return panelsState.layerRenameId != 0; },
                  .key =
                      [this](const KeyEvent& k) {
                          layerRenameKeys(k.sym, k.text, k.state);
                          return true;
                      }});
    // The tool cards and the open card flyout, which lies over the canvas.
    const auto cardPress = [this](const PointerEvent& e) { return chrome.toolCardPress(e.button, e.x, e.y); };
    surfaces.add({.open = noOverlay, .press = cardPress, .wheel = cardPress});
    // Any press reaching the canvas makes the split pane under it the active one, unless a panel covers it.
    const auto activatePane = [this](const PointerEvent& e) {
        const std::uint64_t before = canvasState.activePane;
        canvas.activateSplitPane(e.x, e.y);
        if (canvasState.activePane != before) host.draw(false);
        return false;
    };
    surfaces.add({.open = [this] { return !panelsState.displayPanelOpen && !panelsState.recentPanelOpen; },
                  .rect = [this] { return host.layout().canvas; },
                  .press = activatePane,
                  .wheel = activatePane});
    // The overlay panels take every key; Escape closes one, the first open of the Display panel, the recent
    // drawings, the notice popup and the import card, whichever of them the walk reaches.
    const auto overlayKey = [this](const KeyEvent& k) {
        if (k.sym != XK_Escape) return true;
        if (!panels.closeOverlayPanel()) flows.dismissCadNotice();
        host.draw(true);
        return true;
    };
    const auto recentPress = [this](const PointerEvent& e) {
        panels.recentPanelPress(e.button, e.x, e.y);
        return true;
    };
    surfaces.add({.open = [this] { return panelsState.recentPanelOpen; },
                  .modal = true,
                  .press = recentPress,
                  .wheel = recentPress,
                  .key = overlayKey});
    // The Display and UI panel takes every left press; the other buttons do nothing. Its slider follows the
    // pointer while dragged.
    surfaces.add({.open = [this] { return panelsState.displayPanelOpen; },
                  .modal = true,
                  .press =
                      [this](const PointerEvent& e) {
                          if (left(e)) panels.displayPanelPress(e.x, e.y, e.state);
                          return true;
                      },
                  .motion =
                      [this](int x, int, unsigned) {
                          if (panelsState.displaySliderDrag == 0) return false;
                          panels.painter.setSliderFromX(panelsState.displaySliderDrag, x);
                          return true;
                      },
                  .key = overlayKey});
    surfaces.add({.open = [this] { return panelsState.noticePopupOpen; },
                  .press =
                      [this](const PointerEvent& e) {
                          if (!left(e)) return false;
                          chrome.noticePopupPress(e.x, e.y);
                          return true;
                      },
                  .key = overlayKey});
    // The shortcut sheet lies over the canvas; its grip drags it.
    const auto sheetPress = [this](const PointerEvent& e) {
        return chrome.sheetPress(static_cast<int>(e.button), e.x, e.y);
    };
    surfaces.add({.press = sheetPress,
                  .motion = [this](int, int y, unsigned) { return chrome.sheetDragMotion(y); },
                  .wheel = sheetPress});
    // The rulers' unit dial, guide drags from the rulers and the gumball's handles come before the canvas.
    surfaces.add({.press = [this](const PointerEvent& e) { return left(e) && canvas.chromeToolsPress(e.x, e.y); },
                  .motion = [this](int x, int y, unsigned) { return canvas.chromeToolsMotion(x, y); }});
    // The sun-study flyout over the canvas takes every left press inside it.
    surfaces.add(
        {.press = [this](const PointerEvent& e) { return left(e) && panels.sunFlyout.solarMouse(e.x, e.y) == 1; }});
    // The right panel; its sun-study page keeps the wheel, middle and right buttons away from it, and the layer
    // list scrolls by three rows.
    const auto sunPage = [this] { return !canvasState.versionStoreMode && panelsState.rightPanelPage == 6; };
    surfaces.add({.rect = [this] { return host.layout().rightPanel; },
                  .press =
                      [this, sunPage](const PointerEvent& e) {
                          if (!left(e)) return sunPage();
                          return canvasState.versionStoreMode || panels.handleRightPanelClick(e.x, e.y);
                      },
                  .wheel =
                      [this, sunPage](const PointerEvent& e) {
                          if (sunPage()) return true;
                          if (canvasState.versionStoreMode || panelsState.noticePopupOpen ||
                              flowsState.cadNoticeVisible || panelsState.rightPanelPage != 2)
                              return false;
                          panels.scrollLayerList(e.button == Button4);
                          host.draw(true);
                          return true;
                      }});
    // The wheel over the rulers' corner steps the ruler unit.
    surfaces.add({.open = [this] { return !canvasState.versionStoreMode && canvasState.rulerGuides.enabled; },
                  .rect = [this] { return host.layout().rulerCorner; },
                  .wheel =
                      [this](const PointerEvent& e) {
                          canvas.cycleRulerUnit(input::wheelDirection(e.button == Button4));
                          return true;
                      }});
    // The notice popup keeps the wheel; the import card is no popup: it keeps only the wheel over itself.
    surfaces.add(
        {.open = [this] { return panelsState.noticePopupOpen && !canvasState.versionStoreMode; }, .wheel = taken});
    surfaces.add({.open = [this] { return flowsState.cadNoticeVisible && !canvasState.versionStoreMode; },
                  .rect = [this] { return flowsState.cadNoticeRect; },
                  .wheel = taken});
    // The import card takes every key, in the sidebar mode too.
    surfaces.add({.open = [this] { return flowsState.cadNoticeVisible; }, .key = overlayKey});
    // The canvas at the bottom.
    surfaces.add({.press = [this](const PointerEvent& e) { return canvasSurface.press(e); },
                  .motion = [this](int x, int y, unsigned) { return canvasSurface.motion(x, y); },
                  .wheel = [this](const PointerEvent& e) { return canvasSurface.wheel(e); }});
}
