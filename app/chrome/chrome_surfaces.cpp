// The chrome's surfaces of the window: the overwrite prompt, the notice popup, the shortcut sheet with its
// grip drag, the tab strip and its overflow list, the top dock and its flyout with the buttons they arm, the
// status bar, the command line and the tool cards.

#include "app/chrome/chrome.h"
#include "app/kit/input_rules.h"

// X11 last: its macros must not reach the headers above.
#include <X11/keysym.h>

using ov::app::Chrome;

namespace input = ov::linux_ui::input;

void Chrome::registerSurfaces() {
    SurfaceStack& surfaces = host.surfaces;
    // A drag of the shortcut sheet's grip follows the pointer until its release.
    surfaces.add({.name = "command browser drag",
                  .open = [this] { return panelsState.sheetDragging; },
                  .release = [this](const PointerEvent& e) { return e.left() && endSheetDrag(false); },
                  .motion = [this](int, int y, unsigned) { return sheetDragMotion(y); }});
    // A dock, card or flyout button armed by its press runs on the release.
    surfaces.add({.name = "armed button",
                  .open = [this] { return !chromeState.armedCommand.empty(); },
                  .release = [this](const PointerEvent& e) { return e.left() && releaseArmed(e.x, e.y); }});
    // The overwrite prompt answers a left press on Replace or Cancel and ignores every other press; Y
    // replaces only once the question has been painted: a file is never replaced unseen.
    surfaces.add({.name = "overwrite prompt",
                  .open = [this] { return commands.flows.state().overwritePromptShown; },
                  .modal = true,
                  .keyboard = Keyboard::Owned,
                  .paint = [this] { drawOverwritePrompt(); },
                  .press =
                      [this](const PointerEvent& e) {
                          if (e.left()) overwritePromptPress(e.x, e.y);
                          return true;
                      },
                  .key =
                      [this](const KeyEvent& k) {
                          const input::Modifiers mods = input::modifiersOf(k.state);
                          const bool plain = !mods.control && !mods.alt;
                          const std::uint64_t letter = input::letterOf(k.sym);
                          if (k.sym == XK_Escape || (plain && letter == 'N'))
                              commands.flows.resolveOverwrite(false);
                          else if (plain && letter == 'Y' && commands.flows.state().overwritePromptDrawn)
                              commands.flows.resolveOverwrite(true);
                          return true;
                      }});
    // The notice popup: a left press acts on it or, outside it, closes it; it keeps the wheel (not in the
    // version store's workspace) and every key, Escape closing it. The other buttons reach what lies below.
    surfaces.add({.name = "notice popup",
                  .open = [this] { return panelsState.noticePopupOpen; },
                  .keyboard = Keyboard::Overlay,
                  .covers = [](int, int) { return true; },
                  .lit = [this](int x, int y) { return rectContains(host.layout().noticePopup, x, y); },
                  .paint = [this] { drawNoticePopup(); },
                  .press =
                      [this](const PointerEvent& e) {
                          if (!e.left()) return false;
                          noticePopupPress(e.x, e.y);
                          return true;
                      },
                  .wheel = [this](const PointerEvent&) { return !canvasState.versionStoreMode; },
                  .key =
                      [this](const KeyEvent& k) {
                          if (k.sym != XK_Escape) return true;
                          panels.closeNoticePopup();
                          host.draw(true);
                          return true;
                      }});
    // The shortcut sheet over the lower canvas: its controls, rows and grip; the canvas under it picks nothing
    // and turns with no wheel. Escape closes it.
    const auto sheet = [this](const PointerEvent& e) { return sheetPress(static_cast<int>(e.button), e.x, e.y); };
    surfaces.add({.name = "command browser",
                  .rect = [this] { return chromeState.sheet; },
                  .stillsChrome = [this] { return panelsState.sheetVisible; },
                  .paint = [this] { drawShortcutWhitepaper(); },
                  .press = sheet,
                  .wheel = sheet,
                  .key =
                      [this](const KeyEvent& k) {
                          if (k.sym != XK_Escape || !panelsState.sheetVisible) return false;
                          panels.toggleShortcutHelp();
                          return true;
                      }});
    // The tab strip's overflow list takes every press while open: a row's button or wheel, anywhere else it
    // only closes, as Escape does.
    const auto tabPress = [this](const PointerEvent& e) { return documentTabPress(e.x, e.y, e.button); };
    surfaces.add({.name = "tab overflow",
                  .open = [this] { return chromeState.tabOverflowOpen; },
                  .modal = true,
                  .paint = [this] { drawDocumentTabOverflow(); },
                  .press = tabPress,
                  .wheel = tabPress,
                  .key =
                      [this](const KeyEvent& k) {
                          if (k.sym != XK_Escape) return false;
                          chromeState.tabOverflowOpen = false;
                          host.draw(true);
                          return true;
                      }});
    // The top dock's open flyout hangs over the tabs, the cards and the canvas: it takes the presses and the
    // wheel over it, a left press arming the button it hits; Escape closes it. The dock and its flyout follow
    // no pointer while the view is dragged.
    const auto dockFollows = [this] { return !canvasState.middlePanActive; };
    surfaces.add({.name = "top flyout",
                  .open = [this] { return chromeState.topFlyoutOpen >= 0; },
                  .rect = [this] { return chromeState.topFlyoutBox; },
                  .lit = [this, dockFollows](int x, int y) { return dockFollows() && topFlyoutLit(x, y); },
                  .paint = [this] { drawTopFlyout(); },
                  .press =
                      [this](const PointerEvent& e) {
                          if (e.left()) topDockPress(e.x, e.y);
                          return true;
                      },
                  .wheel = [](const PointerEvent&) { return true; },
                  .key =
                      [this](const KeyEvent& k) {
                          if (k.sym != XK_Escape) return false;
                          chromeState.topFlyoutOpen = -1;
                          rebuildTopFlyout();
                          host.draw(true);
                          return true;
                      }});
    surfaces.add({.name = "status bar",
                  .rect = [this] { return host.layout().statusBar; },
                  .lit = [this](int x, int y) { return rectContains(host.layout().statusBar, x, y); },
                  .paint = [this] { drawStatus(); },
                  .press =
                      [this](const PointerEvent& e) {
                          if (!e.left()) return false;
                          handleStatusToggleClick(e.x, e.y);
                          return true;
                      }});
    // The command line and its suggestion rows: a press on the line marks it clicked (not while the import's
    // notice is up), one on the canvas clears the mark and goes on. Its field is the command text, also as a
    // layer's rename field; a rename takes every key that reaches it.
    const auto onLine = [this](int x, int y) {
        return rectContains(host.layout().commandLine, x, y) && !commands.flows.state().cadNoticeVisible;
    };
    const auto lineHit = [this, onLine](int x, int y) {
        return commandRowAt(x, y) || onLine(x, y) || rectContains(host.layout().canvas, x, y);
    };
    surfaces.add({.name = "command line",
                  .hit = lineHit,
                  .paint = [this] { drawCommand(); },
                  .press =
                      [this, onLine](const PointerEvent& e) {
                          if (!e.left()) return false;
                          if (commandRowPress(e.x, e.y)) return true;
                          if (onLine(e.x, e.y)) {
                              commands.markCommandLineClicked();
                              host.draw(true);
                              return true;
                          }
                          if (rectContains(host.layout().canvas, e.x, e.y)) commands.clearCommandLineClick();
                          return false;
                      },
                  .key =
                      [this](const KeyEvent& k) {
                          if (panelsState.layerRenameId == 0) return false;
                          panels.layerRenameKey(k.sym, k.text, k.state);
                          return true;
                      },
                  .focus =
                      [this] {
                          TextField field{.text = &commands.commandLineText(), .editor = &commands.commandLineEdit()};
                          if (panelsState.layerRenameId != 0) {
                              field.key = host.fieldKey("layer:" + std::to_string(panelsState.layerRenameId));
                              field.limit = 4096;
                              return field;
                          }
                          field.key = host.fieldKey("command:" + host.runtime.activeCommand + ":" +
                                                    std::to_string(commands.flows.state().pendingFileAction));
                          field.multiLine = commands.commandLineTakesParagraphs();
                          return field;
                      },
                  .typing = [this] { return panelsState.layerRenameId != 0; }});
    // The tool cards and the open card flyout, which lies over the canvas; they take the presses where they
    // lie, and light up there.
    const auto cardPress = [this](const PointerEvent& e) { return toolCardPress(e.button, e.x, e.y); };
    const auto onCards = [this](int x, int y) { return overToolCards(x, y); };
    surfaces.add({.name = "tool cards",
                  .covers = onCards,
                  .lit = onCards,
                  .paint = [this] { drawToolCards(); },
                  .press = cardPress,
                  .wheel = cardPress});
    // The tab strip takes the presses on its tabs, "+" and "..." and hides nothing; the open list lights up too.
    surfaces.add({.name = "tabs",
                  .hit = [this](int x, int y) { return overDocumentTab(x, y); },
                  .lit = [this](int x, int y) { return documentTabHover(x, y); },
                  .paint = [this] { drawDocumentTabs(); },
                  .press = tabPress,
                  .wheel = tabPress});
    surfaces.add({.name = "top dock",
                  .hit = [this](int x, int y) { return topDockControlAt(x, y).kind != DockControl::None; },
                  .lit = [this, dockFollows](int x, int y) { return dockFollows() && topDockLit(x, y); },
                  .paint = [this] { drawTopDock(); },
                  .press = [this](const PointerEvent& e) { return e.left() && topDockPress(e.x, e.y); }});
}
