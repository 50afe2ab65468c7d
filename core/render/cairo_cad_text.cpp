#include "core/render/cairo_cad_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/geometry/utf8_text.h"

namespace ov::render {

namespace {

constexpr std::size_t kMaxFamilies = 64;
constexpr int kMaxCandidates = 256;  // fonts looked at for a character the family lacks
constexpr double kMeasureEm = 1000.0;
constexpr double kMaxEmPixels = 4096.0;
constexpr int kMaxLines = 4096;

// The fonts of one family: fontconfig's ranking for the family name, best first. Faces and their
// measurements are made when first drawn with; the font of each character is looked up once.
class FontSet {
public:
    explicit FontSet(const std::string& family) {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
        if (!pattern) return;
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        if (sorted) {
            for (int i = 0; i < sorted->nfont && static_cast<int>(fonts_.size()) < kMaxCandidates; ++i) {
                FcPattern* prepared = FcFontRenderPrepare(nullptr, pattern, sorted->fonts[i]);
                if (prepared) fonts_.push_back({prepared, nullptr, nullptr, 0.0});
            }
            FcFontSetDestroy(sorted);
        }
        FcPatternDestroy(pattern);
    }
    ~FontSet() {
        for (Font& f : fonts_) {
            if (f.measure) cairo_scaled_font_destroy(f.measure);
            if (f.face) cairo_font_face_destroy(f.face);
            FcPatternDestroy(f.pattern);
        }
    }
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    bool usable() { return !fonts_.empty() && face(0); }

    // The font that draws the character: the family's own when it has it, else the first ranked that has it;
    // the family's own when none has it (its missing-glyph box is the honest answer then).
    int fontFor(std::uint32_t cp) {
        const auto known = fontOf_.find(cp);
        if (known != fontOf_.end()) return known->second;
        int chosen = 0;
        for (int i = 0; i < static_cast<int>(fonts_.size()); ++i) {
            FcCharSet* cs = nullptr;
            if (FcPatternGetCharSet(fonts_[static_cast<std::size_t>(i)].pattern, FC_CHARSET, 0, &cs) == FcResultMatch &&
                FcCharSetHasChar(cs, cp) && face(i)) {
                chosen = i;
                break;
            }
        }
        if (fontOf_.size() < 65536) fontOf_.emplace(cp, chosen);
        return chosen;
    }

    cairo_font_face_t* face(int i) {
        Font& f = fonts_[static_cast<std::size_t>(i)];
        if (!f.face) {
            cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(f.pattern);
            if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
                cairo_font_face_destroy(face);
                return nullptr;
            }
            cairo_matrix_t size, identity;
            cairo_matrix_init_scale(&size, kMeasureEm, kMeasureEm);
            cairo_matrix_init_identity(&identity);
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
            f.measure = cairo_scaled_font_create(face, &size, &identity, options);
            cairo_font_options_destroy(options);
            cairo_text_extents_t capital;
            cairo_scaled_font_text_extents(f.measure, "H", &capital);
            // A font without a capital H keeps the proportion of common sans fonts.
            f.capRatio = capital.height > 0 ? -capital.y_bearing / kMeasureEm : 0.72;
            f.face = face;
        }
        return f.face;
    }

    // Cap height over em of the family's own font, which sizes every run of a text.
    double capRatio() { return face(0) ? fonts_.front().capRatio : 0.72; }

    // The font's face at the measuring size, for widths.
    cairo_scaled_font_t* measure(int i) { return face(i) ? fonts_[static_cast<std::size_t>(i)].measure : nullptr; }

private:
    struct Font {
        FcPattern* pattern;
        cairo_font_face_t* face;
        cairo_scaled_font_t* measure;  // at kMeasureEm, for widths
        double capRatio;
    };
    std::vector<Font> fonts_;
    std::unordered_map<std::uint32_t, int> fontOf_;
};

struct Run {
    int font = 0;
    std::string text;
};

// The run's glyphs from x = pen on the baseline, each pair kerned as the font kerns it (as SVG viewers and
// ezdxf kern); returns the pen after the run. `em` is the font's size in the scaled font's user space.
double shapeRun(cairo_scaled_font_t* font, const std::string& run, double pen, double em,
                std::vector<cairo_glyph_t>& glyphs) {
    glyphs.clear();
    cairo_glyph_t* list = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(font, pen, 0, run.data(), static_cast<int>(run.size()), &list, &count, nullptr,
                                         nullptr, nullptr) != CAIRO_STATUS_SUCCESS ||
        count <= 0) {
        if (list) cairo_glyph_free(list);
        return pen;
    }
    cairo_text_extents_t last;
    cairo_scaled_font_glyph_extents(font, &list[count - 1], 1, &last);
    double shift = 0;
    if (FT_Face face = cairo_ft_scaled_font_lock_face(font)) {
        if (FT_HAS_KERNING(face) && face->units_per_EM > 0)
            for (int i = 1; i < count; ++i) {
                FT_Vector delta{0, 0};
                if (FT_Get_Kerning(face, static_cast<FT_UInt>(list[i - 1].index), static_cast<FT_UInt>(list[i].index),
                                   FT_KERNING_UNSCALED, &delta) == 0)
                    shift += static_cast<double>(delta.x) * em / face->units_per_EM;
                list[i].x += shift;
            }
        cairo_ft_scaled_font_unlock_face(font);
    }
    const double end = list[count - 1].x + last.x_advance;
    glyphs.assign(list, list + count);
    cairo_glyph_free(list);
    return end;
}

std::mutex& cacheLock() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::unique_ptr<FontSet>, std::less<>>& fontSets() {
    static std::map<std::string, std::unique_ptr<FontSet>, std::less<>> sets;
    return sets;
}

FontSet& fontSet(std::string_view family) {
    auto& sets = fontSets();
    const auto it = sets.find(family);
    if (it != sets.end()) return *it->second;
    if (sets.size() >= kMaxFamilies) sets.clear();
    const std::string name(family.empty() ? std::string_view("sans") : family);
    return *sets.emplace(std::string(family), std::make_unique<FontSet>(name)).first->second;
}

// The line cut where the font changes; a tab draws as four blanks, other control characters not at all.
void splitRuns(FontSet& set, std::string_view line, std::vector<Run>& runs) {
    runs.clear();
    for (std::size_t i = 0; i < line.size();) {
        std::size_t n = 1;
        std::uint32_t cp = utf8CodePoint(line, i, n);
        std::string_view bytes = line.substr(i, n);
        i += n;
        if (cp == '\t') {
            cp = ' ';
            bytes = "    ";
        } else if (cp < 0x20 || cp == 0x7F) {
            continue;
        } else if (cp == 0xFFFD && bytes != "\xEF\xBF\xBD") {
            bytes = "\xEF\xBF\xBD";  // cairo takes well-formed text only
        }
        const int font = set.fontFor(cp);
        if (runs.empty() || runs.back().font != font) runs.push_back({font, {}});
        runs.back().text.append(bytes);
    }
}

// From the pen's start to the right edge of the last ink, in cap heights of the family's own font.
double advanceLocked(FontSet& set, std::string_view line, std::vector<Run>& runs) {
    splitRuns(set, line, runs);
    std::vector<cairo_glyph_t> glyphs;
    double pen = 0, right = 0;
    for (const Run& r : runs) {
        cairo_scaled_font_t* font = set.measure(r.font);
        if (!font) continue;
        pen = shapeRun(font, r.text, pen, kMeasureEm, glyphs);
        cairo_text_extents_t e;
        cairo_scaled_font_glyph_extents(font, glyphs.data(), static_cast<int>(glyphs.size()), &e);
        if (e.width > 0) right = std::max(right, e.x_bearing + e.width);
    }
    return right / kMeasureEm / set.capRatio();
}

bool finite(const CairoTextPlacement& at) {
    return isFinite(at.origin) && std::isfinite(at.pixelsPerUnit) && std::isfinite(at.rotation) &&
           std::isfinite(at.scaleX) && std::isfinite(at.scaleY);
}

}  // namespace

void forgetCadFonts() {
    const std::lock_guard<std::mutex> hold(cacheLock());
    fontSets().clear();
}

double cadTextAdvance(std::string_view family, std::string_view line) {
    const std::lock_guard<std::mutex> hold(cacheLock());
    FontSet& set = fontSet(family);
    if (!set.usable()) return estimatedTextAdvance(line);
    std::vector<Run> runs;
    return advanceLocked(set, line, runs);
}

bool cadFontUsable(std::string_view family) {
    const std::lock_guard<std::mutex> hold(cacheLock());
    return fontSet(family).usable();
}

bool paintCadText(cairo_t* cr, const TextLayoutInput& text, std::string_view family, const CairoTextPlacement& at) {
    if (!cr || !finite(at) || !std::isfinite(text.height)) return false;
    if (text.text.empty() || !(text.height > 0) || !(at.pixelsPerUnit > 0)) return true;
    if (text.height * at.pixelsPerUnit < 0.6) return true;
    const std::lock_guard<std::mutex> hold(cacheLock());
    FontSet& set = fontSet(family);
    if (!set.usable()) return false;
    std::vector<Run> runs;
    // Widths matter only where a line does not start at the insertion point, or where lines run along it.
    const std::uint8_t h = text.alignment.horizontal;
    const bool measured =
        h != text_align::kLeft || (text.referenceWidth > 0 && !text.multiline) || !text.strokes.empty();
    const TextLayout layout =
        measured ? layoutText(text, [&](std::string_view line) { return advanceLocked(set, line, runs); })
                 : layoutText(text);
    const double s = at.pixelsPerUnit;
    const double em = std::min(layout.capHeight * s / set.capRatio(), kMaxEmPixels);
    if (!(em > 0)) return true;
    cairo_save(cr);
    // Drawing text scales with the view: glyph advances stay unrounded so a line keeps its length at any zoom.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_translate(cr, at.origin.x, at.origin.y);
    cairo_rotate(cr, -at.rotation);
    cairo_scale(cr, std::clamp(at.scaleX, 0.01, 100.0),
                std::copysign(std::clamp(std::abs(at.scaleY), 0.01, 100.0), at.scaleY));
    int drawn = 0;
    std::vector<cairo_glyph_t> glyphs;
    for (const TextLayoutLine& line : layout.lines) {
        if (++drawn > kMaxLines) break;
        if (line.text.empty()) continue;
        splitRuns(set, line.text, runs);
        cairo_save(cr);
        cairo_translate(cr, line.origin.x * s, -line.origin.y * s);
        cairo_scale(cr, std::clamp(layout.xScale, 0.01, 100.0), 1.0);
        double pen = 0;
        for (const Run& r : runs) {
            cairo_set_font_face(cr, set.face(r.font));
            cairo_set_font_size(cr, em);
            pen = shapeRun(cairo_get_scaled_font(cr), r.text, pen, em, glyphs);
            cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
        }
        cairo_restore(cr);
    }
    cairo_new_path(cr);
    const std::vector<std::array<Vec2, 2>> strokes = textStrokeSegments(layout);
    for (const auto& [a, b] : strokes) {
        cairo_move_to(cr, a.x * s, -a.y * s);
        cairo_line_to(cr, b.x * s, -b.y * s);
    }
    cairo_restore(cr);
    if (!strokes.empty()) {
        // The path keeps the text's frame; the pen is sized on the device.
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, std::max(kTextStrokeWeight * layout.capHeight * s * std::abs(at.scaleY), 1.0));
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    return true;
}

}  // namespace ov::render
