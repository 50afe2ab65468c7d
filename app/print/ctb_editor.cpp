// The plot-style editor popup: its full and compact layouts, its clicks, wheel and keys.

#include "app/print/ctb_editor.h"

#include <algorithm>

#include "app/kit/input_rules.h"
#include "core/geometry/number_text.h"

// X11 last: its macros must not reach the headers above.
#include <X11/keysym.h>

using ov::app::CtbEditor;

namespace {

namespace ui = ov::ui_common;

// Edits plot styles in a session held in ctbState, leaving the drawing's own table unwritten here.
// Opening fills the session, painting chooses a layout and records the rectangles it drew, and
// clicks are matched against those rectangles. Keys go to the text buffer while a field is open
// and act as shortcuts otherwise. Saving copies the session's table aside and hides the editor
// before it requests the file action, while cancelling drops the session.
bool hit(const Rect& r, int x, int y) {
    return r.width > 0 && r.height > 0 && x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

// The first ACI number of the page of 16 that holds the selected one.
int pageStart(int selected) { return 16 * ((selected - 1) / 16) + 1; }

}  // namespace

namespace ov::app {

// Centres the popup in the canvas and picks the layout from the size that remains. Where L(n) is
// n, an 800 by 600 canvas gives 780 by 555 and the full layout; 600 by 500 gives 580 by 480, which
// is below 590 wide and so compact. If neither minimum is met, the layout keeps its default.
CtbPopupFit ctbPopupFit(const Rect& canvas, float scale) {
    auto L = [scale](double n) { return scaled(n, scale); };
    CtbPopupFit fit;
    const int w = std::min(L(812), canvas.width - L(20));
    const int h = std::min(L(555), canvas.height - L(20));
    fit.popup = Rect{canvas.x + (canvas.width - w) / 2, canvas.y + (canvas.height - h) / 2, w, h};
    if (w >= L(590) && h >= L(545))
        fit.layout = CtbLayout::Full;
    else if (w >= L(285) && h >= L(260))
        fit.layout = CtbLayout::Compact;
    return fit;
}

}  // namespace ov::app

// Starts from the Color preset when fresh, otherwise from the drawing's table. Any earlier session
// is replaced together with its edits.
void CtbEditor::openCtbEditor(bool fresh) {
    ui::CtbEditSession session;
    if (fresh) {
        session.setPreset(ui::CtbPreset::Color);
    } else {
        session.table = host.document.plotStyles;
    }
    // ACI numbers run from 1 to 255 in this editor, and moveAci() and the row clicks keep to that
    // range.
    session.selectedAci = 1;
    ctbState.ctbSession = std::move(session);
    // Field numbers start at 1, so 0 means that no value is being typed.
    ctbState.ctbTextField = 0;
    ctbState.ctbTextBuffer.clear();
    ctbState.ctbEditorVisible = true;
    host.statusText = fresh ? "CTBCREATE: new plot style table in the editor (not applied)"
                            : "CTBEDIT: the drawing's plot style table in the editor (not applied)";
    host.draw(true);
}

// Only sets the status text; it does not repaint, so the caller has to.
void CtbEditor::noteWindowFit() {
    if (!shown()) return;
    if (ctbPopupFit(host.layout().canvas, paintState.metrics.scale).layout == CtbLayout::TooSmall)
        host.statusText = "CTB: enlarge the window slightly to edit plot styles";
}

void CtbEditor::drawCtbCreatePopup() {
    if (!shown()) return;
    const float s = paintState.metrics.scale;
    auto L = [s](double n) { return scaled(n, s); };
    const CtbPopupFit fit = ctbPopupFit(host.layout().canvas, s);
    CtbEditorState& st = ctbState;
    // Nothing that is not painted may be hit.
    st.popup = st.pageDown = st.pageUp = st.objectColor = st.gray = st.dither = st.open = st.save = st.cancel = Rect{};
    st.aciRows = {};
    st.swatches = {};
    st.fieldValues = {};
    st.presets = {};
    if (fit.layout == CtbLayout::TooSmall) return;
    const ui::CtbEditSession& session = *st.ctbSession;
    const ov::PlotStyleEntry& pen = session.selected();
    const bool full = fit.layout == CtbLayout::Full;
    // Wheel handling reads this flag, since only the compact layout scrolls its fields.
    st.compactLayout = !full;
    const Rect P = fit.popup;
    st.popup = P;
    const int x0 = P.x, y0 = P.y, w = P.width, h = P.height;
    const unsigned long border = painter.borderColor();

    painter.fillPlain(P, paintState.panelPixel);
    painter.stroke(P, paintState.accentPixel);
    // Draws the four edges inside the rectangle, hence the - 1 on the bottom and right ones.
    auto outline = [this](const Rect& r, unsigned long pixel) {
        painter.fillPlain(Rect{r.x, r.y, r.width, 1}, pixel);
        painter.fillPlain(Rect{r.x, r.y + r.height - 1, r.width, 1}, pixel);
        painter.fillPlain(Rect{r.x, r.y, 1, r.height}, pixel);
        painter.fillPlain(Rect{r.x + r.width - 1, r.y, 1, r.height}, pixel);
    };
    // Buttons: fill, a one-pixel outline and the label; active ones in the accent colour.
    auto button = [&](const Rect& r, const std::string& label, bool active) {
        if (r.width <= 0 || r.height <= 0) return;
        painter.fillPlain(r, active ? paintState.accentPixel : paintState.controlPixel);
        outline(r, active ? paintState.accentPixel : border);
        painter.textRect(r, label, active ? paintState.windowPixel : paintState.textPixel, true, 1, 4.0f, active);
    };
    // The field being edited shows the raw buffer with an underscore as its caret; the others show
    // the pen's stored value.
    auto valueBox = [&](const Rect& r, int field) {
        const bool editing = st.ctbTextField == field;
        painter.fillPlain(r, editing ? paintState.surfacePixel : paintState.controlPixel);
        outline(r, editing ? paintState.accentPixel : border);
        const std::string text = editing ? st.ctbTextBuffer + "_" : ui::ctbFieldShown(pen, field);
        painter.textRect(r, text, paintState.textPixel, true, 0, 6.0f);
    };
    const std::array<const char*, 4> presetLabels{"COLOR", "MONO", "GRAY", full ? "TECHNICAL" : "TECH"};

    if (!full) {
        painter.textRect(Rect{x0 + L(12), y0 + L(7), w - L(24), L(24)}, "CTB editor | compact", paintState.textPixel,
                         false, 0, 0.0f, true);
        // Takes off two margins of 12 and three gaps of 5 before dividing by the four buttons: a
        // width of 580 gives (580 - 24 - 15) / 4 = 135.
        const int pw = (w - L(24) - L(15)) / 4;
        for (int i = 0; i < 4; ++i) {
            st.presets[i] = Rect{x0 + L(12) + i * (pw + L(5)), y0 + L(37), pw, L(26)};
            button(st.presets[i], presetLabels[i], false);
        }
        st.pageDown = Rect{x0 + L(12), y0 + L(71), L(54), L(26)};
        st.pageUp = Rect{x0 + w - L(66), y0 + L(71), L(54), L(26)};
        button(st.pageDown, "-16", false);
        button(st.pageUp, "+16", false);
        painter.textRect(Rect{st.pageDown.right(), y0 + L(71), st.pageUp.x - st.pageDown.right(), L(26)},
                         "ACI " + std::to_string(session.selectedAci), paintState.textPixel, true, 1, 2.0f, true);
        st.objectColor = Rect{x0 + L(12), y0 + L(105), w - L(24), L(25)};
        button(st.objectColor, std::string(pen.useObjectColor ? "[x]" : "[ ]") + " Object color", false);
        // Fits as many of the eight fields as the height allows: where L(n) is n, 480 gives 266 /
        // 29 = 9, capped at 8, and 260 gives 46 / 29 = 1.
        const int rows = std::clamp((h - L(214)) / std::max(1, L(29)), 1, 8);
        // The wheel handler does not know the row count and allows offsets up to 7, so the real
        // limit is applied here. With 3 rows the offset stops at 5, showing fields 6 to 8. Storing
        // it back makes the next wheel step start from what is on screen.
        st.ctbCompactScroll = std::clamp(st.ctbCompactScroll, 0, 8 - rows);
        for (int k = 0; k < rows; ++k) {
            const int field = st.ctbCompactScroll + k + 1;
            const int ry = y0 + L(141) + k * L(29);
            painter.textRect(Rect{x0 + L(12), ry, w / 2 - L(12), L(25)}, ui::kCtbFieldLabels[field - 1],
                             paintState.mutedPixel, true, 0, 2.0f);
            // Stored by field rather than by visible row, so ctbEditorClick() finds the same field
            // in either layout and at any scroll offset.
            st.fieldValues[field - 1] = Rect{x0 + w / 2, ry, w / 2 - L(12), L(25)};
            valueBox(st.fieldValues[field - 1], field);
        }
        painter.textRect(Rect{x0 + L(12), y0 + h - L(71), w - L(24), L(24)}, "Mouse wheel: more fields | arrows: ACI",
                         paintState.mutedPixel, true, 0, 2.0f);
        const int bw = (w - L(34)) / 3;
        st.open = Rect{x0 + L(12), y0 + h - L(40), bw, L(26)};
        st.save = Rect{x0 + L(12) + bw + L(5), y0 + h - L(40), bw, L(26)};
        st.cancel = Rect{x0 + L(12) + 2 * (bw + L(5)), y0 + h - L(40), bw, L(26)};
        button(st.open, "OPEN", false);
        button(st.save, "SAVE CTB", false);
        button(st.cancel, "CANCEL", false);
        // The ACI list, swatches, Gray and Dither keep their empty rectangles in this layout; the
        // last two can still be toggled with the G and D keys.
        return;
    }

    painter.textRect(Rect{x0 + L(16), y0 + L(10), w - L(32), L(30)}, "CTB / Plot Style Authoring  |  255 ACI",
                     paintState.textPixel, false, 0, 0.0f, true);
    painter.textRect(Rect{x0 + L(16), y0 + L(39), w - L(32), L(24)},
                     "Changes stay in this editor until SAVE CTB succeeds.  Esc cancels.", paintState.mutedPixel, true,
                     0, 0.0f);
    const int pw = (w - L(32) - L(21)) / 4;
    for (int i = 0; i < 4; ++i) {
        st.presets[i] = Rect{x0 + L(16) + i * (pw + L(7)), y0 + L(69), pw, L(28)};
        button(st.presets[i], presetLabels[i], false);
    }

    // The list of the page of 16 ACI numbers that holds the selected one.
    painter.textRect(Rect{x0 + L(16), y0 + L(106), L(228), L(20)}, "ACI  /  DRAW  /  PLOT  /  mm",
                     paintState.mutedPixel, true, 0, 0.0f);
    // Shares the height among 16 rows but never goes below 16 units: where L(n) is n, a height of
    // 555 gives 370 / 16 = 23.
    const int pitch = std::max((h - L(185)) / 16, L(16));
    const int rowHeight = pitch - 1;
    // The page follows from the selection and is not stored: ACI 40 gives 16 * (39 / 16) + 1 = 33,
    // so rows 33 to 48 are listed.
    const int first = pageStart(session.selectedAci);
    for (int r = 0; r < 16; ++r) {
        const Rect row{x0 + L(16), y0 + L(129) + r * pitch, L(220), rowHeight};
        st.aciRows[r] = row;
        const int n = first + r;
        // The last page starts at 241, so its sixteenth row would be 256 and stays blank. Its
        // rectangle is already recorded, which is why the click handler repeats this test.
        if (n > 255) continue;
        const ov::PlotStyleEntry& p = session.table.entries[static_cast<std::size_t>(n)];
        const bool selected = n == session.selectedAci;
        if (selected) painter.fillPlain(row, paintState.accentPixel);
        const unsigned long ink = selected ? paintState.windowPixel : paintState.textPixel;
        painter.textRect(Rect{row.x + L(4), row.y, L(31), rowHeight}, std::to_string(n), ink, true, 0, 0.0f);
        const int sh = std::max(rowHeight - L(6), L(4));
        const Rect draw{row.x + L(43), row.y + L(3), L(18), sh};
        const Rect plot{row.x + L(81), row.y + L(3), L(18), sh};
        // The first swatch shows the ACI colour itself. The second shows the plotted result: the
        // ACI colour or the pen's own, then screening and grayscale applied.
        const std::uint32_t source = p.useObjectColor ? ui::ctbAciRgb(n) : p.color;
        painter.fillPlain(draw, painter.rgbPixel(ui::ctbAciRgb(n)));
        painter.fillPlain(plot, painter.rgbPixel(ov::PlotStyleTable::applyScreening(source, p.screening, p.grayscale)));
        outline(draw, border);
        outline(plot, border);
        painter.textRect(Rect{row.x + L(133), row.y, L(79), rowHeight}, ov::formatText("%.2f", p.lineweightMm),
                         selected ? paintState.windowPixel : paintState.mutedPixel, true, 0, 0.0f);
    }
    st.pageDown = Rect{x0 + L(16), y0 + h - L(43), L(83), L(28)};
    st.pageUp = Rect{x0 + L(106), y0 + h - L(43), L(82), L(28)};
    button(st.pageDown, "-16", false);
    button(st.pageUp, "+16", false);

    // The right column: the selected pen.
    const int cx = x0 + L(259);
    // What is left between the list and the right margin: a popup 812 wide gives 812 - 16 - 259 =
    // 537 where L(n) is n.
    const int cw = x0 + w - L(16) - cx;
    painter.textRect(Rect{cx, y0 + L(106), cw, L(21)},
                     "SELECTED ACI " + std::to_string(session.selectedAci) + "   /   Plot color mapping",
                     paintState.mutedPixel, true, 0, 0.0f);
    st.objectColor = Rect{cx, y0 + L(136), cw, L(29)};
    button(st.objectColor, std::string(pen.useObjectColor ? "[x]" : "[ ]") + " Use object color", pen.useObjectColor);
    for (int i = 0; i < ui::kCtbFieldCount; ++i) {
        const int ry = y0 + L(175) + i * L(28);
        painter.textRect(Rect{cx, ry, L(157), L(26)}, ui::kCtbFieldLabels[i], paintState.mutedPixel, true, 0, 0.0f);
        // The box starts after the label and runs to the column's right edge, so it takes up any
        // extra width.
        st.fieldValues[i] = Rect{cx + L(158), ry, cx + cw - (cx + L(158)), L(25)};
        valueBox(st.fieldValues[i], i + 1);
    }
    st.gray = Rect{cx, y0 + L(406), L(118), L(28)};
    st.dither = Rect{cx + L(125), y0 + L(406), L(118), L(28)};
    button(st.gray, std::string(pen.grayscale ? "[x]" : "[ ]") + " Gray", pen.grayscale);
    button(st.dither, std::string(pen.dithering ? "[x]" : "[ ]") + " Dither", pen.dithering);
    // Each swatch is half of a fifth of the column, with a minimum: a column of 537 gives (537 -
    // 32) / 5 = 101, halved to 50.
    const int sw = std::max((cw - L(32)) / 5, L(28)) / 2;
    for (int i = 0; i < 10; ++i) {
        // Ten swatches in two rows of five: index 7 lands in column 2 of row 1, counting from 0.
        const Rect r{cx + (i % 5) * (sw + L(8)), y0 + L(444) + (i / 5) * L(26), sw, L(18)};
        st.swatches[i] = r;
        painter.fillPlain(r, painter.rgbPixel(kCtbSwatchColors[i]));
        outline(r, border);
        // The highlight line is 4 pixels narrower than the swatch, so it is left out where little
        // or nothing would remain.
        if (r.width > 7) painter.fillPlain(Rect{r.x + 2, r.y + 2, r.width - 4, 1}, paintState.bevelLightPixel);
    }
    if (st.ctbTextField != 0)
        painter.textRect(Rect{cx, y0 + h - L(79), cw, L(20)}, "Edit value, press Enter to apply; Esc cancels field",
                         paintState.mutedPixel, true, 0, 0.0f);
    st.open = Rect{cx, y0 + h - L(43), L(105), L(28)};
    st.save = Rect{x0 + w - L(250), y0 + h - L(43), L(130), L(28)};
    st.cancel = Rect{x0 + w - L(110), y0 + h - L(43), L(94), L(28)};
    button(st.open, "OPEN CTB", false);
    button(st.save, "SAVE CTB", true);
    button(st.cancel, "CANCEL", false);
}

// Discards the typed text without applying it; applyText() calls this only after the value has
// been accepted.
void CtbEditor::endText() {
    ctbState.ctbTextField = 0;
    ctbState.ctbTextBuffer.clear();
}

// Destroys the session, so references into it are dead afterwards and callers must return at once.
// Repainting is left to them.
void CtbEditor::cancel() {
    ctbState.ctbSession.reset();
    ctbState.ctbEditorVisible = false;
    endText();
}

// Needs a live session, which both callers check first. The session is kept, only hidden, and the
// table is copied before the request so that the file action has it ready.
void CtbEditor::saveCtb() {
    ctbState.ctbSaveTable = ctbState.ctbSession->table;
    ctbState.ctbEditorVisible = false;
    flows.requestFileAction(ov::linux_ui::PendingFileAction::PlotStyleSave);
}

void CtbEditor::moveAci(int delta) {
    ui::CtbEditSession& session = *ctbState.ctbSession;
    // Clamps instead of wrapping: 5 - 16 becomes 1 and 250 + 16 becomes 255.
    session.selectedAci = std::clamp(session.selectedAci + delta, 1, 255);
}

void CtbEditor::beginCtbText(int field) {
    // The range check protects the lookup by field number, and a missing session is ignored.
    if (!ctbState.ctbSession || field < 1 || field > ui::kCtbFieldCount) return;
    ctbState.ctbTextField = field;
    // Starts from the pen's current value, so typing appends to it and BackSpace shortens it.
    ctbState.ctbTextBuffer = ui::ctbFieldEditText(ctbState.ctbSession->selected(), field);
    host.draw(true);
}

// Tests the rectangles of the last paint, and the first hit wins. Those of controls the current
// layout leaves out are empty and cannot match.
void CtbEditor::ctbEditorClick(int x, int y) {
    if (!ctbState.ctbSession) return;
    CtbEditorState& st = ctbState;
    ui::CtbEditSession& session = *st.ctbSession;
    endText();  // a click never applies what was typed
    if (hit(st.cancel, x, y)) {
        cancel();
        return host.draw(true);
    }
    // The file actions repaint themselves.
    if (hit(st.save, x, y)) return saveCtb();
    if (hit(st.open, x, y)) {
        st.ctbEditorVisible = false;
        return flows.requestFileAction(ov::linux_ui::PendingFileAction::PlotStyleOpen);
    }
    for (int i = 0; i < 4; ++i)
        if (hit(st.presets[i], x, y)) {
            // The button's index is used directly as the preset value, so the labels painted on
            // the buttons must keep the order of CtbPreset.
            session.setPreset(static_cast<ui::CtbPreset>(i));
            return host.draw(true);
        }
    if (hit(st.pageDown, x, y) || hit(st.pageUp, x, y)) {
        moveAci(hit(st.pageDown, x, y) ? -16 : 16);
        return host.draw(true);
    }
    ov::PlotStyleEntry& pen = session.selected();
    if (hit(st.objectColor, x, y)) {
        pen.useObjectColor = !pen.useObjectColor;
        return host.draw(true);
    }
    if (hit(st.gray, x, y)) {
        pen.grayscale = !pen.grayscale;
        return host.draw(true);
    }
    if (hit(st.dither, x, y)) {
        pen.dithering = !pen.dithering;
        return host.draw(true);
    }
    for (int r = 0; r < 16; ++r)
        if (hit(st.aciRows[r], x, y)) {
            // Recomputes the first number as the painter does. This matches the screen because
            // changes to the selection are followed by a repaint.
            const int n = pageStart(session.selectedAci) + r;
            if (n <= 255) session.selectedAci = n;
            return host.draw(true);
        }
    for (int i = 0; i < 10; ++i)
        if (hit(st.swatches[i], x, y)) {
            pen.color = kCtbSwatchColors[i];
            // Without this the pen would go on using the object colour and the chosen swatch would
            // have no visible effect.
            pen.useObjectColor = false;
            return host.draw(true);
        }
    for (int i = 0; i < ui::kCtbFieldCount; ++i)
        if (hit(st.fieldValues[i], x, y)) return beginCtbText(i + 1);
    // Needed even when nothing was hit, since a field may have been closed at the top.
    host.draw(true);
}

void CtbEditor::ctbEditorWheel(unsigned button) {
    if (!ctbState.ctbSession || !ctbState.compactLayout || (button != 4 && button != 5)) return;
    // Allows the widest possible range, which suits a single visible row; the next paint narrows
    // it to the rows that fit.
    ctbState.ctbCompactScroll = std::clamp(ctbState.ctbCompactScroll + (button == 4 ? -1 : 1), 0, 7);
    host.draw(true);
}

void CtbEditor::applyText() {
    ui::CtbEditSession& session = *ctbState.ctbSession;
    // An empty reason means the value was accepted. Otherwise the field and its text stay open, so
    // the user can correct the entry.
    const std::string reason = ui::applyCtbField(session, ctbState.ctbTextField, ctbState.ctbTextBuffer);
    if (reason.empty()) {
        endText();
        host.statusText = "CTB entry updated (not saved)";
    } else {
        host.statusText = "CTB: " + reason;
    }
}

void CtbEditor::ctbEditorKey(std::uint64_t sym, const std::string& text, bool control, bool alt) {
    if (!ctbState.ctbSession) return;
    namespace input = ov::linux_ui::input;
    // An open field takes every key, so letters are typed rather than run as shortcuts, and Escape
    // closes the field without closing the editor.
    if (ctbState.ctbTextField != 0) {
        if (sym == XK_Escape) {
            endText();
        } else if (sym == XK_BackSpace) {
            // Calling pop_back() on an empty string is undefined, hence the check.
            if (!ctbState.ctbTextBuffer.empty()) ctbState.ctbTextBuffer.pop_back();
        } else if (input::isEnter(sym)) {
            applyText();
        } else if (!control && !alt) {
            // Control characters below 0x20 are dropped; the cast keeps bytes above 0x7F from
            // comparing as negative. Appending while the size is at most 63 caps the buffer at 64
            // bytes.
            for (const char c : text)
                if (static_cast<unsigned char>(c) >= 0x20 && ctbState.ctbTextBuffer.size() <= 63)
                    ctbState.ctbTextBuffer.push_back(c);
        }
        return host.draw(true);
    }
    if (sym == XK_Escape) {
        cancel();
        return host.draw(true);
    }
    // Reached only with no field open, so Enter first applies a typed value and a further Enter
    // saves.
    if (input::isEnter(sym)) return saveCtb();
    ov::PlotStyleEntry& pen = ctbState.ctbSession->selected();
    // Only ASCII key symbols are mapped to letters. Arrow and page keys lie above 0x80, so they
    // give 0, pass through the switch and reach the tests below it.
    const std::uint64_t letter = sym < 0x80 ? input::letterOf(sym) : 0;
    switch (letter) {
        // These four return at once because beginCtbText() repaints; the toggles break out to the
        // shared repaint at the end.
        case 'C': return beginCtbText(4);
        case 'R': return beginCtbText(1);
        case 'S': return beginCtbText(3);
        case 'W': return beginCtbText(2);
        case 'D': pen.dithering = !pen.dithering; break;
        case 'G': pen.grayscale = !pen.grayscale; break;
        case 'O': pen.useObjectColor = !pen.useObjectColor; break;
        default: break;
    }
    if (sym == XK_Left || sym == XK_Up || sym == XK_KP_Left || sym == XK_KP_Up) moveAci(-1);
    if (sym == XK_Right || sym == XK_Down || sym == XK_KP_Right || sym == XK_KP_Down) moveAci(1);
    // Page Up goes towards lower ACI numbers, in line with the Up arrow and the -16 button.
    if (sym == XK_Page_Up || sym == XK_KP_Page_Up) moveAci(-16);
    if (sym == XK_Page_Down || sym == XK_KP_Page_Down) moveAci(16);
    host.draw(true);
}
