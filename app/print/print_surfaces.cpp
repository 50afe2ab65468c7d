// The print part's surfaces of the window: the print popup, the print box's placement on the canvas, the
// plot-style editor and the area table popup. The popups own the pointer and the keys while shown.

#include "app/kit/input_rules.h"
#include "app/print/area_table_popup.h"
#include "app/print/ctb_editor.h"
#include "app/print/print.h"

using ov::app::AreaCsvPopup;
using ov::app::CtbEditor;
using ov::app::Print;

namespace input = ov::linux_ui::input;

void Print::registerSurfaces() {
    // The print popup takes every press and acts on a left one; it owns the keyboard. Placing the print box
    // takes Escape, Shift+P and Ctrl+Shift+P.
    const auto printKey = [this](const KeyEvent& k) {
        const input::Modifiers mods = input::modifiersOf(k.state);
        return keyPress(k.sym, k.text, mods.control, mods.shift, mods.alt);
    };
    host.surfaces.add({.name = "print popup",
                       .open = [this] { return printState.printPopupOpen; },
                       .modal = true,
                       .keyboard = Keyboard::Owned,
                       .paint =
                           [this] {
                               // The magenta marks lie on the canvas under the popup.
                               if (printState.showPreflightMarks) drawPreflightOverlay();
                               drawPrintPopup();
                           },
                       .press =
                           [this](const PointerEvent& e) {
                               if (e.left()) handlePrintPopupMouse(e.x, e.y);
                               return true;
                           },
                       .key = printKey});
    // While the print box is being placed, a left press is its anchor (outside the canvas it is refused);
    // what lies over the canvas keeps its presses, and the preview does not follow the pointer under it.
    host.surfaces.add({.name = "print placement",
                       .open = [this] { return printState.printAnchorPicking; },
                       .press =
                           [this](const PointerEvent& e) {
                               if (!e.left() ||
                                   (rectContains(canvas.activeCanvas(), e.x, e.y) && host.surfaces.covered(e.x, e.y)))
                                   return false;
                               anchorPress(e.x, e.y);
                               return true;
                           },
                       .motion =
                           [this](int x, int y, unsigned) {
                               if (!host.surfaces.covered(x, y)) anchorMotion(x, y);
                               return false;
                           },
                       .key = printKey});
}

void CtbEditor::registerSurfaces() {
    // The left button and the wheel act on the editor, other buttons do nothing.
    host.surfaces.add({.name = "plot-style editor",
                       .open = [this] { return ctbState.ctbEditorVisible; },
                       .modal = true,
                       .keyboard = Keyboard::Owned,
                       .paint = [this] { drawCtbCreatePopup(); },
                       .press =
                           [this](const PointerEvent& e) {
                               if (e.left()) ctbEditorClick(e.x, e.y);
                               return true;
                           },
                       .wheel =
                           [this](const PointerEvent& e) {
                               ctbEditorWheel(e.button);
                               return true;
                           },
                       .key =
                           [this](const KeyEvent& k) {
                               const input::Modifiers mods = input::modifiersOf(k.state);
                               ctbEditorKey(k.sym, k.text, mods.control, mods.alt);
                               return true;
                           }});
}

void AreaCsvPopup::registerSurfaces() {
    const auto areaPress = [this](const PointerEvent& e) {
        press(e.button, e.x, e.y);
        return true;
    };
    host.surfaces.add({.name = "area table",
                       .open = [this] { return areaState.areaCsvVisible; },
                       .modal = true,
                       .keyboard = Keyboard::Owned,
                       .paint = [this] { drawAreaCsvPopup(); },
                       .press = areaPress,
                       .wheel = areaPress,
                       .key =
                           [this](const KeyEvent& k) {
                               key(k.sym);
                               return true;
                           }});
}
