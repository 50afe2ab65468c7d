// UI text: measurement equals what Xft advances (whole strings without tracking, unit by unit with it), the
// ink stays within the measured advance, cairo agrees on the same family and size, the "..." cut keeps
// whole characters, the no-font metrics, the Xft colour cache bound, and the text field painter.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/kit/utf8_text_edit.h"
#include "app_fixture.h"
#include "pixel_probe.h"
#include "ui_text_fit.h"

// X11 last: its macros must not reach the headers above.
#include <X11/Xft/Xft.h>

namespace ov::app_test {
namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;

const std::vector<std::string> kSamples{
    "Ready",
    "LINE 0,0 100,50",
    "도면 관리 Hangul",
    "Schrägstrich é ü",
    "a",
    "ab\xC3",
    "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
};

class UiText : public AppOnXvfb {
protected:
    void SetUp() override {
        AppOnXvfb::SetUp();
        white = app->painter.rgbPixel(kWhite);
        ink = app->painter.rgbPixel(0x101010);
    }
    void tracking(float dip) { app->paintState.displaySettings.textTracking = dip; }
    XftFont* font(bool small, bool bold) const {
        return small ? (bold ? app->paintState.uiSmallBoldFont : app->paintState.uiSmallFont)
                     : (bold ? app->paintState.uiBoldFont : app->paintState.uiFont);
    }
    int xftAdvance(XftFont* f, const std::string& s) const {
        XGlyphInfo g{};
        XftTextExtentsUtf8(app->display, f, reinterpret_cast<const FcChar8*>(s.data()), static_cast<int>(s.size()), &g);
        return g.xOff;
    }

    unsigned long white = 0;
    unsigned long ink = 0;
};

TEST_F(UiText, WithoutTrackingTheWidthIsXftsOwnAdvance) {
    for (const float off : {0.0f, 0.0009f, -0.0009f}) {
        tracking(off);
        EXPECT_EQ(app->painter.textTrackingPixels(), 0.0);
        for (const bool small : {false, true})
            for (const bool bold : {false, true})
                for (const std::string& s : kSamples)
                    EXPECT_EQ(app->painter.textW(s, small, bold), xftAdvance(font(small, bold), s)) << s;
    }
}

TEST_F(UiText, WithTrackingEachUnitAdvancesPlusTheSpacingBetweenThem) {
    tracking(2.0f);
    app->paintState.metrics.dpiScale = 1.0f;
    ASSERT_DOUBLE_EQ(app->painter.textTrackingPixels(), 2.0);
    XftFont* f = app->paintState.uiFont;
    EXPECT_EQ(app->painter.textW("abc", false), xftAdvance(f, "a") + xftAdvance(f, "b") + xftAdvance(f, "c") + 4);
    EXPECT_EQ(app->painter.textW("a", false), xftAdvance(f, "a"));  // no spacing after the last unit
    EXPECT_EQ(app->painter.textW("", false), 0);
    // A lone lead byte at the end is a unit of its own; a complete sequence is one unit.
    EXPECT_EQ(app->painter.textW("ab\xC3", false), xftAdvance(f, "a") + xftAdvance(f, "b") + xftAdvance(f, "\xC3") + 4);
    EXPECT_EQ(app->painter.textW("\xC3\xA9x", false), xftAdvance(f, "\xC3\xA9") + xftAdvance(f, "x") + 2);
    // Fractional spacing is summed before rounding: (n − 1)·t over the per-unit sum.
    for (const float dip : {0.35f, -0.8f, 3.7f}) {
        tracking(dip);
        for (const std::string& s : kSamples) {
            double sum = 0;
            std::size_t units = 0;
            for (std::size_t i = 0; i < s.size(); ++units) {
                const std::size_t n = ui_common::utf8UnitLength(s, i);
                sum += xftAdvance(f, s.substr(i, n));
                i += n;
            }
            sum += (static_cast<double>(units) - 1) * dip;
            EXPECT_EQ(app->painter.textW(s, false), static_cast<int>(std::lround(sum))) << s << " at " << dip;
        }
    }
    // Clamped to [−1, 4] DIP, scaled by the pixels per DIP; not a number gives 0.15 DIP.
    tracking(9.0f);
    app->paintState.metrics.dpiScale = 1.5f;
    EXPECT_DOUBLE_EQ(app->painter.textTrackingPixels(), 6.0);
    tracking(std::nanf(""));
    EXPECT_NEAR(app->painter.textTrackingPixels(), 0.225, 1e-9);
}

TEST_F(UiText, PaintedInkLiesWithinTheMeasuredAdvance) {
    const Rect area{100, 300, 600, 40};
    for (const float dip : {0.0f, 1.5f}) {
        tracking(dip);
        for (const std::string& s : {std::string("Ready"), std::string("도면 관리 Hangul"), std::string("MINIMUM")}) {
            app->painter.fillPlain(area, white);
            app->painter.text(110, 325, s, ink, false);
            const Rect box = inkBox(grab(*app, area), kWhite);
            const int w = app->painter.textW(s, false);
            ASSERT_FALSE(box.empty()) << s;
            EXPECT_GE(box.x, 110 - 1) << s;
            EXPECT_LE(box.right(), 110 + w + 1) << s << " at " << dip;
            EXPECT_GE(box.right(), 110 + w - 4) << s;  // and reaches close to the end
        }
    }
}

// With tracking each unit is drawn at its own rounded pen position: the same pixels as one Xft string call
// per unit at those positions.
TEST_F(UiText, TrackedTextEqualsOneDrawPerUnit) {
    tracking(1.3f);
    const Rect area{100, 300, 500, 40};
    const std::string s = "Tracked 도면 é\xC3 end";
    app->painter.fillPlain(area, white);
    app->painter.text(110, 325, s, ink, false);
    const Snapshot batched = grab(*app, area);
    app->painter.fillPlain(area, white);
    const ov::app::PaintState::CachedXftColor* cached = app->painter.xftColorFor(ink);
    ASSERT_NE(cached, nullptr);
    XftColor colour;
    colour.pixel = cached->pixel;
    colour.color = XRenderColor{cached->red, cached->green, cached->blue, cached->alpha};
    double pen = 110;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = ui_common::utf8UnitLength(s, i);
        XftDrawStringUtf8(app->paintState.xftDraw, &colour, app->paintState.uiFont, static_cast<int>(std::lround(pen)),
                          325, reinterpret_cast<const FcChar8*>(s.data() + i), static_cast<int>(n));
        pen += xftAdvance(app->paintState.uiFont, s.substr(i, n));
        i += n;
        if (i < s.size()) pen += app->painter.textTrackingPixels();
    }
    EXPECT_EQ(grab(*app, area), batched);
    EXPECT_FALSE(inkBox(batched, kWhite).empty());
}

TEST_F(UiText, CairoAgreesOnTheSameFamilyAndSize) {
    tracking(0.0f);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, app->paintState.uiFontFamily.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, app->paintState.metrics.uiFontPixels);
    for (const std::string& s : {std::string("Orvaline drafting"), std::string("도면 관리와 레이어 설정"),
                                 std::string("LINE 0,0 100,50 ESC"), std::string("Status: 1234567890 mm")}) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, s.c_str(), &extents);
        std::size_t characters = 0;
        for (const char c : s) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        const double tolerance = std::max(1.0, std::ceil(characters / 10.0));
        EXPECT_NEAR(app->painter.textW(s, false), extents.x_advance, tolerance) << s;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST_F(UiText, TheEllipsisCutNeverSplitsACharacter) {
    tracking(0.0f);
    auto measure = [&](const std::string& t) { return app->painter.textW(t, false); };
    const std::string s = "도면 é€ 😀 Layer";
    const int full = measure(s);
    const int ellipsis = measure("...");
    for (int available = 0; available <= full + 2; ++available) {
        const std::string shown = ui_common::fitWithEllipsis(s, available, measure);
        if (shown.empty()) {
            EXPECT_LE(available, ellipsis);
            continue;
        }
        EXPECT_LE(measure(shown), available);
        if (shown == s) {
            EXPECT_GE(available, full);  // a string that fits exactly is drawn whole
            continue;
        }
        ASSERT_TRUE(shown.ends_with("...")) << available;
        const std::string prefix = shown.substr(0, shown.size() - 3);
        EXPECT_TRUE(s.starts_with(prefix));
        EXPECT_TRUE(ui_common::isValidUtf8(prefix)) << available;
    }
    EXPECT_EQ(ui_common::fitWithEllipsis(s, full, measure), s);
    EXPECT_EQ(ui_common::fitWithEllipsis(s, ellipsis, measure), "");
    EXPECT_EQ(ui_common::fitWithEllipsis(s, ellipsis + 1, measure), "...");
    // A two-byte character before a letter: the letter goes first, then both bytes together. (Ten pixels a
    // character, one a dot.)
    auto narrowDots = [](const std::string& t) {
        int n = 0;
        for (const char c : t)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) n += c == '.' ? 1 : 10;
        return n;
    };
    EXPECT_EQ(ui_common::fitWithEllipsis("ab\xC3\xA9x", 36, narrowDots), "ab\xC3\xA9...");
    EXPECT_EQ(ui_common::fitWithEllipsis("ab\xC3\xA9x", 32, narrowDots), "ab...");
}

// A status line of hundreds of characters is cut with a handful of measures, not one per character, at the
// same place as the longest prefix that fits. (Widths by character: ASCII 7, others 13, a dot 2.)
TEST(UiTextFit, ALongTextIsCutAtTheLongestPrefixWithAFewMeasures) {
    int calls = 0;
    auto measure = [&](const std::string& t) {
        ++calls;
        int n = 0;
        for (const char c : t) {
            const auto u = static_cast<unsigned char>(c);
            if ((u & 0xC0) != 0x80) n += c == '.' ? 2 : u < 0x80 ? 7 : 13;
        }
        return n;
    };
    std::string s;
    for (int i = 0; i < 120; ++i) s += i % 7 ? "CAD imported " : "\xC3\xA9\xE2\x82\xAC ";
    const int full = measure(s);
    for (const int available : {7, 12, 100, 333, 1000, full / 2, full - 1}) {
        std::string best;  // the longest prefix on a character boundary that fits with "..."
        for (std::size_t p = 0; p < s.size(); ++p)
            if ((static_cast<unsigned char>(s[p]) & 0xC0) != 0x80 && measure(s.substr(0, p)) + 6 <= available)
                best = s.substr(0, p);
        calls = 0;
        EXPECT_EQ(ui_common::fitWithEllipsis(s, available, measure), best + "...") << available;
        EXPECT_LE(calls, 16) << available;  // about log2 of the length
    }
}

TEST_F(UiText, TextRectMarginsAndAlignment) {
    tracking(0.0f);
    const std::string s = "Align";
    const int w = app->painter.textW(s, true);
    const Rect area{100, 300, 300, 40};
    const Rect r{120, 305, 200, 30};
    auto inkOf = [&](int align, float margin) {
        app->painter.fillPlain(area, white);
        app->painter.textRect(r, s, ink, true, align, margin);
        return inkBox(grab(*app, area), kWhite);
    };
    // Right alignment leaves the margin between the advance's end and the right edge.
    const Rect right = inkOf(2, 4.0f);
    EXPECT_LE(right.right(), r.right() - 4);
    EXPECT_GE(right.right(), r.right() - 4 - 3);
    const Rect left = inkOf(0, 4.0f);
    EXPECT_GE(left.x, r.x + 4 - 1);
    EXPECT_LE(left.x, r.x + 4 + 2);
    const Rect centre = inkOf(1, 4.0f);
    EXPECT_NEAR(centre.x, r.x + (r.width - w) / 2, 2);
    // Vertically centred on the font's ascent and descent.
    XftFont* f = app->paintState.uiSmallFont;
    const int baseline = r.y + (f->ascent + r.height - f->descent) / 2;
    EXPECT_LE(left.bottom(), baseline + f->descent);
    EXPECT_GE(left.y, baseline - f->ascent);
    // Margin 4 at UI scale 1.5 is 6 pixels: a 12-pixel rectangle leaves nothing.
    app->paintState.metrics.scale = 1.5f;
    app->painter.fillPlain(area, white);
    app->painter.textRect(Rect{120, 305, 12, 30}, "x", ink, true, 0, 4.0f);
    EXPECT_TRUE(inkBox(grab(*app, area), kWhite).empty());
}

TEST_F(UiText, WithoutAnyFontTheFallbackMetricsHold) {
    app->painter.releaseFonts();
    ASSERT_EQ(app->paintState.uiFont, nullptr);
    EXPECT_EQ(app->painter.textW("abc", false), 24);
    EXPECT_EQ(app->painter.textW("\xC3\xA9", true, true), 16);  // 8 pixels per byte
    // Centred on ascent 11 and descent 3, drawn with the server's default font in the graphics context.
    const Rect area{100, 300, 200, 60};
    app->painter.fillPlain(area, white);
    const Rect r{110, 310, 150, 40};
    app->painter.textRect(r, "HHH", ink, false, 0, 0.0f);
    const Rect box = inkBox(grab(*app, area), kWhite);
    ASSERT_FALSE(box.empty());
    const int baseline = r.y + (11 + r.height - 3) / 2;
    EXPECT_EQ(box.bottom(), baseline);  // capitals stand on the baseline
    // Without a core font set only ASCII is drawn.
    app->painter.fillPlain(area, white);
    app->painter.text(110, 330, "도면", ink, false);
    EXPECT_TRUE(inkBox(grab(*app, area), kWhite).empty());
}

TEST_F(UiText, TheColourCacheHoldsAtMost128Colours) {
    app->painter.clearXftColors();
    for (std::uint32_t i = 0; i < 128; ++i)
        ASSERT_NE(app->painter.xftColorFor(app->painter.rgbPixel(0x010203 * (i + 1))), nullptr);
    EXPECT_EQ(app->paintState.xftColors.size(), 128u);
    ASSERT_NE(app->painter.xftColorFor(app->painter.rgbPixel(0x010203)), nullptr);  // a hit changes nothing
    EXPECT_EQ(app->paintState.xftColors.size(), 128u);
    const ov::app::PaintState::CachedXftColor* fresh = app->painter.xftColorFor(app->painter.rgbPixel(0xFEDCBA));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(app->paintState.xftColors.size(), 1u);
    EXPECT_EQ(fresh->red, 0xFEFE);
    EXPECT_EQ(fresh->alpha, 0xFFFF);
}

// ---- The text field painter.

TEST(EditorSlice, ScrollsFromAtMost512BytesBeforeTheCaret) {
    auto none = [](const std::string&) { return 0; };
    const std::string line(2000, 'x');
    EXPECT_EQ(ui_common::editorSlice(line, 0, SIZE_MAX, 600, 500, none).start, 88u);
    EXPECT_EQ(ui_common::editorSlice(line, 0, SIZE_MAX, 600, 500, none).end, 88u + 1024u);
    EXPECT_EQ(ui_common::editorSlice(line, 0, SIZE_MAX, 100, 500, none).start, 0u);
    EXPECT_EQ(ui_common::editorSlice(line, 40, SIZE_MAX, 100, 500, none).start, 40u);
    // Byte 88 inside a three-byte character: the start moves on to the next character.
    std::string mixed = std::string(87, 'x') + "\xE2\x82\xAC" + std::string(600, 'y');
    EXPECT_EQ(ui_common::editorSlice(mixed, 0, SIZE_MAX, 600, 500, none).start, 90u);
    // The painted end never cuts a character either.
    std::string tail = std::string(1023, 'x') + "\xE2\x82\xAC";
    EXPECT_EQ(ui_common::editorSlice(tail, 0, SIZE_MAX, 0, 500, none).end, 1023u);
    // Text wider than the room: the start moves on until the caret fits.
    auto tenEach = [](const std::string& t) { return static_cast<int>(t.size()) * 10; };
    const ui_common::EditorSlice narrow = ui_common::editorSlice(std::string(50, 'a'), 0, SIZE_MAX, 50, 100, tenEach);
    EXPECT_EQ(narrow.start, 40u);
    // The caret is clamped into the shown range.
    EXPECT_EQ(ui_common::editorSlice(line, 5, 9, 12, 500, none).caret, 9u);
}

using Editor = UiText;

TEST_F(Editor, SelectionTextAndCaretArePaintedInTheField) {
    tracking(0.0f);
    const Rect area{90, 290, 420, 60};
    const Rect field{100, 300, 400, 40};
    std::string text = "hello world";
    ui_common::Utf8TextEdit& edit = app->commandLineState.commandEdit;
    edit.sync(text);
    edit.anchor = 2;
    edit.caret = 7;
    app->painter.fillPlain(area, white);
    app->painter.drawTextEditor(field, text, edit, 0, SIZE_MAX);
    const Snapshot s = grab(*app, area);
    const int pad = 6;
    const int selX = field.x + pad + app->painter.textW("he", false);
    const int selW = app->painter.textW("llo w", false);
    const std::uint32_t soft = ui_common::kLightPalette[7];
    EXPECT_EQ(s.at(selX, field.y + 2), soft);  // the highlight's top row, above the glyphs
    EXPECT_EQ(s.at(selX + selW - 1, field.y + 2), soft);
    EXPECT_EQ(s.at(selX - 1, field.y + 2), kWhite);
    EXPECT_EQ(s.at(selX + selW, field.y + 2), kWhite);
    EXPECT_EQ(s.at(selX, field.y + 1), kWhite);
    EXPECT_EQ(s.at(selX, field.bottom() - 2), kWhite);
    // The caret: an accent line at the caret's advance.
    const int xc = field.x + pad + app->painter.textW("hello w", false);
    const int baseline =
        field.y + (field.height + app->paintState.uiFont->ascent - app->paintState.uiFont->descent) / 2;
    EXPECT_EQ(s.at(xc, baseline), ui_common::kLightPalette[6]);
    // Glyphs between.
    const Rect text0 = inkBox(grab(*app, Rect{field.x, field.y, selX - field.x, field.height}), kWhite);
    EXPECT_FALSE(text0.empty());
}

TEST_F(Editor, NothingLeavesTheFieldAndTheCaretOutsideTheRangeIsNotDrawn) {
    tracking(0.0f);
    const Rect area{90, 290, 320, 60};
    const Rect field{100, 300, 120, 40};
    std::string text(300, 'W');
    ui_common::Utf8TextEdit edit;
    edit.sync(text);  // the caret at the end: the slice scrolls so the caret shows
    app->painter.fillPlain(area, white);
    app->painter.drawTextEditor(field, text, edit, 0, SIZE_MAX);
    const Rect box = inkBox(grab(*app, area), kWhite);
    EXPECT_GE(box.x, field.x);
    EXPECT_LE(box.right(), field.right());
    const int xc = box.right() - 1;
    EXPECT_LE(xc, field.right() - 6);
    // One line of a multi-line text, begin 5 and end 9, with the caret at 12: no caret, and the text of the line.
    std::string lines = "abcd\nefgh\nijkl";
    ui_common::Utf8TextEdit multi;
    multi.sync(lines);
    multi.caret = multi.anchor = 12;
    app->painter.fillPlain(area, white);
    app->painter.drawTextEditor(field, lines, multi, 5, 9);
    const Snapshot s = grab(*app, area);
    int accent = 0;
    for (const std::uint32_t p : s.rgb) accent += p == ui_common::kLightPalette[6];
    EXPECT_EQ(accent, 0);
    EXPECT_FALSE(inkBox(s, kWhite).empty());
}

TEST_F(Editor, TheCommandLineEditorFollowsItsText) {
    ui_common::Utf8TextEdit& edit = app->commandLineState.commandEdit;
    edit.insert(app->commandLineState.commandText, "LINE", 1 << 20);
    edit.insert(app->commandLineState.commandText, "\xFF", 1 << 20);  // refused whole
    EXPECT_EQ(app->commandLineState.commandText, "LINE");
    app->commands.submitInput();
    EXPECT_EQ(app->commandLineState.commandText, "");
    EXPECT_EQ(app->runtime.activeCommand, "LINE");
    // The submission emptied the line: the next keystroke starts a fresh history.
    edit.insert(app->commandLineState.commandText, "0,0", 1 << 20);
    EXPECT_EQ(app->commandLineState.commandText, "0,0");
    EXPECT_EQ(edit.undoStack.size(), 1u);
}

}  // namespace
}  // namespace ov::app_test
