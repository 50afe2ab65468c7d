// The flows' surfaces of the window: the quit prompt, the built-in file browser and the background CAD
// import's progress panel and completion notice.

#include <chrono>

#include "app/flows/flows.h"
#include "app/kit/input_rules.h"

// X11 last: its macros must not reach the headers above.
#include <X11/keysym.h>

using ov::app::Flows;

namespace input = ov::linux_ui::input;

namespace {

// Keys kept while the import notice is up; a held-down key beyond this many is dropped.
constexpr std::size_t kHeldKeyLimit = 4096;

}  // namespace

void Flows::registerSurfaces() {
    SurfaceStack& surfaces = host.surfaces;
    // The quit prompt takes the left button on its three buttons and ignores every other press and key.
    surfaces.add({.name = "quit prompt",
                  .open = [this] { return flowsState.quitPromptOpen; },
                  .modal = true,
                  .keyboard = Keyboard::Owned,
                  .paint = [this] { drawQuitPrompt(); },
                  .press =
                      [this](const PointerEvent& e) {
                          if (!e.left()) return true;
                          const int answers[3] = {1, 2, 0};
                          for (std::size_t i = 0; i < 3; ++i)
                              if (rectContains(flowsState.quitPromptButtons[i], e.x, e.y)) {
                                  respondQuit(answers[i]);
                                  break;
                              }
                          return true;
                      },
                  .key =
                      [this](const KeyEvent& k) {
                          const std::uint64_t letter = input::letterOf(k.sym);
                          if (k.sym == XK_Escape)
                              respondQuit(0);
                          else if (letter == 'S')
                              respondQuit(1);
                          else if (letter == 'D')
                              respondQuit(2);
                          return true;
                      }});
    // The built-in file browser holds the pointer and the keys: presses off its controls do nothing.
    const auto browserPress = [this](const PointerEvent& e) {
        fileBrowserPress(e.button, e.x, e.y, std::chrono::steady_clock::now());
        return true;
    };
    surfaces.add({.name = "file browser",
                  .open = [this] { return flowsState.fileBrowser.active; },
                  .modal = true,
                  .keyboard = Keyboard::Owned,
                  .paint = [this] { drawFileBrowser(); },
                  .press = browserPress,
                  .wheel = browserPress,
                  .key =
                      [this](const KeyEvent& k) {
                          const input::Modifiers mods = input::modifiersOf(k.state);
                          fileBrowserKey(k.sym, k.text, mods.control, mods.alt);
                          return true;
                      }});
    // The import's notice lies on the canvas: it takes the presses and the wheel over itself (the wheel not in
    // the version store's workspace) and every key, Escape closing it; the other keys wait for it to close
    // and then go on in order, as its text says.
    surfaces.add({.name = "import notice",
                  .open = [this] { return flowsState.cadNoticeVisible; },
                  .rect = [this] { return flowsState.cadNoticeRect; },
                  .keyboard = Keyboard::Overlay,
                  .paint = [this] { drawCadImportNotice(); },
                  .press = [this](const PointerEvent& e) { return e.left() && cadNoticePress(e.x, e.y); },
                  .wheel = [this](const PointerEvent&) { return !canvasState.versionStoreMode; },
                  .key =
                      [this](const KeyEvent& k) {
                          if (k.sym != XK_Escape) {
                              if (flowsState.cadNoticeHeldKeys.size() < kHeldKeyLimit)
                                  flowsState.cadNoticeHeldKeys.push_back(k);
                              return true;
                          }
                          dismissCadNotice();
                          host.draw(true);
                          closeCadNotice();
                          return true;
                      }});
    // The import's progress panel, whose clear-queue button takes the presses on it; the panel hides nothing.
    surfaces.add({.name = "import progress",
                  .hit = [this](int x, int y) { return overClearQueue(x, y); },
                  .paint = [this] { drawCadImportProgress(); },
                  .press =
                      [this](const PointerEvent& e) {
                          if (!e.left()) return false;
                          clearCadQueue();
                          return true;
                      }});
}
