// CAD text laid out from the glyphs, advances and kerning the painter keeps, checked pixel for pixel against
// the same texts laid out by cairo's own text-to-glyphs call with FreeType's kerning, text by text, at view
// sizes from a few pixels to tens, at fractional places, rotated and stretched, with the caches cold and warm.

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/geometry/text_layout.h"
#include "core/render/cairo_cad_text.h"
#include "test_support/text_strokes.h"

namespace ov::render {
namespace {

constexpr const char* kFamily = "DejaVu Sans";

// The family's first font as fontconfig ranks it: every character of these texts is in it.
class ReferenceFont {
public:
    ReferenceFont() {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFamily));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        prepared_ = FcFontRenderPrepare(nullptr, pattern, sorted->fonts[0]);
        FcFontSetDestroy(sorted);
        FcPatternDestroy(pattern);
        face_ = cairo_ft_font_face_create_for_pattern(prepared_);
        cairo_matrix_t size, identity;
        cairo_matrix_init_scale(&size, 1000, 1000);
        cairo_matrix_init_identity(&identity);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        measure_ = cairo_scaled_font_create(face_, &size, &identity, options);
        cairo_font_options_destroy(options);
        cairo_text_extents_t capital;
        cairo_scaled_font_text_extents(measure_, "H", &capital);
        capRatio_ = -capital.y_bearing / 1000;
    }
    ~ReferenceFont() {
        cairo_scaled_font_destroy(measure_);
        cairo_font_face_destroy(face_);
        FcPatternDestroy(prepared_);
    }

    // Glyphs from the pen, kerned pair by pair; the pen after them.
    static double shape(cairo_scaled_font_t* font, const std::string& text, double pen, double em,
                        std::vector<cairo_glyph_t>& out) {
        out.clear();
        cairo_glyph_t* list = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(font, pen, 0, text.data(), static_cast<int>(text.size()), &list, &count,
                                             nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS ||
            count <= 0) {
            if (list) cairo_glyph_free(list);
            return pen;
        }
        cairo_text_extents_t last;
        cairo_scaled_font_glyph_extents(font, &list[count - 1], 1, &last);
        FT_Face face = cairo_ft_scaled_font_lock_face(font);
        double shift = 0;
        if (FT_HAS_KERNING(face))
            for (int i = 1; i < count; ++i) {
                FT_Vector d{0, 0};
                if (FT_Get_Kerning(face, static_cast<FT_UInt>(list[i - 1].index), static_cast<FT_UInt>(list[i].index),
                                   FT_KERNING_UNSCALED, &d) == 0)
                    shift += static_cast<double>(d.x) * em / face->units_per_EM;
                list[i].x += shift;
            }
        cairo_ft_scaled_font_unlock_face(font);
        const double end = list[count - 1].x + last.x_advance;
        out.assign(list, list + count);
        cairo_glyph_free(list);
        return end;
    }

    // One line's width in cap heights, from the pen to the last ink.
    double advance(std::string_view line) {
        std::vector<cairo_glyph_t> glyphs;
        shape(measure_, visible(line), 0, 1000, glyphs);
        cairo_text_extents_t e;
        cairo_scaled_font_glyph_extents(measure_, glyphs.data(), static_cast<int>(glyphs.size()), &e);
        return (e.width > 0 ? e.x_bearing + e.width : 0.0) / 1000 / capRatio_;
    }

    void paint(cairo_t* cr, const TextLayoutInput& text, const CairoTextPlacement& at) {
        const bool measured = text.alignment.horizontal != text_align::kLeft;
        const TextLayout layout =
            measured ? layoutText(text, [&](std::string_view line) { return advance(line); }) : layoutText(text);
        const double s = at.pixelsPerUnit;
        const double em = layout.capHeight * s / capRatio_;
        cairo_save(cr);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
        cairo_translate(cr, at.origin.x, at.origin.y);
        cairo_rotate(cr, -at.rotation);
        cairo_scale(cr, at.scaleX, at.scaleY);
        std::vector<cairo_glyph_t> glyphs;
        for (const TextLayoutLine& line : layout.lines) {
            cairo_save(cr);
            cairo_translate(cr, line.origin.x * s, -line.origin.y * s);
            cairo_scale(cr, layout.xScale, 1.0);
            cairo_set_font_face(cr, face_);
            cairo_set_font_size(cr, em);
            shape(cairo_get_scaled_font(cr), visible(line.text), 0, em, glyphs);
            cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
            cairo_restore(cr);
        }
        cairo_restore(cr);
    }

private:
    // Tabs as four blanks; these texts have no other control characters.
    static std::string visible(std::string_view line) {
        std::string out;
        for (const char c : line) out += c == '\t' ? std::string("    ") : std::string(1, c);
        return out;
    }

    FcPattern* prepared_ = nullptr;
    cairo_font_face_t* face_ = nullptr;
    cairo_scaled_font_t* measure_ = nullptr;
    double capRatio_ = 0.72;
};

struct Image {
    Image() : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320, 160)), cr(cairo_create(surface)) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.9, 0.8, 0.2);
    }
    ~Image() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    std::vector<unsigned char> bytes() {
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        return {data, data + static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * 160};
    }
    cairo_surface_t* surface;
    cairo_t* cr;
};

struct Case {
    const char* text;
    double pixelsTall;  // the cap height on the device
    double rotation, scaleX, scaleY;
    TextAlignment alignment;
    bool inks = true;
};

// Each text alone on a blank image, so that a glyph moved by a fraction of a pixel shows.
TEST(CadTextGlyphs, PaintsThePixelsCairosOwnLayoutPaints) {
    ASSERT_TRUE(cadFontUsable(kFamily));
    ReferenceFont reference;
    const TextAlignment left{}, centred = justificationAlignment(1, 0), right = justificationAlignment(2, 0);
    const std::vector<Case> cases = {
        {"Room 12345", 3.0, 0, 1, 1, left},  // a label at fit zoom
        {"Room 987", 3.4, 0, 1, 1, left},
        {"AVATAR To Wa Yo", 11.0, 0, 1, 1, left},        // kerned pairs
        {"AVATAR To Wa Yo", 37.5, 0, 1, 1, centred},     // measured from the kerned width
        {"LT\tav\tVA", 14.2, 0, 1, 1, right},            // tabs as blanks
        {"Iii\nAVA\n\nTo", 9.0, 0, 1, 1, left},          // lines, one empty
        {"WAVE 1/2", 12.0, 0.37, 1, 1, left},            // rotated
        {"Fit Av", 10.0, 0, 0.6, -1.3, centred},         // stretched and mirrored
        {"x", 5.5, 0, 1, 1, left},                       // a single glyph
        {"A\xEF\xB7\x90V", 12.0, 0, 1, 1, left, false},  // a character cairo takes no text with: nothing
    };
    const std::vector<unsigned char> blank = Image().bytes();
    const std::vector<Vec2> places = {{40.0, 60.0}, {40.37, 80.81}, {121.5, 99.125}};
    for (int pass = 0; pass < 2; ++pass) {  // the caches cold, then warm
        if (pass == 0) forgetCadFonts();
        for (const Case& c : cases)
            for (const Vec2 at : places) {
                TextLayoutInput input;
                input.text = c.text;
                input.height = 10.0;
                input.multiline = std::strchr(c.text, '\n') != nullptr;
                input.lineSpacing = 1.4;
                input.alignment = c.alignment;
                const CairoTextPlacement placement{at, c.pixelsTall / input.height, c.rotation, c.scaleX, c.scaleY};
                Image painted, expected;
                ASSERT_TRUE(paintCadText(painted.cr, input, kFamily, placement));
                reference.paint(expected.cr, input, placement);
                const std::vector<unsigned char> ours = painted.bytes(), theirs = expected.bytes();
                EXPECT_EQ(theirs != blank, c.inks) << c.text;
                EXPECT_TRUE(ours == theirs) << "pass " << pass << " \"" << c.text << "\" at " << at.x << ", " << at.y;
            }
    }
}

// Measured widths come from the same layout: the kept glyphs measure what cairo's do.
TEST(CadTextGlyphs, MeasuresWhatCairosOwnLayoutMeasures) {
    ReferenceFont reference;
    for (const char* line : {"AVATAR To Wa", "Room 42", "LT\tav", "x", ""}) {
        EXPECT_EQ(cadTextAdvance(kFamily, line), reference.advance(line)) << line;
        EXPECT_EQ(cadTextAdvance(kFamily, line), reference.advance(line)) << line << " (warm)";
    }
}

// Stroke runs measured from the marks of one walk land where measuring the line again for every run puts them,
// across kerned pairs, tabs, control characters and letters of a fallback font.
TEST(CadTextGlyphs, StrokeRunsFromMarksMatchAMeasurementPerRun) {
    const auto advance = [](std::string_view line) { return cadTextAdvance(kFamily, line); };
    const auto marks = [](std::string_view line, std::vector<TextMark>& out) { cadTextMarks(kFamily, line, out); };
    EXPECT_GE(ov::testing::expectMarksMeasureAsPerRun(
                  "%%uAV%%u To%%o\tW%%o%%k y\x01. %%k\xE6\xBC\xA2\xE5\xAD\x97%%uab%%u %%u  %%u end", text_align::kLeft,
                  advance, marks),
              4u);
    // A line's width runs to the ink of its last run in a fallback font, from the line's start.
    const double latin = cadTextAdvance(kFamily, "abc"), wide = cadTextAdvance(kFamily, "\xE6\xBC\xA2");
    EXPECT_GT(cadTextAdvance(kFamily, "abc\xE6\xBC\xA2"), latin + 0.5 * wide);
}

}  // namespace
}  // namespace ov::render
