// The print flow: step 1 (paper, orientation and a fixed 1:N before a box exists), the anchor pick on the
// canvas, the popup's clicks and text fields, the queue and preset lists, and the preflight's bookkeeping.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/print/print.h"

// X11 last: its macros must not reach the headers above.
#include <X11/keysym.h>

using ov::app::Print;
namespace ui = ov::ui_common;
namespace presets = ov::ui_common::print_presets;

namespace {

// An empty rect takes no click, so a control with no area cannot be hit. Both edges count as
// inside; where two rects touch, the order of the tests in handlePrintPopupMouse decides which
// control acts.
bool inside(const Rect& r, int x, int y) {
    return !r.empty() && x >= r.x && x <= r.right() && y >= r.y && y <= r.bottom();
}

// Status text only: 100 becomes "100.000000" and 2.5 becomes "2.500000". A number too long for the
// buffer is cut by snprintf, not written past its end.
std::string sixDecimals(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

// Removes the last UTF-8 character (a lone continuation byte counts as one).
void popUtf8(std::string& s) {
    // Without this test, size() - 1 would wrap around on an empty string.
    if (s.empty()) return;
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    // For the bytes 61 C3 A9 ("a" and an accented e), i starts at 2, steps back over the
    // continuation byte A9 and stops at C3, so the erase leaves "a".
    s.erase(i);
}

}  // namespace

// Withdraws a pending second-click confirmation. With setupChanged it also voids the key of the
// stored preflight, so the next ensurePrintPreflight runs the analysis again; queue, sides and
// copies leave the report valid and pass false.
void Print::resetOutput(bool setupChanged) {
    printState.printOutputConfirm = 0;
    // The ratio of a box to its sheet is positive, so -1 cannot match it and the key comparison
    // fails.
    if (setupChanged) printState.printPreflightKey.denominator = -1.0;
}

// Drops typed text without applying it. Callers that want the value kept must commit first.
void Print::closeFields() {
    printState.printScaleEditing = printState.printMarginEditing = printState.printPresetNameEditing = false;
    printState.printScaleText.clear();
    printState.printMarginText.clear();
    printState.printPresetNameText.clear();
}

// Common exit of the flow. The snapshot is the setup as it stood before startPrintBoundary forced
// a fixed scale, so it is restored when the user leaves before a box is placed; after placement,
// the edited setup stays.
void Print::endFlow(bool restoreSnapshot) {
    if (restoreSnapshot) printState.printSetup = printState.printSetupSnapshot;
    closeFields();
    printState.printPopupOpen = false;
    printState.printSetupStep = false;
    printState.printAnchorPicking = false;
    printState.printRegion.placed = false;
    resetOutput(true);
}

// Call this after a change to paper, orientation, scale or margin. A placed box is laid out again
// from its own anchor, so it keeps its position while its size follows the setup; with no box,
// only the output state is reset.
void Print::syncPrintSheet() {
    if (printState.printRegion.present())
        printState.printRegion.placePrintableFromAnchor(printState.printRegion.anchor, printState.printSetup);
    resetOutput(true);
}

// Leaving during step 1 or the anchor pick undoes the setup edits; leaving from the popup with a
// placed box keeps them.
void Print::transitionStep() { endFlow(printState.printSetupStep || printState.printAnchorPicking); }

// Entered for a new print and again from the popup's replace-box control. In the second case the
// snapshot becomes the setup in use at that moment, so a later cancel goes back to that one,
// though the earlier box is gone.
void Print::startPrintBoundary() {
    // 1.
    printState.printPreflight = ov::PlotPreflightReport{};
    resetOutput(true);
    // 2. Step 1 always works at a fixed scale.
    printState.printSetupSnapshot = printState.printSetup;
    // The snapshot has to be taken before these two writes, or a cancel would bring back the
    // forced fixed scale instead of the user's own choice.
    printState.printSetup.fixedScale = true;
    printState.printSetup.scaleDenominator = ui::sanitizedPlotDenominator(printState.printSetup.scaleDenominator);
    // 3.
    closeFields();
    printState.printRegion.placed = false;
    printState.printAnchorPicking = false;
    printState.printPopupOpen = true;
    printState.printSetupStep = true;
    // 4.
    const Rect c = canvas.activeCanvas();
    const bool overCanvas = host.pointerInside && host.lastPointerX >= c.x && host.lastPointerX <= c.right() &&
                            host.lastPointerY >= c.y && host.lastPointerY <= c.bottom();
    // Gives the preview a position before the first pointer motion: the pointer if it is over the
    // canvas, otherwise the centre of the view.
    printState.printAnchorPreview =
        overCanvas ? canvas.screenToWorld(host.lastPointerX, host.lastPointerY) : canvasState.viewCenter;
    // 5.
    host.runtime.cancel();
    commands.clearCommandText();
    // 6.
    refreshPrintDestinations();
    refreshPrintPresets(std::string());
    // 7.
    host.statusText = "PRINT / STEP 1: choose paper, orientation and fixed 1:N scale, then PLACE BOX";
    host.draw(true);
}

// Hands control from the popup to the canvas. keyPress takes its placement branch only while the
// popup is closed and picking is on, so these flags must change together.
void Print::beginPrintAnchorSelection() {
    printState.printPopupOpen = false;
    printState.printSetupStep = false;
    printState.printAnchorPicking = true;
    const ui::PrintSetupModel& setup = printState.printSetup;
    const double n = ui::sanitizedPlotDenominator(setup.scaleDenominator);
    const ui::PrintSetupAnalysis a = ui::analyzePrintSetup(ov::Aabb2{}, setup);
    // The sizes are printable paper millimetres times N: a printable width of 190 mm at 1:100
    // reads 19000. The scale label is truncated but the sizes use the full N, so 1:2.5 is labelled
    // 1:2 while 190 mm still gives 475.
    host.statusText = "PRINT: click anchor for printable area " + ui::paperLabel(setup.paper) +
                      " (1:" + std::to_string(static_cast<long long>(std::trunc(n))) +
                      ") = " + std::to_string(std::llround(a.printableWidthMm * n)) + " x " +
                      std::to_string(std::llround(a.printableHeightMm * n)) +
                      " model mm / Shift+P next / Ctrl+Shift+P previous";
    host.draw(true);
}

// Outside the canvas the preview stays at its last valid point. No redraw is requested here.
void Print::anchorMotion(int x, int y) {
    const Rect c = canvas.activeCanvas();
    if (x < c.x || x > c.right() || y < c.y || y > c.bottom()) return;
    printState.printAnchorPreview = canvas.screenToWorld(x, y);
}

// Places the box and opens the popup for its second step. A click outside the canvas or a refused
// placement leaves picking on, so the user can simply click again.
void Print::anchorPress(int x, int y) {
    const Rect c = canvas.activeCanvas();
    if (x < c.x || x > c.right() || y < c.y || y > c.bottom()) {
        host.statusText = "Place print anchor inside CAD canvas";
        host.draw(true);
        return;
    }
    const ov::Vec2 at = canvas.screenToWorld(x, y);
    printState.printAnchorPreview = at;
    if (!printState.printRegion.placePrintableFromAnchor(at, printState.printSetup)) {
        host.statusText = "Print placement failed. Try another anchor.";
        host.draw(true);
        return;
    }
    // Reached only after the box exists. With the setup step off, the popup's SAVE PDF control now
    // starts the output instead of another anchor pick, and a cancel no longer restores the
    // snapshot.
    printState.printAnchorPicking = false;
    printState.printPopupOpen = true;
    printState.printSetupStep = false;
    resetOutput(true);
    refreshPrintDestinations();
    refreshPrintPresets(std::string());
    host.statusText = "Print box placed. Adjust settings in Orvaline Print.";
    host.draw(true);
}

// Returns true when the key was used up. During the anchor pick, keys other than Escape and
// Shift+P return false and stay available to the caller; once the popup is open, every key is
// taken.
bool Print::keyPress(std::uint64_t sym, const std::string& text, bool control, bool shift, bool alt) {
    const bool enter = sym == XK_Return || sym == XK_KP_Enter;
    if (printState.printAnchorPicking && !printState.printPopupOpen) {
        if (sym == XK_Escape) {
            endFlow(true);
            host.statusText = "Print placement cancelled; settings restored";
            host.draw(true);
            return true;
        }
        // Latin letters have keysyms equal to their character codes, so both cases can be compared
        // directly. Control does not block the shortcut, it reverses the direction.
        if (shift && !alt && (sym == 'P' || sym == 'p')) {
            const auto& cycle = ui::kPrintPlacementPaperCycle;
            const auto current = static_cast<std::uint8_t>(printState.printSetup.paper);
            const auto at = std::find(cycle.begin(), cycle.end(), current);
            std::size_t next = 0;
            // A paper that is not in the cycle starts at its first entry, in either direction.
            if (at != cycle.end()) {
                const std::size_t i = static_cast<std::size_t>(at - cycle.begin());
                // Adding size - 1 steps back without an unsigned value going below zero: with five
                // entries, index 0 gives (0 + 4) % 5 = 4.
                next = control ? (i + cycle.size() - 1) % cycle.size() : (i + 1) % cycle.size();
            }
            printState.printSetup.paper = static_cast<ui::PrintPaperSize>(cycle[next]);
            const double n = ui::sanitizedPlotDenominator(printState.printSetup.scaleDenominator);
            host.statusText = "PRINT preset: " + ui::paperLabel(printState.printSetup.paper) +
                              " / placement 1:" + std::to_string(static_cast<long long>(std::trunc(n)));
            host.draw(true);
            return true;
        }
        return false;
    }
    if (!printState.printPopupOpen) return false;

    // An open field takes Escape, Return, BackSpace and the characters it accepts.
    std::string* field = printState.printScaleEditing        ? &printState.printScaleText
                         : printState.printMarginEditing     ? &printState.printMarginText
                         : printState.printPresetNameEditing ? &printState.printPresetNameText
                                                             : nullptr;
    // A commit that fails leaves its field open with the text intact, so the user can correct it.
    // Return therefore does not necessarily close the field.
    if (field) {
        if (sym == XK_Escape) {
            closeFields();
        } else if (enter) {
            if (printState.printScaleEditing)
                commitPrintScale();
            else if (printState.printMarginEditing)
                commitPrintMargin();
            else
                savePrintPresetEntry();
        } else if (sym == XK_BackSpace) {
            // Names may hold multi-byte characters and need a whole one removed; the number fields
            // accept ASCII alone, so one byte is one character.
            if (printState.printPresetNameEditing)
                popUtf8(*field);
            else if (!field->empty())
                field->pop_back();
        } else if (!control && !alt && !text.empty()) {
            if (printState.printPresetNameEditing) {
                // The cast matters where char is signed: the bytes of a UTF-8 character would be
                // negative there and would fail the test against 32.
                const bool clean = std::none_of(text.begin(), text.end(), [](char c) {
                    const auto b = static_cast<unsigned char>(c);
                    return b < 32 || b == 127 || b == '/' || b == '\\';
                });
                // The text is taken whole or not at all, so the length limit cannot split a
                // multi-byte character.
                if (clean && field->size() + text.size() <= presets::kMaxNameBytes) *field += text;
            } else {
                const bool scale = printState.printScaleEditing;
                const std::size_t most = scale ? 23 : 11;
                // Numbers are filtered character by character, so unsuitable ones are dropped and
                // the rest kept. The size is tested before the append: scale text can reach 24
                // characters and margin text 12. A minus sign or an exponent cannot be typed.
                for (const char c : text) {
                    const bool takes = (c >= '0' && c <= '9') || c == '.' || (scale && c == ':');
                    if (takes && field->size() <= most) field->push_back(c);
                }
            }
        }
        // Ignored keys also end here, so typing in a field does not trigger shortcuts elsewhere.
        host.draw(true);
        return true;
    }
    if (sym == XK_Escape) {
        endFlow(printState.printSetupStep);
        host.statusText = "Print cancelled";
        host.draw(true);
    } else if (enter) {
        if (printState.printSetupStep) {
            beginPrintAnchorSelection();
            return true;
        }
        host.statusText = "Choose SAVE PDF or PRINT CUPS (preflight check required)";
        host.draw(true);
    }
    // The popup is modal: every other key is swallowed.
    return true;
}

// True means there is nothing left to resolve, including when no scale field is open, so the mouse
// handler may go on with its click. On false, the setup, the field and its text are unchanged.
bool Print::commitPrintScale() {
    if (!printState.printScaleEditing) return true;
    double n = 0.0;
    if (!ui::parsePlotScaleDenominator(printState.printScaleText, n)) {
        host.statusText = "Invalid 1:N scale. Enter 100 or 1:100, then Enter.";
        return false;
    }
    // A typed scale replaces auto fit.
    printState.printSetup.fixedScale = true;
    printState.printScaleEditing = false;
    printState.printScaleText.clear();
    printState.printSetup.scaleDenominator = n;
    syncPrintSheet();
    host.statusText = "Print sheet resized: paper mm x 1:" + sixDecimals(n);
    return true;
}

bool Print::commitPrintMargin() {
    if (!printState.printMarginEditing) return true;
    const std::string& t = printState.printMarginText;
    char* end = nullptr;
    const double v = t.empty() ? NAN : std::strtod(t.c_str(), &end);
    // The whole text must be one number: "1.2.3" stops at the second point, so end falls short of
    // the end of the text and the value is refused. The limits 0 and 100 are themselves accepted.
    if (t.empty() || end == t.c_str() || end != t.c_str() + t.size() || !std::isfinite(v) || v < 0.0 || v > 100.0) {
        host.statusText = "Invalid print margin (0..100mm and inside paper)";
        return false;
    }
    printState.printMarginEditing = false;
    printState.printMarginText.clear();
    printState.printSetup.marginMm = v;
    syncPrintSheet();
    host.statusText = "Print margin: " + sixDecimals(v) + " mm";
    return true;
}

// Rebuilds the queue list around the current setting. Entry 0 is the empty name, which stands for
// the CUPS default printer.
void Print::refreshPrintDestinations() {
    printState.cupsDestinations = ov::linux_ui::cups::discover();
    std::vector<std::string>& choices = printState.printQueueChoices;
    choices.assign(1, std::string());
    for (const std::string& q : printState.cupsDestinations.queues) choices.push_back(q);
    const std::string& queue = printState.cupsSettings.queue;
    // A chosen queue that was not discovered stays selectable, so a refresh does not silently
    // change the printer. With A and B found and C chosen, the list is "", A, B, C and the index
    // is 3. printCupsOutput refuses such a queue when printing.
    if (!queue.empty() && std::find(choices.begin(), choices.end(), queue) == choices.end()) choices.push_back(queue);
    const auto at = std::find(choices.begin(), choices.end(), queue);
    printState.printQueueIndex = at == choices.end() ? 0 : static_cast<std::size_t>(at - choices.begin());
}

// An empty name means keep the current selection. It is looked up by name and not by index,
// because presets added or removed in the file shift the positions.
void Print::refreshPrintPresets(std::string name) {
    if (name.empty() && printState.printPresetIndex < printState.printPresetNames.size())
        name = printState.printPresetNames[printState.printPresetIndex];
    presets::PresetSet set;
    std::string error;
    // On failure the old list, the selection and the delete arming stay as they were.
    if (!presets::load(presets::defaultPath(), set, &error)) {
        host.statusText = "Print presets: " + error;
        return;
    }
    printState.printPresetNames.clear();
    for (const auto& entry : set) printState.printPresetNames.push_back(entry.first);
    const auto at = std::find(printState.printPresetNames.begin(), printState.printPresetNames.end(), name);
    // A name that has gone, such as a preset just deleted, falls back to the first entry. With an
    // empty list the index is 0 too, so users of the index must compare it with the size.
    printState.printPresetIndex = at == printState.printPresetNames.end()
                                      ? 0
                                      : static_cast<std::size_t>(at - printState.printPresetNames.begin());
    printState.printPresetDeleteArmed = false;
}

// Copies the preset into the setup and the CUPS settings. The queue has to be set before the
// destinations are refreshed, since the refresh selects it in the list, and the sheet is laid out
// last from the finished setup.
void Print::applyPrintPreset(const presets::Preset& p) {
    ui::PrintSetupModel& setup = printState.printSetup;
    setup.paper = p.paper;
    setup.landscape = p.landscape != 0;
    setup.fixedScale = p.fixedScale != 0;
    setup.scaleDenominator = p.scaleDenominator;
    setup.marginMm = p.marginMm;
    printState.cupsSettings.queue = p.queue;
    printState.cupsSettings.sides = p.sides;
    printState.cupsSettings.copies = p.copies;
    closeFields();
    if (printState.printPopupOpen) refreshPrintDestinations();
    syncPrintSheet();
}

void Print::savePrintPresetEntry() {
    // A copy, because the field text is cleared before the name is used for the selection and the
    // status line.
    const std::string name = printState.printPresetNameText;
    if (!presets::validName(name)) {
        host.statusText = "Preset name must be 1..96 bytes without '/' or '\\'";
        return;
    }
    std::string error;
    if (!presets::saveOne(presets::defaultPath(), name, currentPreset(), &error)) {
        host.statusText = "Print preset save failed: " + error;
        return;
    }
    printState.printPresetNameEditing = false;
    printState.printPresetNameText.clear();
    refreshPrintPresets(name);
    host.statusText = "Saved printer preset: " + name;
}

// Settles open fields first, then lets one control act. Branches that return early call something
// that takes over the flow; the rest share the repaint at the end.
void Print::handlePrintPopupMouse(int x, int y) {
    if (!printState.printPopupOpen) return;
    const PrintState::PopupHits& h = printState.popupHits;
    if (!inside(h.popup, x, y)) return;
    auto repaint = [this] { host.draw(true); };
    // 1-3. An open field ends when the click is elsewhere; a refused value keeps it open and ends the click.
    if (printState.printPresetNameEditing && !inside(h.presetField, x, y) && !inside(h.saveAs, x, y)) {
        // Unlike a scale or margin, a typed name is not committed by clicking elsewhere, since
        // that would write a preset.
        printState.printPresetNameEditing = false;
        printState.printPresetNameText.clear();
    }
    const bool onCancel = inside(h.cancel, x, y);
    // The commit is tried last in the condition, so it runs only for a click that really leaves
    // the field. CANCEL is exempt, otherwise an invalid value would block the way out.
    if (printState.printMarginEditing && !inside(h.marginField, x, y) && !onCancel && !commitPrintMargin())
        return repaint();
    if (printState.printScaleEditing && !inside(h.scaleField, x, y) && !onCancel && !commitPrintScale())
        return repaint();
    // 4. CANCEL drops what was typed.
    if (onCancel) closeFields();
    // 5.
    if (!inside(h.remove, x, y)) printState.printPresetDeleteArmed = false;

    ui::PrintSetupModel& setup = printState.printSetup;
    ov::linux_ui::cups::Settings& cups = printState.cupsSettings;
    // Pairs each setup step with a new layout, so the box and the preflight cannot lag behind the
    // setup.
    auto setupStep = [&](ui::PrintFlapField field, int direction) {
        setup.step(field, direction);
        syncPrintSheet();
    };
    // Copied before the branches because a refresh may rebuild the list or move the index, while
    // the messages still need the name that was clicked.
    const std::string selectedPreset = printState.printPresetIndex < printState.printPresetNames.size()
                                           ? printState.printPresetNames[printState.printPresetIndex]
                                           : std::string();
    // 6. The first control hit acts.
    if (inside(h.paperPrev, x, y)) {
        setupStep(ui::PrintFlapField::Paper, -1);
    } else if (inside(h.paperNext, x, y)) {
        setupStep(ui::PrintFlapField::Paper, +1);
    } else if (inside(h.scalePrev, x, y)) {
        setupStep(ui::PrintFlapField::Scale, -1);
    } else if (inside(h.scaleNext, x, y)) {
        setupStep(ui::PrintFlapField::Scale, +1);
    } else if (inside(h.scaleField, x, y)) {
        printState.printScaleEditing = true;
        printState.printScaleText.clear();
        host.statusText = "Type 1:N scale, Enter to apply";
    } else if (inside(h.orientation, x, y)) {
        setupStep(ui::PrintFlapField::Orientation, 1);
    } else if (inside(h.autoFit, x, y)) {
        setup.fixedScale = false;
        syncPrintSheet();
    } else if (inside(h.ctb, x, y)) {
        printState.printPopupOpen = false;
        printState.printSetupStep = false;
        return flows.requestFileAction(ov::linux_ui::PendingFileAction::PlotStyleImport);
    } else if (inside(h.newCtb, x, y)) {
        printState.printPopupOpen = false;
        printState.printSetupStep = false;
        return commands.invoke("CTBCREATE");
    } else if (inside(h.printerPrev, x, y) || inside(h.printerNext, x, y)) {
        std::size_t& i = printState.printQueueIndex;
        const std::size_t count = printState.printQueueChoices.size();
        // The ends do not wrap. Testing i > 0 first also keeps the unsigned index from going below
        // zero.
        if (inside(h.printerPrev, x, y) && i > 0) --i;
        if (inside(h.printerNext, x, y) && i + 1 < count) ++i;
        if (i < count) cups.queue = printState.printQueueChoices[i];
        resetOutput(false);
    } else if (inside(h.refresh, x, y)) {
        refreshPrintDestinations();
        host.statusText = printState.cupsDestinations.error.empty() ? std::string("CUPS queues refreshed")
                                                                    : printState.cupsDestinations.error;
    } else if (inside(h.sides, x, y)) {
        // Cycles through 0, 1 and 2, the range printCupsOutput accepts.
        cups.sides = (cups.sides + 1) % 3;
        resetOutput(false);
    } else if (inside(h.copiesMinus, x, y)) {
        if (cups.copies > 1) --cups.copies;
        resetOutput(false);
    } else if (inside(h.copiesPlus, x, y)) {
        if (cups.copies < 999) ++cups.copies;
        resetOutput(false);
    } else if (inside(h.marginPrev, x, y) || inside(h.marginNext, x, y)) {
        // A margin that is not finite counts as 0 here, so the steps work from a usable number:
        // the next one gives 1.
        const double m = std::isfinite(setup.marginMm) ? setup.marginMm : 0.0;
        setup.marginMm = inside(h.marginPrev, x, y) ? std::max(0.0, m - 1.0) : std::min(100.0, m + 1.0);
        syncPrintSheet();
    } else if (inside(h.marginField, x, y)) {
        printState.printMarginEditing = true;
        printState.printMarginText.clear();
        host.statusText = "Type margin in mm; Enter to apply";
    } else if (inside(h.presetPrev, x, y)) {
        // Stepping only moves the selection; the setup changes when LOAD is clicked.
        if (printState.printPresetIndex > 0) --printState.printPresetIndex;
    } else if (inside(h.presetNext, x, y)) {
        if (printState.printPresetIndex + 1 < printState.printPresetNames.size()) ++printState.printPresetIndex;
    } else if (inside(h.presetField, x, y) || inside(h.saveAs, x, y)) {
        printState.printPresetNameEditing = true;
        // Starts from the selected preset's name, so Enter straight away overwrites that preset.
        printState.printPresetNameText = selectedPreset;
        host.statusText = "Enter preset name, then Enter to save (same name overwrites)";
    } else if (inside(h.load, x, y)) {
        if (printState.printPresetNames.empty()) {
            host.statusText = "No print preset available";
        } else {
            // Read again from the file and not from the list, which holds names alone and may be
            // older than the file.
            presets::PresetSet set;
            std::string error;
            if (!presets::load(presets::defaultPath(), set, &error)) {
                host.statusText = "Print preset load failed: " + error;
            } else if (const auto it = set.find(selectedPreset); it == set.end()) {
                host.statusText = "Print preset disappeared: " + selectedPreset;
                refreshPrintPresets(std::string());
            } else {
                applyPrintPreset(it->second);
                host.statusText = "Print preset loaded: " + selectedPreset;
            }
        }
    } else if (inside(h.remove, x, y)) {
        if (printState.printPresetNames.empty()) {
            host.statusText = "No preset to delete";
        } else if (!printState.printPresetDeleteArmed) {
            // The first click arms and the second deletes. A click on another part of the popup
            // disarms, so the two clicks must follow each other there.
            printState.printPresetDeleteArmed = true;
            host.statusText = "Click DELETE again to remove selected preset";
        } else {
            std::string error;
            const bool removed = presets::removeOne(presets::defaultPath(), selectedPreset, &error);
            refreshPrintPresets(std::string());
            // The refresh disarms only when its load succeeds, so it is repeated here. The status
            // is set after the refresh for a like reason: a load error would otherwise replace the
            // result of the delete.
            printState.printPresetDeleteArmed = false;
            host.statusText = removed ? "Deleted print preset: " + selectedPreset : "Delete failed: " + error;
        }
    } else if (inside(h.statusLine, x, y)) {
        printState.showPreflightMarks = !printState.showPreflightMarks;
    } else if (inside(h.replaceBox, x, y)) {
        return startPrintBoundary();
    } else if (onCancel) {
        endFlow(printState.printSetupStep);
        host.statusText = "Print cancelled";
    } else if (inside(h.savePdf, x, y)) {
        // During step 1 there is no box to plot yet, so this control moves on to the anchor pick.
        if (printState.printSetupStep) return beginPrintAnchorSelection();
        return savePdfOutput();
    } else if (inside(h.printCups, x, y)) {
        return printCupsOutput();
    }
    repaint();
}
