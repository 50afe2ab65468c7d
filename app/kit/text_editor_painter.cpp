// A one-line text field painted from its edit state: the slice around the caret, the selection, the text
// and the caret, clipped to the field.

#include "app/kit/painter.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

#include "app/kit/scene_viewport_clip.h"
#include "ui_text_fit.h"

using ov::app::Painter;

// Paints nothing without a display, graphics context and draw target. The offsets begin and end
// are byte positions in text, as are the caret and anchor.
void Painter::drawTextEditor(const Rect& r, const std::string& text, ov::ui_common::Utf8TextEdit& edit,
                             std::size_t begin, std::size_t end) {
    if (!host.display || !host.gc || !paintState.drawTarget) return;
    // Must come before the caret and anchor are read, since they are used below as positions in
    // this text.
    edit.sync(text);
    const float s = paintState.metrics.scale;
    auto rnd = [s](double k) { return static_cast<int>(std::lround(k * s)); };
    const int pad = rnd(6);
    const int available = std::max(r.width - 2 * pad, 0);
    auto measure = [this](const std::string& bytes) { return textW(bytes, false, false); };
    const ov::ui_common::EditorSlice slice =
        ov::ui_common::editorSlice(text, begin, end, edit.caret, available, measure);
    const std::size_t s0 = slice.start;
    const std::size_t d = slice.end;
    auto width = [&](std::size_t from, std::size_t to) {
        return to > from ? measure(text.substr(from, to - from)) : 0;
    };

    // Metrics used when neither an Xft nor a core font is loaded.
    int ascent = 11;
    int descent = 3;
    if (paintState.uiFont) {
        ascent = paintState.uiFont->ascent;
        descent = paintState.uiFont->descent;
    } else if (paintState.coreFont) {
        ascent = static_cast<XFontStruct*>(paintState.coreFont)->ascent;
        descent = static_cast<XFontStruct*>(paintState.coreFont)->descent;
    }
    // Centres the ascent plus descent box: height 24, ascent 11 and descent 3 put the baseline 16
    // below the top, leaving 5 pixels above and below.
    const int baseline = r.y + (r.height + ascent - descent) / 2;

    // A named local, so the clip lasts until the function returns and covers the selection, text
    // and caret.
    ov::linux_ui::SceneViewportClip clip({host.display, host.gc, paintState.xftDraw, paintState.chromeContext},
                                         ov::linux_ui::workspaceOf(r));
    const std::size_t lo = std::min(edit.caret, edit.anchor);
    const std::size_t hi = std::max(edit.caret, edit.anchor);
    // Cuts the selection to the visible slice: a slice of 10 to 20 and a selection of 4 to 14 give
    // 10 to 14. The inner max keeps the clamp bounds in order, which std::clamp requires.
    const std::size_t from = std::clamp(lo, s0, std::max(s0, d));
    const std::size_t to = std::min(hi, d);
    if (from < to) {
        const int x = r.x + pad + width(s0, from);
        fillPlain(Rect{x, r.y + rnd(2), width(from, to), std::max(r.height - rnd(4), 0)},
                  rgbPixel(paintState.palette[ov::ui_common::slot(ov::ui_common::ThemeSlot::AccentSoft)]));
    }
    if (d > s0) Painter::text(r.x + pad, baseline, text.substr(s0, d - s0), paintState.textPixel, false);
    // A caret outside the shown range is not drawn. Its x comes from the slice's caret, measured
    // from the slice start.
    if (begin <= edit.caret && edit.caret <= slice.shownEnd) {
        const int xc = r.x + pad + width(s0, slice.caret);
        XSetForeground(host.display, host.gc, paintState.accentPixel);
        XDrawLine(host.display, paintState.drawTarget, host.gc, xc, baseline - ascent, xc, baseline + descent);
    }
}
