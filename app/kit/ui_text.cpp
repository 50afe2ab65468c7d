// UI text: every label, caption and status line is drawn, measured and fitted here, with the UI fonts and
// the Xft colour cache; the user's letter spacing places characters one by one; X core fonts stand in when
// Xft has nothing.

#include "app/kit/painter.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "ui_text_fit.h"

using ov::app::Painter;
using ov::app::PaintState;

namespace {

XftFont* chooseFont(const Painter& app, bool small, bool bold) {
    if (small) return bold ? app.paintState.uiSmallBoldFont : app.paintState.uiSmallFont;
    return bold ? app.paintState.uiBoldFont : app.paintState.uiFont;
}

// xOff is the pen advance, which counts spaces and side bearings; the ink width would make a space
// measure nothing.
int xftAdvance(Display* display, XftFont* font, std::string_view bytes) {
    XGlyphInfo extents{};
    XftTextExtentsUtf8(display, font, reinterpret_cast<const FcChar8*>(bytes.data()), static_cast<int>(bytes.size()),
                       &extents);
    return extents.xOff;
}

// XftCharSpec holds its coordinates as short: an unclamped 40000 would wrap to -25536 and paint
// the glyph somewhere else.
short clampShort(long v) { return static_cast<short>(std::clamp<long>(v, -32768, 32767)); }

// Reused between calls: text is painted on the UI thread only.
std::vector<XftCharSpec>& charSpecScratch() {
    static std::vector<XftCharSpec> scratch;
    return scratch;
}

bool allAscii(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

// Gives the extra gap between units in pixels: the setting held to -1..4, times the DPI scale. A
// setting of 0.15 at a scale of 2 gives 0.3 pixel. Gaps under 0.001 count as zero, which sends
// both text and textW down their whole-string path.
double Painter::textTrackingPixels() const {
    const double p = paintState.metrics.dpiScale;
    const float tracking = paintState.displaySettings.textTracking;
    const double t = std::isfinite(tracking) ? std::clamp(static_cast<double>(tracking), -1.0, 4.0) * p : 0.15 * p;
    return std::fabs(t) < 0.001 ? 0.0 : t;
}

// The key is the pixel asked for, while the entry holds the pixel that Xft allocated. The returned
// pointer leads into the cache, so use it before the next call, which may empty a full cache. Null
// makes text fall back to core X drawing.
const PaintState::CachedXftColor* Painter::xftColorFor(unsigned long pixel) {
    const auto hit = paintState.xftColors.find(pixel);
    if (hit != paintState.xftColors.end()) return &hit->second;
    if (!host.display) return nullptr;
    // The cache bounds the colours held in the X server: a full cache is emptied before it grows again.
    if (paintState.xftColors.size() >= 128) clearXftColors();
    XColor query{};
    query.pixel = pixel;
    if (!XQueryColor(host.display, host.colormap, &query)) return nullptr;
    const XRenderColor value{query.red, query.green, query.blue, 0xFFFF};
    XftColor colour;
    if (!XftColorAllocValue(host.display, DefaultVisual(host.display, host.screen), host.colormap, &value, &colour))
        return nullptr;
    PaintState::CachedXftColor cached;
    cached.pixel = colour.pixel;
    cached.red = colour.color.red;
    cached.green = colour.color.green;
    cached.blue = colour.color.blue;
    cached.alpha = colour.color.alpha;
    return &paintState.xftColors.emplace(pixel, cached).first->second;
}

// y is the baseline, not the top. Xft needs a draw context, a font and a colour; lacking one of
// them, the core font set draws, and without that XDrawString takes ASCII only.
void Painter::text(int x, int y, const std::string& s, unsigned long pixel, bool small, bool bold) {
    if (!host.display || !paintState.drawTarget || !host.gc) return;
    XftFont* font = chooseFont(*this, small, bold);
    if (paintState.xftDraw && font) {
        if (const PaintState::CachedXftColor* cached = xftColorFor(pixel)) {
            XftColor colour;
            colour.pixel = cached->pixel;
            colour.color = XRenderColor{cached->red, cached->green, cached->blue, cached->alpha};
            const double t = textTrackingPixels();
            if (t == 0.0) {
                XftDrawStringUtf8(paintState.xftDraw, &colour, font, x, y, reinterpret_cast<const FcChar8*>(s.data()),
                                  static_cast<int>(s.size()));
                return;
            }
            // Each unit at its own pen position, all sent in one request: the same glyphs at the same places
            // as one draw per unit. A unit Xft cannot decode draws nothing, as its string call would.
            std::vector<XftCharSpec>& specs = charSpecScratch();
            specs.clear();
            double pen = x;
            for (std::size_t i = 0; i < s.size();) {
                const std::size_t length = ov::ui_common::utf8UnitLength(s, i);
                const std::string_view unit(s.data() + i, length);
                FcChar32 ucs4 = 0;
                if (FcUtf8ToUcs4(reinterpret_cast<const FcChar8*>(unit.data()), &ucs4, static_cast<int>(length)) > 0)
                    specs.push_back(XftCharSpec{ucs4, clampShort(std::lround(pen)), clampShort(y)});
                // The pen keeps its fraction and is rounded per glyph, so small gaps add up
                // instead of vanishing. From x = 0, with advances of 7 and a gap of 0.3, it goes
                // 0, 7.3, 14.6, 21.9 and the glyphs land at 0, 7, 15, 22. It also moves past a
                // unit that could not be decoded, as textW does.
                pen += xftAdvance(host.display, font, unit);
                i += length;
                if (i < s.size()) pen += t;
            }
            if (!specs.empty())
                XftDrawCharSpec(paintState.xftDraw, &colour, font, specs.data(), static_cast<int>(specs.size()));
            return;
        }
    }
    XSetForeground(host.display, host.gc, pixel);
    if (paintState.coreFontSet) {
        Xutf8DrawString(host.display, paintState.drawTarget, paintState.coreFontSet, host.gc, x, y, s.data(),
                        static_cast<int>(s.size()));
    } else if (allAscii(s)) {
        // XDrawString reads each byte as one character, so multi-byte text would come out as wrong
        // glyphs; it is left undrawn.
        XDrawString(host.display, paintState.drawTarget, host.gc, x, y, s.data(), static_cast<int>(s.size()));
    }
}

// With an Xft font it measures by the same units and gaps as text, so the two must change
// together. Otherwise the core font set measures, then the core font, then a flat 8 pixels per
// byte: "Save" gives 32.
int Painter::textW(const std::string& s, bool small, bool bold) const {
    XftFont* font = chooseFont(*this, small, bold);
    if (!font || !host.display) {
        if (paintState.coreFontSet)
            return Xutf8TextEscapement(paintState.coreFontSet, s.data(), static_cast<int>(s.size()));
        if (paintState.coreFont)
            return XTextWidth(static_cast<XFontStruct*>(paintState.coreFont), s.data(), static_cast<int>(s.size()));
        return static_cast<int>(s.size()) * 8;
    }
    const double t = textTrackingPixels();
    if (t == 0.0) return xftAdvance(host.display, font, s);
    double sum = 0.0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = ov::ui_common::utf8UnitLength(s, i);
        sum += xftAdvance(host.display, font, std::string_view(s.data() + i, length));
        i += length;
        // Gaps lie between units, with none after the last: four units of 7 with a gap of 0.3 sum
        // to 28.9, returned as 29.
        if (i < s.size()) sum += t;
    }
    return static_cast<int>(std::lround(sum));
}

// align 1 centres, 2 sets to the right, and other values set to the left. The width used is that
// of the fitted string, "..." included. In a rectangle 100 wide with m = 6 and w = 40, the offsets
// are 30, 54 and 6.
void Painter::textRect(const Rect& r, const std::string& s, unsigned long pixel, bool small, int align, float margin,
                       bool bold) {
    const int m = static_cast<int>(std::lround(static_cast<double>(margin) * paintState.metrics.scale));
    const int available = r.width - 2 * m;
    int w = 0;
    const std::string shown = ov::ui_common::fitWithEllipsis(
        s, available, [&](const std::string& t) { return textW(t, small, bold); }, &w);
    if (shown.empty() && !s.empty()) return;
    if (available <= 0) return;
    int x = r.x + m;
    if (align == 1)
        x = r.x + (r.width - w) / 2;
    else if (align == 2)
        x = r.x + r.width - m - w;
    int ascent = 11;
    int descent = 3;
    if (const XftFont* font = chooseFont(*this, small, bold)) {
        ascent = font->ascent;
        descent = font->descent;
    } else if (paintState.coreFont) {
        ascent = static_cast<XFontStruct*>(paintState.coreFont)->ascent;
        descent = static_cast<XFontStruct*>(paintState.coreFont)->descent;
    }
    // Centres the box from ascent to descent: with height 20, ascent 11 and descent 3 the baseline
    // is 14 below the top, and the text spans 3 to 17.
    const int baseline = r.y + (ascent + r.height - descent) / 2;
    text(x, baseline, shown, pixel, small, bold);
}
